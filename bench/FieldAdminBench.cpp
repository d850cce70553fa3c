// Structure changes on big data: a string contact field of N contacts (the
// first argument, 100,000 when not given) holding 500 distinct values
// (spelled with stray blanks and letter case) turned into a guide, and a
// column of a page of one row a contact changed from string to whole
// number. Each beside the same work done with raw statements, alternating,
// medians of each (the first run of each side printed apart as the first
// use in the program), from the same starting data (restored outside the
// clock). The field starts as the routines that make a field leave it, with
// its search index; the raw statements make what ours makes: the guide
// field's index of guide ids, the page column's archive of its old values.
// The results are checked outside the clock: every contact refers to the
// value of its trimmed text, every page cell holds its number and is
// archived. The last line is "ratio X": the larger of the two ratios (ours
// divided by raw).
#include "bench/BenchSupport.h"
#include "platform/db/Query.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

int kContacts = 100000;   // the first argument changes it
constexpr int kValues = 500;
int kRows = 100000;       // one page row a contact
const int kRuns = bench::runs();

// Microseconds of one statement.
qint64 timed(db::Connection& c, const QString& sql)
{
    const bench::Clock clock;
    c.exec(sql);
    return clock.us();
}

QVariant scalar(db::Connection& c, const QString& sql)
{
    db::Query q(c, sql);
    q.open();
    return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().value(0));
}

} // namespace

int main(int argc, char** argv)
{
    kContacts = bench::sizeArg(argc, argv, 1, kContacts);
    kRows = kContacts;
    QCoreApplication app(argc, argv);
    if (!bench::serverNamed())
        return 2;
    const bench::ThrowawayDatabase database(QStringLiteral("CRMbench_fieldadmin"));
    db::Connection c;
    c.open(database.params());
    c.exec(QStringLiteral(
        "ALTER TABLE Contacts ADD COLUMN Edit1 varchar(250) DEFAULT '';"
        "INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('Edit1', 'Отрасль', 0);"
        "INSERT INTO Contacts (Edit1) SELECT CASE g % 3 WHEN 0 THEN 'Отрасль ' || (g % %2) "
        "WHEN 1 THEN ' отрасль ' || (g % %2) || ' ' ELSE 'ОТРАСЛЬ ' || (g % %2) END "
        "FROM generate_series(1, %1) g;"
        "CREATE TABLE bench_original AS SELECT id_contacts, Edit1 FROM Contacts;"
        "SELECT INSERT_PAGE_FIELD('1', 'Сумма', 'PageForCont1', 'строка', NULL);"
        "SELECT Insert_New_Page('PageForCont1', 'Оплаты', 0, 0, 1);"
        "INSERT INTO pageforcont1 (id_contacts, \"1\") SELECT g, (g % 1000)::varchar FROM generate_series(1, %3) g;"
        // The field's search index, as the routines that make a field make it.
        "SELECT tarvix_contact_search_index('Edit1')")
               .arg(kContacts)
               .arg(kValues)
               .arg(kRows));
    c.exec(QStringLiteral("VACUUM ANALYZE"));
    const int column = scalar(c, QStringLiteral("select id from PageField")).toInt();

    auto resetGuide = [&] {
        c.exec(QStringLiteral("UPDATE Contacts k SET Edit1 = o.Edit1 FROM bench_original o WHERE o.id_contacts = k.id_contacts;"
                              "DELETE FROM MultiGuide; UPDATE Field_Name SET Guide = 0 WHERE Field = 'Edit1';"
                              "DROP INDEX IF EXISTS contacts_guide_edit1"));
        c.exec(QStringLiteral("VACUUM ANALYZE Contacts"));
        c.exec(QStringLiteral("VACUUM ANALYZE MultiGuide"));
    };
    auto resetType = [&] {
        c.exec(QStringLiteral("ALTER TABLE pageforcont1 ALTER COLUMN \"1\" TYPE varchar(250);"
                              "UPDATE PageField SET StringType = 'varchar(250)'; DELETE FROM HistoryChangeTextType"));
        c.exec(QStringLiteral("VACUUM ANALYZE pageforcont1"));
        c.exec(QStringLiteral("VACUUM ANALYZE HistoryChangeTextType"));
    };
    // The raw guide conversion: the values grouped by their trimmed text
    // without letter case, then the contacts pointed at them and the index
    // of the guide ids the searches read.
    const QString rawGuide = QStringLiteral(
        "BEGIN;"
        "INSERT INTO MultiGuide (FieldName, Value, TypeName, id_parent, PageSpravName, CheckUniq) "
        "SELECT 'Edit1', min(btrim(Edit1)), 'varchar', 0, 'Отрасль', 0 FROM Contacts "
        "WHERE btrim(coalesce(Edit1, '')) <> '' GROUP BY lower(btrim(Edit1));"
        "UPDATE Contacts k SET Edit1 = m.id::varchar FROM MultiGuide m "
        "WHERE lower(m.Value) = lower(btrim(k.Edit1)) AND m.FieldName = 'Edit1';"
        "UPDATE Field_Name SET Guide = 1 WHERE Field = 'Edit1';"
        "CREATE INDEX contacts_guide_edit1 ON Contacts "
        "((CASE WHEN trim(Edit1::text) ~ '^[0-9]{1,9}$' THEN trim(Edit1::text)::integer ELSE 0 END));"
        "COMMIT");
    // The raw type change: the old values archived, then the column changed.
    const QString rawType = QStringLiteral(
        "BEGIN;"
        "INSERT INTO HistoryChangeTextType (id_page, DateChange, id_user, Field, Page, id_contacts, StrValue) "
        "SELECT id, date_trunc('minute', localtimestamp), 1, '1', 'pageforcont1', id_contacts::varchar, \"1\" "
        "FROM pageforcont1;"
        "ALTER TABLE pageforcont1 ALTER COLUMN \"1\" TYPE integer USING nullif(btrim(\"1\"), '')::integer;"
        "COMMIT");

    bench::Series guide, type;
    for (int round = 0; round < 2 * kRuns; ++round) {
        const bool baseline = bench::rawTurn(round);
        resetGuide();
        guide.add(baseline, timed(c, baseline ? rawGuide : QStringLiteral("select ConvertFieldToGuide('Edit1')")));
        resetType();
        type.add(baseline, timed(c, baseline ? rawType
                                             : QStringLiteral("select * from ChangePageColumnType(%1, 'int', 1)").arg(column)));
    }

    // Outside the clock: the last runs were ours (round 2 * kRuns - 1).
    const int wrong = scalar(c, QStringLiteral(
        "select count(*) from Contacts k join bench_original o on o.id_contacts = k.id_contacts "
        "left join MultiGuide m on m.id::varchar = k.Edit1 where m.id is null or lower(m.Value) <> lower(btrim(o.Edit1))"))
                          .toInt();
    const int values = scalar(c, QStringLiteral("select count(*) from MultiGuide")).toInt();
    const int cells = scalar(c, QStringLiteral("select count(*) from pageforcont1 where \"1\" = id % 1000")).toInt();
    const int archived = scalar(c, QStringLiteral("select count(*) from HistoryChangeTextType h join pageforcont1 p "
                                                  "on p.id = h.id_page and h.StrValue = (p.\"1\")::varchar")).toInt();
    const bool indexed = scalar(c, QStringLiteral("select to_regclass('contacts_guide_edit1') is not null "
                                                  "and to_regclass('contacts_search_edit1') is not null")).toBool();
    if (bench::rawTurn(2 * kRuns - 1) || wrong != 0 || values != kValues || cells != kRows || archived != kRows
        || !indexed) {
        std::fprintf(stderr, "wrong result: %d contacts off, %d values, %d cells, %d archived, indexes %s\n", wrong,
                     values, cells, archived, indexed ? "made" : "missing");
        return 1;
    }
    std::printf("contacts %d, distinct values %d, page rows %d\n", kContacts, kValues, kRows);
    std::printf("every contact refers to its trimmed value and the guide ids are indexed; every page cell holds its "
                "number and is archived\n");
    const double guideRatio = bench::report("string field to guide, ours against raw statements", guide);
    const double typeRatio =
        bench::report("page column to whole number (with the archive), ours against raw statements", type);
    bench::printRatio(std::max(guideRatio, typeRatio));
    return 0;
}
