/*
 * Gives each test a company database of its own by copying a template that the schema installer
 * fills once. The template carries the schema's fingerprint as its database comment, by which
 * every test process decides whether to reuse or rebuild it, under a server-wide advisory lock.
 * Administration runs over short-lived connections as postgres, while test logins come in over TCP
 * with a password. DbTest ties this together: it copies and opens the database in SetUp, and in
 * TearDown closes and drops it before the login roles go.
 */
#include "tests/support/PgFixture.h"

#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "sql/installer/SchemaInstaller.h"

#include <QCoreApplication>
#include <atomic>

namespace testdb {

namespace {
std::atomic<int> g_counter{0};
// Known to this process only; other processes learn the template's state from its fingerprint on
// the server.
bool g_templateReady = false;

// Serialises template work between test processes of one run.
struct AdvisoryLock {
    // Waits until the holder lets go. The lock belongs to the session, so the connection must
    // outlive this object: declare it after the connection.
    explicit AdvisoryLock(db::Connection& c) : conn(c) { conn.exec(QStringLiteral("SELECT pg_advisory_lock(7719)")); }
    ~AdvisoryLock()
    {
        // A destructor must not throw; if the unlock fails, the server frees the lock when the
        // session ends.
        try { conn.exec(QStringLiteral("SELECT pg_advisory_unlock(7719)")); } catch (...) {}
    }
    db::Connection& conn;
};
} // namespace

QString socketDir()
{
    const QString s = qEnvironmentVariable("TARVIX_TEST_PGHOST");
    if (s.isEmpty())
        throw std::runtime_error("TARVIX_TEST_PGHOST is not set: run the tests through scripts/test.sh");
    return s;
}

// Gives 0 when the variable is unset or not a number.
int tcpPort()
{
    return qEnvironmentVariableIntValue("TARVIX_TEST_PGPORT");
}

// Only the host, port, user and password are replaced; the database and the application name stay
// as in `base`.
db::ConnectParams loginParams(db::ConnectParams base, const QString& login, const QString& password)
{
    base.host = QStringLiteral("127.0.0.1");
    base.port = tcpPort();
    base.user = login;
    base.password = password;
    return base;
}

bool signInCrmUser(db::Connection& conn, int userId, const QString& password)
{
    // The attempt is announced in a statement of its own, as the login does.
    db::Query attempt(conn, QStringLiteral("select SignInAttempt(:@id)"));
    attempt.setParam(QStringLiteral("id"), userId);
    attempt.execSQL();
    db::Query check(conn, QStringLiteral("exec spCheckUser :@id, :@pwd, :@res OUTPUT"));
    check.setParam(QStringLiteral("id"), userId);
    check.setParam(QStringLiteral("pwd"), password);
    // An output parameter: it starts at 0 and is read back after the call, where 1 means the
    // password was right.
    check.setParam(QStringLiteral("res"), 0);
    check.execSQL();
    return check.paramValue(QStringLiteral("res")).toInt() == 1;
}

db::ConnectParams adminParams(const QString& database)
{
    db::ConnectParams p;
    // A folder as host makes the PostgreSQL client use the Unix socket in it instead of TCP.
    p.host = socketDir();
    p.port = tcpPort();
    p.user = QStringLiteral("postgres");
    p.database = database;
    p.applicationName = QStringLiteral("tarvix-tests");
    return p;
}

// One template per schema: test programs of another build on the same
// cluster (a build folder where only some programs were rebuilt) keep their
// own, instead of dropping and rebuilding this one while it is being copied.
QString templateName()
{
    // At most 37 characters (21 and 16), well within PostgreSQL's limit of 63 bytes for a name.
    static const QString name =
        QStringLiteral("tarvix_test_template_") + schema::SchemaInstaller::fingerprint().left(16);
    return name;
}

void execAdmin(const QString& sql, const QString& database)
{
    db::Connection c;
    c.open(adminParams(database));
    c.exec(sql);
}

int ownDatabaseCount()
{
    db::Connection c;
    c.open(adminParams());
    db::Query q(c, QStringLiteral("select count(*) as n from pg_database where datname ~ :@pattern"));
    // For process 4321 this matches CRMShop4321 and CRMShop4321x2. The letter required before the
    // number keeps process 321 from counting them as its own. Names that createDatabase() makes
    // up, such as CRMt4321_1, do not match.
    q.setParam(QStringLiteral("pattern"),
               QStringLiteral("^CRM.*[a-zA-Z]%1(x[0-9]+)?$").arg(QCoreApplication::applicationPid()));
    q.open();
    return q.fieldByName(QStringLiteral("n")).toInt();
}

void ensureTemplate()
{
    if (g_templateReady)
        return;
    db::Connection admin;
    admin.open(adminParams());
    // Taken before the template is looked at, so that two processes cannot both find it missing
    // and build it.
    AdvisoryLock lock(admin);
    const QString fp = schema::SchemaInstaller::fingerprint();
    db::Query q(admin, QStringLiteral("select shobj_description(oid, 'pg_database') as fp from pg_database "
                                      "where datname = :@name"));
    q.setParam(QStringLiteral("name"), templateName());
    q.open();
    // Without its fingerprint the template's build was cut short.
    if (q.isEmpty() || q.fieldByName(QStringLiteral("fp")).toString() != fp) {
        if (!q.isEmpty())
            admin.exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(db::Connection::quoteIdent(templateName())));
        schema::SchemaInstaller::createEmptyDatabase(admin, templateName());
        {
            // The block ends this connection before the template is copied: PostgreSQL refuses to
            // copy a database while other sessions are connected to it.
            db::ConnectParams p = adminParams(templateName());
            db::Connection c;
            c.open(p);
            schema::SchemaInstaller::install(c);
        }
        // Written only after the install has succeeded, so the fingerprint marks a finished
        // template.
        admin.exec(QStringLiteral("COMMENT ON DATABASE %1 IS %2")
                       .arg(db::Connection::quoteIdent(templateName()), db::Connection::quoteLiteral(fp)));
        // The system's own template database follows the test template.
        if (schema::SchemaInstaller::databaseExists(admin, schema::SchemaInstaller::templateDatabase()))
            admin.exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)")
                           .arg(db::Connection::quoteIdent(schema::SchemaInstaller::templateDatabase())));
    }
    // Missing either from the start or because the rebuild above has just dropped it.
    if (!schema::SchemaInstaller::databaseExists(admin, schema::SchemaInstaller::templateDatabase())) {
        schema::SchemaInstaller::copyDatabase(admin, schema::SchemaInstaller::templateDatabase(), templateName());
        db::Connection v;
        v.open(adminParams(schema::SchemaInstaller::templateDatabase()));
        v.exec(QString::fromLatin1(schema::SchemaInstaller::versionTableSql()));
    }
    // Set last: after an exception it stays false and the next call tries again.
    g_templateReady = true;
}

// Enough because ensureTemplate() makes the system's template too. Once it has succeeded in this
// process it looks no more, so a database spoilt or dropped later needs rebuildVidoda().
void ensureVidoda()
{
    ensureTemplate();
}

void rebuildVidoda()
{
    // Must come before the lock below: it may take the same lock on a connection of its own, and
    // would then wait for this one forever.
    ensureTemplate();
    db::Connection admin;
    admin.open(adminParams());
    AdvisoryLock lock(admin);
    const QString vidoda = schema::SchemaInstaller::templateDatabase();
    admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(db::Connection::quoteIdent(vidoda)));
    schema::SchemaInstaller::copyDatabase(admin, vidoda, templateName());
    db::Connection v;
    v.open(adminParams(vidoda));
    v.exec(QString::fromLatin1(schema::SchemaInstaller::versionTableSql()));
}

QString createDatabase(const QString& name)
{
    ensureTemplate();
    // Process 4321 gets CRMt4321_1, then CRMt4321_2. A name given by the caller is used as it
    // stands, and a database already bearing it is replaced.
    const QString n = name.isEmpty()
                          ? QStringLiteral("CRMt%1_%2").arg(QCoreApplication::applicationPid()).arg(++g_counter)
                          : name;
    db::Connection admin;
    admin.open(adminParams());
    admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(db::Connection::quoteIdent(n)));
    schema::SchemaInstaller::copyDatabase(admin, n, templateName());
    return n;
}

// A database that is already gone is no error, but other failures throw; DbTest::TearDown() turns
// them into test failures.
void dropDatabase(const QString& name)
{
    db::Connection admin;
    admin.open(adminParams());
    admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(db::Connection::quoteIdent(name)));
}

// The stem "clerk" in process 4321 gives clerk_4321_1; the counter is shared by all stems.
QString uniqueName(const QString& stem)
{
    static std::atomic<int> counter{0};
    return QStringLiteral("%1_%2_%3").arg(stem).arg(QCoreApplication::applicationPid()).arg(++counter);
}

void dropRole(const QString& name)
{
    const QString role = db::Connection::quoteIdent(name);
    try {
        db::Connection admin;
        admin.open(adminParams());
        // Its sessions end first: a session that is still leaving holds its
        // temporary tables, which depend on the role. The call waits until
        // each session is gone.
        db::Query end(admin, QStringLiteral("select pg_terminate_backend(pid, 60000) from pg_stat_activity "
                                            "where usename = :@name and pid <> pg_backend_pid()"));
        end.setParam(QStringLiteral("name"), name);
        end.open();
        // Each database where it owns an object or holds a right.
        db::Query where(admin, QStringLiteral("select distinct d.datname from pg_shdepend s "
                                              "join pg_database d on d.oid = s.dbid "
                                              "join pg_roles r on r.oid = s.refobjid "
                                              "where s.refclassid = 'pg_authid'::regclass and r.rolname = :@name "
                                              "order by 1"));
        where.setParam(QStringLiteral("name"), name);
        where.open();
        // The join leaves out shared objects, whose entries name no database; the release on the
        // admin connection further down covers them.
        QStringList databases;
        for (; !where.eof(); where.next())
            databases << where.fieldByName(QStringLiteral("datname")).toString();
        // The order matters: DROP OWNED alone would delete the role's objects. After REASSIGN they
        // belong to postgres, and only the granted rights are left to remove. Both statements
        // reach just the connected database and shared objects, hence the loop.
        const QString release = QStringLiteral("REASSIGN OWNED BY %1 TO postgres; DROP OWNED BY %1").arg(role);
        for (const QString& database : databases) {
            try {
                db::Connection c;
                c.open(adminParams(database));
                c.exec(release);
            } catch (const db::DbError&) {
                // Dropped meanwhile by its own test, with what it held.
            }
        }
        // Shared objects too (databases the role made, rights on them).
        db::Query exists(admin, QStringLiteral("select 1 as x from pg_roles where rolname = :@name"));
        exists.setParam(QStringLiteral("name"), name);
        exists.open();
        // REASSIGN OWNED fails for a role that does not exist, so one already gone ends the work
        // here.
        if (exists.isEmpty())
            return;
        admin.exec(release);
        admin.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role));
    } catch (const std::exception& e) {
        ADD_FAILURE() << "role " << name.toStdString() << " was not dropped: " << e.what();
    }
}

// `options` go into the statement as raw SQL, while the name and password are quoted. If CREATE
// ROLE fails the constructor throws, and no destructor runs for a role that was never made.
TestLogin::TestLogin(const QString& stem, const QString& password, const QString& options)
    : m_name(uniqueName(stem))
    , m_password(password)
{
    execAdmin(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD %2 %3")
                  .arg(db::Connection::quoteIdent(m_name), db::Connection::quoteLiteral(password), options));
}

TestLogin::~TestLogin()
{
    dropRole(m_name);
}

db::ConnectParams TestLogin::params(const QString& database) const
{
    return loginParams(adminParams(database), m_name, m_password);
}

} // namespace testdb

void DbTest::SetUp()
{
    dbName = testdb::createDatabase();
    // Cuts off "CRM": CRMt4321_1 becomes t4321_1.
    baseName = dbName.mid(3);
    params = testdb::adminParams(dbName);
    conn.open(params);
}

// Logins go last, when the database with the objects and rights they held is gone. The catch lets
// that happen even if the drop fails.
void DbTest::TearDown()
{
    conn.close();
    try {
        testdb::dropDatabase(dbName);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "database " << dbName.toStdString() << " was not dropped: " << e.what();
    }
    m_logins.clear();
}

const testdb::TestLogin& DbTest::makeLogin(const QString& stem, const QString& password, const QString& options)
{
    // Each login sits behind its own pointer, so references returned earlier stay valid when the
    // vector grows.
    m_logins.push_back(std::make_unique<testdb::TestLogin>(stem, password, options));
    return *m_logins.back();
}

int DbTest::addUser(const QString& name, const QList<int>& roles)
{
    db::Query q(conn, QStringLiteral("insert into tUser (name, password) values (:@name, '') returning id_user"));
    q.setParam(QStringLiteral("name"), name);
    // Opened rather than executed, because the insert returns a row with the new id.
    q.open();
    const int id = q.fieldByName(QStringLiteral("id_user")).toInt();
    for (int role : roles) {
        // Role 5 is added as (5, 'role 5') unless it is there; the one argument fills every %1.
        conn.exec(QStringLiteral("insert into tRole (id_role, name) select %1, 'role %1' "
                                 "where not exists (select 1 from tRole where id_role = %1)").arg(role));
        conn.exec(QStringLiteral("insert into tUserRole (id_user, id_role) values (%1, %2)").arg(id).arg(role));
    }
    return id;
}

void DbTest::signInAs(db::Connection& c, int userId)
{
    // The password is set over the test's admin connection and used on `c`. If these are two
    // sessions, `conn` must have no open transaction, or `c` would not see the change.
    conn.exec(QStringLiteral("select CHANGE_PASSWORD_ID('signed-in-pw', %1)").arg(userId));
    EXPECT_TRUE(testdb::signInCrmUser(c, userId, QStringLiteral("signed-in-pw")));
}

int DbTest::insertContact(const QVariantMap& values)
{
    QStringList cols, vals;
    db::Query q(conn);
    // The map runs in key order, so columns and placeholders line up: keys b and a give (a,b) and
    // (:@a,:@b). Keys enter the SQL unquoted, values only as parameters.
    for (auto it = values.begin(); it != values.end(); ++it) {
        cols << it.key();
        vals << QStringLiteral(":@") + it.key();
    }
    // An empty map needs a form of its own, as SQL does not accept empty column and value lists.
    q.setSQL(values.isEmpty() ? QStringLiteral("insert into Contacts default values returning id_contacts")
                              : QStringLiteral("insert into Contacts (%1) values (%2) returning id_contacts")
                                    .arg(cols.join(','), vals.join(',')));
    for (auto it = values.begin(); it != values.end(); ++it)
        q.setParam(it.key(), it.value());
    q.open();
    return q.fieldByName(QStringLiteral("id_contacts")).toInt();
}
