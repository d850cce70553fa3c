#include "card/ColumnMapModel.h"

#include "platform/db/ResultModel.h"

TColumnMapModel::TColumnMapModel(db::ResultModel* source, QObject* parent)
    : QAbstractTableModel(parent), m_source(source)
{
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(source, &QAbstractItemModel::modelReset, this, [this] {
        mapColumns();
        endResetModel();
    });
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) { beginInsertRows(QModelIndex(), first, last); });
    connect(source, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
    connect(source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& a, const QModelIndex& b, const QList<int>& roles) {
                if (!m_columns.isEmpty())
                    emit dataChanged(index(a.row(), 0), index(b.row(), columnCount() - 1), roles);
            });
}

void TColumnMapModel::setColumns(const QList<Column>& columns)
{
    beginResetModel();
    m_columns = columns;
    mapColumns();
    endResetModel();
}

void TColumnMapModel::mapColumns()
{
    m_map.clear();
    for (const Column& c : m_columns)
        m_map.append(m_source->columnIndex(c.dataField));
}

int TColumnMapModel::columnOf(const QString& dataField) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).dataField.compare(dataField, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TColumnMapModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_source->rowCount();
}

int TColumnMapModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TColumnMapModel::data(const QModelIndex& index, int role) const
{
    const int c = sourceColumn(index.column());
    if (c < 0)
        return QVariant();
    return m_source->data(m_source->index(index.row(), c), role);
}

QVariant TColumnMapModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QVariant();
    if (role == Qt::DisplayRole)
        return m_columns.at(section).caption;
    if (role == Qt::UserRole)
        return m_columns.at(section).componentName;
    return QVariant();
}
