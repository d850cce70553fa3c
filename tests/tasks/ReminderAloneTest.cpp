// The reminders with a main window of the test's own (TestMainWindow): the
// program links no MainWindow, so the reminder windows show that they need no
// more of the main window than IMainWindow offers.
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/MainMenu.h"
#include "tasks/TaskMain.h"
#include "tasks/TaskWindows.h"
#include "tasks/ReminderDialog.h"
#include "tasks/ReminderJournalWindow.h"
#include "tests/support/PgFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestMainWindow.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <gtest/gtest.h>
#include <memory>

class ReminderAloneTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        Registry reg(QStringLiteral("ReopenTask"));
        reg.writeString(QStringLiteral("bitText"), QStringLiteral("1"));
        reg.writeString(QStringLiteral("bitBlick"), QStringLiteral("1"));
        Registry().deleteKey(QStringLiteral("frmUserTask"));
        Registry().deleteKey(QStringLiteral("frmUserTaskList"));
        currentUserId = 1;
        main = std::make_unique<TestMainWindow>(conn);
        installTaskWindows();
        db::Query q(conn, QStringLiteral("insert into tree (name, id_parent, id_user, IntSort) "
                                         "values ('Клиенты', 1, 1, 0) returning id_tree"));
        q.open();
        folder = q.fieldByName(QStringLiteral("id_tree")).toInt();
        conn.exec(QStringLiteral("insert into tTreeDen (id_tree, id_role, Den, ReadOnly) values (%1, 1, 1, 0)").arg(folder));
    }
    void TearDown() override
    {
        delete ReminderDialog::instance();
        delete ReminderJournalWindow::instance();
        userTaskEditMode = 0;
        taskFromGrid = false;
        main.reset();
        currentUserId = 0;
        DbTest::TearDown();
    }
    int contact()
    {
        const int id = insertContact({});
        conn.exec(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)").arg(folder).arg(id));
        return id;
    }
    // A reminder of user 1 due `minutes` from now; its key.
    qint64 reminder(int contactId, int minutes)
    {
        db::Query q(conn, QStringLiteral("insert into UserTask (id_contacts, id_user, notes, big_notes, DateTime, IsExecuted, "
                                         "VTime, bitExcellent, GroupNumber) values (:@c, 1, 'Звонок', '', "
                                         "getdate() + interval '%1 minutes', 0, 0, 0, "
                                         "'{' || upper(gen_random_uuid()::text) || '}') returning id_usertask")
                              .arg(minutes));
        q.setParam(QStringLiteral("c"), contactId);
        q.open();
        return q.fieldByName(QStringLiteral("id_usertask")).toLongLong();
    }

    std::unique_ptr<TestMainWindow> main;
    ScriptedDialogs dialogs;
    int folder = 0;
};

// The grid's popup "Напоминание" takes the rows selected in the main
// window's grid; saving writes one reminder per contact and leaves the grid
// on the contact it stood on.
TEST_F(ReminderAloneTest, GridPopupRemindsTheSelectedContacts)
{
    const QList<int> ids{contact(), contact(), contact()};
    main->showFolder(folder);
    ASSERT_EQ(main->gridRowCount(), 3);
    GridView* grid = main->contactsGrid();
    QItemSelectionModel* sel = grid->view()->selectionModel();
    grid->view()->setCurrentIndex(grid->gridModel()->indexForSourceRow(grid->gridModel()->sourceRowAt(2)));
    sel->clearSelection();
    for (int r : {0, 2})
        sel->select(grid->gridModel()->indexForSourceRow(grid->gridModel()->sourceRowAt(r)),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    main->menuItem(QStringLiteral("pmmUserTask"))->trigger();
    ASSERT_NE(ReminderDialog::instance(), nullptr);
    QStringList keys = ReminderDialog::instance()->listKeys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QString::number(ids[0]), QString::number(ids[2])}));

    ReminderDialog::instance()->edText->setText(QStringLiteral("Позвонить"));
    ReminderDialog::instance()->bbYes->click();
    db::Query saved(conn, QStringLiteral("select id_contacts from UserTask where id_user = 1 and notes = 'Позвонить' "
                                         "order by id_contacts"));
    saved.open();
    QList<int> reminded;
    for (saved.first(); !saved.eof(); saved.next())
        reminded << saved.fieldByName(QStringLiteral("id_contacts")).toInt();
    EXPECT_EQ(reminded, (QList<int>{ids[0], ids[2]}));
    EXPECT_TRUE(dialogs.messages().contains(strsContSuc));
    EXPECT_EQ(ReminderDialog::instance(), nullptr);
    EXPECT_EQ(main->gridContactId(), ids[2]);
}

// The main window's reminder timer finds the reminders due within the
// window's lead time; the journal opened by its menu item stops the blink,
// and its contact button leads the main window to the contact.
TEST_F(ReminderAloneTest, TimerUsesTheWindowsLeadTimeAndTheJournalLeadsToTheContact)
{
    const int c = contact();
    const qint64 key = reminder(c, 10);
    main->show();
    for (const auto& [lead, due] : {std::pair{5, false}, std::pair{15, true}}) {
        main->minutesBefore = lead;
        QMetaObject::invokeMethod(main->reminderTimer(), "timeout");
        EXPECT_EQ(reminders::blinking(), due) << lead;
    }
    // The journal lists the reminders due before tomorrow: the reminder is
    // made overdue, so that it is listed also when it would fall due after
    // midnight.
    db::Query overdue(conn, QStringLiteral("update UserTask set DateTime = getdate() - interval '1 minute' "
                                           "where id_usertask = :@id"));
    overdue.bind(QStringLiteral("id"), key).run();
    main->menuItem(QStringLiteral("mmListsTask"))->trigger();
    EXPECT_FALSE(reminders::blinking());
    ASSERT_NE(ReminderJournalWindow::instance(), nullptr);
    EXPECT_TRUE(ReminderJournalWindow::instance()->isVisible());
    ASSERT_TRUE(ReminderJournalWindow::instance()->locate(key));
    ReminderJournalWindow::instance()->sbUserClick();
    EXPECT_EQ(main->shownContacts, QList<qint64>{c});
}
