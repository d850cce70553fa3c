#include "platform/widgets/DateCodec.h"

#include <QRegularExpression>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace datecodec {

bool isTimeOnly(const QDateTime& value)
{
    return value.isValid() && value.date().year() < 1901;
}

namespace {
// Two digits, as the formats' "dd", "MM", "HH", "mm" and "ss" write them.
// Written by hand: a grid writes one or two for each date cell it shows.
void putTwo(QChar*& at, int value)
{
    *at++ = QLatin1Char(char('0' + value / 10));
    *at++ = QLatin1Char(char('0' + value % 10));
}
} // namespace

QString dateText(const QDate& date)
{
    if (!date.isValid())
        return QString();
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    if (year < 1000 || year > 9999)
        return date.toString(QStringLiteral("dd.MM.yyyy"));
    QString text(10, Qt::Uninitialized);
    QChar* at = text.data();
    putTwo(at, day);
    *at++ = QLatin1Char('.');
    putTwo(at, month);
    *at++ = QLatin1Char('.');
    putTwo(at, year / 100);
    putTwo(at, year % 100);
    return text;
}

QString timeText(const QTime& time)
{
    if (!time.isValid())
        return QString();
    const bool seconds = time.second() != 0;
    QString text(seconds ? 8 : 5, Qt::Uninitialized);
    QChar* at = text.data();
    putTwo(at, time.hour());
    *at++ = QLatin1Char(':');
    putTwo(at, time.minute());
    if (seconds) {
        *at++ = QLatin1Char(':');
        putTwo(at, time.second());
    }
    return text;
}

QString dateTimeText(const QDateTime& dt)
{
    if (!dt.isValid())
        return QString();
    if (isTimeOnly(dt))
        return dt.time() == QTime(0, 0) ? QString() : timeText(dt.time());
    if (dt.time() == QTime(0, 0))
        return dateText(dt.date());
    return dateText(dt.date()) + QLatin1Char(' ') + timeText(dt.time());
}

QString storedDateText(const QString& text)
{
    static const QRegularExpression named(
        QStringLiteral("^\\s*(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\\s+(\\d{1,2})\\s+(\\d{4})"
                       "\\s+(\\d{1,2}):(\\d{2})\\s*(AM|PM)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression dayFirst(QStringLiteral("^\\s*(\\d{1,2})/(\\d{1,2})/(\\d{4})\\s*$"));
    static const QStringList months{QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"),
                                    QStringLiteral("apr"), QStringLiteral("may"), QStringLiteral("jun"),
                                    QStringLiteral("jul"), QStringLiteral("aug"), QStringLiteral("sep"),
                                    QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
    if (const auto m = named.match(text); m.hasMatch()) {
        const QDate date(m.captured(3).toInt(), int(months.indexOf(m.captured(1).toLower())) + 1, m.captured(2).toInt());
        int hour = m.captured(4).toInt() % 12;
        if (m.captured(6).compare(QLatin1String("PM"), Qt::CaseInsensitive) == 0)
            hour += 12;
        const QTime time(hour, m.captured(5).toInt());
        if (date.isValid() && time.isValid())
            return dateTimeText(QDateTime(date, time));
        return text;
    }
    if (const auto m = dayFirst.match(text); m.hasMatch()) {
        const QDate date(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
        return date.isValid() ? dateText(date) : text;
    }
    return text;
}

QString amountText(double value, int decimals)
{
    if (!std::isfinite(value))
        return numberText(value);
    decimals = std::clamp(decimals, 0, 6);
    QString s = QString::number(std::fabs(value), 'f', decimals);
    const qsizetype point = s.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? s : s.left(point);
    const QString fraction = point < 0 ? QString() : s.mid(point + 1);
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, QChar(0x00A0));
    QString out = whole;
    if (!fraction.isEmpty())
        out += QLatin1Char(',') + fraction;
    // "-0,00" reads as zero.
    const bool zero = std::all_of(out.cbegin(), out.cend(), [](QChar c) { return !c.isDigit() || c == u'0'; });
    return value < 0 && !zero ? QStringLiteral("-") + out : out;
}

QString amountEntryText(double value)
{
    const QString amount = amountText(value);
    return numberFromText(amount) == value ? amount : numberText(value);
}

namespace {
// A finite value to fifteen significant digits, "d.dddddddddddddde+XX", as
// QString::number(value, 'e', 14) writes it, into `out` (48 chars); returns
// its length. The standard library's exact conversion, far cheaper than
// Qt's, whose slow exact path a grid met for many of the fractions it shows.
// The two round the same way except for a value exactly half-way between
// two fifteen-digit numbers (the standard one rounds such a tie to even, Qt
// up), which is written by Qt's.
int fifteenDigits(double value, char* out)
{
    char wide[48];
    const auto seventeen = std::to_chars(wide, wide + sizeof wide, value, std::chars_format::scientific, 16);
    // "d.dddddddddddddddd": digit k (from 1) stands at k for k > 1.
    if (seventeen.ec == std::errc() && !(wide[16] == '5' && wide[17] == '0')) {
        const auto fifteen = std::to_chars(out, out + 48, value, std::chars_format::scientific, 14);
        if (fifteen.ec == std::errc())
            return int(fifteen.ptr - out);
    }
    const QByteArray qt = QString::number(value, 'e', 14).toLatin1();
    const int n = int(std::min<qsizetype>(qt.size(), 47));
    std::copy_n(qt.constData(), n, out);
    return n;
}
} // namespace

QString numberText(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    // The server's rule (displayTextSql(), shownText): the value to fifteen
    // significant digits, as it turns a float into a decimal, rounded half
    // away from zero to six decimals, without trailing zeros. A value too
    // small for six decimals shows 0. Written in place in one buffer: a grid
    // writes one for each fraction it shows or fits.
    char e[48];
    const int length = fifteenDigits(std::fabs(value), e);   // d.dddddddddddddde+XX
    const char* mark = std::find(e, e + length, 'e');
    int exponent = 0;
    std::from_chars(mark + 1 + (mark + 1 < e + length && mark[1] == '+' ? 1 : 0), e + length, exponent);
    // The digits without the point, from `first`; one place before them is
    // kept for a carry that adds a digit in front. The largest double has 309
    // whole digits; a value below one is written from its first decimals.
    char buffer[1 + 320 + 16];
    char* first = buffer + 1;
    int count = 0;
    // digits[0, point) are the whole part.
    int point = exponent + 1;
    if (point <= 0) {
        // Only the first six decimals count: zeros beyond them are cut below.
        const int zeros = std::min(1 - point, 8);
        std::fill_n(first, zeros, '0');
        count = zeros;
        point = 1;
        if (zeros < 1 - (exponent + 1)) {
            // The value's digits all lie beyond the six decimals: 0.
            first[count++] = '0';
        } else {
            first[count++] = e[0];
            for (const char* d = e + 2; d < mark; ++d)
                first[count++] = *d;
        }
    } else {
        first[count++] = e[0];
        for (const char* d = e + 2; d < mark; ++d)
            first[count++] = *d;
        if (count < point) {
            std::fill_n(first + count, point - count, '0');
            count = point;
        }
    }
    const int cut = point + 6;
    if (cut < count) {
        bool up = first[cut] >= '5';
        count = cut;
        for (int i = cut - 1; up; --i) {
            if (i < 0) {
                *--first = '1';
                ++count;
                ++point;
                break;
            }
            const bool carry = first[i] == '9';
            first[i] = carry ? '0' : char(first[i] + 1);
            up = carry;
        }
    }
    // The whole part without leading zeros (one kept), the fraction without
    // trailing ones.
    int wholeStart = 0;
    while (point - wholeStart > 1 && first[wholeStart] == '0')
        ++wholeStart;
    int fractionEnd = count;
    while (fractionEnd > point && first[fractionEnd - 1] == '0')
        --fractionEnd;
    const bool zero = point - wholeStart == 1 && first[wholeStart] == '0' && fractionEnd == point;
    QString out;
    const int wholeDigits = point - wholeStart;
    out.reserve(2 + count + wholeDigits / 3);
    if (value < 0 && !zero)
        out += QLatin1Char('-');
    // Groups of three whole digits, split by a no-break space.
    for (int i = 0; i < wholeDigits; ++i) {
        if (i > 0 && (wholeDigits - i) % 3 == 0)
            out += QChar(0x00A0);
        out += QLatin1Char(first[wholeStart + i]);
    }
    if (fractionEnd > point) {
        out += QLatin1Char(',');
        out += QLatin1String(first + point, fractionEnd - point);
    }
    return out;
}

QString decimalText(const QString& stored)
{
    static const QRegularExpression form(QStringLiteral("^\\s*(-?)([0-9]+)(?:[.,]([0-9]*))?\\s*$"));
    const auto m = form.match(stored);
    if (!m.hasMatch())
        return stored;
    QString whole = m.captured(2);
    QString fraction = m.captured(3);
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, QChar(0x00A0));
    const bool zero = whole == QLatin1String("0") && fraction.isEmpty();
    QString out = m.captured(1).isEmpty() || zero ? whole : QStringLiteral("-") + whole;
    if (!fraction.isEmpty())
        out += QLatin1Char(',') + fraction;
    return out;
}

QString displayText(const QVariant& value)
{
    if (value.isNull())
        return QString();
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        return dateTimeText(value.toDateTime());
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        return d.year() < 1901 ? QString() : dateText(d);
    }
    case QMetaType::QTime:
        return timeText(value.toTime());
    case QMetaType::Double:
    case QMetaType::Float:
        return numberText(value.toDouble());
    default:
        return value.toString();
    }
}

namespace {
// timeText() of a time expression: the seconds only when there are any.
QString timeTextSql(const QString& time)
{
    return QStringLiteral("to_char(%1, CASE WHEN extract(second FROM %1) >= 1 THEN 'HH24:MI:SS' ELSE 'HH24:MI' END)")
        .arg(time);
}
} // namespace

QString displayTextSql(const QString& value, QMetaType type)
{
    const QString v = QLatin1Char('(') + value + QLatin1Char(')');
    switch (type.id()) {
    case QMetaType::QDateTime: {
        // Midnight as a QTime is midnight to the millisecond.
        const QString time = v + QStringLiteral("::time");
        const QString midnight = time + QStringLiteral(" < '00:00:00.001'");
        return QStringLiteral("CASE WHEN extract(year FROM %1) < 1901 THEN CASE WHEN %2 THEN '' ELSE %3 END "
                              "WHEN %2 THEN to_char(%1, 'DD.MM.YYYY') ELSE to_char(%1, 'DD.MM.YYYY ') || %3 END")
            .arg(v, midnight, timeTextSql(time));
    }
    case QMetaType::QDate:
        return QStringLiteral("CASE WHEN extract(year FROM %1) < 1901 THEN '' ELSE to_char(%1, 'DD.MM.YYYY') END").arg(v);
    case QMetaType::QTime:
        return timeTextSql(v);
    case QMetaType::Double:
    case QMetaType::Float:
    {
        // numberText(): the value as the float the program reads, to fifteen
        // digits, six decimals at most, no trailing zeros, the whole digits
        // in groups of three split by a no-break space, a comma.
        const QString plain = QStringLiteral("trim_scale(round(%1::float8::numeric, 6))::text").arg(v);
        return QStringLiteral("regexp_replace(split_part(%1, '.', 1), '([0-9])(?=([0-9]{3})+$)', '\\1' || chr(160), 'g') "
                              "|| CASE WHEN strpos(%1, '.') > 0 THEN ',' || split_part(%1, '.', 2) ELSE '' END")
            .arg(plain);
    }
    case QMetaType::QByteArray:
        return QString();
    default:
        // Whole numbers, true/false and text: their plain text.
        return v + QStringLiteral("::text");
    }
}

// ------------------------------------------------------------ typed values

namespace {

bool isGroupBlank(QChar c)
{
    return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F) || c == QChar(0x2009);
}

// The typed number without its group blanks and with a decimal point; empty
// when the blanks stand anywhere but between digits.
QString plainNumber(const QString& typed)
{
    const QString t = typed.trimmed();
    QString out;
    out.reserve(t.size());
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (isGroupBlank(c)) {
            if (i == 0 || !t.at(i - 1).isDigit() || i + 1 >= t.size() || !t.at(i + 1).isDigit())
                return QString();
            continue;
        }
        out += c == u',' ? QChar(u'.') : c;
    }
    return out;
}

} // namespace

QString withoutDigitGroups(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (isGroupBlank(c) && i > 0 && text.at(i - 1).isDigit() && i + 1 < text.size() && text.at(i + 1).isDigit())
            continue;
        out += c;
    }
    return out;
}

std::optional<QString> numberPlainText(const QString& typed)
{
    static const QRegularExpression form(
        QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    const QString plain = plainNumber(typed);
    if (!form.match(plain).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = plain.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return plain;
}

std::optional<double> numberFromText(const QString& typed)
{
    const auto plain = numberPlainText(typed);
    return plain ? std::optional<double>(plain->toDouble()) : std::nullopt;
}

std::optional<qint64> wholeFromText(const QString& typed)
{
    static const QRegularExpression form(QStringLiteral("^[+-]?[0-9]+$"));
    const QString plain = plainNumber(typed);
    if (!form.match(plain).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 v = plain.toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

std::optional<QDateTime> dateTimeFromText(const QString& typed)
{
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})(?:\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
    const auto m = form.match(typed.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    const QTime time = m.capturedLength(4) > 0 ? QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt())
                                               : QTime(0, 0);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

namespace {
QString refusal(const QString& field, const QString& what, const QString& typed, const QString& hint)
{
    return QStringLiteral("В поле «%1» %2: «%3». %4").arg(field.trimmed(), what, typed.trimmed(), hint);
}
} // namespace

QString numberRefusal(const QString& field, const QString& typed)
{
    return refusal(field, QStringLiteral("не число"), typed, QStringLiteral("Введите число, например 1 234,5."));
}

QString wholeRefusal(const QString& field, const QString& typed)
{
    return refusal(field, QStringLiteral("не целое число"), typed, QStringLiteral("Введите целое число, например 1 250."));
}

QString dateRefusal(const QString& field, const QString& typed)
{
    return refusal(field, QStringLiteral("не дата"), typed,
                   QStringLiteral("Введите дату в виде ДД.ММ.ГГГГ, можно со временем ЧЧ:ММ."));
}

} // namespace datecodec
