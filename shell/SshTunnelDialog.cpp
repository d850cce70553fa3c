/*
 * Opens, closes and tests the session's SSH tunnel and runs the window that edits its settings.
 * The tunnel object belongs to the main window and is reached through sessionTunnel(). OK writes
 * the boxes to the settings, and openSshTunnel() then reads them back from there, while a test
 * takes its values straight from the boxes. Both routes close the running tunnel first and share
 * the same port messages and configure(). A timer in the window also appends the tunnel's state to
 * a diagnostic file.
 */
#include "shell/SshTunnelDialog.h"

#include "platform/db/Connection.h"
#include "platform/registry/Registry.h"
#include "platform/secrets/SecretStore.h"
#include "platform/ssh/SshTunnel.h"
#include "shell/Log.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/Scramblers.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/MainWindow.h"
#include "shell/CrmLoginDialog.h"
#include "sql/installer/ServerAccess.h"
#include "platform/widgets/DateCodec.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Shared by openSshTunnel() and portsValid(), so a bad port gives the same message whether it
// comes from the settings or from the boxes.
const QString badDbPort = QStringLiteral("Неправильный порт БД в настройках SSH");
const QString badSshPort = QStringLiteral("Неправильный порт Ssh в настройках SSH");
const QString badPort = QStringLiteral("Неправильный порт в настройках SSH");

// Spaces around the number are ignored, so " 22 " gives 22. Text that is no integer returns false
// and puts 0 in value, when value is given.
bool isPort(const QString& text, int* value = nullptr)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (value)
        *value = v;
    return ok;
}

// A tunnel object set up as the settings say, checking host keys against the
// user's known hosts.
void configure(ssh::Tunnel* t, const QString& host, int dbPort, const QString& sshHost, int sshPort,
               const QString& user, const QString& password)
{
    t->destinationPort = dbPort;
    t->destHostname = host;
    t->sshHostname = sshHost;
    t->sshServerPort = sshPort;
    t->sshLogin = user;
    t->sshUserPassword = password;
    t->setKnownHostsFile(sshsettings::knownHostsFile());
    // The callback captures nothing, so it stays valid after this function returns and after the
    // settings window is gone.
    t->setHostKeyConfirm([](const ssh::HostKeyQuestion& q) {
        return sshsettings::confirmHostKey(q.host, q.port, q.keyType, q.fingerprint);
    });
}

} // namespace

// Returns null when there is no main window, no tunnel object, or an object of another type, so
// callers need just one check.
ssh::Tunnel* sessionTunnel(const MainWindow* main)
{
    return main ? qobject_cast<ssh::Tunnel*>(main->sshTunnel) : nullptr;
}

// An existing object is not enough: closeSshTunnel() stops the tunnel but keeps the object.
bool sshTunnelAccepting(const MainWindow* main)
{
    const ssh::Tunnel* t = sessionTunnel(main);
    return t && t->isAccepting();
}

// ---- The session's tunnel.

void MainWindow::openSshTunnel()
{
    // Closing comes before the switch is read, so turning the tunnel off in the settings also
    // stops one that is running.
    closeSshTunnel();
    Registry reg(QStringLiteral("SSH"));
    // The file only fills the settings window; the switch lives in the settings.
    if (!reg.valueExists(QStringLiteral("cbSsh")) || !reg.readBool(QStringLiteral("cbSsh")))
        return;
    // The first port that fails to parse shows its message and ends the opening, with the old
    // tunnel already asked to close. SshPortDest is the database's port, SshPortSour the SSH
    // server's, and Port the local one the tunnel listens on.
    int dbPort = 0, sshPort = 0, localPort = 0;
    if (!isPort(reg.readString(QStringLiteral("SshPortDest")), &dbPort)) {
        shared::showMessage(badDbPort);
        return;
    }
    if (!isPort(reg.readString(QStringLiteral("SshPortSour")), &sshPort)) {
        shared::showMessage(badSshPort);
        return;
    }
    if (!isPort(reg.readString(QStringLiteral("Port")), &localPort)) {
        shared::showMessage(badPort);
        return;
    }
    // The object left by an earlier close is used again; a new one gets the main window as its
    // parent, which frees it.
    auto* tunnel = sessionTunnel(this);
    if (!tunnel) {
        tunnel = new ssh::Tunnel(this);
        sshTunnel = tunnel;
    }
    configure(tunnel, reg.readString(QStringLiteral("Host")), dbPort, reg.readString(QStringLiteral("SshHost")), sshPort,
              reg.readString(QStringLiteral("SshUser")), sshsettings::password());
    if (!tunnel->beginAccepting(localPort)) {
        // The text is taken before the delete, since the tunnel that holds it is gone afterwards.
        const QString error = tunnel->lastErrorText();
        delete tunnel;
        // Cleared so that sessionTunnel() reports no tunnel and the next opening makes a new
        // object.
        sshTunnel = nullptr;
        shared::showMessage(error);
    }
}

void MainWindow::closeSshTunnel()
{
    auto* tunnel = sessionTunnel(this);
    if (!tunnel)
        return;
    // Accepting stops first so that no new connection arrives while the tunnel closes. If the stop
    // fails, its error is shown and the tunnel itself is not closed.
    if (!tunnel->stopAccepting()) {
        shared::showMessage(tunnel->lastErrorText());
        return;
    }
    if (!tunnel->closeTunnel(1000))
        shared::showMessage(tunnel->lastErrorText());
}

// ---- The settings window.

SshTunnelDialog::SshTunnelDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSSH"));
    setWindowTitle(QStringLiteral("SSH-tunnel"));

    auto* layout = new QVBoxLayout(this);
    cbSsh = new QCheckBox(QStringLiteral("SSH-туннель"), this);
    cbSsh->setObjectName(QStringLiteral("cbSsh"));
    layout->addWidget(cbSsh);
    auto* form = new QFormLayout;
    // Makes a box owned by the dialog, with its object name and starting text; the form places it
    // later.
    auto edit = [this](const char* name, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    // These starting texts remain when neither the settings nor the file supplies a value.
    edHost = edit("edHost", QStringLiteral("127.0.0.1"));
    edPort = edit("edPort", QStringLiteral("5432"));
    edSshHost = edit("edSshHost", QString());
    edSshPortSour = edit("edSshPortSour", QStringLiteral("22"));
    edSshPortDest = edit("edSshPortDest", QStringLiteral("5432"));
    edSshUser = edit("edSshUser", QString());
    edSshPassword = edit("edSshPassword", QString());
    edSshPassword->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Хост:"), edHost);
    form->addRow(QStringLiteral("Порт:"), edPort);
    form->addRow(QStringLiteral("SSH-хост"), edSshHost);
    form->addRow(QStringLiteral("Порт Ssh"), edSshPortSour);
    form->addRow(QStringLiteral("Порт БД"), edSshPortDest);
    form->addRow(QStringLiteral("Пользователь(SSH):"), edSshUser);
    form->addRow(QStringLiteral("Пароль(SSH): "), edSshPassword);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    bbTest = new QPushButton(QStringLiteral("Тест"), this);
    bbTest->setObjectName(QStringLiteral("bbTest"));
    bbSaveIniFile = new QPushButton(QStringLiteral("в файл"), this);
    bbSaveIniFile->setObjectName(QStringLiteral("bbSaveIniFile"));
    bbOk = new QPushButton(QStringLiteral("Ок"), this);
    bbOk->setObjectName(QStringLiteral("bbOk"));
    btnClose = new QPushButton(QStringLiteral("Выход"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    buttons->addWidget(bbTest);
    buttons->addWidget(bbSaveIniFile);
    buttons->addStretch();
    buttons->addWidget(bbOk);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);

    connect(bbOk, &QPushButton::clicked, this, &SshTunnelDialog::bbOkClick);
    connect(btnClose, &QPushButton::clicked, this, &SshTunnelDialog::btnCloseClick);
    connect(bbTest, &QPushButton::clicked, this, &SshTunnelDialog::bbTestClick);
    connect(bbSaveIniFile, &QPushButton::clicked, this, &SshTunnelDialog::bbSaveIniFileClick);

    stateLogTimer = new QTimer(this);
    stateLogTimer->setObjectName(QStringLiteral("Timer1"));
    // 300000 ms is five minutes, so the first state line is written five minutes after the window
    // is built.
    stateLogTimer->setInterval(300000);
    connect(stateLogTimer, &QTimer::timeout, this, &SshTunnelDialog::logTunnelState);
    // Runs after every box exists, because it writes into them.
    setUp();
    stateLogTimer->start();
}

// Fills the boxes from the settings and then from the file, so a value present in both ends up as
// the file's.
void SshTunnelDialog::setUp()
{
    shared::restoreWindowPlace(this);
    Registry reg(QStringLiteral("SSH"));
    // bbOkClick() writes cbSsh on every save, so its presence shows that settings were stored;
    // without it the starting texts stay.
    if (reg.valueExists(QStringLiteral("cbSsh"))) {
        // A stored value replaces the box's text even when it is empty; a missing one leaves the
        // box alone.
        auto fill = [&reg](QLineEdit* box, const char* name) {
            if (reg.valueExists(QString::fromLatin1(name)))
                box->setText(reg.readString(QString::fromLatin1(name)));
        };
        fill(edHost, "Host");
        fill(edPort, "Port");
        cbSsh->setChecked(reg.readBool(QStringLiteral("cbSsh")));
        fill(edSshHost, "SshHost");
        fill(edSshUser, "SshUser");
        edSshPassword->setText(sshsettings::password());
        fill(edSshPortDest, "SshPortDest");
        fill(edSshPortSour, "SshPortSour");
    }
    if (QFile::exists(sshsettings::iniFile()))
        loadIniFile();
}

void SshTunnelDialog::loadIniFile()
{
    QSettings ini(sshsettings::iniFile(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("SSH"));
    // Unlike the settings, an empty value in the file does not clear the box.
    auto take = [&ini](QLineEdit* box, const char* key) {
        const QString v = ini.value(QString::fromLatin1(key)).toString();
        if (!v.isEmpty())
            box->setText(v);
    };
    take(edHost, "Host");
    take(edPort, "Port");
    take(edSshHost, "SshHost");
    // The file's names differ from the settings' names: SshPort here is SshPortSour there, and
    // SshDBPort is SshPortDest. saveIniFile() must use the same pairs.
    take(edSshPortSour, "SshPort");
    take(edSshPortDest, "SshDBPort");
    take(edSshUser, "SshUser");
    // A password an older version wrote into the file still fills the box.
    const QString scrambled = ini.value(QStringLiteral("SshPassword")).toString();
    if (!scrambled.isEmpty())
        edSshPassword->setText(shared::decodePassword(scrambled));
    const QString check = ini.value(QStringLiteral("CheckSsh")).toString().trimmed();
    // "1", or "true" in any letter case, ticks the box; other text leaves it as setUp() set it.
    if (check == QLatin1String("1") || check.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        cbSsh->setChecked(true);
}

void SshTunnelDialog::saveIniFile()
{
    // Written by hand to keep the keys in their order; the password stays in
    // the secret store.
    QString text = QStringLiteral("[SSH]\n");
    auto line = [&text](const char* key, const QString& value) {
        text += QString::fromLatin1(key) + QLatin1Char('=') + value + QLatin1Char('\n');
    };
    line("Host", edHost->text());
    line("Port", edPort->text());
    // Written as 1 or 0, the form loadIniFile() compares with.
    line("CheckSsh", cbSsh->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    line("SshHost", edSshHost->text());
    line("SshPort", edSshPortSour->text());
    line("SshDBPort", edSshPortDest->text());
    line("SshUser", edSshUser->text());
    // The folder must exist before the file can be opened in it.
    QDir().mkpath(sshsettings::configFolder());
    // QSaveFile writes to a temporary file and replaces the real one at commit(), so an
    // interrupted write leaves the old file whole.
    QSaveFile f(sshsettings::iniFile());
    if (f.open(QIODevice::WriteOnly)) {
        f.write(text.toUtf8());
        f.commit();
    }
}

void SshTunnelDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
}

void SshTunnelDialog::closeEvent(QCloseEvent* e)
{
    // Both OK and the exit button end in close(), so the window's place is saved here for either.
    shared::saveWindowPlace(this);
    QDialog::closeEvent(e);
}

// Saves the boxes, then reopens the session's tunnel from what was saved. The ports are stored as
// typed; openSshTunnel() checks them and shows the message.
void SshTunnelDialog::bbOkClick()
{
    Registry reg(QStringLiteral("SSH"));
    reg.writeBool(QStringLiteral("cbSsh"), cbSsh->isChecked());
    reg.writeString(QStringLiteral("Host"), edHost->text());
    reg.writeString(QStringLiteral("Port"), edPort->text());
    reg.writeString(QStringLiteral("SshHost"), edSshHost->text());
    reg.writeString(QStringLiteral("SshUser"), edSshUser->text());
    reg.writeString(QStringLiteral("SshPortDest"), edSshPortDest->text());
    reg.writeString(QStringLiteral("SshPortSour"), edSshPortSour->text());
    // If this value stayed, password() in the next run would find it and put it over the password
    // kept below.
    reg.deleteValue(QStringLiteral("TunnelerInfoSsh"));
    // Written out before openSshTunnel(), which reads the settings through a Registry object of
    // its own.
    reg.sync();
    // Must come before openSshTunnel(), which takes the password from sshsettings::password().
    sshsettings::keepPassword(edSshPassword->text());
    if (MainWindow* main = MainWindow::instance())
        main->openSshTunnel();
    close();
}

void SshTunnelDialog::btnCloseClick()
{
    // Leaves without writing the settings or touching the tunnel.
    close();
}

void SshTunnelDialog::bbSaveIniFileClick()
{
    saveIniFile();
    shared::showMessage(QStringLiteral("Информация сохранена в файл:\r") + sshsettings::iniFile());
}

// Checks the boxes in the order openSshTunnel() checks the settings, and stops at the first bad
// one so that a single message appears.
bool SshTunnelDialog::portsValid()
{
    if (!isPort(edSshPortDest->text())) {
        shared::showMessage(badDbPort);
        return false;
    }
    if (!isPort(edSshPortSour->text())) {
        shared::showMessage(badSshPort);
        return false;
    }
    if (!isPort(edPort->text())) {
        shared::showMessage(badPort);
        return false;
    }
    return true;
}

// Tries the values in the boxes without saving them: first the tunnel, then a database connection.
// It may return with the tunnel still accepting; bbTestClick() closes it afterwards.
void SshTunnelDialog::testTunnel()
{
    MainWindow* main = MainWindow::instance();
    if (main)
        main->closeSshTunnel();
    // With the box unticked, the test does no more than close the running tunnel.
    if (!cbSsh->isChecked() || !main)
        return;
    if (!portsValid())
        return;
    auto* tunnel = sessionTunnel(main);
    if (!tunnel) {
        tunnel = new ssh::Tunnel(main);
        main->sshTunnel = tunnel;
    }
    // portsValid() has already parsed these three ports, so the conversions here need no check.
    configure(tunnel, edHost->text(), edSshPortDest->text().trimmed().toInt(), edSshHost->text(),
              edSshPortSour->text().trimmed().toInt(), edSshUser->text(), edSshPassword->text());
    if (!tunnel->beginAccepting(edPort->text().trimmed().toInt())) {
        const QString error = tunnel->lastErrorText();
        delete tunnel;
        main->sshTunnel = nullptr;
        shared::showMessage(error);
        return;
    }

    // A trial connection with the login dialog's boxes, to the company
    // database it names.
    CrmLoginDialog* login = CrmLoginDialog::instance();
    // The database step needs the login window's boxes; without that window the test ends once the
    // tunnel accepts.
    if (!login)
        return;
    // A separate connection, so the trial does not touch the one the session uses.
    db::Connection trial;
    try {
        db::ConnectParams p = schema::serverParams(login->cbServers->currentText().trimmed());
        const QString base = login->edBase->text().trimmed();
        // With an empty prefix and an empty base box the name becomes "CRMsystemhome"; with prefix
        // "CRM" and base "test" it is "CRMtest".
        p.database = (dataBasePrefix.isEmpty() ? QStringLiteral("CRM") : dataBasePrefix)
                     + (base.isEmpty() ? QStringLiteral("systemhome") : base);
        // Without this choice, the user and password stay as serverParams() gave them.
        if (login->rbnamePassword->isChecked()) {
            p.user = login->edSQLName->text().trimmed();
            p.password = login->edSQLPassword->text().trimmed();
        }
        // Keeps the wait for an unreachable server to about five seconds.
        p.connectTimeoutSec = 5;
        trial.open(p);
        trial.close();
        shared::showMessage(QStringLiteral("Соединение с сервером БД произведено успешно."));
    } catch (const db::DbError& e) {
        trial.close();
        shared::showMessage(QStringLiteral("Не смог соединиться с сервером БД.\rСообщение об отказе:\r")
                                    + shared::dbErrorText(e));
    }
}

void SshTunnelDialog::bbTestClick()
{
    testTunnel();
    // Closes the trial tunnel however testTunnel() ended. The session's own tunnel is not reopened
    // here; openSshTunnel() does that, for example through OK.
    if (MainWindow* main = MainWindow::instance())
        main->closeSshTunnel();
    shared::showMessage(QStringLiteral("Проверка завершена"));
}

void SshTunnelDialog::logTunnelState()
{
    // Works without a main window too: sessionTunnel() then gives null and the line says the
    // tunnel is not open.
    const ssh::Tunnel* t = sessionTunnel(MainWindow::instance());
    const QString state = t && t->isAccepting()
                              ? QStringLiteral("туннель принимает соединения на 127.0.0.1:%1 (SSH-сервер %2:%3)")
                                    .arg(t->localPort())
                                    .arg(t->sshHostname)
                                    .arg(t->sshServerPort)
                              : QStringLiteral("туннель не открыт");
    // Date and time come from one reading, so a line written around midnight cannot pair the old
    // date with the new time.
    const QDateTime now = QDateTime::currentDateTime();
    logSsh(datecodec::dateText(now.date()) + QLatin1Char(' ') + datecodec::timeText(now.time()) + QLatin1Char(' ') + state);
}

void SshTunnelDialog::logSsh(const QString& text)
{
    // The file is kept small: past 64 KB only its newer half stays.
    constexpr qint64 Limit = 64 * 1024;
    const QString path = sshsettings::diagnosticFile();
    QDir().mkpath(sshsettings::configFolder());
    QFile f(path);
    // A missing file has size 0, so trimming is skipped and the append below creates it.
    if (f.size() > Limit && f.open(QIODevice::ReadOnly)) {
        QByteArray keep = f.readAll();
        f.close();
        // For a file of 70000 bytes, the last 35000 are kept.
        keep = keep.mid(keep.size() / 2);
        // The cut usually falls inside a line, so the rest of that line is dropped. Without any
        // line break indexOf gives -1, and mid(0) keeps everything.
        keep = keep.mid(keep.indexOf('\n') + 1);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            f.write(keep);
            f.close();
        }
    }
    // The same object is opened again, which works because the branch above closes it first. If
    // the open fails, the line is dropped without a message.
    if (f.open(QIODevice::Append))
        f.write(text.toUtf8() + "\n");
}
