#pragma once

#include <QString>
#include <QStringList>

// Field types of a data set, as the MySQL transfer groups them.
enum TFieldType {
    ftUnknown, ftSmallint, ftInteger, ftWord, ftAutoInc, ftLargeint, ftBoolean, ftFloat, ftCurrency, ftBCD,
    ftDate, ftTime, ftDateTime, ftString, ftFixedChar, ftWideString, ftMemo, ftBlob
};

// Small helpers.
namespace TDMFunction {

int IndexOfString(const QStringList& list, const QString& text);
TFieldType GroupFieldType(TFieldType type);

} // namespace TDMFunction
