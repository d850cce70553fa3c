#pragma once

#include <QList>
#include <QString>

class CardPageTab;
namespace db { class Connection; }

// Printed forms of a page row: a form's cell values (from the form's cell
// list through ReportPageMasterOpen, or from its own SQL text) written into
// a copy of its spreadsheet template, which then opens in the desktop's
// spreadsheet program.
namespace printforms {

// One cell of a form: column x and row y from 1; with insertRow a whole row
// is inserted at y first (the rows from y down move one row down).
struct CellValue {
    int x = 0;
    int y = 0;
    bool insertRow = false;
    QString value;
};

// The kept templates ("<data folder>/Template_Report/") and the filled
// forms ("<data folder>/PrintedForms/"), created when missing.
QString templateFolder();
QString printedFolder();

// Fills a copy of a template (.xlsx, .xlsm, .xltx, .xltm, .ods, .ots; the
// target takes TemplateFiller::fileSuffix of it): the first sheet is named
// "Бланк", rows are inserted and cells written in order; styles, formulas
// (their references follow inserted rows) and everything else of the file
// are kept. An empty template path fills a new workbook of one sheet.
void fillWorkbook(const QString& templatePath, const QString& target, const QList<CellValue>& values);

// Prints the form `reportId` for the tab's current row (nothing without
// one, nor for an SQL form without text); returns the filled file, empty
// when nothing was printed.
QString clickPageReport(CardPageTab* tab, int reportId);

} // namespace printforms
