/*
 * Wraps one libpq session: opening it at once or in two steps, running statements, streaming COPY
 * data to another session, and holding transactions. Failures leave as DbError with an SQLSTATE
 * and a flag for a lost connection. Methods that lock m_mutex call each other while holding it, so
 * it must be recursive; m_cancelMutex guards only the cancel handle, so another thread can cancel
 * a running statement. A statement sent ahead leaves its results unread, and receivePending()
 * collects them before the next statement goes out.
 */
#include "platform/db/Connection.h"
#include "platform/db/ResultSet.h"

#include "platform/db/Log.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <cstring>
#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>
#include <pwd.h>
#include <utility>

namespace db {

namespace {

void ignoreNotice(void*, const char*) {}

QString kv(const QString& key, const QString& value)
{
    QString v = value;
    // Backslashes are doubled before quotes are escaped; the other way round, the backslash added
    // for a quote would be doubled too. The value a'b\c becomes a\'b\\c.
    v.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
    return key + QLatin1String("='") + v + QLatin1String("' ");
}

// libpq reports connection failures as text only; the state is derived from
// the report so that callers can tell the cases apart.
QString stateForConnectFailure(const QString& msg)
{
    const QString m = msg.toLower();
    if (m.contains(QLatin1String("does not exist")) && m.contains(QLatin1String("database")))
        return QLatin1String(sqlstate::invalidCatalog);
    // Tested before the general "authentication failed" below, which the first of these messages
    // also contains.
    if (m.contains(QLatin1String("password authentication failed"))
        || m.contains(QLatin1String("no password supplied"))
        || m.contains(QLatin1String("password is required")))
        return QLatin1String(sqlstate::invalidPassword);
    if (m.contains(QLatin1String("authentication failed")) || m.contains(QLatin1String("role"))
        || m.contains(QLatin1String("no pg_hba.conf entry")))
        return QLatin1String(sqlstate::invalidAuthorization);
    return QLatin1String(sqlstate::unableToConnect);
}

QString osUserName()
{
    if (const passwd* pw = getpwuid(geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace

ConnectParams ConnectParams::fromServerText(const QString& serverText, const QString& privateSocketDir)
{
    ConnectParams p;
    const QString s = serverText.trimmed();
    if (s.isEmpty() || s.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0) {
        p.host = privateSocketDir;
    } else {
        // "host[:port]", or a socket folder with an optional ":port".
        const int colon = s.lastIndexOf(QLatin1Char(':'));
        bool ok = false;
        // "db1:5433" gives host db1 and port 5433. With "db1:abc" the conversion fails, and the
        // whole text becomes the host with the port left alone.
        const int port = colon > 0 ? s.mid(colon + 1).toInt(&ok) : 0;
        if (ok && port > 0) {
            p.host = s.left(colon);
            p.port = port;
        } else {
            p.host = s;
        }
    }
    return p;
}

QString ConnectParams::conninfo() const
{
    QString ci;
    if (!host.isEmpty())
        ci += kv(QStringLiteral("host"), host);
    if (port > 0)
        ci += kv(QStringLiteral("port"), QString::number(port));
    ci += kv(QStringLiteral("dbname"), database);
    ci += kv(QStringLiteral("user"), user.isEmpty() ? osUserName() : user);
    if (!password.isEmpty())
        ci += kv(QStringLiteral("password"), password);
    // libpq reads a time-out of 0 as waiting forever, so at least 2 seconds are passed.
    ci += kv(QStringLiteral("connect_timeout"), QString::number(qMax(2, connectTimeoutSec)));
    ci += kv(QStringLiteral("application_name"), applicationName);
    ci += kv(QStringLiteral("client_encoding"), QStringLiteral("UTF8"));
    return ci;
}

Connection::~Connection()
{
    close();
}

void Connection::open(const ConnectParams& params)
{
    std::lock_guard lock(m_mutex);
    close();
    m_params = params;
    m_conn = PQconnectdb(params.conninfo().toUtf8().constData());
    sessionStarted();
}

void Connection::beginOpen(const ConnectParams& params)
{
    std::lock_guard lock(m_mutex);
    close();
    m_params = params;
    m_conn = PQconnectStart(params.conninfo().toUtf8().constData());
    m_opening = true;
    m_openPoll = PGRES_POLLING_WRITING;
    // Sends what can go without waiting (on a local socket, the whole
    // request); the rest is for finishOpen().
    while (m_conn && PQstatus(m_conn) != CONNECTION_BAD && m_openPoll == PGRES_POLLING_WRITING) {
        // The socket is fetched anew on each pass, since PQconnectPoll() may replace it; a
        // time-out of 0 makes poll() return at once. A failure is left for finishOpen() to raise.
        pollfd p{PQsocket(m_conn), POLLOUT, 0};
        if (p.fd < 0 || ::poll(&p, 1, 0) != 1)
            break;
        m_openPoll = PQconnectPoll(m_conn);
    }
}

void Connection::finishOpen()
{
    std::lock_guard lock(m_mutex);
    if (!m_opening)
        throw DbError(QString::fromLatin1(sqlstate::connectionFailure), QStringLiteral("no connection is being opened"),
                      true);
    m_opening = false;
    // The wait is bounded as open()'s is by the connection's time-out.
    QDeadlineTimer deadline(qMax(2, m_params.connectTimeoutSec) * 1000);
    // PQconnectPoll() does not apply connect_timeout, hence the deadline; it runs from this call,
    // not from beginOpen(), and a setting of 0 gives 2000 ms.
    while (m_conn && PQstatus(m_conn) != CONNECTION_BAD && m_openPoll != PGRES_POLLING_OK
           && m_openPoll != PGRES_POLLING_FAILED) {
        pollfd p{PQsocket(m_conn), short(m_openPoll == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const int ready = p.fd < 0 ? -1 : ::poll(&p, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            // The text is taken before close(), which may change errno.
            const QString msg = ready == 0 ? QStringLiteral("timeout expired") : QString::fromLocal8Bit(strerror(errno));
            close();
            throw DbError(stateForConnectFailure(msg), msg);
        }
        m_openPoll = PQconnectPoll(m_conn);
    }
    sessionStarted();
}

void Connection::sessionStarted()
{
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString msg = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        PQfinish(m_conn);
        m_conn = nullptr;
        throw DbError(stateForConnectFailure(msg), msg);
    }
    PQsetNoticeProcessor(m_conn, ignoreNotice, nullptr);
    {
        std::lock_guard cancelLock(m_cancelMutex);
        // Fetched before the initialisers run, so that their statements can be cancelled too.
        m_cancel = PQgetCancel(m_conn);
    }
    try {
        runSessionInits();
    } catch (...) {
        // A session whose preparation failed is not left open half prepared.
        close();
        throw;
    }
}

void Connection::close()
{
    std::lock_guard lock(m_mutex);
    {
        // cancelRunning() holds this mutex while it uses the handle, so the handle cannot be freed
        // under it. Where both mutexes are held, m_mutex is taken first.
        std::lock_guard cancelLock(m_cancelMutex);
        if (m_cancel)
            PQfreeCancel(m_cancel);
        m_cancel = nullptr;
    }
    m_pending = nullptr;   // what was sent ahead ends with the session
    m_opening = false;
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    m_memo = {};
}

bool Connection::isOpen() const
{
    std::lock_guard lock(m_mutex);
    // Gives libpq's last known state without asking the server: a dropped connection can show as
    // open until the next traffic.
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

bool Connection::cancelRunning()
{
    // m_mutex is left alone here, because the thread running the statement holds it.
    std::lock_guard cancelLock(m_cancelMutex);
    if (!m_cancel)
        return false;
    char err[256] = {};
    // Success means only that the request was sent: the statement may still finish, and a
    // cancelled one fails in the thread that runs it.
    if (PQcancel(m_cancel, err, sizeof err))
        return true;
    qCWarning(lcDb) << "cancel request failed:" << QString::fromUtf8(err).trimmed();
    return false;
}

void Connection::reconnect()
{
    // The stored parameters survive close(), and so do the session initialisers, which run again
    // on the new session.
    open(m_params);
}

QString Connection::userName() const
{
    return m_conn ? QString::fromUtf8(PQuser(m_conn)) : QString();
}

int Connection::serverPid() const
{
    return m_conn ? PQbackendPID(m_conn) : 0;
}

void Connection::addSessionInit(const QString& key, SessionInit init)
{
    std::lock_guard lock(m_mutex);
    // A key is held once, and a new initialiser goes to the end, so it runs last. It takes effect
    // with the next session, not the open one.
    removeSessionInit(key);
    m_inits.emplace_back(key, std::move(init));
}

void Connection::removeSessionInit(const QString& key)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_inits, [&](const auto& e) { return e.first == key; });
}

void Connection::runSessionInits()
{
    // A login outside the owner role of a company database reads Contacts
    // through the view that masks the fields hidden from its CRM user: the
    // view's schema goes first in the search path.
    // No JIT compiling: the statements of this client are interactive, and
    // the server compiles a statement whose estimated cost passes a limit,
    // which row security's subplans inflate, so that compiling took longer
    // than running (the unsorted mail of a restricted user: 350 ms of 600).
    exec(QStringLiteral("SET DateStyle = 'ISO, DMY'; "
                        "SELECT set_config('jit', 'off', false) WHERE current_setting('jit', true) IS NOT NULL; "
                        "SELECT set_config('search_path', 'tarvix_masked, ' || current_setting('search_path'), false) "
                        "WHERE CASE WHEN to_regnamespace('tarvix_masked') IS NULL THEN false "
                        "ELSE NOT pg_has_role(session_user, 'tarvix_owner', 'MEMBER') END"));
    // Iterates over a copy, so an initialiser may add or remove entries; such changes count from
    // the next session on.
    const auto inits = m_inits;
    for (const auto& [key, init] : inits)
        init(*this);
}

void Connection::throwLastError(const QString& fallbackState) const
{
    const QString msg = m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).trimmed()
                               : QStringLiteral("not connected");
    const bool lost = !m_conn || PQstatus(m_conn) != CONNECTION_OK;
    throw DbError(lost ? QString::fromLatin1(sqlstate::connectionFailure) : fallbackState, msg, lost);
}

bool Connection::isConnectionLostState(const QString& sqlState)
{
    // Class 08 holds the connection exceptions; the 57P codes are a server shutting down, ending
    // after a crash, or not yet accepting connections.
    return sqlState.startsWith(QLatin1String("08")) || sqlState == QLatin1String("57P01")
        || sqlState == QLatin1String("57P02") || sqlState == QLatin1String("57P03");
}

void Connection::throwStatementError(PGresult* res) const
{
    // This method owns the result it is given. The fields are copied out before it is cleared, as
    // they point into it; a null result gives empty fields, and the connection's own message is
    // used.
    const auto field = [res](int code) { return res ? QString::fromUtf8(PQresultErrorField(res, code)) : QString(); };
    const QString state = field(PG_DIAG_SQLSTATE);
    QString msg = field(PG_DIAG_MESSAGE_PRIMARY);
    DbError::Details details{field(PG_DIAG_TABLE_NAME), field(PG_DIAG_COLUMN_NAME), field(PG_DIAG_CONSTRAINT_NAME),
                             field(PG_DIAG_MESSAGE_DETAIL)};
    PQclear(res);
    if (!m_conn)
        throw DbError(QString::fromLatin1(sqlstate::connectionFailure), QStringLiteral("not connected"), true);
    // A failure the client reported itself (no server state) may be the
    // first sign of a closed socket: reading what is pending lets libpq see
    // the end of the connection now rather than on the next statement.
    if (state.isEmpty() && PQstatus(m_conn) == CONNECTION_OK && PQconsumeInput(m_conn) == 0)
        qCWarning(lcDb) << "connection broke:" << QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
    if (PQstatus(m_conn) != CONNECTION_OK)
        throwLastError();
    if (msg.isEmpty())
        msg = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
    if (isConnectionLostState(state))
        throw DbError(state, msg, true);
    throw DbError(state, msg, std::move(details));
}

void Connection::exec(const QString& sql)
{
    std::lock_guard lock(m_mutex);
    receivePending();
    if (!m_conn)
        throw DbError(QString::fromLatin1(sqlstate::connectionFailure), QStringLiteral("not connected"), true);
    PGresult* res = PQexec(m_conn, sql.toUtf8().constData());
    const ExecStatusType st = PQresultStatus(res);
    // An empty text counts as success. Of several statements PQexec() hands back only the last
    // result, and it stops at the first failure.
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY) {
        PQclear(res);
        return;
    }
    throwStatementError(res);
}

std::vector<std::shared_ptr<const ResultSet>> Connection::execAll(const QString& sql)
{
    std::lock_guard lock(m_mutex);
    send(sql);
    return receiveAll();
}

void Connection::sendAhead(const QString& sql, std::function<void()> receive)
{
    std::lock_guard lock(m_mutex);
    // send() first collects an earlier statement sent ahead; only then may the new callback take
    // its place. The callback has to read all results, as receiveAll() does, or the next statement
    // cannot go out.
    send(sql);
    m_pending = std::move(receive);
}

void Connection::send(const QString& sql)
{
    receivePending();
    if (!m_conn)
        throw DbError(QString::fromLatin1(sqlstate::connectionFailure), QStringLiteral("not connected"), true);
    if (!PQsendQuery(m_conn, sql.toUtf8().constData()))
        throwLastError();
}

void Connection::receivePending() const
{
    std::lock_guard lock(m_mutex);
    // Emptied before it is called, so a callback that comes back here through exec() does not run
    // twice, nor is it repeated after it throws.
    if (m_pending)
        std::exchange(m_pending, nullptr)();
}

std::vector<std::shared_ptr<const ResultSet>> Connection::receiveAll()
{
    std::lock_guard lock(m_mutex);
    if (!m_conn)
        throw DbError(QString::fromLatin1(sqlstate::connectionFailure), QStringLiteral("not connected"), true);
    std::vector<std::shared_ptr<const ResultSet>> results;
    PGresult* failed = nullptr;
    // Every result is read, also after a failure, so the connection is ready
    // for the next statement.
    while (PGresult* res = PQgetResult(m_conn)) {
        const ExecStatusType st = PQresultStatus(res);
        // The first failure is kept for the report and later results are cleared; results gathered
        // before it do not reach the caller, since the method throws.
        if (failed || !(st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY)) {
            if (failed)
                PQclear(res);
            else
                failed = res;
            continue;
        }
        results.push_back(std::make_shared<const ResultSet>(res));
    }
    if (failed)
        throwStatementError(failed);
    if (PQstatus(m_conn) != CONNECTION_OK)
        throwLastError();
    return results;
}

void Connection::beginTrans() { exec(QStringLiteral("BEGIN")); }
void Connection::commitTrans() { exec(QStringLiteral("COMMIT")); }
void Connection::rollbackTrans() { exec(QStringLiteral("ROLLBACK")); }

bool Connection::inTransaction() const
{
    std::lock_guard lock(m_mutex);
    // With results unread libpq reports an active state even outside a transaction, so they are
    // collected first. A failed transaction block counts as one until it is rolled back.
    receivePending();
    return m_conn && PQtransactionStatus(m_conn) != PQTRANS_IDLE;
}

namespace {

// The results of a finished COPY: null when it succeeded, else the first
// failed result (the caller raises it).
PGresult* copyOutcome(PGconn* conn)
{
    PGresult* failed = nullptr;
    while (PGresult* res = PQgetResult(conn)) {
        if (!failed && PQresultStatus(res) != PGRES_COMMAND_OK)
            failed = res;
        else
            PQclear(res);
    }
    return failed;
}

// Ends a COPY FROM STDIN that must not take effect; its error is dropped.
void abandonCopyIn(PGconn* conn, const char* reason)
{
    // A reason given to PQputCopyEnd() makes the server fail the COPY, so no row is kept.
    if (PQputCopyEnd(conn, reason) == 1)
        PQclear(copyOutcome(conn));
}

} // namespace

qint64 Connection::copyTo(Connection& target, const QString& copyOut, const QString& copyIn,
                          const std::function<bool(qint64 rows)>& progress, qint64 step)
{
    if (&target == this)
        throw DbError(QStringLiteral("55000"), QStringLiteral("a connection cannot copy to itself"));
    // Takes both locks without risk of deadlock when two threads copy in opposite directions.
    std::scoped_lock lock(m_mutex, target.m_mutex);
    receivePending();
    target.receivePending();
    if (!m_conn)
        throw DbError(QString::fromLatin1(sqlstate::connectionFailure), QStringLiteral("not connected"), true);
    if (!target.m_conn)
        target.throwLastError();
    PGconn* in = target.m_conn;
    // The target enters COPY mode first, so when it refuses, the source has not been started; when
    // the source refuses, the target must be taken out of that mode again.
    PGresult* res = PQexec(in, copyIn.toUtf8().constData());
    if (PQresultStatus(res) != PGRES_COPY_IN)
        target.throwStatementError(res);
    PQclear(res);
    res = PQexec(m_conn, copyOut.toUtf8().constData());
    if (PQresultStatus(res) != PGRES_COPY_OUT) {
        abandonCopyIn(in, "source failed");
        throwStatementError(res);
    }
    PQclear(res);

    qint64 rows = 0;
    bool stopped = false, writeFailed = false, readFailed = false;
    for (;;) {
        char* buf = nullptr;
        const int n = PQgetCopyData(m_conn, &buf, 0);
        if (n < 0) {
            // -1 is the regular end and -2 a read error; a failure the server reports after -1
            // shows up in copyOutcome() below.
            readFailed = n == -2;
            break;
        }
        // After a stop or a failed write, rows are only freed: the source has to be read to its
        // end before it takes another statement.
        const bool written = stopped || writeFailed || PQputCopyData(in, buf, n) == 1;
        const bool trailer = n == 2 && quint8(buf[0]) == 0xff && quint8(buf[1]) == 0xff;
        PQfreemem(buf);
        if (stopped || writeFailed)
            continue;   // draining what the cancelled source still sends
        if (!written) {
            writeFailed = true;
            cancelRunning();
            continue;
        }
        if (trailer)
            continue;   // the binary format's trailer (a field count of -1) is no row
        ++rows;
        // With a step of 1000 and 2500 rows the calls come at 1000, 2000 and, after the end, 2500.
        // Returning false stops the copy; the result of the last call is ignored.
        if (progress && step > 0 && rows % step == 0 && !progress(rows)) {
            stopped = true;
            cancelRunning();
        }
    }
    PGresult* sourceFailure = copyOutcome(m_conn);
    // The target's failure is the one to report: the source's error is then normally just the
    // effect of the cancel above.
    if (writeFailed) {
        PQclear(sourceFailure);
        target.throwLastError();
    }
    if (stopped) {
        PQclear(sourceFailure);
        abandonCopyIn(in, "copy stopped");
        throw DbError(QString::fromLatin1(sqlstate::queryCanceled), QStringLiteral("copy stopped"));
    }
    if (sourceFailure || readFailed) {
        abandonCopyIn(in, "source failed");
        throwStatementError(sourceFailure);
    }
    // Only this regular end lets the rows take effect, and the target can still refuse them, which
    // copyOutcome() shows.
    if (PQputCopyEnd(in, nullptr) != 1)
        target.throwLastError();
    if (PGresult* targetFailure = copyOutcome(in))
        target.throwStatementError(targetFailure);
    if (progress)
        progress(rows);
    return rows;
}

QString Connection::quoteIdent(const QString& name)
{
    QString n = name;
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

QString Connection::quoteLiteral(const QString& text)
{
    QString t = text;
    // O'Neil becomes 'O''Neil'. Backslashes stay as they are, which fits the server's default of
    // standard_conforming_strings on.
    t.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

Transaction::Transaction(Connection& c) : m_conn(c)
{
    // Held until the destructor, so no other thread's statement can slip into the transaction.
    // When BEGIN fails the destructor does not run, so the catch block unlocks.
    m_conn.mutex().lock();
    try {
        m_conn.beginTrans();
    } catch (...) {
        m_conn.mutex().unlock();
        throw;
    }
}

Transaction::~Transaction()
{
    if (!m_done) {
        // A destructor cannot report: a rollback that fails (the connection
        // is gone, so the server has dropped the transaction anyway) is logged.
        try {
            m_conn.rollbackTrans();
        } catch (const DbError& e) {
            qCWarning(lcDb) << "rollback failed:" << e.sqlState() << e.message();
        }
    }
    m_conn.mutex().unlock();
}

void Transaction::commit()
{
    m_conn.commitTrans();
    // Set only after COMMIT went through; when that throws, the destructor still sends ROLLBACK.
    m_done = true;
}

} // namespace db
