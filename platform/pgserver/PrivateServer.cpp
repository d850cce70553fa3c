/*
 * Runs a PostgreSQL server of the program's own, reachable through a socket in the base folder and
 * shared by the programs that use that folder. ensureRunning takes the start lock, creates the
 * cluster if it is not complete, starts the server, and leaves a file named after the process id
 * in the users folder. release removes that file and stops the server once no file of a living
 * process remains. Both work under the same lock, so a start and a stop cannot cross. When run as
 * root, the server tools are started under the postgres account.
 */
#include "platform/pgserver/PrivateServer.h"

#include "platform/db/Connection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

namespace db {

namespace {
// Empty means the default folder. The data, socket, users and lock paths all derive from it, so
// changing it while a server is in use would make release look in another place.
QString g_baseFolder;

bool runningAsRoot()
{
    return geteuid() == 0;
}

QString osUser()
{
    if (const passwd* pw = getpwuid(geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

bool processAlive(qint64 pid)
{
    // Signal 0 delivers nothing and only asks whether the process exists; EPERM means it does,
    // under another account. Zero and negative numbers are refused first, because kill would take
    // them for process groups.
    return pid > 0 && (kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// A setting that only our own settings block holds (every version wrote it).
constexpr char ownSettingsMark[] = "unix_socket_permissions = 0700";

// Starting, setting up and stopping the server take turns between programs:
// an exclusive lock on a file of the base folder, held until destroyed. The
// system drops it when the program ends, however it ends.
class StartLock {
public:
    StartLock() = default;
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;
    ~StartLock()
    {
        if (m_fd >= 0) {
            flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }

    // Tries without blocking and sleeps 50 ms between attempts, so that the wait can end with a
    // message. A null error pointer is allowed. After a failure the descriptor may stay open, and
    // the destructor closes it.
    bool acquire(const QString& path, int timeoutMs, QString* error)
    {
        // O_CLOEXEC matters here: a server started while the lock is held would otherwise inherit
        // the descriptor and keep the lock for as long as it runs.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            if (error)
                *error = QStringLiteral("Cannot open %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        QElapsedTimer waited;
        waited.start();
        while (flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                if (error)
                    *error = QStringLiteral("Cannot lock %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
                return false;
            }
            if (waited.elapsed() > timeoutMs) {
                if (error)
                    *error = QStringLiteral("Another program is still starting the private server (%1).").arg(path);
                return false;
            }
            QThread::msleep(50);
        }
        return true;
    }

private:
    int m_fd = -1;
};

// Ten minutes, since the holder may be creating a whole cluster and running its set-up.
constexpr int startWaitMs = 10 * 60 * 1000;

} // namespace

PrivateServer& PrivateServer::instance()
{
    static PrivateServer server;
    return server;
}

void PrivateServer::setBaseFolder(const QString& folder)
{
    g_baseFolder = folder;
}

QString PrivateServer::baseFolder() const
{
    if (!g_baseFolder.isEmpty())
        return g_baseFolder;
    // The postgres account cannot enter root's home, so root's private server
    // lives in the system's data folder.
    if (runningAsRoot())
        return QStringLiteral("/var/lib/tarvix-crm");
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/DEZ Averud/Tarvix CRM");
}

QString PrivateServer::dataDir() const { return baseFolder() + QStringLiteral("/pgdata"); }
QString PrivateServer::socketDir() const { return baseFolder() + QStringLiteral("/socket"); }
QString PrivateServer::usersDir() const { return baseFolder() + QStringLiteral("/users"); }

QString PrivateServer::superUser() const
{
    return osUser();
}

// Finds the folder of the server programs, or gives an empty string when there is none. Both ways
// insist on pg_ctl being there, because pg_config can be installed without the server.
QString PrivateServer::binDir()
{
    QProcess p;
    p.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
    if (p.waitForFinished(5000) && p.exitCode() == 0) {
        const QString dir = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
        if (QFile::exists(dir + QStringLiteral("/pg_ctl")))
            return dir;
    }
    QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Sorted as numbers so that 15 comes before 9, which a text order would reverse. A name such
    // as "9.6" is no whole number, counts as 0 and falls to the end.
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& v : versions) {
        const QString dir = root.filePath(v + QStringLiteral("/bin"));
        if (QFile::exists(dir + QStringLiteral("/pg_ctl")))
            return dir;
    }
    return QString();
}

// Succeeds only when the tool ends by itself within two minutes with exit code 0. The output holds
// both channels and is filled on failure too, so callers can show it as the reason.
bool PrivateServer::runTool(const QString& tool, const QStringList& args, QString* output) const
{
    const QString program = binDir() + QLatin1Char('/') + tool;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(baseFolder());
    // PostgreSQL's initdb and pg_ctl refuse to run as root, hence the change to the postgres
    // account.
    if (runningAsRoot())
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                                       QStringLiteral("--"), program} + args);
    else
        p.start(program, args);
    const bool finished = p.waitForFinished(120000);
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// PG_VERSION alone shows only that initdb got somewhere. The mark in postgresql.conf shows that
// our settings were written as well, so a cluster needs both to count as complete.
bool PrivateServer::clusterComplete() const
{
    if (!QFile::exists(dataDir() + QStringLiteral("/PG_VERSION")))
        return false;
    QFile conf(dataDir() + QStringLiteral("/postgresql.conf"));
    return conf.open(QIODevice::ReadOnly) && conf.readAll().contains(ownSettingsMark);
}

// Expects the start lock to be held and error to be non-null. A failure at a later step leaves
// only the ".new" folder, which the next attempt clears away first.
bool PrivateServer::initCluster(QString* error)
{
    // initdb writes into a folder of its own; the cluster is renamed into
    // place only when it is complete, settings included.
    const QString building = dataDir() + QStringLiteral(".new");
    QDir(building).removeRecursively();
    if (QFileInfo::exists(dataDir())) {
        // What an interrupted creation left is kept aside, never deleted.
        const QString aside = dataDir() + QStringLiteral(".incomplete-")
                              + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
        if (!QDir().rename(dataDir(), aside)) {
            *error = QStringLiteral("Cannot move the incomplete cluster %1 aside.").arg(dataDir());
            return false;
        }
    }
    QDir().mkpath(socketDir());
    QFile::setPermissions(socketDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (runningAsRoot()) {
        // The folders were just made by root, and initdb, running as postgres, must be able to
        // create the new cluster inside them.
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("postgres:postgres"), baseFolder()});
    }
    QString out;
    // The first superuser is named after the account that runs the server. For root that is
    // postgres, and root's own role is added later by ensureOwnRole.
    const QString user = runningAsRoot() ? QStringLiteral("postgres") : osUser();
    if (!runTool(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), building, QStringLiteral("-A"), QStringLiteral("trust"),
                  QStringLiteral("-U"), user, QStringLiteral("-E"), QStringLiteral("UTF8"),
                  QStringLiteral("--locale=C.UTF-8")},
                 &out)) {
        *error = QStringLiteral("initdb: ") + out;
        return false;
    }
    // Only the socket in our own folder; no network listener.
    QFile conf(building + QStringLiteral("/postgresql.conf"));
    // Appending is enough, because PostgreSQL uses the last value given for a setting. The port
    // opens no network port here, but it is part of the socket file's name, so clients must use
    // the same number.
    QByteArray settings = "\nlisten_addresses = ''\nunix_socket_directories = '";
    settings += socketDir().toUtf8();
    settings += "'\n";
    settings += ownSettingsMark;
    settings += "\nport = 5432\n";
    // The flush brings out a write error, such as a full disk, before the cluster is moved into
    // place and counts as complete.
    if (!conf.open(QIODevice::Append) || conf.write(settings) != settings.size() || !conf.flush()) {
        *error = QStringLiteral("Cannot write %1: %2").arg(conf.fileName(), conf.errorString());
        return false;
    }
    conf.close();
    if (!QDir().rename(building, dataDir())) {
        *error = QStringLiteral("Cannot move %1 to %2.").arg(building, dataDir());
        return false;
    }
    return true;
}

// Asks whether the server accepts connections, without logging in. A host that begins with a slash
// is taken by libpq as a socket folder. A server that is still starting up or shutting down counts
// as not running.
bool PrivateServer::isRunning() const
{
    const QByteArray host = QFile::encodeName(socketDir());
    const QByteArray portText = QByteArray::number(port);
    const char* keys[] = {"host", "port", "dbname", "connect_timeout", nullptr};
    const char* values[] = {host.constData(), portText.constData(), "postgres", "5", nullptr};
    return PQpingParams(keys, values, 0) == PQPING_OK;
}

void PrivateServer::ensureOwnRole() const
{
    // root logs in as itself (the operating-system user) on its own server;
    // checked at every start, so a set-up interrupted before it still gets it.
    const QString user = osUser();
    QProcess psql;
    // Called directly and not through runTool, since psql may run as root. It can log in as the
    // postgres role because initdb was given trust authentication.
    psql.start(binDir() + QStringLiteral("/psql"),
               {QStringLiteral("-h"), socketDir(), QStringLiteral("-p"), QString::number(port),
                QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-d"), QStringLiteral("postgres"),
                QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"),
                QStringLiteral("DO $$BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = %1) "
                               "THEN CREATE ROLE %2 SUPERUSER LOGIN; END IF; END$$")
                    .arg(db::Connection::quoteLiteral(user), db::Connection::quoteIdent(user))});
    psql.waitForFinished(30000);
}

// Can be called again while the server runs: a complete cluster and a living server are left as
// they are, and only the user file and the set-up are repeated. A false result comes with the
// reason in error, which must not be null.
bool PrivateServer::ensureRunning(QString* error, const std::function<void()>& setUp)
{
    if (binDir().isEmpty()) {
        *error = QStringLiteral("PostgreSQL is not installed (pg_ctl not found).");
        return false;
    }
    QDir().mkpath(baseFolder());
    // Held until the method returns, so another program neither starts the server a second time
    // nor stops it before our user file exists.
    StartLock lock;
    if (!lock.acquire(baseFolder() + QStringLiteral("/start.lock"), startWaitMs, error))
        return false;
    if (!clusterComplete() && !initCluster(error))
        return false;
    if (!isRunning()) {
        // pg_ctl also copes with what a server that was killed left behind
        // (its pid file, its socket).
        QString out;
        runTool(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), dataDir(), QStringLiteral("-l"), baseFolder() + QStringLiteral("/server.log"),
                 QStringLiteral("-w"), QStringLiteral("start")},
                &out);
        // The ping decides, not pg_ctl's exit code; its output serves only as the reason when the
        // server does not answer.
        if (!isRunning()) {
            *error = QStringLiteral("pg_ctl start: ") + out;
            return false;
        }
    }
    if (runningAsRoot())
        ensureOwnRole();
    QDir().mkpath(usersDir());
    if (runningAsRoot())
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("postgres:postgres"), usersDir()});
    // The file's name is the whole message: release in any program reads it as a process id.
    // Without the file this program would not count as a user, and another one could stop the
    // server under it.
    QFile mark(usersDir() + QLatin1Char('/') + QString::number(QCoreApplication::applicationPid()));
    if (mark.open(QIODevice::WriteOnly))
        m_registered = true;
    // Still under the start lock, so programs that start meanwhile wait for the set-up to end. The
    // callback must not call ensureRunning or release, which would open the lock file anew and
    // wait for this very lock.
    if (setUp)
        setUp();
    return true;
}

void PrivateServer::release()
{
    if (!m_registered)
        return;
    // Cleared first, so a second call does nothing.
    m_registered = false;
    QDir users(usersDir());
    // Not while another program starts it or sets it up.
    StartLock lock;
    const bool locked = lock.acquire(baseFolder() + QStringLiteral("/start.lock"), 60 * 1000, nullptr);
    // Removed even when the lock was not obtained, so that this program no longer keeps the server
    // up; stopping it is then left to a later release.
    QFile::remove(users.filePath(QString::number(QCoreApplication::applicationPid())));
    if (!locked)
        return;
    for (const QString& name : users.entryList(QDir::Files)) {
        // One living user is enough to leave the server running. Files of programs that ended
        // without release are cleared on the way; a name that is not a number reads as 0 and
        // counts as dead.
        if (processAlive(name.toLongLong()))
            return;
        QFile::remove(users.filePath(name));
    }
    // The fast mode ends open sessions and rolls back their transactions instead of waiting for
    // clients to leave.
    runTool(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
             QStringLiteral("stop")},
            nullptr);
}

} // namespace db
