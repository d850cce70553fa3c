// The warehouse window's positions list of a folder of 5,000 positions over
// 500,000 operations and 50,000 reserve entries, reread and painted, beside
// the bare libpq run of the same aggregate statement on the window's own
// connection; the list must hold every value of the raw rows. Medians of alternating runs; the last line is
// "ratio X". Runs against the server named by TARVIX_TEST_PGHOST/PGPORT in a
// throwaway database.
//
//   warehouse_bench [positions = 5000] [operations = 500000] [reserve entries = 50000]
#include "bench/BenchSupport.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "warehouse/WarehouseRules.h"
#include "warehouse/WarehouseStockWindow.h"

#include <QApplication>
#include <QTreeView>
#include <cstdio>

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

    // The honest limit: the same rows and values by the same aggregate over
    // every live operation and reserve entry (no index serves a sum of the
    // whole table), through the balance and reserve functions the window
    // reads, with the folder as a parameter. Written out by hand, the
    // aggregate gets a parallel plan whose sorts spill to disk on the
    // estimate of "coalesce(BitDelete, 0) = 0" and takes longer than the
    // functions' serial one, so it would be no limit.
    const QByteArray rawSql = QStringLiteral("select g.*, b.KOL as kol, r.Reserve as reserve from nGuide g "
                                             "left join %1 b on b.id_position = g.id "
                                             "left join %2 r on r.id_position = g.id "
                                             "where g.id_parent = $1 order by g.NamePos, g.id")
                                  .arg(QLatin1String(warehouse::kBalanceSource), QLatin1String(warehouse::kReserveSource))
                                  .toUtf8();
    const char* folder[] = {"1"};
    // On the window's own connection: a second, fresh session ran the very
    // same statement 1.4 to 2.2 times slower here, a matter of the server
    // process and not of the statement, so that it would be no limit.
    PGconn* pg = c.raw();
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
    const bool same = PQntuples(raw) == kPositions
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
