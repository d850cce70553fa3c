// The warehouse window's positions list of one folder of 50 positions among
// 5,000 (in folders of 50) over 500,000 operations and 50,000 reserve
// entries, reread and painted, beside a hand-written statement that reads
// each position's balance and reserve through the indexes on the position,
// sent bare through libpq on the window's own connection; its plan is
// printed and must use both indexes. The list must hold every value of the
// raw rows. Medians of alternating runs; the last line is "ratio X". Runs
// against the server named by TARVIX_TEST_PGHOST/PGPORT in a throwaway
// database.
//
//   warehouse_bench [positions = 5000] [operations = 500000] [reserve entries = 50000] [positions a folder = 50]
#include "bench/BenchSupport.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/TreeList.h"
#include "shell/Session.h"
#include "warehouse/WarehouseStockWindow.h"

#include <QApplication>
#include <QTreeView>
#include <cstdio>

namespace {

// The plan of `sql` for the folder `folder`, one line a step.
QString planOf(PGconn* pg, const QByteArray& sql, const char* folder)
{
    const QByteArray explain = "explain " + sql;
    const char* values[] = {folder};
    PGresult* res = PQexecParams(pg, explain.constData(), 1, nullptr, values, nullptr, nullptr, 0);
    QString plan;
    for (int r = 0; r < PQntuples(res); ++r)
        plan += QString::fromUtf8(PQgetvalue(res, r, 0)) + QLatin1Char('\n');
    if (PQresultStatus(res) != PGRES_TUPLES_OK)
        plan = QString::fromUtf8(PQresultErrorMessage(res));
    PQclear(res);
    return plan;
}

} // namespace

int main(int argc, char** argv)
{
    const int kPositions = bench::sizeArg(argc, argv, 1, 5000);
    const int kOperations = bench::sizeArg(argc, argv, 2, 500000);
    const int kReserves = bench::sizeArg(argc, argv, 3, 50000);
    const int kPerFolder = std::min(kPositions, bench::sizeArg(argc, argv, 4, 50));
    const int kFolders = (kPositions + kPerFolder - 1) / kPerFolder;
    auto env = bench::start<QApplication>(argc, argv, QStringLiteral("CRMbench_warehouse"));
    if (!env)
        return 1;
    db::Connection c;
    c.open(env->database.params());
    currentUserId = 1;
    // The warehouse (id 1), its folders (ids 2 to 1 + folders), then the
    // positions, dealt out over the folders in turn.
    c.exec(QStringLiteral("insert into nGuide (NamePos, Comment, id_parent, SerialNumber) values ('Склад', '', 0, '')"));
    c.exec(QStringLiteral("insert into nGuide (NamePos, Comment, id_parent, SerialNumber) "
                          "select 'Группа ' || lpad(g::text, 6, '0'), '', 1, '' from generate_series(1, %1) g")
               .arg(kFolders));
    const int firstPosition = 2 + kFolders;
    c.exec(QStringLiteral("insert into nGuide (NamePos, Comment, id_parent, SerialNumber) "
                          "select 'Позиция ' || g, 'комментарий', 2 + g % %1, 'P' || g from generate_series(0, %2 - 1) g")
               .arg(kFolders).arg(kPositions));
    c.exec(QStringLiteral("insert into nWarehouse (id_position, TypeOp, wCount, DateOp, Price, BitDelete) "
                          "select %3 + g % %1, 1 + (g % 3 = 0)::int, 1 + g % 7, now() - (g % 900) * interval '1 hour', 10, "
                          "(g % 53 = 0)::int from generate_series(1, %2) g")
               .arg(kPositions).arg(kOperations).arg(firstPosition));
    c.exec(QStringLiteral("insert into nWarehouseReserve (id_warehouse, Oper, amount, FlagDelete) "
                          "select %3 + g % %1, (g % 4 = 0)::int, 1 + g % 3, 0 from generate_series(1, %2) g")
               .arg(kPositions).arg(kReserves).arg(firstPosition));
    c.exec(QStringLiteral("analyze"));

    WarehouseStockWindow window(c);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.prepareOnShow();
    window.show();
    QApplication::processEvents();
    // The window opens on its first folder.
    const QTreeWidgetItem* folderNode = window.treeNomenclature->currentItem();
    const QByteArray folderId = folderNode ? folderNode->text(1).toUtf8() : QByteArray("0");
    std::fprintf(stdout, "positions %d in folders of %d; the folder shown (%s) has %d\n", kPositions, kPerFolder,
                 folderId.constData(), window.cdsNom->rowCount());

    // The honest limit: the same rows and values, each position's balance
    // and reserve summed by hand from its own operations and entries, which
    // the indexes on the position find.
    const QByteArray rawSql =
        "select g.*, "
        "(select sum(case when coalesce(w.TypeOp, 0) = 1 then coalesce(w.wCount, 0) else -coalesce(w.wCount, 0) end)"
        "::numeric(18,4) from nWarehouse w where w.id_position = g.id and coalesce(w.BitDelete, 0) = 0) as kol, "
        "(select sum(case when coalesce(r.Oper, 0) = 1 then -coalesce(r.amount, 0) else coalesce(r.amount, 0) end)"
        "::numeric(18,4) from nWarehouseReserve r where r.id_warehouse = g.id and coalesce(r.FlagDelete, 0) = 0) as reserve "
        "from nGuide g where g.id_parent = $1 order by g.NamePos, g.id";
    const char* folder[] = {folderId.constData()};
    PGconn* pg = c.raw();
    const QString plan = planOf(pg, rawSql, folderId.constData());
    std::printf("the baseline's plan:\n%s", qPrintable(plan));
    if (!plan.contains(QLatin1String("nwarehouse_position")) || !plan.contains(QLatin1String("nwarehousereserve_position"))) {
        std::fprintf(stderr, "the baseline does not read through the indexes on the position\n");
        return 1;
    }
    PGresult* raw = nullptr;
    const bench::Series times = bench::alternate(
        bench::runs(),
        [&](int) {
            bench::Clock t;
            window.reopenForReserve();
            window.gridNom->view()->viewport()->repaint();
            return t.us();
        },
        [&](int) {
            bench::Clock t;
            PGresult* res = PQexecParams(pg, rawSql.constData(), 1, nullptr, folder, nullptr, nullptr, 0);
            const qint64 us = t.us();
            PQclear(raw);
            raw = res;
            return us;
        });
    qint64 compared = 0;
    const bool same = PQntuples(raw) > 0
                      && bench::holdsEveryValue(window.cdsNom->rowCount(),
                                                [&](int row, const QString& column) { return window.cdsNom->value(row, column); },
                                                raw, "id", &compared);
    PQclear(raw);
    if (!same) {
        std::fprintf(stderr, "the positions list does not hold the raw rows\n");
        return 1;
    }
    std::printf("%lld values compared\n", compared);
    bench::printRatio(bench::report("positions list reread and painted", times));
    return 0;
}
