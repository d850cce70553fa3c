#include "platform/widgets/ColorCodec.h"
#include "platform/widgets/DateCodec.h"

#include <QApplication>
#include <QLocale>
#include <QPalette>
#include <gtest/gtest.h>

namespace {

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
    EXPECT_EQ(colorcodec::swapRedBlue(255), 0xFF0000);
}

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
        {1234567.125, QStringLiteral("1234567,125")},
        {0.1 + 0.2, QStringLiteral("0,3")},
        {-3.0, QStringLiteral("-3")},
        {QStringLiteral("Текст"), QStringLiteral("Текст")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(datecodec::displayText(c.value), c.text);
    }
    EXPECT_TRUE(datecodec::isTimeOnly(QDateTime(QDate(1900, 12, 31), QTime(1, 0))));
    EXPECT_FALSE(datecodec::isTimeOnly(QDateTime(QDate(1901, 1, 1), QTime(1, 0))));
}

// Amounts read the Russian way whatever the machine's locale says.
TEST(DateCodec, AmountsInRussianWhateverTheLocale)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString nb(QChar(0x00A0));
    struct Case {
        double value;
        int decimals;
        QString text;
    };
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
    EXPECT_EQ(datecodec::displayText(1234.5), QStringLiteral("1234,5"));
    EXPECT_EQ(datecodec::dateTimeText(QDateTime(QDate(2026, 12, 14), QTime(14, 30, 5))), QStringLiteral("14.12.2026 14:30:05"));
    EXPECT_EQ(datecodec::dateTimeText(QDateTime()), QString());
    // Dates and times are written as their formats write them, in any year.
    for (const QDate d : {QDate(1, 1, 1), QDate(44, 3, 15), QDate(999, 12, 31), QDate(1000, 1, 1), QDate(1899, 12, 30),
                          QDate(2024, 2, 29), QDate(9999, 12, 31), QDate(10000, 1, 1), QDate(-44, 3, 15), QDate()})
        EXPECT_EQ(datecodec::dateText(d), d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString())
            << d.toString(Qt::ISODate).toStdString();
    for (const QTime t : {QTime(0, 0), QTime(0, 0, 1), QTime(9, 5), QTime(23, 59, 59, 999), QTime(14, 30, 0, 500), QTime()})
        EXPECT_EQ(datecodec::timeText(t), !t.isValid() ? QString()
                                          : t.toString(t.second() == 0 ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss")))
            << t.toString(Qt::ISODateWithMs).toStdString();
    QLocale::setDefault(before);
}

} // namespace

// Dates the server wrote as text show in the program's format; any other
// text, and a text that only looks like a date, stays as it is.
TEST(DateCodec, ServerDateTextsInTheProgramsFormat)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Mar  5 2010  2:07PM", "05.03.2010 14:07"}, {"Dec 14 2026 12:00AM", "14.12.2026"},
        {"Jan  1 2000 12:30PM", "01.01.2000 12:30"}, {"16/6/2026", "16.06.2026"},
        {"31/2/2026", "31/2/2026"},                 {"Mar 5", "Mar 5"},
        {"текст", "текст"},                          {"", ""},
    };
    for (const auto& [stored, shown] : cases)
        EXPECT_EQ(datecodec::storedDateText(QString::fromUtf8(stored)), QString::fromUtf8(shown)) << stored;
}

// A stored colour reads as a Russian name, or as its value when it has none.
TEST(ColorCodec, ColoursReadInRussian)
{
    const std::pair<const char*, const char*> cases[] = {
        {"clWhite", "Белый"}, {"16777215", "Белый"}, {"$000000FF", "Красный"}, {"clred", "Красный"},
        {"1193046", "#563412"}, {"clNoSuch", ""}, {"", ""},
    };
    for (const auto& [stored, shown] : cases)
        EXPECT_EQ(colorcodec::russianName(QString::fromUtf8(stored)), QString::fromUtf8(shown)) << stored;
}
