/*
 * Builds the program's databases from the SQL files in the resources and the list of upgrade
 * steps. A template database is created empty, filled with the baseline, taken through the upgrade
 * steps and given its closing rows; the default company database is then a server-side copy of it.
 * The fingerprint condenses the same files and steps into one hash that changes with them. Failed
 * statements surface as exceptions from the connection.
 */
#include "update/SchemaInstaller.h"

#include "platform/db/Query.h"
#include "update/UpgradeRunner.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QThread>

namespace upd {

namespace {

// QDirIterator promises no order, so the sort makes the file names decide the order in which
// scripts run. Subfolders are not entered.
QStringList sortedFiles(const QString& folder)
{
    QStringList files;
    QDirIterator it(QStringLiteral(":/sql/") + folder, {QStringLiteral("*.sql")}, QDir::Files);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// A file that can't be opened gives a null string, the same to a caller as an empty script;
// sqlSource passes this on.
QString readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

} // namespace

QString SchemaInstaller::templateDatabase() { return QStringLiteral("Vidoda"); }
QString SchemaInstaller::companyPrefix() { return QStringLiteral("CRM"); }
QString SchemaInstaller::defaultCompanyName() { return QStringLiteral("systemhome"); }

// Can be run repeatedly: an existing row 1 keeps its version, and only a missing one is added with
// version 0.
const char* SchemaInstaller::versionTableSql()
{
    return "CREATE TABLE IF NOT EXISTS tVersionNumberUpdate (id integer PRIMARY KEY, VersionUpdate integer);"
           "INSERT INTO tVersionNumberUpdate (id, VersionUpdate) SELECT 1, 0 "
           "WHERE NOT EXISTS (SELECT 1 FROM tVersionNumberUpdate WHERE id = 1);";
}

QString SchemaInstaller::sqlSource(const QString& relativePath)
{
    return readFile(QStringLiteral(":/sql/") + relativePath);
}

QString SchemaInstaller::fingerprint()
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QStringList all;
    QDirIterator it(QStringLiteral(":/sql"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        all << it.next();
    // Sorted because the hash depends on the order of its input. Paths are hashed as well as
    // contents, so renaming a file changes the result too.
    all.sort();
    for (const QString& path : all) {
        hash.addData(path.toUtf8());
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            hash.addData(f.readAll());
    }
    for (const Step& st : upgradeSteps()) {
        QStringList parts{st.id, st.label, QString::number(int(st.kind)), st.guard,
                          QString::number(int(st.guardTest)), QString::number(st.guardSpan)};
        for (const StepAction& a : st.actions)
            parts << QString::number(int(a.type)) << a.text << a.parts;
        // The separator keeps field borders in the hash: without it "ab", "c" and "a", "bc" would
        // give the same bytes.
        hash.addData(parts.join(QChar(1)).toUtf8());
    }
    return QString::fromLatin1(hash.result().toHex());
}

void SchemaInstaller::installBaseline(db::Connection& conn)
{
    for (const QString& file : sortedFiles(QStringLiteral("compat")))
        conn.exec(readFile(file));
    for (const QString& file : sortedFiles(QStringLiteral("baseline")))
        conn.exec(readFile(file));
    // Routines that come with the template database itself (the upgrade
    // does not install them), one per file.
    for (const QString& file : sortedFiles(QStringLiteral("template")))
        conn.exec(readFile(file));
}

InstallReport SchemaInstaller::install(db::Connection& conn)
{
    installBaseline(conn);
    // Like an upgrade, the list runs twice: steps of the first pass that
    // depend on objects created later in that pass take effect in the second.
    UpgradeRunner(conn, UpgradeRunner::Mode::Install).run();
    // The report comes from this second runner alone; the results of the first pass are not kept.
    UpgradeRunner runner(conn, UpgradeRunner::Mode::Install);
    runner.run();
    InstallReport report;
    report.missingSources = runner.missingSources();
    report.failures = runner.failures();
    // Seed rows that need the upgraded schema (menu rows of the upgrade...).
    for (const QString& file : sortedFiles(QStringLiteral("finish")))
        conn.exec(readFile(file));
    // Comes last, once the finish scripts have added their rows.
    conn.exec(QStringLiteral("SELECT tarvix_reset_identities()"));
    return report;
}

bool SchemaInstaller::databaseExists(db::Connection& admin, const QString& name)
{
    // The match is case-sensitive. It finds "Vidoda" because the name is quoted on creation;
    // unquoted, PostgreSQL would fold it to lower case.
    db::Query q(admin, QStringLiteral("select 1 from pg_database where datname = :@name"));
    q.setParam(QStringLiteral("name"), name);
    q.open();
    return !q.isEmpty();
}

void SchemaInstaller::createEmptyDatabase(db::Connection& admin, const QString& name)
{
    // template0 is needed here: PostgreSQL refuses an encoding or locale that differs from the
    // source when copying any other template.
    admin.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' LOCALE_PROVIDER icu ICU_LOCALE 'ru-RU' "
                              "LOCALE 'C.UTF-8' TEMPLATE template0")
                   .arg(db::Connection::quoteIdent(name)));
}

void SchemaInstaller::copyDatabase(db::Connection& admin, const QString& name, const QString& source)
{
    // Up to 51 tries with 50 pauses of 100 ms, so a busy source blocks the caller for at least 5 s
    // before the error is passed on. Other errors are rethrown at once.
    for (int attempt = 0;; ++attempt) {
        try {
            admin.exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2")
                           .arg(db::Connection::quoteIdent(name), db::Connection::quoteIdent(source)));
            return;
        } catch (const db::DbError& e) {
            // 55006: the source is being accessed by other users for a moment.
            if (e.sqlState() != QLatin1String("55006") || attempt >= 50)
                throw;
            QThread::msleep(100);
        }
    }
}

void SchemaInstaller::ensureSystemDatabases(db::Connection& admin)
{
    const QString tmpl = templateDatabase();
    if (!databaseExists(admin, tmpl)) {
        createEmptyDatabase(admin, tmpl);
        db::ConnectParams p = admin.params();
        p.database = tmpl;
        db::Connection c;
        c.open(p);
        install(c);
        // Made before the copy below, so a company database copied from this template has the
        // version table as well.
        c.exec(QString::fromLatin1(versionTableSql()));
        // PostgreSQL can't copy a database while other sessions are connected to it, so this one
        // has to be closed before copyDatabase.
        c.close();
    }
    const QString home = companyPrefix() + defaultCompanyName();
    if (!databaseExists(admin, home))
        copyDatabase(admin, home, tmpl);
}

} // namespace upd
