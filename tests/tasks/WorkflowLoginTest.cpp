// The contacts-tasks window on an ordinary login (a member of the user
// role): the seed, a link, a move, a hand-over with a reminder and the
// contact's journal.
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "shell/MessageWindows.h"
#include "shell/MainWindow.h"
#include "shell/CrmLoginDialog.h"
#include "tasks/TaskGrid.h"
#include "tasks/TaskWindows.h"
#include "tasks/ReminderDialog.h"
#include "tasks/ReminderJournalWindow.h"
#include "tasks/handover/HandOverTree.h"
#include "tasks/handover/HandOverDialog.h"
#include "tasks/handover/HandBackDialog.h"
#include "tasks/workflow/StageDialog.h"
#include "tasks/workflow/StateListDialog.h"
#include "tasks/workflow/CurrentTasksWindow.h"
#include "tasks/workflow/ContactWorkJournalDialog.h"
#include "tasks/workflow/StageListDialog.h"
#include "tasks/workflow/ContactTasksWindow.h"
#include "tasks/workflow/ChangeResponsibleDialog.h"
#include "tests/tasks/LoginFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <atomic>

namespace {

// Runs the workflow windows under olga's ordinary login, where the database rights of her role
// apply to every step. SetUp leaves an empty scheme and one contact of hers without a stage; the
// tests log in themselves, so they can still change rows beforehand.
class WorkflowLogin : public OrdinaryLoginTest {
protected:
    WorkflowLogin() : OrdinaryLoginTest("tx_flow") {}

    void SetUp() override
    {
        // The base supplies the connection and olga's id used below, so it runs first.
        OrdinaryLoginTest::SetUp();
        Registry().deleteKey(QStringLiteral("frmMyTask"));
        Registry().deleteKey(QStringLiteral("frmJournTake"));
        conn.exec(QStringLiteral("delete from TaskCondition; delete from ListCondition"));
        contact = insertContact({});
        // %2 is used twice, making olga both responsible and creator. The contact starts with
        // stage 0 and a term of seven days from now.
        conn.exec(QStringLiteral("insert into Contact_Responsible (id_contacts, id_user, id_user_create, date_create, "
                                 "id_TaskCondition, date_begin, date_end, Flag_Delete) "
                                 "values (%1, %2, %2, getdate(), 0, getdate(), getdate() + interval '7 days', 0)")
                      .arg(contact).arg(olga));
    }
    void TearDown() override
    {
        // Closes the windows before the base is torn down, also after a failed ASSERT. Instances
        // that were never created are null and cost nothing.
        delete ContactWorkJournalDialog::instance();
        delete ContactTasksWindow::instance();
        delete ReminderDialog::instance();
        delete ReminderJournalWindow::instance();
        OrdinaryLoginTest::TearDown();
    }
};

TEST_F(WorkflowLogin, OrdinaryUserWorksTheScheme)
{
    ASSERT_TRUE(logIn());
    ASSERT_EQ(currentUserId, olga);
    // Opening the window on an empty scheme creates the first stage, named "2" with 7 days; the
    // check below counts it.
    workflow::mmCustTaskClick();
    ASSERT_NE(ContactTasksWindow::instance(), nullptr);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from TaskCondition where name='2' and CurDay=7")).toInt(), 1);
    // There is no where clause: this relies on the seeded stage being the one row of the table.
    const int stage = scalar(QStringLiteral("select id from TaskCondition")).toInt();
    ContactTasksWindow::instance()->structureTree->setCurrentItem(ContactTasksWindow::instance()->treeNode(-stage));
    // The contact still has stage 0 and yet is listed at this stage's node, which is what lets the
    // link button assign it.
    ASSERT_EQ(ContactTasksWindow::instance()->listRowCount(), 1);
    ContactTasksWindow::instance()->gridForContacts->setCurrentSourceRow(0);
    ContactTasksWindow::instance()->linkContactButton->click();
    EXPECT_EQ(scalar(QStringLiteral("select id_TaskCondition from Contact_Responsible where id_contacts=%1").arg(contact)).toInt(),
              stage);
    // The link is written to the journal under olga, the user who made it.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from journal_task where id_user=%1").arg(olga)).toInt(), 1);

    // Hand-over to user 1 with a reminder.
    ContactTasksWindow::instance()->gridForContacts->setCurrentSourceRow(0);
    // Queued before the click, because the button opens a modal dialog and click() returns only
    // after it is closed. The timer then acts on the dialog from within its event loop.
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<ChangeResponsibleDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        // User 1 is found by the item's data, not by position, so the order of the list does not
        // matter.
        dlg->dbLookupComboBox->setCurrentIndex(dlg->dbLookupComboBox->findData(1));
        dlg->cbNewTask->setChecked(true);
        dlg->bbYes->click();
    });
    ContactTasksWindow::instance()->changeResponsibleButton->click();
    EXPECT_EQ(scalar(QStringLiteral("select id_user from Contact_Responsible where id_contacts=%1").arg(contact)).toInt(), 1);
    // The ticked cbNewTask makes the hand-over create a reminder, and it belongs to the new
    // responsible, not to olga.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from UserTask where id_user=1 and id_contacts=%1").arg(contact)).toInt(), 1);
    // The second entry also carries olga's id: the journal records who made the change, not who
    // received the contact.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from journal_task where id_user=%1").arg(olga)).toInt(), 2);

    // The journal lists both changes.
    ContactTasksWindow::instance()->chooseResponsible(1);
    ContactTasksWindow::instance()->reloadForTree();
    ASSERT_EQ(ContactTasksWindow::instance()->listRowCount(), 1);
    ContactTasksWindow::instance()->gridForContacts->setCurrentSourceRow(0);
    // Starts at -1 so that a dialog that never appeared is told apart from an empty journal, which
    // would give 0. Capturing it by reference is sound because click() returns after the dialog
    // has closed, while the variable is still alive.
    int shown = -1;
    QTimer::singleShot(0, [&shown] {
        auto* dlg = qobject_cast<ContactWorkJournalDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        shown = dlg->qryJournTask->rowCount();
        dlg->btnClose->click();
    });
    ContactTasksWindow::instance()->tbJournale->click();
    EXPECT_EQ(shown, 2);
    // Nothing in the whole run may have raised a message, as a refused right or a failed statement
    // might do.
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('|').toStdString();
}

// The scheme's administration, a reorder, the current tasks and a hand-over
// with its return, all on the ordinary login.
TEST_F(WorkflowLogin, OrdinaryUserAdministersAndHandsOver)
{
    // Her role shows her the lists of states and stages.
    conn.exec(QStringLiteral("insert into tMenuRole (id_menu, id_role) values (105, 2), (106, 2)"));
    // The menu rows are written before the log-in, so they are already there whenever the session
    // reads her role.
    ASSERT_TRUE(logIn());
    auto* list = new StateListDialog;
    list->show();
    dialogs.queueInput(QStringLiteral("Первое"));
    list->tbPlusClick();
    dialogs.queueInput(QStringLiteral("Второе"));
    list->tbPlusClick();
    // The state added first has the lower id, so min(id) is the upper one of the two.
    const int first = scalar(QStringLiteral("select min(id) from ListCondition")).toInt();
    auto* stages = new StageListDialog;
    stages->fillStates();
    // Index 0 is taken to be that same state; the check of id_condition below confirms it.
    stages->dbLookupComboBox->setCurrentIndex(0);
    stages->show();
    auto* dlg = new StageDialog(stages, StageDialog::Mode::NewStage);
    dlg->edName->setText(QStringLiteral("Звонок"));
    // The number of days is left as the dialog proposed it, so this also shows that the proposed
    // value is accepted.
    ASSERT_TRUE(dlg->apply());
    const int stage = scalar(QStringLiteral("select id from TaskCondition where name='Звонок'")).toInt();
    EXPECT_EQ(scalar(QStringLiteral("select id_condition from TaskCondition where id=%1").arg(stage)).toInt(), first);
    // TearDown above does not name these two windows, so the test deletes them itself before going
    // on to the tree.
    delete stages;
    delete list;

    // The stage moves down into the second state.
    workflow::mmCustTaskClick();
    ContactTasksWindow::instance()->structureTree->setCurrentItem(ContactTasksWindow::instance()->treeNode(-stage));
    // This is the only stage of the first state, so there is no neighbour to exchange with and it
    // passes into the next state. With states 4 and 5 its id_condition goes from 4 to 5, hence the
    // comparison with first.
    ContactTasksWindow::instance()->tbBottomClick();
    EXPECT_GT(scalar(QStringLiteral("select id_condition from TaskCondition where id=%1").arg(stage)).toInt(), first);
    delete ContactTasksWindow::instance();

    // The current tasks: olga's reminder.
    conn.exec(QStringLiteral("insert into UserTask (id_contacts, id_user, notes, DateTime, IsExecuted, VTime) "
                             "values (%1, %2, 'позвонить', getdate(), 0, 0)").arg(contact).arg(olga));
    // The reminder is inserted before the window opens, unexecuted and dated now, so that it is
    // part of the list when it is read.
    workflow::mmCurTaskClick();
    ASSERT_NE(CurrentTasksWindow::instance(), nullptr);
    EXPECT_EQ(CurrentTasksWindow::instance()->listRowCount(), 1);
    delete CurrentTasksWindow::instance();

    // Everything handed to user 1, then taken back.
    auto* move = new HandOverDialog;
    move->show();
    // The first argument is the user who gives, the second the one who receives. Both are chosen
    // before the rows are ticked.
    move->chooseUsers(olga, 1);
    // Row 1 is ticked by itself and the loop leaves it out, so the remaining rows of type 0 are
    // ticked once each.
    move->cdDS->setTicked(1, true);
    for (const auto& r : move->cdDS->rows())
        if (r.type == 0 && r.id != 1)
            move->cdDS->setTicked(r.id, true);
    move->btnMoveClick();
    EXPECT_EQ(scalar(QStringLiteral("select id_user from Contact_Responsible where id_contacts=%1").arg(contact)).toInt(), 1);
    // The hand-over leaves two rows here. They are gone again after the return below, which brings
    // the count to 0.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tRemoveManager")).toInt(), 2);
    auto* back = new HandBackDialog;
    back->show();
    // The return starts from the user who holds the contact now, and it finds its own way back to
    // olga: she is not named here.
    back->chooseUser(1);
    back->cdDS->setTicked(1, true);
    for (const auto& r : back->cdDS->rows())
        if (r.type == 0 && r.id != 1)
            back->cdDS->setTicked(r.id, true);
    // The return asks for confirmation, so the answer has to be waiting before the click.
    dialogs.queueResult(Answer::Yes);
    back->btnReturnClick();
    EXPECT_EQ(scalar(QStringLiteral("select id_user from Contact_Responsible where id_contacts=%1").arg(contact)).toInt(), olga);
    EXPECT_EQ(scalar(QStringLiteral("select id_user from UserTask where id_contacts=%1").arg(contact)).toInt(), olga);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tRemoveManager")).toInt(), 0);
    // The messages were not cleared during this test, so the list covers all of it: one success
    // from the hand-over, one from the return, and nothing from the earlier steps.
    EXPECT_EQ(dialogs.messages(), QStringList({QStringLiteral("Передача осуществлена успешно."),
                                               QStringLiteral("Передача осуществлена успешно.")}));
    // Lets events still queued by the windows run now, before TearDown starts to take things away.
    QApplication::processEvents();
}

} // namespace
