// The card's mail tab over stored letters, some of them exchanged with one
// contact: the tab's list (its statement, the model, the folder filter and
// the grid) beside a raw select of the same letters through the address
// indexes the store has; checks that the tab shows every value of the raw
// rows. The last line is "ratio X" (the medians of alternating runs).
//
//   card_mail_bench [stored letters = 100000] [the contact's = 300]
//
// Runs against the server named by TARVIX_TEST_PGHOST/PGPORT in a throwaway
// database of its own.
#include "bench/BenchSupport.h"
#include "card/CardMailTab.h"
#include "shell/Session.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

// The contact's letters in the period, found as the raw limit would find
// them: by the address index, newest first.
const char* kRaw =
    "select p.id_user, p.\"from\", p.\"to\", p.subject, p.fromdatecreate, p.guid, p.body, p.imageindex "
    "from post_pop3 p where lower(replace(coalesce(p.\"from\", ''), ' ', '')) = 'c17@bench.ru' "
    "and p.fromdatecreate between $1::timestamp and $2::timestamp order by p.fromdatecreate desc";

} // namespace

int main(int argc, char** argv)
{
    const int kLetters = bench::sizeArg(argc, argv, 1, 100000);
    const int kOfContact = std::min(kLetters, bench::sizeArg(argc, argv, 2, 300));
    const auto surroundings = bench::start<QApplication>(argc, argv, QStringLiteral("CRMbench_card_mail"));
    if (!surroundings)
        return 2;
    const bench::ThrowawayDatabase& database = surroundings->database;
    MainWindow main;
    main.mainADOConnection.open(database.params());
    currentUserId = 1;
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
    cardmail::mailPeriodEnd = QDate::currentDate();
    Registry(QStringLiteral("frmContacts\\PostDate")).writeString(QStringLiteral("DateBegin"), begin.toString(Qt::ISODate));
    ContactMailTab tab;
    tab.setContact(17);
    tab.resize(900, 600);
    tab.show();

    const QByteArray from = QDateTime(begin, QTime(0, 0)).toString(Qt::ISODate).toUtf8();
    const QByteArray to = QDateTime(QDate::currentDate().addDays(1), QTime(0, 0)).toString(Qt::ISODate).toUtf8();
    const char* params[] = {from.constData(), to.constData()};
    PGresult* raw = nullptr;
    const bench::Series times = bench::alternate(
        bench::runs(),
        [&](int) {
            bench::Clock t;
            tab.tabShown();
            QCoreApplication::processEvents();
            return t.us();
        },
        [&](int) {
            bench::Clock t;
            PGresult* res = PQexecParams(conn.raw(), kRaw, 2, nullptr, params, nullptr, nullptr, 0);
            const qint64 us = t.us();
            PQclear(raw);
            raw = res;
            return us;
        });
    qint64 compared = 0;
    const bool same = PQresultStatus(raw) == PGRES_TUPLES_OK && PQntuples(raw) > 0
                      && bench::holdsEveryValue(tab.rowCount(),
                                                [&](int row, const QString& column) {
                                                    return tab.rowValue(row, column.toUtf8().constData());
                                                },
                                                raw, "guid", &compared);
    const int ofContact = PQntuples(raw);
    PQclear(raw);
    if (!same) {
        std::fprintf(stderr, "the tab does not show the raw select's letters\n");
        return 1;
    }
    std::printf("stored letters %d, the contact's %d, %lld values compared\n", kLetters, ofContact, compared);
    bench::printRatio(bench::report("the card's mail tab (list, model, filter, grid, letter shown)", times));
    return 0;
}
