// A saved filter of two steps over 100,000 contacts in 50 folders with 30
// user fields, three of them guide-backed. Step 1: a guide value and a date
// function; step 2: "содержит" on a text field within one folder. Prints the
// time of evaluating the filter and reading its display rows through the
// database layer (the filter runner's evaluation, then
// SELECT_CONTACTS_REFRESHFILTER as the main grid reads it) beside hand-written statements over bare libpq
// that write the same result and read the same rows, and checks that both
// agree value for value; the last line is "ratio X" (ours divided by the raw
// statements, medians of alternating runs, the first run of each side
// printed apart as the first use in the program). Runs against the server named by
// TARVIX_TEST_PGHOST/PGPORT in a throwaway database of its own.
#include "bench/BenchSupport.h"
#include "platform/db/Query.h"
#include "reports/FilterRun.h"
#include "sql/installer/SchemaInstaller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <libpq-fe.h>
#include <vector>

namespace {

int kContacts = 100000;   // the first argument changes it
constexpr int kFields = 30;
const int kRuns = bench::runs();
constexpr int kFilter = 1;

constexpr int kFolders = 50;
constexpr int kRawFilter = 2;

// 30 fields (text, numbers, dates; Edit1, Edit4 and Edit7 guide-backed) and
// the contacts, spread over folders 2..51 under the root.
void buildData(db::Connection& c)
{
    QStringList columns, values;
    for (int i = 1; i <= kFields; ++i) {
        const bench::UserField f = bench::userField(i);
        const bool guide = f.guide || i == 7;
        c.exec(QStringLiteral("ALTER TABLE Contacts ADD COLUMN %1 %2").arg(f.column, f.type));
        c.exec(QStringLiteral("INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('%1', 'Поле %2', %3)")
                   .arg(f.column).arg(i).arg(guide ? 1 : 0));
        columns << f.column;
        values << (i == 7 ? QStringLiteral("((g % 50) + 101)::text") : f.value);
    }
    c.exec(QStringLiteral("INSERT INTO MultiGuide (id, FieldName, Value) OVERRIDING SYSTEM VALUE "
                          "SELECT g, 'Edit1', 'Значение ' || g FROM generate_series(1, 50) g"));
    c.exec(QStringLiteral("INSERT INTO MultiGuide (id, FieldName, Value) OVERRIDING SYSTEM VALUE "
                          "SELECT 50 + g, 'Edit4', 'Вид ' || g FROM generate_series(1, 50) g"));
    c.exec(QStringLiteral("INSERT INTO MultiGuide (id, FieldName, Value) OVERRIDING SYSTEM VALUE "
                          "SELECT 100 + g, 'Edit7', 'Регион ' || g FROM generate_series(1, 50) g"));
    c.exec(QStringLiteral("INSERT INTO Contacts (id_contacts, %1) OVERRIDING SYSTEM VALUE SELECT g, %2 FROM generate_series(1, %3) g")
               .arg(columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))).arg(kContacts));
    c.exec(QStringLiteral("INSERT INTO tree (id_tree, name, id_parent, id_user, IntSort) OVERRIDING SYSTEM VALUE "
                          "SELECT 1 + g, 'Папка ' || g, 1, 1, g FROM generate_series(1, %1) g").arg(kFolders));
    c.exec(QStringLiteral("INSERT INTO linksTreeContacts (id_tree, id_contacts) SELECT 2 + (g % %2), g "
                          "FROM generate_series(1, %1) g").arg(kContacts).arg(kFolders));
    c.exec(QStringLiteral("SELECT tarvix_reset_identities()"));

    // The filter as the filter window saves it: step 1 "Поле 1 (a guide) is
    // Значение 7 and Поле 3 before a month ago", step 2 "Поле 10 contains 1"
    // in folder 5.
    struct Row { int step; const char* field; int ifing; const char* cr; int delta; int tree; };
    const Row rows[] = {
        {1, "Поле 1", 1, "'Значение 7'", 0, -1},
        {1, "Поле 3", 4, "{ДатаВремя}", -30, -1},
        {2, "Поле 10", 9, "'1'", 0, 5},
    };
    for (const Row& r : rows) {
        db::Query q(c, QStringLiteral("exec INSERT_STRINGFILTERS :@f, :@field, :@ifing, :@cr, 'И (все условия)', :@delta, "
                                      ":@step, 1, :@tree, '', :@out OUTPUT"));
        q.setParam(QStringLiteral("f"), kFilter);
        q.setParam(QStringLiteral("field"), QString::fromUtf8(r.field));
        q.setParam(QStringLiteral("ifing"), r.ifing);
        q.setParam(QStringLiteral("cr"), QString::fromUtf8(r.cr));
        q.setParam(QStringLiteral("delta"), r.delta);
        q.setParam(QStringLiteral("step"), r.step);
        q.setParam(QStringLiteral("tree"), r.tree);
        q.execSQL();
    }
    db::Query makes(c, QStringLiteral("exec FILTERS_MAKES :@f, :@err OUTPUT"));
    makes.setParam(QStringLiteral("f"), kFilter);
    makes.execSQL();
    c.exec(QStringLiteral("ANALYZE"));
}

// The same conditions written by hand: the result written as the filter's
// stored result, then the rows read back as the grid reads them.
const char* const kRawSql =
    "DELETE FROM FILTERS_RESULT WHERE id_filters = 2;"
    "INSERT INTO FILTERS_RESULT (id_filters, id_contacts) SELECT 2, m.id_contacts FROM ("
    " SELECT k.id_contacts, 1 AS step FROM Contacts k JOIN MultiGuide g ON g.id::text = k.Edit1"
    "  WHERE k.id_contacts IN (SELECT id_contacts FROM linksTreeContacts)"
    "    AND lower(g.Value) = lower('Значение 7') AND k.DateEdit3 < current_date - 30"
    " UNION ALL"
    " SELECT k.id_contacts, 2 FROM Contacts k"
    "  WHERE k.id_contacts IN (SELECT id_contacts FROM linksTreeContacts WHERE id_tree = 5)"
    "    AND k.Edit10 ILIKE '%1%') m"
    " ORDER BY m.step, m.id_contacts;"
    "SELECT k.*, coalesce(cc.Color, '0') AS UserColor FROM Contacts k"
    " LEFT JOIN ContactsColor cc ON cc.id_contacts = k.id_contacts"
    " WHERE k.id_contacts IN (SELECT r.id_contacts FROM FILTERS_RESULT r WHERE r.id_filters = 2)"
    " ORDER BY k.id_contacts";

PGresult* rawFetch(PGconn* pg, qint64* us)
{
    QElapsedTimer t;
    t.start();
    PGresult* res = PQexec(pg, kRawSql);
    *us = t.nsecsElapsed() / 1000;
    return res;
}

} // namespace

int main(int argc, char** argv)
{
    kContacts = bench::sizeArg(argc, argv, 1, kContacts);
    QCoreApplication app(argc, argv);
    if (!bench::serverNamed())
        return 2;

    const bench::ThrowawayDatabase database(QStringLiteral("CRMbench_filter"));
    bench::Series times;
    bool same = false;
    qint64 compared = 0;
    int resultRows = 0, resultColumns = 0;
    {
        db::Connection c;
        c.open(database.params());
        buildData(c);

        db::Connection raw;
        raw.open(database.params());
        QList<qint64> ourIds;
        db::ResultPtr ourRows;
        // Alternating raw, ours, ours, raw...; each path frees its rows before
        // the other one runs.
        for (int round = 0; round < 2 * kRuns; ++round) {
            if (bench::rawTurn(round)) {
                qint64 us = 0;
                PQclear(rawFetch(raw.raw(), &us));
                times.add(true, us);
                continue;
            }
            db::Query q(c, QString::fromLatin1(FilterRun::evaluationStatement));
            q.setParam(QStringLiteral("id_filters"), kFilter);
            q.setParam(QStringLiteral("id_user"), 1);
            q.setParam(QStringLiteral("KOL_STEP_SHOW"), 2);
            db::Query shown(c, QStringLiteral("exec SELECT_CONTACTS_REFRESHFILTER :@id_filters, :@id_user"));
            shown.setParam(QStringLiteral("id_filters"), kFilter);
            shown.setParam(QStringLiteral("id_user"), 1);
            const bench::Clock clock;
            q.open();
            shown.open();
            times.add(false, clock.us());
            ourRows = shown.result();
            ourIds.clear();
            for (; !shown.eof(); shown.next())
                ourIds << shown.fieldByName(QStringLiteral("id_contacts")).toLongLong();
            resultRows = shown.recordCount();
            resultColumns = shown.fieldNames().size();
        }

        // Outside the clock: our rows and the stored result against the raw rows.
        qint64 us = 0;
        PGresult* res = rawFetch(raw.raw(), &us);
        const int idColumn = PQfnumber(res, "id_contacts");
        QList<qint64> rawIds;
        for (int r = 0; r < PQntuples(res); ++r)
            rawIds << QByteArray(PQgetvalue(res, r, idColumn)).toLongLong();
        db::Query stored(c, QStringLiteral("select (select count(*) from FILTERS_RESULT where id_filters = %1) as n, "
                                           "(select count(*) from FILTERS_RESULT where id_filters = %2) as raw")
                                .arg(kFilter).arg(kRawFilter));
        stored.open();
        same = PQresultStatus(res) == PGRES_TUPLES_OK && rawIds == ourIds && PQnfields(res) == resultColumns
            && stored.fieldByName(QStringLiteral("n")).toInt() == stored.fieldByName(QStringLiteral("raw")).toInt()
            && !rawIds.isEmpty()
            && bench::holdsEveryValue(
                ourRows->rowCount(),
                [&](int row, const QString& column) { return ourRows->value(row, ourRows->columnIndex(column)); }, res,
                "id_contacts", &compared);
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
    std::printf("contacts %d in %d folders, fields %d (3 guide-backed), two steps, %d rows shown\n", kContacts, kFolders,
                kFields, resultRows);
    std::printf("our rows hold every value of the hand-written statement's (%lld compared), and the stored result "
                "holds them\n", compared);
    bench::printRatio(bench::report("the filter runner's evaluation and SELECT_CONTACTS_REFRESHFILTER through the layer "
                                    "against hand-written statements over libpq", times));
    return 0;
}
