/*
 * Extends a tree widget with icons chosen by an index function, a replaceable sort comparison,
 * optional check boxes and one column that fills the width the others leave. Changes to rows,
 * texts, expansion or scroll position queue a single fit through fitFillingColumnSoon, while
 * resizing the widget or choosing the column fits at once. Setting an icon changes item data too,
 * so icon updates also lead to a fit.
 */
#include "platform/widgets/TreeList.h"

#include "platform/widgets/IconList.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTreeWidgetItemIterator>

namespace {

class TreeNode : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    bool operator<(const QTreeWidgetItem& other) const override
    {
        auto* tree = static_cast<TreeList*>(treeWidget());
        const int column = tree ? tree->sortColumn() : 0;
        // A negative result puts this node before the other. For descending order Qt swaps the
        // operands, so the compare function needs no notion of direction.
        if (tree && tree->compareFn())
            return tree->compareFn()(this, &other, column) < 0;
        return QTreeWidgetItem::operator<(other);
    }
};

} // namespace

TreeList::TreeList(QWidget* parent) : QTreeWidget(parent)
{
    setUniformRowHeights(true);
    connect(this, &QTreeWidget::itemExpanded, this, &TreeList::updateImage);
    connect(this, &QTreeWidget::itemCollapsed, this, &TreeList::updateImage);
}

void TreeList::setImages(IconList* images)
{
    m_images = images;
    updateImages();
}

void TreeList::setImageIndexFn(ImageIndexFn fn)
{
    m_imageIndex = std::move(fn);
    updateImages();
}

void TreeList::updateImages()
{
    for (QTreeWidgetItem* node : nodesInTreeOrder())
        updateImage(node);
}

void TreeList::updateImage(QTreeWidgetItem* node)
{
    if (!m_images || !m_imageIndex || !node)
        return;
    const int normal = m_imageIndex(node, false);
    const int selected = m_imageIndex(node, true);
    QIcon icon;
    const QSize size = m_images->size();
    // A negative index leaves that state without a pixmap; if both are negative, the empty icon
    // set below clears the old one.
    if (normal >= 0)
        icon.addPixmap(m_images->icon(normal).pixmap(size), QIcon::Normal);
    if (selected >= 0)
        icon.addPixmap(m_images->icon(selected).pixmap(size), QIcon::Selected);
    node->setIcon(0, icon);
}

QTreeWidgetItem* TreeList::addNode(QTreeWidgetItem* parent, const QStringList& values)
{
    auto* node = parent ? new TreeNode(parent, values) : new TreeNode(this, values);
    // The flag is read as the node is made, so nodes added earlier keep the state they had.
    if (m_checkBoxes) {
        node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
        node->setCheckState(0, Qt::Unchecked);
    }
    updateImage(node);
    if (parent)
        updateImage(parent);
    return node;
}

QList<QTreeWidgetItem*> TreeList::nodesInTreeOrder() const
{
    QList<QTreeWidgetItem*> out;
    for (QTreeWidgetItemIterator it(const_cast<TreeList*>(this)); *it; ++it)
        out << *it;
    return out;
}

QTreeWidgetItem* TreeList::findNode(int column, const QString& value) const
{
    for (QTreeWidgetItemIterator it(const_cast<TreeList*>(this)); *it; ++it) {
        if ((*it)->text(column) == value)
            return *it;
    }
    return nullptr;
}

QList<QTreeWidgetItem*> TreeList::checkedNodes() const
{
    QList<QTreeWidgetItem*> out;
    for (QTreeWidgetItemIterator it(const_cast<TreeList*>(this), QTreeWidgetItemIterator::Checked); *it; ++it)
        out << *it;
    return out;
}

TreeList::~TreeList()
{
    // The tree's model and scroll bar outlive this part of it (they go with
    // its QWidget part, the model cleared as it goes): their signals no
    // longer reach it.
    model()->disconnect(this);
    // Disconnecting by receiver also drops the view's own connections to these objects, so this
    // suits destruction and nothing earlier.
    verticalScrollBar()->disconnect(this);
}

void TreeList::setFillingColumn(int column)
{
    // The signals are connected when a column is first chosen; moving on to another column must
    // not connect them twice.
    const bool first = m_fillingColumn < 0;
    m_fillingColumn = column;
    // Interactive mode lets resizeSection set the width; a stretched or content-sized section
    // would refuse it.
    header()->setSectionResizeMode(column, QHeaderView::Interactive);
    if (first) {
        connect(this, &QTreeWidget::itemExpanded, this, &TreeList::fitFillingColumnSoon);
        connect(this, &QTreeWidget::itemCollapsed, this, &TreeList::fitFillingColumnSoon);
        connect(model(), &QAbstractItemModel::rowsInserted, this, &TreeList::fitFillingColumnSoon);
        connect(model(), &QAbstractItemModel::rowsRemoved, this, &TreeList::fitFillingColumnSoon);
        connect(model(), &QAbstractItemModel::modelReset, this, &TreeList::fitFillingColumnSoon);
        connect(model(), &QAbstractItemModel::dataChanged, this, &TreeList::fitFillingColumnSoon);
        // The width hint covers the rows in view, so scrolling can bring in a wider name.
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TreeList::fitFillingColumnSoon);
    }
    fitFillingColumn();
}

void TreeList::resizeEvent(QResizeEvent* e)
{
    QTreeWidget::resizeEvent(e);
    fitFillingColumn();
}

// Builds add many rows at once: one fit once they are in.
void TreeList::fitFillingColumnSoon()
{
    if (m_fillingColumn < 0 || m_fitPending)
        return;
    // Further signals return early until the queued fit runs, so adding 500 rows in one go costs
    // one fit.
    m_fitPending = true;
    QMetaObject::invokeMethod(this, &TreeList::fitFillingColumn, Qt::QueuedConnection);
}

void TreeList::fitFillingColumn()
{
    // Cleared before the early return, or later changes could never queue a fit again.
    m_fitPending = false;
    if (m_fillingColumn < 0)
        return;
    int others = 0;
    for (int c = 0; c < header()->count(); ++c)
        if (c != m_fillingColumn && !header()->isSectionHidden(c))
            others += header()->sectionSize(c);
    const int room = viewport()->width() - others;
    // The widest name in view, and the column's title whole.
    const int needed = qMax(sizeHintForColumn(m_fillingColumn), header()->sectionSizeHint(m_fillingColumn));
    // With a viewport of 400 and other visible columns taking 150, room is 250: a needed width of
    // 180 gives 250, while 300 gives 300 and the columns run past the viewport. Room may even be
    // negative, and then the needed width wins.
    const int width = qMax(room, needed);
    if (header()->sectionSize(m_fillingColumn) != width)
        header()->resizeSection(m_fillingColumn, width);
}
