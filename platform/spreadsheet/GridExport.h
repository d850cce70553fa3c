#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QAbstractItemModel;
class GridView;
class OOCalc;

// The report of a grid's contents: three title lines, the column captions
// and every row of the grid's data in data order, as the contacts grid
// exports it.
namespace gridexport {

struct Column {
    int column;          // model column
    QString caption;
    int widthPx;         // width in the grid
};

// A value as the spreadsheet program takes it from pasted text: numbers and
// dates typed (the empty time of day is empty), texts trimmed with double
// quotes turned into single quotes and tabs and line breaks into spaces.
QVariant xlsxValue(const QVariant& v);
// A text as the OpenOffice path writes it: CR LF and CR turned into spaces,
// without its trailing blanks (leading blanks, tabs, lone line feeds and
// quotes stay).
QString calcText(const QString& text);

// Every column of the grid in column order, hidden ones included, except the
// one named `excluded`.
QList<Column> gridColumns(const GridView& grid, const QString& excluded);

// The spreadsheet (.xlsx) report: titles in rows 1-3, captions in row 5,
// records from row 6; numbers and dates keep their types, texts have double
// quotes turned into single quotes and tabs and line breaks into spaces. Titles
// red; with at most 26 columns the caption row is light yellow and columns are
// 20 characters wide. The sheet is named `sheetName`. The rows are written
// to the file as they are read, in batches after each of which
// `rowsWritten` (when given) hears how many are written.
void exportToXlsx(const QAbstractItemModel& model, const QList<Column>& columns, const QStringList& titles,
                  const QString& fileName, const QString& sheetName = QStringLiteral("Contacts Table"),
                  const std::function<void(int rowsWritten)>& rowsWritten = {});

// The same report into a new document of `calc` (the OpenOffice path): titles
// in rows 1-3, captions in row 6, records from row 7, every cell a text with
// carriage returns and tabs turned into spaces; the caption row light yellow,
// A1:A4 red; column widths from the grid's (pixels / pixelToMM, in
// thousandths).
void exportToCalc(const QAbstractItemModel& model, const QList<Column>& columns, const QStringList& titles,
                  OOCalc& calc, double pixelToMM);

} // namespace gridexport
