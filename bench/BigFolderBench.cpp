// The contacts grid of a big folder read as it is needed: 100,000 contacts
// with 30 user fields in one folder, the user's limit for big folders at
// 1,000. Prints the time from choosing the folder in the tree to the first
// painted rows, beside the raw libpq fetch of the whole SELECT_CONTACTS
// result, and the time to scroll from there to the last row; checks that
// the grid then holds every value of the raw result. The last line is
// "ratio X" (first painted rows divided by the raw fetch, best of several
// alternating runs each). Runs against the server named by
// TARVIX_TEST_PGHOST/PGPORT in a throwaway database of its own.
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
#include <QScrollBar>
#include <QTreeView>
#include <cstdio>

namespace {

constexpr int kLimit = 1000;
int kContacts = 100000;   // the first argument changes it
constexpr int kFields = 30;
const int kRuns = bench::runs();

} // namespace

int main(int argc, char** argv)
{
    kContacts = bench::sizeArg(argc, argv, 1, kContacts);
    const auto surroundings = bench::start<QApplication>(argc, argv, QStringLiteral("CRMbench_bigfolder"));
    if (!surroundings)
        return 2;
    const bench::ThrowawayDatabase& database = surroundings->database;
    {
        db::Connection c;
        c.open(database.params());
        bench::buildBigFolder(c, kContacts, kFields);
        c.exec(QStringLiteral("INSERT INTO UserCountRecordBigTable (id_user, CountRecord, bitYesNo) VALUES (1, %1, 1)")
                   .arg(kLimit));
    }

    // Both paths start with no rows held: the grid shows the empty root
    // folder (which also closes the previous cursor), and the raw rows are
    // freed before the next round. They alternate in the order raw, ours,
    // ours, raw, raw, ours...
    std::vector<qint64> rawTimes, firstTimes, lastTimes;
    bool complete = false;
    qint64 compared = 0;
    {
        TfrmMain main;
        main.mainADOConnection.open(database.params());
        CurrentUserId = 1;
        main.OpenDatabaseList();
        main.lcDB->setCurrentIndex(main.lcDB->findText(QStringLiteral("bench_bigfolder")));
        main.resize(1400, 900);
        main.show();
        main.CountRecordInTable();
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
        QScrollBar* bar = grid->view()->verticalScrollBar();
        // Scrolls down to the end as a user dragging the scroll bar's thumb
        // to the bottom again and again does.
        auto scrollToLastRow = [&] {
            for (int guard = 0; guard < 10 * kContacts / kLimit && grid->gridModel()->rowCount() < kContacts; ++guard) {
                bar->setValue(bar->maximum());
                grid->view()->viewport()->repaint();
                QCoreApplication::processEvents();
            }
            return grid->gridModel()->rowCount() == kContacts;
        };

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
            firstTimes.push_back(t.elapsed());
            if (!main.GridPartial() || grid->gridModel()->rowCount() == 0) {
                std::fprintf(stderr, "the big folder was not read partially (%d rows)\n", grid->gridModel()->rowCount());
                return 1;
            }
            t.restart();
            if (!scrollToLastRow()) {
                std::fprintf(stderr, "scrolling reached %d rows\n", grid->gridModel()->rowCount());
                return 1;
            }
            lastTimes.push_back(t.elapsed());
        }

        // Outside the clock: the grid, scrolled to its end, against a raw fetch.
        showEmptyRoot();
        tree->setCurrentItem(tree->findNode(0, QStringLiteral("2")));
        QCoreApplication::processEvents();
        scrollToLastRow();
        qint64 ms = 0;
        PGresult* res = bench::rawFolderFetch(raw.raw(), &ms);
        complete = bench::gridHoldsEveryValue(grid->gridModel(), res, &compared);
        PQclear(res);
        showEmptyRoot();
        main.mainADOConnection.close();
    }
    if (!complete) {
        std::fprintf(stderr, "the grid does not hold every value of the raw result\n");
        return 1;
    }
    const qint64 bestRaw = bench::best(rawTimes);
    const qint64 bestFirst = bench::best(firstTimes);
    const qint64 bestLast = bench::best(lastTimes);
    std::printf("contacts %d, fields %d, limit %d, %d runs each, alternating, from an empty grid\n", kContacts, kFields,
                kLimit, kRuns);
    std::printf("the grid scrolled to its end holds every value of the raw result (%lld compared)\n", compared);
    std::printf("raw libpq fetch of SELECT_CONTACTS: best %lld ms, median %lld ms\n", bestRaw, bench::median(rawTimes));
    std::printf("folder chosen to first painted rows: best %lld ms, median %lld ms\n", bestFirst, bench::median(firstTimes));
    std::printf("first rows to the last row by scrolling: best %lld ms, median %lld ms\n", bestLast, bench::median(lastTimes));
    bench::printFirstUse(firstTimes, rawTimes, "ms");
    std::printf("ratio %.3f\n", bench::ratio(bench::median(firstTimes), bench::median(rawTimes)));
    return 0;
}
