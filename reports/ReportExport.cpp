/*
 * Writes the result of a report into a spreadsheet file. exportDbGrid collects an ExportJob from
 * the result window: visible columns, row order, template, parameters and options. writeExport
 * then either fills a copy of the template, with separate layouts for Excel and OpenDocument, or
 * builds a new .xlsx workbook, and returns the path written or an empty string. Data cells are
 * read through a row source that points into the job, so the job must outlive the writing.
 * Failures travel as SpreadsheetError up to the handler set by installReportExport, which shows
 * them.
 */
#include "reports/ReportExport.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/spreadsheet/GridExport.h"
#include "platform/spreadsheet/SpreadsheetProgram.h"
#include "platform/spreadsheet/TemplateFiller.h"
#include "platform/spreadsheet/Workbook.h"
#include "platform/widgets/DateCodec.h"
#include "platform/widgets/GridModel.h"
#include "platform/widgets/GridView.h"
#include "reports/AdvReportParams.h"
#include "reports/AdvReportResultWindow.h"
#include "shell/Session.h"
#include "shell/Environment.h"
#include "shell/Messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cmath>

namespace reportexport {

namespace {

const QColor kRexFill(0xFF, 0xFF, 0x99);        // colour index 36 of the spreadsheet palette
const QColor kRexTitle(0x00, 0x80, 0x80);       // colour index 14
// Fill of the parameter lines in an OpenDocument template; the Excel paths use kRexFill.
const QColor kRexCalcFill(0xFF, 0xFF, 0x80);
const QColor kRexCalcTitle(0x40, 0x80, 0x80);
// H is letter 8 and Z is letter 26, so HZ is column 8 * 26 + 26 = 234. Zero-based ranges therefore
// end at kRexTextColumns - 1.
constexpr int kRexTextColumns = 234;            // A:HZ

// Creates missing parent folders as well, so name may contain a slash, and an existing folder is
// no error. Failure throws, which lets callers append a file name without a check.
QString rexDataFolder(const QString& name)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QLatin1Char('/') + name;
    if (!QDir().mkpath(folder))
        throw sheet::SpreadsheetError(QStringLiteral("Cannot create %1").arg(folder));
    return folder;
}

// A report name as a file name: nothing that leaves the folder.
QString rexSafeName(const QString& name)
{
    return spreadsheet::fileNameStem(name, QStringLiteral("Report"));
}

// The data cell of the .xlsx export.
QVariant rexExcelValue(const QVariant& v, bool date, bool asText)
{
    if (v.isNull() || !v.isValid())
        return QVariant();
    if (date) {
        // A plain date is given midnight explicitly, so that the test below treats both types
        // alike.
        const QDateTime dt = v.metaType().id() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
        // Only midnight values up to the year 1900 count as empty. 30.12.1899 00:00 gives a blank
        // cell, while 30.12.1899 08:15 carries a time of day and is kept.
        if (dt.isValid() && dt.time() == QTime(0, 0) && dt.date().year() <= 1900)
            return QVariant();   // the zero date
    }
    // A line break of two characters becomes one space, as a single one does.
    const QVariant plain = v.metaType().id() == QMetaType::QString
        ? QVariant(v.toString().replace(QStringLiteral("\r\n"), QStringLiteral(" "))) : v;
    const QVariant typed = gridexport::xlsxValue(plain);
    // A value that converts to nothing stays blank even in text mode. Otherwise text mode starts
    // again from the display text, not from the typed value, and returns a string.
    if (!asText || typed.isNull())
        return typed;
    return QVariant(gridexport::xlsxValue(QVariant(datecodec::displayText(plain))).toString());
}

// The shown rows as the export writes them, read from the result while
// the sheet is written.
sheet::RowSource rexRows(const ExportJob& job, bool calc)
{
    // The row source keeps this raw pointer and a reference to job, so it must not be used after
    // the job is gone. Without a result it reports zero rows, and the pointer is not followed.
    const db::ResultSet* rs = job.rows.get();
    sheet::RowSource src;
    src.rows = !rs ? 0 : job.rowOrder.isEmpty() ? rs->rowCount() : int(job.rowOrder.size());
    src.columns = int(job.columns.size());
    src.value = [rs, &job, calc](int shown, int c) -> QVariant {
        // Translates a shown row to a result row. With rowOrder 4, 0, 2 there are three rows, and
        // shown row 0 reads result row 4; an empty rowOrder means the result's own order.
        const int r = job.rowOrder.isEmpty() ? shown : job.rowOrder.at(shown);
        const ExportColumn& col = job.columns.at(c);
        // The OpenDocument path writes text: a null becomes an empty string, and the date and
        // asText options are not consulted.
        if (calc)
            return rs->isNull(r, col.resultColumn) ? QString() : gridexport::calcText(rs->value(r, col.resultColumn).toString());
        return rexExcelValue(rs->value(r, col.resultColumn), col.date, job.asText);
    };
    return src;
}

int rexParamCount(const ExportJob& job)
{
    // The shorter list decides, so at(i) stays in range in both: three names with two values give
    // two lines. Zero also means that the option is off, and the layouts then reserve no rows for
    // parameters.
    return job.paramsToExcel ? int(std::min(job.paramNames.size(), job.paramValues.size())) : 0;
}

sheet::CellFormat rexParamFormat(const QColor& fill)
{
    sheet::CellFormat f;
    f.bold = true;
    f.italic = true;
    f.horiJustify = 1;
    f.background = fill;
    return f;
}

std::vector<std::vector<QVariant>> rexParamLines(const ExportJob& job)
{
    std::vector<std::vector<QVariant>> lines;
    for (int i = 0; i < rexParamCount(job); ++i)
        lines.push_back({job.paramNames.at(i), job.paramValues.at(i)});
    return lines;
}

// Parameter lines for a newly built sheet, name in the first column and value in the second.
// rexFillParams is its counterpart for templates.
void rexWriteParams(sheet::Workbook& book, sheet::Sheet& sh, const ExportJob& job, int row0, const QColor& fill)
{
    if (rexParamCount(job) > 0)
        sh.setBlock(0, row0, rexParamLines(job), book.formatIndex(rexParamFormat(fill)));
}

void rexFillParams(sheet::TemplateFiller& filler, const ExportJob& job, int row0, const QColor& fill)
{
    if (rexParamCount(job) > 0)
        filler.writeRows(0, row0, sheet::RowSource::of(rexParamLines(job)), filler.style(rexParamFormat(fill)));
}

// The template's bytes written fresh into the report's own folder, named so
// that the reader takes them: old binary workbooks are converted first.
QString rexTemplateCopy(const ExportJob& job)
{
    const QString name = QFileInfo(job.tmpl.path.trimmed()).fileName();
    // One folder per report id, so templates with the same file name in different reports do not
    // overwrite each other.
    const QString folder = rexDataFolder(QStringLiteral("Template_Report/%1").arg(job.reportId));
    QString copy = folder + QLatin1Char('/') + rexSafeName(name);
    // The bytes stored in the database win; the file at the template's path is used only when
    // there are none.
    if (!job.tmpl.file.isEmpty()) {
        QFile f(copy);
        // A short write is treated like a failed one. The file object ends with this block, so the
        // copy is closed before anything reads it.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(job.tmpl.file) != job.tmpl.file.size())
            throw sheet::SpreadsheetError(QStringLiteral("Не удалось записать файл: %1").arg(copy));
    } else if (QFileInfo::exists(job.tmpl.path.trimmed())) {
        // QFile::copy refuses to overwrite, so the copy from an earlier export has to go first.
        QFile::remove(copy);
        if (!QFile::copy(job.tmpl.path.trimmed(), copy))
            throw sheet::SpreadsheetError(QStringLiteral("Не удалось записать файл: %1").arg(copy));
    } else {
        // Neither source exists. The empty name tells writeExport that there is no template to
        // fill.
        return QString();
    }
    const QString suffix = QFileInfo(copy).suffix().toLower();
    // Other suffixes are passed on unchanged; only the two old binary ones need the conversion
    // below.
    if (suffix != QLatin1String("xls") && suffix != QLatin1String("xlt"))
        return copy;
    const QString office = spreadsheet::officeProgram();
    if (office.isEmpty()) {
        shared::showMessage(QStringLiteral("Шаблон старого формата (%1) нельзя заполнить: сохраните его как .xlsx "
                                                   "или установите LibreOffice.").arg(name));
        return QString();
    }
    const QString converted = spreadsheet::convertWithOffice(copy, folder);
    if (converted.isEmpty()) {
        shared::showMessage(QStringLiteral("Не удалось преобразовать шаблон: %1").arg(name));
        return QString();
    }
    return converted;
}

void rexHeader(sheet::Workbook& book, sheet::Sheet& sh, const ExportJob& job)
{
    const int n = int(job.columns.size());
    const int p = rexParamCount(job);
    sh.setValue(0, 0, QStringLiteral("Отчет: \"%1\"").arg(job.reportName));
    sh.setValue(0, 1, QStringLiteral("Дата: %1").arg(job.today.toString(QStringLiteral("dd.MM.yyyy"))));
    sh.setValue(0, 2, QStringLiteral("Пользователь: %1").arg(job.userName));
    sheet::CellFormat title;
    title.fontColor = kRexTitle;
    title.fontSize = 12;
    title.bold = true;
    title.italic = true;
    const int titleFmt = book.formatIndex(title);
    // An invalid QColor means no font colour of its own, unlike the coloured title in column A.
    sheet::CellFormat second = title;   // column B: the size and style alone
    second.fontColor = QColor();
    const int secondFmt = book.formatIndex(second);
    for (int r = 0; r < 3; ++r) {
        sh.cellRef(0, r).format = titleFmt;
        sh.cellRef(1, r).format = secondFmt;
    }
    rexWriteParams(book, sh, job, 4, kRexFill);
    // Rows count from 0. Titles take rows 0 to 2 and parameters start at row 4. With p = 2 they
    // fill rows 4 and 5, row 6 stays empty, captions stand in row 7 and data starts in row 8.
    // Without parameters the captions move up to row 4.
    const int captionRow = p > 0 ? 5 + p : 4;
    sheet::CellFormat cap;
    cap.background = kRexFill;
    const int capFmt = book.formatIndex(cap);
    std::vector<std::vector<QVariant>> captions(1);
    for (const ExportColumn& c : job.columns)
        captions[0].push_back(c.caption.trimmed());
    sh.setBlock(0, captionRow, captions, capFmt);
    for (int k = 0; k < n; ++k)
        sh.setColumnWidth(k, sheet::charsToWidth(std::ceil(job.columns.at(k).widthPx / 7.3)));
    const sheet::RowSource rows = rexRows(job, false);
    // Unlike the template paths, which pass the row source on, this one collects the whole result
    // in memory before writing it.
    std::vector<std::vector<QVariant>> block(size_t(rows.rows));
    for (int r = 0; r < rows.rows; ++r)
        for (int c = 0; c < rows.columns; ++c)
            block[size_t(r)].push_back(rows.value(r, c));
    sh.setBlock(0, captionRow + 1, block);
}

// The rows from the template's first cell, the parameters after one empty
// row; the closing block moves below both, so nothing written overwrites it.
void rexExcelTemplate(sheet::TemplateFiller& filler, const ExportJob& job)
{
    int c0 = 0, r0 = 0;
    // A blank first cell means A1, but a name that cannot be read stops the export before the
    // template is changed.
    const QString first = job.tmpl.firstCell.trimmed().isEmpty() ? QStringLiteral("A1") : job.tmpl.firstCell.trimmed();
    if (!sheet::parseCellName(first.toUpper(), &c0, &r0))
        throw sheet::SpreadsheetError(QStringLiteral("Неверная первая ячейка шаблона: %1").arg(first));
    filler.selectSheet(0);
    filler.renameSheet(QStringLiteral("Report"));
    filler.activateSheet();
    if (job.asText)
        filler.setColumnsTextFormat(0, kRexTextColumns - 1);
    sheet::RowSource rows = rexRows(job, false);
    // Taken now because rows is moved away by writeRows, while the parameters still need the
    // count.
    const int count = rows.rows;
    const int p = rexParamCount(job);
    if (!job.signatureCell.trimmed().isEmpty()) {
        int sc = 0, sr = 0;
        if (!sheet::parseCellName(job.signatureCell.trimmed().toUpper(), &sc, &sr))
            throw sheet::SpreadsheetError(QStringLiteral("Неверная ячейка подписи: %1").arg(job.signatureCell));
        // Must run before the rows are written, so that they land in the space this frees. With 10
        // rows and 2 parameters the closing block moves 13 rows: 10 for data, one empty, 2 for
        // parameters. Without parameters it moves by the data rows alone.
        filler.moveRows(sr, count + (p > 0 ? p + 1 : 0));
    }
    filler.writeRows(c0, r0, std::move(rows));
    // An empty result still counts as one row, so the parameters keep their distance from the
    // first cell. With r0 = 4, ten rows put them at row 15, and no rows at row 6.
    rexFillParams(filler, job, r0 + std::max(count, 1) + 1, kRexFill);
}

// OpenDocument: the rows inserted before the first cell of the active sheet.
void rexCalcTemplate(sheet::TemplateFiller& filler, const ExportJob& job)
{
    int c0 = 0, r0 = 0;
    if (!sheet::parseCellName(job.tmpl.firstCell.trimmed().toUpper(), &c0, &r0))
        c0 = r0 = 0;
    filler.selectSheet(filler.activeSheet());
    sheet::RowSource rows = rexRows(job, true);
    const int count = rows.rows;
    // The template's rows from r0 on are pushed down by the number of data rows, and the data is
    // then written into the gap.
    filler.insertRows(r0, count);
    filler.writeRows(c0, r0, std::move(rows));
    rexFillParams(filler, job, r0 + count + 1, kRexCalcFill);
}

QString rexTarget(const ExportJob& job, const QString& fileName, const QString& suffix)
{
    QString target = fileName;
    // The time down to the millisecond keeps repeated exports of one report in separate files.
    if (target.isEmpty())
        target = rexDataFolder(QStringLiteral("Reports")) + QLatin1Char('/') + rexSafeName(job.reportName) + QLatin1Char(' ')
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh-mm-ss-zzz"));
    else
        target = QFileInfo(target).path() + QLatin1Char('/') + QFileInfo(target).completeBaseName();
    return target + QLatin1Char('.') + suffix;
}

} // namespace

QString excelColumn(int column1) { return sheet::columnLetters(column1); }
// row1 goes into the name as it is, so rows count from 1 here, unlike the zero-based positions
// used by the writers above.
QString excelCell(int column1, int row1) { return sheet::columnLetters(column1) + QString::number(row1); }

bool ExportTemplate::isCalc() const
{
    // Decided by the suffix of the path alone, in any letter case; a template with a blank path is
    // not an OpenDocument one.
    const QString s = QFileInfo(path.trimmed()).suffix().toLower();
    return s == QLatin1String("ods") || s == QLatin1String("ots");
}

ExportTemplate readTemplate(db::Connection& conn, int reportId)
{
    ExportTemplate t;
    db::Query q(conn, QStringLiteral("select Template, Cell, Template_File from AdvReport_Template where id_advreport=:@id"));
    q.setParam(QStringLiteral("id"), reportId);
    q.open();
    // A report without a template row gets an empty template, which is a normal case and not an
    // error.
    if (q.isEmpty())
        return t;
    // A null path does not end the reading: the cell and the stored file are still taken from the
    // row.
    if (!q.fieldByName(QStringLiteral("Template")).isNull())
        t.path = AdvReportResultWindow::templatePathFromBlob(q.fieldByName(QStringLiteral("Template")).toByteArray());
    t.firstCell = q.valueOrNull(QStringLiteral("Cell")).toString().trimmed();
    t.file = q.valueOrNull(QStringLiteral("Template_File")).toByteArray();
    return t;
}

QString writeExport(const ExportJob& job, const QString& fileName)
{
    if (job.columns.isEmpty()) {
        shared::showMessage(QStringLiteral("There are no columns."));
        return QString();
    }
    // An empty copy has two meanings, no template or one that could not be prepared, so present()
    // is asked again below.
    const QString copy = job.tmpl.present() ? rexTemplateCopy(job) : QString();
    if (job.tmpl.present() && copy.isEmpty()) {
        shared::showMessage(QStringLiteral("The template is not found: %1").arg(job.tmpl.path.trimmed()));
        // A missing OpenDocument template ends the export. For other templates the code goes on
        // and builds the plain workbook instead.
        if (job.tmpl.isCalc())
            return QString();
    }
    if (!copy.isEmpty()) {
        // The template's own file, filled: its formats, merged cells,
        // formulas, pictures and macros stay. A macro-enabled template stays
        // macro-enabled; its macros are the user's to run, the export runs none.
        const QString target = rexTarget(job, fileName, sheet::TemplateFiller::fileSuffix(copy));
        try {
            const auto filler = sheet::TemplateFiller::open(copy, target);
            if (filler->isOpenDocument())
                rexCalcTemplate(*filler, job);
            else
                rexExcelTemplate(*filler, job);
            filler->save();
        } catch (...) {
            // No half-written file is left behind. The filler belongs to the try block and is
            // already destroyed here, so it no longer holds the target; the error then goes on to
            // the caller.
            QFile::remove(target);
            throw;
        }
        return target;
    }
    sheet::Workbook book;
    book.sheets.append(sheet::Sheet{});
    // A reference into the sheet list: appending another sheet while it is in use could invalidate
    // it.
    sheet::Sheet& sh = book.sheets[0];
    sh.name = QStringLiteral("Report");
    if (job.asText) {
        sheet::CellFormat text;
        text.textFormat = true;
        sh.setColumnsFormat(0, kRexTextColumns - 1, book.formatIndex(text));
    }
    rexHeader(book, sh, job);
    const QString target = rexTarget(job, fileName, QStringLiteral("xlsx"));
    QFile::remove(target);
    sheet::writeWorkbook(book, target);
    return target;
}

QString exportDbGrid(AdvReportResultWindow* window, const QString& fileName, bool open)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor restores the cursor on each way out, including an exception from writeExport.
    struct RestoreCursor {
        ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restore;
    ExportJob job;
    job.reportId = window->openReportId;
    // Also changes the window's own name: " &Sales " becomes "Sales" in both places, without the
    // accelerator mark.
    window->openReportName = window->openReportName.trimmed().remove(QLatin1Char('&'));
    job.reportName = window->openReportName;
    job.rows = window->runResult().rows;
    GridView* grid = window->resultGrid;
    // The rows as the grid shows them (its sort), every one of them read.
    GridModel* shown = grid->gridModel();
    // Has to come before the loop, since rows not fetched yet would be missing from rowOrder and
    // so from the file.
    shown->fetchAllRows();
    for (int i = 0; i < shown->displayRowCount(); ++i)
        job.rowOrder << shown->sourceRowAt(i);
    for (int c : grid->columnsInOrder()) {
        // Without a result no column is collected, and writeExport ends with its message about
        // missing columns.
        if (!grid->isColumnVisible(c) || !job.rows)
            continue;
        ExportColumn col;
        col.resultColumn = job.rows->columnIndex(grid->columnName(c));
        // A grid column that has no counterpart in the result has no data to export and is left
        // out.
        if (col.resultColumn < 0)
            continue;
        const int type = job.rows->columnType(col.resultColumn).id();
        col.date = type == QMetaType::QDate || type == QMetaType::QDateTime;
        col.caption = grid->columnCaption(c);
        col.widthPx = grid->columnWidth(c);
        job.columns << col;
    }
    // The template is read from the database for each export, and its path and first cell are then
    // shown in the window, replacing what stood there. An empty path leaves the template field
    // alone. The signature cell and the text option go the other way, from the window into the
    // job.
    job.tmpl = readTemplate(session::connection(), job.reportId);
    if (!job.tmpl.path.isEmpty())
        window->edTemplate->setText(job.tmpl.path);
    window->edCell->setText(job.tmpl.firstCell);
    job.signatureCell = window->edCell2->text();
    job.asText = window->cbAsText->isChecked();
    const advreport::ReportParamStore& params = advreport::reportParams();
    job.paramsToExcel = params.reportParamsToExcel;
    job.paramNames = params.reportParamNames;
    job.paramValues = params.reportParamValues;
    job.userName = currentUserName;
    job.today = QDate::currentDate();
    const QString written = writeExport(job, fileName);
    if (open && !written.isEmpty())
        shared::openWrittenWorkbook(written);
    return written;
}

void installReportExport()
{
    // Connects the result window to this exporter; the flag in the second argument is not used.
    // Only SpreadsheetError is turned into a message here, other exceptions pass to whoever called
    // exportToOffice.
    AdvReportResultWindow::exportToOffice = [](AdvReportResultWindow* window, bool) {
        try {
            exportDbGrid(window);
        } catch (const sheet::SpreadsheetError& e) {
            shared::showMessage(shared::errorText(e));
        }
    };
}

} // namespace reportexport
