#include "platform/widgets/ColorCodec.h"

#include <QApplication>
#include <QPalette>

namespace colorcodec {

namespace {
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

QColor fromBgr(qint64 bgr)
{
    const quint32 v = quint32(bgr);
    if (v == quint32(kNone) || v == quint32(kDefault))
        return QColor();
    const quint32 top = v >> 24;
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

int swapRedBlue(int value)
{
    return (value & 0x00FF00) | ((value & 0xFF) << 16) | ((value >> 16) & 0xFF);
}

} // namespace colorcodec
