#include "contacts/FindColumnsModel.h"

void FindColumnsModel::setColumns(const QList<Column>& columns)
{
    beginResetModel();
    m_columns = columns;
    m_map.clear();
    for (const Column& c : m_columns)
        m_map << (m_rows ? m_rows->columnIndex(c.source) : -1);
    endResetModel();
}

void FindColumnsModel::setRows(db::ResultPtr rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_map.clear();
    for (const Column& c : m_columns)
        m_map << (m_rows ? m_rows->columnIndex(c.source) : -1);
    endResetModel();
}

QVariant FindColumnsModel::value(int row, const QString& source) const
{
    if (!m_rows || row < 0 || row >= m_rows->rowCount())
        return QVariant();
    const int col = m_rows->columnIndex(source);
    return col < 0 ? QVariant() : m_rows->value(row, col);
}

int FindColumnsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_rows ? 0 : m_rows->rowCount();
}

int FindColumnsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant FindColumnsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_rows || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    const int col = m_map.value(index.column(), -1);
    if (col < 0 || m_rows->isNull(index.row(), col))
        return QVariant();
    return m_rows->value(index.row(), col);
}

QVariant FindColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return m_columns[section].caption;
    if (role == Qt::UserRole)
        return m_columns[section].name;
    return QVariant();
}
