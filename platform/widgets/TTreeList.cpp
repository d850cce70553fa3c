/*
 * Shows a tree whose nodes take their icon in column 0 from an index function and an image list,
 * and sort by a supplied compare function if there is one. Nodes made by addNode get their check
 * box and icon at once; icons are worked out again when a node expands or collapses, gains a child
 * there, or when either icon source is replaced. Searches walk the nodes depth first, parents
 * before children.
 */
#include "platform/widgets/TTreeList.h"

#include "platform/widgets/TImageList.h"

#include <QTreeWidgetItemIterator>

namespace {

class TTreeNode : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    bool operator<(const QTreeWidgetItem& other) const override
    {
        // The cast holds because addNode, the one place that makes these nodes, puts them in a
        // TTreeList; a node outside a tree has none and falls back to Qt's comparison.
        auto* tree = static_cast<TTreeList*>(treeWidget());
        const int column = tree ? tree->sortColumn() : 0;
        if (tree && tree->compareFn())
            return tree->compareFn()(this, &other, column) < 0;
        return QTreeWidgetItem::operator<(other);
    }
};

} // namespace

TTreeList::TTreeList(QWidget* parent) : QTreeWidget(parent)
{
    setUniformRowHeights(true);
    connect(this, &QTreeWidget::itemExpanded, this, &TTreeList::updateImage);
    connect(this, &QTreeWidget::itemCollapsed, this, &TTreeList::updateImage);
}

void TTreeList::setImages(TImageList* images)
{
    m_images = images;
    updateImages();
}

void TTreeList::setImageIndexFn(ImageIndexFn fn)
{
    m_imageIndex = std::move(fn);
    updateImages();
}

void TTreeList::updateImages()
{
    for (QTreeWidgetItem* node : nodesInTreeOrder())
        updateImage(node);
}

void TTreeList::updateImage(QTreeWidgetItem* node)
{
    // Both sources are needed, so they can be set in either order: the second one set fills in the
    // nodes already there.
    if (!m_images || !m_imageIndex || !node)
        return;
    const int normal = m_imageIndex(node, false);
    const int selected = m_imageIndex(node, true);
    QIcon icon;
    const QSize size = m_images->size();
    if (normal >= 0)
        icon.addPixmap(m_images->icon(normal).pixmap(size), QIcon::Normal);
    if (selected >= 0)
        icon.addPixmap(m_images->icon(selected).pixmap(size), QIcon::Selected);
    node->setIcon(0, icon);
}

QTreeWidgetItem* TTreeList::addNode(QTreeWidgetItem* parent, const QStringList& values)
{
    auto* node = parent ? new TTreeNode(parent, values) : new TTreeNode(this, values);
    if (m_checkBoxes) {
        node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
        node->setCheckState(0, Qt::Unchecked);
    }
    updateImage(node);
    // The parent's index may depend on whether it has children, so its icon is asked for again.
    if (parent)
        updateImage(parent);
    return node;
}

QList<QTreeWidgetItem*> TTreeList::nodesInTreeOrder() const
{
    QList<QTreeWidgetItem*> out;
    for (QTreeWidgetItemIterator it(const_cast<TTreeList*>(this)); *it; ++it)
        out << *it;
    return out;
}

QTreeWidgetItem* TTreeList::findNode(int column, const QString& value) const
{
    for (QTreeWidgetItemIterator it(const_cast<TTreeList*>(this)); *it; ++it) {
        if ((*it)->text(column) == value)
            return *it;
    }
    return nullptr;
}

QList<QTreeWidgetItem*> TTreeList::checkedNodes() const
{
    QList<QTreeWidgetItem*> out;
    for (QTreeWidgetItemIterator it(const_cast<TTreeList*>(this), QTreeWidgetItemIterator::Checked); *it; ++it)
        out << *it;
    return out;
}
