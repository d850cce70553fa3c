/*
 * Gives an upgrade test a new database with the baseline but no upgrade step, and runs the step
 * list on it when asked.
 */
#include "tests/update/UpgradeFixture.h"

#include "tests/support/PgFixture.h"
#include "sql/installer/SchemaInstaller.h"

#include <QCoreApplication>

namespace {
int g_counter = 0;
}

void FreshDbTest::SetUp()
{
    // Process id and counter keep names apart between processes and tests, as in CRMu4711_1.
    dbName = QStringLiteral("CRMu%1_%2").arg(QCoreApplication::applicationPid()).arg(++g_counter);
    db::Connection admin;
    admin.open(testdb::adminParams());
    admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(db::Connection::quoteIdent(dbName)));
    schema::SchemaInstaller::createEmptyDatabase(admin, dbName);
    conn.open(testdb::adminParams(dbName));
    schema::SchemaInstaller::installBaseline(conn);
}

void FreshDbTest::TearDown()
{
    // The test's own session must end before its database is dropped.
    conn.close();
    testdb::dropDatabase(dbName);
}

schema::RunResult FreshDbTest::runOnce(QStringList* log, QList<schema::StepFailure>* failures)
{
    schema::UpgradeRunner runner(conn);
    // A null log or failures pointer means the caller does not want that list.
    runner.setLog([log](const QString& line) {
        if (log)
            *log << line;
    });
    runner.setFailureObserver([failures](const schema::StepFailure& f) {
        if (failures)
            *failures << f;
    });
    return runner.run();
}
