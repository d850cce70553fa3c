#pragma once

// What the workbook file formats share, internal to the spreadsheet library:
// the serial numbers' base, the longest cell text, the zip reader.
#include "platform/spreadsheet/Workbook.h"

#include <QByteArray>
#include <QDate>
#include <QLoggingCategory>
#include <QString>
#include <QVariant>

typedef struct zip zip_t;

Q_DECLARE_LOGGING_CATEGORY(lcSheet)

namespace sheet::files {

inline const QDate kSerialBase(1899, 12, 30);
constexpr int kMaxCellText = 32767;   // longest text a cell of either format holds

bool isNumber(const QVariant& v);
// How a number value is formatted in either file format: a double or float
// (the grid's fractional values) WholeFraction or Fraction, spelled with
// digit groups as the program spells it; any other number (codes, counts)
// NoNumber, shown as it is.
NumKind numberKindOf(const QVariant& v);

// A zipped file's parts, read one by one; an unreadable file raises
// SpreadsheetError.
struct ZipReader {
    explicit ZipReader(const QString& path);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;
    QByteArray entry(const QString& name) const;
    zip_t* za;
};

Workbook readXlsx(const QString& path);
Workbook readOds(const QString& path);
// An old binary workbook (an OLE2 compound file), whatever its extension.
bool isOldBinaryWorkbook(const QString& path);
Workbook readXls(const QString& path);

} // namespace sheet::files
