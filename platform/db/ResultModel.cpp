/*
 * Presents query rows as a Qt table model and reads them in blocks from a cursor held on the
 * server. The model keeps a list of blocks with the start row of each; a cell read goes through
 * the overlay of local edits first, then through locate() to the block holding the row. Given a
 * fetch callback, the model grows as a view asks for more; given a read-by-position callback too,
 * it also drops old blocks and reads them again when a row is needed. HeldCursor can supply such
 * blocks: its opening declares the cursor, fetches the first rows and sends the commit without
 * waiting, so every later use must first settle that commit.
 */
#include "platform/db/ResultModel.h"

#include "platform/db/Query.h"

#include <QDateTime>
#include <libpq-fe.h>

#include <algorithm>
#include <typeinfo>
#include <utility>

namespace db {

ResultModel::ResultModel(QObject* parent) : QAbstractTableModel(parent) {}

// m_captions is left alone, so header texts set by setCaption() outlive a change of result. Call
// it between beginResetModel() and endResetModel(), since it changes rows and columns without
// telling the views.
void ResultModel::reset()
{
    m_overlay.clear();
    m_blocks.clear();
    m_lastUse.clear();
    m_heldBlocks = 0;
    m_starts.clear();
    m_order.clear();
    m_fetch = nullptr;
    m_reread = nullptr;
    m_readRest = nullptr;
    m_rows = 0;
    m_blockSize = 0;
}

// A null result leaves a model with no rows and no columns. rowsArrived() runs after
// endResetModel(), when the views already see the new rows.
void ResultModel::setResult(ResultPtr result)
{
    beginResetModel();
    reset();
    if (result) {
        m_rows = result->rowCount();
        m_blocks.push_back(std::move(result));
        m_lastUse.push_back(0);
        m_heldBlocks = 1;
        m_starts.push_back(0);
    }
    setProperty("rowsInServerOrder", false);
    endResetModel();
    if (!m_blocks.empty())
        rowsArrived(*m_blocks.front(), 0);
}

// The size of the first block becomes the block size: a first block of 200 rows means that a later
// block with fewer than 200 is taken as the end. With an empty first block neither callback is
// stored, so the model counts as complete.
void ResultModel::setBlocks(ResultPtr first, BlockFetcher fetchBlock, BlockReader readBlock)
{
    beginResetModel();
    reset();
    m_blockSize = first ? first->rowCount() : 0;
    if (first) {
        m_rows = first->rowCount();
        m_blocks.push_back(std::move(first));
        m_lastUse.push_back(0);
        m_heldBlocks = 1;
        m_starts.push_back(0);
        if (m_blockSize > 0) {
            // A set m_fetch also marks that rows are still to come, so it is stored even where
            // fetchMore() reads through m_reread.
            m_fetch = std::move(fetchBlock);
            m_reread = std::move(readBlock);
        }
    }
    // Views that sort rows themselves leave a result that lets go of blocks
    // in the server's order (reading every block again to sort would undo
    // the point of letting go of them).
    setProperty("rowsInServerOrder", bool(m_reread));
    endResetModel();
    if (!m_blocks.empty())
        rowsArrived(*m_blocks.front(), 0);
}

// Entry i of `order` is the result row shown at row i; an empty vector restores the result's own
// order. The entries are used as indexes as they are, so each must lie between 0 and m_rows - 1.
// Edits keep to their rows, because overlayKey() uses the result row.
void ResultModel::setRowOrder(std::vector<int> order)
{
    if (m_blocks.size() != 1 || (!order.empty() && int(order.size()) != m_rows))
        return;
    beginResetModel();
    m_order = std::move(order);
    endResetModel();
}

bool ResultModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && bool(m_fetch) && !m_reading;
}

// A block is read with the model marked busy: a view asking for more rows
// meanwhile (the event loop of a wait window runs while the block is read)
// is told there are none for now, and asks again later.
template <class Read>
ResultPtr ResultModel::readBusy(Read&& read)
{
    m_reading = true;
    try {
        ResultPtr block = read();
        m_reading = false;
        return block;
    } catch (...) {
        m_reading = false;
        m_fetch = nullptr;   // what was read stays; the rest is given up
        throw;
    }
}

void ResultModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid() || !m_fetch || m_reading)
        return;
    // Reading by position keeps the blocks contiguous even when an older block was read again
    // since the last fetch.
    ResultPtr block = readBusy([&] { return m_reread ? m_reread(m_rows, m_blockSize) : m_fetch(); });
    const int n = block ? block->rowCount() : 0;
    // A short block ends the fetching. With blocks of 100, a result of 250 rows ends at its third
    // read, while one of 200 needs a third read that brings nothing.
    appendBlock(std::move(block), n < m_blockSize);
}

// A null or empty block adds no rows, but with `last` set it still ends the fetching.
void ResultModel::appendBlock(ResultPtr block, bool last)
{
    const int n = block ? block->rowCount() : 0;
    if (n > 0) {
        // The model is still partial while the last block is added: views
        // append it in the server's order.
        const int first = m_rows;
        beginInsertRows(QModelIndex(), m_rows, m_rows + n - 1);
        m_starts.push_back(m_rows);
        m_blocks.push_back(std::move(block));
        m_lastUse.push_back(++m_useClock);
        ++m_heldBlocks;
        m_rows += n;
        endInsertRows();
        rowsArrived(*m_blocks.back(), first);
        letGoOfOldBlocks(m_blocks.size() - 1);
    }
    if (last)
        m_fetch = nullptr;
}

void ResultModel::fetchAll()
{
    if (m_reading)
        return;
    // The rest comes as one block of arbitrary size. That would not fit a model with m_reread,
    // where reachRow() computes block starts from m_blockSize and old blocks are dropped one by
    // one, so such a model goes through the loop below.
    if (m_fetch && m_readRest && !m_reread) {
        ResultPtr rest = readBusy([&] { return m_readRest(m_rows); });
        appendBlock(std::move(rest), true);
        return;
    }
    while (m_fetch)
        fetchMore(QModelIndex());
}

// Makes `row` part of the model, reading more if needed, and tells whether it exists. Without
// m_reread the blocks before it are read in turn; with it just the row's own block is read, and
// those skipped become null entries that locate() fills on demand. With blocks of 100, 200 rows
// known and row 570 wanted, rows from 500 on are read and entries for 200, 300 and 400 stay null.
bool ResultModel::reachRow(int row)
{
    if (row < m_rows)
        return row >= 0;
    if (!m_reread) {
        while (row >= m_rows && m_fetch && !m_reading)
            fetchMore(QModelIndex());
        return row < m_rows;
    }
    if (!m_fetch)
        return false;
    // Every block but the last is whole, so the row's block starts here.
    const int start = row / m_blockSize * m_blockSize;
    // Read before beginInsertRows(), so that a read that throws or brings nothing leaves the model
    // as it was.
    ResultPtr own = m_reread(start, m_blockSize);
    const int n = own ? own->rowCount() : 0;
    // The result ends before (it changed since the row was counted): where,
    // the blocks before tell, read as usual.
    if (n == 0)
        return false;
    beginInsertRows(QModelIndex(), m_rows, start + n - 1);
    // m_rows is a multiple of m_blockSize here, because a short block would have cleared m_fetch.
    for (int s = m_rows; s < start; s += m_blockSize) {
        m_starts.push_back(s);
        m_blocks.push_back(nullptr);
        m_lastUse.push_back(0);
    }
    m_starts.push_back(start);
    m_blocks.push_back(std::move(own));
    m_lastUse.push_back(++m_useClock);
    ++m_heldBlocks;
    m_rows = start + n;
    endInsertRows();
    rowsArrived(*m_blocks.back(), start);
    if (n < m_blockSize)
        m_fetch = nullptr;
    letGoOfOldBlocks(m_blocks.size() - 1);
    // Still false when the block ends before the row: 50 rows read at 500 make 550 rows, and row
    // 570 is not among them.
    return row < m_rows;
}

bool ResultModel::isRowHeld(int row) const
{
    if (row < 0 || row >= m_rows)
        return false;
    if (!m_order.empty() || m_blocks.size() == 1)
        return true;
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), row);
    return bool(m_blocks[size_t(it - m_starts.begin()) - 1]);
}

// Blocks are let go of, the one used longest ago first, while more rows than
// kept are held; the first block (the columns) and block `keep` stay.
void ResultModel::letGoOfOldBlocks(size_t keep) const
{
    if (!m_reread || m_blockSize <= 0)
        return;
    // At least three blocks stay, which leaves room for one besides the first and `keep`. If
    // m_keptRows were 1000 with blocks of 300, 1000 / 300 + 1 gives 4.
    const int keptBlocks = qMax(3, m_keptRows / m_blockSize + 1);
    while (m_heldBlocks > keptBlocks) {
        // Zero stands for "none found", which works because block 0 is not a candidate.
        size_t oldest = 0;
        for (size_t b = 1; b < m_blocks.size(); ++b)
            if (b != keep && m_blocks[b] && (oldest == 0 || m_lastUse[b] < m_lastUse[oldest]))
                oldest = b;
        if (oldest == 0)
            return;
        m_blocks[oldest] = nullptr;
        --m_heldBlocks;
    }
}

// Fetches a dropped block again at its old place. Its row count follows from the next start, or
// from m_rows for the last block: starts 0, 100, 200 with 250 rows give 50 for block 2.
const ResultSet* ResultModel::reread(size_t b) const
{
    const int start = m_starts[b];
    const int count = (b + 1 < m_starts.size() ? m_starts[b + 1] : m_rows) - start;
    ResultPtr block;
    try {
        block = m_reread(start, count);
    } catch (const std::exception& e) {
        // The row is shown empty; the next paint asks again.
        qWarning("ResultModel: reading rows %d-%d again failed: %s", start, start + count - 1, e.what());
        return nullptr;
    }
    // A different count would not match the rows already announced to the views, so the block is
    // refused and its cells show empty.
    if (!block || block->rowCount() != count)
        return nullptr;
    m_blocks[b] = std::move(block);
    ++m_heldBlocks;
    // The same rows can arrive more than once, so what rowsArrived() does must bear repeating.
    rowsArrived(*m_blocks[b], start);
    letGoOfOldBlocks(b);
    return m_blocks[b].get();
}

// Maps a model row to its block and the row within it. Null means a row out of range or a block
// that could not be read again. Though const, it may read from the server and drop other blocks.
const ResultSet* ResultModel::locate(int row, int* inBlock) const
{
    if (row < 0 || row >= m_rows)
        return nullptr;
    if (!m_order.empty())
        row = m_order[size_t(row)];
    if (m_blocks.size() == 1) {
        *inBlock = row;
        return m_blocks.front().get();
    }
    // upper_bound gives the first block starting after the row, so the one before it holds the
    // row: with starts 0, 100, 200, row 150 finds 200 and steps back to block 1, row 50.
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), row);
    const size_t b = size_t(it - m_starts.begin()) - 1;
    *inBlock = row - m_starts[b];
    m_lastUse[b] = ++m_useClock;
    if (!m_blocks[b])
        return reread(b);
    return m_blocks[b].get();
}

int ResultModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int ResultModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || m_blocks.empty() ? 0 : m_blocks.front()->columnCount();
}

QVariant ResultModel::data(const QModelIndex& index, int role) const
{
    if (index.isValid() && role == localFieldsRole) {
        if (!m_overlay.isEmpty() && m_overlay.contains(overlayKey(index.row(), index.column())))
            return {};
        int r = 0;
        const ResultSet* rs = locate(index.row(), &r);
        QDate date;
        QTime time;
        if (!rs || !rs->localFields(r, index.column(), &date, &time))
            return {};
        // Marked as UTC so that the fields stay as stored; as local time, an hour skipped by a
        // clock change could be shifted.
        return QDateTime(date, time, Qt::UTC);
    }
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return value(index.row(), index.column());
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Captions are looked up by lower-case column name, and one set through setCaption() wins over
    // the result's.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && result()) {
        const auto own = m_captions.constFind(result()->columnName(section).toLower());
        return own != m_captions.constEnd() ? *own : result()->caption(section);
    }
    // A column given its own header text keeps its saved layout by the
    // result's caption.
    if (orientation == Qt::Horizontal && role == Qt::UserRole && result()
        && m_captions.contains(result()->columnName(section).toLower()))
        return result()->caption(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// The caption is kept even if no such column is present, and applies once a result has it.
void ResultModel::setCaption(const QString& column, const QString& caption)
{
    m_captions.insert(column.toLower(), caption);
    if (const int c = columnIndex(column); c >= 0)
        emit headerDataChanged(Qt::Horizontal, c, c);
}

QVariant ResultModel::value(int row, const QString& column) const
{
    return value(row, columnIndex(column));
}

// Packs the result row plus one into the high 32 bits and the column into the low ones: row 2,
// column 3 gives (3 << 32) | 3. The plus one keeps cell (0, 0) apart from 0, which means "no such
// cell".
quint64 ResultModel::overlayKey(int row, int column) const
{
    if (row < 0 || row >= m_rows || column < 0 || column >= columnCount())
        return 0;
    const int resultRow = m_order.empty() ? row : m_order[size_t(row)];
    return (quint64(quint32(resultRow) + 1) << 32) | quint32(column);
}

// Changes the overlay alone, not the result set, so an edit survives its block being dropped and
// lasts until the next reset(). A cell out of range is ignored.
void ResultModel::setValue(int row, int column, const QVariant& value)
{
    const quint64 key = overlayKey(row, column);
    if (!key)
        return;
    m_overlay.insert(key, value);
    const QModelIndex idx = index(row, column);
    emit dataChanged(idx, idx, {Qt::DisplayRole, Qt::EditRole});
}

QVariant ResultModel::value(int row, int column) const
{
    if (!m_overlay.isEmpty()) {
        const auto it = m_overlay.constFind(overlayKey(row, column));
        if (it != m_overlay.constEnd())
            return it.value();
    }
    int r = 0;
    const ResultSet* rs = locate(row, &r);
    return rs ? rs->value(r, column) : QVariant();
}

// Gives direct access to a cell's stored data, or null where the shown value may differ from it:
// in an edited cell, or in a derived class, which the exact type check excludes. Use the pointer
// at once, as a later read may drop its block.
const ResultSet* ResultModel::plainResultCell(int row, int column, int* resultRow, int* resultColumn) const
{
    if (typeid(*this) != typeid(ResultModel) || column < 0 || column >= columnCount())
        return nullptr;
    if (!m_overlay.isEmpty() && m_overlay.contains(overlayKey(row, column)))
        return nullptr;
    const ResultSet* rs = locate(row, resultRow);
    *resultColumn = column;
    return rs;
}

// A cell that does not exist, or whose block could not be read again, counts as null.
bool ResultModel::isNull(int row, int column) const
{
    if (!m_overlay.isEmpty()) {
        const auto it = m_overlay.constFind(overlayKey(row, column));
        if (it != m_overlay.constEnd())
            return it.value().isNull();
    }
    int r = 0;
    const ResultSet* rs = locate(row, &r);
    return !rs || column < 0 || column >= rs->columnCount() || rs->isNull(r, column);
}

QString ResultModel::text(int row, int column) const
{
    if (!m_overlay.isEmpty()) {
        const auto it = m_overlay.constFind(overlayKey(row, column));
        if (it != m_overlay.constEnd())
            return it.value().toString();
    }
    int r = 0;
    const ResultSet* rs = locate(row, &r);
    return rs ? rs->text(r, column) : QString();
}

// ---------------------------------------------------------------- HeldCursor

namespace {
const QString kCursorName = QStringLiteral("tarvix_held_rows");
}

HeldCursor::~HeldCursor()
{
    try {
        close();
    } catch (...) {
        // A destructor throws nothing; the cursor ends with its transaction
        // or its session anyway.
    }
}

QString HeldCursor::cursorName()
{
    return kCursorName;
}

// WITH HOLD keeps the rows readable after the commit, and SCROLL allows the moves back that
// reading an earlier block needs.
ResultPtr HeldCursor::open(const QString& select, const QHash<QString, QVariant>& params, int blockSize)
{
    return start(QStringLiteral("DECLARE ") + m_name + QStringLiteral(" SCROLL CURSOR WITH HOLD FOR ") + select,
                 params, blockSize);
}

// `call` must itself declare a cursor named m_name, held past the commit, since start() fetches
// from that name and then commits. It must be scrollable too if earlier rows are to be read again.
ResultPtr HeldCursor::openDeclared(const QString& call, const QHash<QString, QVariant>& params, int blockSize)
{
    return start(call, params, blockSize);
}

// Closes the previous cursor, then declares and fetches inside one transaction. On success the
// commit is still running on return, so the connection must be settled through finishCommit() or
// close().
ResultPtr HeldCursor::start(const QString& declaring, const QHash<QString, QVariant>& params, int blockSize)
{
    close();
    m_blockSize = qMax(1, blockSize);
    std::lock_guard lock(m_conn.mutex());
    m_conn.beginTrans();
    try {
        Query declare(m_conn, declaring);
        for (auto it = params.begin(); it != params.end(); ++it)
            declare.setParam(it.key(), it.value());
        declare.execSQL();
        Query fetch(m_conn, QStringLiteral("FETCH FORWARD %1 FROM ").arg(m_blockSize) + m_name);
        fetch.open();
        ResultPtr first = fetch.result();
        // Both count rows already passed: after a first block of 100, the next read starts at row
        // 100, counted from 0.
        m_position = m_nextRow = first->rowCount();
        // The commit runs while the first rows are shown.
        if (!PQsendQuery(m_conn.raw(), "COMMIT"))
            m_conn.throwLastError();
        m_commitPending = true;
        m_open = true;
        return first;
    } catch (const DbError& e) {
        // A lost connection has no transaction left to roll back. An error of the rollback is
        // swallowed so that the caller gets the original one.
        if (!e.connectionLost() && m_conn.inTransaction()) {
            try {
                m_conn.rollbackTrans();
            } catch (...) {
            }
        }
        throw;
    }
}

// Waits for the commit sent by start(). libpq takes no new command until PQgetResult() has
// returned null, so the loop runs to the end even after a failure. The flag is cleared first, so a
// failure is reported once.
void HeldCursor::finishCommit()
{
    if (!m_commitPending)
        return;
    m_commitPending = false;
    std::lock_guard lock(m_conn.mutex());
    PGresult* failed = nullptr;
    while (PGresult* r = PQgetResult(m_conn.raw())) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK && !failed)
            failed = r;
        else
            PQclear(r);
    }
    if (failed) {
        // A failed commit takes the cursor with it, so close() must not send CLOSE for it.
        m_open = false;
        m_conn.throwStatementError(failed);
    }
}

// Tells without blocking whether a read could start now. When the commit has just ended it is
// settled here, so its failure is thrown from this call.
bool HeldCursor::readsAtOnce()
{
    if (!m_commitPending)
        return true;
    {
        std::lock_guard lock(m_conn.mutex());
        if (!PQconsumeInput(m_conn.raw()))
            return true;   // finishCommit() reports what went wrong
        if (PQisBusy(m_conn.raw()))
            return false;
    }
    finishCommit();
    return true;
}

// Continues after the block read last, even one read out of turn: after read(0, 100) it starts at
// row 100.
ResultPtr HeldCursor::next()
{
    return read(int(m_nextRow), m_blockSize);
}

ResultPtr HeldCursor::read(int start, int count)
{
    if (!m_open)
        return nullptr;
    ResultPtr block = fetchFrom(start, count);
    m_nextRow = start + block->rowCount();
    return block;
}

ResultPtr HeldCursor::fetchFrom(qint64 start, int count)
{
    finishCommit();
    if (m_position != start) {
        // MOVE counts rows from 1 and stops on the given row, so MOVE ABSOLUTE 200 makes the next
        // FETCH begin at the 201st row, which is row 200 counted from 0. Reads in sequence skip
        // this extra round trip.
        m_conn.exec(QStringLiteral("MOVE ABSOLUTE %1 FROM ").arg(start) + m_name);
        m_position = start;
    }
    Query fetch(m_conn, QStringLiteral("FETCH FORWARD %1 FROM ").arg(qMax(1, count)) + m_name);
    fetch.open();
    ResultPtr block = fetch.result();
    m_position += block->rowCount();
    return block;
}

void HeldCursor::close()
{
    m_position = m_nextRow = 0;
    if (!m_open)
        return;
    m_open = false;
    if (m_commitPending) {
        // The server may still be keeping the rest of a big result: that is
        // given up (the commit then fails, and the cursor is gone with its
        // transaction, which only read) rather than waited for.
        m_conn.cancelRunning();
        m_commitPending = false;
        bool committed = true;
        std::lock_guard lock(m_conn.mutex());
        while (PGresult* r = PQgetResult(m_conn.raw())) {
            committed = committed && PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
        }
        // The cancel may come too late to stop the commit. The cursor then exists and still has to
        // be closed below.
        if (!committed)
            return;
    }
    if (m_conn.isOpen())
        m_conn.exec(QStringLiteral("CLOSE ") + m_name);
}

} // namespace db
