/*
 * Adds captions, date-only display and row lookup to a query result. Captions and date columns are
 * keyed by lower-case column name, so they survive a change of result.
 */
#include "tasks/TaskGrid.h"

QVariant TaskGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && result()) {
        const auto it = m_captions.constFind(result()->columnName(section).toLower());
        if (it != m_captions.cend())
            return *it;
    }
    return db::ResultModel::headerData(section, orientation, role);
}

QVariant TaskGridModel::data(const QModelIndex& index, int role) const
{
    const QVariant v = db::ResultModel::data(index, role);
    // Other roles still get the full date-time.
    if ((role == Qt::DisplayRole || role == localFieldsRole) && v.metaType().id() == QMetaType::QDateTime
        && !m_dateColumns.isEmpty() && result() && m_dateColumns.contains(result()->columnName(index.column()).toLower()))
        return v.toDateTime().date();
    return v;
}

// Values are compared as text, case included, so the number 7 finds "7"; the first of several
// equal rows wins.
int TaskGridModel::findRow(const QString& column, const QVariant& value) const
{
    const int c = columnIndex(column);
    if (c < 0)
        return -1;
    const QString wanted = value.toString();
    for (int r = 0; r < rowCount(); ++r)
        if (text(r, c) == wanted)
            return r;
    return -1;
}
