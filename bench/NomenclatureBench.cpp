// Building the nomenclature tree of 10,000 nodes (one query, the tree list
// filled from it) beside the bare libpq fetch of the same "select * from
// nGuide". Best of several alternating runs. The last line is "ratio X".
// Runs against the server named by TARVIX_TEST_PGHOST/PGPORT in a throwaway
// database.
#include "bench/BenchSupport.h"
#include "platform/widgets/TTreeList.h"
#include "shell/Session.h"
#include "warehouse/untShowDbImage.h"

#include <QApplication>
#include <cstdio>

namespace {
constexpr int kNodes = 10000;
constexpr int kRuns = 7;
}   // namespace

int main(int argc, char** argv)
{
    auto env = bench::start<QApplication>(argc, argv, QStringLiteral("CRMbench_nomenclature"));
    if (!env)
        return 1;
    db::Connection c;
    c.open(env->database.params());
    CurrentUserId = 1;
    // 100 folders at the top, 900 below them, 9,000 positions under those.
    c.exec(QStringLiteral("insert into nGuide (NamePos, Comment, id_parent, SerialNumber) "
                          "select 'Папка ' || g, 'комментарий', 0, 'N' || g from generate_series(1, 100) g"));
    c.exec(QStringLiteral("insert into nGuide (NamePos, Comment, id_parent, SerialNumber) "
                          "select 'Группа ' || g, 'комментарий', 1 + g % 100, 'G' || g from generate_series(1, 900) g"));
    c.exec(QStringLiteral("insert into nGuide (NamePos, Comment, id_parent, SerialNumber) "
                          "select 'Позиция ' || g, 'комментарий', 101 + g % 900, 'P' || g from generate_series(1, %1) g")
               .arg(kNodes - 1000));

    TfrmShowDbImage window(c);
    window.FormShow();
    std::fprintf(stdout, "nodes %lld\n", static_cast<long long>(window.tree()->nodesInTreeOrder().size()));

    PGconn* pg = PQconnectdb(env->database.params().conninfo().toUtf8().constData());
    std::vector<qint64> ours, raw;
    for (int round = 0; round < 2 * kRuns; ++round) {
        QElapsedTimer t;
        t.start();
        if (bench::rawTurn(round)) {
            PGresult* r = PQexec(pg, "select * from nGuide");
            raw.push_back(t.elapsed());
            PQclear(r);
        } else {
            window.RefreshtreeNomenclator(0);
            ours.push_back(t.elapsed());
        }
    }
    PQfinish(pg);
    const qint64 o = bench::best(ours), r = bench::best(raw);
    std::fprintf(stdout, "tree built %lld ms\nraw fetch %lld ms\nratio %.2f\n", static_cast<long long>(o),
                 static_cast<long long>(r), bench::ratio(qMax<qint64>(o, 1), qMax<qint64>(r, 1)));
    return 0;
}
