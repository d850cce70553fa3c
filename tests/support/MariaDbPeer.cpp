#include "tests/support/MariaDbPeer.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/Waits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>
#include <pwd.h>
#include <unistd.h>

namespace peers {

namespace {

const QStringList kSbinPaths{QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin")};

bool runningAsRoot()
{
    return getuid() == 0;
}

// The folder belongs to the account the server runs under.
bool giveToServerAccount(const QString& path)
{
    if (!runningAsRoot())
        return true;
    const passwd* pw = getpwnam("mysql");
    return pw && ::chown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid) == 0;
}

bool runTool(const QString& exe, const QStringList& args, QString* output, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(QDir::tempPath());
    p.start(exe, args);
    const bool ok = p.waitForStarted(testwait::hungMs) && p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit
                    && p.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(3000);
    }
    return ok;
}

// Server options shared by the one-time installation and every start: small
// InnoDB files keep the copied data folder small.
QStringList smallServerOptions()
{
    return {QStringLiteral("--innodb-log-file-size=4M"), QStringLiteral("--innodb-data-file-path=ibdata1:4M:autoextend"),
            QStringLiteral("--innodb-buffer-pool-size=16M")};
}

// The data folder that mariadb-install-db makes, once per machine, user and
// server version; test processes running side by side wait for each other.
QString seedDataFolder(const QString& serverExe, QString* whyNot)
{
    QString version;
    runTool(serverExe, {QStringLiteral("--version")}, &version, testwait::hungMs);
    const QString tag = QString::number(qHash(version.trimmed()), 16);
    const QString seed = QDir::tempPath() + QStringLiteral("/tarvix-mariadb-seed-%1-%2").arg(getuid()).arg(tag);
    QLockFile lock(seed + QStringLiteral(".lock"));
    lock.setStaleLockTime(180000);
    if (!lock.lock()) {
        *whyNot = QStringLiteral("could not lock ") + seed;
        return QString();
    }
    if (QFile::exists(seed + QStringLiteral("/ready")))
        return seed + QStringLiteral("/data");

    const QString installer = QStandardPaths::findExecutable(QStringLiteral("mariadb-install-db"), kSbinPaths);
    if (installer.isEmpty()) {
        *whyNot = QStringLiteral("mariadb-install-db is not installed (Debian package mariadb-server)");
        return QString();
    }
    const QString building = seed + QStringLiteral(".building");
    QDir(building).removeRecursively();
    QDir().mkpath(building);
    QDir(seed).removeRecursively();
    if (!giveToServerAccount(building)) {
        *whyNot = QStringLiteral("no `mysql` account to run the server under");
        return QString();
    }
    QStringList args{QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + building + QStringLiteral("/data"),
                     QStringLiteral("--auth-root-authentication-method=normal"), QStringLiteral("--skip-test-db")};
    if (runningAsRoot())
        args << QStringLiteral("--user=mysql");
    args << smallServerOptions();
    QString out;
    if (!runTool(installer, args, &out, testwait::hungMs)) {
        *whyNot = QStringLiteral("mariadb-install-db failed: ") + out.right(2000);
        return QString();
    }
    QFile ready(building + QStringLiteral("/ready"));
    ready.open(QIODevice::WriteOnly);
    ready.close();
    if (!QDir().rename(building, seed)) {
        *whyNot = QStringLiteral("could not keep the installed data folder at ") + seed;
        return QString();
    }
    return seed + QStringLiteral("/data");
}

} // namespace

MariaDbPeer::MariaDbPeer() : m_dir(QDir::tempPath() + QStringLiteral("/tarvix-mariadb-XXXXXX")) {}

MariaDbPeer::~MariaDbPeer()
{
    finish(false);
    m_tether.release();
}

void MariaDbPeer::finish(bool testFailed)
{
    // A server that ended by itself, or one that served a failed test, leaves
    // the end of its error log in the test's output: it names what the server saw.
    if (m_process && !m_stopAsked) {
        m_process->waitForFinished(100);   // takes note of an end that came meanwhile
        const bool ended = m_process->state() == QProcess::NotRunning;
        if (ended || testFailed) {
            const QString what = ended ? QStringLiteral("ended by itself (exit code %1)").arg(m_process->exitCode())
                                       : QStringLiteral("ran while a test failed");
            std::fprintf(stderr, "The MariaDB test server on port %d %s; the end of its error log:\n%s\n", int(port),
                         qPrintable(what), qPrintable(errorLogTail()));
        }
    }
    stop();
}

QString MariaDbPeer::errorLogTail() const
{
    QFile log(m_dir.path() + QStringLiteral("/error.log"));
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("(no error log)");
    return QString::fromLocal8Bit(log.readAll()).right(3000);
}

void MariaDbPeer::stop()
{
    m_stopAsked = true;
    m_root.close();
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    // The watch shell kills the server and waits for it; should the shell
    // itself not end, the whole group goes, so no server outlives its folder.
    m_process->terminate();
    if (!m_process->waitForFinished(testwait::hungMs)) {
        ::kill(-pid_t(m_process->processId()), SIGKILL);
        m_process->waitForFinished(testwait::hungMs);
    }
}

std::unique_ptr<MariaDbPeer> MariaDbPeer::start(QString* whyNot)
{
    std::unique_ptr<MariaDbPeer> peer(new MariaDbPeer);
    QString reason;
    if (!peer->launch(&reason)) {
        if (whyNot)
            *whyNot = reason;
        return nullptr;
    }
    return peer;
}

bool MariaDbPeer::launch(QString* whyNot)
{
    const QString server = QStandardPaths::findExecutable(QStringLiteral("mariadbd"), kSbinPaths);
    if (server.isEmpty()) {
        *whyNot = QStringLiteral("mariadbd is not installed (Debian package mariadb-server)");
        return false;
    }
    if (!m_dir.isValid() || !giveToServerAccount(m_dir.path())) {
        *whyNot = QStringLiteral("no private folder for the server");
        return false;
    }
    const QString seed = seedDataFolder(server, whyNot);
    if (seed.isEmpty())
        return false;
    const QString data = m_dir.path() + QStringLiteral("/data");
    QString out;
    if (!runTool(QStringLiteral("cp"), {QStringLiteral("-a"), seed, data}, &out, testwait::hungMs)) {
        *whyNot = QStringLiteral("could not copy the data folder: ") + out;
        return false;
    }
    // A port no other program takes meanwhile: a port of the kernel's range
    // for outgoing connections, free when chosen, may be given to another
    // test's server before this one binds it, and then both tests talk to
    // the one server that got it.
    port = peers::freeTcpPort();
    if (!port) {
        *whyNot = QStringLiteral("no free port for the server");
        return false;
    }
    // Its own folder for temporary tables: a starting mariadbd deletes every
    // "#sql" file in its tmpdir, which would be other tests' servers' tables
    // in a shared /tmp.
    const QString tmp = m_dir.path() + QStringLiteral("/tmp");
    if (!QDir().mkpath(tmp) || !giveToServerAccount(tmp)) {
        *whyNot = QStringLiteral("no folder for the server's temporary tables");
        return false;
    }
    QStringList args{QStringLiteral("--no-defaults"),
                     QStringLiteral("--datadir=") + data,
                     QStringLiteral("--tmpdir=") + tmp,
                     QStringLiteral("--port=%1").arg(port),
                     QStringLiteral("--bind-address=127.0.0.1"),
                     QStringLiteral("--socket=") + m_dir.path() + QStringLiteral("/sock"),
                     QStringLiteral("--pid-file=") + m_dir.path() + QStringLiteral("/pid"),
                     QStringLiteral("--log-error=") + m_dir.path() + QStringLiteral("/error.log"),
                     QStringLiteral("--secure-file-priv=") + m_dir.path(),
                     QStringLiteral("--skip-name-resolve"),
                     QStringLiteral("--character-set-server=utf8mb4")};
    args << smallServerOptions();
    if (runningAsRoot())
        args << QStringLiteral("--user=mysql");
    // The server runs under a small shell that ends it when asked (SIGTERM)
    // and also when this process has gone without asking (a crashed test).
    // It kills the server: a throwaway server has nothing to keep, and
    // mariadbd 10.11 sent SIGTERM early in its start hangs for good, still
    // holding its port. Shell and server are a process group of their own.
    const QString watch = QStringLiteral(
        "\"$@\" & s=$!; trap 'kill -9 $s 2>/dev/null; wait $s; exit 0' TERM; "
        "while kill -0 %1 2>/dev/null && kill -0 $s 2>/dev/null; do sleep 0.5; done; "
        "kill -9 $s 2>/dev/null; wait $s").arg(getpid());
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setWorkingDirectory(m_dir.path());
    m_process->setChildProcessModifier([] { ::setsid(); });
    m_process->start(QStringLiteral("/bin/sh"),
                     QStringList{QStringLiteral("-c"), watch, QStringLiteral("mariadbd-watch"), server} + args);
    if (!m_process->waitForStarted(testwait::hungMs)) {
        *whyNot = QStringLiteral("mariadbd did not start");
        return false;
    }
    // The watch shell leads a process group of its own, the server in it.
    m_tether = ServerTether(killScript(m_process->processId()) + removeScript(m_dir.path()));
    mysql::ConnectParams rootParams;
    rootParams.port = port;
    rootParams.user = QStringLiteral("root");
    rootParams.connectTimeoutSec = 2;
    QElapsedTimer t;
    t.start();
    QString lastError;
    // Until the server answers; a server that has ended ends the wait (the
    // wait for its end is what notices it).
    while (t.elapsed() < testwait::hungMs && m_process->state() == QProcess::Running) {
        try {
            m_root.open(rootParams);
            break;
        } catch (const mysql::MySqlError& e) {
            lastError = e.message();
            m_process->waitForFinished(100);
        }
    }
    if (m_root.isOpen()) {
        m_root.exec(QStringLiteral("CREATE USER '%1'@'127.0.0.1' IDENTIFIED BY '%2'").arg(user, password));
        m_root.exec(QStringLiteral("GRANT ALL ON *.* TO '%1'@'127.0.0.1'").arg(user));
        return true;
    }
    const QString ended = m_process->state() == QProcess::NotRunning
                              ? QStringLiteral("mariadbd ended (exit code %1)").arg(m_process->exitCode())
                              : QStringLiteral("mariadbd did not answer");
    *whyNot = ended + QStringLiteral(": ") + lastError + QStringLiteral("\nThe end of its error log:\n") + errorLogTail();
    stop();
    return false;
}

mysql::ConnectParams MariaDbPeer::params(const QString& database) const
{
    mysql::ConnectParams p;
    p.host = QStringLiteral("127.0.0.1");
    p.port = port;
    p.user = user;
    p.password = password;
    p.database = database;
    return p;
}

void MariaDbPeer::exec(const QString& sql)
{
    m_root.exec(sql);
}

void MariaDbPeer::recreateDatabase(const QString& name)
{
    m_root.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + mysql::Connection::quoteIdent(name));
    m_root.exec(QStringLiteral("CREATE DATABASE ") + mysql::Connection::quoteIdent(name)
                + QStringLiteral(" CHARACTER SET utf8mb4"));
}

} // namespace peers
