#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "tests/card/StatementCounter.h"
#include "tests/support/PgFixture.h"
#include "tests/support/Waits.h"

#include <QDate>
#include <chrono>
#include <functional>
#include <thread>
#include <libpq-fe.h>

using db::Query;
using db::Round;

TEST(SqlText, ParametersAreNumberedOutsideQuotesAndComments)
{
    struct Case { const char* in; const char* out; QStringList order; };
    const Case cases[] = {
        {"select * from t where a = :@a and b = :@B", "select * from t where a = $1 and b = $2", {"a", "b"}},
        {"select :@x, :@X, :@y", "select $1, $1, $2", {"x", "y"}},
        {"select ':@no', \":@col\" from t -- :@c\nwhere z = :@z", "select ':@no', \":@col\" from t -- :@c\nwhere z = $1", {"z"}},
        {"select $$ :@body $$, :@after", "select $$ :@body $$, $1", {"after"}},
        {"select a::int from t where b = :@имя", "select a::int from t where b = $1", {"имя"}},
        {"select 'it''s :@x' , :@q", "select 'it''s :@x' , $1", {"q"}},
    };
    for (const Case& c : cases) {
        QStringList order;
        EXPECT_EQ(db::sqltext::numberParameters(QString::fromUtf8(c.in), &order), QString::fromUtf8(c.out)) << c.in;
        EXPECT_EQ(order, c.order) << c.in;
    }
}

TEST(SqlText, ExecBecomesAFunctionCallWithItsOutputs)
{
    QString out;
    QStringList outputs;
    ASSERT_TRUE(db::sqltext::rewriteExec(QStringLiteral("exec uspGetProductCode :@PWD, :@RES  OUTPUT"), &out, &outputs));
    EXPECT_EQ(out, QStringLiteral("select * from uspGetProductCode(:@PWD, :@RES)"));
    EXPECT_EQ(outputs, QStringList{QStringLiteral("res")});

    outputs.clear();
    ASSERT_TRUE(db::sqltext::rewriteExec(QStringLiteral("EXEC fsSelectVer1 'a,b', 0, f(1,2)"), &out, &outputs));
    EXPECT_EQ(out, QStringLiteral("select * from fsSelectVer1('a,b', 0, f(1,2))"));
    EXPECT_TRUE(outputs.isEmpty());
    EXPECT_FALSE(db::sqltext::rewriteExec(QStringLiteral("select 1"), &out, &outputs));
}

class DbLayer : public DbTest {};

TEST_F(DbLayer, ValuesRoundTripAndColumnsAreFoundWithoutRegardToCase)
{
    conn.exec(QStringLiteral("create table probe (ID_Contacts integer, name varchar(250), d timestamp, "
                             "n numeric(19,4), b bytea, f smallint)"));
    Query ins(conn, QStringLiteral("insert into probe values (:@id, :@name, :@d, :@n, :@b, :@f)"));
    const QDateTime when(QDate(2026, 3, 5), QTime(14, 30, 15, 250));
    const QByteArray blob("\x00\x01\xff zero", 8);
    ins.setParam(QStringLiteral("@id"), 7);
    ins.setParam(QStringLiteral("name"), QStringLiteral("O'Брайен \"x\""));
    ins.setParam(QStringLiteral("D"), when);
    ins.setParam(QStringLiteral("n"), 12.5);
    ins.setParam(QStringLiteral("b"), blob);
    ins.setParam(QStringLiteral("f"), true);
    EXPECT_EQ(ins.execSQL(), 1);

    Query q(conn, QStringLiteral("select * from probe"));
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldByName(QStringLiteral("id_contacts")).toInt(), 7);
    EXPECT_EQ(q.fieldByName(QStringLiteral("ID_CONTACTS")).toInt(), 7);
    EXPECT_EQ(q.fieldByName(QStringLiteral("Name")).toString(), QStringLiteral("O'Брайен \"x\""));
    EXPECT_EQ(q.fieldByName(QStringLiteral("d")).toDateTime(), when);
    EXPECT_DOUBLE_EQ(q.fieldByName(QStringLiteral("n")).toDouble(), 12.5);
    EXPECT_EQ(q.fieldByName(QStringLiteral("b")).toByteArray(), blob);
    EXPECT_EQ(q.fieldByName(QStringLiteral("f")).toInt(), 1);
    EXPECT_THROW(q.fieldByName(QStringLiteral("missing")), db::DbError);
}

TEST_F(DbLayer, NullParametersAndValues)
{
    Query q(conn, QStringLiteral("select :@a::integer as a, :@b::varchar as b"));
    q.setParam(QStringLiteral("a"), QVariant());
    q.setParam(QStringLiteral("b"), QVariant());
    q.open();
    EXPECT_TRUE(q.fieldByName(QStringLiteral("a")).isNull());
    EXPECT_EQ(q.fieldByName(QStringLiteral("a")).toInt(), 0);
    EXPECT_EQ(q.fieldByName(QStringLiteral("b")).toString(), QString());
}

TEST_F(DbLayer, ErrorsCarryTheServersState)
{
    try {
        Query(conn, QStringLiteral("select * from no_such_table")).open();
        FAIL() << "no error";
    } catch (const db::DbError& e) {
        EXPECT_EQ(e.sqlState(), QStringLiteral("42P01"));
        EXPECT_FALSE(e.connectionLost());
    }
    // The connection stays usable after a failed statement.
    Query ok(conn, QStringLiteral("select 1 as one"));
    ok.open();
    EXPECT_EQ(ok.fieldByName(QStringLiteral("one")).toInt(), 1);
}

TEST_F(DbLayer, ProceduresGiveOutputsAndCursorRows)
{
    conn.exec(QStringLiteral(
        "create function add_one(p_a integer, inout p_res integer default null) language plpgsql as "
        "$$ begin p_res := p_a + 1; end $$;"
        "create function two_rows(p_n integer) returns refcursor language plpgsql as "
        "$$ declare c refcursor; begin open c for select g as id, 'row ' || g as caption "
        "from generate_series(1, p_n) g; return c; end $$;"));
    Query p(conn, QStringLiteral("exec add_one :@a, :@res OUTPUT"));
    p.setParam(QStringLiteral("a"), 41);
    p.execSQL();
    EXPECT_EQ(p.paramValue(QStringLiteral("@RES")).toInt(), 42);

    Query c(conn, QStringLiteral("exec two_rows :@n"));
    c.setParam(QStringLiteral("n"), 2);
    c.open();
    ASSERT_EQ(c.recordCount(), 2);
    c.next();
    EXPECT_EQ(c.fieldByName(QStringLiteral("Caption")).toString(), QStringLiteral("row 2"));
    EXPECT_FALSE(conn.inTransaction());
}

// Every cursor a procedure returns becomes a result set, in the order
// returned: a set of cursors, cursors beside output parameters, none at all.
TEST_F(DbLayer, EveryCursorOfAProcedureIsAResultSet)
{
    conn.exec(QStringLiteral(
        "create function cursors(p_n integer) returns setof refcursor language plpgsql as "
        "$$ declare c refcursor; begin for i in 1 .. p_n loop c := null; "
        "open c for select g as id, i as part from generate_series(1, i) g; return next c; end loop; end $$;"
        "create function counted(p_n integer, inout p_rows integer default null, inout p_half integer default null, "
        "out p_list refcursor) language plpgsql as "
        "$$ begin p_rows := p_n; p_half := p_n / 2; "
        "open p_list for select g as id from generate_series(1, p_n) g; end $$;"));
    struct Case { const char* sql; int n; QList<int> rowsPerResult; QVariant rows; QVariant half; };
    const Case cases[] = {
        {"exec cursors :@n", 3, {1, 2, 3}, {}, {}},
        {"exec cursors :@n", 0, {0}, {}, {}},   // no cursor: the function's own (empty) rows
        {"exec counted :@n, :@rows OUTPUT, :@half OUTPUT", 4, {4}, 4, 2},
        {"exec counted :@n, :@rows OUTPUT, :@half OUTPUT", 0, {0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sql) + " n=" + std::to_string(c.n));
        Query q(conn, QString::fromLatin1(c.sql));
        q.setParam(QStringLiteral("n"), c.n);
        q.open();
        ASSERT_EQ(q.resultCount(), c.rowsPerResult.size());
        for (int i = 0; i < c.rowsPerResult.size(); ++i) {
            if (i > 0) {
                q.next();   // the next result starts at its first row
                ASSERT_TRUE(q.nextResult());
            }
            EXPECT_EQ(q.resultIndex(), i);
            EXPECT_EQ(q.recordCount(), c.rowsPerResult[i]);
            EXPECT_EQ(q.recNo(), 0);
            if (c.rowsPerResult[i] > 0) {
                EXPECT_EQ(q.fieldByName(QStringLiteral("id")).toInt(), 1);
            }
            if (c.rowsPerResult[i] > 0 && q.fieldExists(QStringLiteral("part"))) {
                EXPECT_EQ(q.fieldByName(QStringLiteral("part")).toInt(), i + 1);
            }
        }
        EXPECT_FALSE(q.nextResult());
        EXPECT_EQ(q.resultIndex(), c.rowsPerResult.size() - 1);
        EXPECT_EQ(q.paramValue(QStringLiteral("rows")), c.rows);
        EXPECT_EQ(q.paramValue(QStringLiteral("half")), c.half);
    }
    // Cursors are closed with the call: the connection is idle and a second
    // call gets fresh ones.
    EXPECT_FALSE(conn.inTransaction());
    Query again(conn, QStringLiteral("exec cursors 2"));
    again.open();
    EXPECT_EQ(again.resultCount(), 2);
    again.close();
    EXPECT_EQ(again.resultCount(), 0);
    EXPECT_FALSE(again.nextResult());
}

// A procedure costs the server as few round trips as it can: one without
// cursors once the connection knows that, three with cursors (the call, then
// every fetch, close and the commit together); a procedure made anew with
// cursors is fetched again from its next call.
TEST_F(DbLayer, ProceduresCostFewStatements)
{
    conn.exec(QStringLiteral(
        "create function plain_rows(p_n integer) returns table (id integer) language sql as "
        "$$ select g from generate_series(1, p_n) g $$;"
        "create function cursors2(p_n integer) returns setof refcursor language plpgsql as "
        "$$ declare c refcursor; begin for i in 1 .. p_n loop c := null; "
        "open c for select g as id from generate_series(1, i) g; return next c; end loop; end $$;"));
    auto sent = [this](const char* sql, int n, QList<int> rows) {
        StatementCounter counter(conn.raw());
        Query q(conn, QString::fromLatin1(sql));
        q.bind(QStringLiteral("n"), n).run();
        QList<int> got;
        for (int i = 0; i < q.resultCount(); ++i)
            got << q.resultAt(i)->rowCount();
        EXPECT_EQ(got, rows) << sql;
        EXPECT_FALSE(conn.inTransaction()) << sql;
        return counter.stop();
    };
    EXPECT_EQ(sent("exec plain_rows :@n", 3, {3}), 3);   // the first call learns it
    EXPECT_EQ(sent("exec plain_rows :@n", 2, {2}), 1);
    EXPECT_EQ(sent("exec cursors2 :@n", 3, {1, 2, 3}), 3);
    EXPECT_EQ(sent("exec cursors2 :@n", 1, {1}), 3);

    // Made anew to return a cursor: the call that meets the change is refused
    // with its reason, the next one gives the rows.
    conn.exec(QStringLiteral(
        "drop function plain_rows(integer);"
        "create function plain_rows(p_n integer) returns refcursor language plpgsql as "
        "$$ declare c refcursor; begin open c for select g as id from generate_series(1, p_n) g; return c; end $$;"));
    Query changed(conn, QStringLiteral("exec plain_rows :@n"));
    changed.bind(QStringLiteral("n"), 2);
    EXPECT_THROW(changed.open(), db::DbError);
    EXPECT_EQ(sent("exec plain_rows :@n", 2, {2}), 3);
}

// A round sends the statements of several readers in one round trip; each
// reader then takes its result without asking the server, with the values it
// would have bound (texts with quotes, nulls, dates). A reader with other
// values, a second reader of the same statement and any reader after the
// round asks the server; a round that fails or meets an open transaction
// keeps nothing, and every reader gets its own answer.
TEST_F(DbLayer, ARoundReadsAheadForItsReaders)
{
    conn.exec(QStringLiteral(
        "create table t (id integer, name text, d timestamp);"
        "insert into t values (1, 'O''Neil', '2024-03-01 10:00'), (2, null, null);"
        "create function rows_of(p_id integer, p_cursor refcursor default null) returns refcursor language plpgsql as "
        "$$ declare c refcursor := p_cursor; begin open c for select * from t where id = p_id; return c; end $$;"));
    auto reader = [this](const QVariant& name, const QVariant& d) {
        Query q(conn, QStringLiteral("select count(*) as n from t where name is not distinct from :@name "
                                     "and d is not distinct from :@d"));
        q.bind(QStringLiteral("name"), name).bind(QStringLiteral("d"), d);
        return q;
    };
    const QList<std::pair<QVariant, QVariant>> values = {
        {QStringLiteral("O'Neil"), QDateTime(QDate(2024, 3, 1), QTime(10, 0))}, {QVariant(), QVariant()}};
    auto answers = [&](int expectedStatements) {
        StatementCounter counter(conn.raw());
        QList<int> got;
        for (const auto& [name, d] : values) {
            Query q = reader(name, d);
            got << q.run().fieldByName(QStringLiteral("n")).toInt();
        }
        Query cursor(conn, QStringLiteral("exec rows_of :@id"));
        got << cursor.bind(QStringLiteral("id"), 1).run().recordCount();
        EXPECT_EQ(counter.stop(), expectedStatements);
        return got;
    };
    const QList<int> expected = {1, 1, 1};
    {
        Round round(conn);
        for (const auto& [name, d] : values)
            ASSERT_TRUE(round.add(reader(name, d)));
        Query cursor(conn, QStringLiteral("exec rows_of :@id"));
        ASSERT_TRUE(round.addCursor(cursor.bind(QStringLiteral("id"), 1), QStringLiteral("ahead")));
        StatementCounter counter(conn.raw());
        ASSERT_TRUE(round.run());
        EXPECT_EQ(counter.stop(), 1);
        EXPECT_EQ(answers(0), expected);
        EXPECT_EQ(answers(1 + 1 + 3), expected);   // taken once: the server answers again
        EXPECT_FALSE(conn.inTransaction());
    }
    {
        Round failing(conn);
        failing.add(reader(values[0].first, values[0].second));
        failing.add(Query(conn, QStringLiteral("select 1 / 0")));
        EXPECT_FALSE(failing.run());
        EXPECT_FALSE(conn.inTransaction());
        EXPECT_EQ(answers(1 + 1 + 3), expected);
    }
    {
        Round late(conn);
        late.add(reader(values[1].first, values[1].second));
        conn.beginTrans();
        EXPECT_FALSE(late.run());
        conn.rollbackTrans();
    }
    {
        Round ended(conn);
        ended.add(reader(values[1].first, values[1].second));
        ASSERT_TRUE(ended.run());
    }
    EXPECT_EQ(answers(1 + 1 + 3), expected);   // what a round left is dropped with it
}

// Reads added as shared by several readers of one round go to the server
// once and each reader takes the answer; a statement added plainly twice is
// sent twice (it may change something: each reader gets its own answer).
TEST_F(DbLayer, ARoundSendsASharedReadOnceForAllItsReaders)
{
    conn.exec(QStringLiteral("create table s (id integer); insert into s values (1), (2);"
                             "create sequence tick;"));
    auto count = [this] { return Query(conn, QStringLiteral("select count(*) as n from s where id >= :@id")); };
    auto tick = [this] { return Query(conn, QStringLiteral("select nextval('tick') as n")); };
    Round round(conn);
    for (int reader = 0; reader < 3; ++reader) {
        Query q = count();
        ASSERT_TRUE(round.addShared(q.bind(QStringLiteral("id"), 1)));
        ASSERT_TRUE(round.add(tick()));
    }
    Query other = count();
    ASSERT_TRUE(round.addShared(other.bind(QStringLiteral("id"), 2)));
    StatementCounter sent(conn.raw());
    ASSERT_TRUE(round.run());
    ASSERT_EQ(sent.stop(), 1);
    const QString text = QString::fromStdString(sent.texts().at(0));
    // The count with its two values: prepared once, run twice.
    EXPECT_EQ(text.count(QStringLiteral("count(*)")), 1);
    EXPECT_EQ(text.count(QStringLiteral("EXECUTE ")), 2);
    EXPECT_EQ(text.count(QStringLiteral("nextval")), 3);

    StatementCounter asked(conn.raw());
    QList<qlonglong> ticks;
    for (int reader = 0; reader < 3; ++reader) {
        Query q = count();
        EXPECT_EQ(q.bind(QStringLiteral("id"), 1).run().fieldByName(QStringLiteral("n")).toInt(), 2);
        Query t = tick();
        ticks << t.run().fieldByName(QStringLiteral("n")).toLongLong();
    }
    Query q = count();
    EXPECT_EQ(q.bind(QStringLiteral("id"), 2).run().fieldByName(QStringLiteral("n")).toInt(), 1);
    EXPECT_EQ(asked.stop(), 0);
    EXPECT_EQ(ticks, (QList<qlonglong>{1, 2, 3}));
}

// A statement with values is prepared by the first round of a session that
// sends it and run by name afterwards. A round that fails (here: the table's
// columns changed under a prepared "select *") leaves each reader to ask the
// server, and the next round prepares its statements anew; so does the
// first round of a new session.
TEST_F(DbLayer, ARoundPreparesAStatementWithValuesOncePerSession)
{
    conn.exec(QStringLiteral("create table p (id integer, name text); insert into p values (1, 'a'), (2, 'b');"));
    auto reader = [this](int id) {
        Query q(conn, QStringLiteral("select * from p where id = :@id"));
        return q.bind(QStringLiteral("id"), id);
    };
    // The text the round sent, after its readers took their rows.
    auto roundOf = [&](int id, bool* ran) {
        Round round(conn);
        EXPECT_TRUE(round.add(reader(id)));
        StatementCounter sent(conn.raw());
        *ran = round.run();
        sent.stop();
        Query q = reader(id);
        q.open();
        EXPECT_EQ(q.fieldByName(QStringLiteral("id")).toInt(), id);
        return sent.texts().empty() ? QString() : QString::fromStdString(sent.texts().front());
    };
    bool ran = false;
    const QString first = roundOf(1, &ran);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(first.contains(QStringLiteral("PREPARE "))) << qPrintable(first);
    EXPECT_TRUE(first.contains(QStringLiteral("EXECUTE ")));
    const QString again = roundOf(2, &ran);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(again.contains(QStringLiteral("PREPARE "))) << qPrintable(again);
    EXPECT_TRUE(again.contains(QStringLiteral("EXECUTE ")));

    conn.exec(QStringLiteral("alter table p add column extra integer"));
    roundOf(1, &ran);
    EXPECT_FALSE(ran);   // the prepared statement's columns changed
    const QString afresh = roundOf(2, &ran);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(afresh.contains(QStringLiteral("PREPARE "))) << qPrintable(afresh);
    {
        Query q = reader(2);
        EXPECT_TRUE(q.run().fieldExists(QStringLiteral("extra")));
    }

    conn.reconnect();
    const QString session = roundOf(1, &ran);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(session.contains(QStringLiteral("PREPARE "))) << qPrintable(session);
}

// A round sent keeping nothing leaves the caller free while the server
// works (here it waits for a lock another session holds) and may end at
// once. Its statements are then prepared in the session: a later round
// runs them by name. What it read is no reader's: a reader asks the server
// and sees a change made since. One that fails leaves the connection ready
// and the next round preparing afresh.
TEST_F(DbLayer, ARoundSentKeepingNothingPreparesItsStatementsAndAnswersNoReader)
{
    conn.exec(QStringLiteral("create table k (id integer, name text); insert into k values (1, 'before');"
                             "set lock_timeout = '30s'"));
    auto reader = [this](int id) {
        Query q(conn, QStringLiteral("select name from k where id = :@id"));
        return q.bind(QStringLiteral("id"), id);
    };
    db::Connection holder;
    holder.open(params);
    holder.exec(QStringLiteral("begin; lock table k in access exclusive mode"));
    {
        Round ahead(conn);
        ASSERT_TRUE(ahead.add(reader(1)));
        ASSERT_TRUE(ahead.sendKeepingNothing());
    }
    holder.exec(QStringLiteral("commit"));
    conn.exec(QStringLiteral("set application_name = 'ahead'"));   // reads what was sent first
    holder.exec(QStringLiteral("update k set name = 'after'"));
    {
        StatementCounter asked(conn.raw());
        EXPECT_EQ(reader(1).run().fieldByName(QStringLiteral("name")).toString(), QStringLiteral("after"));
        EXPECT_EQ(asked.stop(), 1);
    }
    auto roundText = [&](int id) {
        Round round(conn);
        EXPECT_TRUE(round.add(reader(id)));
        StatementCounter sent(conn.raw());
        EXPECT_TRUE(round.run());
        sent.stop();
        EXPECT_EQ(reader(id).run().recordCount(), id == 1 ? 1 : 0);
        return sent.texts().empty() ? QString() : QString::fromStdString(sent.texts().front());
    };
    const QString byName = roundText(2);
    EXPECT_TRUE(byName.contains(QStringLiteral("EXECUTE "))) << qPrintable(byName);
    EXPECT_FALSE(byName.contains(QStringLiteral("PREPARE "))) << qPrintable(byName);

    {
        Round failing(conn);
        ASSERT_TRUE(failing.add(reader(1)));
        ASSERT_TRUE(failing.add(Query(conn, QStringLiteral("select 1 / 0"))));
        ASSERT_TRUE(failing.sendKeepingNothing());
    }
    EXPECT_FALSE(conn.inTransaction());
    const QString afresh = roundText(1);
    EXPECT_TRUE(afresh.contains(QStringLiteral("PREPARE "))) << qPrintable(afresh);
}

// A round sent ahead leaves the caller free while the server works (here
// the server waits for a lock another session holds, which it would never
// get if send() waited for the answer: the lock time-out would fail the
// round). Whatever uses the connection next reads the round's results first
// and goes on; the readers then take theirs without asking. A round that
// fails, or ends unread, leaves the connection ready and the readers asking
// the server themselves; a session lost meanwhile is told by the next use.
TEST_F(DbLayer, ARoundSentAheadIsReadWhenTheConnectionIsNextUsed)
{
    conn.exec(QStringLiteral("create table w (id integer); insert into w values (1), (2), (3);"
                             "set lock_timeout = '30s'"));
    auto reader = [this](int id) {
        Query q(conn, QStringLiteral("select count(*) as n from w where id >= :@id"));
        return q.bind(QStringLiteral("id"), id);
    };
    auto count = [&](int id) { return reader(id).run().fieldByName(QStringLiteral("n")).toInt(); };
    db::Connection holder;
    holder.open(params);
    using Use = std::function<void()>;
    const std::vector<std::pair<const char*, Use>> uses = {
        {"a statement of its own", [&] { EXPECT_EQ(Query(conn, QStringLiteral("select 7 as n")).run()
                                                       .fieldByName(QStringLiteral("n")).toInt(), 7); }},
        {"a plain command", [&] { conn.exec(QStringLiteral("set application_name = 'ahead'")); }},
        {"a script", [&] { EXPECT_EQ(conn.execAll(QStringLiteral("select 1; select 2")).size(), 2u); }},
        {"a transaction", [&] { db::Transaction t(conn); EXPECT_TRUE(conn.inTransaction()); t.commit(); }},
        {"the libpq connection", [&] { EXPECT_EQ(PQtransactionStatus(conn.raw()), PQTRANS_IDLE); }},
        {"a reader of the round", [&] { EXPECT_EQ(count(2), 2); }},
    };
    for (const auto& [what, use] : uses) {
        holder.exec(QStringLiteral("begin; lock table w in access exclusive mode"));
        Round round(conn);
        ASSERT_TRUE(round.add(reader(1)));
        ASSERT_TRUE(round.add(reader(2)));
        ASSERT_TRUE(round.send()) << what;
        holder.exec(QStringLiteral("commit"));   // the server may answer now
        use();
        StatementCounter asked(conn.raw());
        EXPECT_EQ(count(1), 3) << what;
        if (std::string(what) != "a reader of the round")
            EXPECT_EQ(count(2), 2) << what;
        EXPECT_EQ(asked.stop(), 0) << what;
    }
    {
        Round failing(conn);
        failing.add(reader(1));
        failing.add(Query(conn, QStringLiteral("select 1 / 0")));
        ASSERT_TRUE(failing.send());
        StatementCounter asked(conn.raw());
        EXPECT_EQ(count(1), 3);
        EXPECT_EQ(asked.stop(), 1);
        EXPECT_FALSE(conn.inTransaction());
    }
    {
        Round unread(conn);
        unread.add(reader(3));
        ASSERT_TRUE(unread.send());
    }
    {
        StatementCounter asked(conn.raw());
        EXPECT_EQ(count(3), 1);
        EXPECT_EQ(asked.stop(), 1);
    }
    Round lost(conn);
    lost.add(reader(1));
    holder.exec(QStringLiteral("begin; lock table w in access exclusive mode"));
    ASSERT_TRUE(lost.send());
    // The server process is gone before the lock is let go (the call waits
    // for its end), so the round cannot finish first.
    Query kill(holder, QStringLiteral("select pg_terminate_backend(:@pid, 30000) as gone"));
    ASSERT_TRUE(kill.bind(QStringLiteral("pid"), conn.serverPid()).run().flag(QStringLiteral("gone")));
    holder.exec(QStringLiteral("commit"));
    try {
        count(1);
        FAIL() << "no error";
    } catch (const db::DbError& e) {
        EXPECT_TRUE(e.connectionLost()) << qPrintable(e.message());
    }
}

TEST_F(DbLayer, SessionStateIsRecreatedAfterReconnect)
{
    conn.addSessionInit(QStringLiteral("session"), [](db::Connection& c) {
        c.exec(QStringLiteral("create temp table if not exists tarvix_sessioninfo (id serial, value varchar(250));"
                              "insert into tarvix_sessioninfo (value) values ('5')"));
    });
    conn.reconnect();
    Query q(conn, QStringLiteral("select tarvix_session_user() as u, current_setting('DateStyle') as ds, "
                                 "current_setting('jit', true) as jit"));
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("u")).toInt(), 5);
    EXPECT_EQ(q.fieldByName(QStringLiteral("ds")).toString(), QStringLiteral("ISO, DMY"));
    // No statement of the client waits for the server's JIT compiler.
    EXPECT_EQ(q.fieldByName(QStringLiteral("jit")).toString(), QStringLiteral("off"));

    // A killed session is reported as a lost connection; reconnecting restores the state.
    db::Connection killer;
    killer.open(testdb::adminParams(dbName));
    Query kill(killer, QStringLiteral("select pg_terminate_backend(:@pid)"));
    kill.setParam(QStringLiteral("pid"), conn.serverPid());
    kill.open();
    try {
        Query(conn, QStringLiteral("select 1")).open();
        FAIL() << "no error";
    } catch (const db::DbError& e) {
        EXPECT_TRUE(e.connectionLost());
    }
    conn.reconnect();
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("u")).toInt(), 5);
}

// A session asked for ahead and taken later opens as a plain open does: the
// same session state, and the same error for a database that is not there.
TEST_F(DbLayer, ASessionAskedForAheadOpensAsAPlainOpenDoes)
{
    conn.addSessionInit(QStringLiteral("session"), [](db::Connection& c) {
        c.exec(QStringLiteral("create temp table if not exists tarvix_sessioninfo (id serial, value varchar(250));"
                              "insert into tarvix_sessioninfo (value) values ('5')"));
    });
    const std::function<void(db::Connection&, const db::ConnectParams&)> ways[] = {
        [](db::Connection& c, const db::ConnectParams& p) { c.open(p); },
        [](db::Connection& c, const db::ConnectParams& p) {
            c.beginOpen(p);
            EXPECT_FALSE(c.isOpen());
            ASSERT_TRUE(c.opening());
            EXPECT_EQ(c.opening()->database, p.database);
            c.finishOpen();
            EXPECT_FALSE(c.opening());
        },
    };
    db::ConnectParams missing = params;
    missing.database = testdb::uniqueName(QStringLiteral("tx_missing"));
    for (const auto& open : ways) {
        open(conn, params);
        Query q(conn, QStringLiteral("select tarvix_session_user() as u, current_setting('DateStyle') as ds"));
        q.open();
        EXPECT_EQ(q.fieldByName(QStringLiteral("u")).toInt(), 5);
        EXPECT_EQ(q.fieldByName(QStringLiteral("ds")).toString(), QStringLiteral("ISO, DMY"));
        try {
            open(conn, missing);
            FAIL() << "no error";
        } catch (const db::DbError& e) {
            EXPECT_EQ(e.sqlState(), QLatin1String(db::sqlstate::invalidCatalog)) << qPrintable(e.message());
        }
        EXPECT_FALSE(conn.isOpen());
    }
    // Closed before it was taken, the session asked for is not there to take.
    conn.beginOpen(params);
    conn.close();
    EXPECT_FALSE(conn.opening());
    EXPECT_THROW(conn.finishOpen(), db::DbError);
    conn.open(params);
}

// A session that the server ended is reported as lost by the very first
// statement after, whichever way the statement goes and over either transport.
TEST_F(DbLayer, ALostSessionIsToldByTheFirstStatement)
{
    const testdb::TestLogin lost(QStringLiteral("tx_lost"), QStringLiteral("lost"), QStringLiteral("SUPERUSER"));
    const db::ConnectParams tcp = testdb::loginParams(params, lost.name(), lost.password());

    using Route = std::function<void(db::Connection&)>;
    const std::pair<const char*, Route> routes[] = {
        {"exec", [](db::Connection& c) { c.exec(QStringLiteral("select 1")); }},
        {"open", [](db::Connection& c) { Query(c, QStringLiteral("select 1")).open(); }},
        {"parameters", [](db::Connection& c) {
             Query q(c, QStringLiteral("select :@a::int"));
             q.setParam(QStringLiteral("a"), 1);
             q.open();
         }},
        {"procedure", [](db::Connection& c) {
             Query q(c, QStringLiteral("exec uspGetProductCode :@PWD, :@RES OUTPUT"));
             q.setParam(QStringLiteral("PWD"), QStringLiteral("x"));
             q.setParam(QStringLiteral("RES"), QString());
             q.execSQL();
         }},
        {"transaction", [](db::Connection& c) {
             db::Transaction tr(c);
             c.exec(QStringLiteral("select 1"));
         }},
    };
    db::Connection killer;
    killer.open(testdb::adminParams(dbName));
    for (const db::ConnectParams& p : {params, tcp}) {
        for (const auto& [name, route] : routes) {
            for (const bool waitForTheEnd : {false, true}) {
                const std::string label = std::string(name) + (p.port == tcp.port && p.host == tcp.host ? " tcp" : " socket")
                    + (waitForTheEnd ? " after the end" : "");
                db::Connection victim;
                victim.open(p);
                const int pid = victim.serverPid();
                Query kill(killer, QStringLiteral("select pg_terminate_backend(:@pid)"));
                kill.setParam(QStringLiteral("pid"), pid);
                kill.open();
                if (waitForTheEnd) {
                    Query gone(killer, QStringLiteral("select count(*) as n from pg_stat_activity where pid = :@pid"));
                    gone.setParam(QStringLiteral("pid"), pid);
                    EXPECT_TRUE(testwait::until([&] {
                        gone.open();
                        return gone.fieldByName(QStringLiteral("n")).toInt() == 0;
                    })) << label;
                }
                try {
                    route(victim);
                    ADD_FAILURE() << label << ": no error";
                } catch (const db::DbError& e) {
                    EXPECT_TRUE(e.connectionLost()) << label << ": " << e.sqlState().toStdString() << " "
                                                    << e.message().toStdString();
                }
                EXPECT_FALSE(victim.isOpen()) << label;
            }
        }
    }
    // Server states that end a session count as lost; ordinary failures do not.
    for (const char* state : {"57P01", "57P02", "57P03", "08006", "08003"})
        EXPECT_TRUE(db::Connection::isConnectionLostState(QString::fromLatin1(state))) << state;
    for (const char* state : {"57014", "42P01", "", "23505"})
        EXPECT_FALSE(db::Connection::isConnectionLostState(QString::fromLatin1(state))) << state;
    try {
        conn.exec(QStringLiteral("select * from no_such_table"));
        FAIL() << "no error";
    } catch (const db::DbError& e) {
        EXPECT_FALSE(e.connectionLost());
        EXPECT_EQ(e.sqlState(), QStringLiteral("42P01"));
    }
    EXPECT_TRUE(conn.isOpen());
}

TEST_F(DbLayer, ThreadsShareOneConnectionOneStatementAtATime)
{
    conn.exec(QStringLiteral("create table counter (n integer); insert into counter values (0)"));
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([this] {
            for (int i = 0; i < 50; ++i)
                Query(conn, QStringLiteral("update counter set n = n + 1")).execSQL();
        });
    for (auto& w : workers)
        w.join();
    Query q(conn, QStringLiteral("select n from counter"));
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("n")).toInt(), 200);
}

// A statement's own time-out and a cancel from another thread both end the
// statement with the cancel state; the session's setting is back afterwards
// and the connection stays usable, also for a procedure's own transaction.
TEST_F(DbLayer, StatementsEndByTimeOutOrCancel)
{
    conn.exec(QStringLiteral("create function slow_rows(p_sec float) returns refcursor language plpgsql as $$"
                             " declare c refcursor; begin perform pg_sleep(p_sec); open c for select 1 as one;"
                             " return c; end $$"));
    auto stateOf = [](const std::function<void()>& statement) {
        try {
            statement();
        } catch (const db::DbError& e) {
            return e.canceled() ? QStringLiteral("canceled") : e.sqlState();
        }
        return QStringLiteral("ok");
    };
    auto setting = [this] {
        return Query(conn, QStringLiteral("select current_setting('statement_timeout') as t")).run().fieldByName("t");
    };
    const QVariant before = setting();
    // The statements would take a minute: ended well before, they were cut
    // short, however slow a loaded machine makes the rest.
    for (const QString& sql : {QStringLiteral("select pg_sleep(60)"), QStringLiteral("exec slow_rows 60")}) {
        SCOPED_TRACE(sql.toStdString());
        Query q(conn, sql);
        q.setTimeout(1);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(stateOf([&] { q.open(); }), QStringLiteral("canceled"));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_EQ(setting(), before);
        EXPECT_FALSE(conn.inTransaction());
    }
    Query quick(conn, QStringLiteral("exec slow_rows 0"));
    quick.setTimeout(1);
    EXPECT_EQ(stateOf([&] { quick.open(); }), QStringLiteral("ok"));
    EXPECT_EQ(quick.fieldByName(QStringLiteral("one")).toInt(), 1);

    // Cancelled once the server runs it.
    const int running = conn.serverPid();
    std::thread canceller([this, running] {
        db::Connection watcher;
        watcher.open(params);
        EXPECT_TRUE(testwait::statementSeen(watcher, QStringLiteral("select pg_sleep(60)"), true, running));
        conn.cancelRunning();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(stateOf([&] { Query(conn, QStringLiteral("select pg_sleep(60)")).open(); }), QStringLiteral("canceled"));
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(stateOf([&] { Query(conn, QStringLiteral("select 1")).open(); }), QStringLiteral("ok"));
}

TEST_F(DbLayer, ModelReadsTheResultWithoutCopying)
{
    Query q(conn, QStringLiteral("select g as id_contacts, 'c' || g as name from generate_series(1, 100000) g"));
    q.open();
    db::ResultModel model;
    model.setResult(q.result());
    EXPECT_EQ(model.rowCount(), 100000);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("name"));
    EXPECT_EQ(model.data(model.index(99999, 1)).toString(), QStringLiteral("c100000"));
    EXPECT_EQ(model.value(41, QStringLiteral("ID_CONTACTS")).toInt(), 42);
}

// A result read block by block from a held cursor keeps only the blocks it
// used last: rows it let go of are read again, the same, in any order.
TEST_F(DbLayer, AModelOverAHeldCursorKeepsFewBlocksAndReadsTheOthersAgain)
{
    db::Connection cursorConn;
    cursorConn.open(conn.params());
    db::HeldCursor cursor(cursorConn);
    db::ResultModel model;
    model.setKeptRows(300);
    model.setBlocks(cursor.open(QStringLiteral("select g as id, 'row ' || g as name from generate_series(1, :@n) g "
                                               "order by g"),
                                {{QStringLiteral("n"), 2050}}, 100),
                    [&] { return cursor.next(); }, [&](int start, int count) { return cursor.read(start, count); });
    EXPECT_EQ(model.rowCount(), 100);
    model.fetchAll();
    ASSERT_EQ(model.rowCount(), 2050);
    EXPECT_FALSE(model.partial());
    // The first block (the columns), and the last few.
    EXPECT_TRUE(model.isRowHeld(0));
    EXPECT_TRUE(model.isRowHeld(2049));
    EXPECT_FALSE(model.isRowHeld(1000));
    int held = 0;
    for (int r = 0; r < 2050; ++r)
        held += model.isRowHeld(r) ? 1 : 0;
    EXPECT_LE(held, 500);
    // Backwards, forwards and across blocks, every row is the server's.
    for (int r : {1000, 999, 5, 2049, 1500, 150, 1999, 2000, 0, 1001})
        EXPECT_EQ(model.data(model.index(r, 1)).toString(), QStringLiteral("row %1").arg(r + 1)) << r;
    EXPECT_TRUE(model.isRowHeld(1000));
    for (int r = 2049; r >= 0; --r)
        ASSERT_EQ(model.value(r, 0).toInt(), r + 1) << r;
    held = 0;
    for (int r = 0; r < 2050; ++r)
        held += model.isRowHeld(r) ? 1 : 0;
    EXPECT_LE(held, 500);
}

TEST(DbConnect, FailuresAreToldApart)
{
    struct Case { QString host; int port; QString database; QString user; QString password; int native; };
    const QString sock = testdb::socketDir();
    const testdb::TestLogin probe(QStringLiteral("tx_probe"), QStringLiteral("right"), QString());
    const Case cases[] = {
        {QStringLiteral("127.0.0.1"), 1, QStringLiteral("postgres"), QStringLiteral("postgres"), QString(), 17},
        {sock, testdb::tcpPort(), QStringLiteral("no_such_db"), QStringLiteral("postgres"), QString(), 4060},
        {QStringLiteral("127.0.0.1"), testdb::tcpPort(), QStringLiteral("postgres"), probe.name(),
         QStringLiteral("wrong"), 18456},
    };
    for (const Case& c : cases) {
        db::ConnectParams p;
        p.host = c.host;
        p.port = c.port;
        p.database = c.database;
        p.user = c.user;
        p.password = c.password;
        p.connectTimeoutSec = 3;
        db::Connection conn;
        try {
            conn.open(p);
            ADD_FAILURE() << "connected to " << c.database.toStdString();
        } catch (const db::DbError& e) {
            EXPECT_EQ(e.nativeError(), c.native) << e.message().toStdString();
        }
    }
}

TEST(DbConnect, ServerTextIsParsed)
{
    auto p = db::ConnectParams::fromServerText(QStringLiteral("  (local) "), QStringLiteral("/run/x"));
    EXPECT_EQ(p.host, QStringLiteral("/run/x"));
    p = db::ConnectParams::fromServerText(QStringLiteral("crm.example:6432"), QString());
    EXPECT_EQ(p.host, QStringLiteral("crm.example"));
    EXPECT_EQ(p.port, 6432);
    p = db::ConnectParams::fromServerText(QStringLiteral("/var/run/postgresql"), QString());
    EXPECT_EQ(p.host, QStringLiteral("/var/run/postgresql"));
    EXPECT_EQ(p.port, 0);
}

TEST_F(DbLayer, LongCaptionsBecomeShortAliasesWithTheCaptionKept)
{
    const QString caption = QStringLiteral("Дата последнего изменения карточки контакта (полная)");
    ASSERT_GT(caption.toUtf8().size(), 63);
    Query q(conn, QStringLiteral("select 1 as \"%1\", 2 as \"короткое\"").arg(caption));
    q.open();
    db::ResultModel model;
    model.setResult(q.result());
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), caption);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("короткое"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("короткое")).toInt(), 2);
    EXPECT_EQ(q.fieldByName(caption).toInt(), 1);
}

TEST_F(DbLayer, TimestampsOfEveryPrecisionAndEra)
{
    Query q(conn, QStringLiteral("select timestamp '1899-12-30 08:15:00' as t1, timestamp '2026-01-02 03:04:05.6' as t2, "
                                 "timestamp '2026-01-02 03:04:05.123456' as t3, date '1900-01-01' as d, "
                                 "timestamptz '2026-06-01 10:00:00+03' as tz"));
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("t1")).toDateTime(), QDateTime(QDate(1899, 12, 30), QTime(8, 15)));
    EXPECT_EQ(q.fieldByName(QStringLiteral("t2")).toDateTime(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 600)));
    EXPECT_EQ(q.fieldByName(QStringLiteral("t3")).toDateTime(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 123)));
    EXPECT_EQ(q.fieldByName(QStringLiteral("d")).toDate(), QDate(1900, 1, 1));
    EXPECT_TRUE(q.fieldByName(QStringLiteral("tz")).toDateTime().isValid());
}
