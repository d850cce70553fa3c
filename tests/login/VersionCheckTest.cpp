/*
 * Tests the update check in two layers: the schedule and page-parsing functions alone, then whole
 * runs against a local web server and the version row in the template database. In the fixture,
 * schedule writes the row, publish writes the page, check starts a run and waits for it, and
 * stored reads the row back. The row outlives a test, so each fixture test sets its own schedule
 * before it acts.
 */
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/OutsideAddresses.h"
#include "shell/MainWindow.h"
#include "shell/UpdateCheckScheduleDialog.h"
#include "shell/NewVersionDialog.h"
#include "sql/installer/SchemaInstaller.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/Waits.h"
#include "tests/support/PgFixture.h"
#include "tests/support/ScriptedDialogs.h"

#include <QFile>
#include <QRadioButton>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Whole dates count, not hours. The last check is put at 23:59 and now is 15:30, so one day ago is
// only 15 hours 31 minutes, yet a daily check is due. A month means 31 days: 18 February to 20
// March 2024 is due, 19 February is not. Kind 0 is not due even after 400 days.
TEST(VersionSchedule, DueAfterAWholeDayWeekOrMonth)
{
    const QDateTime now(QDate(2024, 3, 20), QTime(15, 30));
    struct Case { int kind; int daysAgo; bool due; };
    const Case cases[] = {
        {0, 400, false}, {1, 0, false}, {1, 1, true}, {2, 6, false}, {2, 7, true},
        {3, 30, false}, {3, 31, true}, {-1, 10, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(versioncheck::due(c.kind, QDateTime(now.date().addDays(-c.daysAgo), QTime(23, 59)), now), c.due)
            << c.kind << " " << c.daysAgo;
    // A null date makes a daily check due at once, but does not override kind 0.
    EXPECT_TRUE(versioncheck::due(1, QDateTime(), now));   // never checked
    EXPECT_FALSE(versioncheck::due(0, QDateTime(), now));
    // The first flag is the main switch, followed by day, week and month. When several periods are
    // set the longest wins, so day and week together give 2.
    EXPECT_EQ(versioncheck::kindOf(true, true, true, true), 3);
    EXPECT_EQ(versioncheck::kindOf(true, true, true, false), 2);
    EXPECT_EQ(versioncheck::kindOf(true, true, false, false), 1);
    EXPECT_EQ(versioncheck::kindOf(false, true, true, true), 0);
}

// Both markers are required: the third page has a version but no closing body tag, so it gives
// "0", just like a page with no version. Spaces and line breaks around the number are dropped.
TEST(VersionSchedule, PageAnnouncesTheVersionBetweenLastversionAndBodyEnd)
{
    struct Case { QString page, version; };
    const Case cases[] = {
        {QStringLiteral("<html><body>\r\n Lastversion 3.9.4.0\n</body></html>"), QStringLiteral("3.9.4.0")},
        {QStringLiteral("<body>no version here</body>"), QStringLiteral("0")},
        {QStringLiteral("<body>Lastversion 3.9.4.0"), QStringLiteral("0")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(versioncheck::publishedVersion(c.page), c.version) << c.page.toStdString();
    EXPECT_EQ(versioncheck::versionNumber(QStringLiteral("3.9.3.0")), 3930);
    EXPECT_EQ(versioncheck::versionNumber(QStringLiteral("3.x")), 0);
}

// The check against the template's schedule and a version page served by
// Python's http.server on 127.0.0.1.
class VersionCheck : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        testdb::ensureVidoda();
        // The web server has to start before page() is called below, because the address contains
        // its port.
        http = peers::startHttp(site.path());
        main = std::make_unique<MainWindow>();
        main->mainADOConnection.open(params);
        Registry(QStringLiteral("Update")).writeString(QStringLiteral("VersionPage"), page());
    }
    void TearDown() override
    {
        if (NewVersionDialog::instance())
            delete NewVersionDialog::instance();
        main.reset();
        http.reset();
        DbTest::TearDown();
    }
    // Port 1 stands in when there is no server object, so building the address does not
    // dereference a null pointer.
    QString page() const { return QStringLiteral("http://127.0.0.1:%1/version.html").arg(http ? http->port : 1); }
    void publish(const QString& version)
    {
        // Truncate matters because tests publish more than once: a shorter page must not keep the
        // tail of a longer one.
        QFile f(site.path() + QStringLiteral("/version.html"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QStringLiteral("<html>\n<body>\nLastversion %1\n</body>\n</html>\n").arg(version).toUtf8());
    }
    // Version is set to 'old' as a marker, so a test can tell whether the check overwrote it.
    // LastDate is counted back from the database's own clock, the same clock stored() compares
    // with.
    void schedule(bool on, int day, int week, int month, int daysAgo)
    {
        testdb::execAdmin(QStringLiteral("update tVersionNumber set CheckNewVersion = %1, EveryDay = %2, EveryWeek = %3, "
                                         "EveryMonth = %4, Version = 'old', LastDate = now() - interval '%5 days' where id = 1")
                              .arg(on ? 1 : 0)
                              .arg(day)
                              .arg(week)
                              .arg(month)
                              .arg(daysAgo),
                          schema::SchemaInstaller::templateDatabase());
    }
    // Version and whether LastDate is today.
    std::pair<QString, bool> stored()
    {
        db::Connection c;
        // A copy of the fixture's parameters with only the database changed, because the schedule
        // row lives in the template and not in the test's own database.
        db::ConnectParams p = params;
        p.database = schema::SchemaInstaller::templateDatabase();
        c.open(p);
        db::Query q(c, QStringLiteral("select Version, (LastDate::date = current_date)::int as today from tVersionNumber where id = 1"));
        q.open();
        return {q.fieldByName(QStringLiteral("Version")).toString(), q.fieldByName(QStringLiteral("today")).toInt() == 1};
    }
    // Runs one check to its end. The run is a named child of the main window, and the spy on its
    // finished signal keeps the event loop turning until it is done. EXPECT is used because
    // gtest's fatal assertions need a function returning void.
    versioncheck::Outcome check()
    {
        main->checkVersion();
        auto* running = main->findChild<VersionCheckRun*>(QStringLiteral("VersionCheck"));
        EXPECT_NE(running, nullptr);
        if (!running)
            return {};
        QSignalSpy done(running, &VersionCheckRun::finished);
        EXPECT_TRUE(done.wait(testwait::hungMs));
        const versioncheck::Outcome out = running->outcome();
        // The page may be out of reach; the template's schedule never.
        EXPECT_TRUE(out.error.isEmpty()) << out.error.toStdString();
        // The outcome was copied first because it goes with the run. Left in place, this run could
        // be the one findChild returns on the next call.
        delete running;
        return out;
    }

    // Declared before the server that serves it: members are destroyed in reverse order, so the
    // folder outlasts the server.
    QTemporaryDir site;
    std::unique_ptr<peers::Peer> http;
    std::unique_ptr<MainWindow> main;
};

TEST_F(VersionCheck, RunsOnlyWhenDue)
{
    ASSERT_TRUE(http->running() && http->error.isEmpty()) << http->error.toStdString();
    publish(QStringLiteral("3.9.3.0"));
    struct Case { bool on; int day, week, month, daysAgo; bool due; };
    // Week and month are each tried one day short and exactly on time, 6 and 7 days, then 30 and
    // 31. The last row has all periods set but the switch off, so 400 days still cause no check.
    const Case cases[] = {
        {true, 0, 1, 0, 6, false}, {true, 0, 1, 0, 7, true},
        {true, 0, 0, 1, 30, false}, {true, 0, 0, 1, 31, true},
        {false, 1, 1, 1, 400, false},
    };
    for (const Case& c : cases) {
        schedule(c.on, c.day, c.week, c.month, c.daysAgo);
        const versioncheck::Outcome out = check();
        EXPECT_EQ(out.due, c.due) << c.daysAgo;
        EXPECT_EQ(out.downloaded, c.due) << c.daysAgo;
        // A check that is not due leaves the date alone. One that is due moves it to today but
        // keeps 'old', since the published version equals the running one.
        EXPECT_EQ(stored(), std::make_pair(QStringLiteral("old"), c.due)) << c.daysAgo;
    }
    EXPECT_EQ(NewVersionDialog::instance(), nullptr);
}

TEST_F(VersionCheck, NewerVersionShowsTheNoticeAndIsStored)
{
    ASSERT_TRUE(http->running() && http->error.isEmpty()) << http->error.toStdString();
    ASSERT_EQ(MainWindow::fileVersion(), QStringLiteral("3.9.3.0"));
    publish(QStringLiteral("3.9.4.0"));
    schedule(true, 1, 0, 0, 2);
    versioncheck::Outcome out = check();
    EXPECT_TRUE(out.newer);
    ASSERT_NE(NewVersionDialog::instance(), nullptr);
    EXPECT_EQ(NewVersionDialog::instance()->windowTitle(), QStringLiteral("Обновление Tarvix"));
    EXPECT_EQ(NewVersionDialog::instance()->text(),
              QStringLiteral("С нашего сайта Вы можете скачать последнюю версию программы: 3.9.4.0\n"
                             "В данный момент Вы работаете с версией: 3.9.3.0\n\n"
                             "*Настройка проверки обновлений в пункте меню Помощь->Обновление."));
    EXPECT_EQ(stored(), std::make_pair(QStringLiteral("3.9.4.0"), true));
    {
        // No maker's site set: the notice says so and stays.
        ScriptedDialogs dialogs;
        Registry(QStringLiteral("Update")).deleteValue(QStringLiteral("Site"));
        NewVersionDialog::instance()->findChild<QPushButton*>(QStringLiteral("bbSave"))->click();
        EXPECT_EQ(dialogs.messages(), QStringList{outside::notSetText(outside::Which::MakerSite)});
        EXPECT_NE(NewVersionDialog::instance(), nullptr);
    }
    NewVersionDialog::instance()->findChild<QPushButton*>(QStringLiteral("bbNone"))->click();
    // The window goes through Qt's deferred deletion, so those events are delivered explicitly
    // before instance() can be expected to be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(NewVersionDialog::instance(), nullptr);

    publish(QStringLiteral("3.9.3.0"));
    schedule(true, 1, 0, 0, 2);
    out = check();
    EXPECT_TRUE(out.downloaded);
    EXPECT_FALSE(out.newer);
    EXPECT_EQ(NewVersionDialog::instance(), nullptr);
    EXPECT_EQ(stored(), std::make_pair(QStringLiteral("old"), true));
}

TEST_F(VersionCheck, UnreachablePageStillMovesTheLastDate)
{
    // Replaces the fixture's address with a free port, where no server answers.
    Registry(QStringLiteral("Update")).writeString(QStringLiteral("VersionPage"),
                                                   QStringLiteral("http://127.0.0.1:%1/version.html").arg(peers::freeTcpPort()));
    schedule(true, 1, 0, 0, 3);
    const versioncheck::Outcome out = check();
    EXPECT_TRUE(out.due);
    EXPECT_FALSE(out.downloaded);
    // The date moves although the download failed, so the next attempt waits a full period instead
    // of coming at the next start.
    EXPECT_EQ(stored(), std::make_pair(QStringLiteral("old"), true));
}

TEST_F(VersionCheck, ScheduleWindowShowsAndSavesTheChoice)
{
    schedule(true, 0, 1, 0, 1);
    auto* w = new UpdateCheckScheduleDialog(params);
    // isVisible is false for children of a window that is not shown, so the picture checks below
    // need this.
    w->show();
    EXPECT_TRUE(w->findChild<QRadioButton*>(QStringLiteral("rbWeek"))->isChecked());
    w->findChild<QRadioButton*>(QStringLiteral("rbNone"))->click();
    EXPECT_FALSE(w->findChild<QWidget*>(QStringLiteral("im1"))->isVisible());
    EXPECT_TRUE(w->findChild<QWidget*>(QStringLiteral("im2"))->isVisible());
    w->findChild<QPushButton*>(QStringLiteral("bbYes"))->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(UpdateCheckScheduleDialog::instance(), nullptr);
    db::Connection c;
    db::ConnectParams p = params;
    p.database = schema::SchemaInstaller::templateDatabase();
    c.open(p);
    db::Query q(c, QStringLiteral("select CheckNewVersion::text || EveryDay || EveryWeek || EveryMonth as s "
                                  "from tVersionNumber where id = 1"));
    q.open();
    // The digits are switch, day, week and month. The row began as 1010, so 0000 shows that
    // choosing no check clears the weekly flag along with the switch.
    EXPECT_EQ(q.fieldByName(QStringLiteral("s")).toString(), QStringLiteral("0000"));
}
