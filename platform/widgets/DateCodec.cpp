#include "platform/widgets/DateCodec.h"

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
        return QString::number(value.toDouble(), 'g', 15);
    default:
        return value.toString();
    }
}

} // namespace datecodec
