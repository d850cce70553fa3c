#pragma once

#include <QTreeWidget>
#include <functional>

class IconList;

// A tree list (folders, guides, relations): nodes with one value per column,
// images from an image list chosen per node, optional check boxes, and an
// optional comparison for sorting. Node values are the item texts; hidden
// columns carry keys.
class TreeList : public QTreeWidget {
    Q_OBJECT
public:
    // image index for a node (selected: the image while it is selected); -1: none
    using ImageIndexFn = std::function<int(const QTreeWidgetItem* node, bool selected)>;
    // <0, 0, >0 like a comparison of a and b in `column`
    using CompareFn = std::function<int(const QTreeWidgetItem* a, const QTreeWidgetItem* b, int column)>;

    explicit TreeList(QWidget* parent = nullptr);
    ~TreeList() override;

    void setImages(IconList* images);
    void setImageIndexFn(ImageIndexFn fn);
    // Re-reads the images of every node (after a build).
    void updateImages();

    // With check boxes every node added afterwards can be ticked.
    void setCheckBoxes(bool on) { m_checkBoxes = on; }
    bool checkBoxes() const { return m_checkBoxes; }

    void setCompareFn(CompareFn fn) { m_compare = std::move(fn); }
    const CompareFn& compareFn() const { return m_compare; }

    // A new node under `parent` (top level when null) with its values by column.
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const QStringList& values);
    // Every node in tree order: each node, then its children, then its next sibling.
    QList<QTreeWidgetItem*> nodesInTreeOrder() const;
    // The first node in tree order whose value in `column` is `value`.
    QTreeWidgetItem* findNode(int column, const QString& value) const;
    QList<QTreeWidgetItem*> checkedNodes() const;

    // `column` fills the width the other shown columns leave and grows
    // beyond it to the widest text of the rows in view, branch indentation
    // included, so that a deep node reads whole (the tree then scrolls
    // sideways).
    void setFillingColumn(int column);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void updateImage(QTreeWidgetItem* node);
    void fitFillingColumnSoon();
    void fitFillingColumn();

    IconList* m_images = nullptr;
    ImageIndexFn m_imageIndex;
    CompareFn m_compare;
    bool m_checkBoxes = false;
    int m_fillingColumn = -1;
    bool m_fitPending = false;
};
