#include "platform/db/Query.h"
#include "platform/pgserver/PrivateServer.h"
#include "sql/installer/SchemaInstaller.h"
#include "sql/installer/ServerAccess.h"
#include "tests/support/PgFixture.h"
#include "tests/support/PrivateBase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <unistd.h>

namespace {

QProcess* startStarter(const QString& base, const QStringList& more = {})
{
    auto* p = new QProcess;
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(QStringLiteral(TARVIX_PRIVATE_SERVER_STARTER), QStringList{base} + more);
    return p;
}

// The output of one start of a program on the private server.
QString runStarter(const QString& base, const QStringList& more = {})
{
    std::unique_ptr<QProcess> p(startStarter(base, more));
    p->waitForFinished(300000);
    return QString::fromUtf8(p->readAll()).trimmed();
}

QVariant scalar(db::Connection& c, const QString& sql)
{
    db::Query q(c, sql);
    q.open();
    return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().value(0));
}

// What a complete schema has: tables, routines, menu rows and the version row.
QString schemaSummary(db::Connection& c)
{
    return scalar(c, QStringLiteral("select (select count(*) from pg_class where relkind = 'r' "
                                    "and relnamespace = current_schema()::regnamespace) || ' tables, ' "
                                    "|| (select count(*) from pg_proc where pronamespace = current_schema()::regnamespace)"
                                    " || ' routines, ' || (select count(*) from tMenu) || ' menu rows, ' "
                                    "|| (select count(*) from tUser where name = 'user') || ' user'"))
        .toString();
}

// The test process itself uses the server for its checks (and stops it
// afterwards, as the last program using it).
class PrivateServerUse {
public:
    explicit PrivateServerUse(const QString& base)
    {
        db::PrivateServer::setBaseFolder(base);
        QString error;
        started = db::PrivateServer::instance().ensureRunning(&error);
        EXPECT_TRUE(started) << error.toStdString();
    }
    ~PrivateServerUse()
    {
        db::PrivateServer::instance().release();
        EXPECT_FALSE(db::PrivateServer::instance().isRunning());
        db::PrivateServer::setBaseFolder(QString());
    }
    db::ConnectParams params(const QString& database) const
    {
        db::ConnectParams p;
        p.host = db::PrivateServer::instance().socketDir();
        p.port = db::PrivateServer::port;
        p.user = db::PrivateServer::instance().superUser();
        p.database = database;
        return p;
    }
    QStringList databases() const
    {
        db::Connection c;
        c.open(params(QStringLiteral("postgres")));
        return scalar(c, QStringLiteral("select string_agg(datname, ',' order by datname) from pg_database "
                                        "where datname not in ('postgres', 'template0', 'template1')"))
            .toString()
            .split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    QString summary(const QString& database) const
    {
        db::Connection c;
        c.open(params(database));
        return schemaSummary(c);
    }
    bool started = false;
};

// The schema that the installer builds, as the test cluster's template has it.
QString expectedSummary()
{
    testdb::ensureTemplate();
    db::Connection c;
    c.open(testdb::adminParams(testdb::templateName()));
    return schemaSummary(c);
}

} // namespace

// The private server comes up on first use with the template and the first
// company database, listens on its socket only, and stops with its last user.
TEST(PrivateServer, FirstUseBuildsTheSystemDatabasesAndStopsWithTheLastUser)
{
    auto base = privateBase();
    ASSERT_TRUE(base->isValid());
    db::PrivateServer::setBaseFolder(base->path());
    db::PrivateServer& server = db::PrivateServer::instance();

    db::ConnectParams p = schema::serverParams(QStringLiteral("(local)"));
    EXPECT_EQ(p.host, server.socketDir());
    EXPECT_TRUE(server.isRunning());
    p.database = QStringLiteral("CRMsystemhome");
    {
        db::Connection c;
        c.open(p);
        db::Query q(c, QStringLiteral("select name, password from tUser where id_user = 1"));
        q.open();
        EXPECT_EQ(q.fieldByName(QStringLiteral("name")).toString(), QStringLiteral("user"));
        // The first administrator can take contacts at once: the starter card came with the template.
        EXPECT_EQ(scalar(c, QStringLiteral("select count(*) from contacts_design where id_user = 1 and component = 'Edit'"))
                      .toInt(),
                  5);
        db::Query listen(c, QStringLiteral("select current_setting('listen_addresses') as l"));
        listen.open();
        EXPECT_EQ(listen.fieldByName(QStringLiteral("l")).toString(), QString());
        db::Query coll(c, QStringLiteral("select lower('ПРИВЕТ') as l, daticulocale as loc from pg_database "
                                         "where datname = current_database()"));
        coll.open();
        EXPECT_EQ(coll.fieldByName(QStringLiteral("l")).toString(), QStringLiteral("привет"));
        EXPECT_EQ(coll.fieldByName(QStringLiteral("loc")).toString(), QStringLiteral("ru-RU"));
        // The template was built under a name of its own and renamed.
        EXPECT_EQ(scalar(c, QStringLiteral("select string_agg(datname, ',' order by datname) from pg_database "
                                           "where datname like 'Vidoda%'"))
                      .toString(),
                  QStringLiteral("Vidoda"));
    }
    server.release();
    EXPECT_FALSE(server.isRunning());
    db::PrivateServer::setBaseFolder(QString());
}

// A first start that was interrupted part-way (the program killed, the server
// stopped under it) leaves no template that passes for complete and no company
// database; the next start builds them whole. Each way of being interrupted is
// a test of its own: each builds the system databases twice.
namespace {

struct Interruption {
    const char* name;
    const char* steps;   // statement files and steps of the installer before the stop
    const char* how;
};

void PrintTo(const Interruption& i, std::ostream* os) { *os << i.name; }

class InterruptedFirstStart : public ::testing::TestWithParam<Interruption> {};

} // namespace

TEST_P(InterruptedFirstStart, IsCompletedAtTheNextStart)
{
    const Interruption& c = GetParam();
    auto base = privateBase();
    ASSERT_TRUE(base->isValid());
    const QString interrupted = runStarter(base->path(), {QLatin1String(c.steps), QLatin1String(c.how)});
    EXPECT_FALSE(interrupted.contains(QStringLiteral("connected"))) << interrupted.toStdString();
    {
        // Nothing half-built goes by the system databases' names.
        PrivateServerUse use(base->path());
        ASSERT_TRUE(use.started);
        EXPECT_EQ(use.databases(), QStringList{schema::SchemaInstaller::templateBuildName()});
    }
    EXPECT_EQ(runStarter(base->path()), QStringLiteral("connected user"));
    PrivateServerUse use(base->path());
    ASSERT_TRUE(use.started);
    EXPECT_EQ(use.databases(), (QStringList{QStringLiteral("CRMsystemhome"), QStringLiteral("Vidoda")}));
    const QString expected = expectedSummary();
    EXPECT_EQ(use.summary(QStringLiteral("Vidoda")), expected);
    EXPECT_EQ(use.summary(QStringLiteral("CRMsystemhome")), expected);
}

INSTANTIATE_TEST_SUITE_P(PrivateServer, InterruptedFirstStart,
                         ::testing::Values(Interruption{"KilledInTheBaseline", "3", "exit"},
                                           Interruption{"KilledInTheSecondPassOfTheStepList", "1000", "exit"},
                                           Interruption{"ServerStoppedInTheStepList", "400", "server-stopped"}),
                         [](const ::testing::TestParamInfo<Interruption>& i) { return std::string(i.param.name); });

// A template that an earlier version left half-built in place (it wrote the
// version table last, and copied no company database from it yet) is built
// again; a complete one is kept as it is.
TEST(PrivateServer, HalfBuiltTemplateOfAnEarlierVersionIsRebuilt)
{
    auto base = privateBase();
    ASSERT_TRUE(base->isValid());
    ASSERT_EQ(runStarter(base->path()), QStringLiteral("connected user"));
    {
        PrivateServerUse use(base->path());
        ASSERT_TRUE(use.started);
        db::Connection admin;
        admin.open(use.params(QStringLiteral("postgres")));
        admin.exec(QStringLiteral("DROP DATABASE \"CRMsystemhome\""));
        db::Connection t;
        t.open(use.params(QStringLiteral("Vidoda")));
        t.exec(QStringLiteral("drop table tVersionNumberUpdate"));
        t.exec(QStringLiteral("create table leftover (n integer)"));
    }
    ASSERT_EQ(runStarter(base->path()), QStringLiteral("connected user"));
    {
        PrivateServerUse use(base->path());
        db::Connection t;
        t.open(use.params(QStringLiteral("Vidoda")));
        EXPECT_EQ(scalar(t, QStringLiteral("select string_agg(relname::text, ',') from pg_class "
                                           "where relname in ('leftover', 'tversionnumberupdate')")).toString(),
                  QStringLiteral("tversionnumberupdate"));
        // Complete now: a company database that goes missing is copied again,
        // the template is kept.
        t.exec(QStringLiteral("create table kept (n integer)"));
        t.close();
        db::Connection admin;
        admin.open(use.params(QStringLiteral("postgres")));
        admin.exec(QStringLiteral("DROP DATABASE \"CRMsystemhome\""));
    }
    ASSERT_EQ(runStarter(base->path()), QStringLiteral("connected user"));
    PrivateServerUse use(base->path());
    db::Connection home;
    home.open(use.params(QStringLiteral("CRMsystemhome")));
    EXPECT_EQ(scalar(home, QStringLiteral("select count(*) from pg_class where relname = 'kept'")).toInt(), 1);
}

// Two programs starting the private server at the same time both end up
// connected, on a base folder where a killed initdb left its folders behind.
TEST(PrivateServer, TwoProgramsStartingAtOnceBothConnect)
{
    auto base = privateBase();
    ASSERT_TRUE(base->isValid());
    QDir(base->path()).mkpath(QStringLiteral("pgdata.new/base"));
    QDir(base->path()).mkpath(QStringLiteral("pgdata/global"));
    QFile version(base->path() + QStringLiteral("/pgdata/PG_VERSION"));
    ASSERT_TRUE(version.open(QIODevice::WriteOnly));
    version.write("15\n");
    version.close();

    std::unique_ptr<QProcess> a(startStarter(base->path()));
    std::unique_ptr<QProcess> b(startStarter(base->path()));
    ASSERT_TRUE(a->waitForFinished(300000));
    ASSERT_TRUE(b->waitForFinished(300000));
    EXPECT_EQ(QString::fromUtf8(a->readAll()).trimmed(), QStringLiteral("connected user"));
    EXPECT_EQ(QString::fromUtf8(b->readAll()).trimmed(), QStringLiteral("connected user"));
    EXPECT_EQ(a->exitCode(), 0);
    EXPECT_EQ(b->exitCode(), 0);

    // The incomplete cluster was kept aside, not deleted, and the last
    // program stopped the server.
    const QStringList aside = QDir(base->path()).entryList({QStringLiteral("pgdata.incomplete-*")}, QDir::Dirs);
    EXPECT_EQ(aside.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(base->path() + QStringLiteral("/pgdata.new")));
    db::PrivateServer::setBaseFolder(base->path());
    EXPECT_FALSE(db::PrivateServer::instance().isRunning());
    db::PrivateServer::setBaseFolder(QString());
}
