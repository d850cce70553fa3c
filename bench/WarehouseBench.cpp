// The warehouse window's positions list of a folder of 5,000 positions over
// 500,000 operations and 50,000 reserve entries, reread and painted, beside
// the bare libpq run of the same aggregate query; the list must hold every
// value of the raw rows. Medians of alternating runs; the last line is
// "ratio X". Runs against the server named by TARVIX_TEST_PGHOST/PGPORT in a
// throwaway database.
//
//   warehouse_bench [positions = 5000] [operations = 500000] [reserve entries = 50000]
#include "bench/BenchSupport.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "warehouse/WarehouseStockWindow.h"

#include <QApplication>
#include <QTreeView>
#include <cstdio>

namespace {
}   // namespace

int main(int argc, char** argv)
{
    const int kPositions = bench::sizeArg(argc, argv, 1, 5000);
    const int kOperations = bench::sizeArg(argc, argv, 2, 500000);
    const int kReserves = bench::sizeArg(argc, argv, 3, 50000);
    auto env = bench::start<QApplication>(argc, argv, QStringLiteral("CRMbench_warehouse"));
    if (!env)
        return 1;
    db::Connection c;
    c.open(env->database.params());
    currentUserId = 1;
    c.exec(QStringLiteral("insert into nGuide (NamePos, Comment, id_parent, SerialNumber) values ('Склад', '', 0, '')"));
    c.exec(QStringLiteral("insert into nGuide (NamePos, Comment, id_parent, SerialNumber) "
                          "select 'Позиция ' || g, 'комментарий', 1, 'P' || g from generate_series(1, %1) g")
               .arg(kPositions));
    c.exec(QStringLiteral("insert into nWarehouse (id_position, TypeOp, wCount, DateOp, Price, BitDelete) "
                          "select 2 + g % %1, 1 + (g % 3 = 0)::int, 1 + g % 7, now() - (g % 900) * interval '1 hour', 10, "
                          "(g % 50 = 0)::int from generate_series(1, %2) g")
               .arg(kPositions).arg(kOperations));
    c.exec(QStringLiteral("insert into nWarehouseReserve (id_warehouse, Oper, amount, FlagDelete) "
                          "select 2 + g % %1, (g % 4 = 0)::int, 1 + g % 3, 0 from generate_series(1, %2) g")
               .arg(kPositions).arg(kReserves));
    c.exec(QStringLiteral("analyze"));

    WarehouseStockWindow window(c);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.prepareOnShow();
    window.show();
    QApplication::processEvents();
    std::fprintf(stdout, "positions %d\n", window.cdsNom->rowCount());

    const QByteArray rawSql =
        "select g.*, b.kol, r.reserve from nGuide g "
        "left join (select id_position, sum(case when TypeOp = 1 then wCount else -wCount end) as kol from nWarehouse "
        "where coalesce(BitDelete, 0) = 0 group by id_position) b on b.id_position = g.id "
        "left join (select id_warehouse, sum(case when Oper = 1 then -amount else amount end) as reserve from nWarehouseReserve "
        "where coalesce(FlagDelete, 0) = 0 group by id_warehouse) r on r.id_warehouse = g.id "
        "where g.id_parent = 1";
    PGconn* pg = PQconnectdb(env->database.params().conninfo().toUtf8().constData());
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
            PGresult* res = PQexec(pg, rawSql.constData());
            const qint64 us = t.us();
            PQclear(raw);
            raw = res;
            return us;
        });
    qint64 compared = 0;
    const bool same = PQntuples(raw) == kPositions
                      && bench::holdsEveryValue(window.cdsNom->rowCount(),
                                                [&](int row, const QString& column) { return window.cdsNom->value(row, column); },
                                                raw, "id", &compared);
    PQclear(raw);
    PQfinish(pg);
    if (!same) {
        std::fprintf(stderr, "the positions list does not hold the raw rows\n");
        return 1;
    }
    std::printf("%lld values compared\n", compared);
    bench::printRatio(bench::report("positions list reread and painted", times));
    return 0;
}
