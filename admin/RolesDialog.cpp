/*
 * Edits the roles kept in tRole and opens the windows for their rights. The constructor builds
 * tool buttons, popup items and shortcuts from one table, kRoleCommands, so all three routes to a
 * command reach the same handler. A handler that changes an existing role takes it from the grid's
 * current row, calls a stored procedure and reloads the list with openRoles(). The list is first
 * read in showEvent(), so the handlers find no current role before that. Commands and double
 * clicks run inside showingDbError(), which is why the handlers catch no database errors
 * themselves.
 */
#include "admin/RolesDialog.h"

#include "admin/AdminDialogKit.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "shell/ShowDbError.h"
#include "shell/SingleWindow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Shared by addGroupClick(), which learns of the clash from the procedure's result, and
// copyGroupClick(), which looks for it beforehand.
const QString kRoleTaken = QStringLiteral("Группа с таким наименованием уже существует.");

// One command of the roles editor: its name (the popup item's object name,
// "tb" + the rest for its tool button), the hint of its tool button (none:
// no tool button), the popup caption (none: no popup item) and its shortcut.
struct RoleCommand {
    const char* name;
    const char* hint;
    const char* item;
    const char* shortcut;
    // A plain function pointer, so the lambdas in the table must capture nothing; the dialog comes
    // in as the argument.
    void (*run)(RolesDialog*);
};

// The order here is the order of the buttons and popup items. miCopyGroup has no hint and so is
// reached only by popup and shortcut; miCommandLine has no item and so is a tool button without a
// shortcut. A shortcut is read only when there is an item, so it may be null only where the item
// is.
const RoleCommand kRoleCommands[] = {
    {"miAddGroup", "Добавить группу (Ctrl+A)", "Добавить группу", "Ctrl+A",
     [](RolesDialog* w) { w->addGroupClick(); }},
    {"miRename", "Переименовать (Ctrl+B)", "Переименовать", "Ctrl+B", [](RolesDialog* w) { w->renameClick(); }},
    {"miDelete", "Удалить (Ctrl+C)", "Удалить", "Ctrl+C", [](RolesDialog* w) { w->deleteClick(); }},
    {"miComment", "Комментарий (Ctrl+H)", "Комментарий", "Ctrl+H", [](RolesDialog* w) { w->commentClick(); }},
    {"miAccessMenu", "Доступ к меню (Ctrl+D)", "Доступ к меню", "Ctrl+D",
     [](RolesDialog* w) { w->openRightsWindow("MenuRightsDialog"); }},
    {"miAccessPage", "Доступ к закладкам (Ctrl+E)", "Доступ к закладкам", "Ctrl+E",
     [](RolesDialog* w) { w->openRightsWindow("PageRightsDialog"); }},
    {"miAccessColumn", "Доступ к столбцам (Ctrl+F)", "Доступ к столбцам", "Ctrl+F",
     [](RolesDialog* w) { w->openRightsWindow("ColumnRightsDialog"); }},
    {"miAccessReport", "Доступ к отчетам (Ctrl+G)", "Доступ к отчетам", "Ctrl+G",
     [](RolesDialog* w) { w->openRightsWindow("ReportRightsDialog"); }},
    {"miEditTree", "Доступ к изменению дерева (Ctrl+K)", "Доступ к изменению дерева", "Ctrl+K",
     [](RolesDialog* w) { w->openRightsWindow("FolderTreeEditRightsDialog"); }},
    {"miTreeDen", "Доступ к ветвям дерева (Ctrl+L)", "Доступ к ветвям дерева", "Ctrl+L",
     [](RolesDialog* w) { w->openRightsWindow("FolderRightsDialog"); }},
    {"miAdditional", "Дополнительно (Ctrl+M)", "Дополнительно", "Ctrl+M",
     [](RolesDialog* w) { w->openRightsWindow("FurtherRightsDialog"); }},
    {"miCopyGroup", nullptr, "Копировать группу", "Ctrl+N", [](RolesDialog* w) { w->copyGroupClick(); }},
    {"miCommandLine", "Командная строка", nullptr, nullptr, [](RolesDialog* w) { w->commandLineClick(); }},
};

// Drops the two-letter prefix: "miRename" gives "tbRename". RolesDialog::button() applies the same
// rule to find the button again, so the two must change together.
QString toolButtonName(const char* command)
{
    return QStringLiteral("tb") + QString::fromLatin1(command).mid(2);
}

} // namespace

RolesDialog::RolesDialog(QWidget* parent)
    : AdminDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint)
{
    setObjectName(QStringLiteral("frmEditGroup"));
    setWindowTitle(QStringLiteral("Редактирование групп"));
    resize(560, 400);
    auto* lay = new QVBoxLayout(this);
    // Two rows of commands, so that all of them show on a small screen: the
    // group's own, then its rights.
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("tbRoles"));
    lay->addWidget(bar);
    auto* rightsBar = new QToolBar(this);
    rightsBar->setObjectName(QStringLiteral("tbRights"));
    lay->addWidget(rightsBar);
    grid = new GridView(this);
    grid->setObjectName(QStringLiteral("grid"));
    qryRole = new AdminModel(this);
    qryRole->setCaption(QStringLiteral("name"), QStringLiteral("Группа"));
    qryRole->setCaption(QStringLiteral("comment"), QStringLiteral("Комментарий"));
    grid->setModel(qryRole);
    lay->addWidget(grid, 1);
    pmRole = new QMenu(this);
    pmRole->setObjectName(QStringLiteral("pmRole"));

    for (const RoleCommand& c : kRoleCommands) {
        // Takes the function pointer by value and is connected to both the button and the popup
        // action.
        auto run = [this, f = c.run] { showingDbError([this, f] { f(this); }); };
        if (c.hint) {
            const QString name = QString::fromLatin1(c.name);
            // The row is picked by command name. A new rights command lands in the second row only
            // if its name starts with "miAccess" or is added to this condition; otherwise it joins
            // the group's own commands.
            QToolBar* row = name.startsWith(QLatin1String("miAccess")) || name == QLatin1String("miEditTree")
                                    || name == QLatin1String("miTreeDen") || name == QLatin1String("miAdditional")
                                ? rightsBar
                                : bar;
            auto* b = new QToolButton(row);
            b->setObjectName(toolButtonName(c.name));
            b->setToolTip(QString::fromUtf8(c.hint));
            // A command without a popup caption shows its hint as the button text, as
            // miCommandLine does.
            b->setText(QString::fromUtf8(c.item ? c.item : c.hint));
            row->addWidget(b);
            connect(b, &QToolButton::clicked, this, run);
        }
        if (c.item) {
            QAction* a = pmRole->addAction(QString::fromUtf8(c.item));
            a->setObjectName(QString::fromLatin1(c.name));
            a->setShortcut(QKeySequence(QString::fromLatin1(c.shortcut)));
            a->setShortcutContext(Qt::WindowShortcut);
            // The action is also added to the dialog itself, because a shortcut held only by a
            // closed popup menu would not fire.
            addAction(a);
            onTriggered(a, this, run);
        }
    }
    // Qt emits customContextMenuRequested only under this policy. For a scroll area the point
    // comes in viewport coordinates, hence the mapping through viewport() below; mapping through
    // the view would shift the menu by the header and frame.
    grid->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid->view(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmRole->popup(grid->view()->viewport()->mapToGlobal(p)); });
    connect(grid->view(), &QAbstractItemView::doubleClicked, this,
            [this] { showingDbError([this] { gridDblClick(); }); });
    // Comes after resize(), so that the default size does not override a restored one.
    shared::restoreWindowPlace(this);
}

void RolesDialog::run()
{
    execSingleWindow<RolesDialog>();
}

void RolesDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Runs at every show, so roles changed elsewhere appear when the window is opened again.
    showingDbError([this] { openRoles(); });
}

QToolButton* RolesDialog::button(const QString& command) const
{
    return findChild<QToolButton*>(QStringLiteral("tb") + command.mid(2));
}

QAction* RolesDialog::action(const QString& command) const
{
    return findChild<QAction*>(command);
}

void RolesDialog::openRoles()
{
    db::Query q(session::connection(), QStringLiteral("select id_role, name, comment from tRole order by id_role"));
    adminkit::fill(qryRole, q);
    adminkit::showColumns(grid, {QStringLiteral("name"), QStringLiteral("comment")});
    // The first row is chosen only when the grid has no current one, so that the commands have a
    // role to work on. An empty table leaves the grid without a current row.
    if (qryRole->rowCount() > 0 && grid->currentSourceRow() < 0)
        grid->setCurrentSourceRow(0);
}

int RolesDialog::currentRole() const
{
    // toInt() turns an empty value into 0, which the handlers test for as "no role".
    return adminkit::current(grid, qryRole, QStringLiteral("id_role")).toInt();
}

QString RolesDialog::currentRoleName() const
{
    return adminkit::current(grid, qryRole, QStringLiteral("name")).toString();
}

bool RolesDialog::locateRole(int idRole)
{
    return adminkit::locate(grid, qryRole, QStringLiteral("id_role"), idRole);
}

void RolesDialog::addGroupClick()
{
    QString name = QStringLiteral("Новая группа");
    if (!showInputQuery(QStringLiteral("Новая группа"), QStringLiteral("Введите имя группы:"), name))
        return;
    // A name of spaces only is dropped without a message, the same as a cancelled input.
    name = name.trimmed();
    if (name.isEmpty())
        return;
    db::Query q(session::connection(), QStringLiteral("exec INSERT_ROLE :@name, :@ID_ROLE OUTPUT"));
    q.setParam(QStringLiteral("name"), name);
    q.setParam(QStringLiteral("ID_ROLE"), 0);
    q.execSQL();
    // The procedure hands the new id back through its OUTPUT parameter; -1 means the name is taken
    // and there is no new row to go to.
    const int id = q.paramValue(QStringLiteral("ID_ROLE")).toInt();
    if (id == -1) {
        shared::showMessage(kRoleTaken);
        return;
    }
    openRoles();
    locateRole(id);
}

void RolesDialog::renameClick()
{
    const int id = currentRole();
    if (id == 0)
        return;
    QString name = currentRoleName();
    if (!showInputQuery(QStringLiteral("Переименование группы"), QStringLiteral("Переименуйте группу:"), name))
        return;
    name = name.trimmed();
    if (name.isEmpty())
        return;
    db::Query q(session::connection(), QStringLiteral("exec UPDATE_ROLE :@name, :@ID_ROLE"));
    q.setParam(QStringLiteral("name"), name);
    q.setParam(QStringLiteral("ID_ROLE"), id);
    q.execSQL();
    openRoles();
    // The reload replaces the rows, so the role is found again by its id, which a rename leaves
    // unchanged.
    locateRole(id);
}

void RolesDialog::deleteClick()
{
    const int id = currentRole();
    if (id == 0)
        return;
    if (!adminkit::confirm(QStringLiteral("Вы уверены, что желаете удалить группу?"), QStringLiteral("Удаление")))
        return;
    // Role 1 is the administrators' group and is refused here, before the procedure is called.
    // copyGroupClick() refuses the same id.
    if (id == 1) {
        shared::showMessage(QStringLiteral("Группу Администраторов системы удалять нельзя."));
        return;
    }
    db::Query q(session::connection(), QStringLiteral("exec spRoleDelete :@id_role"));
    q.setParam(QStringLiteral("id_role"), id);
    q.execSQL();
    // There is no locateRole() here, since the deleted id is no longer in the list.
    openRoles();
}

void RolesDialog::commentClick()
{
    const int id = currentRole();
    if (id == 0)
        return;
    QString comment = adminkit::current(grid, qryRole, QStringLiteral("comment")).toString();
    if (!showInputQuery(QStringLiteral("Комментарий"), QStringLiteral("Введите комментарий:"), comment))
        return;
    db::Query q(session::connection(), QStringLiteral("exec spRoleComment :@id_role, :@comment"));
    q.setParam(QStringLiteral("id_role"), id);
    // Unlike a name, a comment may be empty: confirming a blank input clears it. Only cancelling
    // leaves the old comment.
    q.setParam(QStringLiteral("comment"), comment.trimmed());
    q.execSQL();
    openRoles();
    locateRole(id);
}

void RolesDialog::copyGroupClick()
{
    const int source = currentRole();
    if (source == 0)
        return;
    if (source == 1) {
        shared::showMessage(QStringLiteral("Администраторскую группу копировать нельзя."));
        return;
    }
    QString name;
    if (!showInputQuery(QStringLiteral("Введите наименование новой группы:"), QStringLiteral("Новая группа"), name))
        return;
    name = name.trimmed();
    if (name.isEmpty()) {
        shared::showMessage(QStringLiteral("Вы забыли ввести наименование новой группы."));
        return;
    }
    db::Connection& cn = session::connection();
    // Case and trailing spaces are ignored on both sides, so "sales" clashes with a stored "Sales
    // ". Leading spaces of the typed name have already gone with trimmed().
    db::Query taken(cn,
                    QStringLiteral("select id_role as Res from tRole where lower(rtrim(name)) = lower(rtrim(:@name))"));
    taken.setParam(QStringLiteral("name"), name);
    taken.open();
    if (!taken.isEmpty()) {
        shared::showMessage(kRoleTaken);
        return;
    }
    db::Query clone(cn, QStringLiteral("exec spCloneRole :@id_role_sour, :@Name"));
    clone.setParam(QStringLiteral("id_role_sour"), source);
    clone.setParam(QStringLiteral("Name"), name);
    // Opened rather than executed, because the new role's id comes back as the column Res of a
    // result row.
    clone.open();
    const int id = clone.fieldByName(QStringLiteral("Res")).toInt();
    openRoles();
    locateRole(id);
}

void RolesDialog::commandLineClick()
{
    QString command;
    if (!showInputQuery(QStringLiteral("Командная строка"), QStringLiteral("Введите команду"), command))
        return;
    // Upper-cased for the comparisons below, so " move " also opens the MOVE window. An unknown
    // command does nothing.
    command = command.trimmed().toUpper();
    if (!mainWindow())
        return;
    if (command == QLatin1String("MOVE"))
        mainWindow()->openRegisteredWindow("MoveDatabaseWindow");
    else if (command == QLatin1String("EVENT"))
        mainWindow()->openRegisteredWindow("ProjectEventsWindow");
}

void RolesDialog::openRightsWindow(const char* windowClass)
{
    // The rights windows work on the role current here, so none is opened without one.
    if (currentRole() == 0 || !mainWindow())
        return;
    mainWindow()->openRegisteredWindow(windowClass);
}

void RolesDialog::gridDblClick()
{
    const int column = grid->focusedColumn();
    // The result is null until the list has been read, and a negative column means no cell has the
    // focus.
    if (column < 0 || !qryRole->result())
        return;
    // The focused column serves as an index into the query's columns, so the choice follows the
    // field name and not the visible position. Lower case makes it independent of how the server
    // spells the name.
    const QString name = qryRole->result()->columnName(column).toLower();
    if (name == QLatin1String("comment"))
        commentClick();
    else if (name == QLatin1String("name"))
        renameClick();
}
