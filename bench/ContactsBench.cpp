// The contacts grid of a big folder: 100,000 contacts with 30 user fields
// in one folder of a company database. Prints the time from choosing the
// folder in the tree to a painted grid, beside a hand-written select of the
// same rows fetched with bare libpq (the folder's links through their folder
// index, the contacts, the two guide fields' texts and the colour mark; its
// plan printed and checked), and checks that the grid holds every value of it.
// Two runs: the administrator, and an ordinary user (a login of the user
// role only) whose role is denied 50 other folders holding contacts of their
// own, so that the folder rights of the database are checked on every row;
// his baseline is the same select on the same kind of connection (loopback
// TCP) under his own login, signed in the same way, under the same row rules.
// The last line is "ratio X", the higher of the two (the medians of ours and
// of the raw fetch, alternating runs each, both started with no earlier
// result held).
//
//   contacts_bench [contacts = 100000]
//
// Runs against the server named by TARVIX_TEST_PGHOST/PGPORT in a throwaway
// database of its own.
#include "bench/BenchGrid.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/TreeList.h"
#include "shell/LoginCore.h"
#include "shell/MainWindow.h"
#include "sql/installer/SchemaInstaller.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTreeView>
#include <cstdio>

namespace {

int kContacts = 100000;
constexpr int kFields = 30;
const int kRuns = bench::runs();
constexpr int kDeniedFolders = 50;
constexpr int kDeniedContacts = 20;   // per denied folder

struct Figures {
    bench::Series times;
    qint64 compared = 0;
};

// Folders 3.. under the root, each with contacts of its own and a few of the
// big folder's, closed to a new role of an ordinary user who sees the big
// folder; the user's card design and field rights are the administrator's.
// His id.
int addDeniedUser(db::Connection& c, const QString& password)
{
    c.exec(QStringLiteral("INSERT INTO tree (id_tree, name, id_parent, id_user, IntSort) OVERRIDING SYSTEM VALUE "
                          "SELECT 2 + g, 'Закрыто ' || g, 1, 1, 1 + g FROM generate_series(1, %1) g")
               .arg(kDeniedFolders));
    c.exec(QStringLiteral("INSERT INTO Contacts (id_contacts, Edit1) OVERRIDING SYSTEM VALUE "
                          "SELECT %1 + g, ((g % 50) + 1)::text FROM generate_series(1, %2) g")
               .arg(kContacts).arg(kDeniedFolders * kDeniedContacts));
    c.exec(QStringLiteral("INSERT INTO linksTreeContacts (id_tree, id_contacts) "
                          "SELECT 3 + (g - 1) / %1, %2 + g FROM generate_series(1, %3) g "
                          "UNION ALL SELECT 3 + g % %4, g * 997 FROM generate_series(1, 100) g")
               .arg(kDeniedContacts).arg(kContacts).arg(kDeniedFolders * kDeniedContacts).arg(kDeniedFolders));
    const auto [id, idRole] = bench::addUserInRoleOfHisOwn(c, password);
    c.exec(QStringLiteral("INSERT INTO tTreeDen (id_tree, id_role, Den, ReadOnly) "
                          "SELECT t.id_tree, %1, CASE WHEN t.id_tree <= 2 THEN 1 ELSE 0 END, 0 FROM tree t").arg(idRole));
    c.exec(QStringLiteral("INSERT INTO tColumnRole (id_role, id_column, OnlyRead) SELECT %1, f.id, 0 FROM Field_Name f")
               .arg(idRole));
    c.exec(QStringLiteral("INSERT INTO contacts_design (Component, Name, NumberName, Field, id_user, ShowButton, "
                          "ColumnWidth, ColumnIndex, ColumnVisible) SELECT Component, Name, NumberName, Field, %1, "
                          "ShowButton, ColumnWidth, ColumnIndex, ColumnVisible FROM contacts_design WHERE id_user = 1")
               .arg(id));
    c.exec(QStringLiteral("SELECT tarvix_reset_identities()"));
    c.exec(QStringLiteral("ANALYZE"));
    return id;
}

// The big folder's grid in the main window open on `params` for the CRM
// user `userId` (who proved `password`), against the raw fetch of the same
// SELECT_CONTACTS on `rawParams`, signed in the same way; false, with the reason on stderr, when the
// grid is wrong.
bool measure(const db::ConnectParams& params, const db::ConnectParams& rawParams, int userId,
             const QString& password, Figures* figures)
{
    // Both paths start from the same memory state: the grid shows the empty
    // root folder, so no earlier result is held, and the raw rows are freed
    // before the next round. They alternate in the order raw, ours, ours,
    // raw, raw, ours...
    // The folder's contacts written by hand.
    const QByteArray rawSelect = "SELECT " + bench::handWrittenGridColumns()
                                 + " FROM linksTreeContacts l JOIN Contacts k ON k.id_contacts = l.id_contacts"
                                 + bench::handWrittenGridJoins() + " WHERE l.id_tree = 2";
    MainWindow main;
    main.mainADOConnection.open(params);
    if (!password.isNull() && login::passwordWrong(main.mainADOConnection, password, userId)) {
        std::fprintf(stderr, "user %d could not log in\n", userId);
        return false;
    }
    currentUserId = userId;
    main.openDatabaseList();
    main.lcDB->setCurrentIndex(main.lcDB->findText(QStringLiteral("bench_contacts")));
    main.resize(1400, 900);
    main.show();
    main.restructureTable();
    main.refreshTree();
    QCoreApplication::processEvents();
    auto* tree = main.findChild<TreeList*>(QStringLiteral("leftTreeList"));
    auto* grid = main.findChild<GridView*>(QStringLiteral("mainDBGrid"));
    if (!tree || !grid) {
        std::fprintf(stderr, "the main window has no folder tree or contacts grid\n");
        return false;
    }
    auto showEmptyRoot = [&] {
        tree->setCurrentItem(tree->findNode(0, QStringLiteral("1")));
        QCoreApplication::processEvents();
        return grid->gridModel()->rowCount() == 0;
    };
    if (!showEmptyRoot()) {
        std::fprintf(stderr, "the root folder is not empty\n");
        return false;
    }

    db::Connection raw;
    raw.open(rawParams);
    if (!password.isNull() && login::passwordWrong(raw, password, userId)) {
        std::fprintf(stderr, "user %d could not sign the baseline's connection in\n", userId);
        return false;
    }
    // The links of one folder are found through the folder index, unless
    // the folder holds most of them (then reading them whole is the limit).
    PGresult* share = PQexec(raw.raw(), "SELECT avg((id_tree = 2)::int)::float8 FROM linksTreeContacts");
    const bool mostLinks = PQntuples(share) == 1 && QByteArray(PQgetvalue(share, 0, 0)).toDouble() > 0.5;
    PQclear(share);
    const QList<QByteArray> folderIndexes{"linksTreeContacts_tree", "linksTreeContacts_tree_contact"};
    if (!bench::planUsesIndex(raw.raw(), userId == 1 ? "administrator" : "user", rawSelect,
                              mostLinks ? QList<QByteArray>() : folderIndexes))
        return false;
    for (int round = 0; round < 2 * kRuns; ++round) {
        showEmptyRoot();
        if (bench::rawTurn(round)) {
            qint64 us = 0;
            PGresult* res = bench::rawSelect(raw.raw(), rawSelect, &us);
            if (!res)
                return false;
            PQclear(res);
            figures->times.add(true, us);
            continue;
        }
        const bench::Clock clock;
        tree->setCurrentItem(tree->findNode(0, QStringLiteral("2")));
        grid->view()->viewport()->repaint();
        QCoreApplication::processEvents();
        figures->times.add(false, clock.us());
        if (grid->gridModel()->rowCount() != kContacts) {
            std::fprintf(stderr, "the grid shows %d rows\n", grid->gridModel()->rowCount());
            return false;
        }
    }

    // Outside the clock: the grid's values against a raw fetch.
    showEmptyRoot();
    tree->setCurrentItem(tree->findNode(0, QStringLiteral("2")));
    QCoreApplication::processEvents();
    qint64 us = 0;
    PGresult* res = bench::rawSelect(raw.raw(), rawSelect, &us);
    if (!res)
        return false;
    const bool complete = bench::gridHoldsEveryValue(grid->gridModel(), res, &figures->compared);
    PQclear(res);
    main.mainADOConnection.close();
    if (!complete) {
        std::fprintf(stderr, "the grid does not hold every value of the raw result\n");
        return false;
    }
    return true;
}

// Prints the figures of `who` and returns his median ratio.
double print(const char* who, const Figures& f)
{
    std::printf("%s: the grid holds every value of the raw result (%lld compared)\n", who, f.compared);
    return bench::report(qPrintable(QStringLiteral("%1: folder chosen to painted grid against the hand-written "
                                                   "select fetched with libpq").arg(QLatin1String(who))),
                         f.times);
}

} // namespace

int main(int argc, char** argv)
{
    kContacts = bench::sizeArg(argc, argv, 1, kContacts);
    const auto surroundings = bench::start<QApplication>(argc, argv, QStringLiteral("CRMbench_contacts"));
    if (!surroundings)
        return 2;
    const bench::ThrowawayDatabase& database = surroundings->database;
    {
        db::Connection c;
        c.open(database.params());
        bench::buildBigFolder(c, kContacts, kFields);
    }
    // The folder is read whole, as folders up to the program's size for it
    // are (big_folder_bench measures the reading as needed above it).
    Registry(QStringLiteral("ReopenMainTable")).writeInteger(QStringLiteral("OnDemandAbove"), kContacts);
    Figures admin;
    if (!measure(database.params(), database.params(), 1, QString(), &admin))
        return 1;

    // The ordinary user: a login of the user role only, made for this run.
    const QString password = QStringLiteral("bench-pw");
    const QString loginName = QStringLiteral("tx_bench_%1").arg(QCoreApplication::applicationPid());
    db::Connection c;
    c.open(database.params());
    const int userId = addDeniedUser(c, password);
    c.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(loginName));
    c.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' IN ROLE tarvix_user").arg(loginName, password));
    db::ConnectParams userParams = database.params();
    userParams.host = QStringLiteral("127.0.0.1");
    userParams.user = loginName;
    userParams.password = password;
    // The baseline on the same kind of connection (loopback TCP) and login.
    Figures user;
    bool userDone = measure(userParams, userParams, userId, password, &user);
    if (userDone) {
        // The folder rights were in force: the contacts of the closed
        // folders alone are out of the user's reach.
        db::Connection check;
        check.open(userParams);
        login::passwordWrong(check, password, userId);
        db::Query q(check, QStringLiteral("SELECT count(*) AS n FROM Contacts"));
        const int reachable = q.run().fieldByName(QStringLiteral("n")).toInt();
        if (reachable != kContacts) {
            std::fprintf(stderr, "the user reaches %d contacts, not %d\n", reachable, kContacts);
            userDone = false;
        }
    }
    c.exec(QStringLiteral("DROP ROLE %1").arg(loginName));
    if (!userDone)
        return 1;

    std::printf("contacts %d, fields %d, from an empty grid\n", kContacts, kFields);
    const double adminRatio = print("administrator", admin);
    const double userRatio = print("user denied 50 folders", user);
    bench::printRatio(std::max(adminRatio, userRatio));
    return 0;
}
