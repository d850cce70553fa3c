// Building the nomenclature tree (one query, the tree model over its rows)
// beside a hand-written select of the columns the tree shows (id, parent,
// name, comment, serial number) of every node, fetched with bare libpq on the
// same kind of connection and login; the whole table is read, so the
// baseline's plan (printed) needs no index. Medians of alternating runs. The
// last line is "ratio X".
// Usage: nomenclature_bench [nodes] (10,000 by default). Runs against the
// server named by TARVIX_TEST_PGHOST/PGPORT in a throwaway database.
#include "bench/BenchSupport.h"
#include "platform/widgets/ResultTreeModel.h"
#include "shell/Session.h"
#include "warehouse/NomenclatureDialog.h"

#include <QApplication>
#include <QHash>
#include <QTreeView>
#include <cstdio>

namespace {

constexpr int kDefaultNodes = 10000;
const int kRuns = bench::runs();
const QByteArray kRawSelect = "SELECT id, id_parent, NamePos, Comment, SerialNumber FROM nGuide";

// A tenth folders at the top, nine tenths of the rest groups under them, the
// rest positions under the groups.
void nomBenchData(db::Connection& c, int nodes)
{
    const int folders = qMax(1, nodes / 100), groups = qMax(1, nodes / 10 - folders);
    const int positions = qMax(0, nodes - folders - groups);
    c.exec(QStringLiteral("insert into nGuide (NamePos, Comment, id_parent, SerialNumber) "
                          "select 'Папка ' || g, 'комментарий', 0, 'N' || g from generate_series(1, %1) g").arg(folders));
    c.exec(QStringLiteral("insert into nGuide (NamePos, Comment, id_parent, SerialNumber) "
                          "select 'Группа ' || g, 'комментарий', (select min(id) from nGuide) + g % %1, 'G' || g "
                          "from generate_series(1, %2) g").arg(folders).arg(groups));
    c.exec(QStringLiteral("insert into nGuide (NamePos, Comment, id_parent, SerialNumber) "
                          "select 'Позиция ' || g, 'комментарий', (select min(id) from nGuide) + %1 + g % %2, 'P' || g "
                          "from generate_series(1, %3) g").arg(folders).arg(groups).arg(positions));
    c.exec(QStringLiteral("ANALYZE nGuide"));
}

// Walks the model as a view does (index, parent, data) and checks that every
// raw row is a node once, under the node of its parent (the top level for
// parent 0), with its name.
bool nomBenchTreeHoldsEveryRow(const QAbstractItemModel& model, PGresult* raw)
{
    const int cId = PQfnumber(raw, "id"), cParent = PQfnumber(raw, "id_parent"), cName = PQfnumber(raw, "namepos");
    struct Node {
        QString parent, name;
    };
    QHash<QString, Node> seen;
    QModelIndexList pending{QModelIndex()};
    while (!pending.isEmpty()) {
        const QModelIndex p = pending.takeLast();
        const QString parentId = p.isValid() ? p.data().toString() : QStringLiteral("0");
        for (int r = 0; r < model.rowCount(p); ++r) {
            const QModelIndex n = model.index(r, NomenclatureDialog::colId, p);
            if (model.parent(n) != p) {
                std::fprintf(stderr, "node %s does not lead back to its parent\n", qPrintable(n.data().toString()));
                return false;
            }
            seen.insert(n.data().toString(), {parentId, n.siblingAtColumn(NomenclatureDialog::colName).data().toString()});
            pending << n;
        }
    }
    if (seen.size() != PQntuples(raw)) {
        std::fprintf(stderr, "the tree has %lld nodes, the raw result %d rows\n", qlonglong(seen.size()), PQntuples(raw));
        return false;
    }
    int differences = 0;
    for (int i = 0; i < PQntuples(raw); ++i) {
        const auto it = seen.constFind(QString::fromUtf8(PQgetvalue(raw, i, cId)));
        if (it == seen.cend() || it->parent != QString::fromUtf8(PQgetvalue(raw, i, cParent))
            || it->name != QString::fromUtf8(PQgetvalue(raw, i, cName))) {
            if (++differences <= 5)
                std::fprintf(stderr, "row %s differs\n", PQgetvalue(raw, i, cId));
        }
    }
    return differences == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int nodes = bench::sizeArg(argc, argv, 1, kDefaultNodes);
    auto env = bench::start<QApplication>(argc, argv, QStringLiteral("CRMbench_nomenclature"));
    if (!env)
        return 1;
    db::Connection c;
    c.open(env->database.params());
    currentUserId = 1;
    nomBenchData(c, nodes);

    NomenclatureDialog window(c);
    window.prepareOnShow();
    PGconn* pg = PQconnectdb(env->database.params().conninfo().toUtf8().constData());
    if (!bench::planUsesIndex(pg, "every node", kRawSelect, {}))
        return 3;
    const bench::Series times = bench::alternate(
        kRuns,
        [&](int) {
            const bench::Clock clock;
            window.refreshNomenclatureTree(0);
            return clock.us();
        },
        [&](int) {
            qint64 us = 0;
            PQclear(bench::rawSelect(pg, kRawSelect, &us));
            return us;
        });
    qint64 us = 0;
    PGresult* check = bench::rawSelect(pg, kRawSelect, &us);
    const bool whole = check && nomBenchTreeHoldsEveryRow(*window.tree()->model(), check);
    PQclear(check);
    PQfinish(pg);
    std::fprintf(stdout, "nodes %d\n", window.treeModel()->nodeCount());
    if (!whole || window.treeModel()->nodeCount() != nodes) {
        std::fprintf(stderr, "the tree does not hold the %d nodes\n", nodes);
        return 3;
    }
    bench::printRatio(bench::report("nomenclature tree built against the hand-written select of its shown columns", times));
    return 0;
}
