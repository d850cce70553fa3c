#include "tests/mysqlwizard/MySqlWizardFixture.h"

#include "exchange/MySqlTransferCheck.h"
#include "exchange/MySqlImportEngine.h"
#include "exchange/MySqlImportWizard.h"
#include "platform/db/Query.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/Waits.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTimer>

namespace {

class Check : public MySqlWizardTest {
protected:
    void SetUp() override
    {
        MySqlWizardTest::SetUp();
        main->tmChat->setInterval(60000);
        main->tmChat->stop();
    }
    void TearDown() override
    {
        if (MySqlImportEngine* engine = mysqlcheck::engine())
            engine->wait();
        QApplication::processEvents();
        delete mysqlcheck::engine();
        MySqlWizardTest::TearDown();
    }
    // A port nothing listens on while the test runs (a port closed again
    // after a listen may be taken by another test's server meanwhile).
    static int deadPort() { return peers::freeTcpPort(); }
    void settingsTo(int port)
    {
        MySqlImportSettings s;
        s.serverHost = QStringLiteral("127.0.0.1");
        s.serverPort = QString::number(port);
        if (maria()) {
            s.login = maria()->user;
            s.serverPassword = maria()->password;
        }
        s.curDb = QStringLiteral("shop");
        s.save(conn);
    }
    void schedule(int checkMySql, int minutes, const QString& stampSql)
    {
        run(QStringLiteral("insert into MySqlCheck (id_user, CheckMySql, CheckMin, DateOldCheck) values (1, %1, %2, %3)")
                .arg(checkMySql).arg(minutes).arg(stampSql));
    }
    // One tick of tmChat, and the run it may have started, to its end.
    void tick()
    {
        main->tmChatTimer();
        QElapsedTimer t;
        t.start();
        while (mysqlcheck::running() && t.elapsed() < testwait::hungMs)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QStringList events() { return column("select Event from MySqlKeyLog order by id"); }
    QWidget* panel() { return mysqlcheck::statusPanel(); }
};

} // namespace

// The schedule as a table: no row, the switch off, an interval not yet
// passed say no; a passed interval or CheckMin 0 run the import. A failed
// connection logs its three events, and the status line goes again.
TEST_F(Check, ScheduleDecidesAndAFailedConnectionIsLogged)
{
    settingsTo(deadPort());
    struct Case {
        const char* name;
        int checkMySql;
        int minutes;
        const char* stamp;   // null: no row for the user
        bool runs;
    };
    const Case cases[] = {
        {"no row", 0, 0, nullptr, false},
        {"switched off", 0, 0, "getdate()", false},
        {"10 of 15 minutes", 1, 15, "getdate() - interval '10 minutes'", false},
        {"16 of 15 minutes", 1, 15, "getdate() - interval '16 minutes'", true},
        {"never stamped", 1, 15, "null", true},
        {"every tick", 1, 0, "getdate()", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run("delete from MySqlCheck; delete from MySqlKeyLog");
        if (c.stamp)
            schedule(c.checkMySql, c.minutes, QString::fromLatin1(c.stamp));
        tick();
        EXPECT_TRUE(main->tmChat->isActive());
        if (!c.runs) {
            EXPECT_EQ(events(), QStringList());
            continue;
        }
        const QStringList log = events();
        ASSERT_EQ(log.size(), 3);
        EXPECT_TRUE(log[0].startsWith("Перенос данных из MySql-сервера "));
        EXPECT_TRUE(log[1].startsWith("Проверяем коннект "));
        EXPECT_EQ(log[2], "Процедура MySqlConnect=false, нет соединения");
        EXPECT_TRUE(panel()->isHidden());
        EXPECT_TRUE(panel()->findChild<QPlainTextEdit*>("memoPost")->toPlainText().isEmpty());
    }
    // CheckMin 0: the next tick runs again.
    tick();
    EXPECT_EQ(events().size(), 6);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

// While the wizard exists no tick does anything; closing it switches the
// timer on. While the status panel shows for the mail, the check waits too.
TEST_F(Check, WizardAndStatusPanelHoldTheCheck)
{
    settingsTo(deadPort());
    schedule(1, 0, "getdate()");
    main->openRegisteredWindow("MySqlImportWizard");
    ASSERT_TRUE(MySqlImportWizard::instance());
    run("delete from MySqlKeyLog");
    main->tmChat->stop();
    tick();
    EXPECT_EQ(events(), QStringList());
    EXPECT_FALSE(main->tmChat->isActive());
    MySqlImportWizard::instance()->close();
    QApplication::processEvents();
    EXPECT_TRUE(main->tmChat->isActive());

    main->tmChat->stop();
    panel()->show();
    tick();
    EXPECT_EQ(events(), QStringList());
    EXPECT_FALSE(main->tmChat->isActive());
    panel()->hide();
    tick();
    EXPECT_EQ(events().size(), 3);
}

// An error inside the run is logged and becomes a notice on the status bar,
// never a modal message; the next tick tries again.
TEST_F(Check, ErrorsAreNoticesNotMessages)
{
    ASSERT_TRUE(maria()) << s_whyNot.toStdString();
    maria()->recreateDatabase(QStringLiteral("shop"));
    maria()->exec(QStringLiteral("CREATE TABLE shop.orders (id int primary key, name varchar(100))"));
    maria()->exec(QStringLiteral("INSERT INTO shop.orders VALUES (1, 'Анна'), (2, 'Борис')"));
    settingsTo(maria()->port);
    run("insert into MySqlId (id, TableName, ColumnName, CurValue) values (1, 'orders', 'id', '');"
        "insert into MySqlColumn (id, ColumnMySql, ColumnCrm, TableCrm, ColumnCrmRus, TableMySql) "
        "values (1, 'name', 'Edit1', 'Contacts', 'Контакты.Имя', 'orders')");
    schedule(1, 0, "null");
    tick();
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_FALSE(main->statusBar()->currentMessage().isEmpty());
    EXPECT_TRUE(panel()->isHidden());
    EXPECT_TRUE(main->tmChat->isActive());
    EXPECT_EQ(column("select coalesce(CurValue, '') from MySqlId"), QStringList({""}));
    EXPECT_EQ(scalar("select count(*) from Contacts").toInt(), 0);
}

// A run of 100,000 rows works off the GUI thread: the window's timers keep
// ticking while it goes, and every row arrives.
TEST_F(Check, LongRunKeepsTheWindowAlive)
{
    ASSERT_TRUE(maria()) << s_whyNot.toStdString();
    const int n = qEnvironmentVariableIntValue("TARVIX_MYSQL_CHECK_ROWS") > 0
                      ? qEnvironmentVariableIntValue("TARVIX_MYSQL_CHECK_ROWS") : 100000;
    maria()->recreateDatabase(QStringLiteral("shop"));
    maria()->exec(QStringLiteral("CREATE TABLE shop.visits (id int primary key, name varchar(100), note varchar(100))"));
    maria()->exec(QStringLiteral("INSERT INTO shop.visits SELECT seq, 'Анна', concat('визит ', seq) FROM shop.seq_1_to_%1").arg(n));
    const qint64 anna = insertContact({{"Edit1", "Анна"}});
    settingsTo(maria()->port);
    run("insert into MySqlId (id, TableName, ColumnName, CurValue) values (1, 'visits', 'id', '0');"
        "insert into MySqlColumn (id, ColumnMySql, ColumnCrm, TableCrm, ColumnCrmRus, TableMySql) "
        "values (1, 'note', 'Message', 'HISTORYCONTACTS', 'История контакта.Сообщение', 'visits');"
        "insert into MySqlKeyLink (id, MySqlField, MsSqlFieldEng, MsSqlFieldRus) values (1, 'name', 'Edit1', 'Имя')");
    schedule(1, 0, "null");

    // The window's own timer goes on ticking while the run is going: a beat
    // that finds the run still going came through the event loop meanwhile
    // (a beat at every turn of the loop, however quick the run).
    QTimer beat;
    beat.setInterval(0);
    int beatsWhileRunning = 0;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        if (mysqlcheck::running())
            ++beatsWhileRunning;
    });
    beat.start();
    tick();
    beat.stop();
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from HistoryContacts where id_contacts=%1").arg(anna)).toInt(), n);
    EXPECT_EQ(column("select CurValue from MySqlId"), QStringList({QString::number(n)}));
    EXPECT_GT(beatsWhileRunning, 0);
}
