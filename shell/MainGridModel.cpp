/*
 * Gives the contacts grid its column captions and turns rows into contact numbers and back. A
 * result comes either whole, through setResultByNumber, which works out a row order sorted by
 * id_contacts, or in blocks, when rowsArrived notes the number of each row in m_contacts.
 * rowOfContact and contactAt consult that list while reading in blocks and the cells otherwise;
 * selectedContacts builds on contactAt.
 */
#include "shell/MainGridModel.h"

#include "platform/widgets/GridModel.h"
#include "platform/widgets/GridView.h"

#include <QSet>
#include <algorithm>
#include <climits>
#include <vector>

// Qt::UserRole gives the bare column name, so a column can be identified whatever caption is
// displayed. A column without a caption falls through to the base class.
QVariant MainGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && result()) {
        const QString name = result()->columnName(section);
        if (role == Qt::UserRole)
            return name;
        if (role == Qt::DisplayRole) {
            const auto it = m_captions.constFind(name.toLower());
            if (it != m_captions.constEnd())
                return it.value();
        }
    }
    return db::ResultModel::headerData(section, orientation, role);
}

// The server gives a folder's rows in no particular order (an edited
// contact would come last): they are shown by contact number.
void MainGridModel::setResultByNumber(db::ResultPtr result)
{
    setResult(result);
    const int col = result ? result->columnIndex(QStringLiteral("id_contacts")) : -1;
    if (col < 0 || result->rowCount() < 2)
        return;
    const int n = result->rowCount();
    std::vector<std::pair<qint64, int>> keys(static_cast<size_t>(n));
    bool ordered = true;
    for (int r = 0; r < n; ++r) {
        // A null number sorts before all others. Numbers 7, 3, 5 give the pairs (7,0), (3,1),
        // (5,2); sorted by number, their row members yield the order 1, 2, 0.
        keys[size_t(r)] = {result->isNull(r, col) ? LLONG_MIN : result->text(r, col).toLongLong(), r};
        ordered = ordered && (r == 0 || keys[size_t(r - 1)].first <= keys[size_t(r)].first);
    }
    if (ordered)
        return;
    // Stable, so rows with equal numbers keep the order the server gave them.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> order(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r)
        order[size_t(r)] = keys[size_t(r)].second;
    setRowOrder(std::move(order));
}

void MainGridModel::rowsArrived(const db::ResultSet& block, int first) const
{
    // A block starting at row 0 begins a new reading: the numbers kept from the previous one no
    // longer apply.
    if (first == 0)
        m_contacts.clear();
    if (!readInBlocks())
        return;
    const int col = block.columnIndex(QStringLiteral("id_contacts"));
    if (m_contacts.size() < size_t(first + block.rowCount()))
        m_contacts.resize(size_t(first + block.rowCount()), 0);
    for (int r = 0; col >= 0 && r < block.rowCount(); ++r)
        m_contacts[size_t(first + r)] = block.isNull(r, col) ? 0 : block.text(r, col).toLongLong();
}

int MainGridModel::rowOfContact(qint64 idContacts) const
{
    const int col = columnIndex(QStringLiteral("id_contacts"));
    if (col < 0)
        return -1;
    if (readInBlocks()) {
        const auto it = std::find(m_contacts.begin(), m_contacts.end(), idContacts);
        // 0 marks a row without a known number, so a search for 0 must not match one.
        return it == m_contacts.end() || idContacts == 0 ? -1 : int(it - m_contacts.begin());
    }
    const QString wanted = QString::number(idContacts);
    const int n = rowCount();
    for (int row = 0; row < n; ++row)
        if (!isNull(row, col) && text(row, col) == wanted)
            return row;
    return -1;
}

qint64 MainGridModel::contactAt(int row) const
{
    const int col = columnIndex(QStringLiteral("id_contacts"));
    if (col < 0 || row < 0 || row >= rowCount())
        return 0;
    if (readInBlocks() && size_t(row) < m_contacts.size() && m_contacts[size_t(row)] != 0)
        return m_contacts[size_t(row)];
    // Reached also in block reading when the kept number is 0 or the row lies past the list.
    if (isNull(row, col))
        return 0;
    return text(row, col).toLongLong();
}

QList<qint64> MainGridModel::selectedContacts(const GridView& grid) const
{
    GridModel* m = grid.gridModel();
    QList<QPair<int, int>> rows;   // display position, source row
    // Sorted by display position, because the selection is given as source rows.
    for (int row : grid.selectedSourceRows())
        rows << qMakePair(m->displayPosition(row), row);
    std::sort(rows.begin(), rows.end());
    QList<qint64> out;
    QSet<qint64> seen;
    for (const auto& r : rows) {
        const qint64 id = contactAt(r.second);
        if (id > 0 && !seen.contains(id)) {
            seen.insert(id);
            out << id;
        }
    }
    return out;
}
