// The contacts-sized grid: 100,000 rows of 30 columns from a real query.
// Prints the raw libpq fetch, our fetch + first paint, and grouping by one
// column; the last line is "ratio X" (our fetch and first paint divided by the
// raw fetch). Runs against the server named by TARVIX_TEST_PGHOST/PGPORT in a
// throwaway database of its own.
#include "bench/BenchSupport.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/TGridView.h"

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
              + QStringLiteral(" from generate_series(1, 100000) g"));
    const QString select = QStringLiteral("select * from contacts_wide order by id_contacts");

    // Baseline: the same rows with bare libpq.
    QElapsedTimer t;
    t.start();
    PGresult* raw = PQexec(conn.raw(), select.toUtf8().constData());
    const qint64 rawFetch = t.elapsed();
    const int rawRows = PQntuples(raw);
    PQclear(raw);

    db::Query q(conn, select);
    db::ResultModel model;
    TGridView grid;
    grid.resize(1200, 800);
    grid.show();
    QCoreApplication::processEvents();
    t.restart();
    q.open();
    model.setResult(q.result());
    grid.setModel(&model);
    grid.repaint();
    QCoreApplication::processEvents();
    const qint64 ours = t.elapsed();
    t.restart();
    grid.gridModel()->groupByColumn(1);
    grid.repaint();
    QCoreApplication::processEvents();
    const qint64 group = t.elapsed();

    conn.close();
    {
        db::Connection c;
        c.open(admin);
        c.exec(QStringLiteral("DROP DATABASE IF EXISTS tarvix_bench_grid"));
    }
    std::printf("rows %d x 30\n", rawRows);
    std::printf("raw libpq fetch: %lld ms\n", rawFetch);
    std::printf("fetch + model + first paint: %lld ms\n", ours);
    std::printf("group by one column: %lld ms\n", group);
    std::printf("ratio %.2f\n", rawFetch > 0 ? double(ours) / double(rawFetch) : 0.0);
    return 0;
}
