#pragma once

#include <QString>
#include <QStringList>

// Field types of a data set, as the MySQL transfer groups them.
enum DataFieldType {
    ftUnknown, ftSmallint, ftInteger, ftWord, ftAutoInc, ftLargeint, ftBoolean, ftFloat, ftCurrency, ftBCD,
    ftDate, ftTime, ftDateTime, ftString, ftFixedChar, ftWideString, ftMemo, ftBlob
};

// Small helpers.
namespace shared {

int indexOfString(const QStringList& list, const QString& text);
DataFieldType groupFieldType(DataFieldType type);

} // namespace shared
