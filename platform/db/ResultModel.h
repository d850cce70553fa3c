#pragma once

#include "platform/db/ResultSet.h"

#include <QAbstractTableModel>

namespace db {

// A read-only table model straight over a result: no row is copied, values are
// converted when a view asks for them. Header texts are the column captions.
class ResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ResultModel(QObject* parent = nullptr);

    void setResult(ResultPtr result);
    ResultPtr result() const { return m_result; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    int columnIndex(const QString& name) const { return m_result ? m_result->columnIndex(name) : -1; }
    QVariant value(int row, const QString& column) const;

private:
    ResultPtr m_result;
};

} // namespace db
