/*
 * Presents a chosen set of result columns, in a chosen order, over rows held by a db::ResultModel.
 * setRows() and setBlocks() both end in takeRows(), which swaps the row source and recomputes the
 * column map; setColumns() recomputes the map alone. Reads go through that map straight to the
 * shared blocks, so no cell is copied here. Row insertions in the blocks are passed on to this
 * model's own views.
 */
#include "contacts/FindColumnsModel.h"

FindColumnsModel::FindColumnsModel(QObject* parent) : QAbstractTableModel(parent) {}

FindColumnsModel::~FindColumnsModel()
{
    // The blocks can outlive this model through another holder. QObject's destructor would drop
    // the connections too, but only after this class's part is gone.
    if (m_blocks)
        m_blocks->disconnect(this);
}

void FindColumnsModel::mapColumns()
{
    // Kept parallel to m_columns, so it must be redone whenever the columns or the result change.
    // With sources "a" and "b" and a result that has just "b", at 4, the map is -1, 4.
    m_map.clear();
    for (const Column& c : m_columns)
        m_map << (m_rows ? m_rows->columnIndex(c.source) : -1);
}

void FindColumnsModel::setColumns(const QList<Column>& columns)
{
    beginResetModel();
    m_columns = columns;
    mapColumns();
    endResetModel();
}

void FindColumnsModel::setRows(db::ResultPtr rows)
{
    std::shared_ptr<db::ResultModel> blocks;
    if (rows) {
        blocks = std::make_shared<db::ResultModel>();
        blocks->setResult(rows);
    }
    takeRows(std::move(rows), std::move(blocks));
}

void FindColumnsModel::setBlocks(db::ResultPtr first, db::ResultModel::BlockFetcher fetchBlock,
                                 db::ResultModel::RestReader readRest)
{
    std::shared_ptr<db::ResultModel> blocks;
    if (first) {
        blocks = std::make_shared<db::ResultModel>();
        blocks->setBlocks(first, std::move(fetchBlock));
        blocks->setRestReader(std::move(readRest));
    }
    takeRows(std::move(first), std::move(blocks));
}

void FindColumnsModel::takeRows(db::ResultPtr first, std::shared_ptr<db::ResultModel> blocks)
{
    beginResetModel();
    // Other holders may go on reading the old blocks; still connected, those insertions would be
    // announced here as rows of the new source.
    if (m_blocks)
        m_blocks->disconnect(this);
    m_rows = std::move(first);
    m_blocks = std::move(blocks);
    mapColumns();
    // Rows read by anyone sharing them come here as they come.
    if (m_blocks) {
        // rowCount() reads the blocks directly, so the begin call has to come before they grow and
        // the end call after. With 100 rows read and 50 more arriving, the range is 100 to 149.
        connect(m_blocks.get(), &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex&, int first, int last) { beginInsertRows(QModelIndex(), first, last); });
        connect(m_blocks.get(), &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
    }
    endResetModel();
}

void FindColumnsModel::fetchAll()
{
    if (m_blocks)
        m_blocks->fetchAll();
}

bool FindColumnsModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_blocks && m_blocks->canFetchMore(QModelIndex());
}

void FindColumnsModel::fetchMore(const QModelIndex& parent)
{
    // No insert calls here: the connections made in takeRows() announce the new rows.
    if (!parent.isValid() && m_blocks)
        m_blocks->fetchMore(QModelIndex());
}

QVariant FindColumnsModel::value(int row, const QString& source) const
{
    // Looks the column up by its result name, so it also reaches columns that aren't shown. A row
    // not read yet gives an empty value, so callers that need every row call fetchAll() first.
    if (!m_blocks || row < 0 || row >= m_blocks->rowCount())
        return QVariant();
    const int col = m_blocks->columnIndex(source);
    return col < 0 ? QVariant() : m_blocks->value(row, col);
}

int FindColumnsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_blocks ? 0 : m_blocks->rowCount();
}

int FindColumnsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant FindColumnsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_blocks || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    const int col = m_map.value(index.column(), -1);
    if (col < 0 || m_blocks->isNull(index.row(), col))
        return QVariant();
    return m_blocks->value(index.row(), col);
}

QVariant FindColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers fall to the base class, which numbers them from 1.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return m_columns[section].caption;
    if (role == Qt::UserRole)
        return m_columns[section].name;
    return QVariant();
}
