#pragma once

#include <QString>
#include <QVariant>
#include <vector>

// The configuration workbook: one sheet per carried table, row 1 the column
// names, one record per further row. This is the one description of its 29
// sheets; the save writes from it and the apply reads by it.
namespace migration {

// How a source value is written into its cell.
enum class Put {
    None,       // not in the sheet (a value the apply sets by itself)
    Int,        // a number; null stays empty
    Text,       // trimmed; an empty text as one space
    Raw,        // the text unchanged
    SpaceIfEmpty, // the text unchanged, one space when null or empty
    Bool,       // a boolean cell
    DateText,   // the date part, as text in the short date format
    DateTime,   // a date-time value
    Blank,      // always one space
    IntText,    // the integer's text, written as Text
    FlagText,   // "True" or "False"
};

// How a cell is read into its target column.
enum class Get {
    Int,        // a whole number (a number cell or its text); blank is null
    Raw,        // the text as it stands
    Trimmed,    // the text trimmed
    MyString,   // trimmed, an empty text as one space
    RuleA,      // true exactly for the text "-1" (or a true cell)
    RuleB,      // true for a non-zero whole number (or a true cell)
    RuleC,      // the cell's boolean: a true cell, "-1", "1" or "True"
    FlagText,   // 1 for the text "True", else 0
    User,       // the applying user's id
    UserName,   // the applying user's name
    Now,        // the current date and time
    Zero,       // always 0
    One,        // always 1
    Skip,       // not read
};

struct Column {
    const char* name;            // the sheet's column; "" for a value set on reading only
    Put put;
    Get get;
    const char* target = nullptr; // the loaded column; null: the sheet's column name
    const char* source = nullptr; // the saved column; null: the sheet's column name
    QString targetName() const;
    QString sourceName() const;
};

// When the apply empties the target table before loading the sheet.
enum class Clear { WhenRows, Always, Never, UserRows, Special };

// A group of rows of one sheet: a whole sheet, or one record kind of
// FirstTable (its column `id` holds the kind).
struct Block {
    int kind = 0;                 // the FirstTable record kind; 0 for a plain sheet
    std::vector<Column> columns;
    const char* select;           // the save's source statement; :@id_user is the saving user
    const char* table;            // the apply's target table
    Clear clear;
};

struct SheetDef {
    const char* name;
    std::vector<const char*> header; // the sheet's columns, in the save's order
    std::vector<Block> blocks;
};

// The 29 sheets, in the workbook's order.
const std::vector<SheetDef>& sheets();
const SheetDef& sheet(const char* name);
// The order in which the apply loads the sheets.
const std::vector<const char*>& loadOrder();

// The number of values a save or apply advances its progress bar by.
int saveSteps();

// A cell value as the save writes it (null: an empty cell).
QVariant putValue(Put put, const QVariant& source);

// A cell value as the apply reads it. Throws ConversionError for a value
// that does not convert; values the apply sets itself (User, Now...) give
// a null here.
QVariant getValue(Get get, const QVariant& cell);

// A cell's text: numbers without a fraction as whole numbers.
QString cellText(const QVariant& cell);

struct ConversionError {
    QString what;   // the value, as found
    QString rule;   // what it should have been
};

// The catalogue's type of a column as the workbook holds it:
// "varchar(250)", "int", "datetime", "bit"...  `attr` is the pg_attribute
// alias of the statement.
QString typeNameSql(const char* attr);

} // namespace migration
