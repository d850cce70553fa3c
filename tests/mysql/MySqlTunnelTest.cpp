/*
 * Drives the MySQL import engine and its connection through a real local SSH server: an unknown
 * host key, a full import, and recovery after a rejected password. One sshd serves the whole
 * suite, while each test has its own known_hosts path in a temporary directory. Connection
 * settings pass through the database: storeTunnel() saves them on conn. A test that expects a
 * working tunnel must call trustServerKey() before it connects.
 */
#include "platform/ssh/SshTunnel.h"
#include "tests/mysql/MySqlFixture.h"
#include "tests/support/Waits.h"
#include "tests/support/LoopbackPeers.h"

#include <QSignalSpy>
#include <QTemporaryDir>

// The MySQL server reached through OpenSSH on 127.0.0.1 (its own host key,
// port and throwaway account), as a web host's database would be.
class MySqlTunnelTest : public MySqlImportTest {
protected:
    static void SetUpTestSuite()
    {
        MySqlImportTest::SetUpTestSuite();
        // release() hands ownership to the raw static, so TearDownTestSuite() has to delete it. A
        // null result is reported by SetUp() along with sshWhyNot.
        sshd = peers::startSshd(&sshWhyNot).release();
    }
    static void TearDownTestSuite()
    {
        delete sshd;
        sshd = nullptr;
        MySqlImportTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        // A failure here returns before the base SetUp() has run.
        ASSERT_TRUE(sshd) << sshWhyNot.toStdString();
        MySqlImportTest::SetUp();
        knownHosts = home.path() + QStringLiteral("/known_hosts");
        // Used by tests that call connectMySql() directly; engine runs are given the same path
        // again through their options.
        dm->link().knownHostsFile = knownHosts;
        storeTunnel(sshd->password);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown() even after a fatal failure in SetUp(), so the base part is
        // undone only if it was set up.
        if (sshd)
            MySqlImportTest::TearDown();
    }
    void storeTunnel(const QString& sshPassword)
    {
        MySqlImportSettings s;
        // Not the database's own port, which goes into sshPortDest, so a connection that skipped
        // the tunnel would not find MySQL here.
        s.serverPort = QString::number(peers::freeTcpPort());
        s.login = maria->user;
        s.serverPassword = maria->password;
        s.cbSsh = true;
        s.sshHost = QStringLiteral("127.0.0.1");
        s.sshPortSour = QString::number(sshd->port);
        s.sshUser = sshd->user;
        s.sshUserPassword = sshPassword;
        s.sshServerDb = QStringLiteral("127.0.0.1");
        s.sshPortDest = QString::number(maria->port);
        s.curDb = QStringLiteral("shop");
        s.save(conn);
    }
    // Trusts the server's key as the wizard's user would.
    void trustServerKey()
    {
        MySqlImportSettings s;
        ASSERT_TRUE(MySqlImportSettings::read(conn, s));
        MySqlLink wizard;
        wizard.knownHostsFile = knownHosts;
        wizard.confirmHostKey = [](const ssh::HostKeyQuestion&) { return true; };
        QString error;
        ASSERT_EQ(wizard.open(s, &error), MySqlConnectStatus::Ok) << error.toStdString();
        wizard.closeTunnel();
    }

    static peers::Sshd* sshd;
    static QString sshWhyNot;
    // GoogleTest builds a new fixture object for each test, so a key trusted in one test is
    // unknown again in the next.
    QTemporaryDir home;
    QString knownHosts;
};

peers::Sshd* MySqlTunnelTest::sshd = nullptr;
QString MySqlTunnelTest::sshWhyNot;

TEST_F(MySqlTunnelTest, UnknownHostKeyIsRefusedAndLogged)
{
    // The spy is attached before start() so that no emission is missed.
    QSignalSpy finished(dm.get(), &MySqlImportEngine::finished);
    MySqlRunOptions o = options(MySqlRunOptions::Mode::Unattended);
    o.knownHostsFile = knownHosts;
    ASSERT_TRUE(dm->start(o));
    ASSERT_TRUE(finished.wait(testwait::hungMs));
    EXPECT_EQ(finished.at(0).at(0).value<MySqlRunResult>().status, MySqlRunResult::Status::NoConnection);
    EXPECT_FALSE(dm->link().hasTunnel());
    const QStringList log = keyLog();
    // Guards the size() - 2 index below: with 3 entries, the checks read entries 1 and 2.
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[log.size() - 2], QStringLiteral("Процедура MySqlConnect=false, нет соединения"));
    EXPECT_TRUE(log.last().contains(QStringLiteral("не принят"))) << log.last().toStdString();
}

TEST_F(MySqlTunnelTest, RunGoesThroughTheTunnelAndStopsIt)
{
    trustServerKey();
    maria->exec(QStringLiteral("CREATE TABLE shop.t (k int primary key, mail varchar(50))"));
    maria->exec(QStringLiteral("INSERT INTO shop.t VALUES (1, 'a@x'), (2, 'b@x')"));
    storeKey(QStringLiteral("t"), QStringLiteral("k"), QString());
    storeMapping(QStringLiteral("t"), {QStringLiteral("mail>Contacts.email")});
    storeLinks({QStringLiteral("mail=email")});

    QSignalSpy finished(dm.get(), &MySqlImportEngine::finished);
    MySqlRunOptions o = options(MySqlRunOptions::Mode::Unattended);
    o.knownHostsFile = knownHosts;
    ASSERT_TRUE(dm->start(o));
    ASSERT_TRUE(finished.wait(testwait::hungMs));
    const auto r = finished.at(0).at(0).value<MySqlRunResult>();
    EXPECT_EQ(r.status, MySqlRunResult::Status::Imported) << r.message.toStdString();
    // The count covers the whole table, so 2 means one contact for each inserted row and no
    // others.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts")), 2);
    // Stopped after the run; the tunnel object stays for the next one.
    EXPECT_TRUE(dm->link().hasTunnel());
    EXPECT_FALSE(dm->link().tunnelAccepting());
}

TEST_F(MySqlTunnelTest, FailedTunnelStartLeavesNoTunnelAndTheNextRunMakesAFreshOne)
{
    // With the key already trusted, the wrong password is the only reason left for the refusal.
    trustServerKey();
    storeTunnel(QStringLiteral("wrong"));
    EXPECT_FALSE(dm->connectMySql(conn));
    EXPECT_FALSE(dm->link().hasTunnel());
    storeTunnel(sshd->password);
    ASSERT_TRUE(dm->connectMySql(conn));
    EXPECT_TRUE(dm->link().tunnelAccepting());
    EXPECT_TRUE(dm->link().mysqlConnection.databases().contains(QStringLiteral("shop")));
    // A direct connectMySql() leaves the tunnel accepting, so the test closes it itself.
    dm->closeTunnel();
    EXPECT_FALSE(dm->link().tunnelAccepting());
}
