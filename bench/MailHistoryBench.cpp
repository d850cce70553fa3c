// The mail history of one contact (SELECT_HISTORY_OUTBOX, as the card's
// letter list runs it) over 100,000 stored letters and 50,000 harvested
// ones, beside a raw select of the same rows by exact address; checks that
// both give the same letters. The last line is "ratio X" (our best time
// divided by the raw best time; alternating runs). Runs against the server
// named by TARVIX_TEST_PGHOST/PGPORT in a throwaway database of its own.
#include "bench/BenchSupport.h"
#include "platform/db/Query.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <cstdio>

namespace {

constexpr int kStored = 100000;
constexpr int kHarvested = 50000;
constexpr int kAddresses = 2000;
constexpr int kRuns = 9;

// The raw baseline: the same POP3 letters by their exact addresses, and the
// contact's filed letters, with their bodies.
const char* kRaw =
    "select p.id, p.\"from\", p.\"to\", p.subject, p.fromdatecreate, p.guid, p.body from post_pop3 p "
    "where p.\"from\" in ('s17@bench.ru', 'r17@bench.ru') or p.\"to\" in ('s17@bench.ru', 'r17@bench.ru') "
    "or p.id in (select t.id_post from post_pop3_to t where t.\"to\" in ('s17@bench.ru', 'r17@bench.ru')) "
    "union all select d.id, d.\"from\", d.\"to\", d.subject, d.fromdatecreate, d.guid, d.body from post_database d "
    "where d.id_contacts = 17 and d.id_user = 1 and d.\"to\" = 'me@crm.ru' "
    "order by 5 desc";

} // namespace

int main(int argc, char** argv)
{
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

    std::vector<qint64> rawTimes, ourTimes;
    QSet<QString> ours, raw;
    for (int round = 0; round < 2 * kRuns; ++round) {
        QElapsedTimer t;
        if (bench::rawTurn(round)) {
            t.start();
            PGresult* res = PQexec(conn.raw(), kRaw);
            rawTimes.push_back(t.elapsed());
            if (PQresultStatus(res) != PGRES_TUPLES_OK) {
                std::fprintf(stderr, "raw select failed: %s\n", PQresultErrorMessage(res));
                return 1;
            }
            raw.clear();
            for (int r = 0; r < PQntuples(res); ++r)
                raw.insert(QString::fromUtf8(PQgetvalue(res, r, 5)));
            PQclear(res);
            continue;
        }
        t.start();
        db::Query q(conn, QStringLiteral("exec SELECT_HISTORY_OUTBOX :@id_user, :@id_contacts"));
        q.bind(QStringLiteral("id_user"), 1).bind(QStringLiteral("id_contacts"), 17).open();
        ourTimes.push_back(t.elapsed());
        ours.clear();
        for (; !q.eof(); q.next())
            ours.insert(q.fieldByName(QStringLiteral("guid")).toString());
    }
    if (ours != raw || ours.isEmpty()) {
        std::fprintf(stderr, "the history holds %lld letters, the raw select %lld\n", qint64(ours.size()), qint64(raw.size()));
        return 1;
    }
    const qint64 bestRaw = bench::best(rawTimes), bestOurs = bench::best(ourTimes);
    std::printf("stored letters %d, harvested %d, history of one contact: %lld letters, %d runs each, alternating\n",
                kStored, kHarvested, qint64(ours.size()), kRuns);
    std::printf("raw select by exact address: best %lld ms, median %lld ms\n", bestRaw, bench::median(rawTimes));
    std::printf("SELECT_HISTORY_OUTBOX: best %lld ms, median %lld ms\n", bestOurs, bench::median(ourTimes));
    std::printf("ratio %.2f\n", bench::ratio(bestOurs, bestRaw));
    return 0;
}
