#pragma once

#include "platform/db/Connection.h"
#include "sql/installer/UpgradeRunner.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace schema {

// What an install did besides succeeding: objects whose source does not exist
// yet, and steps that would have ended an upgrade run but did not stop the
// install.
struct InstallReport {
    QStringList missingSources;
    QStringList failures;
};

// Builds the schema of a company or template database from the statements
// compiled into the program (":/sql"): the compatibility functions, the
// baseline tables with their seed rows and the template's own routines
// (sql/template), then the upgrade step list run twice as Tarvix Update runs
// it, then the seed rows that need the upgraded schema (sql/finish), then the
// owner role, grants and secrets (sql/rights). There is
// one definition of the schema; a second install changes nothing.
class SchemaInstaller {
public:
    static QString templateDatabase();          // "Vidoda"
    static QString companyPrefix();             // "CRM"
    static QString defaultCompanyName();        // "systemhome"

    static InstallReport install(db::Connection& conn);
    // The compatibility functions, the baseline and the template's routines
    // only: a database as old as the first release, before any upgrade.
    static void installBaseline(db::Connection& conn);
    // The compatibility functions (sql/compat) alone: Tarvix Update renews
    // them before the step list, whose routines call them.
    static void installCompat(db::Connection& conn);
    // The template's routines (sql/template) that a database made by an
    // older release lacks: each file one of whose routines is missing runs
    // whole, in one transaction; routines already there are never touched.
    // Returns "<file>: <server message>" for each file that failed.
    static QStringList installMissingTemplateRoutines(db::Connection& conn);

    // One existing database brought up to date as Tarvix Update does it:
    // the compatibility functions, the step list twice, the template's
    // routines an older release lacks, then the rights. When all of it went
    // through, the steps are recorded as taken. `log` gets the run's log
    // lines, `stopMessage` the server's text of a stop step that failed. A
    // lost connection is thrown.
    static RunResult upgrade(db::Connection& conn, const UpgradeRunner::LogFn& log = {},
                             const UpgradeRunner::MessageFn& stopMessage = {});
    // How many times an install or an upgrade reports progress through the
    // progress hook (at most).
    static int installProgressTotal();
    static int upgradeProgressTotal();

    // The steps of this program's list that the database has not taken
    // (tUpgradeStep): every step for a database that no run recorded, none
    // for a database without the CRM's tables (no tUser), which is no company
    // database to compare. It only reads.
    static QStringList stepsNotTaken(db::Connection& conn);
    // Records every step of the list as taken by the database of `conn`.
    static void recordStepsTaken(db::Connection& conn);

    // Who may do what (sql/rights): the owner and user roles of the server,
    // made when missing (the login needs CREATEROLE then, or the roles are
    // made by the server's administrator); every object of the database moved
    // to the owner role; the user role's grants and row security; the secrets
    // and the CRM identity of a connection. A second run changes nothing.
    // install() ends with it; Tarvix Update runs it after the step list.
    // Throws db::DbError (SQLSTATE 42501 with a message saying what is
    // missing when the login may not do it).
    static void applyRights(db::Connection& conn);
    // The same, all or none of them, for a run that goes on: the server's text when it failed,
    // empty when it succeeded. A lost connection is thrown.
    static QString tryApplyRights(db::Connection& conn);
    // The starter card of the first administrator (sql/seed): a few contact
    // fields with their card elements and grid columns, so that a new
    // company database can take contacts at once. Nothing happens when that
    // user already has a card. ensureSystemDatabases gives it to the
    // template it builds; install() does not.
    static void installStarterCard(db::Connection& conn);

    // The group roles: the owner of every object, and the role of ordinary
    // users' logins.
    static QString ownerRole();                 // "tarvix_owner"
    static QString userRole();                  // "tarvix_user"

    // The text of one statement file under ":/sql/" (empty when missing).
    static QString sqlSource(const QString& relativePath);
    // A fingerprint of every statement file and of the step list, to tell a
    // stale test template.
    static QString fingerprint();

    // CREATE DATABASE with the system's collation (ICU ru-RU) from template0.
    static void createEmptyDatabase(db::Connection& admin, const QString& name);
    // CREATE DATABASE name TEMPLATE source; retried while the source is busy.
    static void copyDatabase(db::Connection& admin, const QString& name, const QString& source);
    static bool databaseExists(db::Connection& admin, const QString& name);

    // On a server without the system's databases: "Vidoda" with the full
    // schema and the starter card, then "CRMsystemhome" copied from it. `admin` is open on a
    // maintenance database ("postgres") of that server. "Vidoda" is built
    // under a name of its own and renamed when complete, so a set-up that was
    // interrupted (program killed, server stopped) is redone at the next call
    // and a half-built template is never taken for one or copied.
    static void ensureSystemDatabases(db::Connection& admin);
    // The name "Vidoda" is built under.
    static QString templateBuildName();

    // Called before each statement file and each step an install runs
    // (tests stop an install part-way with it); empty: none.
    static void setProgressHook(std::function<void()> hook);

    // The version row of the template database: created (1, 0) when missing.
    static const char* versionTableSql();
};

} // namespace schema
