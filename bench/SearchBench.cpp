// The all-field contact search: 100,000 contacts (the first argument) with
// 30 user fields (text, numbers, dates, two guide fields), a search text that
// hits 1 % of them. Prints the time of SELECT_FULLFIND through the database
// layer (the statement built on the server, its cursor fetched whole) beside
// the honest limit over bare libpq: the guide values that match, read first,
// then one hand-written statement with the same predicates on the same
// trigram indexes; checks that both give the same rows and values. Twice:
// as the administrator, and as an ordinary login (a member of the user role
// signed in as a CRM user denied two folders and a field), whose baseline
// is the hand-written statement with his folders and fields written out
// (his own login may not read the table). For each, the search read a block
// at a time as well (the routine's rows as a cursor WITH HOLD, its first
// block through db::HeldCursor, as the quick search reads it), timed to
// the first block against the hand-written statement read the same way on
// new connections (the first run is the first statement of each), every
// row of the cursor checked. Then a saved filter of two "contains" steps over all
// the user's folders, evaluated as the filter runner does it (the result
// stored, its size read) and read as the main grid reads it, against
// hand-written statements on the same indexes that store the same result and
// read the same rows, every value checked; again by both logins. Last, the
// search window as the administrator uses it in the main window: "Поиск"
// clicked to its first rows painted, and to every hit read (as a sort or the
// export reads them), against the hand-written statement read the same way
// (its first block from a cursor WITH HOLD, then the rest in one fetch),
// every row and value the window holds checked. The last
// line, "ratio X", is the largest of the eight median ratios (alternating runs). Runs against the server named by TARVIX_TEST_PGHOST/PGPORT
// in a throwaway database of its own.
#include "bench/BenchSupport.h"
#include "contacts/ContactSearchWindow.h"
#include "contacts/ContactsWorkspace.h"
#include "contacts/QuickFind.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/TreeList.h"
#include "reports/FilterRun.h"
#include "shell/MainWindow.h"
#include "sql/installer/SchemaInstaller.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <libpq-fe.h>
#include <memory>
#include <vector>

namespace {

int kContacts = 100000;   // the first argument changes it
constexpr int kFields = 30;
const int kRuns = bench::runs();
constexpr int kSoughtField = 7;        // every 100th contact holds "Искомый" here
const char* const kValue = "*искомый*";

struct Field {
    QString column;
    enum Kind { Text, Number, Date, Guide } kind;
};

// 30 fields on user 1's card, the contacts in folder 2; every tenth contact
// stands in folder 3 too, which the administrators' role is denied, every
// thousandth in folder 4 instead of 2, which only the ordinary user's role
// is denied.
QList<Field> buildData(db::Connection& c)
{
    QList<Field> fields;
    QStringList columns, values;
    for (int i = 1; i <= kFields; ++i) {
        const bench::UserField u = bench::userField(i);
        const Field f{u.column, u.guide ? Field::Guide : i % 3 == 1 ? Field::Text : i % 3 == 2 ? Field::Number : Field::Date};
        const QString type = u.type, kind = u.component;
        const QString value = i == kSoughtField
            ? QStringLiteral("CASE WHEN g % 100 = 0 THEN 'Искомый ' ELSE 'Обычный ' END || g")
            : u.value;
        fields << f;
        c.exec(QStringLiteral("ALTER TABLE Contacts ADD COLUMN %1 %2").arg(f.column, type));
        c.exec(QStringLiteral("INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('%1', 'Поле %2', %3)")
                   .arg(f.column).arg(i, 2, 10, QLatin1Char('0')).arg(f.kind == Field::Guide ? 1 : 0));
        c.exec(QStringLiteral("INSERT INTO contacts_design (Component, Name, NumberName, Field, id_user, ShowButton) "
                              "VALUES ('%1', '%1', %2, '%3', 1, %4)")
                   .arg(kind).arg(i).arg(f.column).arg(f.kind == Field::Guide ? 1 : 0));
        columns << f.column;
        values << value;
    }
    c.exec(QStringLiteral("INSERT INTO MultiGuide (FieldName, Value) SELECT 'Edit1', 'Значение ' || g "
                          "FROM generate_series(1, 50) g"));
    c.exec(QStringLiteral("INSERT INTO Contacts (id_contacts, %1) OVERRIDING SYSTEM VALUE SELECT g, %2 "
                          "FROM generate_series(1, %3) g")
               .arg(columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))).arg(kContacts));
    c.exec(QStringLiteral("INSERT INTO tree (id_tree, name, id_parent, id_user) OVERRIDING SYSTEM VALUE "
                          "VALUES (2, 'Все', 1, 1), (3, 'Закрытые', 1, 1), (4, 'Руководство', 1, 1)"));
    c.exec(QStringLiteral("INSERT INTO tTreeDen (id_tree, id_role, Den, ReadOnly) VALUES (2, 1, 1, 0), (3, 1, 0, 0)"));
    c.exec(QStringLiteral("INSERT INTO linksTreeContacts (id_tree, id_contacts) "
                          "SELECT CASE WHEN g % 1000 = 0 THEN 4 ELSE 2 END, g FROM generate_series(1, %1) g "
                          "UNION ALL SELECT 3, g FROM generate_series(10, %1, 10) g").arg(kContacts));
    c.exec(QStringLiteral("SELECT tarvix_reset_identities()"));
    // The fields were added by hand, as to a database made before their
    // indexes: the upgrade's routine gives them theirs.
    c.exec(QStringLiteral("SELECT tarvix_contact_search_index()"));
    // Vacuumed as a database in use is: the links' index then answers for
    // the links alone (their pages all visible).
    c.exec(QStringLiteral("VACUUM ANALYZE"));
    return fields;
}

// The ordinary user: a CRM user "bench" in a role of his own, with user 1's
// card, denied folders 3 and 4 and the field kHiddenField; his id.
constexpr int kHiddenField = 13;

int addOrdinaryUser(db::Connection& c, const QString& password)
{
    const auto [id, idRole] = bench::addUserInRoleOfHisOwn(c, password);
    c.exec(QStringLiteral("INSERT INTO tTreeDen (id_tree, id_role, Den, ReadOnly) VALUES (2, %1, 1, 0), (3, %1, 0, 0), "
                          "(4, %1, 0, 0)").arg(idRole));
    c.exec(QStringLiteral("INSERT INTO tColumnRole (id_role, id_column, OnlyRead) SELECT %1, f.id, 0 FROM Field_Name f "
                          "WHERE lower(f.Field) <> lower('%2')").arg(idRole).arg(bench::userField(kHiddenField).column));
    c.exec(QStringLiteral("INSERT INTO contacts_design (Component, Name, NumberName, Field, id_user, ShowButton) "
                          "SELECT Component, Name, NumberName, Field, %1, ShowButton FROM contacts_design WHERE id_user = 1")
               .arg(id));
    c.exec(QStringLiteral("ANALYZE"));
    return id;
}

// The same search written by hand: the fields in caption order, text fields
// tested by their compared form (no letter case, no trailing blanks) on its
// trigram index, guide fields by the ids of the guide values whose text
// matches (read before, `guideIds`; no test when none does), with the guide
// text read by its id; numbers and dates are not tested, as their text
// forms (digits, English month names) cannot hold a Cyrillic word. One
// statement: the hits' rows as the index scan reaches them, each hit's links
// on the contact's index leaving out the folders the user's roles deny, the
// rows found sorted and numbered in the order of the result.
QByteArray handWritten(const QList<Field>& fields, bool guideIds, int user, bool hitsFirst = false)
{
    QStringList list, tests;
    QString joins;
    for (const Field& f : fields) {
        const QString col = QStringLiteral("k.") + f.column.toLower();
        if (f.kind == Field::Guide) {
            const QString id = QStringLiteral("(CASE WHEN trim(%1::text) ~ '^[0-9]{1,9}$' THEN trim(%1::text)::integer "
                                              "ELSE 0 END)").arg(col);
            const QString alias = QStringLiteral("g_") + f.column;
            joins += QStringLiteral(" LEFT JOIN LATERAL (SELECT mg.Value FROM MultiGuide mg WHERE mg.id = %1 OFFSET 0) %2 ON true")
                         .arg(id, alias);
            list << QStringLiteral("%1.Value AS \"#%2\"").arg(alias, f.column);
            if (guideIds)
                tests << QStringLiteral("%1 = ANY ($2::integer[])").arg(id);
            continue;
        }
        list << QStringLiteral("%1 AS \"%2\"").arg(col, f.column);
        if (f.kind == Field::Text)
            tests << QStringLiteral("tarvix_text_key(%1::text) LIKE $1").arg(col);
    }
    const QString links = QStringLiteral(
        "CROSS JOIN LATERAL (SELECT l.id_key, l.id_tree FROM linksTreeContacts l WHERE l.id_contacts = k.id_contacts "
        "AND l.id_tree NOT IN (SELECT td.id_tree FROM tTreeDen td WHERE td.id_role IN "
        "(SELECT ur.id_role FROM tUserRole ur WHERE ur.id_user = %1) GROUP BY td.id_tree HAVING max(td.Den) = 0) "
        "OFFSET 0) l").arg(user);
    // Read a block at a time: the hits sorted first without their rows,
    // each hit's row then by its place, so that rows come in order at once.
    if (hitsFirst)
        return QStringLiteral(
                   "SELECT %1, (row_number() OVER (ORDER BY h.hit, l.id_tree, l.id_key) - 1)::integer AS id, "
                   "l.id_key, h.hit AS id_contacts, l.id_tree FROM (SELECT k.id_contacts AS hit, k.ctid AS place "
                   "FROM Contacts k WHERE %2 ORDER BY k.id_contacts OFFSET 0) h JOIN Contacts k ON k.ctid = h.place "
                   "%4%3 ORDER BY h.hit, l.id_tree, l.id_key")
            .arg(list.join(QStringLiteral(", ")), tests.join(QStringLiteral(" OR ")), joins, links)
            .toUtf8();
    return QStringLiteral(
               "SELECT %1, (row_number() OVER (ORDER BY k.id_contacts, l.id_tree, l.id_key) - 1)::integer AS id, "
               "l.id_key, k.id_contacts, l.id_tree FROM Contacts k %4%3 WHERE (%2) "
               "ORDER BY k.id_contacts, l.id_tree, l.id_key")
        .arg(list.join(QStringLiteral(", ")), tests.join(QStringLiteral(" OR ")), joins, links)
        .toUtf8();
}

// The ids of the guide values that match, as a list ("{}" for none).
QByteArray guideIdList(PGconn* pg, const char* pattern)
{
    PGresult* ids = PQexecParams(pg, "SELECT coalesce(array_agg(mg.id ORDER BY mg.id), '{}')::text FROM MultiGuide mg "
                                     "WHERE tarvix_text_key(mg.Value) LIKE $1",
                                 1, nullptr, &pattern, nullptr, nullptr, 0);
    const QByteArray idList = PQresultStatus(ids) == PGRES_TUPLES_OK ? QByteArray(PQgetvalue(ids, 0, 0)) : "{}";
    PQclear(ids);
    return idList;
}

// The raw search: the matching guide values' ids, then the rows.
PGresult* rawSearch(PGconn* pg, const QList<Field>& fields, int user, qint64* us)
{
    const char* pattern = "%искомый%";
    QElapsedTimer t;
    t.start();
    const QByteArray idList = guideIdList(pg, pattern);
    const QByteArray sql = handWritten(fields, idList != "{}", user);
    const char* values[2] = {pattern, idList.constData()};
    PGresult* res = PQexecParams(pg, sql.constData(), idList != "{}" ? 2 : 1, nullptr, values, nullptr, nullptr, 0);
    *us = t.nsecsElapsed() / 1000;
    return res;
}

// The rows a search shows first: a block as the grid reads a big folder.
constexpr int kBlock = 200;

// The raw first block, as db::HeldCursor reads one: the guide values' ids,
// then in one transaction the hand-written statement read hits first,
// declared as a cursor WITH HOLD, and its first block; the commit (which
// keeps the rest of the rows) sent without waiting. rawFinish waits for it.
PGresult* rawFirstBlock(PGconn* pg, const QList<Field>& fields, int user, qint64* us)
{
    const char* pattern = "%искомый%";
    QElapsedTimer t;
    t.start();
    const QByteArray idList = guideIdList(pg, pattern);
    const QByteArray sql = "DECLARE raw_rows SCROLL CURSOR WITH HOLD FOR " + handWritten(fields, idList != "{}", user, true);
    const char* values[2] = {pattern, idList.constData()};
    PQclear(PQexec(pg, "BEGIN"));
    PQclear(PQexecParams(pg, sql.constData(), idList != "{}" ? 2 : 1, nullptr, values, nullptr, nullptr, 0));
    PGresult* first = PQexec(pg, QStringLiteral("FETCH FORWARD %1 FROM raw_rows").arg(kBlock).toUtf8().constData());
    PQsendQuery(pg, "COMMIT");
    *us = t.nsecsElapsed() / 1000;
    return first;
}

void rawFinish(PGconn* pg)
{
    while (PGresult* r = PQgetResult(pg))
        PQclear(r);
    PQclear(PQexec(pg, "CLOSE raw_rows"));
}

// The filter as the filter window saves it: step 1 "Поле 07 contains
// искомый 12", step 2 "Поле 10 contains текст 106", neither in a folder.
constexpr int kFilter = 1;
constexpr int kRawFilter = 2;

void saveFilter(db::Connection& c)
{
    const char* const rows[][2] = {{"Поле 07", "'искомый 12'"}, {"Поле 10", "'текст 106'"}};
    for (int step = 1; step <= 2; ++step) {
        db::Query q(c, QStringLiteral("exec INSERT_STRINGFILTERS :@f, :@field, 9, :@cr, 'И (все условия)', 0, :@step, 1, "
                                      "-1, '', :@out OUTPUT"));
        q.setParam(QStringLiteral("f"), kFilter);
        q.setParam(QStringLiteral("field"), QString::fromUtf8(rows[step - 1][0]));
        q.setParam(QStringLiteral("cr"), QString::fromUtf8(rows[step - 1][1]));
        q.setParam(QStringLiteral("step"), step);
        q.execSQL();
    }
    db::Query makes(c, QStringLiteral("exec FILTERS_MAKES :@f, :@err OUTPUT"));
    makes.setParam(QStringLiteral("f"), kFilter);
    makes.execSQL();
}

// The filter written by hand on the trigram indexes for a user whose
// closed folders are `closed` and who reads the contacts' columns as
// `columns` (a field hidden from him as NULL): the result stored as the
// filter's, then its contacts read back as the grid reads them.
QByteArray rawFilterSql(const QString& closed, const QString& columns)
{
    return QStringLiteral(
               "DELETE FROM FILTERS_RESULT WHERE id_filters = 2;"
               "INSERT INTO FILTERS_RESULT (id_filters, id_contacts) SELECT 2, m.id_contacts FROM ("
               " SELECT k.id_contacts, 1 AS step FROM Contacts k WHERE tarvix_text_key(k.edit7::text) LIKE '%искомый 12%'"
               "  AND k.id_contacts IN (SELECT l.id_contacts FROM linksTreeContacts l WHERE l.id_tree NOT IN (%1))"
               " UNION ALL"
               " SELECT k.id_contacts, 2 FROM Contacts k WHERE tarvix_text_key(k.edit10::text) LIKE '%текст 106%'"
               "  AND k.id_contacts IN (SELECT l.id_contacts FROM linksTreeContacts l WHERE l.id_tree NOT IN (%1))) m"
               " ORDER BY m.step, m.id_contacts;"
               "SELECT %2, coalesce(cc.Color, '0') AS UserColor FROM Contacts k"
               " LEFT JOIN ContactsColor cc ON cc.id_contacts = k.id_contacts"
               " WHERE k.id_contacts IN (SELECT r.id_contacts FROM FILTERS_RESULT r WHERE r.id_filters = 2)"
               " ORDER BY k.id_contacts")
        .arg(closed, columns)
        .toUtf8();
}

// The contacts' columns as the ordinary user reads them: kHiddenField NULL.
QString columnsOfOrdinaryUser(db::Connection& c)
{
    db::Query q(c, QStringLiteral("select string_agg(case when attname = lower(:@hidden) "
                                  "then format('NULL::%s AS %I', format_type(atttypid, atttypmod), attname) "
                                  "else format('k.%I', attname) end, ', ' order by attnum) as list "
                                  "from pg_attribute where attrelid = 'public.contacts'::regclass "
                                  "and attnum > 0 and not attisdropped"));
    q.setParam(QStringLiteral("hidden"), bench::userField(kHiddenField).column);
    return q.run().fieldByName(QStringLiteral("list")).toString();
}

// Times the filter both ways for CRM user `user` signed in on `ours`
// (`raw` runs `rawSql`) and checks every raw value in ours; the ratio of
// the medians, -1 when the rows differ.
double filterRuns(db::Connection& ours, db::Connection& raw, int user, const QByteArray& rawSql, const char* who)
{
    std::unique_ptr<db::Query> shown;
    auto runOurs = [&](int) {
        bench::Clock clock;
        db::Query q(ours, QString::fromLatin1(FilterRun::evaluationStatement));
        q.setParam(QStringLiteral("id_filters"), kFilter);
        q.setParam(QStringLiteral("id_user"), user);
        q.setParam(QStringLiteral("KOL_STEP_SHOW"), 0);
        q.open();
        shown = std::make_unique<db::Query>(ours, QStringLiteral("exec SELECT_CONTACTS_REFRESHFILTER :@id_filters, :@id_user"));
        shown->setParam(QStringLiteral("id_filters"), kFilter);
        shown->setParam(QStringLiteral("id_user"), user);
        shown->open();
        return clock.us();
    };
    auto runRaw = [&](int) {
        bench::Clock clock;
        PQclear(PQexec(raw.raw(), rawSql.constData()));
        return clock.us();
    };
    const bench::Series s = bench::alternate(kRuns, runOurs, runRaw);

    // Outside the clock: the stored results and every raw value in ours.
    PGresult* res = PQexec(raw.raw(), rawSql.constData());
    qint64 compared = 0;
    const bool same = PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) > 0
        && bench::holdsEveryValue(shown->recordCount(), [&](int r, const QString& name) { return shown->value(r, name); },
                                  res, "id_contacts", &compared);
    const int rows = PQntuples(res);
    PQclear(res);
    // Our result is kept for our session (his login reaches no other
    // session's rows): counted by the raw side's login, which reaches all.
    const QString session = db::Query(ours, QStringLiteral("select FilterResultSession() as k")).run()
                                .fieldByName(QStringLiteral("k")).toString();
    db::Query stored(raw, QStringLiteral("select (select count(*) from FILTERS_RESULT where id_filters = %1 "
                                         "and crm_session = :@k) "
                                         "- (select count(*) from FILTERS_RESULT where id_filters = %2) as d")
                              .arg(kFilter).arg(kRawFilter));
    stored.bind(QStringLiteral("k"), session).open();
    if (!same || stored.fieldByName(QStringLiteral("d")).toInt() != 0) {
        std::fprintf(stderr, "%s: the filter's rows differ from the hand-written statements'\n", who);
        return -1;
    }
    std::printf("%s: two-step \"contains\" filter: %d contacts shown, every value of the raw rows in ours (%lld compared)\n",
                who, rows, compared);
    return bench::report("the filter runner's evaluation + SELECT_CONTACTS_REFRESHFILTER", s);
}

// The raw search read the same way as the search window reads its rows: the
// first block of the cursor as rawFirstBlock, timed (`firstUs`), then, once
// the commit has kept the rest, every other row in one fetch (`wholeUs`, from
// the same start). The rows: the first block and the rest.
std::pair<PGresult*, PGresult*> rawWindow(PGconn* pg, const QList<Field>& fields, qint64* firstUs, qint64* wholeUs)
{
    QElapsedTimer t;
    t.start();
    PGresult* first = rawFirstBlock(pg, fields, 1, firstUs);
    while (PGresult* r = PQgetResult(pg))
        PQclear(r);
    PGresult* rest = PQexec(pg, "FETCH ALL FROM raw_rows");
    *wholeUs = t.nsecsElapsed() / 1000;
    PQclear(PQexec(pg, "CLOSE raw_rows"));
    return {first, rest};
}

// Our rows against the hand-written ones: the same rows in the same order,
// every column of the raw result present in ours with the same text.
bool sameRows(const db::ResultSet& ours, const PGresult* raw, qint64* compared)
{
    if (PQresultStatus(raw) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "hand-written statement: %s\n", PQresultErrorMessage(raw));
        return false;
    }
    if (ours.rowCount() != PQntuples(raw) || ours.columnCount() != PQnfields(raw)) {
        std::fprintf(stderr, "ours %d x %d, hand-written %d x %d\n", ours.rowCount(), ours.columnCount(),
                     PQntuples(raw), PQnfields(raw));
        return false;
    }
    qint64 differences = 0;
    for (int c = 0; c < PQnfields(raw); ++c) {
        const int oc = ours.columnNames().indexOf(QString::fromUtf8(PQfname(raw, c)));
        if (oc < 0) {
            std::fprintf(stderr, "no column %s in ours\n", PQfname(raw, c));
            return false;
        }
        for (int r = 0; r < PQntuples(raw); ++r) {
            ++*compared;
            const bool same = PQgetisnull(raw, r, c) ? ours.isNull(r, oc)
                                                     : !ours.isNull(r, oc)
                                                           && ours.text(r, oc) == QString::fromUtf8(PQgetvalue(raw, r, c));
            if (!same && ++differences <= 5)
                std::fprintf(stderr, "row %d, %s: ours \"%s\", hand-written \"%s\"\n", r, PQfname(raw, c),
                             qPrintable(ours.text(r, oc)), PQgetvalue(raw, r, c));
        }
    }
    return differences == 0;
}

// The search's figures for one login.
struct Figures {
    int hits = 0;
    qint64 compared = 0;
    bench::Series times;
    // Read a block at a time: the first block's rows, then every row.
    int firstRows = 0;
    qint64 blockCompared = 0;
    bench::Series firstBlock;
};

// Alternating raw, ours, ours, raw, raw, ours...; neither keeps its rows
// into the next round. `ours` is the login searching as CRM user `user`
// (seeing `fields`), `raw` the hand-written statement with his rules
// written out. False, with the reason on stderr, when the rows differ.
bool searchRuns(db::Connection& ours, db::Connection& raw, const QList<Field>& fields, int user, Figures* f)
{
    // The hand-written statement reads a few thousand rows on their
    // indexes: planned without compiling it first, as our routine is.
    PQclear(PQexec(raw.raw(), "SET jit = off"));
    for (int round = 0; round < 2 * kRuns; ++round) {
        if (bench::rawTurn(round)) {
            qint64 us = 0;
            PQclear(rawSearch(raw.raw(), fields, user, &us));
            f->times.add(true, us);
            continue;
        }
        const bench::Clock clock;
        db::Query q(ours, QStringLiteral("exec SELECT_FULLFIND :@id_user, :@Value"));
        q.setParam(QStringLiteral("id_user"), user);
        q.setParam(QStringLiteral("Value"), QString::fromUtf8(kValue));
        q.open();
        f->times.add(false, clock.us());
        f->hits = q.recordCount();
    }
    // Outside the clock: our rows against the hand-written ones.
    db::Query q(ours, QStringLiteral("exec SELECT_FULLFIND :@id_user, :@Value"));
    q.setParam(QStringLiteral("id_user"), user);
    q.setParam(QStringLiteral("Value"), QString::fromUtf8(kValue));
    q.open();
    qint64 us = 0;
    PGresult* res = rawSearch(raw.raw(), fields, user, &us);
    const bool same = sameRows(*q.result(), res, &f->compared);
    PQclear(res);
    PQclear(PQexec(raw.raw(), "RESET jit"));
    return same;
}

// The search read a block at a time, as a big folder is: SELECT_FULLFIND
// declares its rows as a cursor WITH HOLD, db::HeldCursor reads the first
// block and sends the commit; timed to the first block, against the raw
// first block of the hand-written statement read the same way. Each run's
// commit is waited for outside the clock, so that no run keeps the server
// busy for the next. Then every row of ours, read from the cursor, against
// the hand-written statement read whole. False when they differ.
bool blockRuns(db::Connection& ours, db::Connection& raw, const QList<Field>& fields, int user, Figures* f)
{
    PQclear(PQexec(raw.raw(), "SET jit = off"));
    const QString call = QStringLiteral("select SELECT_FULLFIND(:@id_user, :@Value, false, '%1')")
                             .arg(db::HeldCursor::cursorName());
    const QHash<QString, QVariant> params{{QStringLiteral("id_user"), user},
                                          {QStringLiteral("Value"), QString::fromUtf8(kValue)}};
    db::HeldCursor cursor(ours);
    for (int round = 0; round < 2 * kRuns; ++round) {
        if (bench::rawTurn(round)) {
            qint64 us = 0;
            PQclear(rawFirstBlock(raw.raw(), fields, user, &us));
            f->firstBlock.add(true, us);
            rawFinish(raw.raw());
            continue;
        }
        const bench::Clock clock;
        const db::ResultPtr first = cursor.openDeclared(call, params, kBlock);
        f->firstBlock.add(false, clock.us());
        f->firstRows = first->rowCount();
        cursor.read(0, 1);   // the commit ends
        cursor.close();
    }
    // Outside the clock: the first block is the start of the rows, and
    // every row read from the cursor is the hand-written statement's.
    qint64 us = 0;
    PGresult* rawFirst = rawFirstBlock(raw.raw(), fields, user, &us);
    rawFinish(raw.raw());
    const db::ResultPtr first = cursor.openDeclared(call, params, kBlock);
    const bool sameFirst = sameRows(*first, rawFirst, &f->blockCompared);
    PQclear(rawFirst);
    const db::ResultPtr all = cursor.read(0, 1 << 30);
    cursor.close();
    PGresult* res = rawSearch(raw.raw(), fields, user, &us);
    const bool same = sameFirst && sameRows(*all, res, &f->blockCompared);
    PQclear(res);
    PQclear(PQexec(raw.raw(), "RESET jit"));
    return same && f->firstRows == std::min(kBlock, all->rowCount());
}

// The search window as the administrator uses it: the main window on the
// folder of the hits, the window open, "Поиск" over all fields clicked; timed
// to its first rows painted, and on to every hit read (as sorting the grid or
// the export reads them), against the raw search read the same way (a cursor
// WITH HOLD, its first block, then the rest in one fetch). Every row and value
// the window holds in the end is checked against the hand-written statement.
struct WindowFigures {
    bench::Series firstRows, whole;
    std::vector<qint64> clickHandled;   // of firstRows.ours: until the click's handler returned
    int firstShown = 0, hits = 0;
    qint64 compared = 0;
};

bool windowRuns(const bench::ThrowawayDatabase& database, db::Connection& raw, const QList<Field>& fields,
                WindowFigures* f)
{
    PQclear(PQexec(raw.raw(), "SET jit = off"));
    Registry reg(findRegistryKey());
    reg.writeString(QStringLiteral("CheckFindAllField"), QStringLiteral("1"));
    reg.writeString(QStringLiteral("CheckPage"), QStringLiteral("0"));
    reg.writeString(QStringLiteral("CheckLinkGrid"), QStringLiteral("0"));
    reg.writeString(QStringLiteral("CheckMask"), QStringLiteral("1"));
    MainWindow main;
    main.mainADOConnection.open(database.params());
    currentUserId = 1;
    installContactsWorkspace(&main);
    main.openDatabaseList();
    main.lcDB->setCurrentIndex(main.lcDB->findText(database.params().database.mid(3)));
    main.readBigBranchLimit();
    main.restructureTable();
    main.refreshTree();
    main.resize(1400, 900);
    main.show();
    QCoreApplication::processEvents();
    auto* tree = main.findChild<TreeList*>(QStringLiteral("leftTreeList"));
    if (!tree || !tree->findNode(0, QStringLiteral("2"))) {
        std::fprintf(stderr, "the main window has no folder 2\n");
        return false;
    }
    tree->setCurrentItem(tree->findNode(0, QStringLiteral("2")));
    QCoreApplication::processEvents();
    ContactSearchWindow::run();
    ContactSearchWindow* w = ContactSearchWindow::instance();
    QCoreApplication::processEvents();
    if (!w || !w->cbAllFind->isChecked() || !w->cbMask->isChecked() || w->cbPage->isChecked()) {
        std::fprintf(stderr, "the search window did not open as asked\n");
        return false;
    }
    w->edFind->setEditText(QStringLiteral("искомый"));
    for (int round = 0; round < 2 * kRuns; ++round) {
        if (bench::rawTurn(round)) {
            qint64 first = 0, whole = 0;
            const auto [a, b] = rawWindow(raw.raw(), fields, &first, &whole);
            PQclear(a);
            PQclear(b);
            f->firstRows.add(true, first);
            f->whole.add(true, whole);
            continue;
        }
        // No rows held from the last round.
        w->findModel->setRows(nullptr);
        findEngine()->qryFind.close();
        QCoreApplication::processEvents();
        const bench::Clock clock;
        w->bbSaveClick();
        if (!f->firstRows.ours.empty() || f->firstRows.firstOurs >= 0)
            f->clickHandled.push_back(clock.us());
        w->mainDBGrid->view()->viewport()->repaint();
        QCoreApplication::processEvents();
        f->firstRows.add(false, clock.us());
        f->firstShown = w->findModel->rowCount();
        w->findModel->fetchAll();
        f->whole.add(false, clock.us());
        f->hits = w->findModel->rowCount();
    }
    // Outside the clock: every row and value of the hand-written statement
    // in the window's rows, in the same order.
    qint64 us = 0;
    PGresult* res = rawSearch(raw.raw(), fields, 1, &us);
    bool same = PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) == w->findModel->rowCount();
    qint64 differences = 0;
    for (int c = 0; same && c < PQnfields(res); ++c) {
        const QString column = QString::fromUtf8(PQfname(res, c));
        if (w->findModel->blocks()->columnIndex(column) < 0) {
            std::fprintf(stderr, "no column %s in the window's rows\n", PQfname(res, c));
            same = false;
        }
        for (int r = 0; same && r < PQntuples(res); ++r) {
            ++f->compared;
            if (!bench::sameValue(w->findModel->value(r, column), res, r, c) && ++differences <= 5)
                std::fprintf(stderr, "window row %d, %s: \"%s\", hand-written \"%s\"\n", r, PQfname(res, c),
                             qPrintable(w->findModel->value(r, column).toString()), PQgetvalue(res, r, c));
        }
    }
    if (!same)
        std::fprintf(stderr, "the window holds %d rows, the hand-written statement %d\n", w->findModel->rowCount(),
                     PQntuples(res));
    PQclear(res);
    PQclear(PQexec(raw.raw(), "RESET jit"));
    delete w;
    main.mainADOConnection.close();
    return same && differences == 0 && f->firstShown == std::min(kSearchWindowBlock, f->hits);
}

double printSearch(const char* who, const Figures& f)
{
    std::printf("%s: %d hits, same rows and values as the hand-written statement (%lld compared)\n", who, f.hits,
                f.compared);
    return bench::report(qPrintable(QStringLiteral("%1: SELECT_FULLFIND through the layer against the hand-written "
                                                   "statement over libpq").arg(QLatin1String(who))),
                         f.times);
}

double printFirstBlock(const char* who, const Figures& f)
{
    std::printf("%s: read a block at a time, first block %d rows; every row and value of the hand-written "
                "statement in ours (%lld compared)\n", who, f.firstRows, f.blockCompared);
    return bench::report(qPrintable(QStringLiteral("%1: SELECT_FULLFIND's first block of %2 rows through db::HeldCursor "
                                                   "against the hand-written statement's over libpq")
                                        .arg(QLatin1String(who)).arg(kBlock)),
                         f.firstBlock);
}

} // namespace

int main(int argc, char** argv)
{
    kContacts = bench::sizeArg(argc, argv, 1, kContacts);
    bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    const bench::TemporarySettings settings;
    if (!bench::serverNamed())
        return 2;
    const bench::ThrowawayDatabase database(QStringLiteral("CRMbench_search"));
    const QString password = QStringLiteral("bench-pw");
    QList<Field> fields;
    int userId = 0;
    {
        db::Connection c;
        c.open(database.params());
        fields = buildData(c);
        saveFilter(c);
        userId = addOrdinaryUser(c, password);
    }
    std::printf("contacts %d, fields %d, search \"%s\", %d runs each, alternating\n", kContacts, kFields, kValue, kRuns);

    Figures admin;
    {
        db::Connection ours;
        ours.open(database.params());
        db::Connection raw;
        raw.open(database.params());
        if (!searchRuns(ours, raw, fields, 1, &admin) || admin.hits != kContacts / 100) {
            std::fprintf(stderr, "the search does not give the hand-written statement's rows (%d hits)\n", admin.hits);
            return 1;
        }
    }
    // Read a block at a time on connections of their own, as the quick
    // search's own connection is new at a program's first search.
    {
        db::Connection ours;
        ours.open(database.params());
        db::Connection raw;
        raw.open(database.params());
        if (!blockRuns(ours, raw, fields, 1, &admin)) {
            std::fprintf(stderr, "the search read a block at a time does not give the hand-written statement's rows\n");
            return 1;
        }
    }
    const double adminRatio = printSearch("administrator", admin);
    const double adminBlockRatio = printFirstBlock("administrator", admin);
    double adminFilterRatio = -1;
    {
        db::Connection ours;
        ours.open(database.params());
        db::Connection raw;
        raw.open(database.params());
        adminFilterRatio = filterRuns(ours, raw, 1, rawFilterSql(QStringLiteral("3"), QStringLiteral("k.*")),
                                      "administrator");
    }

    // The ordinary user: a login of the user role only, made for this run,
    // on the server's socket as the raw statement runs (as the
    // administrator, with the user's folders and fields written out: his
    // own login may not read the table).
    QList<Field> seen = fields;
    seen.removeAt(kHiddenField - 1);
    const QString loginName = QStringLiteral("tx_bench_%1").arg(QCoreApplication::applicationPid());
    Figures user;
    bool userDone = false;
    double userFilterRatio = -1;
    {
        db::Connection c;
        c.open(database.params());
        c.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(loginName));
        c.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' IN ROLE tarvix_user").arg(loginName, password));
        try {
            db::Connection ordinary;
            userDone = bench::signInOrdinary(ordinary, database.params(), loginName, password, userId)
                && searchRuns(ordinary, c, seen, userId, &user) && user.hits == kContacts / 100 - kContacts / 1000;
            if (userDone) {
                db::Connection inBlocks;
                db::Connection raw;
                raw.open(database.params());
                userDone = bench::signInOrdinary(inBlocks, database.params(), loginName, password, userId)
                    && blockRuns(inBlocks, raw, seen, userId, &user);
            }
            if (userDone)
                userFilterRatio = filterRuns(ordinary, c, userId,
                                             rawFilterSql(QStringLiteral("3, 4"), columnsOfOrdinaryUser(c)),
                                             "ordinary user");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the ordinary user's run failed: %s\n", e.what());
        }
        c.exec(QStringLiteral("DROP ROLE %1").arg(loginName));
    }
    if (!userDone) {
        std::fprintf(stderr, "the ordinary user's search does not give the hand-written statement's rows (%d hits)\n",
                     user.hits);
        return 1;
    }
    // Last: the main window opens every folder to the administrators' role
    // as it starts (folder 3 among them), which the runs above do not expect.
    WindowFigures window;
    {
        db::Connection raw;
        raw.open(database.params());
        if (!windowRuns(database, raw, fields, &window)) {
            std::fprintf(stderr, "the search window does not show the hand-written statement's rows\n");
            return 1;
        }
    }
    const double userRatio = printSearch("ordinary user (denied 2 folders and a field)", user);
    const double userBlockRatio = printFirstBlock("ordinary user (denied 2 folders and a field)", user);

    if (adminFilterRatio < 0 || userFilterRatio < 0)
        return 1;
    std::printf("search window (administrator, every folder open): %d hits, first %d rows painted; every row and value of the hand-written statement "
                "in the window's rows (%lld compared)\n", window.hits, window.firstShown, window.compared);
    std::printf("search window: of the first rows painted, the click's handler (the search, the main window "
                "moved to the first hit) took a median %.2f ms\n", bench::median(window.clickHandled) / 1000.0);
    const double windowFirstRatio = bench::report(
        "search window, \"Поиск\" clicked to its first rows painted, against the raw first block of a cursor WITH HOLD",
        window.firstRows);
    const double windowWholeRatio = bench::report(
        "search window, \"Поиск\" clicked to every hit read, against the raw cursor's first block and the rest in one fetch",
        window.whole);
    bench::printRatio(std::max({adminRatio, userRatio, adminBlockRatio, userBlockRatio, adminFilterRatio, userFilterRatio,
                                windowFirstRatio, windowWholeRatio}));
    return 0;
}
