// The unsorted-mail views: 50,000 store letters and 100,000 contacts with one
// to three addresses each. Times the views "Новые" (the alarm statement with
// every unread letter) and "Неотсортированная" (the letters of no contact)
// beside a raw select of the same date window, and checks that the views
// hold every letter they should; the last line is "ratio X" (our best time
// divided by twice the raw best time; alternating runs). Runs against the
// server named by TARVIX_TEST_PGHOST/PGPORT in a throwaway database.
#include "bench/BenchSupport.h"
#include "platform/db/Query.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

constexpr int kLetters = 50000;
constexpr int kContacts = 100000;
constexpr int kRuns = 7;

qint64 rows(db::Connection& conn, const QString& sql, const QDateTime& begin, const QDateTime& end)
{
    db::Query q(conn, sql);
    if (sql.contains(QLatin1String(":@b")))
        q.bind(QStringLiteral("b"), begin).bind(QStringLiteral("e"), end);
    q.open();
    qint64 n = 0;
    for (; !q.eof(); q.next())
        ++n;
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!bench::serverNamed())
        return 2;
    bench::TemporarySettings settings;
    const bench::ThrowawayDatabase database(QStringLiteral("CRMbench_unsorted"));
    db::Connection conn;
    conn.open(database.params());
    conn.exec(QStringLiteral("alter table Contacts add column email varchar(250)"));
    conn.exec(QStringLiteral("insert into POST_FIELD (Field) values ('email')"));
    // Contact i has the addresses c<i>a@x.ru[, c<i>b@y.ru[, c<i>c@z.ru]].
    conn.exec(QStringLiteral(
        "insert into Contacts (email) select concat_ws(', ', 'c' || g || 'a@x.ru', "
        " case when g % 3 > 0 then 'C' || g || 'b@y.ru' end, case when g % 3 = 2 then 'c' || g || 'c@z.ru' end) "
        "from generate_series(1, %1) g").arg(kContacts));
    // Letter i: every third from a contact's second or first address, the rest from strangers.
    conn.exec(QStringLiteral(
        "insert into POST_POP3 (id_user, \"from\", \"to\", Subject, Body, FromDateCreate, guid, ImageIndex) "
        "select 1, case when g % 3 = 0 then 'c' || (g % %2 + 1) || 'a@x.ru' else 'stranger' || g || '@q.ru' end, "
        " 'me@crm.ru', 'Letter ' || g, repeat('text ', 40), now() - (g % 60) * interval '1 day', "
        " '{' || upper(gen_random_uuid()::text) || '}', 1 from generate_series(1, %1) g").arg(kLetters).arg(kContacts));
    conn.exec(QStringLiteral("analyze"));

    const QDateTime begin(QDate::currentDate().addMonths(-1), QTime(0, 0));
    const QDateTime end = QDateTime(QDate::currentDate().addDays(1), QTime(0, 0)).addMSecs(-1);
    const qint64 inWindow = rows(conn, QStringLiteral("select id from POST_POP3 where FromDateCreate between :@b and :@e"), begin, end);
    const qint64 strangers = rows(conn, QStringLiteral("select id from POST_POP3 where FromDateCreate between :@b and :@e "
                                                       "and \"from\" like 'stranger%'"), begin, end);
    std::vector<qint64> rawTimes, ourTimes, noSortTimes;
    bool complete = true;
    for (int round = 0; round < 2 * kRuns; ++round) {
        QElapsedTimer clock;
        clock.start();
        if (bench::rawTurn(round)) {
            const qint64 n = rows(conn, QStringLiteral("select * from POST_POP3 where FromDateCreate between :@b and :@e "
                                                       "order by FromDateCreate desc"), begin, end);
            rawTimes.push_back(clock.elapsed());
            complete = complete && n == inWindow;
        } else {
            const qint64 unsorted = rows(conn, QStringLiteral("exec SELECT_POP3_NoSort :@b, :@e, 1"), begin, end);
            noSortTimes.push_back(clock.elapsed());
            const qint64 fresh = rows(conn, QStringLiteral("exec SELECT_POP3_ALARM 1, 0, 1"), begin, end);
            ourTimes.push_back(clock.elapsed());
            complete = complete && unsorted == strangers && fresh == kLetters;
        }
    }
    std::printf("letters %d, contacts %d, letters in the window %lld (of no contact %lld)\n", kLetters, kContacts,
                inWindow, strangers);
    std::printf("raw select of the window: best %lld ms, median %lld ms\n", bench::best(rawTimes), bench::median(rawTimes));
    std::printf("views \"Новые\" + \"Неотсортированная\": best %lld ms, median %lld ms\n", bench::best(ourTimes),
                bench::median(ourTimes));
    std::printf("of these \"Неотсортированная\": best %lld ms\n", bench::best(noSortTimes));
    if (!complete) {
        std::printf("a view does not hold every letter it should\n");
        return 1;
    }
    std::printf("ratio %.2f\n", bench::ratio(bench::best(ourTimes), 2 * bench::best(rawTimes)));
    return 0;
}
