#pragma once

#include "platform/spreadsheet/Workbook.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

// Filling a spreadsheet template in its own file. The template is copied and
// the copy is edited at the level of its package parts: only the cells, rows
// and columns an operation names change, so the template's styles, merged
// cells, formulas, pictures, conditional formats, print settings and macro
// part stay as the template's author made them. Works on Office Open XML
// workbooks (.xlsx, .xlsm, .xltx, .xltm) and OpenDocument spreadsheets
// (.ods, .ots).
//
// Rows and columns are counted from 0. Failures raise SpreadsheetError.
namespace sheet {

// A block of values read one cell at a time while the sheet is written, so
// that a large block is streamed once and never copied. Null values leave
// the cell as it is.
struct RowSource {
    int rows = 0;
    int columns = 0;
    std::function<QVariant(int row, int column)> value;

    static RowSource of(std::vector<std::vector<QVariant>> rows);
};

class TemplateFiller {
public:
    virtual ~TemplateFiller() = default;

    // The suffix the filled copy of a template must carry: "ods" for an
    // OpenDocument spreadsheet, "xlsm" for a workbook with a macro part,
    // otherwise "xlsx".
    static QString fileSuffix(const QString& templatePath);
    // Copies the template to `target` (replacing it) and opens the copy.
    static std::unique_ptr<TemplateFiller> open(const QString& templatePath, const QString& target);

    virtual bool isOpenDocument() const = 0;
    virtual int sheetCount() const = 0;
    // The sheet the document opens on.
    virtual int activeSheet() const = 0;
    // The sheet the following operations edit; the first one at the start.
    virtual void selectSheet(int index) = 0;
    // Renames the selected sheet; references to it follow.
    virtual void renameSheet(const QString& name) = 0;
    // The document opens on the selected sheet.
    virtual void activateSheet() = 0;

    // A cell style of the document with the given format; -1 below keeps a
    // cell's own style.
    virtual int style(const CellFormat& format) = 0;
    // Texts, numbers, booleans, dates and date-times (shown as such); an
    // empty value clears the cell. The cell keeps its style unless one is
    // given.
    virtual void setCell(int column, int row, const QVariant& value, int style = -1) = 0;
    // Writes a block of rows from (column, row) to the right and down.
    virtual void writeRows(int column, int row, RowSource rows, int style = -1) = 0;

    // Inserts `count` empty rows before `row`, as the spreadsheet program
    // does: the rows below, their merged ranges, pictures and the references
    // of formulas to them move down. New rows take the formats of the row
    // above them when `formatsFromAbove`.
    virtual void insertRows(int row, int count, bool formatsFromAbove = false) = 0;
    // Moves the rows from `first` down by `by` rows (a closing block moved
    // below what is written above it); the rows left behind are empty.
    void moveRows(int first, int by) { insertRows(first, by, false); }

    // Columns first..last get the text number format: values typed there
    // later stay texts, and cells written here without a style take it.
    virtual void setColumnsTextFormat(int first, int last) = 0;
    // Width of a column in characters of the default font.
    virtual void setColumnWidth(int column, double chars) = 0;

    // Writes the filled copy.
    virtual void save() = 0;
};

} // namespace sheet
