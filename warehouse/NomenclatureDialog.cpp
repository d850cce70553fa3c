/*
 * Shows the nomenclature tree from nGuide and works in two modes chosen by openedFromMenu. From
 * the menu it edits the guide: add, edit, delete, move, search, pictures. As a picker it writes
 * the chosen node's key into one cell of a card page. Either opener fills the public fields, then
 * calls prepareOnShow(), which sets up the columns and loads the rows, and then runs the dialog.
 * Edits go to the database first; most are followed by a full reload through
 * refreshNomenclatureTree(), while a drop moves just its node in the model.
 */
#include "warehouse/NomenclatureDialog.h"

#include "card/CardPageTab.h"
#include "card/PageCommands.h"
#include "guides/GuideImportDialog.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/ResultSet.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/ResultTreeModel.h"
#include "shell/Journal.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"
#include "warehouse/WarehouseRules.h"
#include "warehouse/NomenclaturePositionDialog.h"
#include "warehouse/PositionPicturesDialog.h"
#include "warehouse/PositionFieldsDialog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

// Runs the modal dialogs opened in this file, this window included. It is a replaceable function,
// so a new dialog should go through it rather than call exec() directly, or a replacement would
// not reach it.
std::function<int(QDialog*)> NomenclatureDialog::runDialog = [](QDialog* d) { return d->exec(); };

const QString strsNomNoFolderWithPictures = QStringLiteral("В позиции имеются изображения, она не может быть папкой.");
const QString strsNomNoNameEditors =
    QStringLiteral("Не смог найти элементы, отвечающие за наименование объекта, комментарий и серийный номер");
const QString strsNomNoEditNode = QStringLiteral("Не найден элемент для редактирования.");
const QString strsNomNoDeleteNode = QStringLiteral("Не найден элемент для удаления.");
const QString strsNomDeleteOne = QStringLiteral("Вы уверены, что желаете удалить позицию?");
const QString strsNomHasChildBranches = QStringLiteral("Позиция содержит вложенные ветки. Удаление не произведено.");
const QString strsNomHasContent = QStringLiteral("Позиция имеет содержимое. Вы уверены, что жедаете удалить позицию?");
const QString strsNomDeleteSelected = QStringLiteral("Вы уверены, что желаете удалить выделенные позиции?");
const QString strsNomDropIntoPictures = QStringLiteral("Позиция содержит изображения, в нее переносить нельзя.");
const QString strsNomDropIntoItself = QStringLiteral("Переносить ветку саму в себя нельзя.");

namespace {

const QColor kWarFoundColour(220, 217, 253);

// Everything except Cancel counts as consent, so any other answer askUser() can return lets the
// action go ahead.
bool warYes(const QString& text, const QString& caption)
{
    return askUser(text, MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, caption) != Answer::Cancel;
}

} // namespace

// The nomenclature over its query's rows, with the folder icons (open while
// expanded) and the marks of the last search.
class NomenclatureModel final : public ResultTreeModel {
public:
    NomenclatureModel(const QIcon& folder, const QIcon& folderOpen, const QIcon& item, QObject* parent)
        : ResultTreeModel(parent), m_folder(folder), m_folderOpen(folderOpen), m_item(item)
    {
    }
    // The open flag lives in the model because data() picks the folder icon and has no access to
    // the view. The view's expanded and collapsed signals feed it, and only the name cell is
    // announced as changed, since the icon is drawn there.
    void setOpen(const QModelIndex& node, bool open)
    {
        const int r = rowOf(node);
        if (r < 0)
            return;
        m_open[size_t(r)] = open;
        const QModelIndex name = node.siblingAtColumn(NomenclatureDialog::colName);
        emit dataChanged(name, name, {Qt::DecorationRole});
    }
    // Sends no signal, so that a search over the whole tree does not repaint node by node. The
    // caller must finish with marksChanged().
    void setMarked(const QModelIndex& node, bool marked)
    {
        if (rowOf(node) >= 0)
            m_marked[size_t(rowOf(node))] = marked;
    }
    // After the marks changed: every node is shown again.
    void marksChanged()
    {
        if (rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const int r = rowOf(index);
        if (r < 0)
            return {};
        if (role == Qt::DecorationRole && index.column() == NomenclatureDialog::colName) {
            // The plain item icon is for a nested node without children. A top-level node keeps
            // the folder icon even when it is empty, so a newly added top-level position looks
            // like a closed folder.
            if (!isTopLevel(r) && !hasChildRows(r))
                return m_item;
            return m_open[size_t(r)] ? m_folderOpen : m_folder;
        }
        // Marks are not stored in the query's rows: the background and the "1" in the hidden
        // search column are both worked out here from m_marked.
        if (role == Qt::BackgroundRole)
            return m_marked[size_t(r)] ? QVariant(QBrush(kWarFoundColour)) : QVariant();
        if (role == Qt::DisplayRole && index.column() == NomenclatureDialog::colFind)
            return m_marked[size_t(r)] ? QStringLiteral("1") : QString();
        return ResultTreeModel::data(index, role);
    }

protected:
    // Both flag lists are indexed by result row, so they must be resized and cleared with each new
    // result: the same row number may then mean another record. A reload therefore drops the
    // search marks and the open icons.
    void nodesReset(int rows) override
    {
        m_marked.assign(size_t(rows), 0);
        m_open.assign(size_t(rows), 0);
    }

private:
    QIcon m_folder, m_folderOpen, m_item;
    std::vector<char> m_marked, m_open;   // by result row
};

// Builds the controls of both modes at once; prepareOnShow() later shows the ones that belong to
// the mode. No data is read here, so the tree stays empty until then.
NomenclatureDialog::NomenclatureDialog(db::Connection& cn, QWidget* parent) : QDialog(parent), m_cn(cn)
{
    setObjectName(QStringLiteral("frmShowDbImage"));
    setWindowTitle(QStringLiteral("Справочник номенклатуры"));
    resize(760, 520);
    auto* layout = new QVBoxLayout(this);

    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto* top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(0, 0, 0, 0);
    // The editing commands in two rows, so that the window fits a small screen.
    auto* rows = new QVBoxLayout;
    tbEditing = new QToolBar(pnlTop);
    tbEditing->setObjectName(QStringLiteral("tbEditing"));
    rows->addWidget(tbEditing);
    auto* tbEditingMore = new QToolBar(pnlTop);
    tbEditingMore->setObjectName(QStringLiteral("tbEditingMore"));
    rows->addWidget(tbEditingMore);
    top->addLayout(rows, 1);
    QPushButton* load = guides::makeLoadGuideButton(pnlTop);
    connect(load, &QPushButton::clicked, this, [this] { runCommand([this] { sbLoadGuideClick(); }); });
    top->addWidget(load);
    layout->addWidget(pnlTop);
    tbPicker = new QToolBar(this);
    tbPicker->setObjectName(QStringLiteral("tbPicker"));
    layout->addWidget(tbPicker);

    pmTree = new QMenu(this);
    pmTree->setObjectName(QStringLiteral("pmTree"));
    // Makes one action whose click calls the given member function through runCommand(). The bar
    // is taken as a plain QWidget because actions are added the same way to the toolbars and to
    // the popup menu, and the action is owned by the bar it stands in.
    auto command = [this](QWidget* bar, const char* name, const QString& text, void (NomenclatureDialog::*handler)()) {
        auto* a = new QAction(text, bar);
        a->setObjectName(QString::fromLatin1(name));
        onTriggered(a, this, [this, handler] { runCommand([this, handler] { (this->*handler)(); }); });
        bar->addAction(a);
        return a;
    };
    command(tbEditing, "tbAdd", QStringLiteral("Добавить позицию верхнего уровня"), &NomenclatureDialog::tbAddClick);
    command(tbEditing, "tbAddTree", QStringLiteral("Добавить позицию на уровень ниже"), &NomenclatureDialog::tbAddTreeClick);
    command(tbEditing, "tbEditTree", QStringLiteral("Редактировать"), &NomenclatureDialog::tbEditTreeClick);
    command(tbEditing, "tbDelete", QStringLiteral("Удалить"), &NomenclatureDialog::tbDeleteClick);
    command(tbEditingMore, "tbBack", QStringLiteral("Сдвиг позиции на уровень выше"), &NomenclatureDialog::tbBackClick);
    command(tbEditingMore, "tbCurRefresh", QStringLiteral("Обновить дерево"), &NomenclatureDialog::tbCurRefreshClick);
    command(tbEditingMore, "tbShowImage", QStringLiteral("Просмотр и редактирование изображений"),
            &NomenclatureDialog::tbShowImageClick);
    command(tbEditingMore, "tbFindF", QStringLiteral("Поиск"), &NomenclatureDialog::tbFindFClick);
    command(tbEditingMore, "tbFields", QStringLiteral("Дополнительные поля"), &NomenclatureDialog::tbFieldsClick);
    command(tbPicker, "tbShEd", QStringLiteral("Просмотр"), &NomenclatureDialog::tbShEdClick);
    command(tbPicker, "tbFind", QStringLiteral("Поиск"), &NomenclatureDialog::tbFindFClick);
    command(pmTree, "imAddVT", QStringLiteral("Добавить позицию верхнего уровня"), &NomenclatureDialog::tbAddClick);
    command(pmTree, "pmAddPosition", QStringLiteral("Добавить позицию на уровень ниже"), &NomenclatureDialog::tbAddTreeClick);
    command(pmTree, "miEditTree", QStringLiteral("Редактировать"), &NomenclatureDialog::tbEditTreeClick);
    command(pmTree, "pmDeletePosition", QStringLiteral("Удалить"), &NomenclatureDialog::tbDeleteClick);
    command(pmTree, "imRT", QStringLiteral("Обновить дерево"), &NomenclatureDialog::tbCurRefreshClick);
    command(pmTree, "pmEditPosition", QStringLiteral("Просмотр и редактирование позиции"),
            &NomenclatureDialog::tbShowImageClick);
    command(pmTree, "pmFind", QStringLiteral("Поиск"), &NomenclatureDialog::tbFindFClick);
    auto* collapse = pmTree->addAction(QStringLiteral("Свернуть все"));
    collapse->setObjectName(QStringLiteral("imFullCollapse"));
    auto* expand = pmTree->addAction(QStringLiteral("Раскрыть все"));
    expand->setObjectName(QStringLiteral("imFullExpand"));

    m_model = new NomenclatureModel(style()->standardIcon(QStyle::SP_DirIcon), style()->standardIcon(QStyle::SP_DirOpenIcon),
                                     style()->standardIcon(QStyle::SP_FileIcon), this);
    treeNomenclator = new QTreeView(this);
    treeNomenclator->setObjectName(QStringLiteral("treeNomenclator"));
    treeNomenclator->setUniformRowHeights(true);
    treeNomenclator->setModel(m_model);
    // The key column before the name is hidden: the branches go with the name.
    treeNomenclator->setTreePosition(colName);
    treeNomenclator->setSelectionMode(QAbstractItemView::ExtendedSelection);
    treeNomenclator->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeNomenclator->setDragEnabled(true);
    treeNomenclator->setAcceptDrops(true);
    treeNomenclator->setDragDropMode(QAbstractItemView::DragDrop);
    // Qt delivers drops to the viewport, not to the tree itself, so the filter that takes them
    // over has to sit there.
    treeNomenclator->viewport()->installEventFilter(this);
    treeNomenclator->header()->setSectionsMovable(true);
    onTriggered(collapse, treeNomenclator, &QTreeView::collapseAll);
    onTriggered(expand, treeNomenclator, &QTreeView::expandAll);
    // A double click and the "Применить" button share one handler, which decides by mode whether
    // to edit or to pick.
    connect(treeNomenclator, &QTreeView::doubleClicked, this, [this] { runCommand([this] { bbSaveClick(); }); });
    // Without these two connections the model would not learn of expansion, and the folder icons
    // would stay closed.
    connect(treeNomenclator, &QTreeView::expanded, this, [this](const QModelIndex& n) { m_model->setOpen(n, true); });
    connect(treeNomenclator, &QTreeView::collapsed, this, [this](const QModelIndex& n) { m_model->setOpen(n, false); });
    layout->addWidget(treeNomenclator, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bbSave = new QPushButton(QStringLiteral("Применить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    connect(bbSave, &QPushButton::clicked, this, [this] { runCommand([this] { bbSaveClick(); }); });
    bottom->addWidget(bbSave);
    bbNone = new QPushButton(QStringLiteral("Выход"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    connect(bbNone, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(bbNone);
    layout->addLayout(bottom);
    shared::restoreWindowPlace(this);
}

// QDialog::closeEvent() rejects a visible dialog and so reaches done(), which saves once more; the
// repeated save is harmless.
void NomenclatureDialog::closeEvent(QCloseEvent* e)
{
    saveLayout();
    QDialog::closeEvent(e);
}

// accept() and reject() both end here, so the layout is kept whichever button closes the window.
void NomenclatureDialog::done(int r)
{
    saveLayout();
    QDialog::done(r);
}

// Stores the header state as Base64 because the registry value is text and the state is binary.
// The column names are stored beside it so that prepareOnShow() can tell whether the state still
// fits the present columns.
void NomenclatureDialog::saveLayout()
{
    shared::saveWindowPlace(this);
    Registry reg(QStringLiteral("frmShowDbImage"));
    reg.writeString(QStringLiteral("treeNomenclator"), QString::fromLatin1(treeNomenclator->header()->saveState().toBase64()));
    reg.writeString(QStringLiteral("treeNomenclatorColumns"), m_columnNames.join(QLatin1Char(',')));
}

void NomenclatureDialog::openFromMenu()
{
    openFromMenu(session::connection(), mainWindowWidget());
}

// A shownPositionId of 0 means that no node is made current after loading. The mode must be set
// before prepareOnShow(), which reads it.
void NomenclatureDialog::openFromMenu(db::Connection& cn, QWidget* parent)
{
    NomenclatureDialog w(cn, parent);
    w.shownPositionId = 0;
    w.openedFromMenu = true;
    w.prepareOnShow();
    runDialog(&w);
}

// Opens the dialog as a picker for the current row of a page. Nothing opens when the column is
// unknown, the row has no positive id, or the page is read-only. The fields set here are the
// address pickNode() later writes to.
void NomenclatureDialog::openPicker(CardPageTab* tab, int gridColumn)
{
    const PageColumn* c = tab ? tab->columnAt(gridColumn) : nullptr;
    const qint64 rowId = tab ? tab->currentRowId() : 0;
    if (!c || rowId <= 0 || tab->readOnly())
        return;
    NomenclatureDialog w(tab->connection(), tab->window());
    QString field = c->dataField;
    // The grid may show the position's name in a column whose field ends in "NamePos", while the
    // key is kept in the field without that ending. The suffix has 7 characters, so a field
    // "xNamePos" gives "x", and both the current key and the later update use "x".
    if (field.endsWith(QLatin1String("NamePos")))
        field.chop(7);
    const int row = tab->rowOfId(rowId);
    w.shownPositionId = tab->cellValue(row, field).toLongLong();
    w.pageTable = tab->tableName();
    w.pageField = field;
    w.pageGrid = tab;
    w.pageRowId = rowId;
    w.targetContactId = tab->contactId();
    // The text shown before the choice is kept for the journal entry in pickNode(). It is read
    // from the displayed column, not from the key field, so the journal gets a name rather than a
    // number.
    PageCommands::oldCellValue = tab->cellValue(row, c->dataField).toString();
    w.openedFromMenu = false;
    w.prepareOnShow();
    runDialog(&w);
}

// Fits the controls to the mode and loads the tree. The order matters: buildColumns() sets the
// column names that the saved layout is checked against, and the extra field names that the reload
// uses to map its columns.
void NomenclatureDialog::prepareOnShow()
{
    pnlTop->setVisible(openedFromMenu);
    tbPicker->setVisible(!openedFromMenu);
    bbSave->setVisible(!openedFromMenu);
    treeNomenclator->setContextMenuPolicy(openedFromMenu ? Qt::CustomContextMenu : Qt::NoContextMenu);
    // Dropping the earlier connection first keeps a repeated call from stacking handlers, which
    // would pop the menu up more than once, and leaves the picker without a menu.
    disconnect(treeNomenclator, &QWidget::customContextMenuRequested, this, nullptr);
    if (openedFromMenu)
        connect(treeNomenclator, &QWidget::customContextMenuRequested, this,
                [this](const QPoint& p) { pmTree->popup(treeNomenclator->viewport()->mapToGlobal(p)); });
    buildColumns();
    // The tree's layout as the user left it, while the columns are the same.
    if (!m_layoutRestored) {
        // Set before anything is read, so the stored layout is tried once per dialog; later calls
        // keep what the user has arranged since.
        m_layoutRestored = true;
        Registry reg(QStringLiteral("frmShowDbImage"));
        const QByteArray state = QByteArray::fromBase64(reg.readString(QStringLiteral("treeNomenclator")).toLatin1());
        // The state is used only if the stored names equal the present ones in the same order.
        // After an extra field is added or removed the comparison fails and the default widths
        // stay.
        if (!state.isEmpty()
            && reg.readString(QStringLiteral("treeNomenclatorColumns")) == m_columnNames.join(QLatin1Char(','))
            && treeNomenclator->header()->restoreState(state)) {
            // A restored state carries its own hidden flags, so the service columns are hidden
            // again whatever was stored.
            for (int c : {int(colId), int(colParent), int(colFind)})
                treeNomenclator->setColumnHidden(c, true);
        }
    }
    tbCurRefreshClick();
}

// Sets the tree's columns: six fixed ones, then one for each WarehouseField row not flagged as
// deleted. Names, captions and the sources in refreshNomenclatureTree() are three parallel lists,
// so a column added to one must be added at the same place in the others.
void NomenclatureDialog::buildColumns()
{
    db::Query fields(m_cn, QStringLiteral("select FieldName, FieldCaption from WarehouseField "
                                          "where coalesce(FlagDelete, 0) = 0 order by id"));
    fields.open();
    // Each constant is a subselect of its own, so the query returns one row even if neither
    // exists. A missing constant comes back as null, reads as an empty string and gives the
    // default caption below.
    db::Query consts(m_cn, QStringLiteral(
        "select (select ConstValue from WarehouseConst where Const = 'Comment' order by id limit 1) as C, "
        "(select ConstValue from WarehouseConst where Const = 'Numenclator' order by id limit 1) as N"));
    consts.open();
    // Columns the user hid stay hidden across a rebuild of the same layout.
    QSet<QString> hidden;
    // Must run before m_columnNames is replaced, as it still needs the old names. Hidden columns
    // are remembered by name because an extra field's index may shift when fields are added or
    // deleted.
    for (int c = 0; c < m_columnNames.size(); ++c)
        if (treeNomenclator->isColumnHidden(c) && c != colId && c != colParent && c != colFind)
            hidden.insert(m_columnNames.at(c));
    extraFieldNames.clear();
    m_columnNames = QStringList{QStringLiteral("id"), QStringLiteral("Name"), QStringLiteral("Comment"),
                                QStringLiteral("id_parent"), QStringLiteral("tnResultFind"), QStringLiteral("tnSerNumber")};
    const QString comment = consts.fieldByName(QStringLiteral("C")).toString();
    const QString number = consts.fieldByName(QStringLiteral("N")).toString();
    QStringList captions{QString(), QStringLiteral("Наименование"),
                         comment.isEmpty() ? QStringLiteral("Комментарий") : comment, QString(), QString(),
                         number.isEmpty() ? QStringLiteral("Номер") : number};
    for (fields.first(); !fields.eof(); fields.next()) {
        const QString name = fields.fieldByName(QStringLiteral("FieldName")).toString().trimmed();
        extraFieldNames << name;
        // The prefix keeps an extra field's column name apart from the fixed ones;
        // tbEditTreeClick() cuts it off again to get the field name.
        m_columnNames << QStringLiteral("treeNomenclator") + name;
        captions << fields.fieldByName(QStringLiteral("FieldCaption")).toString();
    }
    m_model->setColumns(captions);
    for (int c = 0; c < m_columnNames.size(); ++c) {
        treeNomenclator->setColumnHidden(c, c == colId || c == colParent || c == colFind
                                                || hidden.contains(m_columnNames.at(c)));
        if (c >= colExtra)
            treeNomenclator->setColumnWidth(c, 50);
    }
    treeNomenclator->setColumnWidth(colName, 260);
}

// Gives the visible columns in the order the user sees, not in model order. Each name is paired
// with its visual index and the pairs are sorted: if Comment was dragged to position 1 and Name
// stands at 2, the result is Comment, Name. makePositionDialog() passes this list on to build the
// editors.
QStringList NomenclatureDialog::visibleColumnNames() const
{
    QList<QPair<int, QString>> shown;
    for (int c = 0; c < m_columnNames.size(); ++c)
        if (!treeNomenclator->isColumnHidden(c))
            shown << qMakePair(treeNomenclator->header()->visualIndex(c), m_columnNames.at(c));
    std::sort(shown.begin(), shown.end());
    QStringList names;
    for (const auto& s : shown)
        names << s.second;
    return names;
}

const ResultTreeModel* NomenclatureDialog::treeModel() const
{
    return m_model;
}

qint64 NomenclatureDialog::nodeId(const QModelIndex& node) const
{
    return m_model->keyOf(node);
}

QModelIndex NomenclatureDialog::nodeOf(qint64 id) const
{
    return m_model->indexOfKey(id);
}

QString NomenclatureDialog::nodeText(const QModelIndex& node, int column) const
{
    return m_model->text(node, column);
}

// Always returns the column 0 index of the row, or an invalid one. Qt models by convention hang
// children on column 0, so rowCount() on the clicked cell's own index might report none.
QModelIndex NomenclatureDialog::currentNode() const
{
    const QModelIndex current = treeNomenclator->currentIndex();
    return current.isValid() ? current.siblingAtColumn(0) : QModelIndex();
}

// The selection holds an index per cell, so a selected row appears once for each of its columns.
// Filtering by key leaves one entry per node: two selected rows of six columns give 12 indexes and
// 2 nodes. tbDeleteClick() relies on this count.
QModelIndexList NomenclatureDialog::selectedNodes() const
{
    QModelIndexList nodes;
    QSet<qint64> seen;
    for (const QModelIndex& i : treeNomenclator->selectionModel()->selectedIndexes()) {
        const qint64 id = nodeId(i);
        if (!seen.contains(id)) {
            seen.insert(id);
            nodes << i.siblingAtColumn(0);
        }
    }
    return nodes;
}

// Returns to the position the dialog was opened for, not to the node that is current now. Opened
// from the menu, that id is 0 and no node is chosen.
void NomenclatureDialog::tbCurRefreshClick()
{
    refreshNomenclatureTree(shownPositionId);
}

// Reads the whole of nGuide anew and rebuilds the tree, then makes the node with the given key
// current. An id of 0 or less, or one no longer in the table, leaves the choice alone.
void NomenclatureDialog::refreshNomenclatureTree(qint64 id)
{
    db::Query q(m_cn, QStringLiteral("select * from nGuide"));
    q.open();
    const db::ResultPtr rs = q.result();
    const int cId = rs->columnIndex(QStringLiteral("id")), cParent = rs->columnIndex(QStringLiteral("id_parent"));
    // A node without a parent shows at the top level, and is put there in
    // the table too.
    for (int r = 0; cParent >= 0 && r < rs->rowCount(); ++r) {
        if (rs->isNull(r, cParent)) {
            // One statement repairs every such row, so the loop stops at the first null it meets.
            m_cn.exec(QStringLiteral("update nGuide set id_parent = 0 where id_parent is null"));
            break;
        }
    }
    // Same order as the fixed columns in buildColumns(): id, name, comment, parent key, search
    // mark, serial number. The search column has no source because the model works it out itself,
    // and the extra fields follow in the order they were read.
    QList<int> sources{cId, rs->columnIndex(QStringLiteral("NamePos")), rs->columnIndex(QStringLiteral("Comment")),
                       ResultTreeModel::ParentKeySource, ResultTreeModel::NoSource,
                       rs->columnIndex(QStringLiteral("SerialNumber"))};
    for (const QString& f : std::as_const(extraFieldNames))
        sources << rs->columnIndex(f);
    m_model->setResult(rs, cId, cParent, sources);
    if (id > 0) {
        // The name column is asked for because the key column is hidden and could not be scrolled
        // to.
        const QModelIndex n = m_model->indexOfKey(id, colName);
        if (n.isValid()) {
            treeNomenclator->setCurrentIndex(n);
            treeNomenclator->scrollTo(n);
        }
    }
}

// Used to keep one rule from several sides: a position with pictures may not become a folder, so
// both adding below it and dropping onto it are refused.
bool NomenclatureDialog::hasPictures(qint64 id) const
{
    db::Query q(m_cn, QStringLiteral("select count(b.id) as KOL from nGuideBmp b where b.id_guide = :@id"));
    q.setParam(QStringLiteral("id"), id);
    q.open();
    return q.fieldByName(QStringLiteral("KOL")).toInt() > 0;
}

// Returns a new dialog that the caller owns and holds in a unique_ptr; being a child of this
// window as well does no harm, since a deleted child leaves its parent's list. Null means the name
// editors could not be built and the user has already been told, so callers just return.
NomenclaturePositionDialog* NomenclatureDialog::makePositionDialog(const QString& caption)
{
    auto* d = new NomenclaturePositionDialog(m_cn, this);
    d->buildFields(visibleColumnNames());
    if (!d->hasNameEditors()) {
        delete d;
        shared::showMessage(strsNomNoNameEditors);
        return nullptr;
    }
    d->setWindowTitle(caption);
    return d;
}

// True means go on: either no other position has the name, or the user agreed to a second one.
// Case and trailing spaces are ignored, so "Bolt " matches "bolt". exceptId leaves out the
// position being edited; a new one passes 0.
bool NomenclatureDialog::confirmDuplicate(const QString& name, qint64 exceptId, const QString& caption)
{
    db::Query q(m_cn, QStringLiteral("select count(id) as KOL from nGuide where lower(rtrim(NamePos)) = lower(rtrim(:@NamePos)) "
                                     "and id <> :@id"));
    q.setParam(QStringLiteral("NamePos"), name);
    q.setParam(QStringLiteral("id"), exceptId);
    q.open();
    if (q.fieldByName(QStringLiteral("KOL")).toInt() <= 0)
        return true;
    return warYes(QStringLiteral("Позиция с наименованием \"%1\" уже существует. Продолжить?").arg(name), caption);
}

// Runs the write in one transaction and returns true only after the commit. A refused value is
// reported and gives false, which lets the callers open the dialog again. A lost connection is
// thrown on instead, which also breaks their retry loops.
bool NomenclatureDialog::savePosition(const QString& name, const std::function<void()>& write)
{
    try {
        db::Transaction tr(m_cn);
        write();
        tr.commit();
        return true;
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        shared::showMessage(QStringLiteral("Позиция «%1» не сохранена: %2").arg(name, shared::dbErrorText(e)));
    } catch (const std::runtime_error& e) {
        shared::showMessage(QStringLiteral("Позиция «%1» не сохранена. %2").arg(name, shared::errorText(e)));
    }
    return false;
}

void NomenclatureDialog::tbAddClick()
{
    // 0 is the parent key of top-level positions.
    addNode(0);
}

void NomenclatureDialog::tbAddTreeClick()
{
    addNode(nodeId(currentNode()));
}

// Adds a position under parentId. The picture check is skipped for 0, as the top level has no row
// in nGuide.
void NomenclatureDialog::addNode(qint64 parentId)
{
    if (parentId > 0 && hasPictures(parentId)) {
        shared::showMessage(strsNomNoFolderWithPictures);
        return;
    }
    std::unique_ptr<NomenclaturePositionDialog> d(makePositionDialog(QStringLiteral("Добавить ветку")));
    if (!d)
        return;
    qint64 id = 0;
    // A refused value is told and the dialog opens again with what was typed.
    while (id == 0) {
        if (runDialog(d.get()) != QDialog::Accepted)
            return;
        const QString name = d->edName->text().trimmed();
        // Declining a duplicate name ends the whole command; only a failed save brings the dialog
        // back.
        if (!confirmDuplicate(name, 0, QStringLiteral("Добавление")))
            return;
        savePosition(name, [&] {
            // "returning" hands back the new key at once, which is why the insert is opened as a
            // query. The key is needed for the extra fields, written in the same transaction so
            // that a refused extra value does not leave a half-filled position.
            db::Query q(m_cn, QStringLiteral("insert into nGuide (NamePos, Comment, id_parent, SerialNumber) "
                                             "values (:@NamePos, :@Comment, :@id_parent, :@SerialNumber) returning id as ID"));
            q.setParam(QStringLiteral("NamePos"), name);
            q.setParam(QStringLiteral("Comment"), d->edComment->text().trimmed());
            q.setParam(QStringLiteral("id_parent"), parentId);
            q.setParam(QStringLiteral("SerialNumber"), d->edSerNumber->text().trimmed());
            q.open();
            const qint64 made = q.fieldByName(QStringLiteral("ID")).toLongLong();
            warehouse::updateValueNewField(m_cn, made, d.get());
            // Reached only if the insert and the extra fields both went through. After an error in
            // either, id is still 0 and the loop opens the dialog again.
            id = made;
        });
    }
    refreshNomenclatureTree(id);
    warehouse::refreshWarehouse();
}

// Edits the current node. The editors are filled from the texts in the tree, not by a fresh query,
// and only once before the loop, so a retry keeps what was typed.
void NomenclatureDialog::tbEditTreeClick()
{
    const QModelIndex node = currentNode();
    if (!node.isValid()) {
        shared::showMessage(strsNomNoEditNode);
        return;
    }
    std::unique_ptr<NomenclaturePositionDialog> d(makePositionDialog(QStringLiteral("Редактировать наименование и комментарий")));
    if (!d)
        return;
    const qint64 id = nodeId(node);
    d->edName->setText(nodeText(node, colName));
    d->edComment->setText(nodeText(node, colComment));
    d->edSerNumber->setText(nodeText(node, colSerNumber));
    QHash<QString, QString> values;
    // Turns column names back into field names: the prefix has 15 characters, so
    // "treeNomenclatorSize" becomes "Size".
    for (int c = colExtra; c < m_columnNames.size(); ++c)
        values.insert(m_columnNames.at(c).mid(int(qstrlen("treeNomenclator"))), nodeText(node, c));
    warehouse::fillExtraFieldEditors(d.get(), values);
    // A refused value is told and the dialog opens again with what was typed.
    for (bool saved = false; !saved;) {
        if (runDialog(d.get()) != QDialog::Accepted)
            return;
        const QString name = d->edName->text().trimmed();
        if (!confirmDuplicate(name, id, QStringLiteral("Редактирование")))
            return;
        saved = savePosition(name, [&] {
            db::Query q(m_cn, QStringLiteral("update nGuide set NamePos = :@NamePos, Comment = :@Comment, "
                                             "SerialNumber = :@SerNumber where id = :@id"));
            q.setParam(QStringLiteral("NamePos"), name);
            q.setParam(QStringLiteral("Comment"), d->edComment->text().trimmed());
            q.setParam(QStringLiteral("SerNumber"), d->edSerNumber->text().trimmed());
            q.setParam(QStringLiteral("id"), id);
            q.execSQL();
            warehouse::updateValueNewField(m_cn, id, d.get());
        });
    }
    refreshNomenclatureTree(id);
    warehouse::refreshWarehouse();
}

// Deletes one childless node and returns false if it was refused or the user declined. The tree
// itself is not touched, so callers must reload it afterwards.
bool NomenclatureDialog::deleteNode(const QModelIndex& node)
{
    if (m_model->rowCount(node) > 0) {
        shared::showMessage(strsNomHasChildBranches);
        return false;
    }
    const qint64 id = nodeId(node);
    if (hasPictures(id) && !warYes(strsNomHasContent, QStringLiteral("Удаление")))
        return false;
    // The position and its pictures go in one transaction, so a failure between the two deletes is
    // not committed as pictures without an owner.
    db::Transaction tx(m_cn);
    db::Query del(m_cn, QStringLiteral("delete from nGuide where id = :@id"));
    del.setParam(QStringLiteral("id"), id);
    del.execSQL();
    db::Query pics(m_cn, QStringLiteral("delete from nGuideBmp where id_guide = :@id"));
    pics.setParam(QStringLiteral("id"), id);
    pics.execSQL();
    tx.commit();
    return true;
}

void NomenclatureDialog::tbDeleteClick()
{
    const QModelIndexList selected = selectedNodes();
    // With two or more nodes there is one question for all, and each is then deleted by a command
    // of its own. The model is not reloaded until the loop ends, so the collected indexes stay
    // usable. It also means that a folder selected along with its children still counts as having
    // them and is refused.
    if (selected.size() >= 2) {
        if (!warYes(strsNomDeleteSelected, QStringLiteral("Удаление")))
            return;
        for (const QModelIndex& node : selected)
            runCommand([&] { deleteNode(node); });
        QApplication::setOverrideCursor(Qt::WaitCursor);
        refreshNomenclatureTree(0);
        QApplication::restoreOverrideCursor();
        warehouse::refreshWarehouse();
        return;
    }
    const QModelIndex node = currentNode();
    if (!node.isValid()) {
        shared::showMessage(strsNomNoDeleteNode);
        return;
    }
    if (!warYes(strsNomDeleteOne, QStringLiteral("Удаление")))
        return;
    // The parent's key is taken before the reload, which makes the node's index useless; the
    // parent then becomes the current node.
    const qint64 parent = nodeId(node.parent());
    if (!deleteNode(node))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    refreshNomenclatureTree(parent);
    QApplication::restoreOverrideCursor();
    warehouse::refreshWarehouse();
}

// Moves the current node beside its parent by giving it the grandparent's key. In A > B > C with C
// current, C gets A's key and becomes a sibling of B.
void NomenclatureDialog::tbBackClick()
{
    const QModelIndex node = currentNode();
    // Covers two cases: a top-level node has nowhere to go, and an invalid index, when nothing is
    // current, has no parent either.
    if (!node.parent().isValid())
        return;
    const qint64 id = nodeId(node);
    runCommand([&] {
        db::Query q(m_cn, QStringLiteral("update nGuide set id_parent = :@NewId where id = :@id"));
        q.setParam(QStringLiteral("NewId"), nodeId(node.parent().parent()));
        q.setParam(QStringLiteral("id"), id);
        q.execSQL();
        refreshNomenclatureTree(id);
    });
}

// Puts dragged under target and returns whether it moved. A drop on the empty area gives an
// invalid target and changes nothing, so a drop cannot make a node top-level; tbBackClick() does
// that.
bool NomenclatureDialog::dropNode(const QModelIndex& dragged, const QModelIndex& target)
{
    if (!dragged.isValid() || !target.isValid())
        return false;
    if (hasPictures(nodeId(target))) {
        shared::showMessage(strsNomDropIntoPictures);
        return false;
    }
    // Walks from the target up to the root looking for the dragged node, since a branch hung below
    // itself would be cut off from the tree. Dropping A onto C in A > B > C checks C, B, then A
    // and is refused. Dropping a node onto itself is caught on the first step.
    for (QModelIndex n = target; n.isValid(); n = n.parent()) {
        if (nodeId(n) == nodeId(dragged)) {
            shared::showMessage(strsNomDropIntoItself);
            return false;
        }
    }
    db::Query q(m_cn, QStringLiteral("update nGuide set id_parent = :@p where id = :@id"));
    q.setParam(QStringLiteral("p"), nodeId(target));
    q.setParam(QStringLiteral("id"), nodeId(dragged));
    q.execSQL();
    // Comes after the update, so if the database throws, the tree still shows the old place. Only
    // this node moves in the model; no reload is made.
    m_model->moveNode(dragged, target);
    return true;
}

// Handles drops on the tree in place of Qt's own code. Only the current node is moved, even when
// several are selected, and drops from elsewhere are swallowed without effect.
bool NomenclatureDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == treeNomenclator->viewport() && event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->source() == treeNomenclator) {
            const QModelIndex target = treeNomenclator->indexAt(drop->position().toPoint());
            const QModelIndex dragged = currentNode();
            runCommand([&] { dropNode(dragged, target.isValid() ? target.siblingAtColumn(0) : QModelIndex()); });
        }
        // The action is set to ignore because a view that sees its drag end as a move removes the
        // dragged rows itself. Returning true also keeps the drop from reaching the tree's own
        // handler.
        drop->setDropAction(Qt::IgnoreAction);
        drop->accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Marks each node whose name contains the text, ignoring case, and makes the last match in tree
// order current. With "Bolt M6", "Nut" and "bolt M8", searching "bolt" marks the first and third
// and goes to the third. Marks of the previous search are overwritten; with no match the current
// node stays. An empty text matches every node.
void NomenclatureDialog::findText(const QString& text)
{
    const QString wanted = text.toUpper();
    QModelIndex last;
    for (const QModelIndex& n : m_model->nodesInTreeOrder()) {
        const bool found = nodeText(n, colName).toUpper().contains(wanted);
        m_model->setMarked(n, found);
        if (found)
            last = n;
    }
    m_model->marksChanged();
    if (last.isValid()) {
        treeNomenclator->setCurrentIndex(last.siblingAtColumn(colName));
        treeNomenclator->scrollTo(last.siblingAtColumn(colName));
    }
}

void NomenclatureDialog::tbFindFClick()
{
    QString text;
    if (!showInputQuery(QStringLiteral("Поиск позиции"), QStringLiteral("Введите наименование (или его часть):"), text))
        return;
    findText(text);
}

// Pictures belong to childless positions, so a node with children is refused. viewOnly is handed
// on to the pictures window.
void NomenclatureDialog::openPictures(bool viewOnly)
{
    const QModelIndex node = currentNode();
    if (!node.isValid()) {
        shared::showMessage(QStringLiteral("Не найден элемент для просмотра."));
        return;
    }
    if (m_model->rowCount(node) > 0) {
        shared::showMessage(QStringLiteral("Выделенный элемент является папкой, а не позицией номенклатора."));
        return;
    }
    PositionPicturesDialog w(m_cn, viewOnly, this);
    w.makeImages(nodeId(node));
    runDialog(&w);
}

void NomenclatureDialog::tbShowImageClick()
{
    openPictures(false);
}

void NomenclatureDialog::tbShEdClick()
{
    // An empty tree is passed over silently here, whereas openPictures() would show a message
    // about a missing element.
    if (m_model->rowCount() == 0)
        return;
    openPictures(true);
}

void NomenclatureDialog::tbFieldsClick()
{
    PositionFieldsDialog::openWindow(m_cn, this);
}

void NomenclatureDialog::sbLoadGuideClick()
{
    // The callback lets the import window have the tree reloaded, so that loaded positions appear
    // in it.
    guides::openLoadWarehouseItems(this, [this] { tbCurRefreshClick(); });
}

void NomenclatureDialog::bbSaveClick()
{
    const QModelIndex node = currentNode();
    if (!node.isValid())
        return;
    // In menu mode the button is hidden, so this is reached by a double click. Only childless
    // nodes open for editing, because by default the tree expands or collapses a folder on a
    // double click. The picker makes no such difference and accepts folders too.
    if (openedFromMenu) {
        if (m_model->rowCount(node) == 0)
            runCommand([this] { tbEditTreeClick(); });
        return;
    }
    pickNode(node);
}

// Writes the chosen key into the page's cell, refreshes the page and closes the dialog as
// accepted. Without a table, field and row from openPicker() it does nothing and the dialog stays
// open.
void NomenclatureDialog::pickNode(const QModelIndex& node)
{
    if (pageTable.isEmpty() || pageField.isEmpty() || pageRowId <= 0)
        return;
    const qint64 id = nodeId(node);
    {
        db::Transaction tx(m_cn);
        // Table and field names cannot be bound as parameters, so they are quoted into the text.
        // They are lowered first because PostgreSQL folds unquoted names to lower case but takes
        // quoted ones exactly.
        db::Query write(m_cn, QStringLiteral("update %1 set %2 = :@v where id = :@row")
                                  .arg(db::Connection::quoteIdent(pageTable.trimmed().toLower()),
                                       db::Connection::quoteIdent(pageField.trimmed().toLower())));
        write.setParam(QStringLiteral("v"), id);
        write.setParam(QStringLiteral("row"), pageRowId);
        write.execSQL();
        // The journal entry shares the transaction with the update, so neither is committed
        // without the other. It records the old and new names, each cut to 250 characters, not the
        // keys.
        journal::writePageCell(m_cn, pageTable, pageField, PageCommands::oldCellValue.left(250),
                               nodeText(node, colName).left(250), targetContactId);
        tx.commit();
    }
    if (pageGrid) {
        // Runs after the commit so that the page reads the new value. The row is made current
        // again by its id, as the reload may not keep the position.
        pageGrid->reload();
        pageGrid->setCurrentRowId(pageRowId);
        PageCommands::stopClick(pageGrid);
    }
    accept();
}
