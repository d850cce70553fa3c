// The contacts grid of a big folder: 100,000 contacts with 30 user fields
// in one folder of a company database. Prints the time from choosing the
// folder in the tree to a painted grid, beside the raw libpq fetch of the same
// SELECT_CONTACTS result; the last line is "ratio X" (ours divided by the raw
// fetch, best of several runs each). Runs against the server named by
// TARVIX_TEST_PGHOST/PGPORT in a throwaway database of its own.
#include "bench/BenchSupport.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/untMain.h"
#include "update/SchemaInstaller.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <libpq-fe.h>

namespace {

constexpr int kContacts = 100000;
constexpr int kFields = 30;
constexpr int kRuns = 5;

// 30 fields of user 1 (text, numbers, dates; two guide fields) and the
// contacts, all in folder 2 under the root.
void buildData(db::Connection& c)
{
    QStringList values;
    for (int i = 1; i <= kFields; ++i) {
        QString column, type, value, kind = QStringLiteral("Edit");
        if (i % 3 == 1) {
            column = QStringLiteral("Edit%1").arg(i);
            type = QStringLiteral("varchar(250)");
            value = i <= 4 ? QStringLiteral("((g % 50) + 1)::text") : QStringLiteral("'Текст ' || (g % %1)").arg(97 + i);
        } else if (i % 3 == 2) {
            column = QStringLiteral("Edit%1").arg(i);
            type = QStringLiteral("double precision");
            value = QStringLiteral("g * %1.25").arg(i);
        } else {
            column = QStringLiteral("DateEdit%1").arg(i);
            type = QStringLiteral("timestamp");
            value = QStringLiteral("timestamp '2020-01-01' + (g % 1000) * interval '1 hour'");
            kind = QStringLiteral("DateEdit");
        }
        c.exec(QStringLiteral("ALTER TABLE Contacts ADD COLUMN %1 %2").arg(column, type));
        c.exec(QStringLiteral("INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('%1', 'Поле %2', %3)")
                   .arg(column).arg(i).arg(i <= 4 && i % 3 == 1 ? 1 : 0));
        c.exec(QStringLiteral("INSERT INTO contacts_design (Component, Name, NumberName, Field, id_user, ShowButton, "
                              "ColumnWidth, ColumnIndex, ColumnVisible) VALUES ('%1', '%1', %2, '%3', 1, %4, 90, %2, 1)")
                   .arg(kind).arg(i).arg(column).arg(i <= 4 && i % 3 == 1 ? 1 : 0));
        values << QStringLiteral("%1 AS %2").arg(value, column);
    }
    c.exec(QStringLiteral("INSERT INTO MultiGuide (FieldName, Value) SELECT 'Edit1', 'Значение ' || g FROM generate_series(1, 50) g"));
    QStringList columns;
    for (const QString& v : values)
        columns << v.section(QStringLiteral(" AS "), 1);
    c.exec(QStringLiteral("INSERT INTO Contacts (id_contacts, %1) OVERRIDING SYSTEM VALUE SELECT g, %2 FROM generate_series(1, %3) g")
               .arg(columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))).arg(kContacts));
    c.exec(QStringLiteral("INSERT INTO tree (id_tree, name, id_parent, id_user, IntSort) OVERRIDING SYSTEM VALUE "
                          "VALUES (2, 'Все', 1, 1, 1)"));
    c.exec(QStringLiteral("INSERT INTO tTreeDen (id_tree, id_role, Den, ReadOnly) VALUES (1, 1, 1, 0), (2, 1, 1, 0)"));
    c.exec(QStringLiteral("INSERT INTO linksTreeContacts (id_tree, id_contacts) SELECT 2, g FROM generate_series(1, %1) g")
               .arg(kContacts));
    c.exec(QStringLiteral("SELECT tarvix_reset_identities()"));
    c.exec(QStringLiteral("ANALYZE"));
}

// The same rows with bare libpq: the procedure's cursor, fetched whole.
qint64 rawFetch(PGconn* pg, int* rows)
{
    QElapsedTimer t;
    t.start();
    PQclear(PQexec(pg, "BEGIN"));
    PGresult* cur = PQexec(pg, "SELECT select_contacts(2, 1)");
    const QByteArray fetch = QByteArray("FETCH ALL FROM \"") + PQgetvalue(cur, 0, 0) + '"';
    PQclear(cur);
    PGresult* res = PQexec(pg, fetch.constData());
    *rows = PQntuples(res);
    PQclear(res);
    PQclear(PQexec(pg, "COMMIT"));
    return t.elapsed();
}

} // namespace

int main(int argc, char** argv)
{
    bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    if (!bench::serverNamed())
        return 2;
    QTemporaryDir settings;
    Registry::setFolder(settings.path());

    const QString dbName = QStringLiteral("CRMbench_contacts");
    db::Connection admin;
    admin.open(bench::serverParams(QStringLiteral("postgres")));
    admin.exec(QStringLiteral("DROP DATABASE IF EXISTS \"CRMbench_contacts\" WITH (FORCE)"));
    upd::SchemaInstaller::createEmptyDatabase(admin, dbName);
    {
        db::Connection c;
        c.open(bench::serverParams(dbName));
        upd::SchemaInstaller::install(c);
        buildData(c);
    }

    int ratioRows = 0;
    qint64 bestRaw = -1, bestOurs = -1;
    {
        TfrmMain main;
        main.mainADOConnection.open(bench::serverParams(dbName));
        CurrentUserId = 1;
        main.OpenDatabaseList();
        main.lcDB->setCurrentIndex(main.lcDB->findText(QStringLiteral("bench_contacts")));
        main.resize(1400, 900);
        main.show();
        main.BeginRestructionTable();
        main.RefreshTree();
        QCoreApplication::processEvents();

        db::Connection raw;
        raw.open(bench::serverParams(dbName));
        for (int run = 0; run < kRuns; ++run) {
            int rows = 0;
            const qint64 r = rawFetch(raw.raw(), &rows);
            bestRaw = bestRaw < 0 ? r : std::min(bestRaw, r);
            ratioRows = rows;

            main.leftTreeList->setCurrentItem(main.leftTreeList->findNode(0, QStringLiteral("1")));
            QCoreApplication::processEvents();
            QElapsedTimer t;
            t.start();
            main.leftTreeList->setCurrentItem(main.leftTreeList->findNode(0, QStringLiteral("2")));
            main.mainDBGrid->view()->viewport()->repaint();
            QCoreApplication::processEvents();
            const qint64 ours = t.elapsed();
            bestOurs = bestOurs < 0 ? ours : std::min(bestOurs, ours);
            if (main.GridRowCount() != kContacts) {
                std::fprintf(stderr, "the grid shows %d rows\n", main.GridRowCount());
                return 1;
            }
        }
        main.mainADOConnection.close();
    }
    admin.exec(QStringLiteral("DROP DATABASE IF EXISTS \"CRMbench_contacts\" WITH (FORCE)"));
    std::printf("contacts %d, fields %d, best of %d runs\n", ratioRows, kFields, kRuns);
    std::printf("raw libpq fetch of SELECT_CONTACTS: %lld ms\n", bestRaw);
    std::printf("folder chosen to painted grid: %lld ms\n", bestOurs);
    std::printf("ratio %.2f\n", bestRaw > 0 ? double(bestOurs) / double(bestRaw) : 0.0);
    return 0;
}
