// The unsorted-mail views: 50,000 store letters and 100,000 contacts with one
// to three addresses each. Times the views "Новые" (the alarm statement with
// every unread letter) and "Неотсортированная" (the letters of no contact in
// the date window) beside raw selects of exactly their rows: the raw selects
// read the same letters with the same columns in the same order, knowing
// from the way the letters are made which contact's a letter is (a
// contact's letter is from its first address, 'c<contact>a@x.ru') instead of
// looking the addresses up, and reading the letters of no contact by the
// flags the store keeps with each letter, through their index. After the
// timing the two paths must give the same values, cell by cell; every
// timed run checks its row counts, which are
// counted apart from the letters' addresses. Two runs: the administrator,
// and an ordinary user (a login of the user role only) whose role is
// denied 50 folders holding 1,000 of the contacts, so that the mail store's
// row security leaves their letters out of every view. The views run on
// each one's own connection; the raw selects on the administrator's (the
// owner's login, bound by no row rule), the user's leaving out his hidden
// letters by hand, so that the user's ratio shows what his row rules
// cost. The plans of the raw selects are printed and checked to hold no
// row rule. The data are vacuumed, analysed and checkpointed before each
// run, so that both paths read settled pages with settled statistics. The
// last line is "ratio X", the higher of the two (our median time of both
// views divided by the raw median time of both; alternating runs, the
// first of each side, the first use on the connection, printed apart);
// the user's views against the administrator's are printed before it.
//
// With "hidden" as the third argument the contacts' e-mail field is hidden
// from the ordinary user as well: the index of addresses shows him none,
// so that every letter he reads is unsorted for him and none has a contact,
// and the store's rule tells his hidden letters with the owner's rights.
//
//   unsorted_bench [letters = 50000] [contacts = 100000] [hidden]
// Runs against the
// server named by TARVIX_TEST_PGHOST/PGPORT in a throwaway database.
#include "bench/BenchSupport.h"
#include "platform/db/Query.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <cstdio>

namespace {

int kLetters = 50000;
int kContacts = 100000;
bool kFieldHidden = false;   // the e-mail field hidden from the ordinary user
const int kRuns = bench::runs();   // timed runs of each path, alternating
constexpr int kDeniedFolders = 50;
constexpr int kDeniedContacts = 20;   // per denied folder: contacts 1..1,000

// The date window of the views: the last month, today included.
const QDateTime begin(QDate::currentDate().addMonths(-1), QTime(0, 0));
const QDateTime end = QDateTime(QDate::currentDate().addDays(1), QTime(0, 0)).addMSecs(-1);

db::Query opened(db::Connection& conn, const QString& sql)
{
    db::Query q(conn, sql);
    if (sql.contains(QLatin1String(":@b")))
        q.bind(QStringLiteral("b"), begin).bind(QStringLiteral("e"), end);
    q.open();
    return q;
}

qint64 rows(db::Connection& conn, const QString& sql)
{
    db::Query q = opened(conn, sql);
    qint64 n = 0;
    for (; !q.eof(); q.next())
        ++n;
    return n;
}

// A digest of a result's column names and types and of every value, row by
// row, as the server sent it.
QByteArray digest(db::Connection& conn, const QString& sql, qint64* count)
{
    const db::Query q = opened(conn, sql);
    const db::ResultPtr r = q.result();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (int col = 0; col < r->columnCount(); ++col) {
        hash.addData(r->columnName(col).toLower().toUtf8());
        hash.addData(QByteArray::number(r->columnOid(col)));
    }
    for (int row = 0; row < r->rowCount(); ++row) {
        for (int col = 0; col < r->columnCount(); ++col) {
            const QByteArrayView text = r->rawText(row, col);
            hash.addData(r->isNull(row, col) ? QByteArray("\1null") : QByteArray::number(text.size()));
            hash.addData(text);
        }
    }
    *count = r->rowCount();
    return hash.result();
}

struct Figures {
    bench::Series both, noSort;   // both views; "Неотсортированная" alone
};

// A view as the window calls it and the raw select of its rows; how many
// rows both must give.
struct View {
    const char* name;
    QString ours, raw;
    qint64 rows = 0;
};

// The two views on `conn` against their raw selects on `rawConn`; false,
// with the reason on stderr, when a view's values differ from its raw
// select's or a run gives another number of rows.
bool measure(db::Connection& conn, db::Connection& rawConn, const View (&views)[2], Figures* figures)
{
    // Timed first, so that the first round is the views' first use on this
    // connection; the values are compared afterwards.
    for (int round = 0; round < 2 * kRuns; ++round) {
        const bool rawTurn = bench::rawTurn(round);
        const bench::Clock clock;
        for (const View& v : views) {
            const qint64 n = rawTurn ? rows(rawConn, v.raw) : rows(conn, v.ours);
            if (&v == &views[0])
                figures->noSort.add(rawTurn, clock.us());
            if (n != v.rows) {
                std::fprintf(stderr, "%s \"%s\" gives %lld letters, not %lld\n", rawTurn ? "the raw select of" : "the view",
                             v.name, n, v.rows);
                return false;
            }
        }
        figures->both.add(rawTurn, clock.us());
    }
    for (const View& v : views) {
        qint64 ourRows = 0, rawRows = 0;
        const QByteArray ourValues = digest(conn, v.ours, &ourRows);
        if (ourValues != digest(rawConn, v.raw, &rawRows) || ourRows != v.rows || rawRows != v.rows) {
            std::fprintf(stderr, "\"%s\" gives %lld letters, its raw select %lld, not %lld each with the same values\n",
                         v.name, ourRows, rawRows, v.rows);
            return false;
        }
    }
    return true;
}

// The views of CRM user `userId` and their raw selects, which leave out
// the letters `hidden` (an SQL condition on a letter; "false": none).
// Every letter is received, none read or set aside, and only a contact's
// first address sends letters: "Новые" gives each letter once, with its
// contact when it is from one.
void makeViews(int userId, const QString& hidden, View (&views)[2], bool fieldHidden = false)
{
    const QString columns = QStringLiteral(
        "id, id_user, \"from\", \"to\", subject, body, FromDateCreate, guid, imageindex, title, %1, "
        "Full_Message, CharSet, BitMultiPart, MessageId, coalesce(bitSeparate, 0)::smallint as bitSeparate");
    views[0].name = "Неотсортированная";
    views[0].ours = QStringLiteral("exec SELECT_POP3_NoSort :@b, :@e, %1").arg(userId);
    // Without the e-mail field every letter he reads is of no contact to him.
    views[0].raw = QStringLiteral("select %1 from POST_POP3 where FromDateCreate between :@b and :@e "
                                  "and %2 and guid is not null "
                                  "order by FromDateCreate desc, id desc")
                       .arg(columns.arg(QStringLiteral("(guid in (select r.guid from POST_POP3_READ r where "
                                                       "r.id_user = %1))::integer::smallint as bitread").arg(userId)),
                            fieldHidden ? QStringLiteral("not (%1)").arg(hidden)
                                        : QStringLiteral("not from_contact and not to_contact"));
    views[1].name = "Новые";
    views[1].ours = QStringLiteral("exec SELECT_POP3_ALARM %1, 0, 1").arg(userId);
    views[1].raw = QStringLiteral("select %1, %3 as id_contacts "
                                  "from POST_POP3 where not (%2) order by id")
                       .arg(columns.arg(QStringLiteral("coalesce(bitRead, 0)::smallint as bitRead")), hidden,
                            fieldHidden ? QStringLiteral("null::integer")
                                        : QStringLiteral("case when \"from\" like 'c%a@x.ru' then "
                                                         "substr(\"from\", 2, length(\"from\") - 7)::integer end"));
}

// The plans of the raw selects on the administrator's connection, printed;
// false, with the reason on stderr, when one holds a row rule or a routine
// of ours (the baseline must be the bare select).
bool rawPlansBare(db::Connection& admin, const View (&views)[2], const char* who)
{
    for (const View& v : views) {
        db::Query q = opened(admin, QStringLiteral("explain ") + v.raw);
        QString plan;
        for (; !q.eof(); q.next())
            plan += q.result()->value(q.recNo(), 0).toString() + QLatin1Char('\n');
        std::printf("%s: the raw select of \"%s\" on the administrator's connection:\n%s", who, v.name, qPrintable(plan));
        if (plan.contains(QLatin1String("tarvix_")) || plan.contains(QLatin1String("contact_mail_address"))) {
            std::fprintf(stderr, "the raw select of \"%s\" is not bare\n", v.name);
            return false;
        }
    }
    return true;
}

// Folders under the root holding contacts 1..1,000, closed to a new role of
// a new CRM user who sees everything else. His id.
int addDeniedUser(db::Connection& c, const QString& password)
{
    c.exec(QStringLiteral("INSERT INTO tree (name, id_parent, id_user, IntSort) "
                          "SELECT 'Закрыто ' || g, 1, 1, g FROM generate_series(1, %1) g").arg(kDeniedFolders));
    c.exec(QStringLiteral("INSERT INTO linksTreeContacts (id_tree, id_contacts) "
                          "SELECT t.id_tree, (t.n - 1) * %1 + k FROM (SELECT id_tree, row_number() OVER (ORDER BY id_tree) n "
                          "FROM tree WHERE name LIKE 'Закрыто %') t, generate_series(1, %1) k").arg(kDeniedContacts));
    const auto [id, idRole] = bench::addUserInRoleOfHisOwn(c, password);
    c.exec(QStringLiteral("DELETE FROM tTreeDen WHERE id_role = %1").arg(idRole));
    c.exec(QStringLiteral("INSERT INTO tTreeDen (id_tree, id_role, Den, ReadOnly) "
                          "SELECT id_tree, %1, CASE WHEN name LIKE 'Закрыто %' THEN 0 ELSE 1 END, 0 FROM tree").arg(idRole));
    c.exec(QStringLiteral("INSERT INTO tColumnRole (id_role, id_column, OnlyRead) SELECT %1, f.id, 0 FROM Field_Name f")
               .arg(idRole));
    // A field no role of his is given is hidden from him.
    if (kFieldHidden)
        c.exec(QStringLiteral("INSERT INTO Field_Name (Field, Field_Name) VALUES ('email', 'E-mail')"));
    return id;
}

// Pages, their visibility and the statistics settled, and nothing of the
// load left for the server to write while the paths are timed.
void settle(db::Connection& c)
{
    c.exec(QStringLiteral("VACUUM ANALYZE"));
    c.exec(QStringLiteral("CHECKPOINT"));
}

// Prints the figures of `who` and returns the median ratio of both views.
double print(const char* who, const Figures& f)
{
    std::printf("%s: every value of both views is their raw selects'\n", who);
    bench::report(qPrintable(QStringLiteral("%1: view \"Неотсортированная\" against its raw select").arg(QLatin1String(who))),
                  f.noSort);
    return bench::report(
        qPrintable(QStringLiteral("%1: views \"Новые\" + \"Неотсортированная\" against their raw selects").arg(QLatin1String(who))),
        f.both);
}

} // namespace

int main(int argc, char** argv)
{
    kLetters = bench::sizeArg(argc, argv, 1, kLetters);
    kContacts = bench::sizeArg(argc, argv, 2, kContacts);
    kFieldHidden = argc > 3 && QByteArray(argv[3]) == "hidden";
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
    settle(conn);

    const QString window = QStringLiteral("select id from POST_POP3 where FromDateCreate between :@b and :@e ");
    const qint64 inWindow = rows(conn, window);
    const qint64 strangers = rows(conn, window + QStringLiteral("and \"from\" like 'stranger%'"));
    View views[2];
    makeViews(1, QStringLiteral("false"), views);
    views[0].rows = strangers;
    views[1].rows = kLetters;
    // The first administrator "user", whose password is empty.
    Figures admin;
    if (!rawPlansBare(conn, views, "administrator") || !bench::signInCrmUser(conn, 1, QString())
        || !measure(conn, conn, views, &admin))
        return 1;

    // The ordinary user: a login of the user role only, made for this run.
    const QString password = QStringLiteral("bench-pw");
    const QString loginName = QStringLiteral("tx_bench_%1").arg(QCoreApplication::applicationPid());
    const int userId = addDeniedUser(conn, password);
    const QString hidden = QStringLiteral("\"from\" in (select 'c' || g || 'a@x.ru' from generate_series(1, %1) g)")
                               .arg(kDeniedFolders * kDeniedContacts);
    const qint64 denied = rows(conn, QStringLiteral("select id from POST_POP3 where ") + hidden);
    // His hidden letters left out by hand: those from the first address of
    // a contact of the closed folders.
    makeViews(userId, hidden, views, kFieldHidden);
    // No stranger's letter is hidden; without the e-mail field all he reads
    // of the window is unsorted.
    views[0].rows = kFieldHidden ? rows(conn, window + QStringLiteral("and not (%1)").arg(hidden)) : strangers;
    views[1].rows = kLetters - denied;
    settle(conn);
    conn.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(loginName));
    conn.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' IN ROLE tarvix_user").arg(loginName, password));
    Figures user;
    bool userDone = false;
    try {
        // Both paths on his connection, as for the administrator.
        db::ConnectParams userParams = database.params();
        userParams.user = loginName;
        userParams.password = password;
        db::Connection ordinary;
        ordinary.open(userParams);
        userDone = rawPlansBare(conn, views, "user denied 50 folders") && bench::signInCrmUser(ordinary, userId, password)
                   && measure(ordinary, conn, views, &user);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the ordinary user's run failed: %s\n", e.what());
    }
    conn.exec(QStringLiteral("DROP ROLE %1").arg(loginName));
    if (!userDone)
        return 1;

    std::printf("letters %d, contacts %d, letters in the window %lld (of no contact %lld); "
                "the user is denied %lld of all letters%s\n", kLetters, kContacts, inWindow, strangers, denied,
                kFieldHidden ? "; the e-mail field is hidden from him" : "");
    const double adminRatio = print("administrator", admin);
    const double userRatio = print("user denied 50 folders", user);
    std::printf("the user's views against the administrator's: median %.2f ms against %.2f ms, ratio %.2f\n",
                bench::median(user.both.ours) / 1000.0, bench::median(admin.both.ours) / 1000.0,
                bench::ratio(bench::median(user.both.ours), bench::median(admin.both.ours)));
    bench::printRatio(std::max(adminRatio, userRatio));
    return 0;
}
