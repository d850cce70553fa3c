#pragma once

#include "platform/db/ResultSet.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

class AdvReportResultWindow;
namespace db { class Connection; }

// The export of an advanced report's result into a workbook file: without a
// template a header (report, date, user, the run's parameters), the column
// captions and the rows; with the report's stored template the rows from its
// first cell, the parameters below them and the template's closing block
// moved down past both. An OpenDocument template (.ods, .ots) gets its rows
// inserted before the first cell and is written as .ods; every other export
// is an .xlsx file. Cells are written into the file directly.
namespace reportexport {

// Column letters: 1 -> "A", 27 -> "AA", 703 -> "AAA"; excelCell(2, 7) -> "B7".
QString excelColumn(int column1);
QString excelCell(int column1, int row1);

struct ExportColumn {
    int resultColumn = 0;   // column of the result set
    QString caption;
    int widthPx = 0;        // width in the grid
    bool date = false;      // a column of the grid's date kind
};

// The report's stored template (AdvReport_Template).
struct ExportTemplate {
    QString path;           // first line of Template, as stored
    QString firstCell;      // Cell, trimmed
    QByteArray file;        // Template_File: the template's own bytes
    bool isCalc() const;    // .ods / .ots
    bool present() const { return !path.trimmed().isEmpty(); }
};

struct ExportJob {
    int reportId = 0;
    QString reportName;
    QList<ExportColumn> columns;   // visible columns in grid order
    db::ResultPtr rows;
    QList<int> rowOrder;           // result rows as the grid shows them; empty: every row in result order
    ExportTemplate tmpl;
    QString signatureCell;         // the closing block's first row
    bool asText = false;
    bool paramsToExcel = false;
    QStringList paramNames;
    QStringList paramValues;
    QString userName;
    QDate today;
};

ExportTemplate readTemplate(db::Connection& conn, int reportId);

// Writes the export to `fileName` (a fresh file under the user's data folder
// when empty; its extension is replaced by the one the export writes) and
// returns the path written, empty when the export was refused (message
// shown). Spreadsheet failures raise sheet::SpreadsheetError.
QString writeExport(const ExportJob& job, const QString& fileName = QString());

// The export button of the result window: the shown rows and visible
// columns, the template row read again, the run's parameters; opens the
// written file in the desktop's spreadsheet program when `open`.
QString exportDbGrid(AdvReportResultWindow* window, const QString& fileName = QString(), bool open = true);

// Connects the result window's export button to exportDbGrid.
void installReportExport();

} // namespace reportexport
