// Workbook files: what .xlsx and .ods share, and reading either by its
// content. The formats themselves are in WorkbookXlsx.cpp and WorkbookOds.cpp.
#include "platform/spreadsheet/Workbook.h"
#include "platform/spreadsheet/WorkbookFileParts.h"

#include "platform/db/ResultSet.h"

#include <QDateTime>
#include <cmath>
#include <QFile>
#include <QLoggingCategory>
#include <zip.h>

Q_LOGGING_CATEGORY(lcSheet, "tarvix.spreadsheet")

namespace sheet {

namespace {

// Returns an empty array for a missing or unreadable entry, just as for an empty one, so callers
// cannot tell these apart.
QByteArray zipEntry(zip_t* za, const char* name)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(za, name, 0, &st) != 0)
        return QByteArray();
    zip_file_t* f = zip_fopen(za, name, 0);
    if (!f)
        return QByteArray();
    QByteArray data(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t n = zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    if (n < 0)
        return QByteArray();
    data.truncate(qsizetype(n));
    return data;
}

} // namespace

namespace files {

bool isNumber(const QVariant& v)
{
    return db::isNumericType(v.metaType());
}

// A double 1500.0 is WholeFraction and 1500.25 is Fraction, while an int 1500 is NoNumber.
// Infinity and NaN have no fraction to judge and are NoNumber too.
NumKind numberKindOf(const QVariant& v)
{
    const int type = v.metaType().id();
    if (type != QMetaType::Double && type != QMetaType::Float)
        return NoNumber;
    const double d = v.toDouble();
    if (!std::isfinite(d))
        return NoNumber;
    return std::trunc(d) == d ? WholeFraction : Fraction;
}

ZipReader::ZipReader(const QString& path)
{
    int err = 0;
    za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!za)
        throw SpreadsheetError(QStringLiteral("Не удалось открыть файл: %1").arg(path));
}

ZipReader::~ZipReader()
{
    zip_discard(za);
}

QByteArray ZipReader::entry(const QString& name) const
{
    return zipEntry(za, name.toUtf8().constData());
}

} // namespace files

using files::kSerialBase;

// The outputs are untouched when false is returned. The fraction is the part of the day gone by:
// 18:00 is 64800000 / 86400000 = 0.75.
bool serialOf(const QVariant& v, double* serial, NumKind* kind)
{
    switch (v.metaType().id()) {
    case QMetaType::QDate:
        *serial = kSerialBase.daysTo(v.toDate());
        *kind = DateNumber;
        return true;
    case QMetaType::QTime:
        *serial = v.toTime().msecsSinceStartOfDay() / 86400000.0;
        *kind = TimeNumber;
        return true;
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        const double frac = dt.time().msecsSinceStartOfDay() / 86400000.0;
        // readOds dates a plain time 30 December 1899, so an early year marks the value as a time
        // and its date is dropped.
        if (dt.date().year() < 1901) {   // a time of day only
            *serial = frac;
            *kind = TimeNumber;
        } else {
            *serial = kSerialBase.daysTo(dt.date()) + frac;
            *kind = dt.time() == QTime(0, 0) ? DateNumber : DateTimeNumber;
        }
        return true;
    }
    default:
        return false;
    }
}

Workbook readWorkbook(const QString& path)
{
    // The old binary format is tested first because it is not a zip, and ZipReader would throw on
    // it.
    if (files::isOldBinaryWorkbook(path))
        return files::readXls(path);
    files::ZipReader zip(path);
    // A package without a mimetype entry gives an empty array here and is read as .xlsx.
    const QByteArray mime = zip.entry(QStringLiteral("mimetype"));
    if (mime.startsWith("application/vnd.oasis.opendocument.spreadsheet"))
        return files::readOds(path);
    return files::readXlsx(path);
}

} // namespace sheet
