#include "platform/db/ResultModel.h"

namespace db {

ResultModel::ResultModel(QObject* parent) : QAbstractTableModel(parent) {}

void ResultModel::setResult(ResultPtr result)
{
    beginResetModel();
    m_result = std::move(result);
    endResetModel();
}

int ResultModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_result ? 0 : m_result->rowCount();
}

int ResultModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_result ? 0 : m_result->columnCount();
}

QVariant ResultModel::data(const QModelIndex& index, int role) const
{
    if (!m_result || !index.isValid())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_result->value(index.row(), index.column());
    return {};
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && m_result)
        return m_result->caption(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

QVariant ResultModel::value(int row, const QString& column) const
{
    return m_result ? m_result->value(row, m_result->columnIndex(column)) : QVariant();
}

} // namespace db
