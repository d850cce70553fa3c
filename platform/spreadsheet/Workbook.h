#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <stdexcept>
#include <vector>

struct lxw_worksheet;

// A spreadsheet document held in memory: sheets of cells with values and
// formats, column widths. It is what the spreadsheet automation classes edit
// and what the .xlsx and .ods files are written from and read into.
namespace sheet {

class SpreadsheetError : public std::runtime_error {
public:
    explicit SpreadsheetError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// 1 -> "A", 26 -> "Z", 27 -> "AA", 52 -> "AZ", 53 -> "BA".
QString columnLetters(int column1);
// 0-based column and row -> "B3".
QString cellName(int column, int row);
// "B3" -> column 1, row 2; false for anything else.
bool parseCellName(const QString& name, int* column, int* row);

struct CellFormat {
    QColor fontColor;        // invalid: automatic
    bool bold = false;
    bool italic = false;
    int fontSize = 0;        // points; 0: default
    QColor background;       // invalid: none
    int horiJustify = 0;     // 0 standard, 1 left, 2 center, 3 right
    bool textFormat = false; // number format "@": typed values stay texts
    bool operator==(const CellFormat& o) const
    {
        return fontColor == o.fontColor && bold == o.bold && italic == o.italic && fontSize == o.fontSize
            && background == o.background && horiJustify == o.horiJustify && textFormat == o.textFormat;
    }
};

// Values: QString text, numbers (int, qint64, double), bool, QDate and
// QDateTime (a date-time before 1901 is a time of day), QTime.
struct Cell {
    QVariant value;
    int format = 0;          // index into Workbook::formats; 0 is the plain format
};

// A cell the reader found no value for in the file (a formula saved without
// its result), with the reason in the user's words.
struct UnreadCell {
    int column = 0;
    int row = 0;
    QString why;
};

struct Sheet {
    QString name;
    QList<UnreadCell> unread;
    std::vector<std::vector<Cell>> rows;
    std::vector<int> columnWidths;   // hundredths of a millimetre; 0: default
    std::vector<int> columnFormats;  // Workbook::formats index of a whole column; 0: none

    int rowCount() const { return int(rows.size()); }
    int columnCount() const;
    const Cell* cell(int column, int row) const;    // null when never written
    Cell& cellRef(int column, int row);             // created on demand
    QVariant value(int column, int row) const;
    void setValue(int column, int row, const QVariant& value) { cellRef(column, row).value = value; }
    void insertRows(int index, int count);
    void setColumnWidth(int column, int hundredthsMm);
    int columnWidth(int column) const;

    // The format of the columns first..last (0-based, inclusive); cells of
    // those columns without a format of their own take it.
    void setColumnsFormat(int first, int last, int format);
    int columnFormat(int column) const;
    // Writes a block of rows in one pass from (column, row) to the right and
    // down, every cell with `format`; null values leave the cell empty.
    void setBlock(int column, int row, const std::vector<std::vector<QVariant>>& values, int format = 0);
};

struct Workbook {
    QList<Sheet> sheets;
    QList<CellFormat> formats{CellFormat()};
    int activeSheet = 0;
    // The macro part of a macro-enabled workbook (xl/vbaProject.bin): read
    // with the workbook and written back, so a filled template keeps its
    // macros (the file must then be an .xlsm).
    QByteArray vbaProject;
    // What the reader could not read from the file as a whole (empty: all
    // of it), for the user.
    QString readerNote;

    int formatIndex(const CellFormat& f);            // finds or adds
    const CellFormat& format(const Cell& c) const { return formats.at(c.format); }
};

// A date, date-time or time of day as a spreadsheet serial number (days
// since 30 December 1899); kind tells how it is shown. False for others.
// The two number kinds are fractional values (not whole numbers, whose
// codes and numbers stay as they are), written with the number format that
// spells them as the program does: digit groups, no trailing zeros.
enum NumKind { NoNumber = 0, DateNumber = 1, DateTimeNumber = 2, TimeNumber = 3, WholeFraction = 4, Fraction = 5 };
bool serialOf(const QVariant& v, double* serial, NumKind* kind);

// Column widths: hundredths of a millimetre against the character widths of
// .xlsx files (7 pixels per character plus 5 of padding, at 96 dpi).
double widthToChars(int hundredthsMm);
int charsToWidth(double chars);

// Files. The format follows the extension when writing: ".ods" is
// OpenDocument, anything else Office Open XML. Reading follows the content:
// OpenDocument, Office Open XML, or an old binary .xls (read by the
// spreadsheet program when one is installed, which gives formula results,
// long texts and dates as it shows them; else by FreeXL, which reads no
// formula results, and readerNote says so). Failures raise SpreadsheetError.
void writeXlsx(const Workbook& book, const QString& path);

class XlsxFileWriter;
// One sheet written to an .xlsx file cell by cell, row after row (the rows
// in order, the cells of a row from left to right), each row let go of once
// the next begins: a report of a million rows takes the memory of one row.
// Cells are as in a Sheet, their formats indexes into `formats` (a
// Workbook's list). Column widths come before the first row. The file is
// whole once closed; failures raise SpreadsheetError.
class XlsxSheetWriter {
public:
    XlsxSheetWriter(const QString& path, const QString& sheetName, const QList<CellFormat>& formats);
    ~XlsxSheetWriter();
    XlsxSheetWriter(const XlsxSheetWriter&) = delete;
    XlsxSheetWriter& operator=(const XlsxSheetWriter&) = delete;

    void setColumnWidth(int column, int hundredthsMm);
    void writeCell(int column, int row, const Cell& cell);
    void close();

private:
    std::unique_ptr<XlsxFileWriter> m_file;
    lxw_worksheet* m_sheet = nullptr;
};
void writeOds(const Workbook& book, const QString& path);
void writeWorkbook(const Workbook& book, const QString& path);
Workbook readWorkbook(const QString& path);

} // namespace sheet
