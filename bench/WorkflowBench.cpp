// The contacts-tasks window on a big stage: 100,000 contacts with 30 user
// fields, all in one stage of one responsible user. Prints the time from
// focusing the stage in the scheme tree to a painted grid, beside the raw
// libpq fetch of the same SELECT_Responsible result, and checks that the grid
// holds every value of it; the last line is "ratio X" (ours divided by the
// raw fetch, medians of alternating runs each, both started with no
// earlier result held). Runs against the server named by
// TARVIX_TEST_PGHOST/PGPORT in a throwaway database of its own.
#include "bench/BenchGrid.h"
#include "platform/db/Query.h"
#include "shell/MainWindow.h"
#include "tasks/workflow/ContactTasksWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <cstdio>

namespace {

int kContacts = 100000;   // the first argument changes it
constexpr int kFields = 30;
const int kRuns = bench::runs();

} // namespace

int main(int argc, char** argv)
{
    kContacts = bench::sizeArg(argc, argv, 1, kContacts);
    const auto surroundings = bench::start<QApplication>(argc, argv, QStringLiteral("CRMbench_workflow"));
    if (!surroundings)
        return 2;
    const bench::ThrowawayDatabase& database = surroundings->database;
    int stage = 0, state = 0;
    {
        db::Connection c;
        c.open(database.params());
        bench::buildBigFolder(c, kContacts, kFields);
        c.exec(QStringLiteral("DELETE FROM TaskCondition; DELETE FROM ListCondition"));
        db::Query s(c, QStringLiteral("INSERT INTO ListCondition (name, FlagDelete) VALUES ('Работа', 0) RETURNING id"));
        state = s.run().fieldByName(QStringLiteral("id")).toInt();
        db::Query t(c, QStringLiteral("INSERT INTO TaskCondition (name, FlagDelete, id_condition, CurDay) "
                                      "VALUES ('Звонок', 0, :@s, 7) RETURNING id"));
        stage = t.bind(QStringLiteral("s"), state).run().fieldByName(QStringLiteral("id")).toInt();
        c.exec(QStringLiteral("INSERT INTO Contact_Responsible (id_contacts, id_user, id_user_create, date_create, "
                              "id_TaskCondition, date_begin, date_end, Flag_Delete) "
                              "SELECT g, 1, 1, date_trunc('day', now()), %1, date_trunc('day', now()), "
                              "date_trunc('day', now()) + (g % 20 - 10) * interval '1 day', 0 "
                              "FROM generate_series(1, %2) g").arg(stage).arg(kContacts));
        c.exec(QStringLiteral("ANALYZE"));
    }

    // Both paths start from the same memory state: the window shows the
    // state node, so no list is held, and the raw rows are freed before the
    // next round. They alternate in the order raw, ours, ours, raw...
    bench::Series times;
    bool complete = false;
    qint64 compared = 0;
    {
        MainWindow main;
        main.mainADOConnection.open(database.params());
        currentUserId = 1;
        auto* window = new ContactTasksWindow(nullptr);
        window->resize(1400, 900);
        window->show();
        QCoreApplication::processEvents();
        QTreeWidget* tree = window->structureTree;
        GridView* grid = window->gridForContacts;
        auto showState = [&] {
            tree->setCurrentItem(window->treeNode(state));
            QCoreApplication::processEvents();
            return !window->listOpen();
        };
        if (!showState()) {
            std::fprintf(stderr, "the state node holds a list\n");
            return 1;
        }
        db::Connection raw;
        raw.open(database.params());
        const QByteArray call = QByteArray("SELECT SELECT_Responsible(") + QByteArray::number(stage) + ", 1, 0::smallint)";
        for (int round = 0; round < 2 * kRuns; ++round) {
            showState();
            if (bench::rawTurn(round)) {
                qint64 us = 0;
                PQclear(bench::rawCursorFetch(raw.raw(), call.constData(), &us));
                times.add(true, us);
                continue;
            }
            const bench::Clock clock;
            tree->setCurrentItem(window->treeNode(-stage));
            grid->view()->viewport()->repaint();
            QCoreApplication::processEvents();
            times.add(false, clock.us());
            if (grid->gridModel()->rowCount() != kContacts) {
                std::fprintf(stderr, "the grid shows %d rows\n", grid->gridModel()->rowCount());
                return 1;
            }
        }
        showState();
        tree->setCurrentItem(window->treeNode(-stage));
        QCoreApplication::processEvents();
        qint64 us = 0;
        PGresult* res = bench::rawCursorFetch(raw.raw(), call.constData(), &us);
        complete = bench::gridHoldsEveryValue(grid->gridModel(), res, &compared);
        PQclear(res);
        delete window;
        main.mainADOConnection.close();
    }
    if (!complete) {
        std::fprintf(stderr, "the grid does not hold every value of the raw result\n");
        return 1;
    }
    std::printf("contacts %d, fields %d, one stage, from an empty list\n", kContacts, kFields);
    std::printf("the grid holds every value of the raw result (%lld compared)\n", compared);
    bench::printRatio(bench::report("stage focused to painted grid against the raw libpq fetch of SELECT_Responsible",
                                    times));
    return 0;
}
