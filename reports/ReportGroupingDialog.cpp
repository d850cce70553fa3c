/*
 * Shows the MENU_ITEM rows as a tree, lets the user rearrange it in memory, and replaces the whole
 * table with the result on saving. prepareOnShow first brings the table in line with AdvReport,
 * then loadTree groups the rows by parent and procCreateReportTree turns them into items whose
 * hidden columns carry id and folder flag. Buttons and drops change just these items until
 * bbOkClick writes them back. A report's row has the negated report number as its id, saved
 * folders get positive numbers and the root stands for parent 0, so the three kinds cannot
 * collide.
 */
#include "reports/ReportGroupingDialog.h"

#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "reports/ReportWindowLayout.h"
#include "shell/MessageWindows.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"

#include <QApplication>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The caption is the first column: a tree whose first column is hidden
// draws no branches and treats the rows below the top level as hidden, so
// that they could not be dragged.
enum { SdCaption = 0, SdId = 1, SdNone = 2, SdFolder = 3 };

// One MENU_ITEM row. idKey identifies the row itself, while id is the value that the id_parent of
// its children refers to.
struct SdRow {
    qint64 idKey = 0;
    int id = 0;
    QString item;
    bool folder = false;
};

// Rows of MENU_ITEM per parent, in SortIndex order; filled for one load.
QHash<int, QList<SdRow>> sdRows;
// The id_key values already placed in the tree. Shared by all levels of the recursion, so loadTree
// must clear it before each build, or rows from the previous load would be skipped.
QSet<qint64> sdSeen;

// Reads the folder column and the expanded state, so the item's texts must be set before the call.
// The tree's expand and collapse signals call it again to switch between the open and closed
// folder icon.
void sdIcon(QTreeWidgetItem* item)
{
    const bool folder = ReportGroupingDialog::isFolder(item);
    item->setIcon(SdCaption, QApplication::style()->standardIcon(
                                 !folder ? QStyle::SP_FileIcon : item->isExpanded() ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon));
}

} // namespace

// The base call returns only when the drag has ended, so m_dragged is set for as long as dropEvent
// can need it and is null again afterwards.
void ReportGroupingTree::startDrag(Qt::DropActions actions)
{
    m_dragged = currentItem();
    QTreeWidget::startDrag(actions);
    m_dragged = nullptr;
}

void ReportGroupingTree::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->source() == this)   // drags from elsewhere are refused
        e->acceptProposedAction();
    else
        e->ignore();
}

void ReportGroupingTree::dragMoveEvent(QDragMoveEvent* e)
{
    // Accepts every position within the tree while the mouse moves; whether the item under it can
    // take the dragged one is decided in dropOn, after the release.
    if (e->source() == this)
        e->acceptProposedAction();
    else
        e->ignore();
}

void ReportGroupingTree::dropEvent(QDropEvent* e)
{
    // The window moves the item itself; the view removes nothing.
    e->setDropAction(Qt::CopyAction);
    // Not acceptProposedAction, which would put the proposed action back in place of the copy
    // action set above.
    e->accept();
    // itemAt gives null for a drop on the empty area below the rows; dropOn ignores such a target.
    if (onDrop && m_dragged)
        onDrop(m_dragged, itemAt(e->position().toPoint()));
}

// ---------------------------------------------------------------------------

ReportGroupingDialog::ReportGroupingDialog(QWidget* parent)
    : QDialog(parent)
{
    // The object name is also the key under which the window size is restored at the end of the
    // constructor and saved in done, so it has to be set first.
    setObjectName(QStringLiteral("frmSaveDragDropReport"));
    setWindowTitle(QStringLiteral("Группировка отчетов"));
    auto* l = new QVBoxLayout(this);
    auto* tools = new QHBoxLayout;
    l->addLayout(tools);
    auto tool = [&](const char* name, const QString& hint, void (ReportGroupingDialog::*handler)()) {
        connect(advreport::toolButton(tools, this, name, hint), &QToolButton::clicked, this, handler);
    };
    tool("tbPlus", QStringLiteral("Добавить папку"), &ReportGroupingDialog::tbPlusClick);
    tool("tbEdit", QStringLiteral("Редактировать наименование"), &ReportGroupingDialog::tbEditClick);
    tool("tbDelete", QStringLiteral("Удалить папку"), &ReportGroupingDialog::tbDeleteClick);
    tool("tbCollapse", QStringLiteral("Свернуть все"), &ReportGroupingDialog::tbCollapseClick);
    tool("tbExpand", QStringLiteral("Раскрыть все"), &ReportGroupingDialog::tbExpandClick);
    tool("tbComment", QStringLiteral("Переместить влево"), &ReportGroupingDialog::tbCommentClick);
    tool("ToolButton4", QStringLiteral("Переместить вверх"), &ReportGroupingDialog::moveItemUp);
    tool("ToolButton3", QStringLiteral("Переместить вниз"), &ReportGroupingDialog::moveItemDown);
    tools->addStretch(1);
    treelistReport = new ReportGroupingTree(this);
    treelistReport->setObjectName(QStringLiteral("treelistReport"));
    treelistReport->setColumnCount(4);
    treelistReport->headerItem()->setText(SdCaption, QStringLiteral("Расположение отчетов"));
    for (int c : {SdId, SdNone, SdFolder})
        treelistReport->setColumnHidden(c, true);
    treelistReport->setDragDropMode(QAbstractItemView::DragDrop);
    treelistReport->setDefaultDropAction(Qt::CopyAction);
    treelistReport->onDrop = [this](QTreeWidgetItem* dragged, QTreeWidgetItem* target) {
        draggedNode = dragged;
        dropOn(dragged, target);
    };
    connect(treelistReport, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem* i) { sdIcon(i); });
    connect(treelistReport, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* i) { sdIcon(i); });
    l->addWidget(treelistReport, 1);
    auto* buttons = new QHBoxLayout;
    l->addLayout(buttons);
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("Сохранить"), this);
    ok->setObjectName(QStringLiteral("bbOk"));
    // The dialog closes only after a successful save; a refusal or a database error leaves it open
    // with the arrangement intact.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (bbOkClick())
            accept();
    });
    auto* close = new QPushButton(QStringLiteral("Отмена"), this);
    close->setObjectName(QStringLiteral("bbClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(close);
    advreport::restoreFormSize(this, objectName());
}

// The tree is filled before the modal loop starts. The window is deleted afterwards, so an
// arrangement that was not saved is gone and the next opening reads the table again.
void ReportGroupingDialog::mmFolderToReportClick()
{
    ReportGroupingDialog* w = ReportGroupingDialog::instance();
    if (!w)
        w = new ReportGroupingDialog(mainWindowWidget());
    w->prepareOnShow();
    w->exec();
    delete w;
}

db::Connection& ReportGroupingDialog::conn() const
{
    return dbConnection ? *dbConnection : mainWindow()->connection();
}

// Null counts as no folder, so the handlers can pass currentItem() without a check of their own.
bool ReportGroupingDialog::isFolder(const QTreeWidgetItem* item)
{
    return item && item->text(SdFolder) == QLatin1String("1");
}

// The item comes back without a parent; the caller has to attach it to the tree, which then owns
// it. The icon is set last because sdIcon reads the folder column.
QTreeWidgetItem* ReportGroupingDialog::newItem(const QString& id, const QString& caption, bool folder)
{
    auto* item = new QTreeWidgetItem;
    item->setText(SdCaption, caption);
    item->setText(SdId, id);
    item->setText(SdFolder, folder ? QStringLiteral("1") : QStringLiteral("0"));
    item->setFlags(item->flags() | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
    sdIcon(item);
    return item;
}

void ReportGroupingDialog::prepareOnShow()
{
    // A report without a row gets one directly under the root: report 15 is added with id -15 and
    // parent 0. SortIndex is not given, and loadTree sorts nulls first. Both statements run before
    // the dialog appears, and cancelling it does nothing to undo them.
    conn().exec(QStringLiteral(
        "insert into menu_item (item, id_parent, id, IsFolder) select name, 0, -id_advreport, 0 from AdvReport a "
        "where coalesce(a.\"delete\", 0) = 0 and not exists (select 1 from menu_item m where m.id = -a.id_advreport)"));
    conn().exec(QStringLiteral("delete from menu_item where id in (select -id_advreport from AdvReport where \"delete\" = 1)"));
    loadTree();
}

void ReportGroupingDialog::loadTree()
{
    // clear() deletes the old items, the previous root included, so rootNode has to be created
    // anew before anything uses it.
    treelistReport->clear();
    rootNode = newItem(QStringLiteral("0"), QStringLiteral("Выполнить отчет"), true);
    rootNode->setFlags(rootNode->flags() & ~Qt::ItemIsDragEnabled);
    treelistReport->addTopLevelItem(rootNode);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    sdRows.clear();
    sdSeen.clear();
    // Override cursors are stacked, so the one set above must be taken off on the error path too,
    // before the exception goes on to the caller.
    try {
        // Rows are appended in reading order, so each parent's list keeps this sort order.
        // loadReportMenu sorts the same way, which makes the run menu match the tree.
        db::Query q(conn(), QStringLiteral("select id_key, ITEM, id_parent, id, coalesce(IsFolder, 0) as IsFolder from MENU_ITEM "
                                           "order by SortIndex nulls first, id_key"));
        for (q.open(); !q.eof(); q.next())
            sdRows[q.fieldByName(QStringLiteral("id_parent")).toInt()]
                << SdRow{q.fieldByName(QStringLiteral("id_key")).toLongLong(), q.fieldByName(QStringLiteral("id")).toInt(),
                         q.fieldByName(QStringLiteral("ITEM")).toString(), q.flag(QStringLiteral("IsFolder"))};
        procCreateReportTree(0, rootNode);
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    rootNode->setExpanded(true);
    treelistReport->setCurrentItem(rootNode);
}

// Adds the rows below parentId depth first, starting from 0 for the root. A row whose chain of
// parents does not lead to 0 gets no item. If two rows share an id, their children go under the
// one met first.
void ReportGroupingDialog::procCreateReportTree(int parentId, QTreeWidgetItem* item)
{
    for (const SdRow& row : sdRows.value(parentId)) {
        if (sdSeen.contains(row.idKey))   // a row met twice: its parents form a cycle
            continue;
        // Marked before the recursion, so that a cycle of parents ends at the second meeting
        // instead of recursing forever.
        sdSeen.insert(row.idKey);
        QTreeWidgetItem* child = newItem(QString::number(row.id), row.item, row.folder);
        item->addChild(child);
        procCreateReportTree(row.id, child);
    }
}

void ReportGroupingDialog::tbPlusClick()
{
    QString name;
    if (!showInputQuery(QStringLiteral("Папка"), QStringLiteral("Наименование папки"), name))
        return;
    // The id 0 is provisional: bbOkClick numbers every folder anew when saving.
    rootNode->addChild(newItem(QStringLiteral("0"), name.trimmed(), true));
    rootNode->setExpanded(true);
}

void ReportGroupingDialog::tbEditClick()
{
    QTreeWidgetItem* item = treelistReport->currentItem();
    if (!isFolder(item) || item == rootNode)
        return;
    QString name = item->text(SdCaption);
    if (showInputQueryDefault(QStringLiteral("Папка"), QStringLiteral("Наименование папки"), item->text(SdCaption), name))
        item->setText(SdCaption, name.trimmed());
}

// Removes empty folders only, so reports have to be moved out first and cannot vanish along with
// their folder. Deleting the item also detaches it from its parent.
void ReportGroupingDialog::tbDeleteClick()
{
    QTreeWidgetItem* item = treelistReport->currentItem();
    if (!isFolder(item) || item == rootNode || item->childCount() > 0)
        return;
    delete item;
}

void ReportGroupingDialog::tbCollapseClick()
{
    treelistReport->collapseAll();
}

void ReportGroupingDialog::tbExpandClick()
{
    treelistReport->expandAll();
}

// Lifts the current item one level, to the end of its grandparent's children.
void ReportGroupingDialog::tbCommentClick()
{
    QTreeWidgetItem* item = treelistReport->currentItem();
    QTreeWidgetItem* parent = item ? item->parent() : nullptr;
    QTreeWidgetItem* grand = parent ? parent->parent() : nullptr;
    if (!grand)   // the root's children stay where they are
        return;
    parent->removeChild(item);
    grand->addChild(item);
    treelistReport->setCurrentItem(item);
}

void ReportGroupingDialog::moveItemUp()
{
    QTreeWidgetItem* item = treelistReport->currentItem();
    QTreeWidgetItem* parent = item ? item->parent() : nullptr;
    if (!parent || parent->indexOfChild(item) == 0)
        return;
    const int at = parent->indexOfChild(item);
    // The view forgets the expanded state of an item taken out of the tree, so it is kept here and
    // set again after the insertion.
    const bool open = item->isExpanded();
    parent->takeChild(at);
    // With children A, B, C and C current, at is 2: taking it leaves A, B, and inserting at 1
    // gives A, C, B.
    parent->insertChild(at - 1, item);
    item->setExpanded(open);
    treelistReport->setCurrentItem(item);
}

// Moves the next sibling above the current item instead of moving the item itself, which thus
// stays in the tree and keeps its expanded state. With A, B, C and A current, B is taken from 1
// and inserted at 0: B, A, C.
void ReportGroupingDialog::moveItemDown()
{
    QTreeWidgetItem* item = treelistReport->currentItem();
    QTreeWidgetItem* parent = item ? item->parent() : nullptr;
    if (!parent || parent->indexOfChild(item) + 1 >= parent->childCount())
        return;
    const int at = parent->indexOfChild(item);
    QTreeWidgetItem* next = parent->child(at + 1);
    const bool open = next->isExpanded();
    parent->takeChild(at + 1);
    parent->insertChild(at, next);
    next->setExpanded(open);
    treelistReport->setCurrentItem(item);
}

void ReportGroupingDialog::dropOn(QTreeWidgetItem* dragged, QTreeWidgetItem* target)
{
    if (!dragged || !target || dragged == rootNode)
        return;
    // Climbs from the target to the root. Inside its own branch the item would become its own
    // ancestor and the branch would lose its link to the root.
    for (QTreeWidgetItem* p = target; p; p = p->parent())
        if (p == dragged)   // onto itself or into its own branch
            return;
    if (!isFolder(target)) {
        shared::showMessage(QStringLiteral("Добавлять следует в папки."));
        return;
    }
    const bool open = dragged->isExpanded();
    // The parent exists, since the root is the only top-level item and was refused above. Removal
    // comes before insertion, so a drop on the present parent simply makes the item its first
    // child.
    dragged->parent()->removeChild(dragged);
    target->insertChild(0, dragged);
    dragged->setExpanded(open);
    target->setExpanded(true);
    treelistReport->setCurrentItem(dragged);
}

bool ReportGroupingDialog::bbOkClick()
{
    if (askUser(QStringLiteral("Вы уверены, что желаете сохранить расположение отчетов?"), MessageKind::Question, MessageButton::Yes | MessageButton::No,
                       QStringLiteral("сохранить")) != Answer::Yes)
        return false;
    // Each item before its children: a folder's new number reaches them as
    // their parent.
    QList<QTreeWidgetItem*> order;
    // A std::function, because the lambda calls itself by name. The root is not added to the list
    // and so gets no row.
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        for (int i = 0; i < item->childCount(); ++i) {
            order << item->child(i);
            walk(item->child(i));
        }
    };
    walk(rootNode);
    try {
        // Deletion and insertions belong together: commit is reached only when every row has been
        // written.
        db::Transaction t(conn());
        conn().exec(QStringLiteral("delete from menu_item"));
        db::Query ins(conn(), QStringLiteral("insert into menu_item (Item, SortIndex, id_parent, id, IsFolder) "
                                             "values (:@Item, :@SortIndex, :@id_parent, :@id, :@IsFolder)"));
        QHash<QTreeWidgetItem*, int> ids{{rootNode, 0}};
        int counter = 0;
        for (QTreeWidgetItem* item : order) {
            ++counter;
            const bool folder = isFolder(item);
            // Folders take their position in the walk as id, reports keep theirs. For a folder
            // holding report -15, followed by report -7 under the root, the rows are (id 1, parent
            // 0), (id -15, parent 1), (id -7, parent 0), with SortIndex 1, 2, 3. The index runs
            // through the whole tree; only its order within one parent matters.
            ids.insert(item, folder ? counter : item->text(SdId).toInt());
            ins.setParam(QStringLiteral("Item"), item->text(SdCaption));
            ins.setParam(QStringLiteral("SortIndex"), counter);
            ins.setParam(QStringLiteral("id_parent"), ids.value(item->parent()));
            ins.setParam(QStringLiteral("id"), ids.value(item));
            ins.setParam(QStringLiteral("IsFolder"), folder ? 1 : 0);
            ins.execSQL();
        }
        t.commit();
        // The items take over the new ids only after the commit, so a failed save leaves the tree
        // as it was.
        for (QTreeWidgetItem* item : order)
            item->setText(SdId, QString::number(ids.value(item)));
    } catch (const db::DbError& e) {
        // A lost connection is left to the caller; other database errors are shown here and the
        // dialog stays open.
        if (e.connectionLost())
            throw;
        shared::showMessage(shared::dbErrorText(e));
        return false;
    }
    return true;
}

// Accepting and rejecting both end here, so the window size is saved either way.
void ReportGroupingDialog::done(int r)
{
    advreport::saveFormSize(this, objectName());
    QDialog::done(r);
}
