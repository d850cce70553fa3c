/*
 * Runs the import of MySQL data on a worker thread and holds what it needs: the settings row, the
 * passwords, the column type mapping and the link with its optional SSH tunnel. start launches
 * runThread, which opens its own PostgreSQL connection, takes the import lock, connects to MySQL
 * and hands over to importNewRecords. An unattended run reads the saved settings and starts its
 * own tunnel, while the other mode takes its settings from the options and starts none. Texts for
 * the user go out through the message signal, and finished closes each run with its result.
 */
#include "exchange/MySqlImportEngine.h"

#include "platform/db/Query.h"
#include "shell/RefusedValueReason.h"
#include "platform/secrets/SecretStore.h"
#include "platform/ssh/SshTunnel.h"
#include "shell/Journal.h"
#include "shell/LoginDialog.h"
#include "shell/Scramblers.h"
#include "shell/SmallHelpers.h"
#include "shell/IMainWindow.h"
#include "shell/SshSettings.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QLoggingCategory>
#include <QMutex>
#include <QThread>
#include <QUuid>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcMySqlImport, "tarvix.exchange.mysql")

namespace {

// A whole number as the settings hold it ("3306"); false for anything else.
bool mysqlWholeNumber(const QString& text, int* value)
{
    bool ok = false;
    // Blanks around the number are accepted, so " 3306 " gives 3306, while an empty text fails. On
    // failure the target keeps its old value; a null target turns the call into a mere check.
    const int v = text.trimmed().toInt(&ok);
    if (ok && value)
        *value = v;
    return ok;
}

// Runs `fn` on the thread of `owner` and waits for it (directly when already there).
template <typename Fn>
auto mysqlOnThreadOf(QObject* owner, Fn fn) -> decltype(fn())
{
    // A blocking queued call to one's own thread would wait for itself forever, hence the direct
    // call.
    if (!owner || QThread::currentThread() == owner->thread())
        return fn();
    // The result is created before the call, so fn must return a type that has a default value;
    // void does not work here.
    decltype(fn()) result{};
    // Capturing by reference is possible because this thread stands still until fn has run. The
    // owner's thread must be running its event loop, or the call is not delivered.
    QMetaObject::invokeMethod(owner, [&] { result = fn(); }, Qt::BlockingQueuedConnection);
    return result;
}

QString mysqlNowText()
{
    return QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
}

} // namespace

DataFieldType mySqlFieldType(const mysql::Field& field)
{
    using K = mysql::Field::Kind;
    switch (field.kind()) {
    case K::Smallint: return ftSmallint;
    case K::Integer: return ftInteger;
    case K::Largeint: return ftLargeint;
    case K::Boolean: return ftBoolean;
    case K::Float: return ftFloat;
    case K::BCD: return ftBCD;
    case K::Date: return ftDate;
    case K::Time: return ftTime;
    case K::DateTime: return ftDateTime;
    case K::String: return ftString;
    case K::FixedChar: return ftFixedChar;
    case K::Blob: return ftBlob;
    // Memo leaves the switch and shares the final return with any kind that has no case here.
    case K::Memo: break;
    }
    return ftMemo;
}

// Chooses the PostgreSQL type of a transfer column. BCD and Blob are settled before the grouping,
// which works on the field type alone.
QString transferColumnType(const mysql::Field& field)
{
    // Exact numbers stay exact and binary values stay bytes; the rest by its group.
    if (field.kind() == mysql::Field::Kind::BCD)
        return QStringLiteral("numeric");
    if (field.kind() == mysql::Field::Kind::Blob)
        return QStringLiteral("bytea");
    switch (shared::groupFieldType(mySqlFieldType(field))) {
    case ftLargeint: return QStringLiteral("bigint");
    case ftBoolean: return QStringLiteral("smallint");
    case ftFloat: return QStringLiteral("double precision");
    case ftDateTime: return QStringLiteral("timestamp");
    // The limit is inclusive: a length of 250 still gives varchar(250), 251 gives text.
    case ftString:
        // Longer texts than the transfer column's usual 250 characters arrive whole.
        return field.charLength() > 250 ? QStringLiteral("text") : QStringLiteral("varchar(250)");
    default: return QStringLiteral("text");
    }
}

void createMySqlTables(db::Connection& conn)
{
    // The server function is called through a select, so it is opened like a query; its result is
    // not read.
    db::Query(conn, QStringLiteral("select MySqlTables()")).open();
}

// ---------------------------------------------------------------------------
// Settings

namespace {

// The import's MySQL and SSH passwords live in the desktop's secret store
// under the company database's name, and for the rest of the program's run
// in memory (the import's worker reads them too); never in the shared
// settings row, which every user reads.
QString mysqlSecretKey(const db::Connection& conn, const char* which)
{
    // A database named crm gives "MySQL/crm/password". Both values go into one arg call, so a
    // percent sign in the database name is not taken for a placeholder.
    return QStringLiteral("MySQL/%1/%2").arg(conn.databaseName(), QLatin1String(which));
}

// Guards g_mysqlSecrets, which the worker and the windows' thread may both use.
QMutex g_mysqlSecretsLock;
QHash<QString, QString> g_mysqlSecrets;

QString mysqlSecret(const QString& key)
{
    {
        QMutexLocker lock(&g_mysqlSecretsLock);
        const auto it = g_mysqlSecrets.constFind(key);
        // Being present counts, not being filled: a password kept as empty is returned as empty
        // instead of being looked up in the store again.
        if (it != g_mysqlSecrets.cend())
            return it.value();
    }
    // Read outside the lock, so a slow store does not hold up other threads. A failed read looks
    // the same as an empty password, and a value found here is not added to the memory copy.
    const secrets::SecretStore::Result r = secrets::SecretStore().read(key);
    return r.ok() ? r.value : QString();
}

// Memory is updated first, so the next mysqlSecret call in this run sees the new value without
// asking the store.
void keepMysqlSecret(const QString& key, const QString& secret)
{
    {
        QMutexLocker lock(&g_mysqlSecretsLock);
        g_mysqlSecrets.insert(key, secret);
    }
    remembered::keep(key, secret, true);
}

} // namespace

// Returns false and leaves out untouched when there is no row with id 1. With a NULL port it also
// returns false, but out has been filled by then.
bool MySqlImportSettings::read(db::Connection& conn, MySqlImportSettings& out)
{
    db::Query q(conn, QStringLiteral("select Host,Port,Login,TunnelerInfo,cbSsh,SshHost,SshUser,TunnelerInfoSsh,"
                                     "SshPortDest,SshPortSour,SshServerDb,CurDb,CheckRewrite "
                                     "from MySqlSettings where id=1"));
    q.open();
    if (q.isEmpty())
        return false;
    auto text = [&](const char* name) { return q.fieldByName(QLatin1String(name)).toString(); };
    out.serverHost = text("Host");
    out.serverPort = text("Port");
    out.login = text("Login");
    // Just the value 1 means on; NULL reads as 0 and so as off.
    out.cbSsh = q.fieldByName(QStringLiteral("cbSsh")).toInt() == 1;
    out.sshHost = text("SshHost");
    out.sshUser = text("SshUser");
    out.sshPortDest = text("SshPortDest");
    out.sshPortSour = text("SshPortSour");
    out.sshServerDb = text("SshServerDb");
    out.curDb = text("CurDb");
    out.checkRewrite = q.fieldByName(QStringLiteral("CheckRewrite")).toInt() == 1;
    // Passwords an older version kept scrambled in the row move to the
    // secret store and leave the row.
    const QString oldPassword = text("TunnelerInfo");
    const QString oldSshPassword = text("TunnelerInfoSsh");
    // The passwords are kept elsewhere before the row is blanked, so an error in between does not
    // lose them. Once both fields are empty this step is skipped on later reads.
    if (!oldPassword.isEmpty() || !oldSshPassword.isEmpty()) {
        if (!oldPassword.isEmpty())
            keepMysqlSecret(mysqlSecretKey(conn, "password"), shared::decodePassword(oldPassword));
        if (!oldSshPassword.isEmpty())
            keepMysqlSecret(mysqlSecretKey(conn, "ssh-password"), shared::decodePassword(oldSshPassword));
        conn.exec(QStringLiteral("update MySqlSettings set TunnelerInfo = '', TunnelerInfoSsh = '' where id = 1"));
    }
    // Read after the move above, so passwords just taken from the row are already found here.
    out.serverPassword = mysqlSecret(mysqlSecretKey(conn, "password"));
    out.sshUserPassword = mysqlSecret(mysqlSecretKey(conn, "ssh-password"));
    // A serverPort that is NULL counts as no settings.
    return !q.fieldByName(QStringLiteral("Port")).isNull();
}

// Replaces the whole settings table by one row with id 1, the row that read asks for. The password
// fields are written empty, which keeps read from moving anything.
void MySqlImportSettings::save(db::Connection& conn) const
{
    // The delete and the insert share a transaction, so other users see either the old row or the
    // new one and not an empty table.
    db::Transaction tx(conn);
    conn.exec(QStringLiteral("delete from MySqlSettings"));
    db::Query q(conn, QStringLiteral(
        "insert into MySqlSettings (id,Host,Port,Login,TunnelerInfo,cbSsh,SshHost,SshUser,TunnelerInfoSsh,"
        "SshPortDest,SshPortSour,SshServerDb,CurDb,CheckRewrite) values (1,:@Host,:@Port,:@Login,'',"
        ":@cbSsh,:@SshHost,:@SshUser,'',:@SshPortDest,:@SshPortSour,:@SshServerDb,:@CurDb,"
        ":@CheckRewrite)"));
    q.bind(QStringLiteral("Host"), serverHost).bind(QStringLiteral("Port"), serverPort).bind(QStringLiteral("Login"), login);
    q.bind(QStringLiteral("cbSsh"), cbSsh ? 1 : 0).bind(QStringLiteral("SshHost"), sshHost);
    q.bind(QStringLiteral("SshUser"), sshUser);
    q.bind(QStringLiteral("SshPortDest"), sshPortDest).bind(QStringLiteral("SshPortSour"), sshPortSour);
    q.bind(QStringLiteral("SshServerDb"), sshServerDb).bind(QStringLiteral("CurDb"), curDb);
    q.bind(QStringLiteral("CheckRewrite"), checkRewrite ? 1 : 0);
    q.execSQL();
    tx.commit();
    // Kept after the commit: if writing the row fails, the passwords that go with the old row stay
    // as they were.
    keepMysqlSecret(mysqlSecretKey(conn, "password"), serverPassword);
    keepMysqlSecret(mysqlSecretKey(conn, "ssh-password"), sshUserPassword);
}

// ---------------------------------------------------------------------------
// Connection and tunnel

MySqlLink::MySqlLink() = default;

MySqlLink::~MySqlLink()
{
    closeTunnel();
}

bool MySqlLink::tunnelAccepting() const
{
    return m_tunnel && m_tunnel->isAccepting();
}

// Does nothing without a tunnel. The object itself is kept, so open can fill it with new values
// and start it again.
void MySqlLink::closeTunnel()
{
    if (m_tunnel && m_tunnel->stopAccepting())
        m_tunnel->closeTunnel(1000);
}

// Closes the old connection, then starts the tunnel if asked, then connects. With cbSsh set but
// startTunnel false no tunnel is started, so one that is needed must already be accepting on
// serverPort. When connecting fails after the tunnel has started, the tunnel stays up and closing
// it is left to the caller.
MySqlConnectStatus MySqlLink::open(const MySqlImportSettings& s, QString* errorText, bool startTunnel)
{
    mysqlConnection.close();
    int port = 0;
    if (!mysqlWholeNumber(s.serverPort, &port))
        return MySqlConnectStatus::BadPort;
    if (s.cbSsh && startTunnel) {
        closeTunnel();
        int destPort = 0, sshPort = 0;
        if (!mysqlWholeNumber(s.sshPortDest, &destPort))
            return MySqlConnectStatus::BadSshPortDest;
        if (!mysqlWholeNumber(s.sshPortSour, &sshPort))
            return MySqlConnectStatus::BadSshPortSour;
        if (!m_tunnel)
            m_tunnel = std::make_unique<ssh::Tunnel>();
        // With a tunnel, serverPort is both the port the tunnel accepts on and the port the MySQL
        // client connects to. For example, serverPort 3307, sshPortDest 3306 and sshPortSour 22
        // lead from port 3307 through the SSH server's port 22 to port 3306 of sshServerDb.
        m_tunnel->destHostname = s.sshServerDb;
        m_tunnel->destinationPort = destPort;
        m_tunnel->sshHostname = s.sshHost;
        m_tunnel->sshServerPort = sshPort;
        m_tunnel->sshLogin = s.sshUser;
        m_tunnel->sshUserPassword = s.sshUserPassword;
        m_tunnel->setKnownHostsFile(knownHostsFile.isEmpty() ? sshsettings::knownHostsFile() : knownHostsFile);
        bool refusedKey = false;
        // Without a confirmHostKey callback the answer is no. The answer is remembered in
        // refusedKey, so that a refusal can be told from other tunnel failures below.
        m_tunnel->setHostKeyConfirm([this, &refusedKey](const ssh::HostKeyQuestion& q) {
            const bool trusted = confirmHostKey && confirmHostKey(q);
            refusedKey = !trusted;
            return trusted;
        });
        const bool started = m_tunnel->beginAccepting(port);
        m_tunnel->setHostKeyConfirm({});   // the routine above refers to this call's state
        if (!started) {
            // The error text has to be fetched before the reset below destroys the tunnel that
            // holds it.
            if (errorText)
                *errorText = m_tunnel->lastErrorText();
            // A tunnel that did not start is dropped; the next start makes a new one.
            m_tunnel.reset();
            // A changed key is recognised by a word in the tunnel's Russian error text, so the two
            // wordings must stay in step. A caller that passes no errorText gets TunnelFailed in
            // this case.
            const bool changedKey = errorText && errorText->contains(QStringLiteral("изменился"));
            return refusedKey || changedKey ? MySqlConnectStatus::HostKeyRefused : MySqlConnectStatus::TunnelFailed;
        }
    }
    mysql::ConnectParams p;
    p.host = s.serverHost;
    p.port = port;
    p.user = s.login;
    p.password = s.serverPassword;
    try {
        mysqlConnection.open(p);
    } catch (const mysql::MySqlError& e) {
        qCWarning(lcMySqlImport) << "MySQL server" << p.host << p.port << "refused the connection:" << e.code()
                                 << e.message();
        if (errorText)
            *errorText = e.userText();
        return MySqlConnectStatus::ConnectFailed;
    }
    return MySqlConnectStatus::Ok;
}

// ---------------------------------------------------------------------------
// The module

MySqlImportEngine::MySqlImportEngine(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("DMMySql"));
    // finished is emitted on the worker thread; Qt must know the type to queue it to receivers
    // living on another thread.
    qRegisterMetaType<MySqlRunResult>();
}

MySqlImportEngine::~MySqlImportEngine()
{
    // The worker uses this object, and a running QThread must not be deleted, so the wait comes
    // first.
    wait();
    delete m_thread;
}

QString MySqlImportEngine::busyText()
{
    return QStringLiteral("Импорт данных из MySql уже выполняется (другим пользователем или автоматически). "
                          "Повторите попытку позже.");
}

QString MySqlImportEngine::newTransferTableName()
{
    // Id128 gives 32 hex digits without braces or hyphens, so the name has 9 + 32 = 41 characters
    // and fits PostgreSQL's limit of 63 bytes.
    return QStringLiteral("promtable") + QUuid::createUuid().toString(QUuid::Id128);
}

// Connects with the saved settings, tunnel included. Missing settings give false, but a port that
// is no number throws; runThread turns that into "no connection" too.
bool MySqlImportEngine::connectMySql(db::Connection& pg)
{
    m_link.mysqlConnection.close();
    MySqlImportSettings s;
    if (!MySqlImportSettings::read(pg, s))
        return false;
    if (!mysqlWholeNumber(s.serverPort, nullptr))
        throw std::invalid_argument(QStringLiteral("'%1' is not a valid integer value").arg(s.serverPort).toStdString());
    QString error;
    const MySqlConnectStatus st = m_link.open(s, &error, true);
    // Kept apart from the log line below so that runThread can write the refusal into the import's
    // journal. The caller clears it before the call.
    if (st == MySqlConnectStatus::HostKeyRefused)
        m_hostKeyError = error;
    if (st != MySqlConnectStatus::Ok)
        qCInfo(lcMySqlImport) << "MySQL connection failed:" << int(st) << error;
    return st == MySqlConnectStatus::Ok;
}

void MySqlImportEngine::closeTunnel()
{
    m_link.closeTunnel();
}

void MySqlImportEngine::dropTransferTable(db::Connection& pg)
{
    // A temporary table ends with its session, so a closed connection leaves nothing to drop.
    if (m_transferTable.isEmpty() || !pg.isOpen())
        return;
    try {
        // The pg_temp prefix limits the drop to this session's temporary tables; a permanent table
        // of the same name is not touched.
        pg.exec(QStringLiteral("DROP TABLE IF EXISTS pg_temp.") + db::Connection::quoteIdent(m_transferTable));
    } catch (const db::DbError& e) {
        // A lost connection is passed on because the caller cannot go on with it. Other errors are
        // logged, and the name is forgotten all the same.
        if (e.connectionLost())
            throw;
        qCWarning(lcMySqlImport) << "transfer table not dropped:" << e.message();
    }
    m_transferTable.clear();
}

void MySqlImportEngine::log(db::Connection& conn, const QString& userName, const QString& event, bool byHand)
{
    journal::write(conn, QStringLiteral("mysqlkeylog"),
                   {{QStringLiteral("event"), event.left(250)}, {QStringLiteral("username"), userName},
                    {QStringLiteral("handleorauto"), byHand ? 1 : 0}},
                   QStringLiteral("dtime"));
}

bool MySqlImportEngine::start(const MySqlRunOptions& options)
{
    // Tests and sets the flag in one step, so of two simultaneous calls one starts a run and the
    // other gets false.
    if (m_running.exchange(true))
        return false;
    // m_running is cleared shortly before the worker ends, so the previous thread may still be
    // emitting finished; it is awaited before it is deleted.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
    m_thread = QThread::create([this, options] { runThread(options); });
    m_thread->setObjectName(QStringLiteral("MySqlImport"));
    m_thread->start();
    return true;
}

// A negative time waits without limit, and 0 just asks whether the worker has ended. False means
// the time ran out; with no run started yet the answer is true.
bool MySqlImportEngine::wait(int milliseconds)
{
    if (!m_thread)
        return true;
    return m_thread->wait(milliseconds < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(milliseconds));
}

// Body of the worker thread. The options come by value because the application name is changed
// here and the caller's copy may be gone by now.
void MySqlImportEngine::runThread(MySqlRunOptions options)
{
    MySqlRunResult r;
    const bool unattended = options.mode == MySqlRunOptions::Mode::Unattended;
    auto report = [&](const QString& text) {
        r.message = text;
        emit message(text);
    };
    try {
        db::Connection pg;
        options.pg.applicationName = QStringLiteral("Tarvix CRM (MySQL import)");
        pg.open(options.pg);
        IMainWindow::initWorkerSession(pg);
        // The whole sequence holds the database's import lock, so that no
        // other client connects, fetches and writes the same rows meanwhile.
        if (!tryLock(pg)) {
            // An unattended run that meets the lock reports just the status, without a message for
            // the user.
            r.status = MySqlRunResult::Status::Busy;
            if (!unattended)
                report(busyText());
        } else {
            // m_link keeps this function after the run, so the options are copied into it. The
            // question itself is put on the engine's own thread, while the worker waits for the
            // answer.
            m_link.confirmHostKey = [this, options](const ssh::HostKeyQuestion& q) {
                return options.confirmHostKey
                           && mysqlOnThreadOf(this, [&] { return options.confirmHostKey(q); });
            };
            m_link.knownHostsFile = options.knownHostsFile;
            bool connected = false;
            if (unattended) {
                log(pg, options.userName, QStringLiteral("Перенос данных из MySql-сервера ") + mysqlNowText(), true);
                log(pg, options.userName, QStringLiteral("Проверяем коннект ") + mysqlNowText(), true);
                m_hostKeyError.clear();
                try {
                    connected = connectMySql(pg);
                } catch (const std::invalid_argument&) {
                    connected = false;
                }
                if (!connected) {
                    log(pg, options.userName, QStringLiteral("Процедура MySqlConnect=false, нет соединения"), false);
                    if (!m_hostKeyError.isEmpty())
                        log(pg, options.userName, m_hostKeyError, false);
                }
            } else {
                QString error;
                // The tunnel is not started here; if the settings need one, it must be accepting
                // before the run begins.
                connected = m_link.open(options.settings, &error, false) == MySqlConnectStatus::Ok;
                if (!connected)
                    report(QStringLiteral("Не смог соединиться с сервером.\r") + error);
            }
            if (!connected) {
                r.status = MySqlRunResult::Status::NoConnection;
            } else {
                // Replaces the whole result, so status and message both come from the import from
                // here on.
                r = importNewRecords(pg, options);
            }
            // This mode started its own tunnel and so ends it. The table is dropped while pg is
            // still open, since temporary tables are visible just to the session that made them.
            if (unattended) {
                closeTunnel();
                dropTransferTable(pg);
            }
            // An exception skips this line, but an advisory lock of this kind belongs to the
            // session, and PostgreSQL frees it when the session ends.
            unlockImport(pg);
        }
    } catch (const db::DbError& e) {
        r.status = MySqlRunResult::Status::Failed;
        report(e.serverWide() ? shared::batchCutOffMessage(e, QStringLiteral("Импорт из MySQL не закончен: ничего не перенесено."))
                              : e.message());
    } catch (const std::exception& e) {
        r.status = MySqlRunResult::Status::Failed;
        report(QString::fromUtf8(e.what()));
    }
    // Cleared before the signal, so a receiver of finished can start the next import at once.
    m_running = false;
    emit finished(r);
}

// Must run on the connection that took the lock, as another session cannot release it. An error is
// just logged, so the import's result stands.
void MySqlImportEngine::unlockImport(db::Connection& pg)
{
    try {
        pg.exec(QStringLiteral("select pg_advisory_unlock(%1, %2)").arg(MySqlImportEngine::lockClass).arg(MySqlImportEngine::lockId));
    } catch (const db::DbError& e) {
        qCWarning(lcMySqlImport) << "import lock not released:" << e.message();
    }
}

// Returns at once instead of waiting: false means another session holds the lock. The pair of
// numbers must be the same as in unlockImport, and since PostgreSQL counts repeated locks of one
// session, each success needs its own unlock.
bool MySqlImportEngine::tryLock(db::Connection& pg)
{
    return db::Query(pg, QStringLiteral("select pg_try_advisory_lock(%1, %2) as ok").arg(MySqlImportEngine::lockClass).arg(MySqlImportEngine::lockId))
        .run()
        .fieldByName(QStringLiteral("ok"))
        .toBool();
}
