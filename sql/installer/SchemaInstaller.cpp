#include "sql/installer/SchemaInstaller.h"

#include "platform/db/Query.h"
#include "sql/installer/UpgradeRunner.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

namespace schema {

namespace {

std::function<void()> g_progress;

void progress()
{
    if (g_progress)
        g_progress();
}

QStringList sortedFiles(const QString& folder)
{
    QStringList files;
    QDirIterator it(QStringLiteral(":/sql/") + folder, {QStringLiteral("*.sql")}, QDir::Files);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

int fileCount(const char* folder)
{
    return int(sortedFiles(QLatin1String(folder)).size());
}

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

const char* SchemaInstaller::versionTableSql()
{
    // The table is created only when missing: an ordinary login may not
    // create tables, not even one that exists.
    return "DO $$ BEGIN IF to_regclass('tversionnumberupdate') IS NULL THEN "
           "CREATE TABLE tVersionNumberUpdate (id integer PRIMARY KEY, VersionUpdate integer); END IF; END $$;"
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
        hash.addData(parts.join(QChar(1)).toUtf8());
    }
    return QString::fromLatin1(hash.result().toHex());
}

void SchemaInstaller::setProgressHook(std::function<void()> hook)
{
    g_progress = std::move(hook);
}

void SchemaInstaller::installCompat(db::Connection& conn)
{
    for (const QString& file : sortedFiles(QStringLiteral("compat"))) {
        progress();
        conn.exec(readFile(file));
    }
}

QStringList SchemaInstaller::installMissingTemplateRoutines(db::Connection& conn)
{
    static const QRegularExpression created(
        QStringLiteral("create\\s+(?:or\\s+replace\\s+)?(?:function|procedure)\\s+([A-Za-z_][A-Za-z0-9_]*)\\s*\\("),
        QRegularExpression::CaseInsensitiveOption);
    QStringList failures;
    for (const QString& file : sortedFiles(QStringLiteral("template"))) {
        const QString text = readFile(file);
        QStringList names;
        for (auto m = created.globalMatch(text); m.hasNext();)
            names << m.next().captured(1).toLower();
        names.removeDuplicates();
        if (names.isEmpty())
            continue;
        db::Query present(conn, QStringLiteral(
            "select count(distinct lower(p.proname)) as n from pg_proc p "
            "where pg_catalog.pg_function_is_visible(p.oid) and lower(p.proname) = any(string_to_array(:@names, ','))"));
        present.setParam(QStringLiteral("names"), names.join(QLatin1Char(',')));
        present.open();
        if (present.fieldByName(QStringLiteral("n")).toInt() == names.size())
            continue;
        progress();
        try {
            conn.exec(text);   // one implicit transaction: a failure leaves nothing of the file
        } catch (const db::DbError& e) {
            if (e.connectionLost())
                throw;
            failures << QFileInfo(file).fileName() + QStringLiteral(": ") + e.message();
        }
    }
    return failures;
}

void SchemaInstaller::installBaseline(db::Connection& conn)
{
    installCompat(conn);
    // Routines that come with the template database itself (the upgrade
    // does not install them) follow the baseline, one per file.
    for (const char* folder : {"baseline", "template"}) {
        for (const QString& file : sortedFiles(QLatin1String(folder))) {
            progress();
            conn.exec(readFile(file));
        }
    }
}

InstallReport SchemaInstaller::install(db::Connection& conn)
{
    installBaseline(conn);
    // Like an upgrade, the list runs twice: steps of the first pass that
    // depend on objects created later in that pass take effect in the second.
    UpgradeRunner first(conn, UpgradeRunner::Mode::Install);
    first.setBeforeStep([](const Step&) { progress(); });
    first.run();
    UpgradeRunner runner(conn, UpgradeRunner::Mode::Install);
    runner.setBeforeStep([](const Step&) { progress(); });
    runner.run();
    InstallReport report;
    report.missingSources = runner.missingSources();
    report.failures = runner.failures();
    // Seed rows that need the upgraded schema (menu rows of the upgrade...).
    for (const QString& file : sortedFiles(QStringLiteral("finish"))) {
        progress();
        conn.exec(readFile(file));
    }
    conn.exec(QStringLiteral("SELECT tarvix_reset_identities()"));
    applyRights(conn);
    recordStepsTaken(conn);
    return report;
}

RunResult SchemaInstaller::upgrade(db::Connection& conn, const UpgradeRunner::LogFn& log,
                                   const UpgradeRunner::MessageFn& stopMessage)
{
    const auto failed = [](const QString& error) {
        RunResult r;
        r.end = RunResult::End::Failed;
        r.error = error;
        return r;
    };
    // The server's text when `step` failed, empty when it went through; a
    // lost connection is thrown.
    const auto failureOf = [](const auto& step) {
        try {
            step();
            return QString();
        } catch (const db::DbError& e) {
            if (e.connectionLost())
                throw;
            return e.message();
        }
    };
    // The compatibility functions the routines are written on come first, so
    // that a routine of this version never finds an older database without
    // a helper it calls.
    if (const QString error = failureOf([&] { installCompat(conn); }); !error.isEmpty())
        return failed(error);
    const auto runList = [&] {
        UpgradeRunner runner(conn);
        runner.setLog(log);
        runner.setStopMessage(stopMessage);
        runner.setBeforeStep([](const Step&) { progress(); });
        return runner.run();
    };
    RunResult r = runList();
    if (r.ok())
        r = runList();
    if (!r.ok())
        return r;
    // Routines the template database brings, added since the release that
    // made this database.
    const QStringList failures = installMissingTemplateRoutines(conn);
    for (const QString& failure : failures)
        if (log)
            log(failure);
    if (!failures.isEmpty())
        return failed(failures.first());
    // The owner role, grants and secrets, after the objects exist.
    const QString rights = tryApplyRights(conn);
    if (!rights.isEmpty())
        return failed(rights);
    if (const QString error = failureOf([&] { recordStepsTaken(conn); }); !error.isEmpty())
        return failed(error);
    return r;
}

int SchemaInstaller::installProgressTotal()
{
    int files = 0;
    for (const char* folder : {"compat", "baseline", "template", "finish", "rights"})
        files += fileCount(folder);
    return files + 2 * int(upgradeSteps().size());
}

int SchemaInstaller::upgradeProgressTotal()
{
    return fileCount("compat") + 2 * int(upgradeSteps().size()) + fileCount("rights");
}

QStringList SchemaInstaller::stepsNotTaken(db::Connection& conn)
{
    db::Query tables(conn, QStringLiteral("select (to_regclass('tuser') is not null)::int as company, "
                                          "(to_regclass('tupgradestep') is not null)::int as recorded"));
    tables.open();
    if (tables.fieldByName(QStringLiteral("company")).toInt() != 1)
        return {};
    QSet<QString> taken;
    if (tables.fieldByName(QStringLiteral("recorded")).toInt() == 1) {
        db::Query q(conn, QStringLiteral("select id from tUpgradeStep"));
        for (q.open(); !q.eof(); q.next())
            taken.insert(q.fieldByName(QStringLiteral("id")).toString());
    }
    QStringList missing;
    for (const Step& st : upgradeSteps())
        if (!taken.contains(st.id)) {
            missing << st.id;
            taken.insert(st.id);   // a step listed twice counts once
        }
    return missing;
}

void SchemaInstaller::recordStepsTaken(db::Connection& conn)
{
    QStringList ids;
    for (const Step& st : upgradeSteps())
        ids << st.id;
    db::Query q(conn, QStringLiteral("insert into tUpgradeStep (id) select distinct unnest(string_to_array(:@ids, ',')) "
                                     "on conflict (id) do nothing"));
    q.setParam(QStringLiteral("ids"), ids.join(QLatin1Char(',')));
    q.execSQL();
}

void SchemaInstaller::installStarterCard(db::Connection& conn)
{
    for (const QString& file : sortedFiles(QStringLiteral("seed"))) {
        progress();
        conn.exec(readFile(file));
    }
}

QString SchemaInstaller::ownerRole() { return QStringLiteral("tarvix_owner"); }
QString SchemaInstaller::userRole() { return QStringLiteral("tarvix_user"); }

void SchemaInstaller::applyRights(db::Connection& conn)
{
    for (const QString& file : sortedFiles(QStringLiteral("rights"))) {
        progress();
        conn.exec(readFile(file));
    }
}

QString SchemaInstaller::tryApplyRights(db::Connection& conn)
{
    try {
        // All of them or none: a login that may not set one of them leaves
        // the database as it was, not with some tables secured and others
        // open.
        db::Transaction transaction(conn);
        applyRights(conn);
        transaction.commit();
        return QString();
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        return e.message();
    }
}

bool SchemaInstaller::databaseExists(db::Connection& admin, const QString& name)
{
    db::Query q(admin, QStringLiteral("select 1 from pg_database where datname = :@name"));
    q.setParam(QStringLiteral("name"), name);
    q.open();
    return !q.isEmpty();
}

void SchemaInstaller::createEmptyDatabase(db::Connection& admin, const QString& name)
{
    admin.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' LOCALE_PROVIDER icu ICU_LOCALE 'ru-RU' "
                              "LOCALE 'C.UTF-8' TEMPLATE template0")
                   .arg(db::Connection::quoteIdent(name)));
}

void SchemaInstaller::copyDatabase(db::Connection& admin, const QString& name, const QString& source)
{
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

QString SchemaInstaller::templateBuildName()
{
    return templateDatabase() + QStringLiteral("_setup");
}

void SchemaInstaller::ensureSystemDatabases(db::Connection& admin)
{
    const QString tmpl = templateDatabase();
    const QString home = companyPrefix() + defaultCompanyName();
    auto paramsFor = [&admin](const QString& database) {
        db::ConnectParams p = admin.params();
        p.database = database;
        return p;
    };
    auto drop = [&admin](const QString& database) {
        // FORCE: a session a killed set-up left behind does not keep it.
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(db::Connection::quoteIdent(database)));
    };

    if (databaseExists(admin, tmpl) && !databaseExists(admin, home)) {
        // Earlier versions built the template in place and wrote its version
        // table last: one without it is a set-up that never finished (no
        // company database was copied from it yet).
        bool complete = true;
        {
            db::Connection c;
            c.open(paramsFor(tmpl));
            db::Query q(c, QStringLiteral("select (to_regclass('tversionnumberupdate') is not null)::int as done"));
            q.open();
            complete = q.fieldByName(QStringLiteral("done")).toInt() == 1;
        }
        if (!complete)
            drop(tmpl);
    }

    if (!databaseExists(admin, tmpl)) {
        // What an interrupted set-up left is built again from the start.
        const QString building = templateBuildName();
        drop(building);
        createEmptyDatabase(admin, building);
        {
            db::Connection c;
            c.open(paramsFor(building));
            install(c);
            installStarterCard(c);
            c.exec(QString::fromLatin1(versionTableSql()));
            c.close();
        }
        admin.exec(QStringLiteral("ALTER DATABASE %1 RENAME TO %2")
                       .arg(db::Connection::quoteIdent(building), db::Connection::quoteIdent(tmpl)));
    }
    // A copy is made whole or not at all.
    if (!databaseExists(admin, home))
        copyDatabase(admin, home, tmpl);
}

} // namespace schema
