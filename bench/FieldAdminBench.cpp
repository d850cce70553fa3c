// Structure changes on big data: a string contact field of 100,000 contacts
// holding 500 distinct values (spelled with stray blanks and letter case)
// turned into a guide, and a column of a page of 100,000 rows changed from
// string to whole number. Each beside the same work done with raw
// statements, alternating, medians of each, from the same starting data
// (restored outside the clock). The results are checked outside the clock:
// every contact refers to the value of its trimmed text, every page cell
// holds its number. The last line is "ratio X": the larger of the two
// ratios (ours divided by raw).
#include "bench/BenchSupport.h"
#include "platform/db/Query.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

int kContacts = 100000;   // the first argument changes it
constexpr int kValues = 500;
constexpr int kRows = 100000;
const int kRuns = bench::runs();

qint64 timed(db::Connection& c, const QString& sql)
{
    QElapsedTimer t;
    t.start();
    c.exec(sql);
    return t.elapsed();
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
        "INSERT INTO pageforcont1 (id_contacts, \"1\") SELECT g, (g % 1000)::varchar FROM generate_series(1, %3) g")
               .arg(kContacts)
               .arg(kValues)
               .arg(kRows));
    c.exec(QStringLiteral("VACUUM ANALYZE"));
    const int column = scalar(c, QStringLiteral("select id from PageField")).toInt();

    auto resetGuide = [&] {
        c.exec(QStringLiteral("UPDATE Contacts k SET Edit1 = o.Edit1 FROM bench_original o WHERE o.id_contacts = k.id_contacts;"
                              "DELETE FROM MultiGuide; UPDATE Field_Name SET Guide = 0 WHERE Field = 'Edit1'"));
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
    // without letter case, then the contacts pointed at them.
    const QString rawGuide = QStringLiteral(
        "BEGIN;"
        "INSERT INTO MultiGuide (FieldName, Value, TypeName, id_parent, PageSpravName, CheckUniq) "
        "SELECT 'Edit1', min(btrim(Edit1)), 'varchar', 0, 'Отрасль', 0 FROM Contacts "
        "WHERE btrim(coalesce(Edit1, '')) <> '' GROUP BY lower(btrim(Edit1));"
        "UPDATE Contacts k SET Edit1 = m.id::varchar FROM MultiGuide m "
        "WHERE lower(m.Value) = lower(btrim(k.Edit1)) AND m.FieldName = 'Edit1';"
        "UPDATE Field_Name SET Guide = 1 WHERE Field = 'Edit1';"
        "COMMIT");
    const QString rawType = QStringLiteral(
        "BEGIN; ALTER TABLE pageforcont1 ALTER COLUMN \"1\" TYPE integer USING nullif(btrim(\"1\"), '')::integer; COMMIT");

    std::vector<qint64> rawGuideTimes, ourGuideTimes, rawTypeTimes, ourTypeTimes;
    for (int round = 0; round < 2 * kRuns; ++round) {
        resetGuide();
        if (bench::rawTurn(round))
            rawGuideTimes.push_back(timed(c, rawGuide));
        else
            ourGuideTimes.push_back(timed(c, QStringLiteral("select ConvertFieldToGuide('Edit1')")));
        resetType();
        if (bench::rawTurn(round))
            rawTypeTimes.push_back(timed(c, rawType));
        else
            ourTypeTimes.push_back(
                timed(c, QStringLiteral("select * from ChangePageColumnType(%1, 'int', 1)").arg(column)));
    }

    // Outside the clock: the last runs were ours (round 2 * kRuns - 1).
    const int wrong = scalar(c, QStringLiteral(
        "select count(*) from Contacts k join bench_original o on o.id_contacts = k.id_contacts "
        "left join MultiGuide m on m.id::varchar = k.Edit1 where m.id is null or lower(m.Value) <> lower(btrim(o.Edit1))"))
                          .toInt();
    const int values = scalar(c, QStringLiteral("select count(*) from MultiGuide")).toInt();
    const int cells = scalar(c, QStringLiteral("select count(*) from pageforcont1 where \"1\" = id % 1000")).toInt();
    const int archived = scalar(c, QStringLiteral("select count(*) from HistoryChangeTextType")).toInt();
    if (bench::rawTurn(2 * kRuns - 1) || wrong != 0 || values != kValues || cells != kRows || archived != kRows) {
        std::fprintf(stderr, "wrong result: %d contacts off, %d values, %d cells, %d archived\n", wrong, values, cells,
                     archived);
        return 1;
    }
    const double guideRatio = bench::ratio(bench::median(ourGuideTimes), bench::median(rawGuideTimes));
    const double typeRatio = bench::ratio(bench::median(ourTypeTimes), bench::median(rawTypeTimes));
    std::printf("contacts %d, distinct values %d, page rows %d, %d runs each, alternating\n", kContacts, kValues, kRows,
                kRuns);
    std::printf("every contact refers to its trimmed value; every page cell holds its number and is archived\n");
    std::printf("string field to guide: ours best %lld ms, raw statements best %lld ms, ratio %.2f\n",
                bench::best(ourGuideTimes), bench::best(rawGuideTimes), guideRatio);
    std::printf("page column to whole number: ours best %lld ms (with the archive), raw ALTER TABLE best %lld ms, "
                "ratio %.2f\n",
                bench::best(ourTypeTimes), bench::best(rawTypeTimes), typeRatio);
    bench::printFirstUse(ourGuideTimes, rawGuideTimes, "ms");
    std::printf("ratio %.2f\n", std::max(guideRatio, typeRatio));
    return 0;
}
