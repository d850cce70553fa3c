/*
 * Turns the flat rows of a result into a tree that views can browse and rearrange. The result row
 * number identifies a node throughout: it travels in each index's internal id and subscripts the
 * parallel vectors of keys, parents, positions and children. setResult fills these vectors inside
 * a model reset, the model functions answer from them, and cell text is fetched from the result on
 * demand. moveNode changes only the vectors, so the result keeps the parent keys it was read with.
 */
#include "platform/widgets/ResultTreeModel.h"

#include <charconv>

namespace {

// An integer value of the result read in place (0 when empty or not a number).
qint64 resultTreeInteger(const db::ResultSet& rs, int row, int column)
{
    if (column < 0)
        return 0;
    const QByteArrayView v = rs.rawText(row, column);
    qint64 out = 0;
    // A failed parse, overflow included, leaves the 0 in place. Parsing stops at the first
    // character that does not fit, so "12ab" gives 12.
    std::from_chars(v.data(), v.data() + v.size(), out);
    return out;
}

} // namespace

ResultTreeModel::ResultTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void ResultTreeModel::setColumns(const QStringList& captions)
{
    // With the same number of columns only the header is refreshed, which spares views the loss of
    // expansion and selection that a reset brings.
    if (captions.size() == m_captions.size()) {
        m_captions = captions;
        if (!captions.isEmpty())
            emit headerDataChanged(Qt::Horizontal, 0, int(captions.size()) - 1);
        return;
    }
    beginResetModel();
    m_captions = captions;
    endResetModel();
}

void ResultTreeModel::setResult(db::ResultPtr rs, int keyColumn, int parentColumn, const QList<int>& sources,
                                 qint64 rootKey)
{
    beginResetModel();
    m_rs = std::move(rs);
    m_keyColumn = keyColumn;
    m_sources = sources;
    m_rootKey = rootKey;
    const size_t n = m_rs ? size_t(m_rs->rowCount()) : 0;
    m_key.assign(n, 0);
    m_parent.assign(n, -1);
    m_position.assign(n, -1);
    m_children.assign(n, {});
    m_top.clear();
    m_rowOfKey.clear();
    m_rowOfKey.reserve(qsizetype(n));
    // Rows with a null parent, or all rows when there is no parent column, keep the root key and
    // so land on the top level.
    std::vector<qint64> parentKey(n, rootKey);
    for (size_t r = 0; r < n; ++r) {
        m_key[r] = resultTreeInteger(*m_rs, int(r), keyColumn);
        if (parentColumn >= 0 && !m_rs->isNull(int(r), parentColumn))
            parentKey[r] = resultTreeInteger(*m_rs, int(r), parentColumn);
        if (!m_rowOfKey.contains(m_key[r]))
            m_rowOfKey.insert(m_key[r], int(r));
    }
    // Children in the result's order; a repeated key is shown once.
    for (size_t r = 0; r < n; ++r) {
        if (m_rowOfKey.value(m_key[r]) != int(r))
            continue;
        // Tested before the key lookup, so with root key 0 a row with key 0 and parent 0 becomes a
        // top node rather than its own child.
        if (parentKey[r] == rootKey) {
            m_top.push_back(int(r));
            continue;
        }
        const int p = m_rowOfKey.value(parentKey[r], -1);
        if (p >= 0) {
            m_parent[r] = p;
            m_children[size_t(p)].push_back(int(r));
        }
    }
    // Only what hangs from the top level is shown: orphans and loops are not.
    m_shown = 0;
    // Walks down from the top level with an explicit stack, so depth does not cost recursion. For
    // key/parent pairs 1/0, 2/1, 3/9, 4/5, 5/4 and root key 0, only the first two rows are
    // reached: m_shown becomes 2, and the orphan and the loop keep position -1. Each row is in at
    // most one list, so the walk ends.
    std::vector<int> pending;
    pending.reserve(n);
    auto place = [&](const std::vector<int>& list) {
        for (size_t i = 0; i < list.size(); ++i) {
            m_position[size_t(list[i])] = int(i);
            pending.push_back(list[i]);
        }
    };
    place(m_top);
    while (!pending.empty()) {
        const int r = pending.back();
        pending.pop_back();
        ++m_shown;
        place(m_children[size_t(r)]);
    }
    // Called before the reset ends, so a subclass has its per-row data ready when views start
    // asking.
    nodesReset(int(n));
    endResetModel();
}

QModelIndex ResultTreeModel::indexOfRow(int row, int column) const
{
    if (row < 0 || size_t(row) >= m_position.size() || m_position[size_t(row)] < 0)
        return {};
    return createIndex(m_position[size_t(row)], column, quintptr(row));
}

QModelIndex ResultTreeModel::indexOfKey(qint64 key, int column) const
{
    return indexOfRow(m_rowOfKey.value(key, -1), column);
}

qint64 ResultTreeModel::keyOf(const QModelIndex& index) const
{
    const int r = rowOf(index);
    return r < 0 ? 0 : m_key[size_t(r)];
}

QString ResultTreeModel::textOfRow(int row, int column) const
{
    if (row < 0 || !m_rs)
        return {};
    const int source = m_sources.value(column, NoSource);
    if (source == ParentKeySource) {
        // Taken from the tree rather than the result, so the text follows a node after moveNode.
        const int p = m_parent[size_t(row)];
        return QString::number(p < 0 ? m_rootKey : m_key[size_t(p)]);
    }
    if (source < 0 || m_rs->isNull(row, source))
        return {};
    return m_rs->text(row, source);
}

QString ResultTreeModel::text(const QModelIndex& index, int column) const
{
    return textOfRow(rowOf(index), column);
}

QModelIndexList ResultTreeModel::nodesInTreeOrder() const
{
    QModelIndexList out;
    out.reserve(m_shown);
    // Siblings are stacked in reverse so that the first is popped first. With top rows 0 and 3,
    // and 1 and 2 under 0, the output is 0, 1, 2, 3.
    std::vector<int> pending(m_top.rbegin(), m_top.rend());
    while (!pending.empty()) {
        const int r = pending.back();
        pending.pop_back();
        out << createIndex(m_position[size_t(r)], 0, quintptr(r));
        const std::vector<int>& kids = m_children[size_t(r)];
        pending.insert(pending.end(), kids.rbegin(), kids.rend());
    }
    return out;
}

void ResultTreeModel::moveNode(const QModelIndex& node, const QModelIndex& newParent)
{
    const int r = rowOf(node), p = rowOf(newParent);
    if (r < 0 || r == p)
        return;
    const int old = m_parent[size_t(r)], from = m_position[size_t(r)];
    // Counted before the node is taken out, as beginMoveRows expects: moving the first of three
    // siblings to the end passes 3, though its final position is 2.
    const int to = int(childrenOf(p).size());
    if (old == p && from == to - 1)
        return;
    // Refused by the model when the new parent lies under the node.
    if (!beginMoveRows(indexOfRow(old), from, from, indexOfRow(p), to))
        return;
    std::vector<int>& src = childrenOf(old);
    src.erase(src.begin() + from);
    // The siblings behind the gap move up by one; their stored positions must follow, because
    // indexOfRow builds indexes from them.
    for (size_t i = size_t(from); i < src.size(); ++i)
        m_position[size_t(src[i])] = int(i);
    std::vector<int>& dst = childrenOf(p);
    dst.push_back(r);
    m_parent[size_t(r)] = p;
    m_position[size_t(r)] = int(dst.size()) - 1;
    endMoveRows();
    const int last = columnCount() - 1;
    emit dataChanged(indexOfRow(r), indexOfRow(r, last));
    // A parent of -1 is the top level, which has no row to refresh.
    for (int changed : {old, p})
        if (changed >= 0)
            emit dataChanged(indexOfRow(changed), indexOfRow(changed, last));
}

QModelIndex ResultTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only column 0 carries children, which matches parent() returning column 0 indexes.
    if (column < 0 || column >= columnCount() || (parent.isValid() && parent.column() != 0))
        return {};
    const std::vector<int>& list = childrenOf(rowOf(parent));
    if (row < 0 || size_t(row) >= list.size())
        return {};
    return createIndex(row, column, quintptr(list[size_t(row)]));
}

QModelIndex ResultTreeModel::parent(const QModelIndex& child) const
{
    const int r = rowOf(child);
    return r < 0 ? QModelIndex() : indexOfRow(m_parent[size_t(r)]);
}

int ResultTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(childrenOf(rowOf(parent)).size());
}

int ResultTreeModel::columnCount(const QModelIndex&) const
{
    return int(m_captions.size());
}

bool ResultTreeModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QVariant ResultTreeModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    return textOfRow(rowOf(index), index.column());
}

QVariant ResultTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_captions.value(section);
    return QAbstractItemModel::headerData(section, orientation, role);
}

Qt::ItemFlags ResultTreeModel::flags(const QModelIndex& index) const
{
    // The invalid index stands for the top level, so it must accept drops too.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}
