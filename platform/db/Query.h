#pragma once

#include "platform/db/Connection.h"
#include "platform/db/ResultSet.h"

#include <QString>
#include <QVariant>
#include <QVector>
#include <optional>

namespace db {

// A statement with `:@name` parameters on a connection, read by column name.
//
//   Query q(conn, "select id_user, name from tUser where name = :@name");
//   q.setParam("name", text);
//   q.open();
//   while (!q.eof()) { use(q.fieldByName("id_user").toInt()); q.next(); }
//
// Stored procedures are called as "exec NAME :@a, :@b OUTPUT": the layer runs
// the function, hands the values of its OUT parameters back to the OUTPUT
// parameters (read with paramValue) and fetches every refcursor the function
// returns - one, a set of them (SETOF refcursor) or one beside its output
// parameters - so that the procedure's rows are the result. A procedure with
// several result sets shows the first; nextResult() moves to the next one.
class Query {
public:
    explicit Query(Connection& conn, const QString& sql = QString());

    void setSQL(const QString& sql);
    const QString& sql() const { return m_sql; }

    // Names may be given with or without the leading "@", in any case.
    void setParam(const QString& name, const QVariant& value);
    // setParam that returns the query, for a statement written in one expression:
    //   db::Query(conn, sql).bind("id_user", id).run().valueOrNull("name")
    Query& bind(const QString& name, const QVariant& value)
    {
        setParam(name, value);
        return *this;
    }
    QVariant paramValue(const QString& name) const;
    void clearParams();

    // Seconds the statement may run before the server cancels it (it then
    // fails with DbError::canceled()); 0, the default, sets no limit. The
    // session's own setting is back in force when the statement has ended.
    void setTimeout(int seconds) { m_timeoutSec = qMax(0, seconds); }
    int timeout() const { return m_timeoutSec; }

    void open();        // runs the statement and keeps its rows
    int execSQL();      // runs the statement; returns the rows affected
    Query& run()        // open() that returns the query
    {
        open();
        return *this;
    }
    void close();
    bool isOpen() const { return bool(m_result); }

    // The result sets of the last statement (a procedure may give several,
    // one per cursor it returns) and the one shown now, from 0.
    int resultCount() const { return m_results.size(); }
    int resultIndex() const { return m_resultIndex; }
    // Shows the next result set from its first row; false (and no change)
    // when the shown one is the last.
    bool nextResult();
    ResultPtr resultAt(int index) const { return m_results.value(index); }
    // Shows results read elsewhere (several statements sent in one round
    // trip) as if this query had run: the first one from its first row.
    void setResults(QVector<ResultPtr> results) { keep(std::move(results)); }

    // Cursor over the rows.
    bool eof() const;
    bool bof() const { return m_row <= 0; }
    void first() { m_row = 0; }
    void next() { ++m_row; }
    int recordCount() const;
    int recNo() const { return m_row; }
    void setRecNo(int row) { m_row = row; }
    bool isEmpty() const { return recordCount() == 0; }

    bool fieldExists(const QString& name) const;
    QVariant fieldByName(const QString& name) const;   // throws when the column is absent
    QVariant value(int row, const QString& name) const;
    // The current row's value; null when there is no row (still throws for an
    // absent column of a row that exists).
    QVariant valueOrNull(const QString& name) const { return isEmpty() || eof() ? QVariant() : fieldByName(name); }
    // A stored flag (bit, smallint or boolean column) of the current row:
    // false for null and for no row.
    bool flag(const QString& name) const;
    // The value of the last column of that name (a result that repeats a
    // name, as "select a.*, b.*" does), current row; null when absent.
    QVariant lastFieldByName(const QString& name) const;
    QStringList fieldNames() const;

    ResultPtr result() const { return m_result; }
    Connection& connection() { return m_conn; }

    // The statement as sent to the server (after parameter numbering), for
    // tests and diagnostics.
    QString preparedText() const;

private:
    friend class Round;
    struct Prepared {
        QString text;
        QStringList order;           // parameter names by $n
        QStringList outputs;         // OUTPUT parameters of an exec, in order
        bool isProcedureCall = false;
        QHash<QString, QString> captions;   // short alias -> long caption
    };
    Prepared prepare() const;
    // The results of the statement, cursors fetched; `call` gets the row the
    // function itself returned (its output parameters).
    QVector<ResultPtr> run(const Prepared& p, ResultPtr* call);
    void takeOutputs(const Prepared& p, const ResultPtr& call);
    void keep(QVector<ResultPtr> results);

    Connection& m_conn;
    QString m_sql;
    QHash<QString, QVariant> m_params;   // lower-case name without "@"
    ResultPtr m_result;
    QVector<ResultPtr> m_results;
    int m_resultIndex = 0;
    int m_row = 0;
    int m_affected = 0;
    int m_timeoutSec = 0;
};

// Statements of several readers sent to the server in one round trip. Each
// is added as the Query its reader will run (text and parameter values); the
// round sends them as one text, the values written in as quoted literals,
// which the server types by where they stand as it types parameters. A
// statement with parameters is prepared in the session the first time a
// round sends it (PREPARE) and sent by name with its values from then on
// (EXECUTE), so the server parses and plans it once per session. While
// the round lives, a Query on that connection that runs one of these
// statements with the same values takes its result instead of asking the
// server; each result is taken once, and what is left when the round ends is
// dropped. A procedure returning a cursor comes with the call that names its
// cursor, so that its rows come in the same round trip. A round that fails,
// or finds a transaction open (which a failure would break), keeps nothing:
// every reader then asks the server itself.
class Round {
public:
    explicit Round(Connection& conn) : m_conn(conn) {}
    ~Round();
    Round(const Round&) = delete;
    Round& operator=(const Round&) = delete;

    // False (and nothing added) for a statement with a binary value or
    // OUTPUT parameters. A procedure that turns out to return cursors is
    // left to its reader.
    bool add(const Query& q);
    // As add(), for a plain read that changes nothing: when the round holds
    // the same statement with the same values already (another reader's, also
    // added this way), it is sent once and each reader takes its result.
    bool addShared(const Query& q);
    // `q` is "exec NAME args" of a routine whose last value, after those
    // args, names its cursor: the round calls it with `cursor` (an
    // identifier of the caller's own) as that value.
    bool addCursor(const Query& q, const QString& cursor);
    // Sends the statements and returns without waiting: the server runs them
    // while the caller goes on, and their results are read when the
    // connection is next used (by a reader taking its result, or anything
    // else). False when the round could not be sent; a round that fails on
    // the server keeps nothing, as run() does.
    bool send();
    // As send(), for statements no reader takes: the session prepares them
    // and runs them once, reading the descriptions of the tables and
    // routines they use, while the caller goes on; their results are read
    // and dropped when the connection is next used. The round may end at
    // once, and nothing it read is taken for a reader's statement.
    bool sendKeepingNothing();
    // Sends the statements and reads their results; false when the round
    // failed or could not run.
    bool run();
    bool isEmpty() const { return m_items.isEmpty(); }

private:
    struct Item {
        QString key;
        QString sql;
        int results = 1;     // results the text gives
        int kept = 0;        // the one kept, from 0
        bool shared = false; // added by addShared()
        // A statement with values: its text ($1..$n) and the values as
        // quoted literals, for sending it prepared.
        QString statement;
        QStringList literals;
    };
    bool literal(const Query& q, const Query::Prepared& p, QString* sql, QStringList* literals) const;
    // The text sent: each statement prepared where it is new to the session.
    QString text();
    // Reads the results of the text sent and keeps each item's (run by the
    // connection before any other use of it).
    void receive();

    Connection& m_conn;
    QList<Item> m_items;
    QStringList m_keys;      // kept on the connection, dropped at the end
    // Of the text sent: where each item's result stands among those of the
    // text, the names it prepares and the number of results it gives.
    QList<int> m_keptAt;
    QStringList m_preparing;
    int m_expected = 0;
    bool m_sent = false;     // sent, results not read yet
    bool m_received = false; // results read (a round is sent once)
    bool m_failed = false;
    std::optional<DbError> m_lost;   // the connection was lost while reading
};

// A stored flag: bit, smallint or boolean; null is false.
bool flagValue(const QVariant& v);

// Statement helpers used by the layer and by tests.
namespace sqltext {
// Turns ":@name" markers into $1..$n (a name used twice gets one number);
// quoted texts, quoted names, comments and dollar-quoted bodies are left alone.
QString numberParameters(const QString& sql, QStringList* order);
// Quoted names longer than the server's 63-byte limit (long captions used as
// column aliases) become short aliases; `captions` maps each alias back.
QString shortenLongNames(const QString& sql, QHash<QString, QString>* captions);
// "exec NAME a, b OUTPUT" → "select * from NAME(a, b)", listing the OUTPUT
// arguments' parameter names; returns false when the text is not an exec.
bool rewriteExec(const QString& sql, QString* rewritten, QStringList* outputs);
} // namespace sqltext

} // namespace db
