// The contacts-tasks window on a big stage: 100,000 contacts with 30 user
// fields, all in one stage of one responsible user, whose records are a fifth
// of the table (four other users hold as many). Prints the time from
// focusing the stage in the scheme tree to a painted grid, beside a
// hand-written select of the same rows fetched with bare libpq (the user's
// records of the stage, or of none, through an index on user and stage, with
// their contacts' grid columns; its plan printed and checked), and checks
// that the grid holds every value of it; the last line is "ratio X" (ours
// divided by the baseline, medians of alternating runs each, both started
// with no earlier result held). The schema has no index on a record's user
// and stage: the data set adds it (our path uses it too). Runs against the server named by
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
        c.exec(QStringLiteral("INSERT INTO Contact_Responsible (id_contacts, id_user, id_user_create, date_create, "
                              "id_TaskCondition, date_begin, date_end, Flag_Delete) "
                              "SELECT g, u, u, date_trunc('day', now()), %1, date_trunc('day', now()), "
                              "date_trunc('day', now()), 0 FROM generate_series(2, 5) u, generate_series(1, %2) g")
                   .arg(stage).arg(kContacts));
        c.exec(QStringLiteral("CREATE INDEX bench_responsible_user_stage ON Contact_Responsible (id_user, id_TaskCondition)"));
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
        const QByteArray stageId = QByteArray::number(stage);
        const QByteArray select =
            "SELECT cr.id AS rid, coalesce(cr.id_TaskCondition, 0) AS id_TaskCondition, cr.date_begin, cr.date_end, "
            + bench::handWrittenGridColumns() + " FROM Contact_Responsible cr JOIN Contacts k ON k.id_contacts = cr.id_contacts"
            + bench::handWrittenGridJoins() + " WHERE cr.id_user = 1 AND (cr.id_TaskCondition = " + stageId
            + " OR cr.id_TaskCondition = 0 OR cr.id_TaskCondition IS NULL) AND coalesce(cr.Flag_Delete, 0) = 0"
              " ORDER BY cr.id_contacts";
        if (!bench::planUsesIndex(raw.raw(), "the stage's records", select, {"bench_responsible_user_stage"}))
            return 1;
        for (int round = 0; round < 2 * kRuns; ++round) {
            showState();
            if (bench::rawTurn(round)) {
                qint64 us = 0;
                PGresult* res = bench::rawSelect(raw.raw(), select, &us);
                if (!res)
                    return 1;
                PQclear(res);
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
        PGresult* res = bench::rawSelect(raw.raw(), select, &us);
        complete = res && bench::gridHoldsEveryValue(grid->gridModel(), res, &compared);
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
    bench::printRatio(bench::report("stage focused to painted grid against the hand-written select fetched with libpq",
                                    times));
    return 0;
}
