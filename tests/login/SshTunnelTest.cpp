#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/ssh/SshTunnel.h"
#include "shell/MainWindow.h"
#include "shell/CrmLoginDialog.h"
#include "shell/SshTunnelDialog.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/PgFixture.h"
#include "tests/support/ScriptedDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>

namespace {
// These texts are compared whole, and the port test also uses them to choose which box value to
// put back, so the three port messages must stay distinct.
const QString badDbPort = QStringLiteral("Неправильный порт БД в настройках SSH");
const QString badSshPort = QStringLiteral("Неправильный порт Ssh в настройках SSH");
const QString badPort = QStringLiteral("Неправильный порт в настройках SSH");
const QString noRemote = QStringLiteral("У вас нет прав на удаленный доступ к базе");

// Binding is the probe: listen fails while a tunnel holds the port. The local server object gives
// the port up again on return, so the probe does not block the next tunnel.
bool portFree(quint16 port)
{
    QTcpServer s;
    return s.listen(QHostAddress::LocalHost, port);
}
} // namespace

// OpenSSH's server on 127.0.0.1 (own configuration, host key and port, a
// throwaway account) forwarding to the test cluster's loopback listener.
class SshTunnel : public DbTest {
protected:
    // release() hands the server to the static raw pointer, so TearDownTestSuite has to delete it.
    // A null pointer means the start failed, with the reason in whyNot.
    static void SetUpTestSuite() { sshd = peers::startSshd(&whyNot).release(); }
    static void TearDownTestSuite()
    {
        delete sshd;
        sshd = nullptr;
    }
    // Without a server the assertion stops here, before the database fixture is set up; gtest then
    // skips the test body but still runs TearDown, which repeats the null check. The settings file
    // and the SSH key go before the main window is built, so nothing an earlier test saved can
    // reach it.
    void SetUp() override
    {
        ASSERT_TRUE(sshd) << whyNot.toStdString();
        DbTest::SetUp();
        QFile::remove(sshsettings::iniFile());
        Registry().deleteKey(QStringLiteral("SSH"));
        main = std::make_unique<MainWindow>();
        localPort = peers::freeTcpPort();
    }
    void TearDown() override
    {
        if (!sshd)
            return;
        // No parent owns the settings window, so it is deleted by hand. A test may already have
        // deleted its own, hence the check.
        if (SshTunnelDialog::instance())
            delete SshTunnelDialog::instance();
        main.reset();
        DbTest::TearDown();
    }
    // Stores the server's key by accepting it without a dialog, so a later tunnel meets a known
    // key. The tunnel is a local object and is gone before the test opens another on the same
    // localPort.
    void trustServer()
    {
        ssh::Tunnel t;
        fill(t, sshd->password);
        t.setHostKeyConfirm([](const ssh::HostKeyQuestion&) { return true; });
        ASSERT_TRUE(t.beginAccepting(localPort)) << t.lastErrorText().toStdString();
    }
    // The destination pair is the database as sshd reaches it, and the ssh pair is sshd itself.
    // The local end is not set here; it is the argument of beginAccepting.
    void fill(ssh::Tunnel& t, const QString& password)
    {
        t.destHostname = QStringLiteral("127.0.0.1");
        t.destinationPort = testdb::tcpPort();
        t.sshHostname = QStringLiteral("127.0.0.1");
        t.sshServerPort = sshd->port;
        t.sshLogin = sshd->user;
        t.sshUserPassword = password;
        t.setKnownHostsFile(sshsettings::knownHostsFile());
    }
    // The settings window with its boxes filled for the test server.
    SshTunnelDialog* settingsWindow(bool on, const QString& password)
    {
        auto* w = new SshTunnelDialog;
        // Boxes are found by their Qt object names, so these strings must match the dialog's.
        // Three ports are easy to mix up: edPort is the local end, edSshPortSour is sshd's port
        // and edSshPortDest is the database's.
        auto set = [w](const char* name, const QString& v) { w->findChild<QLineEdit*>(QString::fromLatin1(name))->setText(v); };
        w->findChild<QCheckBox*>(QStringLiteral("cbSsh"))->setChecked(on);
        set("edHost", QStringLiteral("127.0.0.1"));
        set("edPort", QString::number(localPort));
        set("edSshHost", QStringLiteral("127.0.0.1"));
        set("edSshPortSour", QString::number(sshd->port));
        set("edSshPortDest", QString::number(testdb::tcpPort()));
        set("edSshUser", sshd->user);
        set("edSshPassword", password);
        return w;
    }
    void click(QWidget* w, const char* button) { w->findChild<QPushButton*>(QString::fromLatin1(button))->click(); }

    // Static because gtest builds a new fixture object for each test, while the server is started
    // once for the suite.
    static peers::Sshd* sshd;
    static QString whyNot;
    std::unique_ptr<MainWindow> main;
    quint16 localPort = 0;
};
peers::Sshd* SshTunnel::sshd = nullptr;
QString SshTunnel::whyNot;

// The question count carries this test: 1 after the refusal, 2 after the acceptance, and still 2
// after reopening with the known key and after the key has changed.
TEST_F(SshTunnel, HostKeysAreAskedAboutOnceAndAChangedKeyIsRefused)
{
    QFile::remove(sshsettings::knownHostsFile());
    ScriptedDialogs dialogs;
    ssh::Tunnel t;
    fill(t, sshd->password);
    // Passes the tunnel's question on to the settings' own dialog, which ScriptedDialogs answers
    // from its queue.
    t.setHostKeyConfirm([](const ssh::HostKeyQuestion& q) {
        return sshsettings::confirmHostKey(q.host, q.port, q.keyType, q.fingerprint);
    });
    dialogs.queueResult(Answer::No);
    EXPECT_FALSE(t.beginAccepting(localPort));
    ASSERT_EQ(dialogs.requests().size(), 1);
    EXPECT_EQ(dialogs.requests()[0].kind, DialogRequest::Kind::Question);
    EXPECT_TRUE(dialogs.requests()[0].text.contains(QStringLiteral("SHA256:")));
    EXPECT_TRUE(portFree(localPort));

    // The refusal stored nothing, so the same key is asked about again.
    dialogs.queueResult(Answer::Yes);
    ASSERT_TRUE(t.beginAccepting(localPort)) << t.lastErrorText().toStdString();
    t.closeTunnel(1000);
    EXPECT_TRUE(portFree(localPort));
    ASSERT_TRUE(t.beginAccepting(localPort)) << t.lastErrorText().toStdString();
    EXPECT_EQ(dialogs.requests().size(), 2);   // a known key is not asked about again
    // Closed before the key changes; otherwise this tunnel would still hold localPort and the
    // later portFree check would fail.
    t.closeTunnel(1000);

    // The same address with another key: refused without a question.
    ASSERT_TRUE(sshd->start(sshd->port, QStringLiteral("other_key"))) << sshd->error.toStdString();
    EXPECT_FALSE(t.beginAccepting(localPort));
    EXPECT_TRUE(t.lastErrorText().contains(QStringLiteral("изменился"))) << t.lastErrorText().toStdString();
    EXPECT_EQ(dialogs.requests().size(), 2);
    EXPECT_TRUE(portFree(localPort));
    // The server is shared by the suite, so the first key must come back, or later tests would
    // meet a changed one.
    ASSERT_TRUE(sshd->start(sshd->port, QStringLiteral("host_key"))) << sshd->error.toStdString();
}

TEST_F(SshTunnel, LoginThroughTheTunnelAndTheRemoteAccessRight)
{
    // No answer is queued in this test, so the key has to be known before Ok opens the tunnel.
    trustServer();
    const QString sqlRole = makeLogin(QStringLiteral("tx_login"), QStringLiteral("right"), QStringLiteral("SUPERUSER")).name();
    ScriptedDialogs dialogs;
    SshTunnelDialog* w = settingsWindow(true, sshd->password);
    click(w, "bbOk");
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(sshTunnelAccepting(main.get()));
    // The password went to the secret store (or this run), not to the settings.
    EXPECT_FALSE(Registry(QStringLiteral("SSH")).valueExists(QStringLiteral("TunnelerInfoSsh")));
    // Searching the raw file finds the password under whatever key it might have been written, not
    // just the one checked above.
    QFile settingsFile(Registry::filePath());
    settingsFile.open(QIODevice::ReadOnly);
    EXPECT_FALSE(settingsFile.readAll().contains(sshd->password.toUtf8()));

    // Used twice with the same input, so a different result can only come from the changed user
    // row. The server box gets the tunnel's local end, not the database's own port.
    auto login = [&] {
        CrmLoginDialog dlg(main.get());
        dlg.prepareOnShow();
        dlg.cbServers->setEditText(QStringLiteral("127.0.0.1:%1").arg(localPort));
        dlg.edBase->setText(baseName);
        dlg.rbnamePassword->setChecked(true);
        dlg.edSQLName->setText(sqlRole);
        dlg.edSQLPassword->setText(QStringLiteral("right"));
        dlg.edName->setText(QStringLiteral("user"));
        dlg.edPassword->clear();
        dlg.btnOpen->click();
        return dlg.loginOk;
    };
    EXPECT_TRUE(login()) << dialogs.messages().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(sshTunnelAccepting(main.get()));
    // The client dialled localPort, yet the server reports the port it accepted on, which shows
    // the connection was forwarded. Over a Unix socket the function returns null, which would read
    // as 0.
    db::Query q(main->mainADOConnection, QStringLiteral("select inet_server_port() as p"));
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("p")).toInt(), testdb::tcpPort());
    main->mainADOConnection.close();

    // With this flag set, the same login is turned down with the remote access message, and the
    // running tunnel is closed as well.
    conn.exec(QStringLiteral("update tUser set BitCloseTunnel = 1 where id_user = 1"));
    dialogs.clear();
    EXPECT_FALSE(login());
    EXPECT_EQ(dialogs.messages(), QStringList{noRemote});
    EXPECT_FALSE(sshTunnelAccepting(main.get()));
    EXPECT_TRUE(portFree(localPort));
}

TEST_F(SshTunnel, WrongPasswordShowsTheServersRefusal)
{
    // With the key already known, the password is the only thing left for the server to refuse.
    trustServer();
    ScriptedDialogs dialogs;
    SshTunnelDialog* w = settingsWindow(true, QStringLiteral("wrong"));
    click(w, "bbOk");
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].contains(QStringLiteral("неверное имя пользователя или пароль")))
        << dialogs.messages()[0].toStdString();
    // The text shown to the user must not repeat the password that was typed.
    EXPECT_FALSE(dialogs.messages()[0].contains(QStringLiteral("wrong")));
    EXPECT_FALSE(sshTunnelAccepting(main.get()));
    EXPECT_EQ(main->sshTunnel, nullptr);
}

TEST_F(SshTunnel, TestChecksPortsInOrderAndLeavesNoTunnel)
{
    trustServer();
    struct Case { const char* box; QString value; QString message; };
    // The rows follow the order of the checks. All three boxes start invalid, so the first pass
    // must report only the database port; that box is then put right, the second pass reports the
    // SSH port, and the third the local port.
    const Case cases[] = {
        {"edSshPortDest", QStringLiteral("x"), badDbPort},
        {"edSshPortSour", QStringLiteral("x"), badSshPort},
        {"edPort", QStringLiteral("abc"), badPort},
    };
    SshTunnelDialog* w = settingsWindow(true, sshd->password);
    // Every box but the one checked last is invalid in the first case, so the order shows.
    w->findChild<QLineEdit*>(QStringLiteral("edPort"))->setText(QStringLiteral("abc"));
    w->findChild<QLineEdit*>(QStringLiteral("edSshPortSour"))->setText(QStringLiteral("x"));
    for (const Case& c : cases) {
        // A new recorder for each pass keeps the previous pass's messages out of the comparison.
        ScriptedDialogs dialogs;
        w->findChild<QLineEdit*>(QString::fromLatin1(c.box))->setText(c.value);
        click(w, "bbTest");
        EXPECT_EQ(dialogs.messages(), (QStringList{c.message, QStringLiteral("Проверка завершена")})) << c.box;
        // Puts a valid port back, chosen by the message; left invalid, this box would stop the
        // next pass at the same check.
        w->findChild<QLineEdit*>(QString::fromLatin1(c.box))->setText(
            QString::number(c.message == badDbPort ? testdb::tcpPort() : c.message == badSshPort ? sshd->port : localPort));
    }

    CrmLoginDialog dlg(main.get());
    dlg.prepareOnShow();
    dlg.cbServers->setEditText(QStringLiteral("%1:%2").arg(testdb::socketDir()).arg(testdb::tcpPort()));
    dlg.edBase->setText(baseName);
    dlg.rbNT->setChecked(true);
    ScriptedDialogs dialogs;
    click(w, "bbTest");
    EXPECT_EQ(dialogs.messages(), (QStringList{QStringLiteral("Соединение с сервером БД произведено успешно."),
                                               QStringLiteral("Проверка завершена")}));
    // The successful test used a tunnel of its own making and must leave neither it nor the port
    // behind.
    EXPECT_FALSE(sshTunnelAccepting(main.get()));
    EXPECT_TRUE(portFree(localPort));
}

TEST_F(SshTunnel, SwitchLivesInTheSettingsNotInTheFile)
{
    trustServer();
    // "в файл" writes the file without the password; the file alone opens nothing.
    SshTunnelDialog* w = settingsWindow(true, sshd->password);
    {
        ScriptedDialogs dialogs;
        click(w, "bbSaveIniFile");
        EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Информация сохранена в файл:\r") + sshsettings::iniFile()});
    }
    QFile ini(sshsettings::iniFile());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    EXPECT_TRUE(text.startsWith("[SSH]\nHost=127.0.0.1\nPort="));
    EXPECT_TRUE(text.contains("CheckSsh=1\n"));
    EXPECT_FALSE(text.contains(sshd->password.toUtf8()));
    delete w;
    // Ok was never clicked, so the settings hold no switch. The file says CheckSsh=1, and still no
    // tunnel may open.
    main->openSshTunnel();
    EXPECT_EQ(main->sshTunnel, nullptr);

    // The file fills a new settings window; "Ok" with the switch off stops a running tunnel.
    {
        ScriptedDialogs dialogs;
        SshTunnelDialog* again = new SshTunnelDialog;
        EXPECT_TRUE(again->findChild<QCheckBox*>(QStringLiteral("cbSsh"))->isChecked());
        EXPECT_EQ(again->findChild<QLineEdit*>(QStringLiteral("edSshUser"))->text(), sshd->user);
        // The file carries no password, so it has to be typed again before Ok can open the tunnel.
        again->findChild<QLineEdit*>(QStringLiteral("edSshPassword"))->setText(sshd->password);
        click(again, "bbOk");
        ASSERT_TRUE(sshTunnelAccepting(main.get())) << dialogs.messages().join(QLatin1Char('|')).toStdString();
        // Deleting the window leaves the tunnel running in the main window; that is the tunnel the
        // switched-off Ok must stop below.
        delete again;
    }
    QFile::remove(sshsettings::iniFile());
    SshTunnelDialog* off = new SshTunnelDialog;
    off->findChild<QCheckBox*>(QStringLiteral("cbSsh"))->setChecked(false);
    click(off, "bbOk");
    EXPECT_FALSE(sshTunnelAccepting(main.get()));
    EXPECT_TRUE(portFree(localPort));
}
