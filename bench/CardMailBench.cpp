// The card's mail tab over stored letters, some of them exchanged with one
// contact, some read and some with attachments: the tab's list (its
// statement, the model, the folder filter, the grid and the first letter
// shown) beside a hand-written select of what it shows (the same letters
// through the indexes the store has, their shown columns and marks); checks
// that the tab shows every value of the raw rows. The last line is
// "ratio X" (the medians of alternating runs).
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

// What the tab shows of the contact's letters in the period, as a hand-written
// statement would read it: its received letters each once through the index
// of the first of its sender, recipient and copies that names its address,
// its letters filed for the user and the mailings sent to it, with the shown
// columns, the attachment and read marks (each through its index) and the
// text, newest first.
const char* kRaw =
    "with p as (select p.* from post_pop3 p where lower(replace(coalesce(p.\"from\", ''), ' ', '')) = 'c17@bench.ru' "
    "      and p.fromdatecreate between $1::timestamp and $2::timestamp and coalesce(p.imageindex, 0) <> 3 "
    "      union all "
    "      select p.* from post_pop3 p where lower(replace(coalesce(p.\"to\", ''), ' ', '')) = 'c17@bench.ru' "
    "      and lower(replace(coalesce(p.\"from\", ''), ' ', '')) <> 'c17@bench.ru' "
    "      and p.fromdatecreate between $1::timestamp and $2::timestamp and coalesce(p.imageindex, 0) <> 3 "
    "      union all "
    "      select p.* from post_pop3 p where p.id in (select t.id_post from post_pop3_to t "
    "          where lower(replace(coalesce(t.\"to\", ''), ' ', '')) = 'c17@bench.ru') "
    "      and lower(replace(coalesce(p.\"from\", ''), ' ', '')) <> 'c17@bench.ru' "
    "      and lower(replace(coalesce(p.\"to\", ''), ' ', '')) <> 'c17@bench.ru' "
    "      and p.fromdatecreate between $1::timestamp and $2::timestamp and coalesce(p.imageindex, 0) <> 3), "
    "mine as (select lower(trim(s.smtp_post_address)) as address from post_user_smtp s where s.id_user = 1) "
    "select p.imageindex, (coalesce(p.bitmultipart, 0) = 1 or x.one is not null)::int as resat, p.\"from\", p.\"to\", "
    "       p.subject, p.fromdatecreate, octet_length(p.body) as size, p.guid, p.body, p.id as id_post_pop3, "
    "       (r.one is not null)::int as bitread "
    "from p left join lateral (select 1 as one from post_pop3_attachment x where x.id_postdatabase = p.id limit 1) x on true "
    "left join lateral (select 1 as one from post_pop3_read r where r.guid = p.guid and r.id_user = 1 limit 1) r on true "
    "union all "
    "select d.imageindex, 0, d.\"from\", d.\"to\", d.subject, d.fromdatecreate, octet_length(d.body), d.guid, d.body, 0, "
    "       (r.one is not null)::int "
    "from post_database d "
    "left join lateral (select 1 as one from post_pop3_read r where r.guid = d.guid and r.id_user = 1 limit 1) r on true "
    "where d.id_contacts = 17 and d.id_user = 1 and d.fromdatecreate between $1::timestamp and $2::timestamp "
    "and ((d.imageindex = 1 and lower(trim(d.\"to\")) in (select address from mine)) "
    "     or (d.imageindex = 2 and lower(trim(d.\"from\")) in (select address from mine))) "
    "union all "
    "select 3, 1, o.usfrom, o.usto, o.subject, o.datetime, octet_length(o.body), o.guid, o.body, 0, "
    "       (r.one is not null)::int "
    "from outbox o "
    "left join lateral (select 1 as one from post_pop3_read r where r.guid = o.guid and r.id_user = 1 limit 1) r on true "
    "where o.id in (select h.id_outbox from outbox_history h where h.id_contacts = 17 and h.id_user = 1) "
    "and o.datetime between $1::timestamp and $2::timestamp "
    "order by 6 desc";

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
    // One letter in seven read by the user, one in eleven with an attachment.
    conn.exec(QStringLiteral("insert into POST_POP3_READ (id_user, guid) select 1, guid from POST_POP3 where id % 7 = 0"));
    conn.exec(QStringLiteral("insert into POST_POP3_ATTACHMENT (ID_POSTDATABASE, ShortFileName) "
                             "select id, 'a.txt' from POST_POP3 where id % 11 = 0"));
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
