#pragma once

#include "platform/db/ResultSet.h"

#include <QAbstractItemModel>
#include <QStringList>
#include <vector>

// A tree over the rows of one query: each row is a node found by its key
// column and hung under the row whose key its parent column holds (rows whose
// parent key is the root key are the top level). Building it costs one pass
// over the result and an index; values are read from the result when shown.
// Rows under a missing parent, rows in a loop and repeated keys are not shown.
class ResultTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // A column's source: a column of the result, nothing, or the parent's key.
    enum : int { NoSource = -1, ParentKeySource = -2 };

    explicit ResultTreeModel(QObject* parent = nullptr);

    // The columns by caption (a change of their number resets the model).
    void setColumns(const QStringList& captions);
    // Takes the result and builds the tree; `sources` gives each column's
    // source (missing ones show nothing).
    void setResult(db::ResultPtr rs, int keyColumn, int parentColumn, const QList<int>& sources, qint64 rootKey = 0);

    db::ResultPtr result() const { return m_rs; }
    int nodeCount() const { return m_shown; }
    QModelIndex indexOfKey(qint64 key, int column = 0) const;
    qint64 keyOf(const QModelIndex& index) const;
    QString text(const QModelIndex& index, int column) const;
    // Every node in tree order: each node, then its children, then its next sibling.
    QModelIndexList nodesInTreeOrder() const;
    // Hangs `node` under `newParent` (the top level when invalid) as its last child.
    void moveNode(const QModelIndex& node, const QModelIndex& newParent);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

protected:
    // The result row of a node (-1: none) and the index of a row.
    static int rowOf(const QModelIndex& index) { return index.isValid() ? int(index.internalId()) : -1; }
    QModelIndex indexOfRow(int row, int column = 0) const;
    bool hasChildRows(int row) const { return row >= 0 && !m_children[size_t(row)].empty(); }
    bool isTopLevel(int row) const { return m_parent[size_t(row)] < 0; }
    QString textOfRow(int row, int column) const;
    // Inside the reset of a new result: what a subclass keeps by result row
    // is sized anew.
    virtual void nodesReset(int rows) { Q_UNUSED(rows); }

private:
    std::vector<int>& childrenOf(int row) { return row < 0 ? m_top : m_children[size_t(row)]; }
    const std::vector<int>& childrenOf(int row) const { return row < 0 ? m_top : m_children[size_t(row)]; }

    db::ResultPtr m_rs;
    QStringList m_captions;
    QList<int> m_sources;
    int m_keyColumn = -1;
    qint64 m_rootKey = 0;
    std::vector<qint64> m_key;                  // by result row
    std::vector<int> m_parent;                  // parent's row, -1: top level
    std::vector<int> m_position;                // place among its siblings, -1: not shown
    std::vector<std::vector<int>> m_children;   // children's rows in the result's order
    std::vector<int> m_top;
    QHash<qint64, int> m_rowOfKey;
    int m_shown = 0;
};
