// The main window's folder tree: building it with the user's rights and
// counts, adding, renaming, deleting and moving folders, and dropping
// contacts dragged out of the grid onto a folder.
#include "shell/MainWindow.h"
#include "shell/StartupStatements.h"

#include "platform/widgets/IconList.h"
#include "shell/Abort.h"
#include "shell/FolderCounts.h"
#include "shell/LoginCore.h"
#include "shell/MainMenu.h"
#include "shell/HelperModule.h"
#include "shell/Messages.h"
#include "shell/Swallow.h"
#include "shell/Log.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QHash>
#include <QHeaderView>
#include <QMenu>
#include <QSet>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <QToolTip>

#include <functional>

namespace {

// Positions of a folder's cells. procCreateTree lists its texts in this same order, so the two
// must change together. Rights are kept in the node as text, which is why the code below compares
// colDen and colReadOnly with "0" and "1".
constexpr int colId = 0, colName = 1, colDen = 2, colReadOnly = 3, colCount = 4;

// A busy cursor for the length of a command.
struct BusyCursor {
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    // Qt keeps override cursors on a stack, so nested busy spans pair up. Restoring in the
    // destructor also covers leaving the scope by an exception.
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

// Gives 0 for a null node or an id that is not a number. 0 is also the parent key of the top
// level, so callers can read it as "no folder".
int nodeId(const QTreeWidgetItem* node)
{
    return node ? node->text(colId).toInt() : 0;
}

// A count cell as a number; texts that are not whole numbers count as nothing.
int countOf(const QTreeWidgetItem* node)
{
    bool ok = false;
    const int n = node->text(colCount).toInt(&ok);
    return ok ? n : 0;
}

// Used for sorting, where a blank or unreadable text ranks as 0.
int textAsInt(const QString& text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? n : 0;
}

// A folder without a name could not be told from the others nor found again.
void refuseBlankFolderName(const QString& name)
{
    // The trimmed text is tested, so a name of spaces is refused too. Callers go straight on to
    // write the name and depend on abortSilently not returning here.
    if (!name.trimmed().isEmpty())
        return;
    shared::showMessage(QStringLiteral("Наименование ветки не может быть пустым."));
    abortSilently();
}

} // namespace

namespace shelltree {

// Replaces the count in each node with the number of distinct contacts linked directly to that
// folder, which wipes branch totals. sumBranchCounts has to run afterwards, as
// leftTreeListDragDrop does.
void recountFolders(db::Connection& conn, TreeList* tree)
{
    QHash<int, int> counts;
    db::Query q(conn, QStringLiteral("select id_tree, count(distinct id_contacts)::integer as KOL "
                                     "from linksTreeContacts group by id_tree"));
    for (q.open(); !q.eof(); q.next())
        counts.insert(q.fieldByName(QStringLiteral("id_tree")).toInt(), q.fieldByName(QStringLiteral("KOL")).toInt());
    // The query returns no row for a folder without links; the hash then yields 0, so an emptied
    // folder loses its old count.
    for (QTreeWidgetItem* node : tree->nodesInTreeOrder())
        node->setText(colCount, QString::number(counts.value(nodeId(node))));
}

} // namespace shelltree

QTreeWidgetItem* MainWindow::focusedFolder() const
{
    return leftTreeList->currentItem();
}

// Every folder gets a closed rights row for each role of the user that has none.
void MainWindow::treeRightsTopUp()
{
    login::topUpFolderRights(mainADOConnection, currentUserId);
}

// The folders under one parent (the top level for 0), each followed by its
// own sub-folders, from one read of every folder the user has: a tree of any
// size costs one round trip. The top-level folders carry the company
// database's name. A folder under a closed one is closed too, whatever its
// own rights rows say: the database reaches no contact below a closed folder,
// so the tree shows it closed rather than open and empty.
void MainWindow::procCreateTree(int parentId, QTreeWidgetItem* parentNode)
{
    struct Folder {
        int id, den, readOnly, count;
        QString name;
    };
    // A folder whose id_parent reads as 0 is a top-level one. Appending keeps the order in which
    // the statement delivers the rows.
    QHash<int, QList<Folder>> byParent;   // each parent's folders in their order
    db::Query q(mainADOConnection, startupsql::kFolders);
    q.setParam(QStringLiteral("id_user"), currentUserId);
    for (q.open(); !q.eof(); q.next())
        byParent[q.fieldByName(QStringLiteral("id_parent")).toInt()].append(
            {q.fieldByName(QStringLiteral("id_tree")).toInt(), q.fieldByName(QStringLiteral("Den")).toInt(),
             q.fieldByName(QStringLiteral("ReadOnly")).toInt(), q.fieldByName(QStringLiteral("KOL")).toInt(),
             q.fieldByName(QStringLiteral("name")).toString()});

    const QString base = lcDB->currentText().trimmed();
    QSet<int> placed;   // a folder is shown once, also where parents run in a circle
    // A std::function because the lambda calls itself. A parent without an entry yields an empty
    // list, which ends the recursion.
    const std::function<void(int, QTreeWidgetItem*)> addUnder = [&](int parent, QTreeWidgetItem* under) {
        // Reads the cell already written for the parent, not its rights row, so closure travels
        // down any depth: under a closed A, a B with Den 1 is stored as "0", and B's child C then
        // sees "0" and is closed as well.
        const bool underClosed = under && under->text(colDen) != QLatin1String("1");
        for (const Folder& f : byParent.value(parent)) {
            if (placed.contains(f.id))
                continue;
            // Marked before going down. If 7 lies under 5 and 5 under 7, a build started at parent
            // 5 adds 7, then 5, then finds 7 marked and stops. A second row with the same id is
            // skipped too.
            placed.insert(f.id);
            QTreeWidgetItem* node = leftTreeList->addNode(
                under, {QString::number(f.id), parent == 0 ? base : f.name,
                        underClosed ? QStringLiteral("0") : QString::number(f.den), QString::number(f.readOnly),
                        QString::number(qMax(f.count, 0))});
            node->setTextAlignment(colCount, Qt::AlignRight | Qt::AlignVCenter);
            // An optional callback, run once for each folder as it is added and before its
            // sub-folders are.
            if (folderBuilt)
                folderBuilt();
            addUnder(f.id, node);
        }
    };
    addUnder(parentId, parentNode);
}

// Brings rights up to date, then rereads the whole tree. The focus is carried over as an id
// because the rebuild destroys the node objects.
void MainWindow::refreshTree()
{
    int focused = 0;
    if (QTreeWidgetItem* node = focusedFolder())
        focused = nodeId(node);
    // The top-up comes first: it adds closed rows, and the update after it opens those of role 1.
    // In reverse order, role 1 would find its newly added folders closed until the next refresh.
    treeRightsTopUp();
    mainADOConnection.exec(QStringLiteral(" update tTreeDen  set Den=1  where id_role=1 and Den=0 "));
    rebuildTree(focused);
}

// Destroys every tree item, so a node pointer held by a caller is invalid afterwards; callers pass
// an id taken beforehand. An id that is not in the new tree, such as 0, focuses nothing here.
void MainWindow::rebuildTree(int idTree)
{
    {
        // The rebuild itself loads nothing into the grid.
        const QSignalBlocker block(leftTreeList);
        leftTreeList->clear();
        procCreateTree(0, nullptr);
        // Needs the finished tree, since totals are taken from the children's cells.
        sumBranchCounts();
        leftTreeList->updateImages();
    }
    // Done after the blocker has gone, so the tree's signals work again and focusing the folder
    // can be noticed.
    if (QTreeWidgetItem* node = leftTreeList->findNode(colId, QString::number(idTree))) {
        leftTreeList->setCurrentItem(node);
        leftTreeList->scrollToItem(node);
    }
}

// Fills in branch folders whose own count is 0, starting from the leaves. With A holding B (leaves
// 3 and 4) and C (leaf 5), the first leaf makes B 7 and A 7; the second sees B is no longer "0"
// and is skipped; C's leaf makes C 5 and A 12.
void MainWindow::sumBranchCounts()
{
    for (QTreeWidgetItem* node : leftTreeList->nodesInTreeOrder()) {
        QTreeWidgetItem* parent = node->parent();
        if (node->childCount() > 0 || !parent)
            continue;
        if (parent->text(colCount).isEmpty())
            parent->setText(colCount, QStringLiteral("0"));
        // A parent with a count of its own keeps it at this step; the walk upwards starts from a
        // leaf whose parent still shows 0.
        if (parent->text(colCount) == QLatin1String("0"))
            sumBranchCountsUp(node);
    }
}

void MainWindow::sumBranchCountsUp(QTreeWidgetItem* node)
{
    // Works from the nearest parent to the root, because each level's sum reads the totals just
    // written one level below. An ancestor's previous text is replaced, not added to.
    for (QTreeWidgetItem* up = node ? node->parent() : nullptr; up; up = up->parent()) {
        // Summed in 64 bits so that adding several int counts cannot overflow.
        qint64 sum = 0;
        for (int i = 0; i < up->childCount(); ++i)
            sum += countOf(up->child(i));
        up->setText(colCount, sum > 0 ? QString::number(sum) : QStringLiteral("0"));
    }
}

// Takes a folder id, not a contact id, and focuses the first open node that has it. An id missing
// from the tree leaves the focus alone without a message.
void MainWindow::treeFindContact(int idTree)
{
    const QString id = QString::number(idTree);
    bool closed = false;
    for (QTreeWidgetItemIterator it(leftTreeList); *it; ++it) {
        QTreeWidgetItem* node = *it;
        if (node->text(colId) != id)
            continue;
        if (node->text(colDen) == QLatin1String("1")) {
            leftTreeList->setCurrentItem(node);
            leftTreeList->scrollToItem(node);
            return;
        }
        // Only remembered, since a later node with the same id may be open; the refusal is given
        // when the whole tree has been searched.
        closed = true;
    }
    if (closed) {
        shared::showMessage(QStringLiteral("У Вас нет прав для доступа к контакту."));
        abortSilently();
    }
}

// Reacts to a new focused folder: sets the cut and copy commands, then either empties the grid for
// a closed folder or loads the folder's contacts.
void MainWindow::leftTreeListChangeNode(QTreeWidgetItem* node)
{
    if (!node)
        return;
    const shared::Module* module = shared::Module::instance();
    // Cutting and copying need the bottom panel to be visible and the folder not to be read-only.
    // This is set before the treeDrivesGrid test, so the commands follow the focus even while the
    // grid does not.
    const bool cutCopy = module && module->bottomPanelVisible
                         && node->text(colReadOnly) == QLatin1String("0");
    for (const char* name : {"tbCut", "tbCopy"})
        toolButton(QString::fromLatin1(name))->setShown(cutCopy);
    for (const char* name : {"pmCopy", "pmCut"})
        menuItem(QString::fromLatin1(name))->setVisible(cutCopy);

    // The flag is off while contacts are dragged and while showFilterResult moves the focus.
    // Without this exit, each folder passed on the way would replace the rows in the grid.
    if (!treeDrivesGrid)
        return;
    leftTreeList->setToolTip(node->text(colName));

    // A closed folder leaves nothing of the previous one behind: rows, popup menu, toolbar and
    // contact card all go. The cell panel is filled last, when the grid is already empty.
    if (node->text(colDen) == QLatin1String("0")) {
        qryMainGrid->close();
        mainGridModel->setResult(nullptr);
        leftTreeListPopup = nullptr;
        leftToolBar->hide();
        tbMainGrid->setEnabled(false);
        if (m_cardLink && m_cardLink->exists())
            m_cardLink->close();
        fillCellPanel();
        return;
    }
    tbMainGrid->setEnabled(true);
    // Opened when it is not open yet and left open here, so later folder changes reuse the same
    // access row instead of asking the server again.
    if (!qryAccTree->isOpen()) {
        qryAccTree->setParam(QStringLiteral("id_user"), currentUserId);
        qryAccTree->open();
    }
    // Gives back the popup and toolbar that a closed folder took away, provided the user has a
    // nonzero ACCESS.
    if (!qryAccTree->isEmpty() && qryAccTree->fieldByName(QStringLiteral("ACCESS")).toInt() != 0) {
        leftTreeListPopup = pmLeftTree;
        leftToolBar->show();
    }
    loadFolder(node);
}

// The order of the tests decides: a closed folder gets 8 even if it has children, a branch gets 3
// expanded or 0 collapsed whatever its read-only mark, and a leaf gets 9 when read-only, otherwise
// 1.
int MainWindow::leftTreeListGetImageIndex(const QTreeWidgetItem* node) const
{
    if (node->text(colDen) != QLatin1String("1"))
        return 8;
    if (node->childCount() > 0)
        return node->isExpanded() ? 3 : 0;
    return node->text(colReadOnly) == QLatin1String("1") ? 9 : 1;
}

// Names compare as byte strings, counts as numbers.
int MainWindow::leftTreeListCompare(const QTreeWidgetItem* a, const QTreeWidgetItem* b, int column) const
{
    if (column == colName) {
        // Byte order puts "Z" before "a", unlike alphabetical order that ignores case.
        const QByteArray x = a->text(colName).toUtf8(), y = b->text(colName).toUtf8();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    if (column == colCount) {
        // Compared as numbers, so that 9 comes before 10; as texts it would be the other way
        // round.
        const int x = textAsInt(a->text(colCount)), y = textAsInt(b->text(colCount));
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    // Other columns compare as equal and so give no order.
    return 0;
}

// ---------------------------------------------------------------- folder commands

void MainWindow::addTreeFolder()
{
    QTreeWidgetItem* parent = focusedFolder();
    if (!parent)
        return;
    // Contacts belong in leaf folders, so one that holds contacts may not get a sub-folder. The
    // join counts links whose contact still exists; a link left without its contact does not block
    // the command.
    db::Query q(mainADOConnection, QStringLiteral(
        "select count(L.id_key)  as KOL from linkstreecontacts L, contacts k "
        "where L.id_tree=:@id_tree and k.id_contacts=L.id_contacts"));
    q.setParam(QStringLiteral("id_tree"), nodeId(parent));
    q.open();
    if (q.fieldByName(QStringLiteral("KOL")).toInt() != 0) {
        shared::showMessage(QStringLiteral("Эта ветка содержит записи, заведение подветки невозможно."));
        abortSilently();
    }
    QString name = QStringLiteral("Новая ветка к ") + parent->text(colName);
    if (!showInputQuery(QStringLiteral("Добавление новой ветки"), QStringLiteral("Введите наименование ветки:"), name))
        return;
    refuseBlankFolderName(name);
    db::Query add(mainADOConnection, QStringLiteral("exec treeNewNode :@name, :@id_parent, :@id_user, :@NewId_Tree output"));
    add.setParam(QStringLiteral("name"), name.trimmed());
    add.setParam(QStringLiteral("id_parent"), nodeId(parent));
    add.setParam(QStringLiteral("id_user"), currentUserId);
    // NewId_Tree is an output parameter: it goes in empty and is read back after execution to
    // focus the new folder.
    add.setParam(QStringLiteral("NewId_Tree"), QVariant());
    add.execSQL();
    rebuildTree(add.paramValue(QStringLiteral("NewId_Tree")).toInt());
}

void MainWindow::editTree()
{
    QTreeWidgetItem* node = focusedFolder();
    if (!node)
        return;
    // A top-level node shows the database's name instead of the folder's stored one, so there is
    // nothing here to rename.
    if (!node->parent()) {
        shared::showMessage(QStringLiteral("Наименование базы не изменяется."));
        abortSilently();
    }
    QString name = node->text(colName);
    if (!showInputQuery(QStringLiteral("Изменение наименования ветки"), QStringLiteral("Введите наименование ветки:"), name))
        return;
    refuseBlankFolderName(name);
    // Taken now because rebuildTree destroys the node.
    const int id = nodeId(node);
    db::Query q(mainADOConnection, QStringLiteral("update tree set name=:@name where id_tree=:@id_tree"));
    q.setParam(QStringLiteral("name"), name.trimmed());
    q.setParam(QStringLiteral("id_tree"), id);
    q.execSQL();
    rebuildTree(id);
}

// Asks first, then checks what the tree on screen can tell, and leaves the final decision to the
// server. All refusals leave through abortSilently, so the rebuild is reached only after a
// deletion.
void MainWindow::deleteTreeNodes(QTreeWidgetItem* node)
{
    if (!node)
        return;
    if (askUser(QStringLiteral("Вы уверены, что желаете удалить ветку?"), MessageKind::Question, MessageButton::Ok | MessageButton::Cancel,
                       QStringLiteral("Удаление"))
        != Answer::Ok)
        return;
    if (!node->parent()) {
        shared::showMessage(QStringLiteral("Ветка является корневой. Удаление не произведено."));
        abortSilently();
    }
    if (node->childCount() > 0) {
        shared::showMessage(QStringLiteral("Ветка содержит вложенные ветки. Удаление не произведено."));
        abortSilently();
    }
    const int id = nodeId(node);
    // The deleted folder cannot be focused again, so its parent's id is kept for the rebuild.
    const int parentId = nodeId(node->parent());
    // The server checks again and deletes in one transaction under the
    // folder's lock: another user may have added a sub-folder or a contact.
    db::Query del(mainADOConnection, QStringLiteral("select DELETE_TREE_FOLDER(:@id_tree) as Res"));
    del.setParam(QStringLiteral("id_tree"), id);
    del.open();
    // Codes 1 to 3 repeat the refusals for a root, for sub-folders and for contacts. The cases
    // have no break because abortSilently does not return; if it did, they would run into each
    // other.
    switch (del.fieldByName(QStringLiteral("Res")).toInt()) {
    case 1:
        shared::showMessage(QStringLiteral("Ветка является корневой. Удаление не произведено."));
        abortSilently();
    case 2:
        shared::showMessage(QStringLiteral("Ветка содержит вложенные ветки. Удаление не произведено."));
        abortSilently();
    case 3:
        shared::showMessage(QStringLiteral("Ветка содержит информацию о контактах. Удаление не произведено."));
        abortSilently();
    default:
        break;
    }
    // Starts after the last possible message box, so those appear with the normal cursor.
    BusyCursor busy;
    rebuildTree(parentId);
}

// Moves the given folder under the focused one, so the caller must focus the target beforehand, as
// leftTreeListMouseUp does.
void MainWindow::procMoveNodes(QTreeWidgetItem* node)
{
    QTreeWidgetItem* target = focusedFolder();
    if (!target || !node)
        return;
    // Read before refreshTree, which invalidates both node and target.
    const int moved = nodeId(node);
    db::Query q(mainADOConnection, QStringLiteral("exec checkTreeDragDrop :@id_tree_old, :@id_tree_new"));
    q.setParam(QStringLiteral("id_tree_old"), moved);
    q.setParam(QStringLiteral("id_tree_new"), nodeId(target));
    q.execSQL();
    {
        // The inner block ends the busy cursor before treeFindContact, which may show a message if
        // the folder is now closed.
        BusyCursor busy;
        refreshTree();
    }
    treeFindContact(moved);
}

// ---------------------------------------------------------------- dragging folders

void MainWindow::leftTreeListMouseDown(Qt::MouseButton button)
{
    if (button != Qt::LeftButton || treeDragOff)
        return;
    treeNodeDragging = true;
    // The dragged folder is the one focused at the time of the press; it is not looked up from the
    // mouse position.
    draggedFolder = focusedFolder();
}

void MainWindow::leftTreeListMouseMove(const QPoint& pos)
{
    // Every move stops the timer, and a move without dragging starts it again, so the hint waits
    // until the pointer rests. While a folder is dragged the timer stays stopped.
    timerTree->stop();
    hintPoint = pos;
    QTreeWidgetItem* under = leftTreeList->itemAt(pos);
    if (treeNodeDragging) {
        leftTreeList->viewport()->setCursor(Qt::DragMoveCursor);
        if (under) {
            // The focus follows the pointer during a drag, because procMoveNodes takes the focused
            // folder as its target. Branches open on the way so that their sub-folders can be
            // reached.
            leftTreeList->setCurrentItem(under);
            if (under->childCount() > 0)
                under->setExpanded(true);
        }
        return;
    }
    hintFolder = under;
    timerTree->start();
}

void MainWindow::leftTreeListMouseUp(const QPoint& pos)
{
    if (!treeNodeDragging)
        return;
    try {
        // Cleared before the move is tried, so a refusal or an error does not leave the tree in
        // dragging state.
        treeNodeDragging = false;
        leftTreeList->viewport()->unsetCursor();
        if (QTreeWidgetItem* under = leftTreeList->itemAt(pos))
            leftTreeList->setCurrentItem(under);
        QTreeWidgetItem* dragged = draggedFolder;
        draggedFolder = nullptr;
        // A plain click presses and releases on the same folder; focus and dragged folder are then
        // equal and nothing moves.
        if (dragged && focusedFolder() != dragged)
            procMoveNodes(dragged);
    } catch (const db::DbError& e) {
        // A folder move the server refused is told.
        logDbError(lcShell(), e, Q_FUNC_INFO);
        shared::showMessage(shared::dbErrorText(e));
    } catch (const EAbort&) {
    } catch (const std::exception& err) {
        shared::showMessage(shared::errorText(err));
    }
}

void MainWindow::showFolderHint()
{
    // Stopped so that one rest of the pointer gives one hint.
    timerTree->stop();
    try {
        if (!isVisible() || !hintFolder)
            return;
        leftTreeList->setToolTip(hintFolder->text(colName));
        QToolTip::showText(leftTreeList->viewport()->mapToGlobal(hintPoint), hintFolder->text(colName), leftTreeList);
    } catch (const std::exception& err) {
        // A folder's hint only: nothing the user asked for.
        qCWarning(lcShell) << Q_FUNC_INFO << err.what();
    }
}

// ---------------------------------------------------------------- contacts dropped on a folder

void MainWindow::mainDBGridStartDrag()
{
    // From here to mainDBGridEndDrag the focus may move without loading folders, which would
    // otherwise replace the rows being dragged. dragFolder remembers where the contacts came from
    // and where the focus returns.
    treeDrivesGrid = false;
    dragFolder = focusedFolder();
}

void MainWindow::mainDBGridDragOver()
{
    // Rebuilt from the selection on each call, so repeated drag-over events do not pile up
    // duplicates.
    draggedContactList.clear();
    for (int row : mainDBGrid->selectedSourceRows())
        draggedContactList << QString::number(mainGridModel->contactAt(row));
}

bool MainWindow::leftTreeListDragOver(QTreeWidgetItem* target, QObject* source) const
{
    // Contacts may be dropped on leaves only, which matches addTreeFolder refusing sub-folders to
    // a folder with contacts.
    if (!target || target->childCount() > 0 || !source)
        return false;
    const QString name = source->objectName();
    return source == mainDBGrid->view() && name != QLatin1String("dxInspectorGrid")
           && name != QLatin1String("gridForContacts");
}

void MainWindow::leftTreeListDragDrop(QTreeWidgetItem* target)
{
    try {
        if (!target || target->text(colDen) == QLatin1String("0"))
            return;
        if (target == dragFolder)
            return;
        // Each contact leaves the folder it was dragged from (only that one:
        // its other folders keep it); from a filter result it is added.
        db::Query q(mainADOConnection,
                    QStringLiteral("exec checkDragDropContacts :@id_contacts, :@id_tree, :@id_tree_from"));
        // The source folder counts only while the panel is shown and the grid runs the folder
        // statement. Otherwise a null integer is sent, which means adding to the target without
        // leaving another folder.
        const QVariant from = dragFolder && folderPanelShown() && qryMainGrid->sql().trimmed() == folderStatement()
                                  ? QVariant(nodeId(dragFolder))
                                  : QVariant(QMetaType(QMetaType::Int));
        // The contacts move together or not at all.
        {
            // An exception from any contact leaves this block before commit is reached.
            db::Transaction tr(mainADOConnection);
            for (const QString& id : draggedContactList) {
                q.setParam(QStringLiteral("id_contacts"), id.toInt());
                q.setParam(QStringLiteral("id_tree"), nodeId(target));
                q.setParam(QStringLiteral("id_tree_from"), from);
                q.execSQL();
            }
            tr.commit();
        }
        draggedContactList.clear();
        // The order matters: direct counts are written first, then branch totals are built from
        // them.
        shelltree::recountFolders(mainADOConnection, leftTreeList);
        sumBranchCounts();
        tbRefreshGridClick();
        leftTreeList->setCurrentItem(target);
        // mainDBGridEndDrag focuses dragFolder, so after a successful drop it must be the target;
        // after a refusal it is still the source.
        dragFolder = target;
    } catch (const db::DbError& e) {
        // Contacts dropped on a folder: a refusal is told, none of them moved.
        logDbError(lcShell(), e, Q_FUNC_INFO);
        shared::showMessage(shared::dbErrorText(e));
    } catch (const EAbort&) {
    } catch (const std::exception& err) {
        shared::showMessage(shared::errorText(err));
    }
}

void MainWindow::mainDBGridEndDrag()
{
    // The focus is put back while treeDrivesGrid is still off, so returning to the folder does not
    // reload the grid.
    if (dragFolder)
        leftTreeList->setCurrentItem(dragFolder);
    treeDrivesGrid = true;
}

// ---------------------------------------------------------------- the folder panel

bool MainWindow::folderPanelShown() const
{
    // isHidden tells whether the panel itself was hidden, so the answer holds even while the main
    // window is not on screen, where isVisible would be false.
    return !spLL->isHidden();
}

// "Спрятать дерево" hides the folder panel (the grid keeps its rows);
// "Показать дерево" shows it again at the width it had and returns the grid
// to the folder view: the current contact's folder (the focused one when it
// holds the contact) is focused and the grid positioned on the contact.
void MainWindow::mmPanelVClick()
{
    // Read before anything is closed: when a filter is shown its query is closed below, and the
    // current contact would be lost with it.
    qint64 contact = 0;
    runCommand([&] { contact = gridContactId(); });
    auto* split = qobject_cast<QSplitter*>(spLL->parentWidget());
    QAction* item = menuItem(QStringLiteral("mmPanelV"));
    ToolBarButton* button = toolButton(QStringLiteral("tbButtonLeft"));
    ToolBarButton* cut = toolButton(QStringLiteral("tbCutMainGrid"));
    if (folderPanelShown()) {
        treePanelWidth = spLL->width();
        // The splitter's first size is preferred; the panel's own width serves if the list is
        // empty.
        if (split)
            treePanelWidth = split->sizes().value(0, treePanelWidth);
        spLL->hide();
        cut->setShown(false);
        item->setText(QStringLiteral("Показать дерево"));
        button->setToolTip(QStringLiteral("Показать дерево"));
        item->setProperty("ImageIndex", 52);
        button->imageIndex = 52;
        return;
    }

    // The statement in the query is what tells the views apart: anything other than the folder
    // statement is treated as a filter result.
    const bool filterShown = qryMainGrid->sql().trimmed() != folderStatement();
    if (filterShown) {
        qryMainGrid->close();   // the filter's rows are not the folder's
        qryMainGrid->setSQL(folderStatement());
    }
    item->setText(QStringLiteral("Спрятать дерево"));
    button->setToolTip(QStringLiteral("Спрятать дерево"));
    item->setProperty("ImageIndex", 0);
    button->imageIndex = 0;
    // The unlinking stays hidden for a user without the contact-editing tools.
    if (contactEditToolsAllowed)
        cut->setShown(true);
    int folderId = 0;
    runCommand([&] {
        // Picks an open folder of the user that holds the contact, the focused one first, then the
        // lowest id. For a contact in 4 and 9, focus on 9 gives 9, and focus on 2 gives 4.
        db::Query q(mainADOConnection, QStringLiteral(
            "select l.id_tree from linksTreeContacts l join tTreeDen td on td.id_tree = l.id_tree "
            "where l.id_contacts = :@id_contacts and td.Den = 1 "
            "and td.id_role in (select id_role from tUserRole where id_user = :@id_user) "
            "order by case when l.id_tree = :@focused then 0 else 1 end, l.id_tree limit 1"));
        q.setParam(QStringLiteral("id_contacts"), contact);
        q.setParam(QStringLiteral("id_user"), currentUserId);
        q.setParam(QStringLiteral("focused"), nodeId(focusedFolder()));
        q.open();
        if (!q.isEmpty())
            folderId = q.fieldByName(QStringLiteral("id_tree")).toInt();
    });
    // No folder found means the grid is simply refreshed. If the folder view was still in place
    // and the focused folder holds the contact, the grid is left as it is.
    if (folderId == 0) {
        tbRefreshGridClick();
    } else if (filterShown || folderId != nodeId(focusedFolder())) {
        treeFindContact(folderId);
        // Loaded explicitly because focusing a folder that is already focused is no change and
        // would load nothing. The contact can be located only once the rows are there.
        runCommand([this] { showFolderContacts(); });
        locateContact(contact);
    }
    // Undoes showFilterResult, which disables this command while a filter result is shown.
    if (QAction* create = menuItem(QStringLiteral("miNewCont")); create->isVisible())
        create->setEnabled(true);
    spLL->show();
    if (split && treePanelWidth > 0) {
        const QList<int> sizes = split->sizes();
        int total = 0;
        for (int w : sizes)
            total += w;
        // The grid gets what the panel leaves: with 1000 in all and a saved width of 250, the
        // sizes are 250 and 750. qMax keeps the second from going negative when the saved width
        // exceeds the total.
        split->setSizes({treePanelWidth, qMax(0, total - treePanelWidth)});
    }
    if (m_cardLink && m_cardLink->exists()) {
        if (!gridHasRows())
            m_cardLink->close();
        else
            mainDBGridClick();
    }
    fillCellPanel();
}

// ---------------------------------------------------------------- the order of folders

// Folders keep their stored order only while the tree is not sorted by name
// (or by count): the commands that change that order are refused then.
bool MainWindow::stopTreeMove()
{
    // Without a sort indicator the section is -1, which matches no column, so moving is allowed.
    const QHeaderView* header = leftTreeList->header();
    const int section = header->isSortIndicatorShown() ? header->sortIndicatorSection() : -1;
    // Sorting by count matters only while that column is visible. The result true means "refuse
    // the move".
    if (section == colName || (section == colCount && !leftTreeList->isColumnHidden(colCount))) {
        shared::showMessage(QStringLiteral("Для срабатывания функции перемещения снимите сортировку.\r"
                                                   "Для этого удерживая Ctrl нажмите левой клавишей мыши на заголовок "
                                                   "дерева. Далее перезагрузите программу."));
        return true;
    }
    return false;
}

void MainWindow::topTree()
{
    // Moves one place up, not to the top of the list.
    moveFolderAmongSiblings(-1);
}

void MainWindow::bottomTree()
{
    // Moves one place down, not to the end.
    moveFolderAmongSiblings(1);
}

// The focused folder changes places with its previous (step -1) or next
// (step 1) sibling: the siblings are numbered 1, 2, 3... by their stored
// order (IntSort, then id), then the two swap their numbers, in one
// transaction.
void MainWindow::moveFolderAmongSiblings(int step)
{
    // Uses the siblings as displayed and does not check the sorting itself; stopTreeMove is the
    // test for that.
    QTreeWidgetItem* node = focusedFolder();
    if (!node)
        return;
    QTreeWidgetItem* parent = node->parent();
    const int index = parent ? parent->indexOfChild(node) : leftTreeList->indexOfTopLevelItem(node);
    // Qt returns null for an index out of range, so the first folder with step -1 and the last
    // with step 1 end at the check below.
    QTreeWidgetItem* sibling = parent ? parent->child(index + step) : leftTreeList->topLevelItem(index + step);
    if (index < 0 || !sibling)
        return;
    bool okNode = false, okSibling = false;
    const int nodeTree = node->text(colId).toInt(&okNode);
    const int siblingTree = sibling->text(colId).toInt(&okSibling);
    if (!okNode || !okSibling)
        return;
    {
        db::Connection& conn = mainADOConnection;
        db::Transaction tr(conn);
        // Renumbering removes gaps and ties, so the swap can work by adding and subtracting one:
        // stored orders 0, 0, 5 become 1, 2, 3. Top-level folders are matched by parent 0, whether
        // theirs is stored as null or 0.
        db::Query number(conn, QStringLiteral(
            "update tree t set IntSort = o.n from (select s.id_tree, row_number() over (order by s.IntSort, s.id_tree) as n "
            "from tree s where coalesce(s.id_parent, 0) = :@id_parent) o where t.id_tree = o.id_tree"));
        number.setParam(QStringLiteral("id_parent"), parent ? nodeId(parent) : 0);
        number.execSQL();
        db::Query read(conn, QStringLiteral("select IntSort from tree where id_tree=:@id_tree"));
        auto intSort = [&](int id) {
            read.setParam(QStringLiteral("id_tree"), id);
            read.open();
            return read.valueOrNull(QStringLiteral("IntSort")).toInt();
        };
        // Both numbers are read before either is written. With step 1, a folder at 2 and its next
        // sibling at 3 become 3 and 2; with step -1, 3 and 2 become 2 and 3.
        const int p = intSort(nodeTree);
        const int q = intSort(siblingTree);
        db::Query write(conn, QStringLiteral("update tree set IntSort=:@IntSort where id_tree=:@id_tree"));
        write.setParam(QStringLiteral("IntSort"), p + step);
        write.setParam(QStringLiteral("id_tree"), nodeTree);
        write.execSQL();
        write.setParam(QStringLiteral("IntSort"), q - step);
        write.setParam(QStringLiteral("id_tree"), siblingTree);
        write.execSQL();
        tr.commit();
    }
    BusyCursor busy;
    // Runs after the transaction's block, so the tree is reread with the committed order; the
    // moved folder is focused again by its id.
    refreshTree();
}
