// The contacts grid of a big folder read as it is needed: 100,000 contacts
// with 30 user fields in one folder, the user's limit for big folders at
// 1,000. Prints the time from choosing the folder in the tree to the first
// painted rows, beside the raw libpq fetch of the whole SELECT_CONTACTS
// result, and the time to scroll from there to the last row; checks that
// the grid then holds every value of the raw result. The last line is
// "ratio X" (first painted rows divided by the raw fetch, best of several
// alternating runs each). Runs against the server named by
// TARVIX_TEST_PGHOST/PGPORT in a throwaway database of its own.
#include "bench/BenchSupport.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/TGridView.h"
#include "platform/widgets/TTreeList.h"
#include "shell/untMain.h"
#include "sql/installer/SchemaInstaller.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTime>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <libpq-fe.h>
#include <vector>

namespace {

constexpr int kLimit = 1000;
constexpr int kContacts = 100000;
constexpr int kFields = 30;
constexpr int kRuns = 7;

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

// The same rows with bare libpq: the procedure's cursor, fetched whole. The
// clock stops when the rows have arrived; the caller frees them afterwards, as
// our path keeps its rows after the clock stops too.
PGresult* rawFetch(PGconn* pg, qint64* ms)
{
    QElapsedTimer t;
    t.start();
    PQclear(PQexec(pg, "BEGIN"));
    PGresult* cur = PQexec(pg, "SELECT select_contacts(2, 1)");
    const QByteArray fetch = QByteArray("FETCH ALL FROM \"") + PQgetvalue(cur, 0, 0) + '"';
    PQclear(cur);
    PGresult* res = PQexec(pg, fetch.constData());
    PQclear(PQexec(pg, "COMMIT"));
    *ms = t.elapsed();
    return res;
}

// One value of the grid against the server's text of it.
bool sameValue(const QVariant& v, const PGresult* res, int row, int col)
{
    if (PQgetisnull(res, row, col))
        return v.isNull();
    if (v.isNull())
        return false;
    const QString text = QString::fromUtf8(PQgetvalue(res, row, col), PQgetlength(res, row, col));
    switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool() == text.startsWith(QLatin1Char('t'));
    case QMetaType::Int:
    case QMetaType::LongLong: return v.toLongLong() == text.toLongLong();
    case QMetaType::Double: return v.toDouble() == text.toDouble();
    case QMetaType::QDate: return v.toDate() == QDate::fromString(text, Qt::ISODate);
    case QMetaType::QTime: return v.toTime() == QTime::fromString(text, Qt::ISODateWithMs);
    case QMetaType::QDateTime:
        return v.toDateTime() == QDateTime::fromString(QString(text).replace(QLatin1Char(' '), QLatin1Char('T')),
                                                       Qt::ISODateWithMs);
    default: return v.toString() == text;
    }
}

// Every cell of the grid's model against the raw result (rows matched by the
// contact id, columns by name); prints the first differences. `compared`
// counts the values checked.
bool gridHoldsEveryValue(const TGridModel* grid, const PGresult* res, qint64* compared)
{
    const auto* source = qobject_cast<const db::ResultModel*>(grid->sourceModel());
    if (!source || !source->result()) {
        std::fprintf(stderr, "the grid has no result\n");
        return false;
    }
    const int columns = PQnfields(res), rows = PQntuples(res);
    if (grid->rowCount() != rows || grid->columnCount() != columns) {
        std::fprintf(stderr, "the grid has %d x %d cells, the raw result %d x %d\n", grid->rowCount(),
                     grid->columnCount(), rows, columns);
        return false;
    }
    int idColumn = -1;
    for (int c = 0; c < columns; ++c) {
        if (source->result()->columnName(c).compare(QString::fromUtf8(PQfname(res, c)), Qt::CaseInsensitive) != 0) {
            std::fprintf(stderr, "column %d is %s in the grid, %s in the raw result\n", c,
                         qPrintable(source->result()->columnName(c)), PQfname(res, c));
            return false;
        }
        if (qstrcmp(PQfname(res, c), "id_contacts") == 0)
            idColumn = c;
    }
    if (idColumn < 0) {
        std::fprintf(stderr, "no id_contacts column\n");
        return false;
    }
    QHash<qint64, int> rawRowOf;
    for (int r = 0; r < rows; ++r)
        rawRowOf.insert(QByteArray(PQgetvalue(res, r, idColumn)).toLongLong(), r);
    qint64 differences = 0;
    for (int r = 0; r < rows; ++r) {
        const qint64 id = grid->index(r, idColumn).data().toLongLong();
        const int raw = rawRowOf.value(id, -1);
        if (raw < 0) {
            if (++differences <= 5)
                std::fprintf(stderr, "grid row %d: contact %lld is not in the raw result\n", r, id);
            continue;
        }
        rawRowOf.remove(id);   // each raw row is matched once
        for (int c = 0; c < columns; ++c) {
            const QVariant v = grid->index(r, c).data();
            ++*compared;
            if (!sameValue(v, res, raw, c) && ++differences <= 5)
                std::fprintf(stderr, "contact %lld, %s: grid \"%s\", raw \"%s\"\n", id, PQfname(res, c),
                             qPrintable(v.toString()), PQgetvalue(res, raw, c));
        }
    }
    if (differences > 0)
        std::fprintf(stderr, "%lld values differ\n", differences);
    return differences == 0;
}

qint64 median(std::vector<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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

    const QString dbName = QStringLiteral("CRMbench_bigfolder");
    db::Connection admin;
    admin.open(bench::serverParams(QStringLiteral("postgres")));
    admin.exec(QStringLiteral("DROP DATABASE IF EXISTS \"CRMbench_bigfolder\" WITH (FORCE)"));
    schema::SchemaInstaller::createEmptyDatabase(admin, dbName);
    {
        db::Connection c;
        c.open(bench::serverParams(dbName));
        schema::SchemaInstaller::install(c);
        buildData(c);
        c.exec(QStringLiteral("INSERT INTO UserCountRecordBigTable (id_user, CountRecord, bitYesNo) VALUES (1, %1, 1)")
                   .arg(kLimit));
    }

    // Both paths start with no rows held: the grid shows the empty root
    // folder (which also closes the previous cursor), and the raw rows are
    // freed before the next round. They alternate in the order raw, ours,
    // ours, raw, raw, ours...
    std::vector<qint64> rawTimes, firstTimes, lastTimes;
    bool complete = false;
    qint64 compared = 0;
    {
        TfrmMain main;
        main.mainADOConnection.open(bench::serverParams(dbName));
        CurrentUserId = 1;
        main.OpenDatabaseList();
        main.lcDB->setCurrentIndex(main.lcDB->findText(QStringLiteral("bench_bigfolder")));
        main.resize(1400, 900);
        main.show();
        main.CountRecordInTable();
        main.BeginRestructionTable();
        main.RefreshTree();
        QCoreApplication::processEvents();
        auto* tree = main.findChild<TTreeList*>(QStringLiteral("leftTreeList"));
        auto* grid = main.findChild<TGridView*>(QStringLiteral("mainDBGrid"));
        if (!tree || !grid) {
            std::fprintf(stderr, "the main window has no folder tree or contacts grid\n");
            return 1;
        }
        auto showEmptyRoot = [&] {
            tree->setCurrentItem(tree->findNode(0, QStringLiteral("1")));
            QCoreApplication::processEvents();
            return grid->gridModel()->rowCount() == 0;
        };
        if (!showEmptyRoot()) {
            std::fprintf(stderr, "the root folder is not empty\n");
            return 1;
        }
        QScrollBar* bar = grid->view()->verticalScrollBar();
        // Scrolls down to the end as a user dragging the scroll bar's thumb
        // to the bottom again and again does.
        auto scrollToLastRow = [&] {
            for (int guard = 0; guard < 10 * kContacts / kLimit && grid->gridModel()->rowCount() < kContacts; ++guard) {
                bar->setValue(bar->maximum());
                grid->view()->viewport()->repaint();
                QCoreApplication::processEvents();
            }
            return grid->gridModel()->rowCount() == kContacts;
        };

        db::Connection raw;
        raw.open(bench::serverParams(dbName));
        for (int round = 0; round < 2 * kRuns; ++round) {
            showEmptyRoot();
            if ((round % 2 == 0) == (round / 2 % 2 == 0)) {
                qint64 ms = 0;
                PQclear(rawFetch(raw.raw(), &ms));
                rawTimes.push_back(ms);
                continue;
            }
            QElapsedTimer t;
            t.start();
            tree->setCurrentItem(tree->findNode(0, QStringLiteral("2")));
            grid->view()->viewport()->repaint();
            QCoreApplication::processEvents();
            firstTimes.push_back(t.elapsed());
            if (!main.GridPartial() || grid->gridModel()->rowCount() == 0) {
                std::fprintf(stderr, "the big folder was not read partially (%d rows)\n", grid->gridModel()->rowCount());
                return 1;
            }
            t.restart();
            if (!scrollToLastRow()) {
                std::fprintf(stderr, "scrolling reached %d rows\n", grid->gridModel()->rowCount());
                return 1;
            }
            lastTimes.push_back(t.elapsed());
        }

        // Outside the clock: the grid, scrolled to its end, against a raw fetch.
        showEmptyRoot();
        tree->setCurrentItem(tree->findNode(0, QStringLiteral("2")));
        QCoreApplication::processEvents();
        scrollToLastRow();
        qint64 ms = 0;
        PGresult* res = rawFetch(raw.raw(), &ms);
        complete = gridHoldsEveryValue(grid->gridModel(), res, &compared);
        PQclear(res);
        showEmptyRoot();
        main.mainADOConnection.close();
    }
    admin.exec(QStringLiteral("DROP DATABASE IF EXISTS \"CRMbench_bigfolder\" WITH (FORCE)"));
    if (!complete) {
        std::fprintf(stderr, "the grid does not hold every value of the raw result\n");
        return 1;
    }
    const qint64 bestRaw = *std::min_element(rawTimes.begin(), rawTimes.end());
    const qint64 bestFirst = *std::min_element(firstTimes.begin(), firstTimes.end());
    const qint64 bestLast = *std::min_element(lastTimes.begin(), lastTimes.end());
    std::printf("contacts %d, fields %d, limit %d, %d runs each, alternating, from an empty grid\n", kContacts, kFields,
                kLimit, kRuns);
    std::printf("the grid scrolled to its end holds every value of the raw result (%lld compared)\n", compared);
    std::printf("raw libpq fetch of SELECT_CONTACTS: best %lld ms, median %lld ms\n", bestRaw, median(rawTimes));
    std::printf("folder chosen to first painted rows: best %lld ms, median %lld ms\n", bestFirst, median(firstTimes));
    std::printf("first rows to the last row by scrolling: best %lld ms, median %lld ms\n", bestLast, median(lastTimes));
    std::printf("ratio %.3f\n", bestRaw > 0 ? double(bestFirst) / double(bestRaw) : 0.0);
    return 0;
}
