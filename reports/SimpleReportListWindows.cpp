/*
 * Runs the windows around simple reports: a list for adding, editing and deleting them, a history
 * whose rows open a report's conditions, and the submenu that runs them. Each window sends a query
 * bound to the current user or to a report id, puts the result into its own ResultModel and shows
 * it in a GridView built by a shared helper. Rows are told apart by a hidden id column, which lets
 * a reload find its row again. Several list windows may be open at once; the wizard's static calls
 * reach the one constructed last, through a shared guarded pointer.
 */
#include "reports/SimpleReportListWindows.h"

#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "reports/Log.h"
#include "reports/SimpleReportResultDialog.h"
#include "reports/SimpleReportWizardWindow.h"
#include "reports/ReportMenu.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/TarvixApplication.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

namespace {

QPointer<SimpleReportListWindow>& lastOpenedList()
{
    // QPointer turns null when its window is destroyed, so no destructor has to reset it. There is
    // one slot and no stack: open A, then B, then close B, and the slot is empty although A is
    // still on screen.
    static QPointer<SimpleReportListWindow> list;
    return list;
}

void rlCentre(QWidget* w)
{
    TarvixApplication::centreWhenShown(w);
}

void rlShowRaised(QWidget* w)
{
    // show() alone keeps a minimized window minimized, hence showNormal. Raising and activating
    // matter for a window that was already open behind others.
    if (w->isMinimized())
        w->showNormal();
    else
        w->show();
    w->raise();
    w->activateWindow();
}

QPushButton* rlButton(QWidget* owner, QBoxLayout* row, const char* name, const QString& text)
{
    // The owner is the parent and frees the button; the row only places it.
    auto* b = new QPushButton(text, owner);
    b->setObjectName(QString::fromLatin1(name));
    row->addWidget(b);
    return b;
}

// The list's grid with one closing button under it; a double click on a row
// runs `dblClick` (when given).
GridView* rlGrid(QWidget* w, QVBoxLayout* lay, const char* closeName, const QString& closeText,
                  std::function<void()> close, std::function<void()> dblClick)
{
    auto* grid = new GridView(w);
    grid->setObjectName(QStringLiteral("dxDBGrid"));
    lay->addWidget(grid, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // With w as the context object the connection ends together with the window.
    QObject::connect(rlButton(w, row, closeName, closeText), &QPushButton::clicked, w, close);
    lay->addLayout(row);
    // Calling an empty std::function throws, so a grid without a double-click action gets no
    // connection at all; the composition dialog passes {} for this.
    if (dblClick)
        QObject::connect(grid->view(), &QAbstractItemView::doubleClicked, w,
                         [dblClick] { runCommand(dblClick); });
    return grid;
}

bool rlSetCurrent(GridView* grid, db::ResultModel* model, const char* key, int id)
{
    // A linear search over the model's rows; the first match wins. Without a match the grid's
    // current row stays as it was, and callers use the false to choose a fallback.
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->value(r, QString::fromLatin1(key)).toInt() == id) {
            grid->setCurrentSourceRow(r);
            return true;
        }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------

SimpleReportListWindow::SimpleReportListWindow(QWidget* parent) : QWidget(parent)
{
    // From here on the wizard's calls go to this window, even if older lists are still open.
    lastOpenedList() = this;
    setObjectName(QStringLiteral("frmReportEdit"));
    setWindowTitle(QStringLiteral("Редактировать отчет"));
    setWindowFlags(Qt::Window);
    // Closing frees the window, and that in turn empties lastOpenedList().
    setAttribute(Qt::WA_DeleteOnClose);
    // No smaller than its commands: the layout gives the least size.
    auto* lay = new QVBoxLayout(this);
    auto* tools = new QHBoxLayout;
    // The handler is captured by value because the click comes long after the constructor's locals
    // are gone. Every toolbar command runs inside runCommand.
    auto tool = [&](const char* name, const QString& hint, void (SimpleReportListWindow::*handler)()) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(hint);
        b->setToolTip(hint);
        tools->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, handler] { runCommand([&] { (this->*handler)(); }); });
    };
    tool("tbAdd", QStringLiteral("Добавить отчет"), &SimpleReportListWindow::tbAddClick);
    tool("tbEdit", QStringLiteral("Редактировать"), &SimpleReportListWindow::tbEditClick);
    tool("tbDelete", QStringLiteral("Удалить"), &SimpleReportListWindow::tbDeleteClick);
    tool("tbRefresh", QStringLiteral("Обновить список"), &SimpleReportListWindow::tbRefreshClick);
    tools->addStretch(1);
    lay->addLayout(tools);
    m_model = new db::ResultModel(this);
    listGrid = rlGrid(this, lay, "btnCancel", QStringLiteral("Отмена"), [this] { close(); }, [this] { tbEditClick(); });
    // The object name is the registry section, so setObjectName must have run before this;
    // closeEvent writes the size under the same name.
    Registry reg(objectName());
    // A missing or non-numeric entry is replaced in the registry by its default, so that the
    // readInteger calls below find a number. With no entries the window opens at 400 by 500; a
    // stored "620" converts and is left alone.
    for (const auto& [name, fallback] : {std::pair{QStringLiteral("WidthForm"), 400}, std::pair{QStringLiteral("HeightForm"), 500}}) {
        bool ok = false;
        reg.readString(name).toInt(&ok);
        if (!ok)
            reg.writeString(name, QString::number(fallback));
    }
    resize(reg.readInteger(QStringLiteral("WidthForm")), reg.readInteger(QStringLiteral("HeightForm")));
    rlCentre(this);
}

SimpleReportListWindow* SimpleReportListWindow::lastOpened()
{
    return lastOpenedList();
}

SimpleReportListWindow* SimpleReportListWindow::openWindow()
{
    auto* w = new SimpleReportListWindow;
    // The rows are loaded before the window is shown. The caller gets a pointer it doesn't own,
    // since the window deletes itself on closing.
    w->reopenList(false);
    rlShowRaised(w);
    return w;
}

void SimpleReportListWindow::reopenList(bool keepRow)
{
    // The id has to be read before setResult replaces the rows it comes from; 0 stands for no row
    // to return to.
    const int current = keepRow ? currentReportId() : 0;
    // The quoted aliases are both the grid captions and the keys by which tbEditClick and
    // currentRow read the values, so renaming one here means renaming it there.
    db::Query q(session::connection(), QStringLiteral(
        "select id_report, name as \"Наименование\", comment as \"Комментарий\" from SELECT_REPORT(:@id_user)"));
    q.bind(QStringLiteral("id_user"), currentUserId).open();
    m_model->setResult(q.result());
    listGrid->setModel(m_model);
    // Hidden from the user but kept in the result, since editing, deleting and finding a row again
    // all go by this id.
    listGrid->setColumnVisible(listGrid->columnByName(QStringLiteral("id_report")), false);
    // The saved layout is applied once, after the first setModel has given the grid its columns.
    // Applying it on later reloads would undo what the user has rearranged since.
    if (!m_layoutRestored) {
        listGrid->restoreLayout(objectName());
        m_layoutRestored = true;
    }
    // With id 7 current and keepRow set, row 7 becomes current again if it is still in the result;
    // if it is gone, the first row is taken. Without keepRow it is the first row at once, and an
    // empty result selects nothing.
    if ((!current || !setCurrentReport(current)) && m_model->rowCount() > 0)
        listGrid->setCurrentSourceRow(0);
}

int SimpleReportListWindow::currentReportId() const
{
    const int row = listGrid->currentSourceRow();
    // Both bounds are checked, as the grid may have no current row. The resulting 0 is what
    // reopenList treats as no row.
    return row >= 0 && row < m_model->rowCount() ? m_model->value(row, QStringLiteral("id_report")).toInt() : 0;
}

bool SimpleReportListWindow::setCurrentReport(int reportId)
{
    return rlSetCurrent(listGrid, m_model, "id_report", reportId);
}

int SimpleReportListWindow::rowCount() const
{
    return m_model->rowCount();
}

void SimpleReportListWindow::tbAddClick()
{
    // The -1 stands in place of a report id, as in the main menu's command for a new report.
    SimpleReportWizardWindow::openWindow(-1);
}

void SimpleReportListWindow::tbEditClick()
{
    const int row = listGrid->currentSourceRow();
    if (row < 0 || row >= m_model->rowCount())
        return;
    // The wizard receives the name and comment as this list last loaded them, not freshly read
    // ones.
    SimpleReportWizardWindow::openWindow(currentReportId(), m_model->value(row, QStringLiteral("Наименование")).toString(),
                     m_model->value(row, QStringLiteral("Комментарий")).toString());
}

void SimpleReportListWindow::tbDeleteClick()
{
    if (m_model->rowCount() == 0)
        return;
    // Any answer but Ok, closing the question included, leaves the report alone.
    if (askUser(QStringLiteral("Вы уверены, что желаете удалить отчет?"), MessageKind::Question, MessageButton::Ok | MessageButton::Cancel,
                       QStringLiteral("Удаление отчета")) != Answer::Ok)
        return;
    db::Query del(session::connection(), QStringLiteral("exec REPORT_DELETE :@id_reportname"));
    del.bind(QStringLiteral("id_reportname"), currentReportId()).execSQL();
    // The deleted id isn't looked up again; the selection goes to the first remaining row.
    reopenList(false);
}

bool SimpleReportListWindow::currentRow(QString* name, QString* comment)
{
    // Being static, it works on the last opened list. Both pointers must be valid; they are
    // written only when the result is true and stay untouched otherwise.
    SimpleReportListWindow* list = lastOpened();
    if (!list)
        return false;
    const int row = list->listGrid->currentSourceRow();
    if (row < 0 || row >= list->m_model->rowCount())
        return false;
    *name = list->m_model->value(row, QStringLiteral("Наименование")).toString();
    *comment = list->m_model->value(row, QStringLiteral("Комментарий")).toString();
    return true;
}

void SimpleReportListWindow::reloadKeepingRow()
{
    // Does nothing when no list is registered, so the wizard may call it however it was opened.
    if (SimpleReportListWindow* list = lastOpened())
        list->reopenList(true);
}

void SimpleReportListWindow::wizardClosed(int reportId)
{
    SimpleReportListWindow* list = lastOpened();
    if (!list)
        return;
    // The reload puts the selection on the first row, then the wizard's report is looked up. If
    // its id isn't among the rows, the first row simply stays current.
    list->reopenList(false);
    list->setCurrentReport(reportId);
}

void SimpleReportListWindow::closeEvent(QCloseEvent* e)
{
    Registry reg(objectName());
    // Stored as decimal text, the form the constructor checks with toInt.
    reg.writeString(QStringLiteral("WidthForm"), QString::number(width()));
    reg.writeString(QStringLiteral("HeightForm"), QString::number(height()));
    // Before the first reopenList the grid has no model, hence no columns whose layout could be
    // saved.
    if (listGrid->sourceModel())
        listGrid->saveLayout(objectName());
    e->accept();
}

// ---------------------------------------------------------------------------

ReportHistoryWindow::ReportHistoryWindow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmReportChart"));
    setWindowTitle(QStringLiteral("Список существовавших отчетов"));
    setWindowFlags(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(300, 300);
    auto* lay = new QVBoxLayout(this);
    m_model = new db::ResultModel(this);
    listGrid = rlGrid(this, lay, "btnCancel", QStringLiteral("Отмена"), [this] { close(); }, [this] { listGridDoubleClicked(); });
    resize(450, 400);
    rlCentre(this);
    // Comes after the default size and centring, so that a stored place can replace them.
    shared::restoreWindowPlace(this);
}

bool ReportHistoryWindow::openWindow()
{
    // An open window is reused and reloaded, in contrast to the list editor, which makes a new one
    // each time.
    ReportHistoryWindow* w = instance();
    if (!w)
        w = new ReportHistoryWindow;
    w->reopenList();
    if (w->rowCount() == 0) {
        shared::showMessage(QStringLiteral("Вы не имеете доступных к исполнению отчетов."));
        // A window just made for this call was never shown, so delete-on-close won't free it and
        // it is deleted here. One already on screen stays open, now with an empty grid.
        if (!w->isVisible())
            delete w;
        return false;
    }
    rlShowRaised(w);
    return true;
}

void ReportHistoryWindow::reopenList()
{
    // The comparison turns flagdelete into a yes/no column, which currentDeleted reads back by its
    // alias.
    db::Query q(session::connection(), QStringLiteral(
        "select id_report, name as \"Наименование\", comment as \"Комментарий\", (flagdelete <> 0) as \"Удален\" "
        "from SELECT_REPORT_CHECK(:@id_user)"));
    q.bind(QStringLiteral("id_user"), currentUserId).open();
    m_model->setResult(q.result());
    listGrid->setModel(m_model);
    listGrid->setColumnVisible(listGrid->columnByName(QStringLiteral("id_report")), false);
    if (m_model->rowCount() > 0)
        listGrid->setCurrentSourceRow(0);
}

int ReportHistoryWindow::rowCount() const
{
    return m_model->rowCount();
}

bool ReportHistoryWindow::setCurrentReport(int reportId)
{
    return rlSetCurrent(listGrid, m_model, "id_report", reportId);
}

bool ReportHistoryWindow::currentDeleted() const
{
    const int row = listGrid->currentSourceRow();
    // Without a current row the answer is false and the model isn't touched.
    return row >= 0 && db::flagValue(m_model->value(row, QStringLiteral("Удален")));
}

void ReportHistoryWindow::listGridDoubleClicked()
{
    const int row = listGrid->currentSourceRow();
    if (row < 0 || row >= m_model->rowCount())
        return;
    auto* plan = new ReportCompositionDialog(m_model->value(row, QStringLiteral("id_report")).toInt(), this);
    // exec() blocks until the dialog is closed. The dialog has no delete-on-close attribute, so it
    // is freed right after; otherwise each double click would leave one behind as a child of this
    // window.
    plan->exec();
    delete plan;
}

void ReportHistoryWindow::closeEvent(QCloseEvent* e)
{
    shared::saveWindowPlace(this);
    e->accept();
}

// ---------------------------------------------------------------------------

ReportCompositionDialog::ReportCompositionDialog(int reportId, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmReportPlan"));
    setWindowTitle(QStringLiteral("Состав отчета"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setMinimumSize(400, 400);
    auto* lay = new QVBoxLayout(this);
    m_model = new db::ResultModel(this);
    // The button accepts the dialog, which leads through done(). The empty last argument means
    // that a double click does nothing.
    listGrid = rlGrid(this, lay, "btnExit", QStringLiteral("Выход"), [this] { accept(); }, {});
    // The inner join supplies the operation's text for its number, so a condition row without a
    // matching entry in FILTERS_IFING isn't listed. Brackets and links only make sense in
    // sequence, hence the order by id.
    db::Query q(session::connection(), QStringLiteral(
        "select rb.id, rb.LeftBracked as \"Лев. скобка\", rb.LeftOperation as \"Лев. поле\", fi.Ifing as \"Операция\", "
        "rb.RightOperation as \"Прав. поле\", rb.RightBracked as \"Прав. скобка\", "
        "rb.LinksOperation as \"Связь м/у строками\" from Report_Blanks rb join FILTERS_IFING fi on fi.id = rb.ifing "
        "where rb.id_reportname = :@id_reportname order by rb.id"));
    q.bind(QStringLiteral("id_reportname"), reportId).open();
    m_model->setResult(q.result());
    listGrid->setModel(m_model);
    listGrid->setColumnVisible(listGrid->columnByName(QStringLiteral("id")), false);
    resize(600, 400);
    rlCentre(this);
    shared::restoreWindowPlace(this);
}

int ReportCompositionDialog::rowCount() const
{
    return m_model->rowCount();
}

void ReportCompositionDialog::done(int result)
{
    // Accepting, rejecting and closing by the title bar all pass through done(), which makes it
    // the one place to save the window's position.
    shared::saveWindowPlace(this);
    QDialog::done(result);
}

// ---------------------------------------------------------------------------

void fillSimpleReportMenu(QMenu* runMenu)
{
    if (!runMenu)
        return;
    // Clearing first lets the function be called any number of times without doubling the items.
    runMenu->clear();
    db::Query q(session::connection(), QStringLiteral("exec SELECT_REPORT :@id_user"));
    q.bind(QStringLiteral("id_user"), currentUserId).open();
    for (; !q.eof(); q.next()) {
        QAction* item = runMenu->addAction(q.fieldByName(QStringLiteral("name")).toString());
        // Read now and captured by value, because the query moves on and is gone by the time the
        // item is chosen.
        const int id = q.fieldByName(QStringLiteral("id_report")).toInt();
        item->setData(id);
        // The item's text serves as the report's name when it is run.
        onTriggered(item, runMenu, [id, item] {
            runCommand([&] { runSimpleReport(id, item->text()); });
        });
    }
}

void installSimpleReportWindows()
{
    IMainWindow::registerWindow(QStringLiteral("SimpleReportWizardWindow"), [] { SimpleReportWizardWindow::openWindow(-1); });
    IMainWindow::registerWindow(QStringLiteral("SimpleReportListWindow"), [] { SimpleReportListWindow::openWindow(); });
    IMainWindow::registerWindow(QStringLiteral("ReportHistoryWindow"), [] { ReportHistoryWindow::openWindow(); });
    // Without a main window only the registrations above take effect; there is no menu to connect.
    if (!mainWindow())
        return;
    auto connectItem = [](const char* name, std::function<void()> handler) {
        // A name the menu doesn't know is skipped, leaving the other items connected.
        if (QAction* item = mainWindow()->menuItem(QString::fromLatin1(name)))
            onTriggered(item, mainWindowWidget(), [handler] { runCommand(handler); });
    };
    connectItem("mnNewReport", [] { SimpleReportWizardWindow::openWindow(-1); });
    connectItem("mmEditReport", [] { SimpleReportListWindow::openWindow(); });
    connectItem("mmReportFavorContacts", [] { ReportHistoryWindow::openWindow(); });
    // "Выполнить простой отчет" gets its submenu; the opening of "Отчеты"
    // (miReportsClick) refills it.
    if (QAction* run = mainWindow()->menuItem(QStringLiteral("mmRunReport")); run && !run->menu()) {
        // setMenu doesn't take ownership, so the main window is the parent that frees the menu. An
        // item that already has a submenu keeps it.
        auto* menu = new QMenu(mainWindowWidget());
        menu->setObjectName(QStringLiteral("mmRunReportMenu"));
        run->setMenu(menu);
    }
    // The window and the item are looked up on each call instead of being held as pointers. The
    // call relies on mmRunReport having its submenu, which is attached just above.
    advreport::simpleReportMenuItems() = [] {
        if (mainWindow())
            runCommand([] { fillSimpleReportMenu(mainWindow()->menuItem(QStringLiteral("mmRunReport"))->menu()); });
    };
}
