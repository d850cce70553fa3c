#pragma once

#include "platform/db/ResultSet.h"

#include <QAbstractTableModel>
#include <QList>

// Rows of a result shown through a fixed list of columns, each read from the
// result column of its source name (absent columns stay empty). Header texts
// are the captions; the Qt::UserRole header is the column's name.
class FindColumnsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString source;    // result column
        QString caption;
        QString name;      // stored layouts know the column by it
    };
    using QAbstractTableModel::QAbstractTableModel;
    void setColumns(const QList<Column>& columns);
    const QList<Column>& columns() const { return m_columns; }
    void setRows(db::ResultPtr rows);
    db::ResultPtr rows() const { return m_rows; }
    QVariant value(int row, const QString& source) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<Column> m_columns;
    QList<int> m_map;   // column -> result column, -1 when absent
    db::ResultPtr m_rows;
};
