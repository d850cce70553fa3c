/*
 * Converts between QColor, the stored colour texts (a constant's name or a number) and the Russian
 * names shown to users. Numbers hold red in the lowest byte and blue in the third, the reverse of
 * the usual RRGGBB order. Reading a stored text goes through fromName to fromBgr, which looks
 * system colours up in the application's palette; showing one goes on through toBgr to the Russian
 * table. A system colour thus becomes a plain RGB value on reading, and its link to the palette is
 * lost.
 */
#include "platform/widgets/ColorCodec.h"

#include <QApplication>
#include <QPalette>
#include <climits>
#include <utility>

namespace colorcodec {

namespace {
// The palette is read afresh on each call, so the same index can give another colour after a
// palette change. Indexes without a case of their own, such as 0 and 25, fall to the plain window
// colour.
QColor systemColor(int index)
{
    const QPalette pal = QApplication::palette();
    switch (index) {
    case 1: return pal.color(QPalette::Window);                    // desktop background
    case 2: return pal.color(QPalette::Active, QPalette::Highlight);   // active caption
    case 3: return pal.color(QPalette::Inactive, QPalette::Highlight); // inactive caption
    case 4: return pal.color(QPalette::Window);                    // menu
    case 5: return pal.color(QPalette::Base);                      // window
    case 6: return pal.color(QPalette::Shadow);                    // window frame
    case 7: return pal.color(QPalette::WindowText);                // menu text
    case 8: return pal.color(QPalette::Text);                      // window text
    case 9: return pal.color(QPalette::Active, QPalette::HighlightedText);   // caption text
    case 10: case 11: return pal.color(QPalette::Mid);             // borders
    case 12: return pal.color(QPalette::Dark);                     // application workspace
    case 13: return pal.color(QPalette::Highlight);
    case 14: return pal.color(QPalette::HighlightedText);
    case 15: return pal.color(QPalette::Button);                   // button face
    case 16: return pal.color(QPalette::Dark);                     // button shadow
    case 17: return pal.color(QPalette::Disabled, QPalette::Text); // grey text
    case 18: return pal.color(QPalette::ButtonText);
    case 19: return pal.color(QPalette::Inactive, QPalette::HighlightedText);
    case 20: return pal.color(QPalette::Light);                    // button highlight
    case 21: return pal.color(QPalette::Shadow);                   // 3D dark shadow
    case 22: return pal.color(QPalette::Midlight);                 // 3D light
    case 23: return pal.color(QPalette::ToolTipText);
    case 24: return pal.color(QPalette::ToolTipBase);
    case 26: return pal.color(QPalette::Link);                     // hot light
    default: return pal.color(QPalette::Window);
    }
}
} // namespace

namespace {
// The colour constants of the stored colour names, as BGR values.
struct NamedColor {
    const char* name;
    qint64 bgr;
};
// Order matters where values repeat: toName takes the first match, so 0xC0C0C0 is written as
// clSilver and not clLtGray. In the entries from 0xFF000000 up, the low byte is the index given to
// systemColor.
const NamedColor kNamedColors[] = {
    {"clBlack", 0x000000},       {"clMaroon", 0x000080},     {"clGreen", 0x008000},
    {"clOlive", 0x008080},       {"clNavy", 0x800000},       {"clPurple", 0x800080},
    {"clTeal", 0x808000},        {"clGray", 0x808080},       {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},         {"clLime", 0x00FF00},       {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},        {"clFuchsia", 0xFF00FF},    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},       {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},       {"clMedGray", 0xA4A0A0},    {"clLtGray", 0xC0C0C0},
    {"clDkGray", 0x808080},
    {"clScrollBar", 0xFF000000}, {"clBackground", 0xFF000001}, {"clActiveCaption", 0xFF000002},
    {"clInactiveCaption", 0xFF000003}, {"clMenu", 0xFF000004}, {"clWindow", 0xFF000005},
    {"clWindowFrame", 0xFF000006}, {"clMenuText", 0xFF000007}, {"clWindowText", 0xFF000008},
    {"clCaptionText", 0xFF000009}, {"clActiveBorder", 0xFF00000A}, {"clInactiveBorder", 0xFF00000B},
    {"clAppWorkSpace", 0xFF00000C}, {"clHighlight", 0xFF00000D}, {"clHighlightText", 0xFF00000E},
    {"clBtnFace", 0xFF00000F},   {"clBtnShadow", 0xFF000010}, {"clGrayText", 0xFF000011},
    {"clBtnText", 0xFF000012},   {"clInactiveCaptionText", 0xFF000013}, {"clBtnHighlight", 0xFF000014},
    {"cl3DDkShadow", 0xFF000015}, {"cl3DLight", 0xFF000016}, {"clInfoText", 0xFF000017},
    {"clInfoBk", 0xFF000018},
};
} // namespace

// Names are matched without regard to case, then the text is tried as hexadecimal after "$" or
// "0x", else as decimal. Empty or unreadable text gives an invalid colour with `ok` false; `ok`
// may be null.
QColor fromName(const QString& text, bool* ok)
{
    if (ok)
        *ok = false;
    const QString t = text.trimmed();
    for (const NamedColor& c : kNamedColors) {
        if (t.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) {
            if (ok)
                *ok = true;
            return fromBgr(c.bgr);
        }
    }
    bool number = false;
    qint64 v = 0;
    if (t.startsWith(QLatin1Char('$')))
        v = t.mid(1).toLongLong(&number, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toLongLong(&number, 16);
    else
        v = t.toLongLong(&number, 10);
    // The range spans signed and unsigned 32-bit values, because one colour can be spelt both
    // ways: -16777211 and 4278190085 are both 0xFF000005, the window colour.
    if (!number || v < INT_MIN || v > qint64(UINT_MAX))
        return QColor();
    const QColor c = fromBgr(v);
    if (c.isValid() && ok)
        *ok = true;
    return c;
}

namespace {
// Keyed by the same BGR values as kNamedColors, system entries aside. The names are read as UTF-8,
// and must stay distinct when case and "ё" are ignored, or fromShown would find only the first.
const std::pair<qint64, const char*> kRussian[] = {
    {0x000000, "Чёрный"},       {0x000080, "Бордовый"},      {0x008000, "Зелёный"},
    {0x008080, "Оливковый"},    {0x800000, "Тёмно-синий"},   {0x800080, "Фиолетовый"},
    {0x808000, "Сине-зелёный"}, {0x808080, "Серый"},         {0xC0C0C0, "Серебристый"},
    {0x0000FF, "Красный"},      {0x00FF00, "Салатовый"},     {0x00FFFF, "Жёлтый"},
    {0xFF0000, "Синий"},        {0xFF00FF, "Розовый"},       {0xFFFF00, "Голубой"},
    {0xFFFFFF, "Белый"},        {0xC0DCC0, "Светло-зелёный"}, {0xF0CAA6, "Небесно-голубой"},
    {0xF0FBFF, "Кремовый"},     {0xA4A0A0, "Серый средний"},
};
} // namespace

QString russianName(const QString& stored)
{
    bool ok = false;
    const QColor color = fromName(stored, &ok);
    if (!ok || !color.isValid())
        return QString();
    return shownName(color);
}

// Gives text that fromShown can read back: a Russian name on an exact match, else "#RRGGBB" in the
// usual red-first order. Alpha is dropped.
QString shownName(const QColor& color)
{
    if (!color.isValid())
        return QString();
    // A system colour reads as the colour it is now.
    const int bgr = toBgr(color);
    for (const auto& [value, name] : kRussian)
        if (value == bgr)
            return QString::fromUtf8(name);
    return color.name(QColor::HexRgb).toUpper();
}

QColor fromShown(const QString& text, bool* ok)
{
    const QString t = text.trimmed();
    // "ё" and "е" read alike, as users type them.
    const auto plain = [](QString s) { return s.toLower().replace(QChar(0x451), QChar(0x435)); };
    for (const auto& [value, name] : kRussian) {
        // Both sides are folded, and lowercasing comes first so that a capital "Ё" is replaced
        // too.
        if (plain(t) == plain(QString::fromUtf8(name))) {
            if (ok)
                *ok = true;
            return fromBgr(value);
        }
    }
    // Only the six-digit form is taken here; a shorter one such as "#FFF" goes on to fromName,
    // which rejects it.
    if (t.startsWith(QLatin1Char('#')) && t.size() == 7) {
        const QColor c(t);
        if (ok)
            *ok = c.isValid();
        return c;
    }
    return fromName(t, ok);
}

// A valid colour is at most 0xFFFFFF here, so it never matches a system entry. One without a name
// is written in decimal: red 1, green 2, blue 3 gives 1 + 512 + 196608 = "197121".
QString toName(const QColor& color)
{
    const int bgr = toBgr(color);
    for (const NamedColor& c : kNamedColors)
        if (c.bgr == bgr)
            return QString::fromLatin1(c.name);
    return QString::number(bgr);
}

QColor fromBgr(qint64 bgr)
{
    // The cast brings negative and unsigned spellings to the same 32 bits before the comparisons.
    const quint32 v = quint32(bgr);
    if (v == quint32(kNone) || v == quint32(kDefault))
        return QColor();
    const quint32 top = v >> 24;
    // These top bytes mark a system colour: 0xFF00000F has index 15, the button face. Any other
    // top byte is ignored and the lower three are read as the colour.
    if (top == 0x80 || top == 0xFF)
        return systemColor(int(v & 0xFF));
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

int toBgr(const QColor& color)
{
    if (!color.isValid())
        return kNone;
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

// Its own inverse for values up to 0xFFFFFF: 0x123456 becomes 0x563412 and back. A higher byte is
// cleared, so system colour values do not survive it.
int swapRedBlue(int value)
{
    return (value & 0x00FF00) | ((value & 0xFF) << 16) | ((value >> 16) & 0xFF);
}

} // namespace colorcodec
