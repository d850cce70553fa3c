#pragma once

#include "platform/db/Connection.h"
#include "platform/mysql/MySqlConnection.h"
#include "shell/SmallHelpers.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class QThread;
namespace ssh {
class Tunnel;
struct HostKeyQuestion;
}

// The MySQL import engine: the stored settings, the connection to the MySQL
// server (directly or through an SSH tunnel) and the import run, for both of
// its callers: the unattended check of the main window and the import wizard.

// Creates the import's tables of the company database when missing (rows that
// are there stay). The wizard calls it when its window is created.
void createMySqlTables(db::Connection& conn);

// Row 1 of MySqlSettings, the passwords readable (the table keeps them
// scrambled with shared::encodePassword).
struct MySqlImportSettings {
    QString serverHost = QStringLiteral("127.0.0.1");
    QString serverPort = QStringLiteral("3306");
    QString login = QStringLiteral("User");
    QString serverPassword;
    bool cbSsh = false;
    QString sshHost;
    QString sshUser;
    QString sshUserPassword;
    QString sshPortDest = QStringLiteral("3306");
    QString sshPortSour = QStringLiteral("22");
    QString sshServerDb;
    QString curDb;
    bool checkRewrite = false;

    // False when there is no row 1.
    static bool read(db::Connection& conn, MySqlImportSettings& out);
    // Rewrites row 1 whole (delete and insert in one transaction).
    void save(db::Connection& conn) const;
};

// How a connection attempt ended (MySqlLink::open).
enum class MySqlConnectStatus {
    Ok,
    BadPort,          // Port is no whole number
    BadSshPortDest,   // SshPortDest is no whole number
    BadSshPortSour,   // SshPortSour is no whole number
    TunnelFailed,     // the tunnel did not start (text: why)
    HostKeyRefused,   // the SSH server's host key is unknown or changed and was not trusted
    ConnectFailed     // the MySQL server refused or did not answer (text: its message)
};

// A MySQL connection with the SSH tunnel it may go through. The tunnel
// listens on 127.0.0.1:serverPort and forwards through sshHost:sshPortSour to
// SshServerDb:sshPortDest; the connection then goes to serverHost:serverPort. The SSH
// server's host key is checked against the user's known hosts file: an
// unknown key is trusted only when `confirmHostKey` says so (no routine:
// refused), a changed key is always refused. One thread uses a link at a time.
class MySqlLink {
public:
    MySqlLink();
    ~MySqlLink();

    // Disconnects, then (re)starts the tunnel when cbSsh is set, then connects.
    // `startTunnel` false connects to serverHost:serverPort without a tunnel of its own
    // (the wizard's run goes through the tunnel its window keeps open).
    MySqlConnectStatus open(const MySqlImportSettings& s, QString* errorText, bool startTunnel = true);
    // Stops the tunnel (the tunnel object stays for the next start). Silent.
    void closeTunnel();
    bool hasTunnel() const { return bool(m_tunnel); }
    bool tunnelAccepting() const;

    std::function<bool(const ssh::HostKeyQuestion&)> confirmHostKey;
    QString knownHostsFile;   // empty: the user's (sshsettings::knownHostsFile())

    mysql::Connection mysqlConnection;

private:
    std::unique_ptr<ssh::Tunnel> m_tunnel;
};

// What a run is told by its caller.
struct MySqlRunOptions {
    enum class Mode { Unattended, Wizard };
    Mode mode = Mode::Unattended;

    // The company database: the run opens a connection of its own with these.
    db::ConnectParams pg;
    int userId = 0;          // CurrentUserId
    QString userName;        // CurrentUserName, for the key log

    // Wizard only; the unattended run reads all of it from the stored tables.
    MySqlImportSettings settings;     // the first page's fields, passwords as typed
    QString database;            // the database chosen on the second page
    QString table;               // the source table
    QString keyColumn;           // the increasing key column
    QString startValue;          // "Импорт с записи"; empty means above 0
    QStringList columns;         // checked columns in tree order (empty: the mapped ones)
    bool rewrite = false;        // "Перезаписывать информацию в контакте"
    // Asked before contacts are created (rows in all, rows without a
    // contact); false ends the run with nothing written. Called on the
    // thread that started the run (the GUI thread), the run waiting.
    std::function<bool(int total, int unlinked)> confirmCreate;

    // Both modes: how an unknown SSH host key is answered (unattended: none,
    // so it is refused and logged); called on the starting thread.
    std::function<bool(const ssh::HostKeyQuestion&)> confirmHostKey;
    QString knownHostsFile;      // empty: the user's known hosts
};

struct MySqlRunResult {
    enum class Status {
        Imported,          // rows written, new key stored
        NothingToImport,   // no source row above the stored key
        Refused,           // stored key above the source's highest key (logged)
        Busy,              // another run holds this company database
        NoConnection,      // MySQL (or the tunnel) could not be reached
        NoDatabase,        // "use <CurDb>" failed
        NotConfigured,     // no settings, table, key or mapping stored
        NoKeyLinks,        // rows without a contact but no key links: nothing written
        NoContactColumns,  // Contacts has no user column: nothing written
        Cancelled,         // the wizard's question was answered "no"
        Failed             // an error; everything of the run was rolled back
    };
    Status status = Status::Failed;
    QString newKey;       // the highest source key of the run
    QString oldKey;       // the stored key the run started above
    int rows = 0;         // rows fetched
    int matched = 0;      // distinct existing contacts matched
    int created = 0;      // contacts created
    int skipped = 0;      // fetched rows not written: a value their target column refuses
    QStringList failures; // one line per refused value: the row's key, the column, the value, why
    int atStartKey = 0;   // source rows whose key equals the start value (never fetched: "above" it)
    int failedStep = 0;   // 1..5 for Failed
    QString message;      // what was reported (empty for a silent end)
    bool ok() const { return status == Status::Imported; }
};

// The module of the unattended import (one per main window) and the engine
// behind the wizard's run. Its building blocks work synchronously on the
// calling thread; start() runs the whole sequence off the GUI thread with
// connections of its own and reports through queued signals.
class MySqlImportEngine : public QObject {
    Q_OBJECT
public:
    explicit MySqlImportEngine(QObject* parent = nullptr);
    ~MySqlImportEngine() override;

    // Advisory-lock key of the import: one run per company database.
    static constexpr int lockClass = 0x54585631;
    static constexpr int lockId = 12103;

    // ---- building blocks (the thread that calls them owns the link) ----
    // Reads row 1 of MySqlSettings on `pg`, restarts the tunnel when cbSsh is
    // set, connects. Silent: false on any failure. A stored serverPort that is no
    // whole number raises std::invalid_argument.
    bool connectMySql(db::Connection& pg);
    void closeTunnel();
    // One run on `pg` (a connection the caller gives to the run alone: the run
    // opens its transaction there) and on the link's connection, which must
    // be connected (connectMySql, or link().open in wizard mode).
    MySqlRunResult importNewRecords(db::Connection& pg, const MySqlRunOptions& options);
    // Drops the last run's transfer table when it is still there.
    void dropTransferTable(db::Connection& pg);
    // "promtable" + 32 hexadecimal digits of a new GUID.
    static QString newTransferTableName();
    MySqlLink& link() { return m_link; }
    QString transferTableName() const { return m_transferTable; }

    // ---- the run off the GUI thread ----
    // Unattended: logs the start, connects (logging a failure), imports,
    // stops the tunnel and drops the transfer table. Wizard: connects
    // without a tunnel of its own, imports. False (and nothing started) while
    // a run of this module is still going.
    bool start(const MySqlRunOptions& options);
    bool isRunning() const { return m_running.load(); }
    // Waits for the running run (processing no events); true when it ended.
    bool wait(int milliseconds = -1);

    // The texts the run reports (Russian).
    static QString busyText();

signals:
    // Rows moved so far of the fetched ones, with the text the wizard shows
    // ("Импортировано <n> из <max>").
    void progress(int done, int total, const QString& text);
    // A message for the user (shared::showMessage); the run goes on.
    void message(const QString& text);
    // The wizard's step marks: step 1..4 done (ok) or failed.
    void stepFinished(int step, bool ok);
    void finished(const MySqlRunResult& result);

private:
    friend class MySqlRun;
    void runThread(MySqlRunOptions options);
    void log(db::Connection& conn, const QString& userName, const QString& event, bool byHand);
    // The company database's import lock (session level; taken again by the
    // same session it nests).
    static bool tryLock(db::Connection& pg);
    static void unlockImport(db::Connection& pg);

    QString m_hostKeyError;   // why the last connectMySql refused the SSH server's key

    MySqlLink m_link;
    QString m_transferTable;
    std::atomic<bool> m_running{false};
    QThread* m_thread = nullptr;
};

Q_DECLARE_METATYPE(MySqlRunResult)

// The field type a source field has in the program's data sets, and the
// transfer table's column type of its group (shared::groupFieldType).
DataFieldType mySqlFieldType(const mysql::Field& field);
QString transferColumnType(const mysql::Field& field);
