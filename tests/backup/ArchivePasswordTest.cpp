// The login's password reaches pg_dump and pg_restore in their environment
// only: no file holds it during a backup or restore or after it, however it
// ends; and a client killed while pg_restore loads leaves no pg_restore
// running.
#include "platform/db/Query.h"
#include "platform/scheduler/PgTools.h"
#include "tests/support/PgFixture.h"
#include "tests/support/Waits.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
#include <memory>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A password no file of the machine holds by chance.
QString secret()
{
    return QStringLiteral("Arch:ive\\pw-%1").arg(QCoreApplication::applicationPid());
}

// The files under `dir` that hold `text`.
QStringList filesHolding(const QString& dir, const QString& text)
{
    QStringList found;
    for (QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories); it.hasNext();) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text.toUtf8()))
            found << f.fileName();
    }
    return found;
}

QByteArray procFile(qint64 pid, const char* name)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The process `name` whose parent is `parent` (0 when there is none).
qint64 childNamed(qint64 parent, const QByteArray& name)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        // "pid (comm) state ppid ...": the name may hold blanks, the last ")" ends it.
        const QByteArray stat = procFile(pid, "stat");
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0 || stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1) != name)
            continue;
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest.at(1).toLongLong() == parent)
            return pid;
    }
    return 0;
}

// Waits until process `pid` has ended (true), at most `ms`: the kernel tells
// through a process descriptor, whoever the process's parent is now.
bool endsWithin(qint64 pid, int ms)
{
    const int fd = int(syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd < 0)
        return errno == ESRCH;   // gone already
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, ms);
    close(fd);
    return ready == 1;
}

// The sessions of the archive programs on `database`.
int toolSession(db::Connection& watcher, const QString& database)
{
    db::Query q(watcher, QStringLiteral("select coalesce(max(pid), 0) as pid from pg_stat_activity "
                                        "where datname = :@d and application_name = 'Tarvix CRM (archive)'"));
    q.setParam(QStringLiteral("d"), database);
    return q.run().fieldByName(QStringLiteral("pid")).toInt();
}

// The temporary folder of this process set to `dir` while the object lives.
struct TempFolder {
    explicit TempFolder(const QString& dir) : old(qgetenv("TMPDIR")) { qputenv("TMPDIR", QFile::encodeName(dir)); }
    ~TempFolder() { old.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", old); }
    QByteArray old;
};

class ArchivePassword : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid() && archives.isValid());
        login = std::make_unique<testdb::TestLogin>(QStringLiteral("tx_arch"), secret(), QStringLiteral("CREATEDB"));
        source = newDatabase(QStringLiteral("tx_arch_src"));
        db::Connection c;
        c.open(login->params(source));
        c.exec(QStringLiteral("create table clients (id integer primary key, name text)"));
        c.exec(QStringLiteral("insert into clients values (1, 'Иванов'), (2, 'Петров')"));
        archive = archives.filePath(QStringLiteral("clients.bak"));
        ASSERT_TRUE(pgtools::dump(login->params(source), source, archive).ok);
    }
    void TearDown() override
    {
        for (const QString& d : made)
            testdb::execAdmin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(db::Connection::quoteIdent(d)));
        login.reset();
    }
    // An empty database of the login's.
    QString newDatabase(const QString& stem)
    {
        const QString name = testdb::uniqueName(stem);
        testdb::execAdmin(QStringLiteral("CREATE DATABASE %1 OWNER %2 TEMPLATE template0")
                              .arg(db::Connection::quoteIdent(name), db::Connection::quoteIdent(login->name())));
        made << name;
        return name;
    }

    QTemporaryDir temp;       // the temporary folder of the programs
    QTemporaryDir archives;   // where the user keeps his archives
    std::unique_ptr<testdb::TestLogin> login;
    QStringList made;
    QString source;
    QString archive;
};

} // namespace

// Backups and restores that end well and that fail: afterwards neither the
// temporary folder nor the archives' folder holds the password.
TEST_F(ArchivePassword, NoFileHoldsThePasswordAfterABackupOrRestore)
{
    const TempFolder tmp(temp.path());
    const QString broken = archives.filePath(QStringLiteral("broken.bak"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no archive at all");
    }
    const QString target = newDatabase(QStringLiteral("tx_arch_to"));
    const struct {
        const char* what;
        std::function<pgtools::ToolRun()> run;
        bool ok;
    } cases[] = {
        {"backup", [&] { return pgtools::dump(login->params(source), source, archives.filePath(QStringLiteral("a.bak"))); }, true},
        {"backup of no database",
         [&] { return pgtools::dump(login->params(source), source + QStringLiteral("_none"), archives.filePath(QStringLiteral("b.bak"))); },
         false},
        {"restore", [&] { return pgtools::restore(login->params(target), target, archive, {}); }, true},
        {"restore of no archive", [&] { return pgtools::restore(login->params(target), target, broken, {}); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const pgtools::ToolRun r = c.run();
        EXPECT_EQ(r.ok, c.ok) << r.output.toStdString();
        EXPECT_FALSE(r.command.contains(secret()));
        EXPECT_FALSE(r.output.contains(secret()));
        EXPECT_EQ(filesHolding(temp.path(), secret()), QStringList());
        EXPECT_EQ(filesHolding(archives.path(), secret()), QStringList());
    }
    db::Connection c;
    c.open(login->params(target));
    EXPECT_EQ(db::Query(c, QStringLiteral("select count(*) as n from clients")).run().fieldByName(QStringLiteral("n")).toInt(), 2);
}

// The client is killed while pg_restore waits for a table another session
// holds: pg_restore ends with it (its server session too), and no file ever
// held the password, which pg_restore had in its environment only.
TEST_F(ArchivePassword, AKilledClientLeavesNoRestoreRunningAndNoPasswordFile)
{
    const QString target = newDatabase(QStringLiteral("tx_arch_kill"));
    {
        db::Connection c;
        c.open(login->params(target));
        c.exec(QStringLiteral("create table clients (id integer primary key, name text)"));
    }
    db::Connection blocker;
    blocker.open(testdb::adminParams(target));
    const int blockerPid = db::Query(blocker, QStringLiteral("select pg_backend_pid() as p")).run().fieldByName(QStringLiteral("p")).toInt();
    blocker.exec(QStringLiteral("BEGIN"));
    blocker.exec(QStringLiteral("LOCK TABLE clients IN ACCESS EXCLUSIVE MODE"));
    db::Connection watcher;
    watcher.open(testdb::adminParams());

    const db::ConnectParams p = login->params(target);
    QProcess runner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    env.remove(QStringLiteral("PGPASSWORD"));
    runner.setProcessEnvironment(env);
    runner.start(QStringLiteral(TARVIX_RESTORE_RUNNER), {p.host, QString::number(p.port), p.user, target, archive});
    ASSERT_TRUE(runner.waitForStarted());
    runner.write((secret() + QLatin1Char('\n')).toUtf8());
    ASSERT_TRUE(runner.waitForBytesWritten(testwait::hungMs));
    runner.closeWriteChannel();

    int session = 0;
    // Asked without an event loop: the wait lets the process object learn its state.
    const auto runnerEnded = [&] { return runner.waitForFinished(0) || runner.state() == QProcess::NotRunning; };
    ASSERT_TRUE(testwait::until([&] { return (session = toolSession(watcher, target)) != 0 || runnerEnded(); }));
    ASSERT_TRUE(testwait::waitsForLock(watcher, session, blockerPid, runnerEnded))
        << runner.readAllStandardOutput().toStdString() << runner.readAllStandardError().toStdString();
    const qint64 restore = childNamed(runner.processId(), "pg_restore");
    ASSERT_NE(restore, 0);
    // While it loads: the password is in its environment, not on its
    // command line, and in no file.
    EXPECT_TRUE(procFile(restore, "environ").split('\0').contains(QStringLiteral("PGPASSWORD=%1").arg(secret()).toUtf8()));
    EXPECT_FALSE(procFile(restore, "cmdline").contains(secret().toUtf8()));
    ASSERT_EQ(filesHolding(temp.path(), secret()), QStringList());

    runner.kill();
    ASSERT_TRUE(runner.waitForFinished(testwait::hungMs));
    EXPECT_TRUE(endsWithin(restore, testwait::hungMs)) << "pg_restore " << restore << " runs on";
    EXPECT_TRUE(testwait::until([&] { return toolSession(watcher, target) == 0; }));
    EXPECT_EQ(filesHolding(temp.path(), secret()), QStringList());
    EXPECT_EQ(filesHolding(archives.path(), secret()), QStringList());
    blocker.exec(QStringLiteral("ROLLBACK"));
}
