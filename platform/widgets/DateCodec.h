#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

// The program's one formatter of the numbers and dates a user sees, and the
// one reader of those a user types: what it writes it reads back.
//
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

// The same text written by the server: an SQL expression over `value` (an
// SQL expression of a column whose values arrive as `type`) that gives what
// displayText() shows for each of them, so that the server finds a row by
// the text a user sees in it. Empty for a type without such a form (bytes).
QString displayTextSql(const QString& value, QMetaType type);

// A number as the Russian locale writes it: groups of three whole digits
// split by a no-break space, a decimal comma, six decimals at most and no
// trailing zeros ("1 234,5"); the value is taken to
// fifteen significant digits and rounded half away from zero, as the server
// writes it (a value below half a millionth shows "0").
QString numberText(double value);

// A decimal the server wrote as text ("1234567.8900", "-5", "12,5"), spelled
// as numberText() spells a number ("1 234 567,89") with every digit kept.
// Any other text comes back as it is.
QString decimalText(const QString& stored);

// An amount as the Russian locale writes it, whatever the machine's locale:
// groups of three digits split by a no-break space, a decimal comma and the
// given number of decimals ("1 234,50").
QString amountText(double value, int decimals = 2);

// An amount as an entry offers it for editing: amountText() when its two
// decimals hold the whole value, else numberText(), so that an amount kept
// as it stands is stored back unchanged.
QString amountEntryText(double value);

// dd.MM.yyyy; an invalid date shows empty.
QString dateText(const QDate& date);
// HH:mm, with the seconds when there are any ("14:30", "14:30:05").
QString timeText(const QTime& time);
// dd.MM.yyyy HH:mm, or the date alone at midnight; empty when invalid.
QString dateTimeText(const QDateTime& value);

// A date that the server wrote as text into a stored change or a value list,
// in one of its old forms: "Mar  5 2010  2:07PM" (the month's English
// abbreviation first, as change journals keep it) or "5/3/2010" (day first),
// shown in the program's format ("05.03.2010 14:07", "05.03.2010"). Any other
// text comes back as it is; the stored text itself never changes.
QString storedDateText(const QString& text);

// ------------------------------------------------------------ typed values

// A text without the blanks that split digit groups ("1 234,5" -> "1234,5"):
// what a search compares, so that a number is found whether the user types
// its groups or not.
QString withoutDigitGroups(const QString& text);

// A number as a user types it in the program's format: digit groups apart
// by blanks (a no-break space too), a decimal comma ("1 234,75"); a decimal
// point is read as well. Empty when the text is no number (an empty text
// included: each entry decides what an empty one means).
std::optional<double> numberFromText(const QString& typed);
// The same number written as the server reads it, digit for digit
// ("1 234,75" -> "1234.75"), so a decimal column stores exactly what was typed.
std::optional<QString> numberPlainText(const QString& typed);
// The same for a whole number ("1 250"); a fraction or a number out of the
// 64-bit range is none.
std::optional<qint64> wholeFromText(const QString& typed);
// A date as a user types it: dd.MM.yyyy (or d.M.yyyy), with or without a
// time "HH:mm" or "HH:mm:ss" after a blank. Empty when it is no date.
std::optional<QDateTime> dateTimeFromText(const QString& typed);

// What an entry says when it refuses a typed text, naming its field:
// «В поле «Цена» не число: «12,5 руб». Введите число, например 1 234,5.»
QString numberRefusal(const QString& field, const QString& typed);
QString wholeRefusal(const QString& field, const QString& typed);
QString dateRefusal(const QString& field, const QString& typed);

} // namespace datecodec
