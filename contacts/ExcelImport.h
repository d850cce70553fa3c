#pragma once

#include "platform/db/Connection.h"
#include "platform/spreadsheet/Workbook.h"

#include <QList>
#include <QStringList>
#include <QString>
#include <QVariant>
#include <vector>

// The workbook side of the Excel imports and the import run itself, shared by
// "Импорт данных с созданием полей" (ImportCreatingFieldsDialog) and "Импорт данных с
// сопоставлением полей" (ImportMatchingFieldsDialog).
namespace excelimport {

// Column kinds, in the order of the type pick list (Field_Type ids 1..4).
enum ColumnKind { KindText = 0, KindInteger = 1, KindFloat = 2, KindDate = 3 };

// Data rows looked at to tell a column's kind.
constexpr int kKindRows = 8;
// A new sub-folder is started every that many rows (imports with field creation).
constexpr int kFolderRows = 200;
// Rows written by one statement.
constexpr int kBatchRows = 100;

struct SheetColumn {
    int position = 0;     // column of the sheet, from 0
    QString heading;      // trimmed
    int kind = KindText;
};

// One worksheet: the first row holds the headings, the rows below the data.
struct SheetData {
    QString name;
    QList<SheetColumn> columns;                  // columns with a non-blank heading, in sheet order
    std::vector<std::vector<QVariant>> rows;     // data rows, cells by position (null: empty)
    std::vector<int> rowNumbers;                 // each data row's number on the sheet, from 1
    QStringList notes;                           // what could not be read, cell by cell, for the user
    QVariant cell(int row, int position) const;
};

// Reads a workbook (.xlsx, .ods or an old .xls) through the spreadsheet
// reader. Failures raise sheet::SpreadsheetError.
sheet::Workbook loadWorkbook(const QString& path);
// The workbook file's SHA-256 in hex (empty when it cannot be read): what
// names the workbook in the record of an import run.
QString workbookDigest(const QString& path);
SheetData sheetData(const sheet::Workbook& book, int index);

// The kind of a column by its first data rows (kKindRows, empty cells not
// counted): all dates give a date-time, all numbers an integer when every
// one is whole, else a floating-point number; anything else (or nothing)
// gives text.
int detectKind(const SheetData& sheet, int position);

// The column type and card control of a new field of a kind.
QString kindSqlType(int kind);    // "varchar(250)", "int", "float", "datetime"
QString kindControl(int kind);    // "Edit" or "DateEdit"
// The kind of a type name as the catalogue function gives it ("VARCHAR",
// "INT", "FLOAT", "DATETIME"; any other: text).
int kindOfTypeName(const QString& typeName);

// A sheet column written into a Contacts column.
struct Target {
    int position = 0;        // sheet column
    QString heading;
    QString column;          // Contacts column (filled after a new field is made)
    int kind = KindText;     // how the value is sent
    QString castType;        // one of: text, integer, bigint, smallint, double precision, numeric, timestamp
    int maxLength = 0;       // characters a text column holds; 0: no limit
};
// A Contacts column's kind, cast type and text length.
Target describeColumn(db::Connection& conn, const QString& column);

// The text sent for a cell: numbers in the dot notation (a decimal comma
// becomes a point), dates as ISO date-times, texts cut to the column's
// length (`cut` tells), an empty cell as the type's empty value.
QString valueText(const QVariant& cell, const Target& target, bool* cut);

// A field to create before the rows: the sheet column's heading and kind,
// placed on the importer's card below its elements, one line per field.
struct NewField {
    int position = 0;
    QString heading;
    int kind = KindText;
};

struct ImportJob {
    db::ConnectParams params;
    int userId = 0;
    int folder = 0;                // the chosen folder
    bool subFolders = false;       // 200 rows per new sub-folder when the sheet has 200 rows or more
    QList<NewField> newFields;     // created first, each in its own short transaction
    QList<Target> targets;         // existing columns (new fields are added as they are made)
    std::vector<std::vector<QVariant>> rows;
    // Where the rows come from, for the lines of refused rows.
    QString sheetName;
    std::vector<int> rowNumbers;   // each row's number on the sheet

    // The record of the run (imports with field creation, table tImportRun):
    // a new run is recorded when `record` is set, in the transaction that
    // makes its fields, with its user, folder, sheet and captions, by which
    // a rerun finds it (`source`, the workbook's digest, is kept beside them
    // but finds nothing: the user may correct the workbook before he goes
    // on). A run cut off earlier goes on under its record
    // `runId` from the sheet row `firstRow`, with the fields it made so far
    // (`madeColumns`, in the order of newFields), its sub-folders and the
    // contacts it stored before. `undo`: the run `runId` is undone instead.
    bool record = false;
    QString source;
    int runId = 0;
    int firstRow = 0;
    QStringList madeColumns;
    QList<int> folders;
    int storedBefore = 0;
    bool undo = false;
};

} // namespace excelimport
