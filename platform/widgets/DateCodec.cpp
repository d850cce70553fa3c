#include "platform/widgets/DateCodec.h"

#include <cmath>

namespace datecodec {

bool isTimeOnly(const QDateTime& value)
{
    return value.isValid() && value.date().year() < 1901;
}

QString dateText(const QDate& date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

QString timeText(const QTime& time)
{
    return time.toString(QStringLiteral("H:mm:ss"));
}

QString numberText(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    // Six decimals at most (as the card reads a float field), without
    // trailing zeros; a value too small for them keeps its digits.
    QString s = QString::number(value, 'f', 6);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    if (s == QLatin1String("0") && value != 0)
        s = QString::number(value, 'g', 15);
    return s.replace(QLatin1Char('.'), QLatin1Char(','));
}

QString displayText(const QVariant& value)
{
    if (value.isNull())
        return QString();
    switch (value.metaType().id()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (isTimeOnly(dt))
            return dt.time() == QTime(0, 0) ? QString() : timeText(dt.time());
        if (dt.time() == QTime(0, 0))
            return dateText(dt.date());
        return dateText(dt.date()) + QLatin1Char(' ') + timeText(dt.time());
    }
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

} // namespace datecodec
