// The contacts-sized grid: 100,000 rows (the first argument changes it) of 30
// columns from a real query.
// Prints the raw libpq fetch, our fetch + first paint (medians of alternating
// runs; the grid is checked to hold every value of the raw result), and
// grouping by one column; the last line is "ratio X" (our fetch and first
// paint divided by the raw fetch). Runs against the server named by TARVIX_TEST_PGHOST/PGPORT in a
// throwaway database of its own.
#include "bench/BenchGrid.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <libpq-fe.h>

int main(int argc, char** argv)
{
    bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    if (!bench::serverNamed())
        return 2;
    const db::ConnectParams admin = bench::serverParams(QStringLiteral("postgres"));
    const QString dbName = QStringLiteral("tarvix_bench_grid");
    {
        db::Connection c;
        c.open(admin);
        c.exec(QStringLiteral("DROP DATABASE IF EXISTS tarvix_bench_grid"));
        c.exec(QStringLiteral("CREATE DATABASE tarvix_bench_grid"));
    }
    db::ConnectParams p = admin;
    p.database = dbName;
    db::Connection conn;
    conn.open(p);
    QString cols;
    for (int i = 0; i < 29; ++i) {
        if (i % 3 == 0)
            cols += QStringLiteral(", 'Текст ' || (g % %1) as t%2").arg(97 + i).arg(i);
        else if (i % 3 == 1)
            cols += QStringLiteral(", g * %1.25 as n%2").arg(i).arg(i);
        else
            cols += QStringLiteral(", timestamp '2020-01-01' + (g % 1000) * interval '1 hour' as d%1").arg(i);
    }
    conn.exec(QStringLiteral("create table contacts_wide as select g as id_contacts") + cols
              + QStringLiteral(" from generate_series(1, %1) g").arg(bench::sizeArg(argc, argv, 1, 100000)));
    const QString select = QStringLiteral("select * from contacts_wide order by id_contacts");
    conn.exec(QStringLiteral("analyze contacts_wide"));

    // Our path and the bare libpq fetch take turns; each run starts with no
    // rows held, the raw rows freed after its clock.
    int rawRows = 0;
    db::ResultModel model;
    bool attached = false;
    GridView grid;
    grid.resize(1200, 800);
    grid.show();
    QCoreApplication::processEvents();
    const QByteArray rawSelect = select.toUtf8();
    const auto emptyGrid = [&] {
        model.setResult(nullptr);
        QCoreApplication::processEvents();
    };
    const bench::Series times = bench::alternate(
        bench::runs(),
        [&](int) {
            emptyGrid();
            bench::Clock t;
            db::Query q(conn, select);
            q.open();
            model.setResult(q.result());
            if (!attached)
                grid.setModel(&model);
            attached = true;
            grid.repaint();
            QCoreApplication::processEvents();
            return t.us();
        },
        [&](int) {
            emptyGrid();
            bench::Clock t;
            PGresult* raw = PQexec(conn.raw(), rawSelect.constData());
            const qint64 us = t.us();
            rawRows = PQntuples(raw);
            PQclear(raw);
            return us;
        });
    QElapsedTimer t;
    t.start();
    grid.gridModel()->groupByColumn(1);
    grid.repaint();
    QCoreApplication::processEvents();
    const qint64 group = t.elapsed();

    // Outside the clock: the grid's rows hold every value of the raw result.
    qint64 compared = 0;
    PGresult* raw = PQexec(conn.raw(), select.toUtf8().constData());
    const bool complete = bench::modelHoldsEveryValue(&model, raw, &compared, "the grid");
    PQclear(raw);

    conn.close();
    {
        db::Connection c;
        c.open(admin);
        c.exec(QStringLiteral("DROP DATABASE IF EXISTS tarvix_bench_grid"));
    }
    if (!complete) {
        std::fprintf(stderr, "the grid does not hold every value of the raw result\n");
        return 1;
    }
    std::printf("rows %d x 30; the grid holds every value of the raw result (%lld compared)\n", rawRows, compared);
    std::printf("group by one column: %lld ms\n", group);
    bench::printRatio(bench::report("fetch + model + first paint (the baseline: the raw fetch)", times));
    return 0;
}
