/*
 * Puts a folder with two contacts into the company database before each test, so that a backup has
 * rows to carry, one of them with an apostrophe. A test takes names for the databases it will
 * restore from newBaseName, which records each name as it hands it out, and TearDown drops what is
 * recorded. backUp works through the real window, and contentOf turns a database into text that
 * can be compared with that of its copy.
 */
#include "tests/backup/BackupFixture.h"

#include "admin/BackupDialog.h"
#include "platform/db/Query.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>

void BackupTest::SetUp()
{
    SwitchTest::SetUp();
    ASSERT_TRUE(folder.isValid());
    const int folderId = addFolder(QStringLiteral("Клиенты"));
    addContact(folderId, {{QStringLiteral("Edit1"), QStringLiteral("Иванов")}, {QStringLiteral("Edit3"), QStringLiteral("it's")}});
    addContact(folderId, {{QStringLiteral("Edit1"), QStringLiteral("Петров")}});
}

void BackupTest::TearDown()
{
    SwitchTest::TearDown();
    // FORCE ends sessions still connected, and IF EXISTS passes over names whose restore was
    // refused or never made a database.
    for (const QString& n : madeDatabases)
        testdb::execAdmin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(db::Connection::quoteIdent(n)));
}

QString BackupTest::loginWithPassword(const char* stem, const QString& secret, bool mayCreateDatabases)
{
    const QString role =
        makeLogin(QLatin1String(stem), secret,
                  (mayCreateDatabases ? QStringLiteral("CREATEDB ") : QString()) + QStringLiteral("IN ROLE tarvix_owner"))
            .name();
    main->mainADOConnection.open(testdb::loginParams(main->mainADOConnection.params(), role, secret));
    return role;
}

QString BackupTest::newBaseName(const char* stem)
{
    // The first call with stem "pw" in process 4711 gives "pw4711x1", recorded as "CRMpw4711x1":
    // the process id keeps parallel runs apart, the counter the names within a test.
    const QString n = QStringLiteral("%1%2x%3").arg(QLatin1String(stem)).arg(QCoreApplication::applicationPid()).arg(++counter);
    madeDatabases << QStringLiteral("CRM") + n;
    return n;
}

bool BackupTest::databaseExists(const QString& fullName)
{
    db::Query q(conn, QStringLiteral("select count(*) as n from pg_database where datname = :@n"));
    q.setParam(QStringLiteral("n"), fullName);
    q.open();
    return q.fieldByName(QStringLiteral("n")).toInt() == 1;
}

int BackupTest::databaseCount()
{
    return testdb::ownDatabaseCount();
}

QString BackupTest::contentOf(const QString& fullName)
{
    db::Connection c;
    c.open(testdb::adminParams(fullName));
    db::Query tables(c, QStringLiteral("select tablename from pg_tables where schemaname = 'public' order by tablename"));
    tables.open();
    QStringList parts;
    for (; !tables.eof(); tables.next()) {
        const QString t = tables.fieldByName(QStringLiteral("tablename")).toString();
        // One line per table, "name:rows:hash". Sorting the rows by their text makes the hash
        // independent of their physical order, which a restore may change; coalesce gives a table
        // without rows a hash too, as string_agg returns null there.
        db::Query rows(c, QStringLiteral("select count(*) as n, md5(coalesce(string_agg(t::text, '|' order by t::text), '')) as h "
                                         "from %1 t").arg(db::Connection::quoteIdent(t)));
        rows.open();
        parts << t + QLatin1Char(':') + rows.fieldByName(QStringLiteral("n")).toString() + QLatin1Char(':')
                     + rows.fieldByName(QStringLiteral("h")).toString();
    }
    db::Query routines(c, QStringLiteral("select count(*) as n from pg_proc p join pg_namespace s on s.oid = p.pronamespace "
                                         "where s.nspname = 'public'"));
    routines.open();
    parts << QStringLiteral("routines:") + routines.fieldByName(QStringLiteral("n")).toString();
    return parts.join(QLatin1Char('\n'));
}

bool BackupTest::backUp(const QString& file)
{
    BackupDialog window(main.get());
    window.feName->setText(file);
    window.btnArchClick();
    // The file alone proves nothing: when replacing is declined the older file still exists, and
    // only the dialog's result tells the difference.
    return QFileInfo::exists(file) && window.result() == QDialog::Accepted;
}
