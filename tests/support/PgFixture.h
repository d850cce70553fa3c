#pragma once

#include "platform/db/Connection.h"

#include <QVariantMap>
#include <memory>
#include <vector>
#include <gtest/gtest.h>

// The throwaway PostgreSQL cluster of a test run (started by the test command,
// which exports TARVIX_TEST_PGHOST and TARVIX_TEST_PGPORT). The test template is
// built once per run with the schema installer; every test that writes gets a
// database copied from it and dropped afterwards.
namespace testdb {

QString socketDir();
int tcpPort();                      // 127.0.0.1 listener of the cluster
db::ConnectParams adminParams(const QString& database = QStringLiteral("postgres"));

QString templateName();
void ensureTemplate();              // builds or refreshes the template (once per run)
void ensureVidoda();                // the system's template database, for the version row
// Makes "Vidoda" afresh from the test template (after a test spoilt it), under
// the lock other test processes take to make it when missing.
void rebuildVidoda();
QString createDatabase(const QString& name = QString());   // copy of the template
void dropDatabase(const QString& name);
void execAdmin(const QString& sql, const QString& database = QStringLiteral("postgres"));
// How many databases bear a name this test process makes (a stem, the
// process id, maybe "x" and a counter): tests running beside it make and drop
// databases of their own on the same server, so all of them cannot be counted.
int ownDatabaseCount();
// Signs a CRM user in on the connection the way the login does (SignInAttempt,
// then spCheckUser);
// true when the password was right.
// `base` connecting as `login` with its password over the cluster's
// 127.0.0.1 listener, as a colleague's program does.
db::ConnectParams loginParams(db::ConnectParams base, const QString& login, const QString& password);
bool signInCrmUser(db::Connection& conn, int userId, const QString& password);

// A name for a server-wide object (a role, a tablespace) no other test
// process uses: `stem`, this process's id and a counter.
QString uniqueName(const QString& stem);
// Drops a role of the test server with everything it still owns or was
// granted in any database (its sessions ended first). Never throws: a role
// that stays is reported as a failure of the running test.
void dropRole(const QString& name);

// A login role of the test server for one test. Roles belong to the whole
// server and so to every test process at once: the name is unique to this
// process, and the role leaves with its dependents when the object goes.
class TestLogin {
public:
    // `options` follow "CREATE ROLE name LOGIN PASSWORD '...'".
    explicit TestLogin(const QString& stem, const QString& password = QStringLiteral("pw"),
                       const QString& options = QStringLiteral("IN ROLE tarvix_user"));
    ~TestLogin();
    TestLogin(const TestLogin&) = delete;
    TestLogin& operator=(const TestLogin&) = delete;

    const QString& name() const { return m_name; }
    const QString& password() const { return m_password; }
    // `database` as this login over the cluster's 127.0.0.1 listener.
    db::ConnectParams params(const QString& database) const;

private:
    QString m_name;
    QString m_password;
};

} // namespace testdb

// A test with its own company database ("CRM..."), open on `conn`.
class DbTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new user with the given roles (roles not there yet are created).
    int addUser(const QString& name, const QList<int>& roles);
    // A Contacts row with `values` (column -> value); its id_contacts.
    int insertContact(const QVariantMap& values);
    // A login role for this test (see testdb::TestLogin), dropped after the
    // test's database, so nothing of the test still depends on it.
    const testdb::TestLogin& makeLogin(const QString& stem, const QString& password = QStringLiteral("pw"),
                                       const QString& options = QStringLiteral("IN ROLE tarvix_user"));
    // Signs CRM user `userId` in on `c` as the login does, after giving him
    // a password of the test's own.
    void signInAs(db::Connection& c, int userId);

    QString dbName;        // full database name, "CRM" + baseName
    QString baseName;      // as users see it
    db::ConnectParams params;
    db::Connection conn;

private:
    std::vector<std::unique_ptr<testdb::TestLogin>> m_logins;
};
