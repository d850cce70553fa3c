#include "tests/mainwindow/MainWindowFixture.h"

#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/MainMenu.h"
#include "shell/OutsideAddresses.h"
#include "shell/RetiredDefaults.h"
#include "shell/CrmLoginDialog.h"
#include "tests/support/ScriptedDialogs.h"

#include <QAction>
#include <QDate>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using Startup = MainWindowTest;

namespace {
struct TimerCase {
    const char* fq;           // ReopenTask\FQ (nullptr: missing)
    const char* stopped;      // ReopenTask\bitStopped
    bool taskActive;
    int taskMs;
    const char* gridFq;       // ReopenMainTable\FQ
    bool gridActive;
    int gridMs;
};
} // namespace

TEST_F(Startup, TimerIntervalsFollowTheSettings)
{
    const TimerCase cases[] = {
        {nullptr, nullptr, true, 900000, nullptr, false, 0},
        {"-1", "0", true, 900000, "-1", false, 0},
        {"30", "0", true, 30000, "15", true, 15000},
        {"30", "1", false, 0, "1", true, 1000},
        {"0", "0", false, 0, "0", false, 0},   // no period: the timer stays off
    };
    for (const TimerCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("FQ=%1 bitStopped=%2 grid=%3")
                         .arg(QString::fromLatin1(c.fq ? c.fq : "(missing)"),
                              QString::fromLatin1(c.stopped ? c.stopped : "(missing)"),
                              QString::fromLatin1(c.gridFq ? c.gridFq : "(missing)"))
                         .toStdString());
        Registry root;
        root.deleteKey(QStringLiteral("ReopenTask"));
        root.deleteKey(QStringLiteral("ReopenMainTable"));
        Registry task(QStringLiteral("ReopenTask")), grid(QStringLiteral("ReopenMainTable"));
        if (c.fq)
            task.writeString(QStringLiteral("FQ"), QString::fromLatin1(c.fq));
        if (c.stopped)
            task.writeString(QStringLiteral("bitStopped"), QString::fromLatin1(c.stopped));
        if (c.gridFq)
            grid.writeString(QStringLiteral("FQ"), QString::fromLatin1(c.gridFq));
        main->tmUserTask->stop();
        main->startupTimers();
        EXPECT_EQ(main->tmUserTask->isActive(), c.taskActive);
        if (c.taskActive) {
            EXPECT_EQ(main->tmUserTask->interval(), c.taskMs);
        }
        EXPECT_EQ(main->tMainGriedInterval->isActive(), c.gridActive);
        if (c.gridActive) {
            EXPECT_EQ(main->tMainGriedInterval->interval(), c.gridMs);
        }
    }
    // Missing values get their defaults written.
    Registry root;
    root.deleteKey(QStringLiteral("ReopenTask"));
    root.deleteKey(QStringLiteral("ReopenMainTable"));
    main->startupTimers();
    EXPECT_EQ(Registry(QStringLiteral("ReopenTask")).readString(QStringLiteral("FQ")), QStringLiteral("-1"));
    EXPECT_EQ(Registry(QStringLiteral("ReopenTask")).readString(QStringLiteral("bitStopped")), QStringLiteral("0"));
    EXPECT_EQ(Registry(QStringLiteral("ReopenMainTable")).readString(QStringLiteral("FQ")), QStringLiteral("-1"));
}

TEST_F(Startup, ChatAndMailTimersFollowTheirSettings)
{
    const int user = addUser(QStringLiteral("chatter"), {2});
    grantMenu(2, {2, 110, 143});   // "Прохождение контакта" > "Напоминания" > "Беседа"
    // A POP3 account whose check switch and period are not filled in.
    conn.exec(QStringLiteral("insert into CONSTANTS_POP3 (id_user) values (%1)").arg(user));
    conn.exec(QStringLiteral("insert into POP3_BYTE (BytePop3) values (0)"));
    startAs(user);
    ScriptedDialogs dialogs;
    runStartup();
    ASSERT_TRUE(main->toolButton(QStringLiteral("tbChat"))->shown());
    EXPECT_FALSE(main->tmPOP3->isActive());
    EXPECT_EQ(main->tmPOP3->interval(), 3600000);
    // A new user gets the default sending row: a mailing check every 10 minutes.
    EXPECT_TRUE(main->tmBigZadanie->isActive());
    EXPECT_EQ(main->tmBigZadanie->interval(), 600000);
    EXPECT_EQ(smtpPort, QStringLiteral("25"));

    const std::pair<const char*, int> chat[] = {{nullptr, 60000}, {"2", 5000}, {"30", 30000}, {"x", 60000}};
    for (const auto& [sec, ms] : chat) {
        SCOPED_TRACE(sec ? sec : "(missing)");
        Registry root;
        if (sec)
            root.writeString(QStringLiteral("Talk_Sec"), QString::fromLatin1(sec));
        else
            root.deleteValue(QStringLiteral("Talk_Sec"));
        main->startupModules();
        EXPECT_TRUE(main->tmChat->isActive());
        EXPECT_EQ(main->tmChat->interval(), ms);
    }

    conn.exec(QStringLiteral("update POP3_BYTE set CheckPop3 = 1, MinPop3 = 5"));
    main->startupWorkspace();
    EXPECT_TRUE(main->tmPOP3->isActive());
    EXPECT_EQ(main->tmPOP3->interval(), 300000);
}

TEST_F(Startup, RegistersTheSessionRowAndTheSessionTable)
{
    const int user = addUser(QStringLiteral("session user"), {1});
    startAs(user);
    ScriptedDialogs dialogs;
    runStartup();

    ASSERT_GT(main->sessionStatId, 0);
    db::Query row(conn, QStringLiteral("select id_user, Date, DateBegin, DateEnd from tUserStat where id = :@id"));
    row.setParam(QStringLiteral("id"), main->sessionStatId);
    row.open();
    ASSERT_EQ(row.recordCount(), 1);
    EXPECT_EQ(row.fieldByName(QStringLiteral("id_user")).toInt(), user);
    EXPECT_EQ(row.fieldByName(QStringLiteral("Date")).toDateTime(), QDateTime(QDate::currentDate(), QTime(0, 0)));
    EXPECT_FALSE(row.fieldByName(QStringLiteral("DateBegin")).isNull());
    EXPECT_TRUE(row.fieldByName(QStringLiteral("DateEnd")).isNull());
    EXPECT_EQ(main->sessionDataBase, dbName);
    EXPECT_TRUE(main->userSessionStarted);

    auto sessionUser = [this] {
        db::Query q(main->mainADOConnection,
                    QStringLiteral("select tarvix_session_user() as u, (select count(*) from tarvix_sessioninfo) as n"));
        q.open();
        return std::make_pair(q.fieldByName(QStringLiteral("u")).toInt(), q.fieldByName(QStringLiteral("n")).toInt());
    };
    EXPECT_EQ(sessionUser(), std::make_pair(user, 1));

    // A second start drops the earlier table and makes it again with one row.
    main->startupSession();
    EXPECT_EQ(sessionUser(), std::make_pair(user, 1));

    // A new server session (reconnect) gets the table again.
    const int before = main->mainADOConnection.serverPid();
    main->mainADOConnection.reconnect();
    ASSERT_NE(main->mainADOConnection.serverPid(), before);
    EXPECT_EQ(sessionUser(), std::make_pair(user, 1));
}

TEST_F(Startup, FolderlessContactsGoIntoOneLeafFolderQuickly)
{
    // Root 1 has the child 2, which has the child 3 (the first folder without children).
    conn.exec(QStringLiteral("insert into tree (id_tree, name, id_parent) values (2, 'a', 1), (3, 'b', 2), (4, 'c', 1)"));
    conn.exec(QStringLiteral("insert into Contacts (id_contacts) select g from generate_series(1, 100000) g"));
    conn.exec(QStringLiteral("insert into linksTreeContacts (id_contacts, id_tree) values (7, 4)"));
    ScriptedDialogs dialogs;
    QElapsedTimer t;
    t.start();
    runStartup();
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from linksTreeContacts where id_tree = 3")).toInt(), 99999);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from linksTreeContacts where id_contacts = 7")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from linksTreeContacts")).toInt(), 100000);
}

// Linking contacts in no folder is the start's housekeeping: an ordinary
// user whose rights refuse the first folder without sub-folders (closed, or
// read-only) still gets his whole start, the contacts staying as they are,
// and the administrator's next start links them there.
TEST_F(Startup, AUserWhoMayNotLinkFolderlessContactsStillStarts)
{
    // Root 1 has the child 2, which has the child 3 (the first folder without children).
    conn.exec(QStringLiteral("insert into tree (id_tree, name, id_parent) values (2, 'a', 1), (3, 'b', 2), (4, 'c', 1)"));
    conn.exec(QStringLiteral("insert into Contacts (id_contacts) values (1), (2)"));
    conn.exec(QStringLiteral("insert into linksTreeContacts (id_contacts, id_tree) values (1, 4)"));
    const int user = addUser(QStringLiteral("Оператор"), {2});
    const testdb::TestLogin& login = makeLogin(QStringLiteral("tx_folderless"));
    const struct {
        const char* why;
        int den, readOnly;
    } cases[] = {{"the folder is closed to him", 0, 0}, {"the folder is read-only to him", 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        conn.exec(QStringLiteral("delete from tTreeDen where id_role = 2; "
                                 "insert into tTreeDen (id_tree, id_role, Den, ReadOnly) "
                                 "select id_tree, 2, case when id_tree = 3 then %1 else 1 end, "
                                 "case when id_tree = 3 then %2 else 0 end from tree")
                      .arg(c.den)
                      .arg(c.readOnly));
        helper.reset();
        main = std::make_unique<MainWindow>();
        main->mainADOConnection.open(login.params(dbName));
        signInAs(main->mainADOConnection, user);
        currentUserId = user;
        helper = std::make_unique<shared::Module>();
        ScriptedDialogs dialogs;
        runStartup();
        EXPECT_EQ(dialogs.messages(), QStringList());
        EXPECT_GT(main->sessionStatId, 0);   // the start went on to its end
        EXPECT_TRUE(main->menuItem(QStringLiteral("mmExit"))->isVisible());
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from linksTreeContacts where id_contacts = 2")).toInt(), 0);
    }

    startAs(1);
    ScriptedDialogs dialogs;
    runStartup();
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(id_tree::text, ',') from linksTreeContacts "
                                    "where id_contacts = 2")).toString(),
              QStringLiteral("3"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from linksTreeContacts")).toInt(), 2);
}

// The settings an administrator left for the user in the company database
// are taken once at his start: read into the workstation's settings and
// removed; those left for another user stay his.
TEST_F(Startup, TakesTheReminderSettingsLeftByAnAdministrator)
{
    const QString name = QStringLiteral("Напоминаемый %1").arg(dbName);
    const int user = addUser(name, {1});
    const int other = addUser(QStringLiteral("Другой %1").arg(dbName), {1});
    conn.exec(QStringLiteral("insert into tUserTaskSetting (FQ, bitStopped, bitText, bitBlick, UserName, id_user) "
                             "values ('45', '0', '1', '0', 'x', %1), ('30', '1', '0', '0', 'y', %2)").arg(user).arg(other));
    startAs(user);
    ScriptedDialogs dialogs;
    runStartup();

    Registry task(QStringLiteral("ReopenTask"));
    EXPECT_EQ(task.readString(QStringLiteral("FQ")), QStringLiteral("45"));
    EXPECT_EQ(task.readString(QStringLiteral("bitText")), QStringLiteral("1"));
    EXPECT_TRUE(main->tmUserTask->isActive());
    EXPECT_EQ(main->tmUserTask->interval(), 45000);
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(id_user::text, ',') from tUserTaskSetting")).toString(),
              QString::number(other));
}

TEST_F(Startup, AUserWithoutRolesIsToldAndSeesNoMenu)
{
    addUser(QStringLiteral("nobody"), {});
    const int user = scalar(QStringLiteral("select id_user from tUser where name = 'nobody'")).toInt();
    startAs(user);
    ScriptedDialogs dialogs;
    main->show();   // showing the window runs the start-up
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("Для пользователя \"nobody\" не определены права доступа. "
                                         "Обратитесь к администратору системы.")});
    EXPECT_EQ(visibleItems(), "mmExit mmExitYes");   // leaving is always possible
    EXPECT_EQ(shownButtons(), "");
    EXPECT_FALSE(main->leftToolBar->isVisibleTo(main.get()));
    EXPECT_EQ(main->leftTreeListPopup, nullptr);
    EXPECT_GT(main->sessionStatId, 0);   // the start-up went on
}

// A start-up step the database cannot carry is no silent half-started
// window: the user is told which step failed and why. A failure before the
// workspace ends the start-up; the workspace's failure (menus left hidden)
// is told and the start-up goes on.
TEST_F(Startup, AStepTheDatabaseCannotCarryIsToldWithItsReason)
{
    struct Case {
        const char* breaks;
        const char* mends;
        const char* step;
        const char* object;
        bool goesOn;
    };
    const Case cases[] = {
        {"alter table tUserTaskSetting rename column id_user to id_user_gone",
         "alter table tUserTaskSetting rename column id_user_gone to id_user",
         "параметры пользователя", "id_user", false},
        {"alter table tUserTimeReadOnly rename to tUserTimeReadOnlyGone",
         "alter table tUserTimeReadOnlyGone rename to tUserTimeReadOnly", "рабочая область и права на меню",
         "tusertimereadonly", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        conn.exec(QString::fromLatin1(c.breaks));
        startAs(1);
        ScriptedDialogs dialogs;
        main->show();
        ASSERT_EQ(dialogs.messages().size(), 1) << dialogs.messages().join(QLatin1Char('\n')).toStdString();
        const QString told = dialogs.messages().first();
        EXPECT_TRUE(told.startsWith(QStringLiteral("Главное окно запущено не полностью: не выполнен шаг запуска «%1».")
                                        .arg(QString::fromUtf8(c.step))))
            << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("«%1»").arg(QString::fromLatin1(c.object)))) << told.toStdString();
        EXPECT_EQ(main->sessionStatId > 0, c.goesOn);
        conn.exec(QString::fromLatin1(c.mends));
    }
}

// A new user: the login dialog and then the main window's start-up, with an
// empty settings folder, use no address outside this computer.
TEST_F(Startup, NothingLeavesTheComputerWithEmptySettings)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    expectNothingLeavesTheComputer(empty.path());
}

// An address set by hand is read trimmed; an empty one is not set, the rates
// service's too.
TEST(OutsideAddresses, AnAddressSetByHandIsReadTrimmed)
{
    const struct {
        const char* group;
        const char* name;
        const char* stored;
        QString (*read)();
        const char* expected;
    } cases[] = {
        {"Network", "DiscoveryAddress", "", outside::discovery, ""},
        {"Network", "DiscoveryAddress", "127.0.0.1:1434", outside::discovery, "127.0.0.1:1434"},
        {"Network", "DnsFallback", " ", outside::dnsFallback, ""},
        {"Calculator", "Address", " http://127.0.0.1:8080 ", outside::calculator, "http://127.0.0.1:8080"},
        {"Currency", "RatesService", "", outside::ratesService, ""},
        {"Currency", "RatesService", "http://127.0.0.1:8081", outside::ratesService, "http://127.0.0.1:8081"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.stored);
        Registry reg(QString::fromLatin1(c.group));
        const QString name = QString::fromLatin1(c.name);
        const QString kept = reg.readString(name);
        reg.writeString(name, QString::fromLatin1(c.stored));
        EXPECT_EQ(c.read(), QString::fromLatin1(c.expected));
        reg.writeString(name, kept);
    }
}

// The defaults an older release wrote into the settings on its own are
// cleared at the first start of this release; values set by hand (other than
// the old default) and the defaults this release still has stay. It happens
// once: a value the user sets afterwards is his, whatever it is.
TEST(RetiredDefaults, ClearedOnceAtTheFirstStartAndValuesSetByHandKept)
{
    const QString keptFolder = QFileInfo(Registry::filePath()).absolutePath();
    struct Value {
        const char* group;
        const char* name;
        const char* value;
    };
    const Value retiredDefaults[] = {
        // (the old defaults that were outside addresses are not written here:
        // tests name loopback addresses only; they are cleared by the same rule)
        {"Network", "ChatPort", "23571"},
        {"Update", "VersionPage", "https://www.tarvix-crm.example/version.html"},
        {"Update", "Site", "https://www.tarvix-crm.example"},
        {"Calculator", "Address", "https://www.tarvix-crm.example"},
    };
    const Value kept[] = {
        {"Network", "DiscoveryAddress", "127.0.0.1:1434"},
        {"Update", "Site", " http://127.0.0.1:8080 "},
        {"Currency", "RatesService", "http://127.0.0.1:8081"},
        {"Currency", "TimeoutSec", "20"},
        {"Update", "DownloadTimeoutSec", "20"},
        {"frmPassword", "Servers", "127.0.0.1"},
    };
    const auto write = [](const Value& v) { Registry(QString::fromLatin1(v.group)).writeString(QString::fromLatin1(v.name), QString::fromLatin1(v.value)); };
    const auto exists = [](const Value& v) { return Registry(QString::fromLatin1(v.group)).valueExists(QString::fromLatin1(v.name)); };
    const auto read = [](const Value& v) { return Registry(QString::fromLatin1(v.group)).readString(QString::fromLatin1(v.name)); };

    {
        QTemporaryDir written;
        ASSERT_TRUE(written.isValid());
        Registry::setFolder(written.path());
        QStringList expected;
        for (const Value& v : retiredDefaults) {
            write(v);
            expected << QString::fromLatin1(v.group) + QLatin1Char('\\') + QString::fromLatin1(v.name);
        }
        EXPECT_EQ(retired::clearOnce(), expected);
        for (const Value& v : retiredDefaults)
            EXPECT_FALSE(exists(v)) << v.group << '\\' << v.name;
        // Typed again by the user after the first start: his choice.
        write(retiredDefaults[0]);
        EXPECT_EQ(retired::clearOnce(), QStringList());
        EXPECT_EQ(read(retiredDefaults[0]), QString::fromLatin1(retiredDefaults[0].value));
    }
    {
        QTemporaryDir handSet;
        ASSERT_TRUE(handSet.isValid());
        Registry::setFolder(handSet.path());
        for (const Value& v : kept)
            write(v);
        EXPECT_EQ(retired::clearOnce(), QStringList());
        for (const Value& v : kept)
            EXPECT_EQ(read(v), QString::fromLatin1(v.value)) << v.group << '\\' << v.name;
    }
    Registry::setFolder(keptFolder);
}
