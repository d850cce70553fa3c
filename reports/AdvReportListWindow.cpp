/*
 * Lists the advanced reports that are not marked deleted and starts adding, editing or deleting
 * them. One window serves all calls: mmAdvReportEditClick finds or creates it, and reopenList
 * fills it by running the select again. The constructor also registers a callback on the wizard,
 * through which a report id can be sent back to refresh an open list. The actions work on
 * currentReportId, which is 0 when no row is current.
 */
#include "reports/AdvReportListWindow.h"

#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "reports/AdvReportWizardDialog.h"
#include "reports/ReportWindowLayout.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

AdvReportListWindow::AdvReportListWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmEditAdvReport"));
    setWindowTitle(QStringLiteral("Редактирование отчетов"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(400, 300);
    auto* l = new QVBoxLayout(this);
    auto* tools = new QHBoxLayout;
    l->addLayout(tools);
    // Builds a tool button and connects it to a member function; the lambda captures locals by
    // reference and is used only inside the constructor.
    auto tool = [&](const char* name, const QString& hint, void (AdvReportListWindow::*handler)()) {
        connect(advreport::toolButton(tools, this, name, hint), &QToolButton::clicked, this, handler);
    };
    tool("tbPlus", QStringLiteral("Добавить"), &AdvReportListWindow::tbPlusClick);
    tool("tbEdit", QStringLiteral("Редактировать"), &AdvReportListWindow::btnReportClick);
    tool("tbDelete", QStringLiteral("Удалить"), &AdvReportListWindow::tbDeleteClick);
    tools->addStretch(1);
    m_model = new db::ResultModel(this);
    dbGridAdvReport = new GridView(this);
    dbGridAdvReport->setObjectName(QStringLiteral("dbGridAdvReport"));
    l->addWidget(dbGridAdvReport, 1);
    connect(dbGridAdvReport->view(), &QAbstractItemView::doubleClicked, this, [this] { btnReportClick(); });
    auto* buttons = new QHBoxLayout;
    l->addLayout(buttons);
    auto* edit = new QPushButton(QStringLiteral("Редактировать"), this);
    edit->setObjectName(QStringLiteral("btnReport"));
    connect(edit, &QPushButton::clicked, this, &AdvReportListWindow::btnReportClick);
    auto* none = new QPushButton(QStringLiteral("Отмена"), this);
    none->setObjectName(QStringLiteral("bbNone"));
    connect(none, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(edit);
    buttons->addStretch(1);
    buttons->addWidget(none);
    advreport::restoreFormSize(this, objectName());
    // The callback looks the window up on each call instead of capturing this, so it does nothing
    // when no list is open.
    AdvReportWizardDialog::refreshReportList = [](int reportId) {
        if (AdvReportListWindow* list = AdvReportListWindow::instance())
            list->reopenList(reportId);
    };
}

// An explicitly set dbConnection wins; otherwise the main window's connection is used.
db::Connection& AdvReportListWindow::conn() const
{
    return dbConnection ? *dbConnection : mainWindow()->connection();
}

void AdvReportListWindow::mmAdvReportEditClick()
{
    AdvReportListWindow* w = AdvReportListWindow::instance();
    if (!w)
        w = new AdvReportListWindow(mainWindowWidget());
    // The list is read again on each call, so a window that was already open also shows the
    // present reports.
    w->reopenList();
    if (w->isMinimized())
        w->showNormal();
    else
        w->show();
    w->raise();
}

// Runs the select afresh, puts the result into the existing model and then chooses the current
// row.
void AdvReportListWindow::reopenList(int reportId)
{
    db::Query q(conn(), QStringLiteral(
        "select id_advreport, name as \"Наименование\", comment as \"Комментарий\", date as \"Дата\", id_user, "
        "\"delete\", Type, NameXP from AdvReport where coalesce(\"delete\", 0) = 0 order by date desc, id_advreport desc"));
    q.open();
    m_model->setResult(q.result());
    dbGridAdvReport->setModel(m_model);
    // These columns are hidden but stay in the model: currentReportId and setCurrentReport read
    // id_advreport from it.
    for (const char* hidden : {"id_advreport", "id_user", "delete", "Type", "NameXP"})
        dbGridAdvReport->setColumnVisible(dbGridAdvReport->columnByName(QString::fromLatin1(hidden)), false);
    // The stored layout is applied once, after the first result has given the grid its columns.
    // Later refreshes skip it, so they do not undo what the user has since changed.
    if (!m_layoutRestored) {
        dbGridAdvReport->restoreLayout(objectName());
        m_layoutRestored = true;
    }
    // With id 0 the search is skipped; with an id that is not listed it fails. Both cases fall
    // back to the first row, if there is one.
    if ((reportId <= 0 || !setCurrentReport(reportId)) && m_model->rowCount() > 0)
        dbGridAdvReport->setCurrentSourceRow(0);
}

int AdvReportListWindow::rowCount() const
{
    return m_model->rowCount();
}

int AdvReportListWindow::currentReportId() const
{
    const int row = dbGridAdvReport->currentSourceRow();
    // The row is checked against the model before reading, and 0 stands for no report, which the
    // callers test with id <= 0.
    return row >= 0 && row < m_model->rowCount() ? m_model->value(row, QStringLiteral("id_advreport")).toInt() : 0;
}

// Searches row by row for the id; when it is not found, the current row is left alone.
bool AdvReportListWindow::setCurrentReport(int reportId)
{
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (m_model->value(row, QStringLiteral("id_advreport")).toInt() == reportId) {
            dbGridAdvReport->setCurrentSourceRow(row);
            return true;
        }
    return false;
}

void AdvReportListWindow::tbPlusClick()
{
    AdvReportWizardDialog::mmCreateAdvReportClick();
}

void AdvReportListWindow::btnReportClick()
{
    const int id = currentReportId();
    if (id <= 0)
        return;
    AdvReportWizardDialog::openForEdit(id, dbConnection);
}

void AdvReportListWindow::tbDeleteClick()
{
    const int id = currentReportId();
    if (id <= 0)
        return;
    if (askUser(QStringLiteral("Вы уверены, что желаете удалить отчет?"), MessageKind::Question, MessageButton::Yes | MessageButton::No,
                       QStringLiteral("Удаление")) != Answer::Yes)
        return;
    // Marking the report and removing its menu row belong together, so both run in one
    // transaction.
    db::Transaction t(conn());
    db::Query q(conn(), QStringLiteral("update AdvReport set \"delete\" = 1 where id_advreport = :@id_advreport"));
    q.setParam(QStringLiteral("id_advreport"), id);
    q.execSQL();
    q.setSQL(QStringLiteral("delete from menu_item where id = :@id"));
    // The menu row of a report carries the negated report id: report 15 has menu row -15.
    q.setParam(QStringLiteral("id"), -id);
    q.execSQL();
    t.commit();
    // Reopened after the commit; the select leaves out marked reports, so the deleted one
    // disappears and the first row becomes current.
    reopenList();
}

// Size and column layout are saved under the object name, the same key that the constructor and
// reopenList restore from, while the widgets still exist.
void AdvReportListWindow::closeEvent(QCloseEvent* e)
{
    advreport::saveFormSize(this, objectName());
    dbGridAdvReport->saveLayout(objectName());
    QWidget::closeEvent(e);
}
