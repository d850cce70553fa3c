#include "platform/widgets/ColorCodec.h"
#include "platform/widgets/DateCodec.h"

#include <QApplication>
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
        {QDateTime(QDate(1899, 12, 30), QTime(10, 15)), QStringLiteral("10:15:00")},
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), QString()},
        {QDateTime(QDate(1900, 1, 1), QTime(0, 0)), QString()},
        {QDateTime(QDate(1901, 1, 2), QTime(0, 0)), QStringLiteral("02.01.1901")},
        {QDateTime(QDate(2024, 5, 1), QTime(12, 30, 5)), QStringLiteral("01.05.2024 12:30:05")},
        {QDate(2024, 5, 1), QStringLiteral("01.05.2024")},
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

} // namespace
