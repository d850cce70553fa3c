// The first start on a new machine: the private server created and started,
// the template database built and the first company database copied from
// it, as the login does it (schema::serverParams for an empty server box).
// Baseline: the same PostgreSQL programs run by hand - initdb, pg_ctl start -
// and one schema install into an empty database, nothing else.
//
//   first_start_bench [ROUNDS]
//
// Needs no running cluster: each round works in a throwaway folder under the
// temporary folder. As root the servers run under the `postgres` account, as
// the program does; run it as an ordinary user (runuser -u nobody) for the
// other case. Last line: "ratio X" = first start / baseline (medians of
// the rounds after the first, at least 10; the first round of each side,
// the first use in the program, printed apart).
#include "bench/BenchSupport.h"
#include "platform/db/Query.h"
#include "platform/pgserver/PrivateServer.h"
#include "sql/installer/SchemaInstaller.h"
#include "sql/installer/ServerAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <pwd.h>
#include <unistd.h>

namespace {

bool asRoot() { return geteuid() == 0; }

QString osUser()
{
    const passwd* pw = getpwuid(geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

bool runTool(const QString& tool, const QStringList& args, const QString& cwd)
{
    const QString program = db::PrivateServer::binDir() + QLatin1Char('/') + tool;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(cwd);
    if (asRoot())
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"),
                                                       program} + args);
    else
        p.start(program, args);
    const bool ok = p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(tool), p.readAll().constData());
    return ok;
}

QString freshFolder(const QTemporaryDir& root, const QString& name)
{
    const QString dir = root.path() + QLatin1Char('/') + name;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    if (asRoot())
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("postgres:postgres"), root.path()});
    return dir;
}

// initdb, pg_ctl start and one install into an empty database; seconds until
// the install has ended (the stop is not counted).
double baselineRun(const QTemporaryDir& root, int round)
{
    const QString base = freshFolder(root, QStringLiteral("baseline%1").arg(round));
    const QString data = base + QStringLiteral("/pgdata");
    QElapsedTimer t;
    t.start();
    const QString user = asRoot() ? QStringLiteral("postgres") : osUser();
    if (!runTool(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), data, QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-U"), user,
                  QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8")},
                 base))
        return -1;
    if (!runTool(QStringLiteral("pg_ctl"),
                 {QStringLiteral("-D"), data, QStringLiteral("-o"),
                  QStringLiteral("-k %1 -c listen_addresses=''").arg(base), QStringLiteral("-l"),
                  base + QStringLiteral("/log"), QStringLiteral("-w"), QStringLiteral("start")},
                 base))
        return -1;
    double seconds = -1;
    try {
        db::ConnectParams p;
        p.host = base;
        p.port = 5432;
        p.user = user;
        p.database = QStringLiteral("postgres");
        db::Connection admin;
        admin.open(p);
        schema::SchemaInstaller::createEmptyDatabase(admin, QStringLiteral("bench_install"));
        p.database = QStringLiteral("bench_install");
        db::Connection c;
        c.open(p);
        schema::SchemaInstaller::install(c);
        seconds = t.elapsed() / 1000.0;
    } catch (const db::DbError& e) {
        std::fprintf(stderr, "baseline install: %s\n", qPrintable(e.message()));
    }
    runTool(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), data, QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"),
             QStringLiteral("stop")},
            base);
    return seconds;
}

// The program's first start; seconds until the first company database can
// be opened by the login (the stop at release is not counted).
double firstStartRun(const QTemporaryDir& root, int round, bool* complete)
{
    const QString base = freshFolder(root, QStringLiteral("first%1").arg(round));
    db::PrivateServer::setBaseFolder(base);
    QElapsedTimer t;
    t.start();
    double seconds = -1;
    try {
        db::ConnectParams p = schema::serverParams(QStringLiteral("(local)"));
        p.database = schema::SchemaInstaller::companyPrefix() + schema::SchemaInstaller::defaultCompanyName();
        db::Connection c;
        c.open(p);
        seconds = t.elapsed() / 1000.0;
        // The result holds what a login needs: the first administrator and
        // the menu rows.
        db::Query q(c, QStringLiteral("select (select count(*) from tUser where id_user = 1) as u, "
                                      "(select count(*) from tMenu) as m"));
        q.open();
        *complete = q.fieldByName(QStringLiteral("u")).toInt() == 1 && q.fieldByName(QStringLiteral("m")).toInt() > 100;
    } catch (const db::DbError& e) {
        std::fprintf(stderr, "first start: %s\n", qPrintable(e.message()));
    }
    db::PrivateServer::instance().release();
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = bench::runs(app.arguments().value(1).toInt());
    if (db::PrivateServer::binDir().isEmpty()) {
        std::fprintf(stderr, "PostgreSQL programs not found\n");
        return 1;
    }
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/tarvix-first-start-XXXXXX"));
    if (!root.isValid())
        return 1;
    QFile::setPermissions(root.path(), QFile::permissions(root.path()) | QFileDevice::ExeOther | QFileDevice::ReadOther);
    std::printf("running as %s%s\n", qPrintable(osUser()), asRoot() ? " (servers under postgres)" : "");

    bench::Series times;
    int oursDone = 0, baseDone = 0;
    bool allComplete = true;
    for (int r = 0; r < rounds; ++r) {
        // Alternate the order so neither side always finds the caches warm.
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (r % 2 == 0)) {
                bool complete = false;
                const double s = firstStartRun(root, r, &complete);
                allComplete = allComplete && complete && s > 0;
                std::printf("round %d first start %.2f s%s\n", r + 1, s, complete ? "" : " (incomplete)");
                if (s > 0) {
                    times.add(false, qRound64(s * 1e6));
                    ++oursDone;
                }
            } else {
                const double s = baselineRun(root, r);
                std::printf("round %d initdb + one install %.2f s\n", r + 1, s);
                if (s > 0) {
                    times.add(true, qRound64(s * 1e6));
                    ++baseDone;
                }
            }
            std::fflush(stdout);
        }
    }
    if (!allComplete || oursDone != rounds || baseDone != rounds) {
        std::printf("a run failed\n");
        return 2;
    }
    bench::printRatio(bench::report("first start against initdb + one install", times));
    return 0;
}
