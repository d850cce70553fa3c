// The roles editor and the membership window.
#include "tests/admin/AdminFixture.h"

#include "admin/UsersWindow.h"
#include "admin/RolesDialog.h"
#include "admin/NewUserDialog.h"
#include "admin/RoleMembershipDialog.h"
#include "admin/AdminDialogKit.h"
#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "projects/ProjectWindows.h"
#include "projects/ProjectEventsWindow.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

namespace {

const QString kRoleTaken = QStringLiteral("Группа с таким наименованием уже существует.");

// The tests work on a real database through conn and drive the windows by calling their click
// handlers. Answers are queued on dialogs before the click that asks for them, and the effect is
// then read back with SQL, so what is checked is the stored data as well as the window.
class RolesEditorTest : public AdminTest {
protected:
    // Gives all roles as one string in id order, for example "7:Продажи 8:Продажи-2". Comparing it
    // before and after a step shows at once that no role was added, removed or renamed.
    QString roles()
    {
        return column(QStringLiteral("select id_role || ':' || name from tRole order by id_role")).join(' ');
    }
};

// Reads the model in its own row order, so a comparison of the whole list checks sorting as well
// as content. The column name goes through fromLatin1 and must be plain Latin text.
QStringList gridValues(const AdminModel* model, const char* column)
{
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r)
        out << model->value(r, QString::fromLatin1(column)).toString();
    return out;
}

} // namespace

TEST_F(RolesEditorTest, AddingCopyingRenamingAndDeletingRoles)
{
    const int sales = createRole(QStringLiteral("Продажи"));
    // Two menu rights and one column right: the copy must repeat the menu ids 3 and 4, and after
    // the role is deleted the counts 2 and 1 must still be found.
    conn.exec(QStringLiteral("insert into tMenuRole (id_role, id_menu) values (%1, 3), (%1, 4)").arg(sales));
    conn.exec(QStringLiteral("insert into tColumnRole (id_role, id_column, OnlyRead) values (%1, 9, 1)").arg(sales));
    RolesDialog w(main.get());
    w.openRoles();
    EXPECT_EQ(w.button(QStringLiteral("miAccessMenu"))->toolTip(), QStringLiteral("Доступ к меню (Ctrl+D)"));
    EXPECT_EQ(w.action(QStringLiteral("miCopyGroup"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
    // Copying has an action with a shortcut but no tool button, so the lookup by the same name
    // must yield null here.
    EXPECT_EQ(w.button(QStringLiteral("miCopyGroup")), nullptr);
    const QString before = roles();

    // Taken names are refused whether added or copied (letter case aside).
    dialogs.queueInput(QStringLiteral("продажи "));
    // The queued name differs from the stored one in letter case and by a trailing blank, and
    // neither may make it count as new.
    w.addGroupClick();
    // Copying works on the current row, so the role has to be found first; if that failed, the
    // later clicks would act on some other role.
    ASSERT_TRUE(w.locateRole(sales));
    dialogs.queueInput(QStringLiteral("ПРОДАЖИ"));
    w.copyGroupClick();
    dialogs.queueInput(QStringLiteral("  "));
    w.copyGroupClick();
    EXPECT_EQ(dialogs.messages(),
              (QStringList{kRoleTaken, kRoleTaken, QStringLiteral("Вы забыли ввести наименование новой группы.")}));
    EXPECT_EQ(roles(), before);

    // Role 1 is neither copied nor deleted.
    dialogs.clear();
    ASSERT_TRUE(w.locateRole(1));
    // No name is queued for this copy: the refusal has to come without one, and the two refusals
    // must be the sole messages.
    w.copyGroupClick();
    w.deleteClick();
    EXPECT_EQ(dialogs.messages(),
              (QStringList{QStringLiteral("Администраторскую группу копировать нельзя."),
                           QStringLiteral("Группу Администраторов системы удалять нельзя.")}));
    EXPECT_EQ(roles(), before);

    // A copy takes every right; the editor moves onto it.
    dialogs.clear();
    ASSERT_TRUE(w.locateRole(sales));
    dialogs.queueInput(QStringLiteral("Продажи-2"));
    w.copyGroupClick();
    const int copy = scalar(QStringLiteral("select id_role from tRole where name = 'Продажи-2'")).toInt();
    // If no copy was made, the query result converts to 0, which is not greater than the source's
    // id, and the test stops before it uses a wrong id.
    ASSERT_GT(copy, sales);
    // The rename and the comment below act on the current row and rely on the editor having moved
    // to the copy.
    EXPECT_EQ(w.currentRole(), copy);
    EXPECT_EQ(column(QStringLiteral("select id_menu from tMenuRole where id_role = %1 order by id_menu").arg(copy)),
              (QStringList{"3", "4"}));

    // A rename is passed on unchecked; the comment is stored.
    dialogs.queueInput(QStringLiteral("Продажи"));
    w.renameClick();
    // Both the source and its copy now bear this name, so from here on the roles are told apart by
    // id.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tRole where name = 'Продажи'")).toInt(), 2);
    dialogs.queueInput(QStringLiteral("отдел"));
    w.commentClick();
    EXPECT_EQ(scalar(QStringLiteral("select comment from tRole where id_role = %1").arg(copy)).toString(),
              QStringLiteral("отдел"));
    EXPECT_EQ(w.currentRole(), copy);

    // Deleting: the role and its members go, its rights rows stay.
    const int member = createUser(QStringLiteral("m"));
    conn.exec(QStringLiteral("insert into tUserRole (id_user, id_role) values (%1, %2)").arg(member).arg(sales));
    ASSERT_TRUE(w.locateRole(sales));
    dialogs.queueResult(Answer::Cancel);
    // The queued Cancel answers this one question; the role has to survive it.
    w.deleteClick();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tRole where id_role = %1").arg(sales)).toInt(), 1);
    // Nothing is queued this time, so the question gets the fixture's default answer, and the
    // deletion must go through.
    w.deleteClick();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tRole where id_role = %1").arg(sales)).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tUserRole where id_role = %1").arg(sales)).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tMenuRole where id_role = %1").arg(sales)).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tColumnRole where id_role = %1").arg(sales)).toInt(), 1);

    // A new role: the name proposed, the editor on it; never the deleted id.
    dialogs.clear();
    // With no queued input the proposed text itself becomes the name, which is how the role can be
    // looked up by it below. The clear() before the click makes the first request the one from
    // this click.
    w.addGroupClick();
    EXPECT_EQ(dialogs.requests().first().value, QStringLiteral("Новая группа"));
    const int added = scalar(QStringLiteral("select id_role from tRole where name = 'Новая группа'")).toInt();
    // The copy's id is greater than the deleted role's, so exceeding it rules out both. A reused
    // id would give the new role the rights rows that the deletion left behind.
    EXPECT_GT(added, copy);
    EXPECT_EQ(w.currentRole(), added);
}

TEST_F(RolesEditorTest, RoleNamesAreShownWhole)
{
    const QString name = QStringLiteral("Менеджеры по работе с ключевыми клиентами");
    createRole(name);
    RolesDialog w(main.get());
    w.openRoles();
    const int c = w.grid->columnByName(QStringLiteral("name"));
    // Stops the test when the column is not found, before a negative index reaches columnWidth.
    ASSERT_GE(c, 0);
    // Measured in the view's own font, so the check holds whatever font the platform picks; it is
    // a lower bound and allows for extra padding.
    EXPECT_GE(w.grid->columnWidth(c), w.grid->view()->fontMetrics().horizontalAdvance(name));
}

TEST_F(RolesEditorTest, CommandWordsOpenTheirWindows)
{
    installProjectWindows();
    int moves = 0;
    // A counter is registered in place of the real window, so "move" can be checked without
    // opening anything.
    MainWindow::registerWindow(QStringLiteral("MoveDatabaseWindow"), [&moves] { ++moves; });
    RolesDialog w(main.get());
    w.openRoles();
    // The cases fix how a word is matched: blanks around it and letter case do not matter, but it
    // must be whole. " MOVE " counts as "move", while "MOVEX" and "ev ent" open nothing.
    const struct {
        QString typed;
        int moves;
        bool events;
    } cases[] = {
        {QStringLiteral("move"), 1, false}, {QStringLiteral(" MOVE "), 1, false}, {QStringLiteral("MOVEX"), 0, false},
        {QStringLiteral("event"), 0, true}, {QStringLiteral("ev ent"), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Reset for each case, so that 1 means the window was asked for exactly once by this word.
        moves = 0;
        dialogs.queueInput(c.typed);
        w.commandLineClick();
        EXPECT_EQ(moves, c.moves);
        EXPECT_EQ(ProjectEventsWindow::instance() != nullptr, c.events);
        // A window left from the "event" case would make the following "ev ent" case see an
        // instance. Deleting null is harmless for the cases that opened none.
        delete ProjectEventsWindow::instance();
    }
    // The registered lambda refers to the local counter, which ends with this test, so it must be
    // replaced before returning.
    MainWindow::registerWindow(QStringLiteral("MoveDatabaseWindow"), nullptr);
}

TEST_F(RolesEditorTest, TheOwnerAlwaysStaysAnAdministrator)
{
    RoleMembershipDialog w(main.get());
    w.prepareOnShow();
    w.cbUser->setCurrentIndex(w.cbUser->findData(1));
    w.refresh();
    // Removal works on the current row of the right grid, which lists the roles the chosen user
    // belongs to.
    ASSERT_TRUE(adminkit::locate(w.gridRight, w.qryRight, QStringLiteral("id_role"), 1));
    w.bbRemoveClick();
    // The message ends with the role's stored name, so the name is read from the database and not
    // written into the test.
    const QString roleName = scalar(QStringLiteral("select name from tRole where id_role = 1")).toString();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Владелец базы всегда входит в группу ") + roleName});
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tUserRole where id_user = 1 and id_role = 1")).toInt(), 1);
}

TEST_F(RolesEditorTest, ANewMemberGetsTheFirstColleaguesCard)
{
    const int team = createRole(QStringLiteral("Команда"));
    const int empty = createRole(QStringLiteral("Пустая"));
    const int first = createUser(QStringLiteral("first"));
    const int second = createUser(QStringLiteral("second"));
    const int newbie = createUser(QStringLiteral("newbie"));
    // The member created later is inserted first: %1 is second and %2 is first. A copy that simply
    // took the earliest membership row would bring "Второй" and fail the check below.
    conn.exec(QStringLiteral("insert into tUserRole (id_user, id_role) values (%1, %3), (%2, %3)")
                  .arg(second)
                  .arg(first)
                  .arg(team));
    addLabel(first, QStringLiteral("Первый"));
    addLabel(second, QStringLiteral("Второй"));
    conn.exec(QStringLiteral("insert into FILTERS_NAME (Name, id_user) values ('Мой фильтр', %1)").arg(first));

    RoleMembershipDialog w(main.get());
    w.prepareOnShow();
    // In this mode a user is chosen, the left grid offers roles to add and the right grid shows
    // those he has. The test calls refresh() itself after choosing.
    w.cbUser->setCurrentIndex(w.cbUser->findData(newbie));
    w.refresh();
    // Into a role without other members: nothing is copied.
    ASSERT_TRUE(adminkit::locate(w.gridLeft, w.qryLeft, QStringLiteral("id_role"), empty));
    w.bbAddClick();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from contacts_design where id_user = %1").arg(newbie)).toInt(), 0);
    // The membership itself must have been added; otherwise the empty card above would prove
    // nothing.
    EXPECT_TRUE(gridValues(w.qryRight, "id_role").contains(QString::number(empty)));
    // Into the team: the design of the member with the smaller id.
    ASSERT_TRUE(adminkit::locate(w.gridLeft, w.qryLeft, QStringLiteral("id_role"), team));
    w.bbAddClick();
    EXPECT_EQ(column(QStringLiteral("select Field from contacts_design where id_user = %1").arg(newbie)),
              QStringList{"Первый"});
    EXPECT_EQ(column(QStringLiteral("select Name from FILTERS_NAME where id_user = %1").arg(newbie)),
              QStringList{"Мой фильтр"});
    // With no current row the comparison gets 0 and fails, instead of reading the model at a
    // negative row.
    EXPECT_EQ(w.gridRight->currentSourceRow() >= 0
                  ? w.qryRight->value(w.gridRight->currentSourceRow(), "id_role").toInt()
                  : 0,
              team);

    // Removing him in the group mode; that mode lists deleted users too.
    conn.exec(QStringLiteral("update tUser set \"delete\" = 1 where id_user = %1").arg(second));
    // The grids change their meaning here: a role is chosen, the right grid lists its members and
    // the left one other users, so the rows are found by id_user from now on.
    w.rbGroupUser->setChecked(true);
    w.cbGroup->setCurrentIndex(w.cbGroup->findData(team));
    w.refresh();
    EXPECT_EQ(gridValues(w.qryRight, "name"), (QStringList{"first", "newbie", "second"}));
    EXPECT_TRUE(gridValues(w.qryLeft, "name").contains(QStringLiteral("user")));
    ASSERT_TRUE(adminkit::locate(w.gridRight, w.qryRight, QStringLiteral("id_user"), newbie));
    w.bbRemoveClick();
    EXPECT_EQ(gridValues(w.qryRight, "name"), (QStringList{"first", "second"}));
    // The removed user must become the current row on the left, from where bbAddClick could put
    // him back.
    EXPECT_EQ(w.qryLeft->value(w.gridLeft->currentSourceRow(), "id_user").toInt(), newbie);
    // His card stays.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from contacts_design where id_user = %1").arg(newbie)).toInt(), 1);
}

TEST_F(RolesEditorTest, ANewUserLogsInToHisColleaguesCard)
{
    const int team = createRole(QStringLiteral("Команда"));
    const int colleague = createUser(QStringLiteral("kollega"));
    conn.exec(QStringLiteral("insert into tUserRole (id_user, id_role) values (%1, %2)").arg(colleague).arg(team));
    addLabel(colleague, QStringLiteral("Клиент"));
    addLabel(colleague, QStringLiteral("Договор"));

    UsersWindow hub(main.get());
    hub.openUsers();
    {
        // The block destroys the dialog before the hub is asked for its current row, which by then
        // must be the new user.
        NewUserDialog dlg(&hub);
        dlg.prepareOnShow();
        dlg.edName->setText(QStringLiteral("ivan"));
        dlg.edPassword->setText(QStringLiteral("1915"));
        dlg.edRepeat->setText(QStringLiteral("1915"));
        dlg.bbCreateClick();
    }
    const int ivan = hub.currentId();
    // The membership dialog below takes its user from this row, so the test stops if the hub is on
    // anyone else.
    ASSERT_EQ(hub.currentName(), QStringLiteral("ivan"));
    {
        RoleMembershipDialog group(&hub);
        group.prepareOnShow();
        EXPECT_EQ(group.chosenUser(), ivan) << "the chooser starts on the users window's row";
        ASSERT_TRUE(adminkit::locate(group.gridLeft, group.qryLeft, QStringLiteral("id_role"), team));
        group.bbAddClick();
    }
    // The password was set as "1915"; the blanks around it here must not prevent the login.
    loginAs(ivan, QStringLiteral(" 1915 "));
    // The card is read over the main window's connection after the login as the new user, not over
    // the fixture's conn.
    db::Query q(main->mainADOConnection, QStringLiteral("exec SELECT_FIELD_COMPONENT2 :@id_user"));
    q.setParam(QStringLiteral("id_user"), ivan);
    q.open();
    QStringList fields;
    for (; !q.eof(); q.next())
        fields << q.fieldByName(QStringLiteral("Field")).toString();
    // Sorting makes the check independent of the order in which the procedure returns the
    // elements.
    fields.sort();
    EXPECT_EQ(fields, (QStringList{"Договор", "Клиент"}));
}
