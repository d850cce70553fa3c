// Reminders on an ordinary login (a member of the user role), and the
// login's return of repeating reminders.
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/untDMFunction.h"
#include "shell/untMain.h"
#include "shell/untPassword.h"
#include "platform/widgets/TGridView.h"
#include "tasks/TaskGrid.h"
#include "tasks/TaskMain.h"
#include "tasks/TaskWindows.h"
#include "tasks/untGuideTask.h"
#include "tasks/untUserTask.h"
#include "tasks/untUserTaskList.h"
#include "tests/support/PgFixture.h"
#include "tests/support/ScriptedDialogs.h"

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

std::atomic<int> g_reminderLogins{0};

class ReminderLogin : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        Registry(QStringLiteral("ReopenTask")).writeString(QStringLiteral("bitText"), QStringLiteral("1"));
        sqlLogin = QStringLiteral("tx_tasks_%1_%2").arg(QCoreApplication::applicationPid()).arg(++g_reminderLogins);
        testdb::execAdmin(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'sql-pw' IN ROLE tarvix_user").arg(sqlLogin));
        db::Query q(conn, QStringLiteral("select CREATE_NEW_USER('olga', 'olga-pw', '', '', '', '', '', '', '', '') as id"));
        olga = q.run().fieldByName(QStringLiteral("id")).toInt();
        conn.exec(QStringLiteral("insert into tRole (id_role, name) values (2, 'Менеджеры');"
                                 "insert into tUserRole (id_user, id_role) values (%1, 2);"
                                 "insert into tRoleTablePanel (id_role, visible, ExcelVisible, UserMicroVisible) "
                                 "values (2, 1, 1, 1);"
                                 "insert into UserTaskCreate (id_user, CreateTask) values (%1, 0)")
                      .arg(olga));
        contact = insertContact({});
    }
    void TearDown() override
    {
        delete frmUserTask;
        delete frmUserTaskList;
        UserTaskEditMode = 0;
        helper.reset();
        main.reset();
        CurrentUserId = 0;
        DbTest::TearDown();
        testdb::execAdmin(QStringLiteral("DROP ROLE IF EXISTS %1").arg(sqlLogin));
    }
    bool logIn()
    {
        delete frmUserTask;
        delete frmUserTaskList;
        helper.reset();
        main.reset();
        main = std::make_unique<TfrmMain>();
        helper = std::make_unique<TDMFunction>();
        InstallTaskWindows();
        TfrmPassword dlg(main.get());
        dlg.FormShow();
        dlg.cbServers->setEditText(QStringLiteral("127.0.0.1:%1").arg(testdb::tcpPort()));
        dlg.edBase->setText(baseName);
        dlg.rbnamePassword->setChecked(true);
        dlg.edSQLName->setText(sqlLogin);
        dlg.edSQLPassword->setText(QStringLiteral("sql-pw"));
        dlg.edName->setText(QStringLiteral("olga"));
        dlg.edPassword->setText(QStringLiteral("olga-pw"));
        dlg.btnOpen->click();
        return dlg.LoginOk;
    }
    QVariant scalar(const QString& sql)
    {
        db::Query q(conn, sql);
        q.open();
        return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().value(0));
    }

    QString sqlLogin;
    int olga = 0;
    int contact = 0;
    std::unique_ptr<TfrmMain> main;
    std::unique_ptr<TDMFunction> helper;
    ScriptedDialogs dialogs;
};

} // namespace

// An ordinary user writes a repeating reminder as done, uses the task list
// and the journal; a later login opens the reminder again once its period
// has passed, and not before.
TEST_F(ReminderLogin, OrdinaryUserWritesRemindersAndRepeatingOnesReturn)
{
    ASSERT_TRUE(logIn());
    ASSERT_EQ(CurrentUserId, olga);

    auto* guide = new TfrmGuideTask(nullptr);
    ASSERT_TRUE(TfrmGuideTask::MayEdit(olga));
    dialogs.queueInput(QStringLiteral("Звонок"));
    guide->tbPlusClick();
    delete guide;
    ASSERT_EQ(scalar(QStringLiteral("select count(*) from GuideTask where Name='Звонок'")).toInt(), 1);

    // Two repeating reminders (every 3 days) saved as done at 10:00.
    for (int i = 0; i < 2; ++i) {
        reminders::CreateNewTask(contact, QStringLiteral("текст"), false);
        ASSERT_NE(frmUserTask, nullptr);
        frmUserTask->edText->setText(QStringLiteral("Звонок"));
        frmUserTask->dtTime->setTime(QTime(10, 0));
        frmUserTask->edV->setText(QStringLiteral("3"));
        frmUserTask->cbIsExecuted->setChecked(true);
        frmUserTask->bbYes->click();
        ASSERT_EQ(frmUserTask, nullptr) << dialogs.messages().join('|').toStdString();
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from UserTask where IsExecuted=1 and VTime=3 and id_user=%1").arg(olga)).toInt(),
              2);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Shadowing_Task where id_user=%1").arg(olga)).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from INFO_UserTask where id_user_from=0 and id_user_to=%1").arg(olga)).toInt(),
              2);

    // The journal on the ordinary login: every view loads, a reminder is
    // ticked open and done again.
    reminders::mmListsTaskClick();
    ASSERT_NE(frmUserTaskList, nullptr);
    frmUserTaskList->chooseView(1);
    ASSERT_EQ(frmUserTaskList->rows->rowCount(), 2);
    const int doneColumn = frmUserTaskList->rows->columnIndex(QStringLiteral("IsExecuted"));
    frmUserTaskList->gridTask->setCurrentSourceRow(0);
    frmUserTaskList->gridTaskDblClick(doneColumn);
    frmUserTaskList->gridTaskDblClick(doneColumn);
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
