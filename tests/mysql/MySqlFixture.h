#pragma once

#include "exchange/MySqlImportEngine.h"
#include "platform/db/Query.h"
#include "tests/support/MariaDbPeer.h"
#include "tests/support/PgFixture.h"

#include <QStringList>
#include <memory>

// A company database and a MariaDB server with the source database "shop";
// the import is configured through the stored tables, as the wizard leaves them.
class MySqlImportTest : public DbTest {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // MySqlSettings row 1 pointing at the server (password `password`).
    void storeSettings(const QString& password, bool rewrite = false);
    // MySqlId: source table, key column, stored key (null: none stored).
    void storeKey(const QString& table, const QString& key, const QVariant& curValue);
    // MySqlColumn: "source>Table.column" entries in order.
    void storeMapping(const QString& table, const QStringList& entries);
    // MySqlKeyLink: "source=contactcolumn" entries.
    void storeLinks(const QStringList& entries);

    // connectMySql and one run on the test's connection; messages are kept.
    MySqlRunResult runUnattended();
    MySqlRunResult runWizard(MySqlRunOptions o);
    MySqlRunOptions options(MySqlRunOptions::Mode mode) const;

    QVariant scalar(const QString& sql);
    int count(const QString& sql) { return scalar(sql).toInt(); }
    QStringList keyLog();

    static peers::MariaDbPeer* maria;
    static QString whyNot;
    std::unique_ptr<MySqlImportEngine> dm;
    QStringList messages;
};
