/*
 * Offers two small lookups: a string's position in a list, -1 when absent, and a field type's
 * group.
 */
#include "shell/SmallHelpers.h"

int shared::indexOfString(const QStringList& list, const QString& text)
{
    return list.indexOf(text);
}

// For example, ftWord becomes ftLargeint, while ftBlob and ftUnknown fall through to ftMemo.
DataFieldType shared::groupFieldType(DataFieldType type)
{
    switch (type) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: return ftLargeint;
    case ftBoolean: return ftBoolean;
    case ftFloat: case ftCurrency: case ftBCD: return ftFloat;
    case ftDate: case ftTime: case ftDateTime: return ftDateTime;
    case ftString: case ftFixedChar: case ftWideString: return ftString;
    default: return ftMemo;
    }
}
