// The contacts grid of a big folder read as it is needed: 100,000 contacts
// (the first argument) with 30 user fields in one folder, and no limit of
// the user's (the program decides which folders are read as needed). Prints
// the time from choosing the folder in the tree to the first painted rows,
// beside the honest limit for them (the same first block in the same order,
// fetched with bare libpq from a cursor over a hand-written select of the
// folder's contacts walked in contact order through their indexes, its plan
// printed and checked), the
// process's memory (RSS) once the first rows are painted and once the grid
// has been scrolled to its last row, and the time of that scroll; the time
// from the first rows to the last row by Ctrl+End (the jump to the end),
// beside the raw last block (the same select in the reverse order, LIMIT
// a block), in contact order and sorted on an indexed number and on a text
// with its ordering index (descending); the folder shown, then sorted on
// that text by a click on its column's header, to the first painted sorted
// rows, beside the raw first block of the same select in that order (a cursor,
// one FETCH, walking the text's ordering index: its plan printed and
// checked), every value of those first rows compared in order; checks
// that the grid, scrolled to its end, shows every value of the hand-written
// select. The last line is "ratio X"
// (median first painted rows over the median raw first block, alternating
// runs, the first of each side printed apart as the first use in the
// program; the higher of the folder's and the sorted folder's). Before those, the first use where users meet it: each run a new
// process of this benchmark, started as the program starts after a login
// (the folder tree read, the main window shown and its start-up run), which
// chooses the folder as a user does, 300 ms after the window appeared, and
// times it to the first painted rows; against the raw first block on a new
// connection of its own (opened before the clock), in turns. The last line
// is "ratio X": the higher of the first use's and the warm openings' median
// ratio. Runs against the server named by TARVIX_TEST_PGHOST/PGPORT in a
// throwaway database of its own.
//
//   big_folder_bench [contacts = 100000]
//   big_folder_bench --first ours|raw DATABASE   (one first use, printed)
#include "bench/BenchGrid.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/TreeList.h"
#include "shell/MainWindow.h"
#include "sql/installer/SchemaInstaller.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QScrollBar>
#include <QTreeView>
#include <algorithm>
#include <cstdio>

namespace {

int kContacts = 100000;   // the first argument changes it
constexpr int kFields = 30;
const int kRuns = bench::runs();

// The process's resident memory now ("VmRSS") or at its peak ("VmHWM"), in MB.
double memoryMB(const char* line)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& l : status.readAll().split('\n'))
        if (l.startsWith(line))
            return l.mid(int(qstrlen(line)) + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// The last `block` rows of the folder (`select` ends with its order
// reversed), with bare libpq in one statement; -1 when fewer came.
qint64 rawLastBlock(PGconn* pg, const QByteArray& select, int block)
{
    QElapsedTimer t;
    t.start();
    PGresult* res = PQexec(pg, QByteArray(select + " LIMIT " + QByteArray::number(block)).constData());
    const qint64 ms = t.elapsed();
    const bool whole = PQntuples(res) == block;
    PQclear(res);
    return whole ? ms : -1;
}

// The first `block` rows of the folder in contact order, as the grid asks
// for them, with bare libpq: a cursor over the same statement, one FETCH;
// its microseconds, -1 when fewer came.
qint64 rawFirstBlock(PGconn* pg, const QByteArray& select, int block)
{
    QElapsedTimer t;
    t.start();
    PQclear(PQexec(pg, "BEGIN"));
    PQclear(PQexec(pg, QByteArray("DECLARE raw_first NO SCROLL CURSOR FOR " + select).constData()));
    PGresult* res = PQexec(pg, QByteArray("FETCH FORWARD " + QByteArray::number(block) + " FROM raw_first").constData());
    const qint64 us = t.nsecsElapsed() / 1000;
    const bool whole = PQntuples(res) == block;
    PQclear(res);
    PQclear(PQexec(pg, "COMMIT"));
    return whole ? us : -1;
}

// The folder's contacts written by hand, unordered, and in contact order
// as the raw side reads them.
QByteArray rawFolderRows()
{
    return "SELECT " + bench::handWrittenGridColumns()
           + " FROM linksTreeContacts l JOIN Contacts k ON k.id_contacts = l.id_contacts" + bench::handWrittenGridJoins()
           + " WHERE l.id_tree = 2";
}

QByteArray rawFolderSelect()
{
    return "SELECT * FROM (" + rawFolderRows() + ") g ORDER BY g.id_contacts";
}

// One first use in this newly started program, on database `dbName`: ours
// (the folder chosen in the main window, to its first painted rows) or the
// raw first block; its microseconds, -1 when it failed.
qint64 firstUseHere(const QString& dbName, bool ours)
{
    db::ConnectParams params = bench::serverParams(dbName);
    if (!ours) {
        db::Connection raw;
        raw.open(params);
        raw.exec(QStringLiteral("SET jit = off"));   // as on the grid's cursor connection
        return rawFirstBlock(raw.raw(), rawFolderSelect(), 1000);
    }
    // As after a login: the connection open, the user signed in, the
    // company's list and folder tree read, then the window shown.
    MainWindow main;
    main.mainADOConnection.open(params);
    currentUserId = 1;
    main.openDatabaseList();
    main.lcDB->setCurrentIndex(main.lcDB->findText(dbName.mid(3)));
    main.refreshTree();
    main.resize(1400, 900);
    main.show();
    QCoreApplication::processEvents();
    auto* tree = main.findChild<TreeList*>(QStringLiteral("leftTreeList"));
    auto* grid = main.findChild<GridView*>(QStringLiteral("mainDBGrid"));
    if (!tree || !grid || !tree->findNode(0, QStringLiteral("2")))
        return -1;
    // The user's click comes a moment after the window appeared.
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const bench::Clock clock;
    tree->setCurrentItem(tree->findNode(0, QStringLiteral("2")));
    grid->view()->viewport()->repaint();
    QCoreApplication::processEvents();
    const qint64 us = clock.us();
    if (!main.gridPartial() || grid->gridModel()->rowCount() == 0 || main.gridContactId() != 1)
        return -1;
    main.mainADOConnection.close();
    return us;
}

// The first rows of the grid in its display order against the raw result
// of the same rows in the same order, value by value; prints the first
// differences. `compared` counts the values checked.
bool firstRowsInOrder(const GridModel* grid, const PGresult* res, qint64* compared)
{
    const int columns = PQnfields(res), rows = PQntuples(res);
    if (grid->displayRowCount() < rows || grid->columnCount() != columns) {
        std::fprintf(stderr, "the sorted grid has %d rows of %d columns, the raw first block %d of %d\n",
                     grid->displayRowCount(), grid->columnCount(), rows, columns);
        return false;
    }
    qint64 differences = 0;
    for (int r = 0; r < rows; ++r) {
        const int source = grid->sourceRowAt(r);
        for (int c = 0; c < columns; ++c) {
            const QVariant v = grid->indexForSourceRow(source, c).data();
            ++*compared;
            if (!bench::sameValue(v, res, r, c) && ++differences <= 5)
                std::fprintf(stderr, "sorted row %d, %s: grid \"%s\", raw \"%s\"\n", r, PQfname(res, c),
                             qPrintable(v.toString()), PQgetvalue(res, r, c));
        }
    }
    if (differences > 0)
        std::fprintf(stderr, "%lld values of the sorted first rows differ\n", differences);
    return differences == 0;
}

// A click on the middle of the header of the grid's column `column`.
void clickHeader(GridView* grid, int column)
{
    QHeaderView* header = grid->header();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    const QPointF global = header->viewport()->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &release);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--first") {
        bench::offscreenUnlessSet();
        QApplication app(argc, argv);
        QTemporaryDir settings;
        Registry::setFolder(settings.path());
        return bench::firstUseChild(
            [&] { return firstUseHere(QString::fromUtf8(argv[3]), QByteArray(argv[2]) == "ours"); });
    }
    kContacts = bench::sizeArg(argc, argv, 1, kContacts);
    const auto surroundings = bench::start<QApplication>(argc, argv, QStringLiteral("CRMbench_bigfolder"));
    if (!surroundings)
        return 2;
    const bench::ThrowawayDatabase& database = surroundings->database;
    {
        db::Connection c;
        c.open(database.params());
        bench::buildBigFolder(c, kContacts, kFields);
        // The indexes a database keeps for a number field and for a short
        // text field (its search index and its ordering index), made as a
        // field made in the card gets them.
        c.exec(QStringLiteral("SELECT tarvix_contact_search_index('Edit2')"));
        c.exec(QStringLiteral("SELECT tarvix_contact_search_index('Edit7')"));
        // Vacuumed as a database in use is (autovacuum), so that the
        // indexes answer from themselves where they can.
        c.exec(QStringLiteral("VACUUM ANALYZE Contacts"));
        c.exec(QStringLiteral("VACUUM ANALYZE linksTreeContacts"));
    }

    // The first use in a new program, each a new process, in turns.
    const bench::Series firstUse = bench::alternate(
        kRuns, [&](int) { return bench::firstUseInChild(database.params().database, "ours"); },
        [&](int) { return bench::firstUseInChild(database.params().database, "raw"); });
    for (const auto* v : {&firstUse.ours, &firstUse.raw})
        if (firstUse.firstOurs < 0 || firstUse.firstRaw < 0 || std::find(v->begin(), v->end(), -1) != v->end()) {
            std::fprintf(stderr, "a first use in a new program failed\n");
            return 1;
        }

    // Both paths start with no rows held: the grid shows the empty root
    // folder (which also closes the previous cursor), and the raw rows are
    // freed before the next round. They alternate in the order raw, ours,
    // ours, raw, raw, ours...
    bench::Series firstRows;
    std::vector<qint64> endTimes, rawEndTimes;
    struct SortedJump {
        const char* column;
        const char* kind;
        std::vector<qint64> first, end, rawEnd;
    };
    SortedJump sorted[] = {{"Edit2", "a number, indexed, descending", {}, {}, {}},
                           {"Edit7", "a text, its ordering index, descending", {}, {}, {}}};
    bench::Series sortedFirstRows;
    const char* sortedColumn = "Edit7";
    bool sortedComplete = false;
    qint64 sortedCompared = 0;
    bool sortedDescending = false;
    qint64 lastTime = 0;
    double firstRss = 0, lastRss = 0;
    bool complete = false;
    qint64 compared = 0;
    {
        MainWindow main;
        main.mainADOConnection.open(database.params());
        currentUserId = 1;
        main.openDatabaseList();
        main.lcDB->setCurrentIndex(main.lcDB->findText(QStringLiteral("bench_bigfolder")));
        main.resize(1400, 900);
        main.show();
        main.readBigBranchLimit();
        main.restructureTable();
        main.refreshTree();
        QCoreApplication::processEvents();
        auto* tree = main.findChild<TreeList*>(QStringLiteral("leftTreeList"));
        auto* grid = main.findChild<GridView*>(QStringLiteral("mainDBGrid"));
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
        const int block = 1000;   // the grid's block above its own limit
        QScrollBar* bar = grid->view()->verticalScrollBar();
        // Shows the folder's first rows; their time in ms.
        auto showFolder = [&] {
            QElapsedTimer t;
            t.start();
            tree->setCurrentItem(tree->findNode(0, QStringLiteral("2")));
            grid->view()->viewport()->repaint();
            QCoreApplication::processEvents();
            return t.elapsed();
        };
        // Ctrl+End right after the first rows, until the last row is painted;
        // -1 when the row reached is not contact `last`.
        auto jumpToEnd = [&](qint64 last) -> qint64 {
            QElapsedTimer t;
            t.start();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
            QApplication::sendEvent(grid->view(), &press);
            grid->view()->viewport()->repaint();
            QCoreApplication::processEvents();
            const qint64 ms = t.elapsed();
            if (main.gridContactId() != last || grid->gridModel()->rowCount() != kContacts) {
                std::fprintf(stderr, "the jump to the end reached contact %lld of %d rows, not %lld\n",
                             main.gridContactId(), grid->gridModel()->rowCount(), last);
                return -1;
            }
            return ms;
        };
        // Scrolls down to the end as a user dragging the scroll bar's thumb
        // to the bottom does (again and again, while rows keep coming).
        auto scrollToLastRow = [&] {
            bar->setSliderDown(true);
            for (int guard = 0; guard < 10 * kContacts / block + 10 && grid->gridModel()->rowCount() < kContacts;
                 ++guard) {
                bar->setValue(bar->maximum());
                grid->view()->viewport()->repaint();
                QCoreApplication::processEvents();
            }
            bar->setValue(bar->maximum());
            bar->setSliderDown(false);
            grid->view()->viewport()->repaint();
            return grid->gridModel()->rowCount() == kContacts;
        };

        // The hand-written select in contact order, for the raw first block:
        // its cursor walks the contacts in order through their key, or the
        // folder's links through the folder index, never a sort of them all.
        db::Connection raw;
        raw.open(database.params());
        raw.exec(QStringLiteral("SET jit = off"));   // as on the grid's cursor connection
        const QByteArray select = rawFolderSelect();
        if (!bench::planUsesIndex(raw.raw(), "the first block", "DECLARE raw_plan NO SCROLL CURSOR FOR " + select,
                                  {"contacts_pkey", "linksTreeContacts_tree_contact"}))
            return 1;
        for (int round = 0; round < 2 * kRuns; ++round) {
            showEmptyRoot();
            if (bench::rawTurn(round)) {
                const qint64 us = rawFirstBlock(raw.raw(), select, block);
                if (us < 0) {
                    std::fprintf(stderr, "the raw first block is not whole\n");
                    return 1;
                }
                firstRows.add(true, us);
                continue;
            }
            const bench::Clock clock;
            tree->setCurrentItem(tree->findNode(0, QStringLiteral("2")));
            grid->view()->viewport()->repaint();
            QCoreApplication::processEvents();
            firstRows.add(false, clock.us());
            firstRss = std::max(firstRss, memoryMB("VmRSS:"));
            if (!main.gridPartial() || grid->gridModel()->rowCount() == 0 || grid->gridModel()->rowCount() > 2 * block) {
                std::fprintf(stderr, "the big folder was not read as needed (%d rows)\n", grid->gridModel()->rowCount());
                return 1;
            }
        }

        // From the first rows to the last row by Ctrl+End, beside the raw
        // last block; in contact order, then sorted on an indexed number
        // and on a text no index orders.
        const QByteArray rawRows = select.left(select.lastIndexOf(" ORDER BY "));
        for (int round = 0; round < 2 * kRuns; ++round) {
            showEmptyRoot();
            if (bench::rawTurn(round)) {
                rawEndTimes.push_back(rawLastBlock(raw.raw(), rawRows + " ORDER BY g.id_contacts DESC", block));
                continue;
            }
            showFolder();
            endTimes.push_back(jumpToEnd(kContacts));
        }
        for (SortedJump& s : sorted) {
            showEmptyRoot();
            const QByteArray reverse = rawRows + " ORDER BY g." + s.column + ", g.id_contacts DESC";
            qint64 last = 0;
            {
                PGresult* res = PQexec(raw.raw(), QByteArray(reverse + " LIMIT 1").constData());
                last = PQntuples(res) == 1 ? QByteArray(PQgetvalue(res, 0, 0)).toLongLong() : 0;
                PQclear(res);
            }
            grid->gridModel()->sortByColumn(grid->columnByName(QString::fromLatin1(s.column)), Qt::DescendingOrder);
            for (int round = 0; round < 6; ++round) {
                showEmptyRoot();
                if (bench::rawTurn(round)) {
                    s.rawEnd.push_back(rawLastBlock(raw.raw(), reverse, block));
                    continue;
                }
                s.first.push_back(showFolder());
                s.end.push_back(jumpToEnd(last));
            }
        }
        showEmptyRoot();
        grid->gridModel()->setSorting({});

        // The folder shown, then sorted on a text by a click on its
        // column's header, to the first painted sorted rows (the folder's
        // own first rows before the click are not timed). The direction is
        // the one a first click gives, taken from a click before the runs.
        const int sortedAt = grid->columnByName(QString::fromLatin1(sortedColumn));
        auto showSorted = [&] {
            showEmptyRoot();
            grid->gridModel()->setSorting({});
            showFolder();
            const bench::Clock clock;
            clickHeader(grid, sortedAt);
            grid->view()->viewport()->repaint();
            QCoreApplication::processEvents();
            return clock.us();
        };
        showSorted();
        if (sortedAt < 0 || grid->header()->sortIndicatorSection() != sortedAt || !main.gridPartial()) {
            std::fprintf(stderr, "the click on the header of %s did not sort the big folder by it\n", sortedColumn);
            return 1;
        }
        sortedDescending = grid->header()->sortIndicatorOrder() == Qt::DescendingOrder;
        const QByteArray sortedSelect = "SELECT * FROM (" + rawFolderRows() + ") g ORDER BY g." + sortedColumn
                                        + (sortedDescending ? " DESC" : "") + ", g.id_contacts";
        if (!bench::planUsesIndex(raw.raw(), "the first sorted block",
                                  "DECLARE raw_plan NO SCROLL CURSOR FOR " + sortedSelect,
                                  {"contacts_order_" + QByteArray(sortedColumn).toLower()}))
            return 1;
        for (int round = 0; round < 2 * kRuns; ++round) {
            if (bench::rawTurn(round)) {
                showEmptyRoot();
                const qint64 us = rawFirstBlock(raw.raw(), sortedSelect, block);
                if (us < 0) {
                    std::fprintf(stderr, "the raw first sorted block is not whole\n");
                    return 1;
                }
                sortedFirstRows.add(true, us);
                continue;
            }
            sortedFirstRows.add(false, showSorted());
            if (!main.gridPartial() || grid->gridModel()->rowCount() == 0
                || grid->gridModel()->rowCount() > 2 * block) {
                std::fprintf(stderr, "the sorted big folder was not read as needed (%d rows)\n",
                             grid->gridModel()->rowCount());
                return 1;
            }
        }
        // The first sorted rows shown, value by value, against the raw
        // first block in the same order.
        {
            PGresult* res = PQexec(raw.raw(), QByteArray(sortedSelect + " LIMIT " + QByteArray::number(block)).constData());
            sortedComplete = PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) == block
                             && firstRowsInOrder(grid->gridModel(), res, &sortedCompared);
            PQclear(res);
        }
        showEmptyRoot();
        grid->gridModel()->setSorting({});
        if (!sortedComplete) {
            std::fprintf(stderr, "the first sorted rows are not the raw first sorted block\n");
            return 1;
        }

        for (const auto* v : {&endTimes, &rawEndTimes, &sorted[0].end, &sorted[1].end, &sorted[0].rawEnd, &sorted[1].rawEnd})
            if (std::find(v->begin(), v->end(), -1) != v->end())
                return 1;

        // Scrolled to its end once, and compared there with the raw result
        // (read whole, after the grid's memory is taken: the peak below
        // includes it).
        showEmptyRoot();
        QElapsedTimer t;
        t.start();
        tree->setCurrentItem(tree->findNode(0, QStringLiteral("2")));
        QCoreApplication::processEvents();
        if (!scrollToLastRow()) {
            std::fprintf(stderr, "scrolling reached %d rows\n", grid->gridModel()->rowCount());
            return 1;
        }
        lastTime = t.elapsed();
        lastRss = memoryMB("VmRSS:");
        qint64 us = 0;
        PGresult* res = bench::rawSelect(raw.raw(), rawFolderRows(), &us);
        complete = res && bench::gridHoldsEveryValue(grid->gridModel(), res, &compared);
        PQclear(res);
        showEmptyRoot();
        main.mainADOConnection.close();
    }
    if (!complete) {
        std::fprintf(stderr, "the grid does not hold every value of the raw result\n");
        return 1;
    }

    // An ordinary login (a member of the user role only, a CRM user outside
    // the administrators' role) whose role has a folder closed to it, with
    // contacts of their own, and a field hidden from it: the folder sorted
    // on a text with its ordering index and on an indexed number (each
    // descending, the direction a second click gives), to the first painted
    // sorted rows, against the raw first block of a hand-written select of
    // the rows he sees (the hidden field empty) in that order. The baseline
    // reads the table, which only the owner's logins may: it runs on the
    // benchmark's own login, the same kind of connection (no compiling of
    // statements, as the grid's cursor connection).
    struct OrdinarySort {
        const char* column;
        const char* kind;
        const char* index;
        bench::Series firstRows;
        qint64 compared = 0;
    };
    OrdinarySort ordinarySorts[] = {{"Edit7", "a text, its ordering index", "contacts_order_edit7", {}, 0},
                                    {"Edit2", "a number, indexed", "contacts_value_edit2", {}, 0}};
    const char* hiddenField = "edit10";
    {
        db::Connection c;
        c.open(database.params());
        const auto [userId, roleId] = bench::addUserInRoleOfHisOwn(c, QStringLiteral("bench"));
        c.exec(QStringLiteral("INSERT INTO tree (id_tree, name, id_parent, id_user, IntSort) OVERRIDING SYSTEM VALUE "
                              "VALUES (3, 'Закрытая', 1, 1, 2);"
                              "INSERT INTO tTreeDen (id_tree, id_role, Den, ReadOnly) VALUES (1, %1, 1, 0), (2, %1, 1, 0), "
                              "(3, %1, 0, 0);"
                              "INSERT INTO Contacts (Edit7, Edit2) SELECT 'Я закрытый ' || g, 1e12 + g "
                              "FROM generate_series(1, 1000) g;"
                              "INSERT INTO linksTreeContacts (id_tree, id_contacts) SELECT 3, id_contacts FROM Contacts "
                              "WHERE Edit7 LIKE 'Я закрытый %%';"
                              "INSERT INTO tColumnRole (id_role, id_column, OnlyRead) SELECT %1, f.id, 0 FROM Field_Name f "
                              "WHERE lower(trim(f.Field)) <> '%2';"
                              "INSERT INTO contacts_design (Component, Name, NumberName, Field, id_user, ShowButton, "
                              "ColumnWidth, ColumnIndex, ColumnVisible) SELECT Component, Name, NumberName, Field, %3, "
                              "ShowButton, ColumnWidth, ColumnIndex, ColumnVisible FROM contacts_design WHERE id_user = 1;"
                              "DROP ROLE IF EXISTS bench_bigfolder_ordinary;"
                              "CREATE ROLE bench_bigfolder_ordinary LOGIN PASSWORD 'bench' IN ROLE tarvix_user")
                   .arg(roleId)
                   .arg(QLatin1String(hiddenField))
                   .arg(userId));
        c.exec(QStringLiteral("VACUUM ANALYZE Contacts"));
        c.exec(QStringLiteral("VACUUM ANALYZE linksTreeContacts"));
        // The rows he sees written by hand: every column of Contacts, the
        // hidden one empty, and the grid's guide texts and colour mark.
        QByteArray columns;
        {
            db::Query q(c, QStringLiteral(
                "SELECT string_agg(CASE WHEN a.attname = :@hidden THEN 'NULL::' || format_type(a.atttypid, a.atttypmod) "
                "|| ' AS ' || quote_ident(a.attname) ELSE 'k.' || quote_ident(a.attname) END, ', ' ORDER BY a.attnum) AS L "
                "FROM pg_attribute a WHERE a.attrelid = 'contacts'::regclass AND a.attnum > 0 AND NOT a.attisdropped"));
            q.setParam(QStringLiteral("hidden"), QString::fromLatin1(hiddenField));
            q.open();
            columns = q.fieldByName(QStringLiteral("L")).toString().toUtf8();
        }
        QByteArray handRows = rawFolderRows();
        handRows.replace("SELECT k.*, ", "SELECT " + columns + ", ");

        MainWindow main;
        if (!bench::signInOrdinary(main.mainADOConnection, database.params(), QStringLiteral("bench_bigfolder_ordinary"),
                                   QStringLiteral("bench"), userId))
            return 1;
        MainWindow::initWorkerSession(main.mainADOConnection);
        main.openDatabaseList();
        main.lcDB->setCurrentIndex(main.lcDB->findText(QStringLiteral("bench_bigfolder")));
        main.resize(1400, 900);
        // Shown before he is named, so that the window's start-up does not
        // run: an ordinary login's start-up files the contacts of no folder
        // by reading every contact through the masked view, which at a
        // million contacts takes longer than the whole benchmark; the grid's
        // steps below are the ones timed.
        currentUserId = 0;
        main.show();
        currentUserId = userId;
        main.readBigBranchLimit();
        main.restructureTable();
        main.refreshTree();
        QCoreApplication::processEvents();
        auto* tree = main.findChild<TreeList*>(QStringLiteral("leftTreeList"));
        auto* grid = main.findChild<GridView*>(QStringLiteral("mainDBGrid"));
        if (!tree || !grid || !tree->findNode(0, QStringLiteral("2"))) {
            std::fprintf(stderr, "the ordinary login's main window has no folder tree, contacts grid or big folder\n");
            return 1;
        }
        auto showEmptyRoot = [&] {
            tree->setCurrentItem(tree->findNode(0, QStringLiteral("1")));
            QCoreApplication::processEvents();
            return grid->gridModel()->rowCount() == 0;
        };
        db::Connection raw;
        raw.open(database.params());
        raw.exec(QStringLiteral("SET jit = off"));   // as on the grid's cursor connection
        const int block = 1000;
        for (OrdinarySort& s : ordinarySorts) {
            const QByteArray sortedSelect = "SELECT * FROM (" + handRows + ") g ORDER BY g." + s.column
                                            + " DESC, g.id_contacts";
            const QByteArray what = QByteArray("the ordinary login's first block sorted on ") + s.column;
            if (!bench::planUsesIndex(raw.raw(), what.constData(), "DECLARE raw_plan NO SCROLL CURSOR FOR " + sortedSelect,
                                      {s.index}))
                return 1;
            // His cursor's statement as the server makes it on his
            // connection, planned with the owner's rights it runs with.
            {
                db::Connection& his = main.mainADOConnection;
                his.beginTrans();
                db::Query declare(his, QStringLiteral("SELECT ContactsGridCursor(2, ARRAY['%1'], ARRAY[1], 'plan_probe')")
                                           .arg(QString::fromLatin1(s.column).toLower()));
                declare.open();
                db::Query held(his, QStringLiteral("SELECT statement FROM pg_cursors WHERE name = 'plan_probe'"));
                held.open();
                QByteArray statement = held.fieldByName(QStringLiteral("statement")).toString().toUtf8();
                his.rollbackTrans();
                const qsizetype body = statement.indexOf(" FOR SELECT ");
                if (body < 0) {
                    std::fprintf(stderr, "the ordinary login's cursor has no statement\n");
                    return 1;
                }
                // Its folder, and the folders closed to him.
                statement = statement.mid(body + 5).replace("$1", "2").replace("$2", "'{3}'::integer[]");
                PGresult* plan = PQexec(raw.raw(), QByteArray("EXPLAIN DECLARE ours_plan NO SCROLL CURSOR FOR " + statement).constData());
                QByteArray text;
                for (int r = 0; r < PQntuples(plan); ++r)
                    text += QByteArray(PQgetvalue(plan, r, 0)) + '\n';
                PQclear(plan);
                std::printf("%s, the ordinary login's cursor's plan:\n%s", what.constData(), text.constData());
                if (!text.toLower().contains(QByteArray(" using ") + s.index + ' ')) {
                    std::fprintf(stderr, "%s: the ordinary login's cursor does not walk %s\n", what.constData(), s.index);
                    return 1;
                }
            }
            showEmptyRoot();   // the grid's columns, of no rows
            const int at = grid->columnByName(QString::fromLatin1(s.column));
            if (at < 0) {
                std::fprintf(stderr, "the ordinary login's grid has no column %s\n", s.column);
                return 1;
            }
            grid->gridModel()->sortByColumn(at, Qt::DescendingOrder);
            for (int round = 0; round < 2 * kRuns; ++round) {
                showEmptyRoot();
                if (bench::rawTurn(round)) {
                    const qint64 us = rawFirstBlock(raw.raw(), sortedSelect, block);
                    if (us < 0) {
                        std::fprintf(stderr, "the ordinary login's raw first sorted block is not whole\n");
                        return 1;
                    }
                    s.firstRows.add(true, us);
                    continue;
                }
                const bench::Clock clock;
                tree->setCurrentItem(tree->findNode(0, QStringLiteral("2")));
                grid->view()->viewport()->repaint();
                QCoreApplication::processEvents();
                s.firstRows.add(false, clock.us());
                if (!main.gridPartial() || grid->gridModel()->rowCount() == 0
                    || grid->gridModel()->rowCount() > 2 * block) {
                    std::fprintf(stderr, "the ordinary login's sorted big folder was not read as needed (%d rows)\n",
                                 grid->gridModel()->rowCount());
                    return 1;
                }
            }
            PGresult* res = PQexec(raw.raw(), QByteArray(sortedSelect + " LIMIT " + QByteArray::number(block)).constData());
            const bool same = PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) == block
                              && firstRowsInOrder(grid->gridModel(), res, &s.compared);
            PQclear(res);
            if (!same) {
                std::fprintf(stderr, "the ordinary login's first rows sorted on %s are not the raw first block\n",
                             s.column);
                return 1;
            }
        }
        showEmptyRoot();
        grid->gridModel()->setSorting({});
        main.mainADOConnection.close();
    }
    std::printf("contacts %d, fields %d, no limit of the user's, %d runs each, alternating, from an empty grid\n",
                kContacts, kFields, kRuns);
    std::printf("the grid scrolled to its end shows every value of the raw result (%lld compared)\n", compared);
    const double ratio = bench::report("folder chosen to first painted rows against the raw first block (cursor over "
                                       "the hand-written select, one FETCH)", firstRows);
    std::printf("the first sorted rows show every value of the raw first sorted block, in its order (%lld compared)\n",
                sortedCompared);
    const QByteArray sortedWhat = "folder shown, then sorted on " + QByteArray(sortedColumn)
                                  + " (a text, its ordering index" + (sortedDescending ? ", descending" : ", ascending")
                                  + ") by a click on its header, to the first painted sorted rows, against the raw "
                                    "first block in that order (cursor over the hand-written select, one FETCH)";
    const double sortedRatio = bench::report(sortedWhat.constData(), sortedFirstRows);
    // Every first use counts: the series' own first is one of them.
    std::vector<qint64> firstOurs = firstUse.ours, firstRaw = firstUse.raw;
    firstOurs.push_back(firstUse.firstOurs);
    firstRaw.push_back(firstUse.firstRaw);
    const double firstRatio = bench::ratio(bench::median(firstOurs), bench::median(firstRaw));
    std::printf("first use in a new program (each a new process, the folder chosen 300 ms after the window "
                "appeared) to the first painted rows: median %.2f ms (best %.2f, worst %.2f) against the raw first "
                "block on a new connection median %.2f ms (best %.2f), %zu runs a side alternating; median ratio %.2f\n",
                bench::median(firstOurs) / 1000.0, bench::best(firstOurs) / 1000.0,
                *std::max_element(firstOurs.begin(), firstOurs.end()) / 1000.0, bench::median(firstRaw) / 1000.0,
                bench::best(firstRaw) / 1000.0, firstOurs.size(), firstRatio);
    std::printf("folder chosen to the last row by dragging the scroll bar down: %lld ms\n", lastTime);
    std::printf("first rows to the last row by Ctrl+End: best %lld ms, median %lld ms; raw last block (reverse "
                "order, LIMIT %d): median %lld ms\n",
                bench::best(endTimes), bench::median(endTimes), 1000, bench::median(rawEndTimes));
    for (const SortedJump& s : sorted)
        std::printf("sorted on %s (%s), %zu runs: first rows median %lld ms, first rows to the last row median "
                    "%lld ms, raw last block median %lld ms\n",
                    s.column, s.kind, s.end.size(), bench::median(s.first), bench::median(s.end),
                    bench::median(s.rawEnd));
    std::printf("memory (RSS): %.0f MB at the first rows, %.0f MB scrolled to the end, peak %.0f MB "
                "(the comparison's raw result included)\n",
                firstRss, lastRss, memoryMB("VmHWM:"));
    double ordinaryRatio = 0;
    for (const OrdinarySort& o : ordinarySorts) {
        std::printf("the ordinary login's first rows sorted on %s show every value of the raw first block, in its "
                    "order (%lld compared)\n", o.column, o.compared);
        const QByteArray what = QByteArray("ordinary login (user role only, a folder of 1000 contacts closed to him, ")
                                + hiddenField + " hidden), folder sorted on " + o.column + " (" + o.kind
                                + ", descending) to the first painted sorted rows, against the raw first block in that "
                                  "order (cursor over the hand-written select of the rows he sees, one FETCH, on the "
                                  "owner's login)";
        ordinaryRatio = std::max(ordinaryRatio, bench::report(what.constData(), o.firstRows));
    }
    bench::printRatio(std::max({ratio, firstRatio, sortedRatio, ordinaryRatio}));
    return 0;
}
