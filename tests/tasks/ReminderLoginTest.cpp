// Reminders on an ordinary login (a member of the user role), and the
// login's return of repeating reminders.
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/MainWindow.h"
#include "shell/CrmLoginDialog.h"
#include "platform/widgets/GridView.h"
#include "tasks/TaskGrid.h"
#include "tasks/TaskMain.h"
#include "tasks/TaskWindows.h"
#include "tasks/TaskNamesDialog.h"
#include "tasks/ReminderDialog.h"
#include "tasks/ReminderJournalWindow.h"
#include "tests/tasks/LoginFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <atomic>

namespace {

class ReminderLogin : public OrdinaryLoginTest {
protected:
    ReminderLogin() : OrdinaryLoginTest("tx_tasks") {}

    void SetUp() override
    {
        OrdinaryLoginTest::SetUp();
        Registry(QStringLiteral("ReopenTask")).writeString(QStringLiteral("bitText"), QStringLiteral("1"));
        conn.exec(QStringLiteral("insert into UserTaskCreate (id_user, CreateTask) values (%1, 0)").arg(olga));
        contact = insertContact({});
    }
    void TearDown() override
    {
        delete ReminderDialog::instance();
        delete ReminderJournalWindow::instance();
        userTaskEditMode = 0;
        OrdinaryLoginTest::TearDown();
    }
    // A previous login's windows and main window go first.
    bool logIn()
    {
        delete ReminderDialog::instance();
        delete ReminderJournalWindow::instance();
        helper.reset();
        main.reset();
        return OrdinaryLoginTest::logIn();
    }
};

} // namespace

// An ordinary user writes a repeating reminder as done, uses the task list
// and the journal; a later login opens the reminder again once its period
// has passed, and not before.
TEST_F(ReminderLogin, OrdinaryUserWritesRemindersAndRepeatingOnesReturn)
{
    ASSERT_TRUE(logIn());
    ASSERT_EQ(currentUserId, olga);

    auto* guide = new TaskNamesDialog(nullptr);
    ASSERT_TRUE(TaskNamesDialog::mayEdit(olga));
    dialogs.queueInput(QStringLiteral("Звонок"));
    guide->tbPlusClick();
    delete guide;
    ASSERT_EQ(scalar(QStringLiteral("select count(*) from GuideTask where Name='Звонок'")).toInt(), 1);

    // Two repeating reminders (every 3 days) saved as done at 10:00.
    for (int i = 0; i < 2; ++i) {
        reminders::createNewTask(contact, QStringLiteral("текст"), false);
        ASSERT_NE(ReminderDialog::instance(), nullptr);
        ReminderDialog::instance()->edText->setText(QStringLiteral("Звонок"));
        ReminderDialog::instance()->dtTime->setTime(QTime(10, 0));
        ReminderDialog::instance()->edV->setText(QStringLiteral("3"));
        ReminderDialog::instance()->cbIsExecuted->setChecked(true);
        ReminderDialog::instance()->bbYes->click();
        ASSERT_EQ(ReminderDialog::instance(), nullptr) << dialogs.messages().join('|').toStdString();
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from UserTask where IsExecuted=1 and VTime=3 and id_user=%1").arg(olga)).toInt(),
              2);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Shadowing_Task where id_user=%1").arg(olga)).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from INFO_UserTask where id_user_from=0 and id_user_to=%1").arg(olga)).toInt(),
              2);

    // The journal on the ordinary login: every view loads, a reminder is
    // ticked open and done again.
    reminders::mmListsTaskClick();
    ASSERT_NE(ReminderJournalWindow::instance(), nullptr);
    ReminderJournalWindow::instance()->chooseView(1);
    ASSERT_EQ(ReminderJournalWindow::instance()->rows->rowCount(), 2);
    const int doneColumn = ReminderJournalWindow::instance()->rows->columnIndex(QStringLiteral("IsExecuted"));
    ReminderJournalWindow::instance()->gridTask->setCurrentSourceRow(0);
    ReminderJournalWindow::instance()->gridTaskDblClick(doneColumn);
    ReminderJournalWindow::instance()->gridTaskDblClick(doneColumn);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Shadowing_Task")).toInt(), 4);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from UserTask where IsExecuted=1")).toInt(), 2);

    // Three days later: the period of one has passed, of the other not yet.
    const QList<int> keys = [&] {
        QList<int> k;
        db::Query q(conn, QStringLiteral("select id_usertask from UserTask order by id_usertask"));
        q.open();
        for (q.first(); !q.eof(); q.next())
            k << q.fieldByName(QStringLiteral("id_usertask")).toInt();
        return k;
    }();
    conn.exec(QStringLiteral("update UserTask set DateTime = getdate() - interval '3 days' - interval '1 minute' "
                             "where id_usertask=%1").arg(keys[0]));
    conn.exec(QStringLiteral("update UserTask set DateTime = getdate() - interval '3 days' + interval '1 hour' "
                             "where id_usertask=%1").arg(keys[1]));
    ASSERT_TRUE(logIn());
    EXPECT_EQ(scalar(QStringLiteral("select IsExecuted from UserTask where id_usertask=%1").arg(keys[0])).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select IsExecuted from UserTask where id_usertask=%1").arg(keys[1])).toInt(), 1);
}
