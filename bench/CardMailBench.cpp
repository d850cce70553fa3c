// The card's mail tab over 100,000 stored letters, 300 of them exchanged
// with one contact: the tab's list (its statement, the model, the folder
// filter and the grid) beside the raw fetch of SELECT_HISTORY_OUTBOX for
// the same period. Checks that both give the same letters. The last line is
// "ratio X" (our best time divided by the raw best time; alternating runs).
// Runs against the server named by TARVIX_TEST_PGHOST/PGPORT in a throwaway
// database of its own.
#include "bench/BenchSupport.h"
#include "card/CardMailTab.h"
#include "shell/Session.h"
#include "shell/untMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

constexpr int kLetters = 100000;
constexpr int kOfContact = 300;
constexpr int kRuns = 9;

} // namespace

int main(int argc, char** argv)
{
    const auto surroundings = bench::start<QApplication>(argc, argv, QStringLiteral("CRMbench_card_mail"));
    if (!surroundings)
        return 2;
    const bench::ThrowawayDatabase& database = surroundings->database;
    TfrmMain main;
    main.mainADOConnection.open(database.params());
    CurrentUserId = 1;
    db::Connection& conn = main.mainADOConnection;
    conn.exec(QStringLiteral("ALTER TABLE Contacts ADD COLUMN mail1 varchar(250)"));
    conn.exec(QStringLiteral("select INSERT_POST_FIELD('mail1')"));
    conn.exec(QStringLiteral("insert into Contacts (id_contacts, mail1) select g, 'c' || g || '@bench.ru' "
                             "from generate_series(1, 1000) g"));
    // Every letter within the last 100 days; one in 333 with contact 17.
    conn.exec(QStringLiteral(
        "insert into POST_POP3 (id_user, \"from\", \"to\", subject, body, fromdatecreate, guid, imageindex) "
        "select 1, case when g % %2 = 0 then 'c17@bench.ru' else 'c' || (g % 997 + 100) || '@bench.ru' end, "
        "'me@crm.ru', 'Letter ' || g, repeat('Текст письма ', 40), "
        "now() - (g % 100) * interval '1 day' - (g % 1440) * interval '1 minute', '{B' || g || '}', 1 "
        "from generate_series(1, %1) g").arg(kLetters).arg(kLetters / kOfContact));
    conn.exec(QStringLiteral("ANALYZE"));

    const QDate begin = QDate::currentDate().addDays(-120);
    cardmail::MailPeriodEnd = QDate::currentDate();
    Registry(QStringLiteral("frmContacts\\PostDate")).writeString(QStringLiteral("DateBegin"), begin.toString(Qt::ISODate));
    TCardMailTab tab;
    tab.setContact(17);
    tab.resize(900, 600);
    tab.show();

    std::vector<qint64> rawTimes, ourTimes;
    int ours = 0, raw = 0;
    for (int round = 0; round < 2 * kRuns; ++round) {
        QElapsedTimer t;
        if (bench::rawTurn(round)) {
            t.start();
            db::Query q(conn, cardmail::lettersStatement());
            q.bind(QStringLiteral("id_user"), 1).bind(QStringLiteral("id_contacts"), 17);
            q.bind(QStringLiteral("DateBegin"), QDateTime(begin, QTime(0, 0)));
            q.bind(QStringLiteral("DateEnd"), QDateTime(QDate::currentDate().addDays(1), QTime(0, 0)));
            q.open();
            rawTimes.push_back(t.elapsed());
            raw = q.recordCount();
            continue;
        }
        t.start();
        tab.TabShown();
        QCoreApplication::processEvents();
        ourTimes.push_back(t.elapsed());
        ours = tab.rowCount();
    }
    if (ours != raw || ours != kOfContact) {
        std::fprintf(stderr, "the tab lists %d letters, the raw fetch %d, expected %d\n", ours, raw, kOfContact);
        return 1;
    }
    const qint64 bestRaw = bench::best(rawTimes), bestOurs = bench::best(ourTimes);
    std::printf("stored letters %d, the contact's %d, %d runs each, alternating\n", kLetters, ours, kRuns);
    std::printf("raw fetch of SELECT_HISTORY_OUTBOX: best %lld ms, median %lld ms\n", bestRaw, bench::median(rawTimes));
    std::printf("the card's mail tab (list, model, filter, grid, letter shown): best %lld ms, median %lld ms\n", bestOurs,
                bench::median(ourTimes));
    std::printf("ratio %.2f\n", bench::ratio(bestOurs, bestRaw));
    return 0;
}
