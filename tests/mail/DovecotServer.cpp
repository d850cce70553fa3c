/*
 * Starts a real dovecot for a test and hides its setup. The constructor writes the account, the
 * configuration and, on request, a certificate into a temporary folder, launches the server and
 * returns only once its port accepts a connection; the destructor ends it through the pid file.
 * Letters go in and come out as plain Maildir files, without the protocol. Under root the server
 * runs as another user, so whatever is put into the folder has to be handed over to that user.
 */
#include "tests/mail/DovecotServer.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/Waits.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace {

// A port no other program takes before dovecot binds it (one closed again
// after a listen on port 0 may go to another test's server meanwhile).
int freePort()
{
    const quint16 port = peers::freeTcpPort();
    if (!port)
        throw std::runtime_error("no free loopback port");
    return port;
}

// True only when the command ended by itself with exit code 0 within the time limit; a program
// that cannot be started gives false as well. An empty user means the current one, without
// runuser. The output holds stdout and stderr together, ready for an error message.
bool runAs(const QString& user, const QStringList& command, QString* output = nullptr)
{
    QProcess p;
    if (user.isEmpty()) {
        p.setProgram(command.first());
        p.setArguments(command.mid(1));
    } else {
        p.setProgram(QStringLiteral("runuser"));
        p.setArguments(QStringList{QStringLiteral("-u"), user, QStringLiteral("--")} + command);
    }
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start();
    const bool ok = p.waitForFinished(testwait::hungMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return ok;
}

void writeServerFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    // A short write counts as a failure too. The file is closed on return, so a server started
    // afterwards reads the whole text.
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        throw std::runtime_error(("cannot write " + path).toStdString());
}

// The server program; it lives in sbin, which an ordinary user's PATH may lack.
QString dovecotProgram()
{
    QString path = QStandardPaths::findExecutable(QStringLiteral("dovecot"));
    // Folders passed explicitly replace PATH in the search, hence two lookups.
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(QStringLiteral("dovecot"), {QStringLiteral("/usr/sbin"),
                                                                          QStringLiteral("/usr/local/sbin")});
    if (path.isEmpty())
        throw std::runtime_error("dovecot is not installed (scripts/install-deps.sh installs it)");
    return path;
}

} // namespace

DovecotServer::DovecotServer(bool tls)
{
    m_asNobody = ::geteuid() == 0;
    const passwd* pw = m_asNobody ? ::getpwnam("nobody") : ::getpwuid(::geteuid());
    if (!pw)
        throw std::runtime_error("no user to run dovecot as");
    // The passwd record lies in static storage that a later lookup may overwrite, so name and ids
    // are copied at once.
    m_user = QString::fromLocal8Bit(pw->pw_name);
    const uint uid = pw->pw_uid, gid = pw->pw_gid;
    const QString root = m_root.path();
    for (const char* sub : {"run", "state", "home/Maildir/new", "home/Maildir/cur", "home/Maildir/tmp"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
    m_port = freePort();
    // One line serves both passdb and userdb: name, password, uid, gid, an empty field, home. The
    // home is what "~" in mail_location stands for, so it must be the parent of Maildir.
    writeServerFile(root + QStringLiteral("/passwd"),
              QStringLiteral("crm:{PLAIN}secret:%1:%2::%3/home::\n").arg(uid).arg(gid).arg(root).toUtf8());
    // The internal and login users are the server's own user and each chroot is emptied, because
    // switching users or chrooting needs root. Port 0 turns the pop3s listener off. The
    // two-argument arg() fills %1 and %2 together, the next ones %3 (port) and %4 (group).
    QString conf = QStringLiteral(
        "base_dir = %1/run\n"
        "state_dir = %1/state\n"
        "log_path = %1/dovecot.log\n"
        "info_log_path = %1/dovecot.log\n"
        "protocols = pop3\n"
        "listen = 127.0.0.1\n"
        "default_internal_user = %2\n"
        "default_internal_group = %4\n"
        "default_login_user = %2\n"
        "first_valid_uid = 1\n"
        "auth_failure_delay = 0\n"
        "auth_mechanisms = plain\n"
        "disable_plaintext_auth = no\n"
        "mail_location = maildir:~/Maildir\n"
        "passdb {\n  driver = passwd-file\n  args = %1/passwd\n}\n"
        "userdb {\n  driver = passwd-file\n  args = %1/passwd\n}\n"
        "service pop3-login {\n  chroot =\n  inet_listener pop3 {\n    port = %3\n  }\n"
        "  inet_listener pop3s {\n    port = 0\n  }\n}\n"
        "service anvil {\n  chroot =\n}\n"
        "service stats {\n  chroot =\n}\n")
        .arg(root, m_user).arg(m_port).arg(QString::fromLocal8Bit(::getgrgid(gid) ? ::getgrgid(gid)->gr_name : "nogroup"));
    if (tls) {
        const QString cert = root + QStringLiteral("/cert.pem"), key = root + QStringLiteral("/key.pem");
        QString out;
        if (!runAs(QString(), {QStringLiteral("openssl"), QStringLiteral("req"), QStringLiteral("-x509"),
                               QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                               QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"),
                               QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                               QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")},
                   &out))
            throw std::runtime_error(("openssl failed: " + out).toStdString());
        // The "<" makes dovecot read the value from the named file.
        conf += QStringLiteral("ssl = yes\nssl_cert = <%1\nssl_key = <%2\n").arg(cert, key);
    } else {
        conf += QStringLiteral("ssl = no\n");
    }
    writeServerFile(root + QStringLiteral("/dovecot.conf"), conf.toUtf8());
    // Has to follow the last file written and precede the start: the temporary folder is open to
    // its owner alone.
    if (m_asNobody)
        runAs(QString(), {QStringLiteral("chown"), QStringLiteral("-R"), m_user, root});
    QString out;
    // Set before the launch, so a test killed during start-up is covered too; the pid is not known
    // yet, only the path of its file.
    m_tether = peers::ServerTether(peers::killPidFileScript(root + QStringLiteral("/run/master.pid"))
                                   + peers::removeScript(root));
    if (!runAs(m_asNobody ? m_user : QString(),
               {dovecotProgram(), QStringLiteral("-c"), root + QStringLiteral("/dovecot.conf")}, &out))
        throw std::runtime_error(("dovecot did not start: " + out + log()).toStdString());
    // Until it answers, as long as every test server is waited for.
    const QDeadlineTimer deadline(testwait::hungMs);
    // The launching command returns once dovecot is in the background, which does not prove that
    // the port is open.
    while (!deadline.hasExpired()) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(m_port));
        if (s.waitForConnected(200))
            return;
        QThread::msleep(50);
    }
    throw std::runtime_error(("dovecot does not listen: " + log()).toStdString());
}

DovecotServer::~DovecotServer()
{
    QFile pidFile(m_root.path() + QStringLiteral("/run/master.pid"));
    if (pidFile.open(QIODevice::ReadOnly)) {
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong());
        // A missing or unreadable pid gives no signal; 0 must not reach kill(), where it means the
        // caller's whole process group. Signal 0 only tests for existence: up to 100 checks 50 ms
        // apart, about 5 seconds, let the server finish before its folder is deleted with m_root.
        if (pid > 0 && ::kill(pid, SIGTERM) == 0)
            for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i)
                QThread::msleep(50);
    }
    m_tether.release();
}

// The certificate is self-signed, so a client can take it as its own authority. The file exists
// only when the server was made with tls.
QString DovecotServer::caFile() const
{
    return m_root.path() + QStringLiteral("/cert.pem");
}

void DovecotServer::own(const QString& path) const
{
    if (!m_asNobody)
        return;
    if (const passwd* pw = ::getpwnam(m_user.toLocal8Bit().constData()))
        if (::chown(path.toLocal8Bit().constData(), pw->pw_uid, pw->pw_gid) != 0)
            throw std::runtime_error("chown failed");
}

void DovecotServer::putLetter(int order, const QByteArray& text)
{
    // Order 3 gives 1700000003.M3P1.tarvix. The leading numbers have equal length, so sorting
    // names as text follows `order`; reusing an order replaces a letter still in new.
    const QString path = m_root.path() + QStringLiteral("/home/Maildir/new/%1.M%2P1.tarvix")
                                             .arg(1700000000 + order).arg(order);
    writeServerFile(path, text);
    own(path);
}

QList<QByteArray> DovecotServer::letters() const
{
    QList<QByteArray> out;
    QStringList paths;
    for (const char* sub : {"new", "cur"}) {
        const QString dir = m_root.path() + QStringLiteral("/home/Maildir/") + QLatin1String(sub);
        for (const QString& name : QDir(dir).entryList(QDir::Files))
            paths << dir + QLatin1Char('/') + name;
    }
    // Sorted by name without the folder, since dovecot moves letters from new to cur and appends
    // flags after the name; whole paths would put every letter of cur first.
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        return QFileInfo(a).fileName() < QFileInfo(b).fileName();
    });
    for (const QString& p : paths) {
        QFile f(p);
        if (f.open(QIODevice::ReadOnly))
            out << f.readAll();
    }
    return out;
}

// Empty while the log file does not exist or cannot be opened.
QString DovecotServer::log() const
{
    QFile f(m_root.path() + QStringLiteral("/dovecot.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString DovecotServer::logEndingWith(const QString& ending) const
{
    QDeadlineTimer deadline(testwait::hungMs);
    QString text = log();
    // Trimmed only for the comparison, because the last line ends with a newline. After a timeout
    // the text comes back without the ending, so the caller has to check it.
    while (!text.trimmed().endsWith(ending) && !deadline.hasExpired()) {
        QThread::msleep(50);
        text = log();
    }
    return text;
}

