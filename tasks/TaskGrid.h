#pragma once

#include "platform/db/ResultModel.h"

#include <QHash>
#include <QSet>

// A result shown in a reminder window's grid: columns get the captions the
// window gives them (by column name, any case); others keep their names.
class TaskGridModel : public db::ResultModel {
    Q_OBJECT
public:
    using db::ResultModel::ResultModel;
    void setCaption(const QString& column, const QString& caption) { m_captions.insert(column.toLower(), caption); }
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The column (by name, any case) shows its date-times as their date
    // alone; its values stay the stored date-times.
    void setDateColumn(const QString& column) { m_dateColumns.insert(column.toLower()); }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The model row of the first row whose column holds that value, -1 when none.
    int findRow(const QString& column, const QVariant& value) const;

private:
    QHash<QString, QString> m_captions;
    QSet<QString> m_dateColumns;
};
