#pragma once

#include "platform/db/DbError.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;
typedef struct pg_cancel PGcancel;

namespace db {

class ResultSet;

// Where and as whom to connect. `host` is a host name, an address or a socket
// folder (a path); an empty user means the operating-system user (peer
// authentication over the socket).
struct ConnectParams {
    QString host;
    int port = 0;               // 0: the server's default
    QString database;
    QString user;
    QString password;
    int connectTimeoutSec = 10; // time allowed for the server to answer
    QString applicationName = QStringLiteral("Tarvix CRM");

    // Parses the login's server box: empty or "(local)" is the private
    // server's socket folder (given), a path is a socket folder, otherwise
    // "host[:port]".
    static ConnectParams fromServerText(const QString& serverText, const QString& privateSocketDir);
    QString conninfo() const;
};

// One connection to a PostgreSQL database. Every statement of a program runs
// through the connection that owns it; a recursive mutex keeps two threads from
// using one connection at the same time. Session state (DateStyle, the session
// temp table...) is set by registered initialisers, run after every (re)connect.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void open(const ConnectParams& params);   // throws DbError
    // open() in two halves: beginOpen() sends the request for a session and
    // returns without waiting, so that the server starts the session while
    // the caller goes on; finishOpen() waits for it, then goes on as open()
    // does (throws DbError). Only finishOpen() may follow beginOpen().
    void beginOpen(const ConnectParams& params);
    void finishOpen();
    // Params of the open begun and not finished yet, or null.
    const ConnectParams* opening() const { return m_opening ? &m_params : nullptr; }
    void close();
    bool isOpen() const;
    // Opens again with the last parameters and re-creates the session state.
    void reconnect();

    const ConnectParams& params() const { return m_params; }
    QString databaseName() const { return m_params.database; }
    QString userName() const;     // the role this session runs as
    int serverPid() const;

    // Runs after each successful open; a failing initialiser fails the open.
    using SessionInit = std::function<void(Connection&)>;
    void addSessionInit(const QString& key, SessionInit init);
    void removeSessionInit(const QString& key);

    // Plain statements without parameters and without result (DDL, SET...).
    void exec(const QString& sql);
    // A text of one or more statements without parameters, run as it is
    // (a user's script): the result of every statement, in order. The first
    // failing statement ends the text and raises its error.
    std::vector<std::shared_ptr<const ResultSet>> execAll(const QString& sql);
    // A text of statements sent without waiting for the server (a round the
    // caller overlaps with work of its own): `receive` reads the results
    // with receiveAll(). Until it has run, any other use of the connection
    // runs it first, so that no other statement meets results not its own.
    // `receive` must not throw: it keeps a failure for its owner.
    void sendAhead(const QString& sql, std::function<void()> receive);
    // The results of the text sent ahead, as execAll() gives them.
    std::vector<std::shared_ptr<const ResultSet>> receiveAll();
    // Reads the results of a text sent ahead, if any are still due.
    void receivePending() const;

    void beginTrans();
    void commitTrans();
    void rollbackTrans();
    bool inTransaction() const;

    // Asks the server to cancel the statement running on this connection; the
    // statement then fails with DbError::canceled(). Safe from any thread
    // while another one runs the statement; false when nothing could be sent.
    bool cancelRunning();

    // Streams rows from this connection to another one: `copyOut` ("COPY ...
    // TO STDOUT") runs here, `copyIn` ("COPY ... FROM STDIN") on `target`, a
    // connection of this or another server, and every row read is written at
    // once, so values of any size pass without being held whole. `progress`
    // gets the rows written so far every `step` rows; false stops the copy.
    // Returns the rows copied. A failure on either side, or a stop, fails the
    // target's COPY (nothing of it stays) and throws DbError: the failing
    // side's error, or DbError::canceled() for a stop.
    qint64 copyTo(Connection& target, const QString& copyOut, const QString& copyIn,
                  const std::function<bool(qint64 rows)>& progress = {}, qint64 step = 1000);

    std::recursive_mutex& mutex() { return m_mutex; }
    // The libpq connection, ready for a statement: the results of a text
    // sent ahead are read first.
    PGconn* raw() const
    {
        receivePending();
        return m_conn;
    }

    // What the statement layer (db::Query, db::Round) has learned of this
    // session: it holds only while the session lives, so it is emptied when
    // the connection closes or opens anew. Used under mutex().
    struct SessionMemo {
        // Named statements the session holds, and the generation that is
        // part of their names: a new generation forgets the old names.
        int generation = 0;
        QSet<QString> prepared;
        // Procedure calls (their text) seen to return no cursor.
        QSet<QString> callsWithoutCursor;
        // Results a round read ahead, by statement and values: each reader
        // takes one.
        QHash<QString, QList<std::shared_ptr<const ResultSet>>> readAhead;
    };
    SessionMemo& memo() { return m_memo; }

    // Raises DbError for the current state after a failed call; marks a lost
    // connection as such.
    [[noreturn]] void throwLastError(const QString& fallbackState = QString()) const;
    // Raises DbError for a statement that failed with `res` (taken over and
    // cleared; may be null). The error is marked as a lost connection when
    // the server ended the session (SQLSTATE class 08, 57P01-57P03), when
    // libpq has marked the connection bad, or when a failure without a server
    // state turns out to have lost the socket: libpq may learn of a closed
    // connection only while reading what the server sent last.
    [[noreturn]] void throwStatementError(PGresult* res) const;
    // The server state means that the session is gone.
    static bool isConnectionLostState(const QString& sqlState);

    // Identifier and literal quoting for names that must be spliced into text.
    static QString quoteIdent(const QString& name);
    static QString quoteLiteral(const QString& text);

private:
    // What open() and finishOpen() do once the server has accepted the session.
    void sessionStarted();
    void runSessionInits();
    // Sends a text of statements, the results of one sent ahead read first.
    void send(const QString& sql);

    PGconn* m_conn = nullptr;
    bool m_opening = false;   // begun by beginOpen(), not finished
    int m_openPoll = 0;       // the last PostgresPollingStatusType of that opening
    PGcancel* m_cancel = nullptr;   // guarded by m_cancelMutex, not by m_mutex
    std::mutex m_cancelMutex;
    ConnectParams m_params;
    std::vector<std::pair<QString, SessionInit>> m_inits;
    SessionMemo m_memo;
    mutable std::function<void()> m_pending;   // reads the text sent ahead
    mutable std::recursive_mutex m_mutex;
};

// Transaction guard: rolls back unless committed.
class Transaction {
public:
    explicit Transaction(Connection& c);
    ~Transaction();
    void commit();

private:
    Connection& m_conn;
    bool m_done = false;
};

} // namespace db
