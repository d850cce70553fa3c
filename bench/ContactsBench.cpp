// The contacts grid of a big folder: 100,000 contacts with 30 user fields
// in one folder of a company database. Prints the time from choosing the
// folder in the tree to a painted grid, beside the raw libpq fetch of the same
// SELECT_CONTACTS result, and checks that the grid holds every value of it;
// the last line is "ratio X" (ours divided by the raw fetch, best of several
// alternating runs each, both started with no earlier result held). Runs
// against the server named by TARVIX_TEST_PGHOST/PGPORT in a throwaway
// database of its own.
#include "bench/BenchGrid.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/TGridView.h"
#include "platform/widgets/TTreeList.h"
#include "shell/untMain.h"
#include "sql/installer/SchemaInstaller.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTreeView>
#include <cstdio>

namespace {

constexpr int kContacts = 100000;
constexpr int kFields = 30;
constexpr int kRuns = 7;

} // namespace

int main(int argc, char** argv)
{
    const auto surroundings = bench::start<QApplication>(argc, argv, QStringLiteral("CRMbench_contacts"));
    if (!surroundings)
        return 2;
    const bench::ThrowawayDatabase& database = surroundings->database;
    {
        db::Connection c;
        c.open(database.params());
        bench::buildBigFolder(c, kContacts, kFields);
    }

    // Both paths start from the same memory state: the grid shows the empty
    // root folder, so no earlier result is held, and the raw rows are freed
    // before the next round. They alternate in the order raw, ours, ours,
    // raw, raw, ours...
    std::vector<qint64> rawTimes, ourTimes;
    bool complete = false;
    qint64 compared = 0;
    {
        TfrmMain main;
        main.mainADOConnection.open(database.params());
        CurrentUserId = 1;
        main.OpenDatabaseList();
        main.lcDB->setCurrentIndex(main.lcDB->findText(QStringLiteral("bench_contacts")));
        main.resize(1400, 900);
        main.show();
        main.BeginRestructionTable();
        main.RefreshTree();
        QCoreApplication::processEvents();
        auto* tree = main.findChild<TTreeList*>(QStringLiteral("leftTreeList"));
        auto* grid = main.findChild<TGridView*>(QStringLiteral("mainDBGrid"));
        if (!tree || !grid) {
            std::fprintf(stderr, "the main window has no folder tree or contacts grid\n");
            return 1;
        }
        auto showEmptyRoot = [&] {
            tree->setCurrentItem(tree->findNode(0, QStringLiteral("1")));
            QCoreApplication::processEvents();
            return grid->gridModel()->rowCount() == 0;
        };
        if (!showEmptyRoot()) {
            std::fprintf(stderr, "the root folder is not empty\n");
            return 1;
        }

        db::Connection raw;
        raw.open(database.params());
        for (int round = 0; round < 2 * kRuns; ++round) {
            showEmptyRoot();
            if (bench::rawTurn(round)) {
                qint64 ms = 0;
                PQclear(bench::rawFolderFetch(raw.raw(), &ms));
                rawTimes.push_back(ms);
                continue;
            }
            QElapsedTimer t;
            t.start();
            tree->setCurrentItem(tree->findNode(0, QStringLiteral("2")));
            grid->view()->viewport()->repaint();
            QCoreApplication::processEvents();
            ourTimes.push_back(t.elapsed());
            if (grid->gridModel()->rowCount() != kContacts) {
                std::fprintf(stderr, "the grid shows %d rows\n", grid->gridModel()->rowCount());
                return 1;
            }
        }

        // Outside the clock: the grid's values against a raw fetch.
        showEmptyRoot();
        tree->setCurrentItem(tree->findNode(0, QStringLiteral("2")));
        QCoreApplication::processEvents();
        qint64 ms = 0;
        PGresult* res = bench::rawFolderFetch(raw.raw(), &ms);
        complete = bench::gridHoldsEveryValue(grid->gridModel(), res, &compared);
        PQclear(res);
        main.mainADOConnection.close();
    }
    if (!complete) {
        std::fprintf(stderr, "the grid does not hold every value of the raw result\n");
        return 1;
    }
    const qint64 bestRaw = bench::best(rawTimes);
    const qint64 bestOurs = bench::best(ourTimes);
    std::printf("contacts %d, fields %d, %d runs each, alternating, from an empty grid\n", kContacts, kFields, kRuns);
    std::printf("the grid holds every value of the raw result (%lld compared)\n", compared);
    std::printf("raw libpq fetch of SELECT_CONTACTS: best %lld ms, median %lld ms\n", bestRaw, bench::median(rawTimes));
    std::printf("folder chosen to painted grid: best %lld ms, median %lld ms\n", bestOurs, bench::median(ourTimes));
    std::printf("ratio %.2f\n", bench::ratio(bestOurs, bestRaw));
    return 0;
}
