// The main window's contacts grid: its columns per user, loading a folder,
// the refresh that returns to the same contact, and the user's sort and
// grouping. The workspace, drawing and clicks are in MainWindowGridView.cpp,
// the card in MainWindowGridCard.cpp, moving contacts in MainWindowContactMoves.cpp
// and the saved filters in MainWindowFilters.cpp.
#include "shell/MainWindow.h"
#include "shell/StartupStatements.h"
#include "shell/ColleagueChanges.h"

#include "platform/registry/Registry.h"
#include "platform/widgets/DateCodec.h"
#include "shell/Swallow.h"
#include "shell/Log.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QLabel>
#include <climits>

namespace {

// The columns of the folder tree.
constexpr int gridColId = 0, gridColDen = 2, gridColCount = 4;

// A folder's rows of the grid's statement `gridSql`, as "(...) g"; `idTree`
// is the folder's number or a parameter.
QString folderRows(const QString& gridSql, const QString& idTree)
{
    return QStringLiteral("(") + gridSql
           + QStringLiteral(" WHERE k.id_contacts IN (SELECT l.id_contacts FROM linksTreeContacts l WHERE l.id_tree = %1)) g")
                 .arg(idTree);
}

} // namespace

// ---------------------------------------------------------------- columns

void MainWindow::restructureTable()
{
    readEditFieldColors();
    db::Query fields(mainADOConnection, startupsql::kGridFields);
    fields.setParam(QStringLiteral("id_user"), currentUserId);
    fields.open();
    struct Row {
        QString field, caption, type;
        int width, index;
        bool visible;
    };
    QList<Row> rows;
    for (fields.first(); !fields.eof(); fields.next())
        rows << Row{fields.fieldByName(QStringLiteral("field")).toString().trimmed(),
                    fields.fieldByName(QStringLiteral("field_name")).toString(),
                    fields.fieldByName(QStringLiteral("ColumnType")).toString(),
                    fields.fieldByName(QStringLiteral("ColumnWidth")).toInt(),
                    fields.fieldByName(QStringLiteral("ColumnIndex")).toInt(),
                    fields.fieldByName(QStringLiteral("ColumnVisible")).toInt() != 0};
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.index < b.index; });

    int numberIndex = 0, numberWidth = 50;
    bool numberVisible = true;
    // The number column's kept width and place: the grid shows it at its defaults.
    logOnly(lcShell(), [&] {
        db::Query q(mainADOConnection, startupsql::kNumberColumn);
        q.setParam(QStringLiteral("id_user"), currentUserId);
        q.open();
        if (!q.isEmpty()) {
            numberIndex = q.fieldByName(QStringLiteral("ColIndex")).toInt();
            numberWidth = q.fieldByName(QStringLiteral("W")).toInt();
            numberVisible = q.fieldByName(QStringLiteral("Visible")).toInt() != 0;
        }
    });

    QList<ContactsGridColumn> columns;
    QStringList plain;
    // Which fields are guides: one read for every column.
    QHash<QString, bool> guides;
    {
        db::Query guide(mainADOConnection, startupsql::kGuideFields);
        for (guide.open(); !guide.eof(); guide.next()) {
            const QString field = guide.fieldByName(QStringLiteral("Field")).toString();
            // The first row of a field decides, as a look-up of the field did.
            if (!guides.contains(field))
                guides.insert(field, guide.fieldByName(QStringLiteral("GUIDE")).toInt() != 0);
        }
    }
    for (const Row& r : rows) {
        if (r.field.compare(QLatin1String("id_contacts"), Qt::CaseInsensitive) == 0)
            continue;
        const bool isGuide = guides.value(r.field);
        if (plain.contains(r.field.toLower()))
            continue;
        plain << r.field.toLower();
        ContactsGridColumn c;
        c.field = isGuide ? QStringLiteral("#") + r.field : r.field;
        c.caption = r.caption;
        c.width = r.width;
        c.index = r.index;
        c.visible = r.visible;
        c.isDate = r.type == QLatin1String("DateEdit");
        columns << c;
    }
    ContactsGridColumn number;
    number.field = QStringLiteral("id_contacts");
    number.caption = QStringLiteral("№");
    number.width = numberWidth == 0 ? 50 : numberWidth;
    number.index = numberIndex;
    number.visible = numberVisible;
    columns.insert(qBound(0, numberIndex, int(columns.size())), number);
    ContactsGridColumn color;
    color.field = QStringLiteral("UserColor");
    color.caption = QStringLiteral("UserColor");
    color.width = 10;
    color.visible = false;
    columns << color;
    bool anyVisible = false;
    for (const ContactsGridColumn& c : columns)
        anyVisible = anyVisible || c.visible;
    if (!anyVisible)
        for (ContactsGridColumn& c : columns)
            if (c.field == QLatin1String("id_contacts"))
                c.visible = true;
    gridColumns = columns;

    // The column chooser offers the number and the user's fields in the
    // order of the card's elements.
    cardFieldOrder.clear();
    // The column chooser's order only: the chooser lists the fields as the grid has them.
    logOnly(lcShell(), [&] {
        db::Query q(mainADOConnection, startupsql::kCardFieldOrder);
        q.setParam(QStringLiteral("id_user"), currentUserId);
        q.open();
        for (; !q.eof(); q.next()) {
            const QString f = q.fieldByName(QStringLiteral("Field")).toString().trimmed().toLower();
            if (!cardFieldOrder.contains(f))
                cardFieldOrder << f;
        }
    });

    QHash<QString, QString> captions;
    for (const ContactsGridColumn& c : gridColumns)
        captions.insert(c.field.toLower(), c.caption);
    mainGridModel->setCaptions(captions);
    loadGridSort();
    const qint64 current = gridContactId();
    applyGridColumns();
    if (current > 0)
        locateContact(current);
}

// The user's columns in their order, widths and visibility; every other
// column of the result stays hidden.
void MainWindow::applyGridColumns()
{
    const int count = mainGridModel->columnCount();
    if (count == 0)
        return;
    QList<int> order;
    QList<bool> known(count, false);
    // The widths the user set stay; the others are least widths, and the
    // columns widen to their texts.
    const QStringList userWidths = gridUserWidths();
    for (const ContactsGridColumn& c : gridColumns) {
        const int col = mainGridModel->columnIndex(c.field);
        if (col < 0 || known[col])
            continue;
        known[col] = true;
        order << col;
        mainDBGrid->setColumnVisible(col, c.visible);
        if (c.width > 0 && userWidths.contains(c.field, Qt::CaseInsensitive))
            mainDBGrid->setUserColumnWidth(col, c.width);
        else if (c.width > 0)
            mainDBGrid->setColumnWidth(col, c.width);
    }
    bool anyVisible = false;
    for (int col : order)
        anyVisible = anyVisible || mainDBGrid->isColumnVisible(col);
    for (int col = 0; col < count; ++col) {
        if (!known[col]) {
            order << col;
            mainDBGrid->setColumnVisible(col, false);
        }
    }
    if (!anyVisible) {
        const int number = mainGridModel->columnIndex(QStringLiteral("id_contacts"));
        if (number >= 0)
            mainDBGrid->setColumnVisible(number, true);
    }
    for (int i = 0; i < order.size(); ++i)
        mainDBGrid->moveColumn(order[i], i);

    QList<int> choosable;
    const int number = mainGridModel->columnIndex(QStringLiteral("id_contacts"));
    if (number >= 0)
        choosable << number;
    QList<int> userColumns;
    for (const ContactsGridColumn& c : gridColumns) {
        const int col = mainGridModel->columnIndex(c.field);
        if (col >= 0 && col != number && c.field.compare(QLatin1String("UserColor"), Qt::CaseInsensitive) != 0)
            userColumns << col;
    }
    auto cardPlace = [this](int col) {
        const QString field = mainDBGrid->columnName(col).remove(QLatin1Char('#')).toLower();
        const int at = cardFieldOrder.indexOf(field);
        return at < 0 ? INT_MAX : at;
    };
    std::stable_sort(userColumns.begin(), userColumns.end(), [&](int a, int b) { return cardPlace(a) < cardPlace(b); });
    mainDBGrid->setChooserColumns(choosable + userColumns);
}

// The columns whose widths the user set, by name.
QStringList MainWindow::gridUserWidths() const
{
    if (currentUserId <= 0)
        return {};
    return Registry(gridSortKey()).readString(QStringLiteral("UserWidths")).split(QLatin1Char('\t'), Qt::SkipEmptyParts);
}

// Widths the user typed for fields (in the column dialog) are his, as a
// width he drags is: the next build of the columns keeps them.
void MainWindow::markGridUserWidths(const QStringList& fields)
{
    if (currentUserId <= 0 || fields.isEmpty())
        return;
    QStringList userWidths = gridUserWidths();
    for (const ContactsGridColumn& c : gridColumns) {
        const QString field = c.field.startsWith(QLatin1Char('#')) ? c.field.mid(1) : c.field;
        if (fields.contains(field, Qt::CaseInsensitive) && !userWidths.contains(c.field, Qt::CaseInsensitive))
            userWidths << c.field;
    }
    Registry(gridSortKey()).writeString(QStringLiteral("UserWidths"), userWidths.join(QLatin1Char('\t')));
}

// The widths, visibility and order the user gave the columns, kept for the
// next result.
void MainWindow::captureGridColumns()
{
    if (mainGridModel->columnCount() == 0 || gridColumns.isEmpty())
        return;
    QList<QPair<int, ContactsGridColumn>> placed;
    QList<ContactsGridColumn> missing;
    QStringList userWidths;
    const QStringList before = gridUserWidths();
    for (ContactsGridColumn c : gridColumns) {
        const int col = mainGridModel->columnIndex(c.field);
        if (col < 0) {
            missing << c;
            if (before.contains(c.field, Qt::CaseInsensitive))
                userWidths << c.field;
            continue;
        }
        c.width = mainDBGrid->columnWidth(col);
        if (mainDBGrid->isColumnWidthSetByUser(col))
            userWidths << c.field;
        c.visible = mainDBGrid->isColumnVisible(col);
        placed << qMakePair(mainDBGrid->header()->visualIndex(col), c);
    }
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    gridColumns.clear();
    for (const auto& p : placed)
        gridColumns << p.second;
    gridColumns << missing;
    // The widths are stored in the database; which of them the user set, by
    // the grid's other settings (written when they change: every write
    // stores the settings file on the disk).
    if (currentUserId > 0 && userWidths != before)
        Registry(gridSortKey()).writeString(QStringLiteral("UserWidths"), userWidths.join(QLatin1Char('\t')));
}

void MainWindow::saveMainTable()
{
    captureGridColumns();
    db::Query q(mainADOConnection, QStringLiteral(
        "update contacts_design set ColumnWidth=:@ColumnWidth, ColumnIndex=:@ColumnIndex, ColumnVisible=:@ColumnVisible "
        "where id_user=:@id_user and lower(field)=lower(:@field)"));
    for (int i = 0; i < gridColumns.size(); ++i) {
        const ContactsGridColumn& c = gridColumns[i];
        QString field = c.field;
        if (field.contains(QLatin1Char('#')))
            field.remove(0, 1);
        q.setParam(QStringLiteral("ColumnWidth"), c.width);
        q.setParam(QStringLiteral("ColumnIndex"), i);
        q.setParam(QStringLiteral("ColumnVisible"), c.visible ? 1 : 0);
        q.setParam(QStringLiteral("id_user"), currentUserId);
        q.setParam(QStringLiteral("field"), field);
        q.execSQL();
    }
}

// ---------------------------------------------------------------- rows

bool MainWindow::gridOpen() const
{
    return (qryMainGrid && qryMainGrid->isOpen()) || gridPartialLoading;
}

int MainWindow::gridRowCount() const
{
    if (gridPartialLoading) {
        // Counted when first asked: the first rows are shown before.
        if (gridTotalRows < 0) {
            // Both tables' indexes in number order, merged.
            db::Query count(const_cast<db::Connection&>(mainADOConnection), QStringLiteral(
                "select count(*) as KOL from (select distinct l.id_contacts from linksTreeContacts l "
                "where l.id_tree = :@id_tree and exists (select 1 from Contacts k where k.id_contacts = l.id_contacts)) s"));
            count.setParam(QStringLiteral("id_tree"), qryMainGrid->paramValue(QStringLiteral("id_tree")));
            count.open();
            gridTotalRows = count.fieldByName(QStringLiteral("KOL")).toInt();
        }
        return gridTotalRows;
    }
    // Rows of contacts deleted meanwhile are no longer shown.
    return gridOpen() ? qryMainGrid->recordCount() - mainDBGrid->gridModel()->hiddenRowCount() : 0;
}

// A big folder's first block is read when it opens: it holds a row when
// the folder has one, and the grid never holds fewer rows later.
bool MainWindow::gridHasRows() const
{
    if (gridPartialLoading)
        return mainGridModel->rowCount() > 0;
    return gridOpen() && qryMainGrid->recordCount() > mainDBGrid->gridModel()->hiddenRowCount();
}

int MainWindow::gridRowCountKnown() const
{
    if (!gridPartialLoading || gridTotalRows >= 0)
        return gridRowCount();
    const int read = mainGridModel->rowCount();
    const QTreeWidgetItem* folder =
        leftTreeList->findNode(gridColId, qryMainGrid->paramValue(QStringLiteral("id_tree")).toString());
    bool ok = false;
    const int shown = folder ? folder->text(gridColCount).toInt(&ok) : 0;
    return ok ? qMax(shown, read) : read;
}

int MainWindow::gridRowPosition() const
{
    GridModel* m = mainDBGrid->gridModel();
    return m->displayPosition(m->sourceRow(mainDBGrid->view()->currentIndex()));
}

bool MainWindow::gridAtLastRow()
{
    GridModel* m = mainDBGrid->gridModel();
    const int pos = gridRowPosition();
    if (pos < m->displayRowCount() - 1)
        return false;
    // A big folder: the next block, when there is one, holds the next row.
    if (m->canFetchMore(QModelIndex()))
        m->fetchMore(QModelIndex());
    return pos >= m->displayRowCount() - 1;
}

qint64 MainWindow::gridContactId() const
{
    return gridOpen() ? mainGridModel->contactAt(mainDBGrid->currentSourceRow()) : 0;
}

bool MainWindow::locateContact(qint64 idContacts)
{
    int row = mainGridModel->rowOfContact(idContacts);
    // In a big folder the contact may lie in a block not read yet.
    GridModel* m = mainDBGrid->gridModel();
    while (row < 0 && idContacts > 0 && m->canFetchMore(QModelIndex())) {
        const int before = mainGridModel->rowCount();
        m->fetchMore(QModelIndex());
        const int after = mainGridModel->rowCount();
        if (after == before)
            break;
        for (int r = before; r < after && row < 0; ++r)
            if (mainGridModel->contactAt(r) == idContacts)
                row = r;
    }
    if (row < 0)
        return false;
    mainDBGrid->setCurrentSourceRow(row);
    return true;
}

void MainWindow::treeFindLocalContact(qint64 idContacts)
{
    if (!gridOpen())
        return;
    mainDBGrid->view()->clearSelection();
    locateContact(idContacts);
}

void MainWindow::findIdContacts(qint64 idContacts)
{
    if (m_cardLink && m_cardLink->showing() && m_cardLink->shownContact() == idContacts)
        return;
    db::Query q(mainADOConnection, QStringLiteral("exec SELECT_CONTACTSFULL :@id_user, :@Field, :@Value, :@Guide"));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.setParam(QStringLiteral("Field"), QStringLiteral("id_contacts"));
    q.setParam(QStringLiteral("Value"), QString::number(idContacts));
    q.setParam(QStringLiteral("Guide"), 0);
    q.open();
    // No row, or the procedure's failure row (0, 0, 0): nowhere to go.
    if (q.isEmpty() || q.fieldByName(QStringLiteral("id_contacts")).toLongLong() != idContacts)
        return;
    treeFindContact(q.fieldByName(QStringLiteral("id_tree")).toInt());
    treeFindLocalContact(idContacts);
    // The card opens for the grid's row only when that row is the contact.
    if (gridContactId() != idContacts)
        return;
    mainDBGridDblClick();
    mainDBGrid->setFocus();
}

int MainWindow::stepGridRow(int step)
{
    GridModel* m = mainDBGrid->gridModel();
    if (step > 0 && gridRowPosition() + step >= m->displayRowCount() && m->canFetchMore(QModelIndex()))
        m->fetchMore(QModelIndex());
    const int n = m->displayRowCount();
    if (n == 0)
        return 0;
    const int current = mainDBGrid->currentSourceRow();
    const int pos = current >= 0 ? m->displayPosition(current) : -1;
    const int next = pos < 0 ? 0 : pos + step;
    if (next < 0 || next >= n)
        return 0;
    mainDBGrid->setCurrentSourceRow(m->sourceRowAt(next));
    fillCellPanel();
    return int(gridContactId());
}

void MainWindow::readBigBranchLimit()
{
    db::Query q(mainADOConnection, startupsql::kBigBranchLimit);
    q.setParam(QStringLiteral("id_user"), currentUserId);
    bigBranchRowLimit = -1;
    // The user's big-folder limit: without it the folder is read whole, as before the setting.
    logOnly(lcShell(), [&] {
        q.open();
        if (!q.isEmpty() && !q.fieldByName(QStringLiteral("bitYesNo")).isNull()
            && q.fieldByName(QStringLiteral("bitYesNo")).toInt() != 0)
            bigBranchRowLimit = q.fieldByName(QStringLiteral("CountRecord")).toInt();
    });
}

// The loading mode follows the folder and the user's limit: openPartialGrid
// chose it when the folder was loaded; a limit changed since reads the
// folder again when it puts the folder over the limit, and reads the rest
// when it no longer does.
void MainWindow::setGridLoadingMode()
{
    const int limit = readWholeLimit();
    if (!gridPartialLoading) {
        if (qryMainGrid->isOpen() && qryMainGrid->sql().trimmed() == folderStatement()
            && qryMainGrid->recordCount() > limit)
            reopenList();
        return;
    }
    if (gridTotalRows >= 0 && gridTotalRows <= limit)
        mainDBGrid->gridModel()->fetchAllRows();
}

// The most contacts a folder may hold to be read whole: the user's limit for
// big folders, or else the program's own (the value "OnDemandAbove" of
// "ReopenMainTable" in the settings, 5,000 when missing), so that a folder of
// any size shows its first rows at once.
int MainWindow::readWholeLimit() const
{
    if (bigBranchRowLimit >= 0)
        return bigBranchRowLimit;
    bool ok = false;
    const int own = Registry(QStringLiteral("ReopenMainTable")).readInteger(QStringLiteral("OnDemandAbove"), &ok);
    return ok && own >= 0 ? own : kReadWholeLimit;
}

// A folder with more contacts than readWholeLimit() is read as the grid
// needs its rows: a cursor over the folder's rows, in the user's sort (by
// contact number unless the user sorts), read block by block as the user
// scrolls, sorts or searches. The grid holds only the blocks it used last
// and reads one it let go of again from the cursor, so a folder of a million
// contacts scrolled from end to end takes the memory of a few blocks.
//
// The cursor lives on a connection of its own (opened on first use, with
// the login's parameters), so that the shared connection stays free for every
// other statement while blocks remain to be read: a connection runs one
// statement at a time, and a cursor of the shared connection would also be
// lost with its reconnect or with a transaction another window rolls back.
// The cursor is declared WITH HOLD (db::HeldCursor): its transaction ends
// right after the first block, so it holds no lock on Contacts while the
// folder is shown - users add contact fields (ALTER TABLE) at any time.
bool MainWindow::openPartialGrid(int idTree)
{
    closePartialGrid();
    const int limit = readWholeLimit();
    // Over the limit: the folder has at least one contact more (counting
    // stops there). Its links are counted, from their index alone: a link
    // whose contact is gone makes a folder at the limit read as needed,
    // which shows the same rows, while an ordinary user's contacts (a view
    // under his rights) are not read twice to decide it.
    db::Query over(mainADOConnection, QStringLiteral(
        "select count(*) as KOL from (select distinct l.id_contacts from linksTreeContacts l "
        "where l.id_tree = :@id_tree and l.id_contacts is not null limit :@over) s"));
    over.setParam(QStringLiteral("id_tree"), idTree);
    over.setParam(QStringLiteral("over"), qint64(limit) + 1);
    over.open();
    if (over.fieldByName(QStringLiteral("KOL")).toLongLong() <= limit)
        return false;

    // An ordinary login reads contacts through the masked view, whose
    // columns no index orders: his cursor comes from ContactsGridCursor.
    db::Query gridSql(mainADOConnection, QStringLiteral(
        "select ContactsGridSql(:@id_user) as Sql, "
        "(to_regclass('contacts') = to_regclass('tarvix_masked.contacts'))::int as Masked"));
    gridSql.setParam(QStringLiteral("id_user"), currentUserId);
    gridSql.open();
    const bool masked = gridSql.fieldByName(QStringLiteral("Masked")).toInt() == 1;
    // The user's sort, then the contact number, which no two rows share: the
    // order is the same read from either end.
    QList<QPair<QString, bool>> keys;
    for (const auto& [column, descending] : gridSortNames)
        if (column.compare(QLatin1String("id_contacts"), Qt::CaseInsensitive) != 0)
            keys << qMakePair(QStringLiteral("g.") + db::Connection::quoteIdent(column), descending);
    const bool byNumberDescending = std::any_of(gridSortNames.begin(), gridSortNames.end(), [](const auto& k) {
        return k.first.compare(QLatin1String("id_contacts"), Qt::CaseInsensitive) == 0 && k.second;
    });
    keys << qMakePair(QStringLiteral("g.id_contacts"), byNumberDescending);
    QStringList order, reverse;
    for (const auto& [key, descending] : keys) {
        order << key + (descending ? QStringLiteral(" DESC") : QString());
        // Nulls come last going up and first going down, so each direction
        // is the other's exact reverse.
        reverse << key + (descending ? QString() : QStringLiteral(" DESC"));
    }
    gridCursorRows = folderRows(gridSql.fieldByName(QStringLiteral("Sql")).toString(), QStringLiteral(":@id_tree"));
    gridCursorOrder = order.join(QStringLiteral(", "));
    gridCursorReverseOrder = reverse.join(QStringLiteral(", "));
    const QString select = gridCursorSelect();

    takeGridConnection();
    const int block = qBound(100, limit, 1000);
    db::ResultPtr first;
    try {
        if (masked) {
            QStringList columns, descending;
            for (const auto& [column, down] : gridSortNames) {
                columns << column;
                descending << (down ? QStringLiteral("1") : QStringLiteral("0"));
            }
            first = gridCursor->openDeclared(
                QStringLiteral("select ContactsGridCursor(:@id_tree, string_to_array(:@sort, chr(9)), "
                               "string_to_array(:@descending, ',')::integer[], '%1')")
                    .arg(gridCursor->name()),
                {{QStringLiteral("id_tree"), idTree},
                 {QStringLiteral("sort"), columns.join(QLatin1Char('\t'))},
                 {QStringLiteral("descending"), descending.join(QLatin1Char(','))}},
                block);
        } else {
            first = gridCursor->open(select, {{QStringLiteral("id_tree"), idTree}}, block);
        }
    } catch (const db::DbError& e) {
        if (e.connectionLost() || gridSortNames.isEmpty())
            throw;
        // A stored sort column that is no longer there: by contact number.
        logDbError(lcShell(), e, Q_FUNC_INFO);
        gridSortNames.clear();
        return openPartialGrid(idTree);
    }
    gridPartialLoading = true;
    gridTotalRows = -1;
    gridEndReadFromEnd = false;
    mainGridModel->setBlocks(
        first, [this] { return gridCursor ? gridCursor->next() : db::ResultPtr(); },
        [this](int start, int count) { return readGridBlock(start, count); });
    return true;
}

namespace {

db::ConnectParams gridConnectionParams(const db::ConnectParams& program)
{
    db::ConnectParams p = program;
    p.applicationName = QStringLiteral("Tarvix CRM (contacts grid)");
    return p;
}

} // namespace

// Opens the grid's own connection and sets its session up: the day-first
// dates, no compiling of statements (a cursor here hands out a block at a
// time: compiling its statement, which the server does for a result of a
// million rows, would cost the first rows more than it saves), and the CRM
// user of the program's connection, so that the rights keyed on the session
// show the same contacts here. Then the server plans the grid's statement
// once (for no folder), so that the session has read the tables' and
// routines' descriptions before the first folder is chosen. Runs on a worker
// when asked for ahead: it touches nothing but `conn`.
void MainWindow::setUpGridConnection(db::Connection& conn, const db::ConnectParams& params, int userId)
{
    conn.open(params);
    conn.exec(QStringLiteral("SET DateStyle = 'ISO, DMY'"));
    conn.exec(QStringLiteral("SET jit = off"));
    initWorkerSession(conn);
    // Planning ahead (on a worker too): the grid's first statement plans itself when it runs.
    logOnly(lcShell(), [&] {
        db::Query gridSql(conn, QStringLiteral("select ContactsGridSql(:@id_user) as Sql"));
        gridSql.setParam(QStringLiteral("id_user"), userId);
        gridSql.open();
        const QString rows = folderRows(gridSql.fieldByName(QStringLiteral("Sql")).toString(), QStringLiteral("0"));
        conn.exec(QStringLiteral("EXPLAIN SELECT * FROM ") + rows + QStringLiteral(" ORDER BY g.id_contacts"));
    });
}

// A company with a folder above the size read whole has the grid's own
// connection asked for while the main window starts: a worker opens it and
// sets it up while the window is made and looked at, so that the first big
// folder chosen waits for neither. A company without such a folder opens
// none, and one open already on the same database is kept.
void MainWindow::askForGridConnection()
{
    if (gridCursorConnAhead.valid() || !mainADOConnection.isOpen())
        return;
    const db::ConnectParams p = gridConnectionParams(mainADOConnection.params());
    if (gridCursorConn && gridCursorConn->isOpen() && gridCursorConn->params().conninfo() == p.conninfo())
        return;
    const int limit = readWholeLimit();
    bool big = false;
    for (const QTreeWidgetItem* node : leftTreeList->nodesInTreeOrder())
        if (node->text(gridColDen) == QLatin1String("1") && node->text(gridColCount).toLongLong() > limit) {
            big = true;
            break;
        }
    if (!big)
        return;
    dropGridConnection();
    gridCursorConn = std::make_unique<db::Connection>();
    gridCursorConnAhead = std::async(std::launch::async, [conn = gridCursorConn.get(), p, userId = currentUserId] {
        setUpGridConnection(*conn, p, userId);
    });
}

// The grid's connection, open and set up: the one asked for ahead when it
// is there (opened anew when that failed), else one opened now.
void MainWindow::takeGridConnection()
{
    if (gridCursorConnAhead.valid()) {
        try {
            gridCursorConnAhead.get();
        } catch (const db::DbError& e) {
            qCInfo(lcShell) << "the grid's connection asked for ahead did not open:" << e.message();
            gridCursorConn.reset();
        }
    }
    if (gridCursorConn && gridCursorConn->isOpen()) {
        if (!gridCursor)
            gridCursor = std::make_unique<db::HeldCursor>(*gridCursorConn);
        return;
    }
    gridCursor.reset();
    gridCursorConn = std::make_unique<db::Connection>();
    setUpGridConnection(*gridCursorConn, gridConnectionParams(mainADOConnection.params()), currentUserId);
    gridCursor = std::make_unique<db::HeldCursor>(*gridCursorConn);
}

// Closes the grid's connection, once a worker setting it up has ended.
void MainWindow::dropGridConnection()
{
    closePartialGrid();
    // A connection set up ahead and dropped unused: its failure concerns nobody.
    if (gridCursorConnAhead.valid())
        logOnly(lcShell(), [this] { gridCursorConnAhead.get(); });
    gridCursor.reset();
    gridCursorConn.reset();
}

// Rows of a big folder by their place. The cursor gives any block at once
// when the server has kept the whole result for it; until then (seconds for
// a million contacts: the commit of openPartialGrid) a block after the first
// one would make it wait, and the block is read by a query of its own
// instead, from the nearer end of the folder: the folder's rows in the
// grid's order (or the reverse one, from the end), skipping those before
// (after) the block, which an index on the sort column serves without
// reading the rows skipped. Blocks among the last rows, where a jump to the
// end and the scrolling back up from there read, come from the end in any
// case. Where the end lies is the folder's count, taken when the end is
// first asked for (a jump counts first).
db::ResultPtr MainWindow::readGridBlock(int start, int count)
{
    if (!gridCursor)
        return nullptr;
    const int rows = gridTotalRows;   // -1: not counted yet
    if (rows > 0 && start >= rows / 2 && start < rows
        && (rows - start <= kNearTheEnd * count || !gridCursor->readsAtOnce()))
        return readGridBlockAlone(start, count, rows);
    // The last rows read from the end are the folder's last rows now: there
    // is none after them (a view asks, the last block being whole).
    if (rows > 0 && start >= rows && gridEndReadFromEnd)
        return nullptr;
    if (!gridCursor->readsAtOnce())
        return readGridBlockAlone(start, count, -1);
    return gridCursor->read(start, count);
}

// Rows `start`... (`count` at most) of the folder in the grid's order, read
// from its start, or from its end when its count `rows` is given.
db::ResultPtr MainWindow::readGridBlockAlone(int start, int count, int rows)
{
    const bool fromEnd = rows >= 0;
    const int end = fromEnd ? qMin(rows, start + count) : start + count;
    db::Query q(mainADOConnection,
                fromEnd ? QStringLiteral("SELECT * FROM (SELECT * FROM %1 ORDER BY %2 LIMIT :@count OFFSET :@skip) g "
                                         "ORDER BY %3")
                              .arg(gridCursorRows, gridCursorReverseOrder, gridCursorOrder)
                        : QStringLiteral("SELECT * FROM %1 ORDER BY %2 LIMIT :@count OFFSET :@skip")
                              .arg(gridCursorRows, gridCursorOrder));
    q.setParam(QStringLiteral("id_tree"), qryMainGrid->paramValue(QStringLiteral("id_tree")));
    q.setParam(QStringLiteral("count"), qMax(0, end - start));
    q.setParam(QStringLiteral("skip"), fromEnd ? rows - end : start);
    q.open();
    gridEndReadFromEnd = gridEndReadFromEnd || (fromEnd && end == rows);
    return q.result();
}

// The grid's search in a big folder asks the server: the place of the first
// contact, in the cursor's order from `from` on (then from the top), whose
// text in `column` starts with `text`; the grid then reads only that row's
// block. The server compares the text the grid shows (numbers and dates as
// the program writes them), as the grid's own search does among rows read.
int MainWindow::findGridRow(int column, const QString& text, int from)
{
    if (!gridPartialLoading || !mainGridModel->result() || column < 0 || column >= mainGridModel->columnCount())
        return GridView::kSearchHere;
    const QMetaType type = db::metaTypeForOid(mainGridModel->result()->columnOid(column));
    QString shown = datecodec::displayTextSql(QStringLiteral("s.v"), type);
    if (shown.isEmpty())
        return GridView::kSearchHere;
    // A fraction is found by its digits, with or without its digit groups
    // (as the grid's own search finds it).
    const bool fraction = type.id() == QMetaType::Double || type.id() == QMetaType::Float;
    if (fraction)
        shown = QStringLiteral("replace(%1, chr(160), '')").arg(shown);
    QString pattern = fraction ? datecodec::withoutDigitGroups(text) : text;
    pattern.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('%'), QStringLiteral("\\%"))
        .replace(QLatin1Char('_'), QStringLiteral("\\_"));
    db::Query q(mainADOConnection, QStringLiteral(
        "SELECT s.n FROM (SELECT row_number() OVER (ORDER BY %1) AS n, g.%2 AS v FROM %3) s "
        "WHERE lower(%4) LIKE lower(:@pattern) ESCAPE '\\' ORDER BY s.n <= :@from, s.n LIMIT 1")
        .arg(gridCursorOrder, db::Connection::quoteIdent(mainGridModel->result()->columnName(column)), gridCursorRows,
             shown));
    q.setParam(QStringLiteral("id_tree"), qryMainGrid->paramValue(QStringLiteral("id_tree")));
    q.setParam(QStringLiteral("pattern"), pattern + QLatin1Char('%'));
    q.setParam(QStringLiteral("from"), qMax(0, from));
    q.open();
    if (q.isEmpty())
        return -1;
    const int row = q.fieldByName(QStringLiteral("n")).toInt() - 1;
    return mainGridModel->reachRow(row) ? row : -1;
}

// A jump to the end of a big folder reads the last block alone: the count
// of the folder's rows (the one under the grid) tells where it starts.
bool MainWindow::reachGridEnd()
{
    if (!gridPartialLoading || !mainGridModel->result())
        return false;
    const int rows = gridRowCount();
    return rows > 0 && mainGridModel->reachRow(rows - 1);
}

void MainWindow::closePartialGrid()
{
    if (!gridPartialLoading)
        return;
    gridPartialLoading = false;
    gridTotalRows = 0;
    // Closing a cursor of rows no longer shown: its connection is dropped with it.
    if (gridCursor)
        logOnly(lcShell(), [this] { gridCursor->close(); });
}

void MainWindow::showFolderContacts()
{
    QTreeWidgetItem* node = focusedFolder();
    if (!node)
        return;
    if (gridOpen() && qryMainGrid->sql().trimmed() == folderStatement()
        && qryMainGrid->paramValue(QStringLiteral("id_tree")).toInt() == node->text(gridColId).toInt())
        return;   // the focus change has loaded it already
    leftTreeListChangeNode(node);
}

// Opens the grid's statement, or the cursor of a big folder, and shows the
// rows in the user's sort and grouping.
void MainWindow::openGridRows(bool reopen)
{
    // The server starts the session that hears colleagues' saves while it reads the rows.
    ColleagueChanges::prepare(mainADOConnection);
    captureGridColumns();
    GridModel* gm = mainDBGrid->gridModel();
    gm->beginUpdate();
    try {
        if (reopen) {
            closePartialGrid();
            qryMainGrid->close();
            const bool folder = qryMainGrid->sql().trimmed() == folderStatement();
            if (!folder || !openPartialGrid(qryMainGrid->paramValue(QStringLiteral("id_tree")).toInt()))
                qryMainGrid->open();
        }
        if (!gridPartialLoading)
            mainGridModel->setResultByNumber(qryMainGrid->isOpen() ? qryMainGrid->result() : nullptr);
        applyGridSort();
    } catch (...) {
        // What could not be read is not shown.
        if (reopen && !gridPartialLoading)
            mainGridModel->setResult(nullptr);
        gm->endUpdate();
        applyGridColumns();
        throw;
    }
    gm->endUpdate();
    applyGridColumns();
    listenForColleagues();
}

void MainWindow::listenForColleagues()
{
    ColleagueChanges* changes = ColleagueChanges::of(mainADOConnection, this);
    if (hearsColleagues)
        return;
    hearsColleagues = true;
    connect(changes, &ColleagueChanges::contactsChanged, this, [this](const QSet<qint64>& ids) {
        // A colleague's change: the user sees it on his next refresh.
        logOnly(lcShell(), [&] { showColleaguesChanges(ids); });
    });
    connect(changes, &ColleagueChanges::fieldDeleted, this, [this](const QString& column) {
        dropDeletedColumn(column);
    });
}

void MainWindow::dropDeletedColumn(const QString& column)
{
    // The user's columns lose the field, so that neither this grid nor its
    // stored layout shows it again.
    captureGridColumns();
    const auto before = gridColumns.size();
    gridColumns.removeIf([&](const ContactsGridColumn& c) {
        QString field = c.field;
        return field.remove(QLatin1Char('#')).trimmed().compare(column, Qt::CaseInsensitive) == 0;
    });
    if (gridColumns.size() != before)
        applyGridColumns();
}

void MainWindow::showColleaguesChanges(const QSet<qint64>& contactIds)
{
    // Only the rows the grid has read so far are read again.
    QStringList shown;
    for (const qint64 id : contactIds)
        if (mainGridModel->rowOfContact(id) >= 0)
            shown << QString::number(id);
    if (shown.isEmpty() || !mainADOConnection.isOpen())
        return;
    db::Query q(mainADOConnection, QStringLiteral("exec SELECT_CONTACTS_SOME :@ids, :@id_user"));
    q.setParam(QStringLiteral("ids"), QStringLiteral("{%1}").arg(shown.join(QLatin1Char(','))));
    q.setParam(QStringLiteral("id_user"), currentUserId);
    q.open();
    const db::ResultPtr rows = q.result();
    if (!rows)
        return;
    const int idColumn = rows->columnIndex(QStringLiteral("id_contacts"));
    if (idColumn < 0)
        return;
    // A contact the statement no longer finds was deleted (or left the
    // user's folders): its row goes.
    QSet<qint64> found;
    for (int r = 0; r < rows->rowCount(); ++r)
        found.insert(rows->value(r, idColumn).toLongLong());
    QList<int> gone;
    for (const QString& id : std::as_const(shown))
        if (!found.contains(id.toLongLong()))
            gone << mainGridModel->rowOfContact(id.toLongLong());
    if (!gone.isEmpty()) {
        const int hidden = mainDBGrid->gridModel()->hideSourceRows(gone);
        // A big folder's count was read before.
        if (gridPartialLoading && gridTotalRows >= 0)
            gridTotalRows = qMax(0, gridTotalRows - hidden);
    }
    for (int r = 0; r < rows->rowCount(); ++r) {
        const int row = mainGridModel->rowOfContact(rows->value(r, idColumn).toLongLong());
        if (row < 0)
            continue;
        for (int c = 0; c < rows->columnCount(); ++c) {
            const int column = mainGridModel->columnIndex(rows->columnName(c));
            if (column >= 0 && mainGridModel->value(row, column) != rows->value(r, c))
                mainGridModel->setValue(row, column, rows->value(r, c));
        }
    }
    // The line under the grid after a colleague's change: it is read again on the next move.
    if (gridContactId() > 0 && contactIds.contains(gridContactId()))
        logOnly(lcShell(), [this] { fillCellPanel(); });
}

void MainWindow::loadFolder(QTreeWidgetItem* node)
{
    qryMainGrid->close();
    qryMainGrid->setSQL(folderStatement());
    qryMainGrid->setParam(QStringLiteral("id_tree"), node->text(gridColId).toInt());
    qryMainGrid->setParam(QStringLiteral("id_user"), currentUserId);
    openGridRows(true);
    setGridLoadingMode();
    if (!startupGridHold && mainDBGrid->gridModel()->displayRowCount() > 0)
        mainDBGrid->setCurrentSourceRow(mainDBGrid->gridModel()->sourceRowAt(0));
    // The line under the grid: it is read again on the next move.
    logOnly(lcShell(), [this] { fillCellPanel(); });
    if (m_cardLink && m_cardLink->exists() && gridOpen()) {
        const bool showing = m_cardLink && m_cardLink->showing();
        if (!gridHasRows()) {
            if (showing)
                m_cardLink->close();
        } else if (showing) {
            mainDBGridDblClick();
        }
    }
}

// Sets the grid's rows and keeps the user's columns.
void MainWindow::takeGridResult()
{
    openGridRows(false);
}

void MainWindow::tbRefreshGridClick()
{
    const QSignalBlocker block(mainDBGrid);
    qint64 current = 0, top = 0;
    int currentPosition = -1;
    runCommand([&] { current = gridContactId(); });
    runCommand([&] { currentPosition = gridRowPosition(); });
    runCommand([&] {
        const QModelIndex first = mainDBGrid->view()->indexAt(QPoint(1, 1));
        top = mainGridModel->contactAt(mainDBGrid->gridModel()->sourceRow(first));
    });

    if (qryMainGrid->sql().trimmed() == folderStatement()) {
        QTreeWidgetItem* folder = focusedFolder();
        qryMainGrid->setParam(QStringLiteral("id_tree"), folder ? folder->text(gridColId).toInt() : 0);
        qryMainGrid->setParam(QStringLiteral("id_user"), currentUserId);
        runCommand([&] { openGridRows(true); });
        // A folder with folders under it counts its branch, not the rows
        // the grid shows of it alone; a big folder read as needed keeps its
        // figure (counting it would hold the window up for as long as
        // reading it whole).
        if (gridOpen() && folder && folder->childCount() == 0 && !gridPartialLoading) {
            folder->setText(gridColCount, QString::number(gridRowCount()));
            sumBranchCountsUp(folder);
        }
    } else {
        qryMainGrid->setSQL(QStringLiteral("exec SELECT_CONTACTS_REFRESHFILTER :@id_filters, :@id_user"));
        qryMainGrid->setParam(QStringLiteral("id_filters"), activeFilterId);
        qryMainGrid->setParam(QStringLiteral("id_user"), currentUserId);
        runCommand([&] { openGridRows(true); });
    }

    runCommand([&] {
        GridModel* m = mainDBGrid->gridModel();
        const int topRow = mainGridModel->rowOfContact(top);
        if (topRow >= 0)
            mainDBGrid->view()->scrollTo(m->indexForSourceRow(topRow), QAbstractItemView::PositionAtTop);
        if (current > 0 && locateContact(current))
            return;
        if (m->displayRowCount() > 0) {
            // The contact is gone: its neighbour (the row now in its place,
            // or the last row) becomes the current contact.
            mainDBGrid->setCurrentSourceRow(m->sourceRowAt(qBound(0, currentPosition, m->displayRowCount() - 1)));
        }
    });
    mainDBGrid->view()->viewport()->update();
}

void MainWindow::reopenList()
{
    const qint64 current = gridContactId();
    openGridRows(true);
    locateContact(current);
}

// ---------------------------------------------------------------- the user's sort and grouping

QString MainWindow::gridSortKey() const
{
    return QStringLiteral("MainGridLayout/%1/%2").arg(mainADOConnection.databaseName()).arg(currentUserId);
}

void MainWindow::loadGridSort()
{
    Registry reg(gridSortKey());
    if (!reg.valueExists(QStringLiteral("Sort")))
        return;
    gridSortNames.clear();
    for (const QString& item : reg.readString(QStringLiteral("Sort")).split(QLatin1Char('\t'), Qt::SkipEmptyParts)) {
        const QString column = item.section(QLatin1Char('|'), 0, 0);
        if (!column.isEmpty())
            gridSortNames << qMakePair(column, item.section(QLatin1Char('|'), 1) == QLatin1String("1"));
    }
    gridGroupNames = reg.readString(QStringLiteral("Groups")).split(QLatin1Char('\t'), Qt::SkipEmptyParts);
}

// The sort and grouping the user gave the grid, by column name, kept for the
// next result and the next session.
void MainWindow::captureGridSort()
{
    if (mainGridModel->columnCount() == 0)
        return;
    GridModel* m = mainDBGrid->gridModel();
    QList<QPair<QString, bool>> sort;
    for (const GridModel::SortKey& k : m->sorting())
        sort << qMakePair(mainDBGrid->columnName(k.column), k.order == Qt::DescendingOrder);
    QStringList groups;
    for (int c : m->grouping())
        groups << mainDBGrid->columnName(c);
    if (sort == gridSortNames && groups == gridGroupNames && currentUserId > 0
        && Registry(gridSortKey()).valueExists(QStringLiteral("Sort")))
        return;
    gridSortNames = sort;
    gridGroupNames = groups;
    if (currentUserId <= 0)
        return;
    QStringList items;
    for (const auto& [column, descending] : sort)
        items << column + QLatin1Char('|') + (descending ? QLatin1Char('1') : QLatin1Char('0'));
    Registry reg(gridSortKey());
    reg.writeString(QStringLiteral("Sort"), items.join(QLatin1Char('\t')));
    reg.writeString(QStringLiteral("Groups"), groups.join(QLatin1Char('\t')));
}

void MainWindow::applyGridSort()
{
    if (mainGridModel->columnCount() == 0)
        return;
    GridModel* m = mainDBGrid->gridModel();
    QList<int> groups;
    for (const QString& name : gridGroupNames) {
        const int c = mainDBGrid->columnByName(name);
        if (c >= 0)
            groups << c;
    }
    QList<GridModel::SortKey> keys;
    for (const auto& [name, descending] : gridSortNames) {
        const int c = mainDBGrid->columnByName(name);
        if (c >= 0)
            keys << GridModel::SortKey{c, descending ? Qt::DescendingOrder : Qt::AscendingOrder};
    }
    applyingGridSort = true;
    m->beginUpdate();
    m->setGrouping(groups);
    m->setSorting(keys);
    m->endUpdate();
    applyingGridSort = false;
}

// The user sorted the grid: a big folder is read again in the new order.
void MainWindow::gridSortingChanged()
{
    if (applyingGridSort)
        return;
    captureGridSort();
    if (!gridPartialLoading)
        return;
    // The current contact stays current when it is among the rows read in
    // the new order; it is not searched for in the rest.
    const qint64 current = gridContactId();
    runCommand([this] { openGridRows(true); });
    GridModel* m = mainDBGrid->gridModel();
    const int row = mainGridModel->rowOfContact(current);
    if (row >= 0)
        mainDBGrid->setCurrentSourceRow(row);
    else if (m->displayRowCount() > 0)
        mainDBGrid->setCurrentSourceRow(m->sourceRowAt(0));
}

void MainWindow::restoreGridSort(const QString& column, bool descending)
{
    const int col = mainDBGrid->columnByName(column);
    if (col >= 0)
        mainDBGrid->gridModel()->sortByColumn(col, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void MainWindow::showCurrentGridRow()
{
    const QModelIndex idx = mainDBGrid->view()->currentIndex();
    if (idx.isValid())
        mainDBGrid->view()->scrollTo(idx);
}

void MainWindow::focusTitleColumn()
{
    const int row = mainDBGrid->currentSourceRow();
    if (!gridOpen() || row < 0)
        return;
    db::Query q(mainADOConnection, startupsql::kTitleColumn);
    q.bind(QStringLiteral("id_user"), currentUserId).open();
    const QString field = q.valueOrNull(QStringLiteral("field")).toString();
    if (field.isEmpty())
        return;
    int column = mainDBGrid->columnByName(field);
    if (column < 0)
        column = mainDBGrid->columnByName(QStringLiteral("#") + field);
    if (column < 0 || !mainDBGrid->isColumnVisible(column))
        return;
    const QModelIndex idx = mainDBGrid->gridModel()->indexForSourceRow(row, column);
    if (idx.isValid())
        mainDBGrid->view()->selectionModel()->setCurrentIndex(
            idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void MainWindow::fillCellPanel()
{
    QString text;
    try {
        const int row = mainDBGrid->currentSourceRow();
        if (gridOpen() && mainDBGrid->gridModel()->displayRowCount() > 0 && row >= 0) {
            const int column = mainDBGrid->focusedColumn();
            if (column >= 0)
                text = datecodec::displayText(mainGridModel->index(row, column).data());
            if (qryMainGrid->sql().trimmed() != folderStatement())
                text += QStringLiteral("\tкол.=") + QString::number(gridRowCount());
        }
    } catch (const std::exception& err) {
        qCWarning(lcShell) << Q_FUNC_INFO << err.what();
        text.clear();
    }
    pnlBottom->setText(text);
}

void MainWindow::tMainGriedIntervalTimer()
{
    if (m_cardLink && m_cardLink->showing() && funcActivePageName() == QLatin1String("tabsheetContactsAdditionalSub"))
        return;
    if (!gridHasRows())
        return;
    if (mainDBGrid->selectedSourceRows().size() > 1)
        return;
    tbRefreshGridClick();
}
