// Saving the folder rights of a role over 5,000 folders: the folder-rights
// window's save (every row's Den and ReadOnly in one call) beside one bare
// libpq "UPDATE ... FROM unnest(...)" of the same values. Medians of
// alternating runs; every run flips the values so that each writes every row,
// and the rights stored after the window's save are checked against the
// window. The last line is "ratio X".
//
//   tree_rights_bench [folders = 5000]
// Runs against the server named by
// TARVIX_TEST_PGHOST/PGPORT in a throwaway database.
#include "admin/FolderRightsDialog.h"
#include "bench/BenchSupport.h"
#include "platform/db/Query.h"
#include "platform/widgets/TreeList.h"
#include "shell/HelperModule.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QTreeWidgetItem>
#include <cstdio>

namespace {


QByteArray pgArray(const QStringList& values)
{
    return QStringLiteral("{%1}").arg(values.join(QLatin1Char(','))).toUtf8();
}

} // namespace

int main(int argc, char** argv)
{
    const int kFolders = std::max(100, bench::sizeArg(argc, argv, 1, 5000));
    auto env = bench::start<QApplication>(argc, argv, QStringLiteral("CRMbench_tree_rights"));
    if (!env)
        return 1;
    MainWindow main;
    main.mainADOConnection.open(env->database.params());
    currentUserId = 1;
    shared::Module helper;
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

    FolderRightsDialog window(&main);
    window.openRoles();
    window.chooseRole(role);
    QList<QTreeWidgetItem*> nodes = window.tvTree->nodesInTreeOrder();
    std::fprintf(stdout, "folders %lld\n", static_cast<long long>(nodes.size()));

    PGconn* pg = PQconnectdb(env->database.params().conninfo().toUtf8().constData());
    const bench::Series times = bench::alternate(
        bench::runs(),
        [&](int round) {
            const bool on = round % 2 == 0;
            for (QTreeWidgetItem* n : nodes) {
                n->setCheckState(1, on ? Qt::Checked : Qt::Unchecked);
                n->setCheckState(2, on ? Qt::Unchecked : Qt::Checked);
            }
            bench::Clock t;
            window.saveRole();
            return t.us();
        },
        [&](int round) {
            const bool on = round % 2 == 0;
            QStringList ids, den, ro;
            for (QTreeWidgetItem* n : nodes) {
                ids << n->text(3);
                den << (on ? QStringLiteral("1") : QStringLiteral("0"));
                ro << (on ? QStringLiteral("0") : QStringLiteral("1"));
            }
            const QByteArray a = pgArray(ids), b = pgArray(den), d = pgArray(ro);
            const char* params[] = {a.constData(), b.constData(), d.constData()};
            bench::Clock t;
            PGresult* r = PQexecParams(pg,
                                       "UPDATE tTreeDen t SET Den = v.d, ReadOnly = v.ro "
                                       "FROM unnest($1::bigint[], $2::smallint[], $3::smallint[]) AS v(id, d, ro) "
                                       "WHERE t.id = v.id",
                                       3, nullptr, params, nullptr, nullptr, 0);
            const qint64 us = t.us();
            PQclear(r);
            return us;
        });
    // One more save of the window, of the values the last run (an odd round)
    // took away: the stored rights must be the ones it shows.
    const bool lastOn = true;
    for (QTreeWidgetItem* n : nodes) {
        n->setCheckState(1, lastOn ? Qt::Checked : Qt::Unchecked);
        n->setCheckState(2, lastOn ? Qt::Unchecked : Qt::Checked);
    }
    window.saveRole();
    const QByteArray check = QStringLiteral("select count(*) filter (where Den = %1 and ReadOnly = %2), count(*) "
                                            "from tTreeDen where id_role = %3")
                                 .arg(lastOn ? 1 : 0).arg(lastOn ? 0 : 1).arg(role).toUtf8();
    PGresult* stored = PQexec(pg, check.constData());
    const qint64 right = QByteArray(PQgetvalue(stored, 0, 0)).toLongLong(), all = QByteArray(PQgetvalue(stored, 0, 1)).toLongLong();
    PQclear(stored);
    PQfinish(pg);
    if (right != qint64(nodes.size()) || all != right) {
        std::fprintf(stderr, "after the window's save %lld of %lld stored rights are the %lld the window shows\n", right,
                     all, static_cast<long long>(nodes.size()));
        return 1;
    }
    std::printf("stored rights checked: %lld\n", right);
    bench::printRatio(bench::report("the window's save of every folder's rights", times));
    return 0;
}
