/*
 * Runs SQL written with `:@name` parameters through libpq and holds the results for reading row by
 * row. A query's text is rewritten once per thread into numbered parameters; running it binds the
 * values, sends it and fetches the cursors a procedure returns. A Round joins several queries into
 * one text for a single trip and files their results in the connection's memo under text and
 * values. A query run later looks there first, so both sides must build that key from the same
 * rewritten text and the same values.
 */
#include "platform/db/Query.h"

#include "platform/db/Log.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QTime>
#include <libpq-fe.h>
#include <mutex>

namespace db {

namespace {

constexpr unsigned refcursorOid = 1790;
constexpr unsigned byteaOid = 17;

// Gives one key for all spellings of a name: ":@Id", "@ID" and " id " become "id".
// numberParameters() lowers names too, so values set here are found there.
QString paramKey(const QString& name)
{
    QString n = name.trimmed();
    if (n.startsWith(QLatin1Char(':')))
        n.remove(0, 1);
    if (n.startsWith(QLatin1Char('@')))
        n.remove(0, 1);
    return n.toLower();
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Length of the quoted / commented / dollar-quoted run starting at i, 0 if none.
int skipLength(const QString& s, int i)
{
    const QChar c = s[i];
    const int n = s.size();
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
        // A doubled quote stays inside the run: 'it''s' is one run of 7 characters. An unclosed
        // quote runs to the end of the text, so nothing after it is taken for a parameter.
        int j = i + 1;
        while (j < n) {
            if (s[j] == c) {
                if (j + 1 < n && s[j + 1] == c) { j += 2; continue; }
                return j - i + 1;
            }
            ++j;
        }
        return n - i;
    }
    if (c == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-')) {
        const int e = s.indexOf(QLatin1Char('\n'), i);
        return (e < 0 ? n : e) - i;
    }
    if (c == QLatin1Char('/') && i + 1 < n && s[i + 1] == QLatin1Char('*')) {
        const int e = s.indexOf(QLatin1String("*/"), i + 2);
        return (e < 0 ? n : e + 2) - i;
    }
    // A dollar sign after a name character belongs to that name and opens no quote.
    if (c == QLatin1Char('$') && (i == 0 || !isNameChar(s[i - 1]))) {
        int j = i + 1;
        // Stopping at a digit keeps $1 a parameter mark instead of the start of a dollar quote.
        while (j < n && isNameChar(s[j]) && !s[j].isDigit())
            ++j;
        if (j < n && s[j] == QLatin1Char('$')) {
            const QString tag = s.mid(i, j - i + 1);
            const int e = s.indexOf(tag, j + 1);
            return (e < 0 ? n : e + tag.size()) - i;
        }
    }
    return 0;
}

// Splits at commas outside parentheses, quotes and comments: "f(a, b), 'x,y'" gives two parts. An
// empty text gives no part, while a trailing comma gives an empty last one.
QStringList splitTopLevel(const QString& s)
{
    QStringList parts;
    int depth = 0, start = 0;
    for (int i = 0; i < s.size();) {
        if (const int k = skipLength(s, i)) { i += k; continue; }
        const QChar c = s[i];
        if (c == QLatin1Char('(')) ++depth;
        else if (c == QLatin1Char(')')) --depth;
        else if (c == QLatin1Char(',') && depth == 0) {
            parts << s.mid(start, i - start).trimmed();
            start = i + 1;
        }
        ++i;
    }
    const QString last = s.mid(start).trimmed();
    if (!last.isEmpty() || !parts.isEmpty())
        parts << last;
    return parts;
}

// Gives the bytes sent for a value. Only byte arrays go as binary; the rest goes as text that the
// server reads as the type the statement calls for. Callers sort out nulls with isNullValue()
// first.
QByteArray encodeValue(const QVariant& v, bool* binary)
{
    *binary = false;
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? "1" : "0";
    case QMetaType::Double:
    // 17 significant digits are enough for a double to come back unchanged.
    case QMetaType::Float: return QByteArray::number(v.toDouble(), 'g', 17);
    case QMetaType::QDate: return v.toDate().toString(Qt::ISODate).toLatin1();
    case QMetaType::QTime: return v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
    case QMetaType::QDateTime:
        // No time zone is written: the server gets the clock time as the value shows it.
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
    case QMetaType::QByteArray: *binary = true; return v.toByteArray();
    default: return v.toString().toUtf8();
    }
}

bool isNullValue(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return true;
    // A variant holding an invalid date need not call itself null, so the date types are asked
    // directly; such a date is sent as NULL, not as an empty text.
    if (v.typeId() == QMetaType::QDateTime) return !v.toDateTime().isValid();
    if (v.typeId() == QMetaType::QDate) return !v.toDate().isValid();
    return false;
}

// Sends one statement and waits for its result; a failure is raised as DbError. The caller holds
// the connection's mutex where other threads may use the connection.
std::shared_ptr<ResultSet> execParams(Connection& conn, const QString& text, const QList<QVariant>& values)
{
    PGconn* pg = conn.raw();
    if (!pg)
        throw DbError(QString::fromLatin1(sqlstate::connectionFailure), QStringLiteral("not connected"), true);
    const int n = values.size();
    // Owns the bytes that `ptrs` points into, so it must outlive the libpq call. A null value
    // leaves its pointer at nullptr, which libpq sends as SQL NULL.
    std::vector<QByteArray> storage(n);
    std::vector<const char*> ptrs(n, nullptr);
    std::vector<int> lengths(n, 0), formats(n, 0);
    std::vector<unsigned> types(n, 0);
    for (int i = 0; i < n; ++i) {
        if (isNullValue(values[i]))
            continue;
        bool binary = false;
        storage[i] = encodeValue(values[i], &binary);
        // libpq reads a text value up to its first NUL and the server stores
        // no NUL in text: such a value is refused, never cut.
        if (!binary && storage[i].contains('\0'))
            throw DbError(QStringLiteral("22021"), QStringLiteral("A text value contains the character NUL (code 0), "
                                                                  "which the database cannot store; nothing was sent."));
        ptrs[i] = storage[i].constData();
        lengths[i] = storage[i].size();
        formats[i] = binary ? 1 : 0;
        // Type 0 lets the server infer the type from the place where the parameter stands; bytes
        // are named bytea outright.
        types[i] = binary ? byteaOid : 0;
    }
    const QByteArray sql = text.toUtf8();
    if (sql.contains('\0'))
        throw DbError(QStringLiteral("22021"), QStringLiteral("A statement contains the character NUL (code 0); "
                                                              "nothing was sent."));
    // Without values PQexec is used, which also accepts several statements in one text;
    // PQexecParams takes only one. The last argument 0 asks for results in text form.
    PGresult* res = n == 0 ? PQexec(pg, sql.constData())
                           : PQexecParams(pg, sql.constData(), n, types.data(), ptrs.data(),
                                          lengths.data(), formats.data(), 0);
    const ExecStatusType st = PQresultStatus(res);
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY)
        return std::make_shared<ResultSet>(res);
    conn.throwStatementError(res);
}

// A statement time-out of its own for the time of one statement: set in the
// session, then the earlier value put back. Inside a transaction that the
// statement aborted nothing can run; the rollback that must follow restores
// the earlier value by itself.
class StatementTimeout {
public:
    // Zero or less leaves the session's setting alone and costs no round trip.
    StatementTimeout(Connection& conn, int seconds) : m_conn(conn)
    {
        if (seconds <= 0)
            return;
        // Kept as the server's own text, unit included, so that it can be put back as it was.
        m_old = execParams(m_conn, QStringLiteral("SELECT current_setting('statement_timeout')"), {})->text(0, 0);
        // The server counts in milliseconds, so 5 seconds go as 5000. The argument false makes the
        // setting last for the session, not just the current transaction.
        execParams(m_conn, QStringLiteral("SELECT set_config('statement_timeout', $1, false)"),
                   {QString::number(qint64(seconds) * 1000)});
        m_set = true;
    }
    ~StatementTimeout()
    {
        if (!m_set || !m_conn.raw() || PQtransactionStatus(m_conn.raw()) == PQTRANS_INERROR)
            return;
        // The destructor may run while the statement's own error is on its way up, so a failure to
        // restore is logged and not thrown.
        try {
            execParams(m_conn, QStringLiteral("SELECT set_config('statement_timeout', $1, false)"), {m_old});
        } catch (const DbError& e) {
            qCWarning(lcDb) << "statement time-out not restored:" << e.sqlState() << e.message();
        }
    }
    StatementTimeout(const StatementTimeout&) = delete;
    StatementTimeout& operator=(const StatementTimeout&) = delete;

private:
    Connection& m_conn;
    QString m_old;
    bool m_set = false;
};

// A result a round read ahead for the statement `key` (text and values):
// each reader takes one.
bool takeReadAhead(Connection& conn, const QString& key, ResultPtr* r)
{
    // A round still on its way files its results only when received, so it is read before the
    // lookup.
    conn.receivePending();
    auto& results = conn.memo().readAhead;
    const auto it = results.find(key);
    if (it == results.end() || it->isEmpty())
        return false;
    *r = it->takeFirst();
    // An emptied list is removed, so the next query with this key goes to the server.
    if (it->isEmpty())
        results.erase(it);
    return true;
}

// Rounds send a statement with values as a named prepared statement: its
// text once per session, then only its name and values, so that the server
// neither parses nor plans it again (it keeps a plan it finds as good for any
// values). The connection keeps the names its session holds. A PREPARE
// outlives the failure of the text it was sent in, so after a failed round it
// is unknown which names exist: the session's next generation of names starts
// afresh. A session holds at most kMaxPrepared of them; further statements
// are sent as text.
constexpr int kMaxPrepared = 256;

// The name of `text` in the session, and whether it is prepared there; an
// empty name when the session holds its most already.
QString preparedName(const Connection::SessionMemo& session, const QString& text, bool* known)
{
    // 20 hex digits of the hash keep the name within PostgreSQL's 63 bytes: 13 for the prefix, at
    // most 10 for the generation, 1 for the underscore and 20 make 44.
    const QString name =
        QStringLiteral("tarvix_round_%1_%2")
            .arg(session.generation)
            .arg(QString::fromLatin1(
                QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().left(20)));
    *known = session.prepared.contains(name);
    // A full session still gives out the names it holds; only a text new to it gets the empty
    // name.
    return *known || session.prepared.size() < kMaxPrepared ? name : QString();
}

// The server may still hold some of the old names. With a new generation number, later PREPAREs
// use names that cannot clash with them.
void forgetPrepared(Connection::SessionMemo& session)
{
    ++session.generation;
    session.prepared.clear();
}

// A statement and its values as one text, to find a result read ahead.
QString statementKey(const QString& text, const QList<QVariant>& values)
{
    // Each value follows a separator and its type number, so the number 1 and the text "1" give
    // different keys. A null has a mark of its own and differs from an empty text.
    QString key = text;
    for (const QVariant& v : values) {
        key += QChar(0x1e);
        if (isNullValue(v)) {
            key += QChar(0x1f);
            continue;
        }
        bool binary = false;
        key += QString::number(v.typeId()) + QLatin1Char(':') + QString::fromUtf8(encodeValue(v, &binary));
    }
    return key;
}

// The refcursor columns of a procedure's own result.
QList<int> cursorColumns(const ResultSet& r)
{
    QList<int> cols;
    for (int col = 0; col < r.columnCount(); ++col)
        if (r.columnOid(col) == refcursorOid)
            cols << col;
    return cols;
}

} // namespace

namespace sqltext {

// Turns `:@name` into $1, $2 and so on, and notes in `order` which name each number stands for. A
// repeated name keeps its number: "a = :@Id or b = :@x or c = :@id" uses $1, $2, $1 with the order
// id, x. Quoted and commented text is copied untouched.
QString numberParameters(const QString& sql, QStringList* order)
{
    QString out;
    out.reserve(sql.size());
    for (int i = 0; i < sql.size();) {
        if (const int k = skipLength(sql, i)) {
            out += sql.mid(i, k);
            i += k;
            continue;
        }
        // The "@" is required after the colon, so a cast such as x::int passes unchanged.
        if (sql[i] == QLatin1Char(':') && i + 2 < sql.size() && sql[i + 1] == QLatin1Char('@')
            && isNameChar(sql[i + 2])) {
            int j = i + 2;
            while (j < sql.size() && isNameChar(sql[j]))
                ++j;
            const QString key = sql.mid(i + 2, j - i - 2).toLower();
            int idx = order->indexOf(key);
            if (idx < 0) {
                order->append(key);
                idx = order->size() - 1;
            }
            out += QLatin1Char('$') + QString::number(idx + 1);
            i = j;
            continue;
        }
        out += sql[i++];
    }
    return out;
}

// PostgreSQL cuts identifiers at 63 bytes, so longer quoted names are replaced by a short alias,
// and `captions` leads from the alias back to the full name.
QString shortenLongNames(const QString& sql, QHash<QString, QString>* captions)
{
    QString out;
    out.reserve(sql.size());
    for (int i = 0; i < sql.size();) {
        const int k = skipLength(sql, i);
        if (k == 0) {
            out += sql[i++];
            continue;
        }
        QString run = sql.mid(i, k);
        if (run.size() > 2 && run.startsWith(QLatin1Char('"')) && run.endsWith(QLatin1Char('"'))) {
            const QString name = run.mid(1, run.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
            // The limit counts UTF-8 bytes, not characters: 40 Cyrillic letters take 80 bytes and
            // are too long. The alias is a hash of the name, so every mention in the statement
            // gets the same one.
            if (name.toUtf8().size() > 63) {
                const QString alias = QStringLiteral("c_")
                    + QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
                captions->insert(alias, name);
                run = QLatin1Char('"') + alias + QLatin1Char('"');
            }
        }
        out += run;
        i += k;
    }
    return out;
}

// Turns a procedure call into a select from a function: "exec dbo.f :@id, :@n output;" becomes
// "select * from dbo.f(:@id, :@n)" with "n" in `outputs`. Any other text returns false and leaves
// both results untouched.
bool rewriteExec(const QString& sql, QString* rewritten, QStringList* outputs)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*exec(?:ute)?\\s+([\\w.]+)\\s*(.*?)\\s*;?\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption
            | QRegularExpression::UseUnicodePropertiesOption);
    const auto m = re.match(sql);
    if (!m.hasMatch())
        return false;
    static const QRegularExpression outRe(QStringLiteral("\\s+out(?:put)?$"),
                                          QRegularExpression::CaseInsensitiveOption);
    QStringList args = splitTopLevel(m.captured(2));
    for (QString& a : args) {
        const auto om = outRe.match(a);
        if (om.hasMatch()) {
            a = a.left(om.capturedStart()).trimmed();
            if (a.startsWith(QLatin1String(":@")))
                outputs->append(a.mid(2).toLower());
        }
    }
    *rewritten = QStringLiteral("select * from %1(%2)").arg(m.captured(1), args.join(QLatin1String(", ")));
    return true;
}

} // namespace sqltext

Query::Query(Connection& conn, const QString& sql) : m_conn(conn), m_sql(sql) {}

// Drops the results of the old text but keeps the parameters, which the new text may use by name.
void Query::setSQL(const QString& sql)
{
    close();
    m_sql = sql;
}

void Query::setParam(const QString& name, const QVariant& value)
{
    m_params.insert(paramKey(name), value);
}

// A name never set gives an invalid variant, which is sent as NULL when the query runs.
QVariant Query::paramValue(const QString& name) const
{
    return m_params.value(paramKey(name));
}

void Query::clearParams()
{
    m_params.clear();
}

Query::Prepared Query::prepare() const
{
    // The same statement texts come again and again (a card reads the same
    // statements for every contact): each is rewritten once per thread.
    thread_local QHash<QString, Prepared> done;
    if (const auto it = done.constFind(m_sql); it != done.constEnd())
        return it.value();
    // Bounds the memory spent on texts made for a single use; the cache simply fills again.
    if (done.size() >= 2000)
        done.clear();
    Prepared p;
    QString text = m_sql;
    QString rewritten;
    // The order matters: the exec form is recognised while parameters are still written `:@name`,
    // since its OUTPUT arguments are found by that mark. Numbering comes last, on the final text.
    if (sqltext::rewriteExec(text, &rewritten, &p.outputs)) {
        text = rewritten;
        p.isProcedureCall = true;
    }
    text = sqltext::shortenLongNames(text, &p.captions);
    p.text = sqltext::numberParameters(text, &p.order);
    done.insert(m_sql, p);
    return p;
}

QString Query::preparedText() const
{
    return prepare().text;
}

// Returns at least one result. `call` gets the procedure's own row, from which takeOutputs() fills
// the OUTPUT parameters; it is null for a procedure's result read ahead.
QVector<ResultPtr> Query::run(const Prepared& p, ResultPtr* call)
{
    QList<QVariant> values;
    for (const QString& key : p.order)
        values << m_params.value(key);

    std::lock_guard lock(m_conn.mutex());
    // A round read it ahead.
    if (ResultPtr ahead; takeReadAhead(m_conn, statementKey(p.text, values), &ahead)) {
        *call = p.isProcedureCall ? nullptr : ahead;
        return {ahead};
    }
    // Declared after the lock, so the old time-out is put back before the mutex is released. A
    // result read ahead has returned already and pays nothing for it.
    StatementTimeout limit(m_conn, m_timeoutSec);
    if (!p.isProcedureCall) {
        auto r = execParams(m_conn, p.text, values);
        r->setCaptions(p.captions);
        *call = r;
        return {r};
    }

    // A procedure's refcursors live only inside a transaction. A procedure
    // known to return none runs as one statement.
    const bool own = !m_conn.inTransaction();
    if (own && m_conn.memo().callsWithoutCursor.contains(p.text)) {
        ResultPtr r = execParams(m_conn, p.text, values);
        *call = r;
        if (cursorColumns(*r).isEmpty())
            return {r};
        // Made anew since it was last called: its cursors ended with the
        // statement. The next call takes them in a transaction again.
        m_conn.memo().callsWithoutCursor.remove(p.text);
        throw DbError(QStringLiteral("34000"), QStringLiteral("The procedure now returns cursors; run it again: ")
                                                   + p.text);
    }
    // Inside a caller's transaction the cursors live long enough already, and ending it stays the
    // caller's business.
    if (own)
        m_conn.beginTrans();
    try {
        ResultPtr r = execParams(m_conn, p.text, values);
        *call = r;
        // Every cursor the function returned, row by row and column by
        // column: a SETOF refcursor gives one per row, a function with output
        // parameters gives its cursor columns beside them. All are fetched,
        // closed and the transaction ended in one round trip.
        const QList<int> cursorCols = cursorColumns(*r);
        QString batch;
        for (int row = 0; row < r->rowCount(); ++row)
            for (int col : cursorCols) {
                if (r->isNull(row, col))
                    continue;
                const QString cursor = Connection::quoteIdent(r->text(row, col));
                batch += QStringLiteral("FETCH ALL FROM %1; CLOSE %1; ").arg(cursor);
            }
        if (own)
            batch += QStringLiteral("COMMIT");
        QVector<ResultPtr> results;
        if (!batch.isEmpty()) {
            // With a transaction of its own, two cursors give five results: FETCH, CLOSE, FETCH,
            // CLOSE, COMMIT; the loop keeps 0 and 2 and stops before the COMMIT at 4. In a
            // caller's transaction there are four, and again 0 and 2 are kept.
            const auto all = m_conn.execAll(batch);
            // FETCH, CLOSE in turn; the COMMIT last.
            for (size_t i = 0; i + 1 < all.size() || (!own && i < all.size()); i += 2)
                results << all[i];
        }
        // Noted only after the COMMIT went through. The test looks at the columns, not the rows,
        // so a call that returned a null cursor is not mistaken for one without cursors.
        if (cursorCols.isEmpty() && own)
            m_conn.memo().callsWithoutCursor.insert(p.text);
        // With no cursor to fetch, the procedure's own rows are the result.
        if (results.isEmpty())
            results << r;
        return results;
    } catch (const DbError& e) {
        // Only a transaction begun here is rolled back. An error of the rollback is dropped, so
        // that the caller learns of the first one.
        if (own && !e.connectionLost() && m_conn.inTransaction()) {
            try { m_conn.rollbackTrans(); } catch (...) {}
        }
        throw;
    }
}

void Query::takeOutputs(const Prepared& p, const ResultPtr& call)
{
    // Without a row the OUTPUT parameters keep the values they had.
    if (p.outputs.isEmpty() || !call || call->rowCount() == 0)
        return;
    // The OUTPUT parameters take the function's non-cursor columns in order.
    int i = 0;
    // With outputs n and msg and the columns integer, refcursor, text, n takes column 0 and msg
    // column 2.
    for (int col = 0; col < call->columnCount() && i < p.outputs.size(); ++col) {
        if (call->columnOid(col) == refcursorOid)
            continue;
        m_params.insert(p.outputs[i++], call->value(0, col));
    }
}

void Query::keep(QVector<ResultPtr> results)
{
    m_results = std::move(results);
    m_resultIndex = 0;
    // value(0) of an empty list is a null pointer, which eof() and recordCount() treat as no rows.
    m_result = m_results.value(0);
    m_row = 0;
}

bool Query::nextResult()
{
    // At the last result it returns false and leaves that result and its row position in place.
    if (m_resultIndex + 1 >= m_results.size())
        return false;
    m_result = m_results.at(++m_resultIndex);
    m_row = 0;
    return true;
}

void Query::open()
{
    const Prepared p = prepare();
    ResultPtr call;
    keep(run(p, &call));
    takeOutputs(p, call);
}

int Query::execSQL()
{
    const Prepared p = prepare();
    ResultPtr call;
    keep(run(p, &call));
    takeOutputs(p, call);
    // run() never returns an empty list, so first() is valid. For a procedure with cursors this is
    // the count of its first fetched cursor.
    m_affected = m_results.first()->affectedRows();
    return m_affected;
}

// The text and the parameters stay, so the query can be opened again.
void Query::close()
{
    m_result.reset();
    m_results.clear();
    m_resultIndex = 0;
    m_row = 0;
}

bool Query::eof() const
{
    return !m_result || m_row >= m_result->rowCount();
}

int Query::recordCount() const
{
    return m_result ? m_result->rowCount() : 0;
}

bool Query::fieldExists(const QString& name) const
{
    return m_result && m_result->columnIndex(name) >= 0;
}

// Raises an error for a closed query or an unknown name, so that a misspelt field does not pass
// for a null.
QVariant Query::fieldByName(const QString& name) const
{
    if (!m_result)
        throw DbError(QStringLiteral("24000"), QStringLiteral("Dataset not open: ") + name);
    const int c = m_result->columnIndex(name);
    if (c < 0)
        throw DbError(QStringLiteral("42703"), QStringLiteral("Field '%1' not found").arg(name));
    return m_result->value(m_row, c);
}

QVariant Query::value(int row, const QString& name) const
{
    return m_result ? m_result->value(row, m_result->columnIndex(name)) : QVariant();
}

bool Query::flag(const QString& name) const
{
    return flagValue(valueOrNull(name));
}

QVariant Query::lastFieldByName(const QString& name) const
{
    // Unlike fieldByName(), a closed query, the end of the rows or a missing column gives an empty
    // value here.
    if (!m_result || eof())
        return {};
    const int at = m_result->lastColumnIndex(name);
    return at < 0 ? QVariant() : m_result->value(m_row, at);
}

Round::~Round()
{
    // The callback handed to sendAhead() points at this round, so results still due must be read
    // before the object goes.
    std::lock_guard lock(m_conn.mutex());
    if (m_sent)
        m_conn.receivePending();
    // Results no reader took go with the round, so that a later query asks the server anew.
    for (const QString& key : std::as_const(m_keys))
        m_conn.memo().readAhead.remove(key);
}

// Writes the query's values into its text as quoted literals, for a text of several statements
// cannot carry parameters. False means that the query cannot go in a round: it has shortened
// names, binary values or a NUL, or the connection is not open.
bool Round::literal(const Query& q, const Query::Prepared& p, QString* sql, QStringList* literals) const
{
    if (!p.captions.isEmpty() || !m_conn.raw())
        return false;
    QStringList& values = *literals;
    values.clear();
    for (const QString& name : p.order) {
        const QVariant v = q.m_params.value(name);
        if (isNullValue(v)) {
            values << QStringLiteral("NULL");
            continue;
        }
        bool binary = false;
        const QByteArray text = encodeValue(v, &binary);
        if (binary || text.contains('\0'))
            return false;
        // Numbers are quoted as well: '5' has no fixed type yet, so the server infers it from its
        // place as it would for a parameter.
        char* quoted = PQescapeLiteral(m_conn.raw(), text.constData(), size_t(text.size()));
        if (!quoted)
            return false;
        values << QString::fromUtf8(quoted);
        PQfreemem(quoted);
    }
    // The text is walked once and inserted values are not scanned again, so a "$1" inside a value
    // stays as it is. For "id = $2" with the literals '7' and 'x' the outcome is "id = 'x'".
    const QString& t = p.text;
    sql->clear();
    for (int i = 0; i < t.size();) {
        if (const int k = skipLength(t, i)) {
            *sql += t.mid(i, k);
            i += k;
            continue;
        }
        if (t[i] == QLatin1Char('$') && i + 1 < t.size() && t[i + 1].isDigit() && (i == 0 || !isNameChar(t[i - 1]))) {
            int j = i + 1;
            while (j < t.size() && t[j].isDigit())
                ++j;
            const int n = t.mid(i + 1, j - i - 1).toInt();
            if (n < 1 || n > values.size())
                return false;
            *sql += values[n - 1];
            i = j;
            continue;
        }
        *sql += t[i++];
    }
    return true;
}

bool Round::add(const Query& q)
{
    const Query::Prepared p = q.prepare();
    // OUTPUT parameters come from the call's own row, which run() does not hand on for a
    // procedure's result read ahead.
    if (!p.outputs.isEmpty())
        return false;
    Item item;
    if (!literal(q, p, &item.sql, &item.literals))
        return false;
    // A statement with values is sent prepared (its text is the same for
    // any values); one without values is often a text made for them.
    if (!p.order.isEmpty())
        item.statement = p.text;
    QList<QVariant> values;
    for (const QString& key : p.order)
        values << q.m_params.value(key);
    // The key uses the numbered text, not the one with literals, because run() looks for it by the
    // same text and values.
    item.key = statementKey(p.text, values);
    m_items << item;
    return true;
}

bool Round::addShared(const Query& q)
{
    if (!add(q))
        return false;
    // Equal shared items are sent once, yet each still gets its own entry for a reader to take.
    m_items.last().shared = true;
    return true;
}

// Adds a procedure that takes the name of its cursor as last argument. "select * from f($1)" with
// the value 7 and the cursor c becomes "select * from f('7', 'c')", followed by FETCH and CLOSE of
// "c".
bool Round::addCursor(const Query& q, const QString& cursor)
{
    const Query::Prepared p = q.prepare();
    if (!p.isProcedureCall || !p.outputs.isEmpty())
        return false;
    // The same call with its values written in, the cursor's name its last.
    QString call;
    QStringList literals;
    if (!literal(q, p, &call, &literals))
        return false;
    const int end = call.lastIndexOf(QLatin1Char(')'));
    if (end < 0)
        return false;
    // A call without arguments must not get a comma before the cursor's name.
    const bool noValues = call.left(end).trimmed().endsWith(QLatin1Char('('));
    call.insert(end, (noValues ? QString() : QStringLiteral(", ")) + Connection::quoteLiteral(cursor));
    QList<QVariant> values;
    for (const QString& key : p.order)
        values << q.m_params.value(key);
    Item item;
    item.key = statementKey(p.text, values);
    const QString name = Connection::quoteIdent(cursor);
    item.sql = call + QStringLiteral(";\nFETCH ALL FROM %1;\nCLOSE %1").arg(name);
    // The call, the FETCH and the CLOSE each give a result; the rows are in the second, at index
    // 1.
    item.results = 3;
    item.kept = 1;
    m_items << item;
    return true;
}

// Joins the items into one text and works out where each kept result will stand. If the first item
// needs PREPARE and EXECUTE, its rows are at 1; a cursor item after it starts at 2 and keeps 3,
// and five results are expected in all.
QString Round::text()
{
    Connection::SessionMemo& session = m_conn.memo();
    QString text;
    // Where each item's kept result stands among those of the text; a shared
    // read sent already points at the earlier one's.
    QHash<QString, int> sharedAt;
    for (const Item& item : std::as_const(m_items)) {
        if (item.shared) {
            if (const auto it = sharedAt.constFind(item.key); it != sharedAt.constEnd()) {
                m_keptAt << *it;
                continue;
            }
        }
        QString sql = item.sql;
        int results = item.results;
        int keptAt = item.kept;
        bool known = false;
        if (const QString name = item.statement.isEmpty() ? QString() : preparedName(session, item.statement, &known);
            !name.isEmpty()) {
            sql = QStringLiteral("EXECUTE %1(%2)").arg(name, item.literals.join(QStringLiteral(", ")));
            // A name already prepared earlier in this same text needs only its EXECUTE, even
            // though the session's memo does not list it yet.
            if (!known && !m_preparing.contains(name)) {
                sql = QStringLiteral("PREPARE %1 AS %2;\n").arg(name, item.statement) + sql;
                m_preparing << name;
                ++results;
                ++keptAt;
            }
        }
        if (item.shared)
            sharedAt.insert(item.key, m_expected + keptAt);
        m_keptAt << m_expected + keptAt;
        text += sql + QStringLiteral(";\n");
        m_expected += results;
    }
    return text;
}

bool Round::send()
{
    if (m_items.isEmpty() || m_sent)
        return true;
    if (m_received)
        return !m_failed;
    std::lock_guard lock(m_conn.mutex());
    // In an open transaction a failing statement of the round would abort the caller's work too,
    // so nothing is sent and each query runs by itself.
    if (!m_conn.raw() || m_conn.inTransaction())
        return false;
    const QString sql = text();
    // One text is one implicit transaction: a failing statement undoes the
    // round and leaves the connection idle.
    try {
        m_conn.sendAhead(sql, [this] { receive(); });
    } catch (const DbError& e) {
        // A lost connection concerns the caller; any other failure costs only the reading ahead.
        if (e.connectionLost())
            throw;
        qCWarning(lcDb) << "a round of" << m_items.size() << "statements was not sent; each reader asks itself:"
                        << e.sqlState() << e.message();
        return false;
    }
    m_sent = true;
    return true;
}

// For statements sent for their effect alone. The round may be gone before the results arrive, so
// the callback copies what it needs.
bool Round::sendKeepingNothing()
{
    if (m_items.isEmpty() || m_sent || m_received)
        return true;
    std::lock_guard lock(m_conn.mutex());
    if (!m_conn.raw() || m_conn.inTransaction())
        return false;
    const QString sql = text();
    // Marks the round as used up: a second call sends nothing, and the destructor does not wait
    // for the results.
    m_received = true;
    // The names count as prepared once the server has run the text; what
    // reads the results holds only the connection, not this round.
    Connection* conn = &m_conn;
    // If the generation changes before the results are read, the names prepared here belong to the
    // old one and must not be recorded.
    const int generation = m_conn.memo().generation;
    try {
        m_conn.sendAhead(sql, [conn, generation, preparing = m_preparing, expected = m_expected] {
            Connection::SessionMemo& session = conn->memo();
            try {
                if (int(conn->receiveAll().size()) != expected) {
                    forgetPrepared(session);
                    return;
                }
            } catch (const DbError& e) {
                forgetPrepared(session);
                qCInfo(lcDb) << "statements sent ahead failed:" << e.sqlState() << e.message();
                return;
            }
            if (session.generation == generation)
                for (const QString& name : preparing)
                    session.prepared.insert(name);
        });
    } catch (const DbError& e) {
        if (e.connectionLost())
            throw;
        qCWarning(lcDb) << "statements to send ahead were not sent:" << e.sqlState() << e.message();
        m_failed = true;
        return false;
    }
    return true;
}

// Runs as the callback of sendAhead(), which must not throw: a lost connection is kept in m_lost
// for run() to raise, other failures only set m_failed.
void Round::receive()
{
    m_sent = false;
    m_received = true;
    Connection::SessionMemo& session = m_conn.memo();
    std::vector<std::shared_ptr<const ResultSet>> all;
    try {
        all = m_conn.receiveAll();
    } catch (const DbError& e) {
        forgetPrepared(session);
        m_failed = true;
        if (e.connectionLost())
            m_lost = e;
        else
            qCWarning(lcDb) << "a round of" << m_items.size() << "statements failed; each reader asks itself:"
                            << e.sqlState() << e.message();
        return;
    }
    // The positions in m_keptAt hold only for the expected count, so with any other count no
    // result is handed out.
    if (int(all.size()) != m_expected) {
        forgetPrepared(session);
        m_failed = true;
        return;
    }
    // Recorded only now that the whole text has succeeded, since only then is each PREPARE known
    // to have taken place.
    for (const QString& name : std::as_const(m_preparing))
        session.prepared.insert(name);
    for (int i = 0; i < m_items.size(); ++i) {
        const Item& item = m_items[i];
        const ResultPtr& r = all[size_t(m_keptAt[i])];
        // A procedure's cursors ended with the round: its reader asks itself.
        if (!cursorColumns(*r).isEmpty())
            continue;
        // Shared items append the same result once per item, so each of their readers finds one.
        session.readAhead[item.key].append(r);
        m_keys << item.key;
    }
}

bool Round::run()
{
    if (m_items.isEmpty())
        return true;
    // send() locks the mutex again, which a recursive mutex allows; holding it here keeps other
    // threads out between sending and reading.
    std::lock_guard lock(m_conn.mutex());
    if (!send())
        return false;
    // Runs receive() on this thread, so m_lost and m_failed are settled when it returns.
    m_conn.receivePending();
    if (m_lost)
        throw *m_lost;
    return !m_failed;
}

// A null is false, and any value but a boolean counts by its integer reading: the text "2" is
// true, an empty text false.
bool flagValue(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    return v.toInt() != 0;
}

QStringList Query::fieldNames() const
{
    return m_result ? m_result->columnNames() : QStringList();
}

} // namespace db
