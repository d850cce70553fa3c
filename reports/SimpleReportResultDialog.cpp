/*
 * Runs a simple report, shows its rows in a modal grid with totals below the columns, and exports
 * what the grid shows to a workbook. The report's own result goes into m_model; a second query
 * lists the output fields, and each of them becomes one column of SimpleReportResultModel, which
 * maps it to a source column. Source columns, captions, names and m_opers are filled in step and
 * share one index, which keeps a total under its column both on screen and in the export. A report
 * may be run beforehand and its query handed to the dialog, which then doesn't run it again.
 */
#include "reports/SimpleReportResultDialog.h"
#include "shell/Environment.h"

#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/spreadsheet/SpreadsheetProgram.h"
#include "platform/spreadsheet/Workbook.h"
#include "platform/widgets/DateCodec.h"
#include "platform/widgets/GridModel.h"
#include "platform/widgets/GridView.h"
#include "reports/Log.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

const QString kRptRunFailed = QStringLiteral("Не могу создать отчет. Проверьте поля отчета на правильность.");
const QString kRptCondFailed =
    QStringLiteral("Не могу составить условие (см. правую часть отчета). Проверьте поля отчета на правильность.");

// The report's own run: the failing statement and the condition marker are
// told apart by their messages; nullptr after either.
std::unique_ptr<db::Query> rptRun(int reportId)
{
    auto q = std::make_unique<db::Query>(session::connection(), QStringLiteral("exec report_wizard :@id_reportname"));
    q->bind(QStringLiteral("id_reportname"), reportId);
    try {
        q->open();
    } catch (const db::DbError& e) {
        // A lost connection is passed on to the caller, as it isn't the report's fault. Any other
        // database error is logged, told to the user and turned into nullptr.
        if (e.connectionLost())
            throw;
        qCWarning(lcReports) << "simple report failed" << e.message();
        // An unreadable value has a message of its own; other errors get the general advice to
        // check the fields.
        shared::showMessage(e.unreadableValue() ? e.message() : kRptRunFailed);
        return nullptr;
    }
    // The procedure can also report a bad condition as a result: a column ErCounField with -1 in
    // the first row. The column and a row must exist before the value is read; a result without
    // the column, without rows or with another value counts as a normal one.
    if (q->fieldExists(QStringLiteral("ErCounField")) && !q->isEmpty()
        && q->fieldByName(QStringLiteral("ErCounField")).toString() == QLatin1String("-1")) {
        shared::showMessage(kRptCondFailed);
        return nullptr;
    }
    return q;
}

// "Сумма=1 234,50" and "Кол.=12": thousands grouped, sums with two decimals.
QString rptFooterText(const QString& oper, const QVariant& value)
{
    // The operation is expected trimmed and in lower case, as openReport stores it. Anything else
    // gives an empty text, which means no footer.
    if (oper == QLatin1String("sum"))
        return QStringLiteral("Сумма=") + datecodec::amountText(value.toDouble());
    if (oper == QLatin1String("count"))
        return QStringLiteral("Кол.=") + datecodec::amountText(double(value.toLongLong()), 0);
    return QString();
}

// A value as a cell of the workbook: numbers and dates typed, texts on one line.
QVariant rptCellValue(const QVariant& v)
{
    // An invalid QVariant stands for an empty cell.
    if (v.isNull() || !v.isValid())
        return QVariant();
    if (db::isNumericType(v.metaType()) || v.metaType().id() == QMetaType::QDate
        || v.metaType().id() == QMetaType::QDateTime)
        return v;
    // Booleans go through the display text, so the workbook shows the wording used on screen and
    // not true or false.
    QString s = v.metaType().id() == QMetaType::Bool ? datecodec::displayText(v) : v.toString();
    // The pair is replaced before the single characters: "a\r\nb" becomes "a b", where replacing
    // them one by one would leave two spaces.
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar c : {QChar(QLatin1Char('\r')), QChar(QLatin1Char('\n')), QChar(QLatin1Char('\t'))})
        s.replace(c, QLatin1Char(' '));
    s = s.trimmed();
    // A text of nothing but blanks and line breaks ends up as an empty cell too.
    return s.isEmpty() ? QVariant() : QVariant(s);
}

} // namespace

// ---------------------------------------------------------------------------

SimpleReportResultModel::SimpleReportResultModel(db::ResultModel* source, QObject* parent)
    : QAbstractTableModel(parent), m_source(source)
{
}

void SimpleReportResultModel::setColumns(const QList<int>& sourceColumns, const QStringList& captions, const QStringList& names)
{
    // The reset is what tells the grid about new columns and new rows, since this model passes on
    // no signals of its source. Call it after the source has its result, as openReport does. The
    // three lists must be of equal length and order.
    beginResetModel();
    m_columns = sourceColumns;
    m_captions = captions;
    m_names = names;
    endResetModel();
}

int SimpleReportResultModel::rowCount(const QModelIndex& parent) const
{
    // Rows match the source's one to one; only columns are remapped. A valid parent has no
    // children, as in any table model.
    return parent.isValid() ? 0 : m_source->rowCount();
}

int SimpleReportResultModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns.size();
}

QVariant SimpleReportResultModel::data(const QModelIndex& index, int role) const
{
    // A negative source column marks a field that the result doesn't contain; it keeps its caption
    // but shows blank cells. With columns {2, -1, 0} the first column reads source column 2, the
    // second is blank and the third reads source column 0.
    if (!index.isValid() || index.column() >= m_columns.size() || m_columns[index.column()] < 0)
        return QVariant();
    return m_source->data(m_source->index(index.row(), m_columns[index.column()]), role);
}

QVariant SimpleReportResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    // The user sees the caption, while UserRole gives the result's column name, which doesn't
    // depend on the wording.
    if (role == Qt::DisplayRole)
        return m_captions.value(section);
    if (role == Qt::UserRole)
        return m_names.value(section);
    return QVariant();
}

// ---------------------------------------------------------------------------

SimpleReportResultDialog::SimpleReportResultDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFiltersResultat"));
    setWindowTitle(QStringLiteral("Результат"));
    setWindowFlags(Qt::Window | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    auto* lay = new QVBoxLayout(this);
    m_model = new db::ResultModel(this);
    // The grid sees only m_view, which reads through to m_model. Both are children of the dialog
    // and go with it.
    m_view = new SimpleReportResultModel(m_model, this);
    listGrid = new GridView(this);
    listGrid->setObjectName(QStringLiteral("dxDBGrid"));
    lay->addWidget(listGrid, 1);
    auto* buttons = new QHBoxLayout;
    auto* excel = new QPushButton(QStringLiteral("Excel"), this);
    excel->setObjectName(QStringLiteral("btnExcel"));
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(excel);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    lay->addLayout(buttons);
    connect(excel, &QPushButton::clicked, this, [this] { runCommand([this] { exportDbGrid(); }); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(700, 500);
    shared::restoreWindowPlace(this);
}

std::unique_ptr<db::Query> SimpleReportResultDialog::runReport(int reportId)
{
    // Lets a caller find out whether the report runs before any window appears. On nullptr the
    // user has already been told; handing that nullptr to run() would make openReport run the
    // report once more.
    return rptRun(reportId);
}

void SimpleReportResultDialog::run(int reportId, const QString& reportName, std::unique_ptr<db::Query> ran)
{
    SimpleReportResultDialog* w = instance();
    if (!w)
        w = new SimpleReportResultDialog;
    w->openReportId = reportId;
    w->openReportName = reportName;
    // If the report can't be opened, openReport has shown the reason and the dialog never appears.
    // It is deleted in both cases, so a dialog serves one run.
    if (w->openReport(std::move(ran)))
        w->exec();
    delete w;
}

bool SimpleReportResultDialog::openReport(std::unique_ptr<db::Query> ran)
{
    // The query moves into a member and lives as long as the dialog; without one handed over, the
    // report is run here.
    m_query = ran ? std::move(ran) : rptRun(openReportId);
    if (!m_query)
        return false;
    m_model->setResult(m_query->result());

    // The columns: one per output field, in the field query's order.
    QList<int> columns;
    QStringList captions, names;
    m_opers.clear();
    try {
        db::Query fields(session::connection(), QStringLiteral("exec SELECT_FIELDS_FORREPORT  :@id_reportname"));
        fields.bind(QStringLiteral("id_reportname"), openReportId).open();
        for (; !fields.eof(); fields.next()) {
            const QString full = fields.fieldByName(QStringLiteral("FieldNameEngFull")).toString();
            QString bound = fields.fieldByName(QStringLiteral("ColumnName")).toString();
            // These two body fields appear in the result under the fixed names TP and TR, so the
            // ColumnName from the field list is overridden for them.
            if (full.compare(QLatin1String("Post_Database.[body]"), Qt::CaseInsensitive) == 0)
                bound = QStringLiteral("TP");
            else if (full.compare(QLatin1String("Outbox.[body]"), Qt::CaseInsensitive) == 0)
                bound = QStringLiteral("TR");
            columns << m_model->columnIndex(bound);
            names << bound;
            captions << fields.fieldByName(QStringLiteral("FieldRus")).toString();
            // Normalised once here, so that " SUM " and "sum" compare equal in the footer code.
            m_opers << fields.fieldByName(QStringLiteral("oper_eng")).toString().trimmed().toLower();
        }
    } catch (const db::DbError& e) {
        logDbError(lcReports(), e, "simple report fields");
        shared::showMessage(QStringLiteral("Ошибки при исполнении запроса. Проверьте его более внимательно"));
        // A field list that broke off halfway is dropped whole, which keeps the four lists equally
        // long. The dialog still opens, but without columns.
        columns.clear();
        captions.clear();
        names.clear();
        m_opers.clear();
    }
    m_view->setColumns(columns, captions, names);
    listGrid->setModel(m_view);
    for (int c = 0; c < columns.size(); ++c)
        listGrid->setColumnWidth(c, 100);

    // Footers: a sum needs a column of numbers.
    bool footerError = false;
    GridModel* grid = listGrid->gridModel();
    for (int c = 0; c < m_opers.size(); ++c) {
        if (m_opers[c] == QLatin1String("sum")) {
            // The negative index must be ruled out before the column's type is asked for. Counting
            // works on any type and needs no such check.
            const bool numeric = columns[c] >= 0 && db::isNumericType(m_model->result()->columnType(columns[c]));
            if (!numeric)
                footerError = true;
            // A refused sum gets no summary, so footerText and the export skip it. The flag
            // collects all refusals into one message after the loop.
            grid->setFooterSummary(c, numeric ? SummaryKind::Sum : SummaryKind::None);
        } else if (m_opers[c] == QLatin1String("count")) {
            grid->setFooterSummary(c, SummaryKind::Count);
        }
    }
    const QStringList opers = m_opers;
    // The hook holds its own copy of the operations, so it doesn't depend on the dialog's member.
    // Group footers keep the grid's text, and a null total is written as zero, such as "Кол.=0".
    grid->setFooterTextHook([opers](GridModel::FooterCell& cell) {
        if (cell.inGroup || cell.column < 0 || cell.column >= opers.size() || cell.kind == SummaryKind::None)
            return;
        cell.text = rptFooterText(opers[cell.column], cell.value.isNull() ? QVariant(0) : cell.value);
    });
    // m_opers has an entry for every field, empty ones included, so the footer row is hidden only
    // when there are no fields at all.
    listGrid->setFooterVisible(!m_opers.isEmpty());
    if (footerError)
        shared::showMessage(
            QStringLiteral("Не могу вывести полный отчет т.к. неверно заданы значения (суммы и количества) столбцов."));
    return true;
}

void SimpleReportResultDialog::done(int result)
{
    // Every way of closing the dialog passes here, so its place is saved each time.
    shared::saveWindowPlace(this);
    QDialog::done(result);
}

QString SimpleReportResultDialog::footerText(int column) const
{
    GridModel* grid = listGrid->gridModel();
    // Besides bad indexes this filters out columns without an operation and refused sums; the
    // export takes the empty text as nothing to write.
    if (column < 0 || column >= m_opers.size() || grid->footerSummary(column) == SummaryKind::None)
        return QString();
    return grid->footerCell(column).text;
}

QString SimpleReportResultDialog::exportDbGrid(const QString& fileName, bool open)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor puts the cursor back on every way out, an exception from writing the workbook
    // included. Override cursors are stacked, so each set needs its own restore.
    struct RestoreCursor {
        ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restore;

    sheet::Workbook book;
    book.sheets << sheet::Sheet();
    sheet::Sheet& s = book.sheets.last();
    s.name = QStringLiteral("Report Data");
    // What the grid shows: its visible columns in their order, its rows in
    // its sort (every one of them read).
    QList<int> shownColumns;
    // The values are column numbers of m_view, and their positions are the sheet's columns. If the
    // order is 2, 0, 1 and column 0 is hidden, the list is {2, 1} and view column 2 lands in sheet
    // column 0.
    for (int c : listGrid->columnsInOrder())
        if (listGrid->isColumnVisible(c))
            shownColumns << c;
    GridModel* grid = listGrid->gridModel();
    // Must come before the row count is taken, or rows not yet read would be missing from the
    // workbook.
    grid->fetchAllRows();
    const int columns = int(shownColumns.size());
    // Title lines, an empty line, the captions, the rows, the footers.
    s.setValue(0, 0, QStringLiteral("Отчет: \"%1\"").arg(openReportName));
    s.setValue(0, 1, QStringLiteral("Дата: ") + datecodec::dateText(QDate::currentDate()));
    s.setValue(0, 2, QStringLiteral("Пользователь: ") + currentUserName);
    // Rows count from zero: titles in 0 to 2, row 3 empty, captions in 4. Ten data rows then fill
    // 5 to 14 and the footers go into 15.
    const int header = 4;
    for (int c = 0; c < columns; ++c)
        s.setValue(c, header, m_view->headerData(shownColumns[c], Qt::Horizontal).toString().trimmed());
    const int rows = grid->displayRowCount();
    for (int r = 0; r < rows; ++r) {
        // r is a position on screen; the source row differs from it as soon as the grid is sorted.
        const int row = grid->sourceRowAt(r);
        // EditRole is asked for so that numbers and dates reach the sheet as values and not as
        // formatted text.
        for (int c = 0; c < columns; ++c)
            s.setValue(c, header + 1 + r, rptCellValue(m_view->index(row, shownColumns[c]).data(Qt::EditRole)));
    }
    for (int c = 0; c < columns; ++c) {
        // Footers are written as finished texts, not as formulas, so they don't change if the
        // cells are edited later.
        const QString footer = footerText(shownColumns[c]);
        if (!footer.isEmpty())
            s.setValue(c, header + 1 + rows, footer);
    }
    // Formats: the title lines teal (colour index 14), the first line larger
    // and bold, the caption row light yellow (index 36), columns 20 wide.
    sheet::CellFormat title;
    title.fontColor = QColor(0x00, 0x80, 0x80);
    sheet::CellFormat first = title;
    first.fontSize = 12;
    first.bold = true;
    s.cellRef(0, 0).format = book.formatIndex(first);
    sheet::CellFormat bold12;
    bold12.fontSize = 12;
    bold12.bold = true;
    s.cellRef(1, 0).format = book.formatIndex(bold12);
    const int titleFormat = book.formatIndex(title);
    s.cellRef(0, 1).format = titleFormat;
    s.cellRef(0, 2).format = titleFormat;
    sheet::CellFormat fill;
    fill.background = QColor(0xFF, 0xFF, 0x99);
    const int fillFormat = book.formatIndex(fill);
    // Even without columns one caption cell is coloured and the first column widened, because the
    // title lines stand there.
    for (int c = 0; c < qMax(1, columns); ++c) {
        s.cellRef(c, header).format = fillFormat;
        s.setColumnWidth(c, sheet::charsToWidth(20));
    }

    QString path = fileName;
    // A given name is used as it is. Otherwise the path is made from the report's name, or from
    // the window title when that is empty.
    if (path.isEmpty()) {
        path = spreadsheet::exportPath(openReportName.isEmpty() ? windowTitle() : openReportName);
    }
    sheet::writeXlsx(book, path);
    if (open)
        shared::openWrittenWorkbook(path);
    return path;
}

void runSimpleReport(int reportId, const QString& caption)
{
    // The caption becomes the report's name, and so also the title line and the default file name
    // of an export.
    SimpleReportResultDialog::run(reportId, caption);
}
