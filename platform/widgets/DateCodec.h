#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

// Dates keep their stored encoding: a date-time whose year lies before 1901
// holds a time of day only (the date part is the old zero date 30.12.1899 or
// 01.01.1900). Such a value is shown as the time alone, or as nothing when its
// time is midnight.
namespace datecodec {

bool isTimeOnly(const QDateTime& value);

// The text a grid cell or an exported cell shows for a value: dates as
// dd.MM.yyyy, with the time when it is not midnight; time-only values as the
// time; other values as their plain text.
QString displayText(const QVariant& value);

// A number as the Russian locale writes it: decimal comma, no grouping, six
// decimals at most and no trailing zeros ("1234,5").
QString numberText(double value);

QString dateText(const QDate& date);
QString timeText(const QTime& time);

} // namespace datecodec
