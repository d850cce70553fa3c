// A saved filter of two steps over a big folder: 100,000 contacts with 30
// user fields. Prints the time of running the filter through the database
// layer (SELECT_CONTACTS_IDFILTERS: candidates, conditions, stored result and
// every row fetched) beside one hand-written statement of the same conditions
// fetched over bare libpq, and checks that both give the same rows; the last
// line is "ratio X" (ours divided by the raw statement, best of several
// alternating runs each). Runs against the server named by
// TARVIX_TEST_PGHOST/PGPORT in a throwaway database of its own.
#include "bench/BenchSupport.h"
#include "platform/db/Query.h"
#include "sql/installer/SchemaInstaller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <libpq-fe.h>
#include <vector>

namespace {

constexpr int kContacts = 100000;
constexpr int kFields = 30;
constexpr int kRuns = 7;
constexpr int kFilter = 1;

// 30 fields (text, numbers, dates; the first two text fields guide-backed)
// and the contacts, all in folder 2 under the root.
void buildData(db::Connection& c)
{
    QStringList columns, values;
    for (int i = 1; i <= kFields; ++i) {
        const bench::UserField f = bench::userField(i);
        c.exec(QStringLiteral("ALTER TABLE Contacts ADD COLUMN %1 %2").arg(f.column, f.type));
        c.exec(QStringLiteral("INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('%1', 'Поле %2', %3)")
                   .arg(f.column).arg(i).arg(f.guide ? 1 : 0));
        columns << f.column;
        values << f.value;
    }
    c.exec(QStringLiteral("INSERT INTO MultiGuide (FieldName, Value) SELECT 'Edit1', 'Значение ' || g FROM generate_series(1, 50) g"));
    c.exec(QStringLiteral("INSERT INTO MultiGuide (FieldName, Value) SELECT 'Edit4', 'Вид ' || g FROM generate_series(1, 50) g"));
    c.exec(QStringLiteral("INSERT INTO Contacts (id_contacts, %1) OVERRIDING SYSTEM VALUE SELECT g, %2 FROM generate_series(1, %3) g")
               .arg(columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))).arg(kContacts));
    c.exec(QStringLiteral("INSERT INTO tree (id_tree, name, id_parent, id_user, IntSort) OVERRIDING SYSTEM VALUE "
                          "VALUES (2, 'Все', 1, 1, 1)"));
    c.exec(QStringLiteral("INSERT INTO linksTreeContacts (id_tree, id_contacts) SELECT 2, g FROM generate_series(1, %1) g")
               .arg(kContacts));
    c.exec(QStringLiteral("SELECT tarvix_reset_identities()"));

    // The filter as the filter window saves it: step 1 "Поле 7 contains 1 and
    // Поле 2 above 50000", step 2 "Поле 1 (a guide) is Значение 7 or Поле 3
    // from 1 March 2020".
    struct Row { int step; const char* field; int ifing; const char* cr; const char* join; };
    const Row rows[] = {
        {1, "Поле 7", 9, "'1'", "И (все условия)"},
        {1, "Поле 2", 3, "'50000'", "И (все условия)"},
        {2, "Поле 1", 1, "'Значение 7'", "ИЛИ (одно из условий)"},
        {2, "Поле 3", 5, "'1/3/2020'", "И (все условия)"},
    };
    for (const Row& r : rows) {
        db::Query q(c, QStringLiteral("exec INSERT_STRINGFILTERS :@f, :@field, :@ifing, :@cr, :@join, 0, :@step, 1, 2, "
                                      "'', :@out OUTPUT"));
        q.setParam(QStringLiteral("f"), kFilter);
        q.setParam(QStringLiteral("field"), QString::fromUtf8(r.field));
        q.setParam(QStringLiteral("ifing"), r.ifing);
        q.setParam(QStringLiteral("cr"), QString::fromUtf8(r.cr));
        q.setParam(QStringLiteral("join"), QString::fromUtf8(r.join));
        q.setParam(QStringLiteral("step"), r.step);
        q.execSQL();
    }
    db::Query makes(c, QStringLiteral("exec FILTERS_MAKES :@f, :@err OUTPUT"));
    makes.setParam(QStringLiteral("f"), kFilter);
    makes.execSQL();
    c.exec(QStringLiteral("ANALYZE"));
}

// The same conditions written by hand: one statement, the guide texts joined
// as the filter's result shows them.
const char* const kRawSql =
    "SELECT coalesce(g1.Value, '') AS \"#edit1\", coalesce(g2.Value, '') AS \"#edit4\", k.* FROM ("
    " SELECT k.id_contacts, 1 AS step FROM Contacts k"
    "  WHERE k.id_contacts IN (SELECT id_contacts FROM linksTreeContacts WHERE id_tree = 2)"
    "    AND k.Edit7 ILIKE '%1%' AND k.Edit2 > 50000"
    " UNION ALL"
    " SELECT k.id_contacts, 2 FROM Contacts k LEFT JOIN MultiGuide g ON g.id::text = k.Edit1"
    "  WHERE k.id_contacts IN (SELECT id_contacts FROM linksTreeContacts WHERE id_tree = 2)"
    "    AND (lower(g.Value) = lower('Значение 7') OR k.DateEdit3 >= '2020-03-01')) m"
    " JOIN Contacts k ON k.id_contacts = m.id_contacts"
    " LEFT JOIN MultiGuide g1 ON g1.id::text = k.Edit1 LEFT JOIN MultiGuide g2 ON g2.id::text = k.Edit4"
    " ORDER BY m.step, m.id_contacts";

PGresult* rawFetch(PGconn* pg, qint64* ms)
{
    QElapsedTimer t;
    t.start();
    PGresult* res = PQexec(pg, kRawSql);
    *ms = t.elapsed();
    return res;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!bench::serverNamed())
        return 2;

    const bench::ThrowawayDatabase database(QStringLiteral("CRMbench_filter"));
    std::vector<qint64> rawTimes, ourTimes;
    bool same = false;
    int resultRows = 0, resultColumns = 0;
    {
        db::Connection c;
        c.open(database.params());
        buildData(c);

        db::Connection raw;
        raw.open(database.params());
        QList<qint64> ourIds;
        // Alternating raw, ours, ours, raw...; each path frees its rows before
        // the other one runs.
        for (int round = 0; round < 2 * kRuns; ++round) {
            if (bench::rawTurn(round)) {
                qint64 ms = 0;
                PQclear(rawFetch(raw.raw(), &ms));
                rawTimes.push_back(ms);
                continue;
            }
            db::Query q(c, QStringLiteral("exec SELECT_CONTACTS_IDFILTERS :@id_filters, :@id_user, :@KOL_STEP_SHOW"));
            q.setParam(QStringLiteral("id_filters"), kFilter);
            q.setParam(QStringLiteral("id_user"), 1);
            q.setParam(QStringLiteral("KOL_STEP_SHOW"), 0);
            QElapsedTimer t;
            t.start();
            q.open();
            ourTimes.push_back(t.elapsed());
            ourIds.clear();
            for (; !q.eof(); q.next())
                ourIds << q.fieldByName(QStringLiteral("id_contacts")).toLongLong();
            resultRows = q.recordCount();
            resultColumns = q.fieldNames().size();
        }

        // Outside the clock: our rows and the stored result against the raw rows.
        qint64 ms = 0;
        PGresult* res = rawFetch(raw.raw(), &ms);
        const int idColumn = PQfnumber(res, "id_contacts");
        QList<qint64> rawIds;
        for (int r = 0; r < PQntuples(res); ++r)
            rawIds << QByteArray(PQgetvalue(res, r, idColumn)).toLongLong();
        db::Query stored(c, QStringLiteral("select count(*) as n from FILTERS_RESULT where id_filters = %1").arg(kFilter));
        stored.open();
        same = PQresultStatus(res) == PGRES_TUPLES_OK && rawIds == ourIds && PQnfields(res) == resultColumns
            && stored.fieldByName(QStringLiteral("n")).toInt() == rawIds.size() && !rawIds.isEmpty();
        if (!same)
            std::fprintf(stderr, "ours: %lld rows x %d columns, raw: %d rows x %d columns (%s), stored %d\n",
                         qint64(ourIds.size()), resultColumns, PQntuples(res), PQnfields(res),
                         PQresultErrorMessage(res), stored.fieldByName(QStringLiteral("n")).toInt());
        PQclear(res);
    }
    if (!same) {
        std::fprintf(stderr, "the filter's rows differ from the hand-written statement's\n");
        return 1;
    }
    const qint64 bestRaw = bench::best(rawTimes);
    const qint64 bestOurs = bench::best(ourTimes);
    std::printf("contacts %d, fields %d, two steps, %d rows found, %d runs each, alternating\n", kContacts, kFields,
                resultRows, kRuns);
    std::printf("our rows are the hand-written statement's rows, and the stored result holds them\n");
    std::printf("hand-written statement over libpq: best %lld ms, median %lld ms\n", bestRaw, bench::median(rawTimes));
    std::printf("SELECT_CONTACTS_IDFILTERS through the layer: best %lld ms, median %lld ms\n", bestOurs, bench::median(ourTimes));
    std::printf("ratio %.2f\n", bench::ratio(bestOurs, bestRaw));
    return 0;
}
