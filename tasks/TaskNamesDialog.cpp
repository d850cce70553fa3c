/*
 * Shows the list of task names in a modal window, lets permitted users change it, and hands the
 * picked name to the reminder window as plain text. Adding and renaming ask for a name, check it
 * against the names in use, write it, then reload the grid, because rows holds only what the last
 * reload read. The current row of listGrid is the state the handlers share; currentId and
 * currentName read it at the moment of use. Closing saves the size, ends the modal loop and
 * destroys the window.
 */
#include "tasks/TaskNamesDialog.h"

#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"
#include "tasks/Log.h"
#include "tasks/TaskForms.h"
#include "tasks/TaskGrid.h"
#include "tasks/ReminderDialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

QString strsTitle1, strsTitle2, strsTitle3, strsTitle4, strsErr1, strsErr2, strsDeleteV, strsDelTask;

namespace {
// Each row ties a global string to its Russian and English text. Adding uses strsErr1 and renaming
// strsErr2, so the two messages can differ although they read the same now.
const NamedString kGuideTaskStrings[] = {
    {&strsTitle1, "Новая задача в списке", "New task in the list"},
    {&strsTitle2, "Введите наименование задачи:", "Enter the task name:"},
    {&strsTitle3, "Задача в списке", "Task in the list"},
    {&strsTitle4, "Изменение наименования задачи:", "Change the task name:"},
    {&strsErr1, "Такая задача уже есть.", "This task already exists."},
    {&strsErr2, "Такая задача уже есть.", "This task already exists."},
    {&strsDeleteV, "Вы уверены, что желаете удалить задачу?", "Delete the task?"},
    {&strsDelTask, "Удаление", "Deleting"},
};

QToolButton* guideTaskTool(QToolBar* bar, const char* name, QStyle::StandardPixmap icon, const QString& hint)
{
    auto* b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(bar->style()->standardIcon(icon));
    b->setToolTip(hint);
    bar->addWidget(b);
    return b;
}
} // namespace

// readOnlyGrid also sets rows, so the caption can be given only after that call. The object name
// must be set before restoreSize, since closeEvent saves the size under the same name.
TaskNamesDialog::TaskNamesDialog(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmGuideTask"));
    setWindowTitle(QStringLiteral("Список задач"));
    // The object is destroyed after closing, so no pointer to it may be used once exec() has
    // returned; run() leaves w alone after that.
    setAttribute(Qt::WA_DeleteOnClose);
    applyNamedStrings(kGuideTaskStrings);
    auto* lay = new QVBoxLayout(this);
    tbTop = new QToolBar(this);
    tbTop->setObjectName(QStringLiteral("tbTop"));
    tbPlus = guideTaskTool(tbTop, "tbPlus", QStyle::SP_FileDialogNewFolder, QStringLiteral("Добавить позицию в текущий уровень"));
    tbEdit = guideTaskTool(tbTop, "tbEdit", QStyle::SP_FileDialogDetailedView, QStringLiteral("Редактировать"));
    tbDelete = guideTaskTool(tbTop, "tbDelete", QStyle::SP_TrashIcon, QStringLiteral("Удалить"));
    lay->addWidget(tbTop);
    listGrid = taskforms::readOnlyGrid(this, "dxDBGrid", rows);
    rows->setCaption(QStringLiteral("Name"), QStringLiteral("Задача"));
    lay->addWidget(listGrid, 1);
    auto* buttons = taskforms::buttonRow(lay);
    bbYes = taskforms::pushButton(this, buttons, "bbYes", QStringLiteral("Применить"));
    bbNo = taskforms::pushButton(this, buttons, "bbNo", QStringLiteral("Отмена"));

    taskforms::onSignal(tbPlus, &QToolButton::clicked, this, [this] { tbPlusClick(); });
    taskforms::onSignal(tbEdit, &QToolButton::clicked, this, [this] { tbEditClick(); });
    taskforms::onSignal(tbDelete, &QToolButton::clicked, this, [this] { tbDeleteClick(); });
    taskforms::onSignal(bbYes, &QPushButton::clicked, this, [this] { bbYesClick(); });
    taskforms::onSignal(listGrid->view(), &QAbstractItemView::doubleClicked, this, [this] { bbYesClick(); });
    // Cancelling goes through close() as applying does, so closeEvent saves the size in both
    // cases.
    connect(bbNo, &QPushButton::clicked, this, &QWidget::close);

    taskforms::restoreSize(this, objectName(), 400, 500, 200);
}

// A window that already exists is reused; a new one gets the reminder window as its parent. The
// call returns only when the list is closed.
void TaskNamesDialog::run()
{
    TaskNamesDialog* w = TaskNamesDialog::instance();
    if (!w)
        w = new TaskNamesDialog(ReminderDialog::instance());
    w->exec();
}

// Role 1 is enough by itself. Otherwise the user needs at least one role, and none of his roles
// may hide the guides: with two roles whose HideGuidesPanel is 0 and 1 the maximum is 1 and the
// answer is no. A null, or a role without a row in tRoleTablePanel, counts as not hiding.
bool TaskNamesDialog::mayEdit(int userId)
{
    db::Query q(session::connection(), QStringLiteral(
        "select (exists (select 1 from tUserRole where id_user=:@id_user and id_role=1))::int as Adm, "
        "(select count(*) from tUserRole where id_user=:@id_user) as Roles, "
        "(select coalesce(max(coalesce(p.HideGuidesPanel, 0)), 0) from tRoleTablePanel p "
        "join tUserRole r on r.id_role=p.id_role where r.id_user=:@id_user) as Hide"));
    q.bind(QStringLiteral("id_user"), userId).open();
    if (q.fieldByName(QStringLiteral("Adm")).toInt() == 1)
        return true;
    return q.fieldByName(QStringLiteral("Roles")).toInt() > 0 && q.fieldByName(QStringLiteral("Hide")).toInt() == 0;
}

void TaskNamesDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored; reloading then would lose the user's place in the list.
    if (e->spontaneous())
        return;
    runCommand([this] {
        tbTop->setVisible(mayEdit(currentUserId));
        reload();
    });
    listGrid->setFocus();
}

// done() ends the loop that exec() runs in. The result is Rejected even after a name was applied,
// so callers can't learn the choice from it; the choice travels through edText.
void TaskNamesDialog::closeEvent(QCloseEvent* e)
{
    taskforms::saveSize(objectName(), this);
    QDialog::done(QDialog::Rejected);
    e->accept();
}

// Deleted tasks are left out. The id column must stay in the select, because locate and currentId
// look it up in rows. Ordering by id puts a newly added task last.
void TaskNamesDialog::reload()
{
    db::Query q(session::connection(), QStringLiteral("select id, Name, FlagDelete from GuideTask where FlagDelete=0 order by id"));
    q.open();
    taskforms::showResult(listGrid, rows, q, {"id", "FlagDelete"});
}

// Returns false and leaves the current row as it was when the task is not among the loaded rows,
// so it has to follow reload() to find a new one.
bool TaskNamesDialog::locate(int id)
{
    const int row = rows->findRow(QStringLiteral("id"), id);
    if (row < 0)
        return false;
    listGrid->setCurrentSourceRow(row);
    return true;
}

// Returns 0 when no row is current; renaming and deleting take 0 as nothing to do.
int TaskNamesDialog::currentId() const
{
    const int row = listGrid->currentSourceRow();
    return row < 0 ? 0 : rows->value(row, QStringLiteral("id")).toInt();
}

QString TaskNamesDialog::currentName() const
{
    const int row = listGrid->currentSourceRow();
    return row < 0 ? QString() : rows->value(row, QStringLiteral("Name")).toString();
}

void TaskNamesDialog::tbPlusClick()
{
    QString name;
    if (!showInputQuery(strsTitle1, strsTitle2, name))
        return;
    name = name.trimmed();
    if (name.isEmpty())
        return;
    db::Connection& conn = session::connection();
    // Case and trailing blanks are ignored, and leading blanks are already trimmed, so "call "
    // collides with "Call". Rows marked deleted don't count: a deleted name can be added again and
    // becomes a new row with its own id.
    db::Query same(conn, QStringLiteral("select count(*) as KOL from GuideTask where FlagDelete=0 "
                                        "and lower(rtrim(Name))=lower(rtrim(:@name))"));
    if (same.bind(QStringLiteral("name"), name).run().fieldByName(QStringLiteral("KOL")).toInt() > 0) {
        shared::showMessage(strsErr1);
        return;
    }
    db::Query ins(conn, QStringLiteral("insert into GuideTask (Name, FlagDelete) values (:@name, 0) returning id"));
    const int id = ins.bind(QStringLiteral("name"), name).run().fieldByName(QStringLiteral("id")).toInt();
    reload();
    locate(id);
}

// The new name is checked in two steps before the update. When no task in use has it, any is 0 and
// the update runs directly.
void TaskNamesDialog::tbEditClick()
{
    const int id = currentId();
    if (id == 0)
        return;
    QString name = currentName();
    if (!showInputQuery(strsTitle3, strsTitle4, name))
        return;
    name = name.trimmed();
    if (name.isEmpty())
        return;
    db::Connection& conn = session::connection();
    // Another task in use of that name, or this one left as it was.
    db::Query same(conn, QStringLiteral("select count(*) as KOL, count(*) filter (where Name=:@name) as Exact "
                                        "from GuideTask where FlagDelete=0 and lower(rtrim(Name))=lower(rtrim(:@name))"));
    same.bind(QStringLiteral("name"), name).open();
    const int any = same.fieldByName(QStringLiteral("KOL")).toInt();
    const int exact = same.fieldByName(QStringLiteral("Exact")).toInt();
    // With "call" renamed to "Call", any is 1 and exact is 0, and the check below finds the row's
    // own id, so the change goes through. An unchanged "Call" gives exact 1 and is refused with
    // the message.
    if (any > 1 || exact == 1) {
        shared::showMessage(strsErr2);
        return;
    }
    if (any == 1) {
        // The one row of that name must be the row being renamed (a change of letter case).
        db::Query own(conn, QStringLiteral("select id from GuideTask where FlagDelete=0 "
                                           "and lower(rtrim(Name))=lower(rtrim(:@name))"));
        if (own.bind(QStringLiteral("name"), name).run().fieldByName(QStringLiteral("id")).toInt() != id) {
            shared::showMessage(strsErr2);
            return;
        }
    }
    db::Query upd(conn, QStringLiteral("update GuideTask set Name=:@name where id=:@id"));
    upd.setParam(QStringLiteral("name"), name);
    upd.setParam(QStringLiteral("id"), id);
    upd.execSQL();
    reload();
    locate(id);
}

// The row is only marked, not removed, so its id remains valid in the table; the reload then drops
// it from the list.
void TaskNamesDialog::tbDeleteClick()
{
    const int id = currentId();
    if (id == 0)
        return;
    if (askUser(strsDeleteV, MessageKind::Question, MessageButton::Yes | MessageButton::No, strsDelTask) != Answer::Yes)
        return;
    db::Query upd(session::connection(), QStringLiteral("update GuideTask set FlagDelete=1 where id=:@id"));
    upd.bind(QStringLiteral("id"), id).execSQL();
    reload();
}

// Only the name is passed on, not the id, so a later rename here doesn't alter the text already
// put in the reminder. Without a current row or a reminder window it simply closes.
void TaskNamesDialog::bbYesClick()
{
    ReminderDialog* task = ReminderDialog::instance();
    if (task && listGrid->currentSourceRow() >= 0)
        task->edText->setText(currentName());
    close();
}
