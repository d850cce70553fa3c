// Closing the main window: the due-reminder question, the session row and
// the stored layout.
#include "tests/switching/SwitchFixture.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/Abort.h"
#include "tests/support/Waits.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QTimer>

namespace {

// Checks what closing the main window asks, stores and refuses. The setup clears remembered
// registry values, adds two contacts and starts a user session, so every test begins with an open
// session. The tests then close the window and read the outcome from the dialogs, the registry,
// the layout tables and the end date of the session's row, which stays null while the session is
// open.
class ShutdownTest : public SwitchTest {
protected:
    void SetUp() override
    {
        SwitchTest::SetUp();
        // Values remembered from an earlier run could satisfy the checks without anything having
        // been stored by this one.
        for (const char* v : {"Sort_Column", "Sort_Column_Type", "LeftPanel", "MainGridSQL", "Initial_Catalog"})
            Registry().deleteValue(QString::fromLatin1(v));
        contact1 = addContact(1, {{QStringLiteral("Edit1"), QStringLiteral("Анна")}});
        contact2 = addContact(1, {{QStringLiteral("Edit1"), QStringLiteral("Борис")}});
        // The width of 50 differs from the 77 set later, so finding 77 proves that closing wrote
        // it.
        run(QStringLiteral("insert into IdContactsWidth (id_user, W, ColIndex, Visible) values (1, 50, 0, 1)"));
        choose(1);
        main->userSessionStarted = true;
        main->startupSession();
    }
    QVariant sessionEnd(db::Connection& c)
    {
        // The id refers to a row of one particular database, so the caller chooses the connection
        // to look through.
        return scalarIn(c, QStringLiteral("select DateEnd from tUserStat where id = %1").arg(main->sessionStatId));
    }
    int contact1 = 0, contact2 = 0;
};

} // namespace

TEST_F(ShutdownTest, NoDueReminderAsksNothingAndStoresTheSessionsState)
{
    // A reminder of a contact that no longer exists is not due.
    run(QStringLiteral("insert into UserTask (id_user, id_contacts, DateTime, IsExecuted) values (1, 999999, now() - interval '1 day', 0)"));
    main->findChild<QComboBox*>(QStringLiteral("cbFind"))->addItems({QStringLiteral("Анна"), QStringLiteral("Бор")});
    GridView* grid = main->mainDBGrid;
    const int idColumn = grid->columnByName(QStringLiteral("id_contacts"));
    const int nameColumn = grid->columnByName(QStringLiteral("Edit1"));
    ASSERT_GE(idColumn, 0);
    ASSERT_GE(nameColumn, 0);
    // The two widths differ because they are stored in different places: the id column's in
    // IdContactsWidth, the field column's in contacts_design.
    grid->setUserColumnWidth(idColumn, 77);
    grid->setUserColumnWidth(nameColumn, 133);

    EXPECT_TRUE(main->close());
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
    EXPECT_FALSE(sessionEnd(conn).isNull());

    db::Query pos(conn, QStringLiteral("select TreeListColumnId, intID_Contacts, FormOpen from position_forms "
                                       "where id_user = 1 and FormName = 'frmMain'"));
    pos.open();
    ASSERT_FALSE(pos.isEmpty());
    EXPECT_EQ(pos.fieldByName(QStringLiteral("TreeListColumnId")).toInt(), 1);
    EXPECT_EQ(pos.fieldByName(QStringLiteral("intID_Contacts")).toInt(), int(main->gridContactId()));
    EXPECT_EQ(scalar(QStringLiteral("select ColumnWidth from contacts_design where id_user = 1 and field = 'Edit1'")).toInt(), 133);
    EXPECT_EQ(scalar(QStringLiteral("select W from IdContactsWidth where id_user = 1")).toInt(), 77);

    Registry root;
    EXPECT_EQ(root.readString(QStringLiteral("Sort_Column")), QString());
    // An unsorted grid stores an empty value rather than none, so existence is checked apart from
    // the text.
    EXPECT_TRUE(root.valueExists(QStringLiteral("Sort_Column")));
    EXPECT_EQ(root.readString(QStringLiteral("Sort_Column_Type")), QString());
    EXPECT_EQ(root.readString(QStringLiteral("LeftPanel")), QStringLiteral("1"));
    EXPECT_EQ(root.readString(QStringLiteral("MainGridSQL")), QStringLiteral("exec SELECT_CONTACTS :@id_tree, :@id_user"));
    EXPECT_EQ(root.readString(QStringLiteral("Initial_Catalog")), dbName);
    EXPECT_EQ(root.readString(QStringLiteral("DataBase")), dbName);
    // Each remembered search is followed by a carriage return, the last one included.
    EXPECT_EQ(Registry(QStringLiteral("FastFinding")).readString(QStringLiteral("Finding")),
              QStringLiteral("Анна\rБор\r"));
}

TEST_F(ShutdownTest, SortedColumnIsStored)
{
    const int col = main->mainDBGrid->columnByName(QStringLiteral("Edit1"));
    main->mainDBGrid->gridModel()->sortByColumn(col, Qt::DescendingOrder);
    main->close();
    // Compared in lower case, so the spelling of the column name does not matter.
    EXPECT_EQ(Registry().readString(QStringLiteral("Sort_Column")).toLower(), QStringLiteral("edit1"));
    EXPECT_EQ(Registry().readString(QStringLiteral("Sort_Column_Type")), QStringLiteral("csDown"));
}

TEST_F(ShutdownTest, DueReminderAsksAndNoKeepsTheProgramRunning)
{
    // Three minutes ahead is within the lead time of ten minutes set below, so the reminder
    // already counts as due.
    run(QStringLiteral("insert into UserTask (id_user, id_contacts, DateTime, IsExecuted) values (1, %1, now() + interval '3 minutes', 0)")
            .arg(contact1));
    run(QStringLiteral("update USER_CONSTANTS set BeforeJob = 10 where id_user = 1"));
    // The window is already running, so its own copy of the lead time is set along with the table.
    main->reminderLeadMinutes = 10;
    main->show();
    dialogs.queueResult(Answer::Cancel);
    EXPECT_FALSE(main->close());
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_EQ(dialogs.requests()[0].caption, QStringLiteral("Вопрос"));
    EXPECT_EQ(dialogs.texts()[0], QStringLiteral("Обнаружены невыполненные задания. Вы уверены, что желаете выйти из программы?"));
    EXPECT_TRUE(main->isVisible());
    // A refused close must leave the session row open, since the user works on.
    EXPECT_TRUE(sessionEnd(conn).isNull());

    // "Да" ends the program through its normal way out.
    dialogs.clear();
    dialogs.queueResult(Answer::Ok);
    // Queued to run inside exec(), because a request to quit made before the event loop starts has
    // no effect.
    QTimer::singleShot(0, main.get(), [this] { main->close(); });
    // If closing does not end the loop, this does, and the code 99 fails the comparison instead of
    // letting the test hang.
    QTimer::singleShot(testwait::hungMs, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(sessionEnd(conn).isNull());
}

TEST_F(ShutdownTest, AfterASwitchTheSessionRowOfTheLoginsDatabaseIsClosed)
{
    addUserInB(QStringLiteral("user"), password);
    // Gives B an open session row of its own, so that closing a row in the wrong database would
    // show up in the count below.
    connB.exec(QStringLiteral("insert into tUserStat (Date, id_user, DateBegin) values (now(), 1, now())"));
    // Remembered before the switch, because the id must still point to the row in the login's
    // database afterwards.
    const qint64 statId = main->sessionStatId;
    choose(baseB);
    main->lcDBCloseUp();
    ASSERT_EQ(main->mainADOConnection.databaseName(), dbB);
    main->close();
    EXPECT_FALSE(sessionEnd(conn).isNull());
    EXPECT_EQ(scalarIn(connB, QStringLiteral("select count(*) from tUserStat where DateEnd is not null")).toInt(), 0);
    EXPECT_EQ(main->sessionStatId, statId);
}
