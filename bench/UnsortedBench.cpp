// The unsorted-mail views: 50,000 store letters and 100,000 contacts with one
// to three addresses each. Times the views "Новые" (the alarm statement with
// every unread letter) and "Неотсортированная" (the letters of no contact)
// beside a raw select of the same date window, and checks that the views
// hold every letter they should. Two runs: the administrator, and an
// ordinary user (a login of the user role only) whose role is denied 50
// folders holding 1,000 of the contacts, so that the mail store's row
// security leaves their letters out of every view; his baseline is the raw
// select of the same visible letters, unbound by it. The last line is
// "ratio X", the higher of the two (our best time divided by twice the raw
// best time; alternating runs). Runs against the server named by
// TARVIX_TEST_PGHOST/PGPORT in a throwaway database.
#include "bench/BenchSupport.h"
#include "platform/db/Query.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

constexpr int kLetters = 50000;
constexpr int kContacts = 100000;
constexpr int kRuns = 7;
constexpr int kDeniedFolders = 50;
constexpr int kDeniedContacts = 20;   // per denied folder: contacts 1..1,000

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

// The date window of the views: the last month, today included.
const QDateTime begin(QDate::currentDate().addMonths(-1), QTime(0, 0));
const QDateTime end = QDateTime(QDate::currentDate().addDays(1), QTime(0, 0)).addMSecs(-1);

struct Figures {
    qint64 bestRaw = 0, medianRaw = 0, bestOurs = 0, medianOurs = 0, bestNoSort = 0;
};

// What a run's views must hold: the letters of no contact in the window and
// every letter, of those the run may read.
struct Expected {
    qint64 visibleInWindow = 0, strangers = 0, letters = 0;
};

// The two views on `ours` as CRM user `userId` against the raw select of the
// window's letters on `raw`, leaving out `hiddenFilter` (an SQL condition);
// false, with the reason on stderr, when a view misses a letter or shows one
// too many.
bool measure(db::Connection& ours, db::Connection& raw, int userId, const QString& hiddenFilter,
             const Expected& expected, Figures* figures)
{
    const QString rawSql = QStringLiteral("select * from POST_POP3 where FromDateCreate between :@b and :@e %1 "
                                          "order by FromDateCreate desc").arg(hiddenFilter);
    std::vector<qint64> rawTimes, ourTimes, noSortTimes;
    for (int round = 0; round < 2 * kRuns; ++round) {
        QElapsedTimer clock;
        clock.start();
        if (bench::rawTurn(round)) {
            const qint64 n = rows(raw, rawSql, begin, end);
            rawTimes.push_back(clock.elapsed());
            if (n != expected.visibleInWindow) {
                std::fprintf(stderr, "the raw select holds %lld letters, not %lld\n", n, expected.visibleInWindow);
                return false;
            }
        } else {
            const qint64 unsorted = rows(ours, QStringLiteral("exec SELECT_POP3_NoSort :@b, :@e, %1").arg(userId), begin, end);
            noSortTimes.push_back(clock.elapsed());
            const qint64 fresh = rows(ours, QStringLiteral("exec SELECT_POP3_ALARM %1, 0, 1").arg(userId), begin, end);
            ourTimes.push_back(clock.elapsed());
            if (unsorted != expected.strangers || fresh != expected.letters) {
                std::fprintf(stderr, "the views hold %lld and %lld letters, not %lld and %lld\n", unsorted, fresh,
                             expected.strangers, expected.letters);
                return false;
            }
        }
    }
    *figures = {bench::best(rawTimes), bench::median(rawTimes), bench::best(ourTimes), bench::median(ourTimes),
                bench::best(noSortTimes)};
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
    c.exec(QStringLiteral("ANALYZE"));
    return id;
}

void print(const char* who, const Figures& f)
{
    std::printf("%s: raw select of the window: best %lld ms, median %lld ms\n", who, f.bestRaw, f.medianRaw);
    std::printf("%s: views \"Новые\" + \"Неотсортированная\": best %lld ms, median %lld ms "
                "(of these \"Неотсортированная\": best %lld ms)\n", who, f.bestOurs, f.medianOurs, f.bestNoSort);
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

    const QString window = QStringLiteral("select id from POST_POP3 where FromDateCreate between :@b and :@e ");
    Expected all;
    all.visibleInWindow = rows(conn, window, begin, end);
    all.strangers = rows(conn, window + QStringLiteral("and \"from\" like 'stranger%'"), begin, end);
    all.letters = kLetters;
    Figures admin;
    if (!measure(conn, conn, 1, QString(), all, &admin))
        return 1;

    // The ordinary user: a login of the user role only, made for this run.
    const QString password = QStringLiteral("bench-pw");
    const QString loginName = QStringLiteral("tx_bench_%1").arg(QCoreApplication::applicationPid());
    const int userId = addDeniedUser(conn, password);
    const QString hidden = QStringLiteral("\"from\" in (select 'c' || g || 'a@x.ru' from generate_series(1, %1) g)")
                               .arg(kDeniedFolders * kDeniedContacts);
    Expected visible = all;
    visible.visibleInWindow -= rows(conn, window + QStringLiteral("and ") + hidden, begin, end);
    visible.letters -= rows(conn, QStringLiteral("select id from POST_POP3 where ") + hidden, begin, end);
    conn.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(loginName));
    conn.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' IN ROLE tarvix_user").arg(loginName, password));
    Figures user;
    bool userDone = false;
    try {
        db::ConnectParams userParams = database.params();
        userParams.host = QStringLiteral("127.0.0.1");
        userParams.user = loginName;
        userParams.password = password;
        db::Connection ordinary;
        ordinary.open(userParams);
        db::Query signIn(ordinary, QStringLiteral("exec spCheckUser :@id, :@pwd, :@res OUTPUT"));
        signIn.setParam(QStringLiteral("id"), userId);
        signIn.setParam(QStringLiteral("pwd"), password);
        signIn.setParam(QStringLiteral("res"), 0);
        signIn.execSQL();
        if (signIn.paramValue(QStringLiteral("res")).toInt() != 1)
            std::fprintf(stderr, "user %d could not sign in\n", userId);
        else
            userDone = measure(ordinary, conn, userId, QStringLiteral("and not (%1)").arg(hidden), visible, &user);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the ordinary user's run failed: %s\n", e.what());
    }
    conn.exec(QStringLiteral("DROP ROLE %1").arg(loginName));
    if (!userDone)
        return 1;

    std::printf("letters %d, contacts %d, letters in the window %lld (of no contact %lld); "
                "the user is denied %lld of all letters\n",
                kLetters, kContacts, all.visibleInWindow, all.strangers, all.letters - visible.letters);
    print("administrator", admin);
    print("user denied 50 folders", user);
    std::printf("ratio %.2f\n", std::max(bench::ratio(admin.bestOurs, 2 * admin.bestRaw),
                                         bench::ratio(user.bestOurs, 2 * user.bestRaw)));
    return 0;
}
