// The mail history of one contact (SELECT_HISTORY_OUTBOX, as the card's
// letter list runs it) over stored, harvested and mailed letters with
// attachments and read marks, beside a raw select of the same letters and
// marks through the indexes they need; checks that both give the same
// letters with the same values. The last line is "ratio X" (the medians of
// alternating runs).
//
//   mail_history_bench [stored letters = 100000] [harvested = 50000] [mailed = 10000]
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

// The raw baseline: the contact's POP3 letters by its addresses (the address
// indexes of the store), its filed letters at the user's address and its
// mailing letters (the contact's index of the mailing links), then the
// attachment marks and the user's read marks of all of them at once, as a
// hand-written select with the contact's addresses known.
const char* kRaw =
    "with ids as (select a.id from post_pop3 a where lower(replace(coalesce(a.\"from\", ''), ' ', '')) = "
    "any('{s17@bench.ru,r17@bench.ru}') union select b.id from post_pop3 b where "
    "lower(replace(coalesce(b.\"to\", ''), ' ', '')) = any('{s17@bench.ru,r17@bench.ru}') union select t.id_post "
    "from post_pop3_to t where lower(replace(coalesce(t.\"to\", ''), ' ', '')) = any('{s17@bench.ru,r17@bench.ru}')), "
    "pop3 as (select p.* from post_pop3 p join ids on ids.id = p.id where coalesce(p.imageindex, 0) <> 3), "
    "filed as (select d.* from post_database d where d.id_contacts = 17 and d.id_user = 1 and d.\"to\" = 'me@crm.ru'), "
    "letters as (select p.id_user, p.\"from\", p.\"to\", p.subject, p.fromdatecreate, p.guid, p.body, p.imageindex, "
    "(x.id is not null or coalesce(p.bitmultipart, 0) = 1)::int as bigattachment from pop3 p left join "
    "(select distinct id_postdatabase as id from post_pop3_attachment where id_postdatabase in (select id from pop3)) x "
    "on x.id = p.id "
    "union all select d.id_user, d.\"from\", d.\"to\", d.subject, d.fromdatecreate, d.guid, d.body, d.imageindex, "
    "(x.id is not null)::int from filed d left join (select distinct id_postdatabase as id from post_attachment "
    "where id_postdatabase in (select id from filed)) x on x.id = d.id "
    "union all select o.id_user, o.usfrom, o.usto, o.subject, o.datetime, o.guid, o.body, 3, 0 "
    "from outbox o where o.id in (select h.id_outbox from outbox_history h where h.id_contacts = 17 and h.id_user = 1)) "
    "select l.*, (r.guid is not null)::int as bitread from letters l left join (select distinct guid from post_pop3_read "
    "where id_user = 1 and guid in (select guid from letters)) r on r.guid = l.guid order by l.fromdatecreate desc";

} // namespace

int main(int argc, char** argv)
{
    const int kStored = bench::sizeArg(argc, argv, 1, 100000);
    const int kHarvested = bench::sizeArg(argc, argv, 2, 50000);
    const int kMailed = bench::sizeArg(argc, argv, 3, 10000);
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
    // Every fifth stored and every fourth harvested letter has attachments,
    // every third is read; mailing letters go to every contact in turn.
    conn.exec(QStringLiteral(
        "update POST_POP3 set BitMultiPart = 1 where id % 10 = 5;"
        "insert into POST_POP3_ATTACHMENT (ID_POSTDATABASE, ShortFileName) select id, 'a' || k || '.pdf' "
        "from POST_POP3, generate_series(1, 2) k where id % 5 = 0;"
        "insert into POST_ATTACHMENT (id_postdatabase, shortfilename) select id, 'h.pdf' from POST_DATABASE where id % 4 = 0;"
        "insert into POST_POP3_READ (id_user, guid) select 1, guid from POST_POP3 where id % 3 = 0 "
        "union all select 1, guid from POST_DATABASE where id % 3 = 0;"));
    conn.exec(QStringLiteral(
        "insert into OUTBOX (id, id_user, datetime, UsFrom, UsTo, Subject, Body, ShortFileName, guid) "
        "select g, 1, timestamp '2025-01-01' + g * interval '1 minute', 'me@crm.ru', 's' || (g % %2) || '@bench.ru', "
        "'Mailing ' || g, repeat('Рассылка ', 40), '', '{M' || g || '}' from generate_series(1, %1) g;"
        "insert into OUTBOX_HISTORY (id_user, id_contacts, id_outbox) select 1, g % %2, g from generate_series(1, %1) g;"
        "insert into POST_POP3_READ (id_user, guid) select 1, guid from OUTBOX where id % 3 = 0;")
                  .arg(kMailed).arg(kAddresses));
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
    std::printf("stored letters %d, harvested %d, mailed %d, history of one contact: %d letters, %lld values compared\n",
                kStored, kHarvested, kMailed, letters, compared);
    bench::printRatio(bench::report("SELECT_HISTORY_OUTBOX against the indexed raw select", times));
    return 0;
}
