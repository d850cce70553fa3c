/*
 * Copies the whole result of a MySQL query into a model in memory, shows it in a grid and exports
 * it through Excel or Calc. The order is runSql first, then run only if it returned true: runSql
 * fills the model and restores the stored layout, and run sets the widths and the export button
 * before showing the window. The connection is used only inside runSql; scrolling and exporting
 * work on the copied rows. Closing stores the layout and then deletes the window.
 */
#include "exchange/MySqlPreviewWindow.h"

#include "exchange/MySqlWindowsKit.h"
#include "platform/db/Query.h"
#include "platform/mysql/MySqlConnection.h"
#include "platform/spreadsheet/GridExport.h"
#include "platform/spreadsheet/SpreadsheetProgram.h"
#include "platform/spreadsheet/OfficeSuiteDocument.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Environment.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// Saving and restoring the grid layout must use the same key, otherwise a stored layout is not
// found again.
const char* const kShowTableKey = "frmShowTable";

// The hourglass while an export works.
struct ShowTableWaitCursor {
    // Override cursors form a stack, so each set needs one restore. Tying the pair to a scope
    // brings the old cursor back even when an export throws.
    ShowTableWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~ShowTableWaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// ---------------------------------------------------------------------------
// The rows

void MySqlRowsModel::setRows(const QStringList& names, QList<QVariantList> rows)
{
    // Names and rows change together between begin and end, so an attached view drops its old
    // indexes and never sees new headers over old rows.
    beginResetModel();
    m_names = names;
    m_rows = std::move(rows);
    endResetModel();
}

int MySqlRowsModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and a cell has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int MySqlRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_names.size());
}

QVariant MySqlRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole) || index.row() >= m_rows.size())
        return QVariant();
    // value() gives an empty QVariant when a row is shorter than the header, where operator[]
    // would be out of range.
    return m_rows[index.row()].value(index.column());
}

QVariant MySqlRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Column names are answered under UserRole as well as DisplayRole; row headers and other roles
    // fall through to the base class.
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::UserRole) && section >= 0
        && section < m_names.size())
        return m_names[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

// ---------------------------------------------------------------------------
// The window

MySqlPreviewWindow::MySqlPreviewWindow(mysql::Connection* connection, QWidget* parent)
    : QWidget(parent, Qt::Window), m_conn(connection)
{
    setObjectName(QString::fromLatin1(kShowTableKey));
    // Closing destroys the window together with its model and grid, so a pointer kept by a caller
    // is dead afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Предварительный просмотр"));
    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    bbExcel = mysqlwindows::namedButton(this, "bbExcel", QStringLiteral("Excel"));
    bbWidth = mysqlwindows::namedButton(this, "bbWidth", QStringLiteral("ширина 100"));
    top->addWidget(bbExcel);
    top->addWidget(bbWidth);
    top->addStretch();
    lay->addLayout(top);
    rows = new MySqlRowsModel(this);
    gridTable = new GridView(this);
    gridTable->setObjectName(QStringLiteral("gridTable"));
    gridTable->setModel(rows);
    lay->addWidget(gridTable, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bbExit = mysqlwindows::namedButton(this, "bbExit", QStringLiteral("Выход"));
    bottom->addWidget(bbExit);
    lay->addLayout(bottom);

    connect(bbExcel, &QPushButton::clicked, this, [this] {
        // Only spreadsheet errors become a message here; any other exception leaves this lambda
        // and reaches runCommand.
        runCommand([this] {
            try {
                bbExcelClick();
            } catch (const sheet::SpreadsheetError& e) {
                shared::showMessage(shared::errorText(e));
            }
        });
    });
    connect(bbWidth, &QPushButton::clicked, this, [this] { resetColumnWidths(); });
    connect(bbExit, &QPushButton::clicked, this, &QWidget::close);
    resize(600, 400);
    shared::restoreWindowPlace(this);
}

bool MySqlPreviewWindow::runSql(const QString& sql)
{
    // The connection is borrowed and never deleted here, so it must still be alive whenever runSql
    // is called.
    if (!m_conn || !m_conn->isOpen()) {
        shared::showMessage(QStringLiteral("Нет коннекта"));
        return false;
    }
    std::unique_ptr<mysql::Result> result;
    try {
        result = m_conn->query(sql);
    } catch (const mysql::MySqlError& e) {
        // Nothing shown is better than an empty window: the reason in the
        // user's words, then the server's own (the statement is the user's).
        shared::showMessage(e.userText() + QLatin1Char('\r') + e.message());
        return false;
    }
    // Each early return comes before setRows, so a failed or empty query leaves the rows already
    // in the model untouched.
    if (!result || result->rowCount() == 0) {
        shared::showMessage(QStringLiteral("Таблица не содержит записей"));
        return false;
    }
    QStringList names;
    for (const mysql::Field& f : result->fields())
        names << f.name;
    QList<QVariantList> data;
    data.reserve(int(result->rowCount()));
    while (result->next()) {
        QVariantList row;
        row.reserve(names.size());
        for (int c = 0; c < names.size(); ++c)
            row << result->value(c);
        data << row;
    }
    // The model gets its columns before the layout is restored, so the layout is applied to the
    // columns of this query.
    rows->setRows(names, std::move(data));
    gridTable->restoreLayout(QString::fromLatin1(kShowTableKey));
    return true;
}

void MySqlPreviewWindow::resetColumnWidths()
{
    for (int c = 0; c < rows->columnCount(); ++c)
        gridTable->setColumnWidth(c, 100);
}

void MySqlPreviewWindow::run()
{
    // Runs after runSql has restored the layout, so the width of 100 replaces the stored widths.
    resetColumnWidths();
    const bool excel = shared::excelInstalled();
    const bool calc = shared::officeSuiteInstalled();
    // With Excel present the caption is "Excel", even if Calc is there too; with Calc alone it is
    // "OO Calc"; with neither it stays "Excel" and the button is disabled.
    bbExcel->setText(excel || !calc ? QStringLiteral("Excel") : QStringLiteral("OO Calc"));
    bbExcel->setEnabled(excel || calc);
    show();
    raise();
}

QStringList MySqlPreviewWindow::titles() const
{
    db::Query user(session::connection(), QStringLiteral("select name from tUser where id_user=:@id_user"));
    const QString name = user.bind(QStringLiteral("id_user"), currentUserId).run().valueOrNull(QStringLiteral("name")).toString();
    return {QStringLiteral("Таблица MySql"),
            QStringLiteral("Дата ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")),
            QStringLiteral("Пользователь ") + name};
}

QString MySqlPreviewWindow::bbExcelClick(bool open, const QString& fileName)
{
    const QStringList header = titles();
    if (rows->rowCount() == 0)
        return QString();
    // Without open the xlsx path is taken whether or not Excel is installed. Calc is used only
    // when the file is to be opened and Excel is missing.
    if (!open || shared::excelInstalled())
        return exportToExcel(header, open, fileName);
    return exportToCalc(header, open, fileName);
}

QString MySqlPreviewWindow::exportToExcel(const QStringList& header, bool open, const QString& fileName)
{
    ShowTableWaitCursor wait;
    QString path = fileName;
    // An empty name, as the button passes it, is replaced by a path built from the window title.
    if (path.isEmpty())
        path = spreadsheet::exportPath(windowTitle());
    gridexport::exportToXlsx(*rows, gridexport::gridColumns(*gridTable, QString()), header, path,
                             QStringLiteral("MySql Tables"));
    if (open)
        shared::openWrittenWorkbook(path);
    return path;
}

QString MySqlPreviewWindow::exportToCalc(const QStringList& header, bool open, const QString& fileName)
{
    ShowTableWaitCursor wait;
    OOCalc calc;
    gridexport::exportToCalc(*rows, gridexport::gridColumns(*gridTable, QString()), header, calc,
                             shared::pixelsToMillimetres());
    // bbExcelClick sends every call without open to exportToExcel, so this branch serves only
    // direct callers of exportToCalc.
    if (!open)
        return calc.saveAs(fileName);
    const QString path = calc.saveAs(spreadsheet::exportPath(windowTitle(), QStringLiteral("ods")));
    shared::openWrittenWorkbook(path);
    return path;
}

void MySqlPreviewWindow::closeEvent(QCloseEvent* event)
{
    // The window's place and layout: the next opening takes the defaults.
    logOnly(lcMySqlWindows(), [this] {
        // Both saves run before the base handler, while the grid still exists.
        shared::saveWindowPlace(this);
        gridTable->saveLayout(QString::fromLatin1(kShowTableKey));
    });
    QWidget::closeEvent(event);
}
