// Saving the folder rights of a role over 5,000 folders: the folder-rights
// window's save (every row's Den and ReadOnly in one call) beside one bare
// libpq "UPDATE ... FROM unnest(...)" of the same values. Best of several
// alternating runs; every run flips the values so that each writes every row.
// The last line is "ratio X". Runs against the server named by
// TARVIX_TEST_PGHOST/PGPORT in a throwaway database.
#include "admin/untTreeDen.h"
#include "bench/BenchSupport.h"
#include "platform/db/Query.h"
#include "platform/widgets/TTreeList.h"
#include "shell/HelperModule.h"
#include "shell/untMain.h"

#include <QApplication>
#include <QTreeWidgetItem>
#include <cstdio>

namespace {

constexpr int kFolders = 5000;
constexpr int kRuns = 7;

QByteArray pgArray(const QStringList& values)
{
    return QStringLiteral("{%1}").arg(values.join(QLatin1Char(','))).toUtf8();
}

} // namespace

int main(int argc, char** argv)
{
    auto env = bench::start<QApplication>(argc, argv, QStringLiteral("CRMbench_tree_rights"));
    if (!env)
        return 1;
    TfrmMain main;
    main.mainADOConnection.open(env->database.params());
    CurrentUserId = 1;
    TDMFunction::Module helper;
    db::Connection& c = main.mainADOConnection;
    c.exec(QStringLiteral("insert into tRole (name) values ('Bench')"));
    const int role = db::Query(c, QStringLiteral("select max(id_role) as r from tRole"))
                         .run()
                         .fieldByName(QStringLiteral("r"))
                         .toInt();
    // A tree of 5,000 folders, 50 under the root and the rest below them.
    c.exec(QStringLiteral("insert into tree (name, id_parent) select 'Папка ' || g, "
                          "(select min(id_tree) from tree where id_parent = 0) from generate_series(1, 50) g"));
    c.exec(QStringLiteral("insert into tree (name, id_parent) select 'Ветвь ' || g, "
                          "(select min(id_tree) from tree where id_parent <> 0) + g % 50 from generate_series(1, %1) g")
               .arg(kFolders - 50));

    TfrmTreeDen window(&main);
    window.OpenRoles();
    window.ChooseRole(role);
    QList<QTreeWidgetItem*> nodes = window.tvTree->nodesInTreeOrder();
    std::fprintf(stdout, "folders %lld\n", static_cast<long long>(nodes.size()));

    PGconn* pg = PQconnectdb(env->database.params().conninfo().toUtf8().constData());
    std::vector<qint64> ours, raw;
    for (int round = 0; round < 2 * kRuns; ++round) {
        const bool on = round % 2 == 0;
        if (bench::rawTurn(round)) {
            QStringList ids, den, ro;
            for (QTreeWidgetItem* n : nodes) {
                ids << n->text(3);
                den << (on ? QStringLiteral("1") : QStringLiteral("0"));
                ro << (on ? QStringLiteral("0") : QStringLiteral("1"));
            }
            const QByteArray a = pgArray(ids), b = pgArray(den), d = pgArray(ro);
            const char* values[] = {a.constData(), b.constData(), d.constData()};
            QElapsedTimer t;
            t.start();
            PGresult* r = PQexecParams(pg,
                                       "UPDATE tTreeDen t SET Den = v.d, ReadOnly = v.ro "
                                       "FROM unnest($1::bigint[], $2::smallint[], $3::smallint[]) AS v(id, d, ro) "
                                       "WHERE t.id = v.id",
                                       3, nullptr, values, nullptr, nullptr, 0);
            raw.push_back(t.elapsed());
            PQclear(r);
        } else {
            for (QTreeWidgetItem* n : nodes) {
                n->setCheckState(1, on ? Qt::Checked : Qt::Unchecked);
                n->setCheckState(2, on ? Qt::Unchecked : Qt::Checked);
            }
            QElapsedTimer t;
            t.start();
            window.SaveRole();
            ours.push_back(t.elapsed());
        }
    }
    PQfinish(pg);
    const qint64 o = bench::best(ours), r = bench::best(raw);
    std::fprintf(stdout, "window save %lld ms\nraw update %lld ms\nratio %.2f\n", static_cast<long long>(o),
                 static_cast<long long>(r), bench::ratio(qMax<qint64>(o, 1), qMax<qint64>(r, 1)));
    return 0;
}
