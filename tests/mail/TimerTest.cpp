#include "mail/Pop3Check.h"
#include "mail/Pop3Receive.h"
#include "mail/MailCheckProgressWindow.h"
#include "platform/db/Query.h"
#include "tests/mail/MailFixture.h"
#include "tests/support/Waits.h"

#include <QLabel>
#include <QLocale>
#include <QSignalSpy>
#include <QTimer>

namespace {

class Pop3Timer : public MailTest {
protected:
    void SetUp() override
    {
        MailTest::SetUp();
        conn.exec("update tUser set postWrite = 1 where id_user = 1");
        main->tmPOP3->setInterval(5 * 60000);   // MinPop3 5
        main->tmPOP3->start();
        check = main->findChild<Pop3Check*>("Pop3Check");
        ASSERT_TRUE(check);
    }
    void lastCheckMinutesAgo(int minutes)
    {
        conn.exec("delete from POST_CHECK");
        db::Query q(conn, "insert into POST_CHECK (id_user, DateCheck) values (2, :@d)");
        q.bind("d", QDateTime::currentDateTime().addSecs(-60 * minutes)).execSQL();
    }
    // One tick of the timer; whether it started a receive (waited for to its end).
    bool tick()
    {
        QSignalSpy done(&Pop3Receiver::instance(), &Pop3Receiver::finished);
        check->tmPOP3Timer();
        if (!Pop3Receiver::instance().running())
            return false;
        EXPECT_TRUE(MailCheckProgressWindow::checkRunning());
        EXPECT_FALSE(main->tmPOP3->isActive());   // off while the receive runs
        check->tmPOP3Timer();                     // a tick meanwhile does nothing
        EXPECT_TRUE(done.wait(testwait::hungMs));
        EXPECT_EQ(done.size(), 1);
        return true;
    }
    Pop3Check* check = nullptr;
};

} // namespace

// MinPop3 5: a check of any user 4 minutes ago skips the tick, 6 minutes ago
// the receive runs; the timer is on again after either.
TEST_F(Pop3Timer, TheIntervalCountsFromTheNewestCheckOfAnyUser)
{
    ScriptedPop3Peer peer(QStringLiteral("normal"), {});
    setAccount(peer.port());
    lastCheckMinutesAgo(4);
    EXPECT_FALSE(tick());
    EXPECT_TRUE(main->tmPOP3->isActive());
    lastCheckMinutesAgo(6);
    EXPECT_TRUE(tick());
    EXPECT_TRUE(main->tmPOP3->isActive());
    // A check date in the future: the receive runs at every tick.
    conn.exec("update POST_CHECK set DateCheck = now() + interval '1 day'");
    EXPECT_TRUE(tick());
}

// The skip conditions: no explicit store folder, a folder that does not
// exist, a check already running; postWrite 0 switches the timer off.
TEST_F(Pop3Timer, SkipsAndTheSwitchOff)
{
    ScriptedPop3Peer peer(QStringLiteral("normal"), {});
    setAccount(peer.port());
    lastCheckMinutesAgo(60);
    const struct { const char* name; const char* sql; } skips[] = {
        {"empty PATH", "update CONSTANTS_POP3 set PATH = ''"},
        {"missing folder", "update CONSTANTS_POP3 set PATH = '/nonexistent/tarvix-mail'"},
    };
    for (const auto& s : skips) {
        setAccount(peer.port());
        conn.exec(s.sql);
        EXPECT_FALSE(tick()) << s.name;
        EXPECT_TRUE(main->tmPOP3->isActive()) << s.name;
    }
    setAccount(peer.port());
    MailCheckProgressWindow::startCheck();
    EXPECT_FALSE(tick());
    delete MailCheckProgressWindow::instance();

    conn.exec("update tUser set postWrite = 0 where id_user = 1");
    EXPECT_FALSE(tick());
    EXPECT_FALSE(main->tmPOP3->isActive());
    conn.exec("update tUser set postWrite = 1 where id_user = 1");
    conn.exec("update CONSTANTS_POP3 set UsePop3 = 0");
    main->tmPOP3->start();
    EXPECT_FALSE(tick());
    EXPECT_FALSE(main->tmPOP3->isActive());
}

// After the receive: with Alarm and ShowOnlyHint the hint "Проверьте почту"
// comes up when unread letters wait, and not when none does.
TEST_F(Pop3Timer, TheHintAfterAReceive)
{
    const QString now = QLocale::c().toString(QDateTime::currentDateTimeUtc(), "d MMM yyyy hh:mm:ss") + " +0000";
    ScriptedPop3Peer peer(QStringLiteral("normal"), {makeLetter("stranger@x.ru", "me@crm.ru", "hello", now, "<h@x.ru>")});
    setAccount(peer.port());
    conn.exec("update CONSTANTS_POP3 set Alarm = 1, ShowOnlyHint = 1, WithAll = 0, OnlyCurrentUser = 0");
    lastCheckMinutesAgo(60);
    auto* hint = main->findChild<QLabel*>("ShapeHint");
    ASSERT_TRUE(hint);
    EXPECT_TRUE(tick());
    EXPECT_EQ(scalar("select count(*) from POST_POP3").toInt(), 1);
    EXPECT_FALSE(hint->isVisible());   // a stranger's letter, WithAll 0: no row
    conn.exec("update CONSTANTS_POP3 set WithAll = 1");
    conn.exec("update POP3_BYTE set BytePop3 = 0");
    lastCheckMinutesAgo(60);
    EXPECT_TRUE(tick());
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), QStringLiteral("Проверьте почту"));
    EXPECT_TRUE(main->tmPOP3->isActive());
}
