#pragma once

#include "platform/db/ResultModel.h"

#include <QHash>
#include <QList>
#include <QString>
#include <vector>

class GridView;

// The rows of the contacts grid: the grid query's result in contact-number
// order (or, for a big folder, the blocks of its cursor in the cursor's
// order), with the captions of the user's columns (the column names stay the
// field names).
class MainGridModel : public db::ResultModel {
    Q_OBJECT
public:
    using db::ResultModel::ResultModel;
    void setCaptions(const QHash<QString, QString>& fieldToCaption) { m_captions = fieldToCaption; }
    // A column of the user's grid (a field of the user's design, the number
    // or the colour mark), not one of the other columns of the result.
    bool isUserColumn(const QString& name) const { return m_captions.contains(name.toLower()); }
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The whole result, shown by contact number.
    void setResultByNumber(db::ResultPtr result);
    // The row holding that contact among the rows read so far, -1 when none.
    int rowOfContact(qint64 idContacts) const;
    qint64 contactAt(int row) const;
    // The contacts of the rows selected in `grid`, which shows this model,
    // in the order shown, each once.
    QList<qint64> selectedContacts(const GridView& grid) const;

protected:
    void rowsArrived(const db::ResultSet& block, int first) const override;

private:
    QHash<QString, QString> m_captions;   // lower-case field -> caption
    // The contact of every row of a result read block by block, kept when
    // its block is let go of.
    mutable std::vector<qint64> m_contacts;
};
