#include "platform/pgserver/PrivateServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace db {

namespace {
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
    return pid > 0 && (kill(pid_t(pid), 0) == 0 || errno == EPERM);
}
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
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& v : versions) {
        const QString dir = root.filePath(v + QStringLiteral("/bin"));
        if (QFile::exists(dir + QStringLiteral("/pg_ctl")))
            return dir;
    }
    return QString();
}

bool PrivateServer::runTool(const QString& tool, const QStringList& args, QString* output) const
{
    const QString program = binDir() + QLatin1Char('/') + tool;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(baseFolder());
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

bool PrivateServer::initCluster(QString* error)
{
    QDir().mkpath(baseFolder());
    QDir().mkpath(socketDir());
    QFile::setPermissions(socketDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (runningAsRoot()) {
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("postgres:postgres"), baseFolder()});
    }
    QString out;
    const QString user = runningAsRoot() ? QStringLiteral("postgres") : osUser();
    if (!runTool(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), dataDir(), QStringLiteral("-A"), QStringLiteral("trust"),
                  QStringLiteral("-U"), user, QStringLiteral("-E"), QStringLiteral("UTF8"),
                  QStringLiteral("--locale=C.UTF-8")},
                 &out)) {
        *error = QStringLiteral("initdb: ") + out;
        return false;
    }
    // Only the socket in our own folder; no network listener.
    QFile conf(dataDir() + QStringLiteral("/postgresql.conf"));
    if (conf.open(QIODevice::Append)) {
        conf.write("\nlisten_addresses = ''\nunix_socket_directories = '");
        conf.write(socketDir().toUtf8());
        conf.write("'\nunix_socket_permissions = 0700\nport = 5432\n");
    }
    return true;
}

bool PrivateServer::isRunning() const
{
    return QFile::exists(dataDir() + QStringLiteral("/postmaster.pid"))
           && QFile::exists(socketDir() + QStringLiteral("/.s.PGSQL.5432"));
}

bool PrivateServer::ensureRunning(QString* error)
{
    if (binDir().isEmpty()) {
        *error = QStringLiteral("PostgreSQL is not installed (pg_ctl not found).");
        return false;
    }
    const bool fresh = !QFile::exists(dataDir() + QStringLiteral("/PG_VERSION"));
    if (fresh && !initCluster(error))
        return false;
    if (!isRunning()) {
        QString out;
        runTool(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), dataDir(), QStringLiteral("-l"), baseFolder() + QStringLiteral("/server.log"),
                 QStringLiteral("-w"), QStringLiteral("start")},
                &out);
        if (!isRunning()) {
            *error = QStringLiteral("pg_ctl start: ") + out;
            return false;
        }
    }
    if (fresh && runningAsRoot()) {
        // root logs in as itself (the operating-system user) on its own server.
        QProcess psql;
        psql.start(binDir() + QStringLiteral("/psql"),
                   {QStringLiteral("-h"), socketDir(), QStringLiteral("-p"), QString::number(port),
                    QStringLiteral("-U"), QStringLiteral("postgres"),
                    QStringLiteral("-d"), QStringLiteral("postgres"), QStringLiteral("-c"),
                    QStringLiteral("CREATE ROLE %1 SUPERUSER LOGIN").arg(osUser())});
        psql.waitForFinished(30000);
    }
    QDir().mkpath(usersDir());
    if (runningAsRoot())
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("postgres:postgres"), usersDir()});
    QFile mark(usersDir() + QLatin1Char('/') + QString::number(QCoreApplication::applicationPid()));
    if (mark.open(QIODevice::WriteOnly))
        m_registered = true;
    return true;
}

void PrivateServer::release()
{
    if (!m_registered)
        return;
    m_registered = false;
    QDir users(usersDir());
    QFile::remove(users.filePath(QString::number(QCoreApplication::applicationPid())));
    for (const QString& name : users.entryList(QDir::Files)) {
        if (processAlive(name.toLongLong()))
            return;
        QFile::remove(users.filePath(name));
    }
    runTool(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
             QStringLiteral("stop")},
            nullptr);
}

} // namespace db
