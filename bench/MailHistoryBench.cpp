// The mail history of one contact (SELECT_HISTORY_OUTBOX, as the card's
// letter list runs it) over stored and harvested letters, beside a raw
// select of the same rows through the same address indexes; checks that both
// give the same letters with the same values. The last line is "ratio X" (the
// medians of alternating runs).
//
//   mail_history_bench [stored letters = 100000] [harvested = 50000]
//
// Runs against the server named by TARVIX_TEST_PGHOST/PGPORT in a throwaway
// database of its own.
#include "bench/BenchSupport.h"
#include "platform/db/Query.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <cstdio>

namespace {

constexpr int kAddresses = 2000;

// The raw baseline: the same POP3 letters by the contact's addresses, found
// through the address indexes the store has (lower case, without blanks),
// and the contact's filed letters, with their bodies.
const char* kRaw =
    "with ids as (select a.id from post_pop3 a where lower(replace(coalesce(a.\"from\", ''), ' ', '')) = "
    "any('{s17@bench.ru,r17@bench.ru}') union select b.id from post_pop3 b where "
    "lower(replace(coalesce(b.\"to\", ''), ' ', '')) = any('{s17@bench.ru,r17@bench.ru}') union select t.id_post "
    "from post_pop3_to t where lower(replace(coalesce(t.\"to\", ''), ' ', '')) = any('{s17@bench.ru,r17@bench.ru}')) "
    "select p.id_user, p.\"from\", p.\"to\", p.subject, p.fromdatecreate, p.guid, p.body, p.imageindex "
    "from post_pop3 p join ids on ids.id = p.id where coalesce(p.imageindex, 0) <> 3 "
    "union all select d.id_user, d.\"from\", d.\"to\", d.subject, d.fromdatecreate, d.guid, d.body, d.imageindex "
    "from post_database d where d.id_contacts = 17 and d.id_user = 1 and d.\"to\" = 'me@crm.ru' "
    "order by 5 desc";

} // namespace

int main(int argc, char** argv)
{
    const int kStored = bench::sizeArg(argc, argv, 1, 100000);
    const int kHarvested = bench::sizeArg(argc, argv, 2, 50000);
    QCoreApplication app(argc, argv);
    if (!bench::serverNamed())
        return 2;
    bench::TemporarySettings settings;
    const bench::ThrowawayDatabase database(QStringLiteral("CRMbench_mail_history"));
    db::Connection conn;
    conn.open(database.params());
    conn.exec(QStringLiteral("ALTER TABLE Contacts ADD COLUMN mail1 varchar(250)"));
    conn.exec(QStringLiteral("select INSERT_POST_FIELD('mail1')"));
    conn.exec(QStringLiteral("insert into Contacts (id_contacts, mail1) select g, 's' || g || '@bench.ru, R' || g || '@Bench.ru' "
                             "from generate_series(1, %1) g").arg(kAddresses));
    conn.exec(QStringLiteral("insert into POST_USER_SMTP (id_user, smtp_post_address) values (1, 'me@crm.ru')"));
    conn.exec(QStringLiteral(
        "insert into POST_POP3 (id_user, \"from\", \"to\", subject, body, fromdatecreate, guid, imageindex) "
        "select 1, case when g % 2 = 0 then 's' || ((g / 2) % %2) || '@bench.ru' else 'me@crm.ru' end, "
        "case when g % 2 = 0 then 'me@crm.ru' else 'r' || ((g / 2) % %2) || '@bench.ru' end, 'Letter ' || g, "
        "repeat('Текст письма ', 40), timestamp '2024-01-01' + g * interval '1 minute', '{S' || g || '}', "
        "case when g % 2 = 0 then 1 else 2 end from generate_series(1, %1) g").arg(kStored).arg(kAddresses));
    conn.exec(QStringLiteral(
        "insert into POST_POP3_TO (id_post, \"to\") select id, 'r' || ((id + 7) % %1) || '@bench.ru' "
        "from POST_POP3 where id % 10 = 0").arg(kAddresses));
    conn.exec(QStringLiteral(
        "insert into POST_DATABASE (id_contacts, id_user, \"from\", \"to\", subject, body, fromdatecreate, guid, imageindex) "
        "select g % %2, 1, 'h' || g || '@bench.ru', 'me@crm.ru', 'Harvested ' || g, repeat('Текст ', 40), "
        "timestamp '2023-01-01' + g * interval '1 minute', '{H' || g || '}', 1 from generate_series(1, %1) g")
                  .arg(kHarvested).arg(kAddresses));
    conn.exec(QStringLiteral("ANALYZE"));

    PGresult* raw = nullptr;
    std::unique_ptr<db::Query> ours;
    const bench::Series times = bench::alternate(
        bench::runs(),
        [&](int) {
            bench::Clock t;
            auto q = std::make_unique<db::Query>(conn, QStringLiteral("exec SELECT_HISTORY_OUTBOX :@id_user, :@id_contacts"));
            q->bind(QStringLiteral("id_user"), 1).bind(QStringLiteral("id_contacts"), 17).open();
            const qint64 us = t.us();
            ours = std::move(q);
            return us;
        },
        [&](int) {
            bench::Clock t;
            PGresult* res = PQexec(conn.raw(), kRaw);
            const qint64 us = t.us();
            PQclear(raw);
            raw = res;
            return us;
        });
    if (PQresultStatus(raw) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "raw select failed: %s\n", PQresultErrorMessage(raw));
        return 1;
    }
    qint64 compared = 0;
    const bool same = PQntuples(raw) > 0
                      && bench::holdsEveryValue(ours->recordCount(),
                                                [&](int row, const QString& column) { return ours->value(row, column); },
                                                raw, "guid", &compared);
    const int letters = PQntuples(raw);
    PQclear(raw);
    if (!same) {
        std::fprintf(stderr, "the history and the raw select differ\n");
        return 1;
    }
    std::printf("stored letters %d, harvested %d, history of one contact: %d letters, %lld values compared\n", kStored,
                kHarvested, letters, compared);
    bench::printRatio(bench::report("SELECT_HISTORY_OUTBOX against the indexed raw select", times));
    return 0;
}
