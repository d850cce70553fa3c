/*
 * Pins down how stored colours, dates and numbers turn into what a user sees, and how typed text
 * turns back into values. Most tests walk a table of inputs and expected results and use EXPECT
 * checks, so one bad row is reported and the remaining rows still run. The colour tests cover
 * integer to QColor and back, and stored text to a Russian name. The date and number tests cover
 * formatting first, then feed the formatted text to the parsers. Two of them change the
 * process-wide default locale and must put it back before they end.
 */
#include "platform/widgets/ColorCodec.h"
#include "platform/widgets/DateCodec.h"

#include <QApplication>
#include <QLocale>
#include <QPalette>
#include <gtest/gtest.h>

namespace {

// The stored integer keeps red in its lowest byte and blue in its third, the reverse of the usual
// RRGGBB order. Thus 9064706 is 0x8A5102, which splits into blue 0x8A, green 0x51 and red 0x02.
// Each row is checked in both directions, so a row must hold a plain colour that maps back to the
// same integer.
TEST(ColorCodec, StoredBgrValuesRoundTrip)
{
    struct Case {
        int stored;
        QColor color;
    };
    const Case cases[] = {
        {255, QColor(255, 0, 0)},             // red in the lowest byte
        {0x80FFFF, QColor(255, 255, 0x80)},   // light yellow
        {9064706, QColor(0x02, 0x51, 0x8A)},  // $8A5102
        {0xFF0000, QColor(0, 0, 255)},
        {0, QColor(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(colorcodec::fromBgr(c.stored), c.color);
        EXPECT_EQ(colorcodec::toBgr(c.color), c.stored);
    }
    // Swapping moves 0xFF from the lowest byte to the third.
    EXPECT_EQ(colorcodec::swapRedBlue(255), 0xFF0000);
}

// Both special values give an invalid QColor, but an invalid QColor goes back to kNone alone, so
// kDefault does not survive a round trip. The negative number below is 0xFF00000F read as a signed
// 32-bit integer: the high byte marks a system colour and the low byte, 15, is its index. The
// expected colour is taken from the live palette because it depends on the running style.
TEST(ColorCodec, SystemAndEmptyColours)
{
    EXPECT_FALSE(colorcodec::fromBgr(colorcodec::kNone).isValid());
    EXPECT_FALSE(colorcodec::fromBgr(colorcodec::kDefault).isValid());
    EXPECT_EQ(colorcodec::toBgr(QColor()), colorcodec::kNone);
    // clBtnFace as the design tables store it (a negative number)
    EXPECT_EQ(colorcodec::fromBgr(-16777201), QApplication::palette().color(QPalette::Button));
}

TEST(DateCodec, DatesBefore1901HoldATimeOnly)
{
    struct Case {
        QVariant value;
        QString text;
    };
    // Midnight counts as no time, so a date at 00:00 shows the date alone, and a date before 1901
    // at 00:00 shows nothing. Seconds appear when they are not zero. For doubles the order of the
    // two roundings matters: 1234567890.1234567 is first cut to fifteen digits, 1234567890.12346,
    // and the six-decimal step then changes nothing. A result that rounds to zero loses its minus
    // sign. The largest double keeps fifteen digits followed by 294 zeros, built here as 98 groups
    // of a no-break space and "000".
    const Case cases[] = {
        {QDateTime(QDate(1899, 12, 30), QTime(10, 15)), QStringLiteral("10:15")},
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), QString()},
        {QDateTime(QDate(1900, 1, 1), QTime(0, 0)), QString()},
        {QDateTime(QDate(1901, 1, 2), QTime(0, 0)), QStringLiteral("02.01.1901")},
        {QDateTime(QDate(2024, 5, 1), QTime(12, 30, 5)), QStringLiteral("01.05.2024 12:30:05")},
        {QDateTime(QDate(2010, 3, 5), QTime(14, 30)), QStringLiteral("05.03.2010 14:30")},
        {QDateTime(QDate(2010, 3, 5), QTime(9, 5)), QStringLiteral("05.03.2010 09:05")},
        {QDate(2024, 5, 1), QStringLiteral("01.05.2024")},
        {QDate(1900, 1, 1), QString()},
        {QVariant(QMetaType(QMetaType::QDate)), QString()},
        {QVariant(QMetaType(QMetaType::QDateTime)), QString()},
        {12.5, QStringLiteral("12,5")},
        {1234567.125, QStringLiteral("1\u00A0234\u00A0567,125")},
        {0.1 + 0.2, QStringLiteral("0,3")},
        {-3.0, QStringLiteral("-3")},
        // Fifteen digits, then six decimals rounded half away from zero, as
        // the server writes a float.
        {1e-7, QStringLiteral("0")},
        {-1e-7, QStringLiteral("0")},
        {5e-7, QStringLiteral("0,000001")},
        {-1.5e-6, QStringLiteral("-0,000002")},
        {999999.9999995, QStringLiteral("1\u00A0000\u00A0000")},
        {1234567890.1234567, QStringLiteral("1\u00A0234\u00A0567\u00A0890,12346")},
        {1e20, QStringLiteral("100\u00A0000\u00A0000\u00A0000\u00A0000\u00A0000\u00A0000")},
        {1e-300, QStringLiteral("0")},
        {-9.9999995e-7, QStringLiteral("-0,000001")},
        {1.7976931348623157e308, QStringLiteral("179\u00A0769\u00A0313\u00A0486\u00A0232") + QString(98, QLatin1Char('0')).replace(QStringLiteral("0"), QStringLiteral("\u00A0000"))},
        {QStringLiteral("Текст"), QStringLiteral("Текст")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(datecodec::displayText(c.value), c.text);
    }
    // These two lines fix the boundary on both sides: the last day of 1900 still counts as a bare
    // time, and the first day of 1901 is a real date.
    EXPECT_TRUE(datecodec::isTimeOnly(QDateTime(QDate(1900, 12, 31), QTime(1, 0))));
    EXPECT_FALSE(datecodec::isTimeOnly(QDateTime(QDate(1901, 1, 1), QTime(1, 0))));
}

// Amounts read the Russian way whatever the machine's locale says.
TEST(DateCodec, AmountsInRussianWhateverTheLocale)
{
    // Holds the current default so the last line can restore it. The US locale would give
    // "1,234.50", so a formatter that leaned on the default locale would fail here.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString nb(QChar(0x00A0));
    struct Case {
        double value;
        int decimals;
        QString text;
    };
    // amountText keeps exactly the decimals asked for, zeros included, whereas displayText drops
    // trailing ones. 1234567.125 is exact in binary, so ",13" shows that a half rounds away from
    // zero; rounding to even would give ",12". 999.999 carries into a new thousands group, and
    // -0.001 becomes "0,00" without a sign.
    const Case cases[] = {
        {1234.5, 2, "1" + nb + "234,50"},
        {45999.9, 2, "45" + nb + "999,90"},
        {1234567.125, 2, "1" + nb + "234" + nb + "567,13"},
        {999.999, 2, "1" + nb + "000,00"},
        {-1234.5, 2, "-1" + nb + "234,50"},
        {-0.001, 2, "0,00"},
        {12, 0, "12"},
        {0, 2, "0,00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(datecodec::amountText(c.value, c.decimals), c.text);
    }
    EXPECT_EQ(datecodec::displayText(1234.5), "1" + nb + "234,5");
    EXPECT_EQ(datecodec::dateTimeText(QDateTime(QDate(2026, 12, 14), QTime(14, 30, 5))), QStringLiteral("14.12.2026 14:30:05"));
    EXPECT_EQ(datecodec::dateTimeText(QDateTime()), QString());
    // Dates and times are written as their formats write them, in any year.
    for (const QDate d : {QDate(1, 1, 1), QDate(44, 3, 15), QDate(999, 12, 31), QDate(1000, 1, 1), QDate(1899, 12, 30),
                          QDate(2024, 2, 29), QDate(9999, 12, 31), QDate(10000, 1, 1), QDate(-44, 3, 15), QDate()})
        EXPECT_EQ(datecodec::dateText(d), d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString())
            << d.toString(Qt::ISODate).toStdString();
    // Milliseconds are dropped, not rounded: 23:59:59.999 stays "23:59:59", and 14:30:00.500 has
    // zero seconds and so reads "14:30".
    for (const QTime t : {QTime(0, 0), QTime(0, 0, 1), QTime(9, 5), QTime(23, 59, 59, 999), QTime(14, 30, 0, 500), QTime()})
        EXPECT_EQ(datecodec::timeText(t), !t.isValid() ? QString()
                                          : t.toString(t.second() == 0 ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss")))
            << t.toString(Qt::ISODateWithMs).toStdString();
    // The default locale is shared by the whole process, so leaving this out would let the US
    // locale leak into later tests. An ASSERT above would return early and skip it; EXPECT does
    // not.
    QLocale::setDefault(before);
}

} // namespace

// Dates the server wrote as text show in the program's format; any other
// text, and a text that only looks like a date, stays as it is.
TEST(DateCodec, ServerDateTextsInTheProgramsFormat)
{
    // The hour is on a twelve-hour clock: 12:00AM is midnight and so disappears, while 12:30PM
    // stays 12:30. Slashed dates are day first. 31/2/2026 has the right shape but is no real day,
    // so it comes back untouched.
    const std::pair<const char*, const char*> cases[] = {
        {"Mar  5 2010  2:07PM", "05.03.2010 14:07"}, {"Dec 14 2026 12:00AM", "14.12.2026"},
        {"Jan  1 2000 12:30PM", "01.01.2000 12:30"}, {"16/6/2026", "16.06.2026"},
        {"31/2/2026", "31/2/2026"},                 {"Mar 5", "Mar 5"},
        {"текст", "текст"},                          {"", ""},
    };
    for (const auto& [stored, shown] : cases)
        EXPECT_EQ(datecodec::storedDateText(QString::fromUtf8(stored)), QString::fromUtf8(shown)) << stored;
}

// A decimal the server wrote as text shows as a number does, every digit
// kept; any other text stays as it is.
TEST(DateCodec, ServerDecimalTextsAsNumbersShow)
{
    // The row with twenty digits holds more than a double can carry, so converting through one
    // would break it. Trailing zeros go, and a negative zero loses its sign. Exponent notation is
    // left alone here, although numberFromText accepts it.
    const std::pair<const char*, const char*> cases[] = {
        {"1234567.890000", "1\u00A0234\u00A0567,89"}, {"-1234.7500", "-1\u00A0234,75"},
        {"10.2500", "10,25"},                        {"-0.000000", "0"},
        {"123456789012.34567890", "123\u00A0456\u00A0789\u00A0012,3456789"},
        {"5", "5"},                                  {"1.5e3", "1.5e3"},
        {"abc", "abc"},                              {"", ""},
    };
    for (const auto& [stored, shown] : cases)
        EXPECT_EQ(datecodec::decimalText(QString::fromUtf8(stored)), QString::fromUtf8(shown)) << stored;
}

// Every kind of value a user sees goes through one formatter, and whatever it
// shows an entry reads back; anything else is refused.
TEST(DateCodec, WhatTheFormatterShowsIsReadBack)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString nb(QChar(0x00A0));
    struct Shown {
        QVariant value;
        QString cell;
    };
    // A whole number is shown without grouping, "1250", unlike a double of the same size.
    const Shown shown[] = {
        {150000.5, "150" + nb + "000,5"},
        {1234.75, "1" + nb + "234,75"},
        {-0.25, "-0,25"},
        {qint64(1250), "1250"},
        {QDateTime(QDate(2026, 3, 5), QTime(14, 30)), "05.03.2026 14:30"},
        {QDateTime(QDate(2026, 3, 5), QTime(14, 30, 5)), "05.03.2026 14:30:05"},
        {QDateTime(QDate(2026, 12, 20), QTime(0, 0)), "20.12.2026"},
        {QDateTime(QDate(1900, 1, 1), QTime(0, 0)), ""},   // the empty date
        {QDate(2026, 12, 20), "20.12.2026"},
        {QVariant(), ""},
    };
    for (const Shown& c : shown) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(datecodec::displayText(c.value), c.cell);
        // An empty cell may stand for the empty date or for a null value, so there is nothing
        // definite to read back.
        if (c.cell.isEmpty())
            continue;
        if (c.value.typeId() == QMetaType::Double || c.value.typeId() == QMetaType::LongLong) {
            EXPECT_EQ(datecodec::numberFromText(c.cell), c.value.toDouble());
            // Two decimals are enough for an exact match because no number in the table has more;
            // a value such as 0.125 would fail here.
            EXPECT_EQ(datecodec::numberFromText(datecodec::amountText(c.value.toDouble(), 2)), c.value.toDouble());
        } else {
            // A plain QDate converts to midnight of that day, which is also what a text without a
            // time is read as.
            EXPECT_EQ(datecodec::dateTimeFromText(c.cell), c.value.toDateTime());
        }
    }

    // Ordinary, no-break and narrow no-break spaces may group digits, and either a comma or a
    // point may mark the decimals, but not both in one text. A space next to the comma or after
    // the sign is refused. 1e999 is refused because it overflows a double.
    const std::pair<QString, std::optional<double>> numbers[] = {
        {"1 234,75", 1234.75},        {"1" + nb + "234,75", 1234.75}, {"1\u202F250,50", 1250.5},
        {" 12500,75 ", 12500.75},     {"1234.75", 1234.75},           {"-1 000", -1000.0},
        {",5", 0.5},                  {"1e3", 1000.0},                {"", std::nullopt},
        {"1,2,3", std::nullopt},      {"1.234,5", std::nullopt},      {"12,5 руб", std::nullopt},
        {"1 ,5", std::nullopt},       {"- 5", std::nullopt},          {"abc", std::nullopt},
        {"1e999", std::nullopt},
    };
    for (const auto& [typed, value] : numbers)
        EXPECT_EQ(datecodec::numberFromText(typed), value) << typed.toStdString();

    // A fraction is refused, not truncated, and so is a number beyond the 64-bit range.
    const std::pair<QString, std::optional<qint64>> wholes[] = {
        {"1 250", 1250}, {"-3", -3}, {"1 250,5", std::nullopt}, {"99999999999999999999", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [typed, value] : wholes)
        EXPECT_EQ(datecodec::wholeFromText(typed), value) << typed.toStdString();

    // Day, month and hour may have one digit, but the year needs four. An impossible day or hour
    // is refused, not carried over into the next month or day. Slashes are refused in typed text
    // even though storedDateText reads them.
    const std::pair<QString, std::optional<QDateTime>> dates[] = {
        {"01.02.2026", QDateTime(QDate(2026, 2, 1), QTime(0, 0))},
        {"1.2.2026", QDateTime(QDate(2026, 2, 1), QTime(0, 0))},
        {"01.02.2026 9:05", QDateTime(QDate(2026, 2, 1), QTime(9, 5))},
        {" 05.03.2026 14:30:05 ", QDateTime(QDate(2026, 3, 5), QTime(14, 30, 5))},
        {"31.02.2026", std::nullopt},
        {"01.02.2026 25:00", std::nullopt},
        {"01022026", std::nullopt},
        {"2026-02-01", std::nullopt},
        {"20/12/2026", std::nullopt},
        {"01.02.26", std::nullopt},
        {"завтра", std::nullopt},
    };
    for (const auto& [typed, value] : dates)
        EXPECT_EQ(datecodec::dateTimeFromText(typed), value) << typed.toStdString();

    // The field name is trimmed before it is quoted, while the rejected text is repeated as typed.
    EXPECT_EQ(datecodec::numberRefusal(" Цена ", "12,5 руб"),
              QStringLiteral("В поле «Цена» не число: «12,5 руб». Введите число, например 1 234,5."));
    EXPECT_EQ(datecodec::dateRefusal("Срок", "01022026"),
              QStringLiteral("В поле «Срок» не дата: «01022026». Введите дату в виде ДД.ММ.ГГГГ, можно со временем ЧЧ:ММ."));
    QLocale::setDefault(before);
}

// A stored colour reads as a Russian name, or as its value when it has none.
TEST(ColorCodec, ColoursReadInRussian)
{
    // Names match in any letter case, and numbers may be decimal or hex after "$". A colour
    // without a name is shown in red, green, blue order: 1193046 is 0x123456, so its low byte 0x56
    // comes first in "#563412". An unknown name gives an empty text.
    const std::pair<const char*, const char*> cases[] = {
        {"clWhite", "Белый"}, {"16777215", "Белый"}, {"$000000FF", "Красный"}, {"clred", "Красный"},
        {"1193046", "#563412"}, {"clNoSuch", ""}, {"", ""},
    };
    for (const auto& [stored, shown] : cases)
        EXPECT_EQ(colorcodec::russianName(QString::fromUtf8(stored)), QString::fromUtf8(shown)) << stored;
}
