/*
 * Presents a flat source model as rows that can be sorted, grouped, hidden and totalled. m_order
 * lists the source rows in display order, and each group is a half-open range first..last of it,
 * so grouping needs no copy of the data. An index carries in its internal id the number of the
 * group that contains it plus one, or 0 at the top level; parent, rowKind and sourceRow all work
 * from that. Changes to settings or source go through invalidate, which rebuilds at once or waits
 * for the outermost endUpdate. Only plain rows added at the end take the shorter path of
 * appendRows.
 */
#include "platform/widgets/GridModel.h"

#include "platform/db/ResultModel.h"
#include "platform/db/ResultSet.h"
#include "platform/widgets/DateCodec.h"

#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QLocale>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <vector>

QString summaryKindName(SummaryKind kind)
{
    switch (kind) {
    case SummaryKind::Sum: return QStringLiteral("cstSum");
    case SummaryKind::Min: return QStringLiteral("cstMin");
    case SummaryKind::Max: return QStringLiteral("cstMax");
    case SummaryKind::Count: return QStringLiteral("cstCount");
    case SummaryKind::Avg: return QStringLiteral("cstAvg");
    case SummaryKind::None: break;
    }
    return QStringLiteral("cstNone");
}

// Reverses summaryKindName without regard to case; an unknown or empty name gives None.
SummaryKind summaryKindFromName(const QString& name)
{
    for (SummaryKind k : {SummaryKind::Sum, SummaryKind::Min, SummaryKind::Max, SummaryKind::Count,
                          SummaryKind::Avg}) {
        if (summaryKindName(k).compare(name, Qt::CaseInsensitive) == 0)
            return k;
    }
    return SummaryKind::None;
}

GridModel::GridModel(QObject* parent) : QAbstractItemModel(parent) {}

void GridModel::setSourceModel(QAbstractItemModel* model)
{
    // Connections to the former source go first; otherwise its signals would still rebuild this
    // model, and setting the same model again would connect it twice.
    for (const auto& c : m_sourceConnections)
        disconnect(c);
    m_sourceConnections.clear();
    // Setting the same model again keeps grouping, sorting, totals and alignment; only the caches
    // are cleared and the rows rebuilt.
    if (model != m_source) {
        // grouping, sorting and totals belong to the columns of the old model
        m_grouping.clear();
        m_notGroupable.clear();
        m_sort.clear();
        m_footerKinds.clear();
        m_groupKinds.clear();
        m_alignment.clear();
    }
    m_source = model;
    m_typeCache.clear();
    m_untypedRows.clear();
    m_sourceInBlocks = model && model->canFetchMore(QModelIndex());
    m_rowsMissing = false;
    if (model) {
        // Cached column types may no longer hold after a change in the source, so they are cleared
        // before the rebuild that may ask for them.
        auto changed = [this] {
            m_typeCache.clear();
            m_untypedRows.clear();
            invalidate();
        };
        // Connected before the general handler because slots run in the order of connection: the
        // hidden rows are source row numbers that mean nothing after a reset, and must be gone
        // when the rebuild starts. A reset also lifts the stop set by a failed read.
        m_sourceConnections << connect(model, &QAbstractItemModel::modelReset, this,
                                       [this, model] {
                                           m_sourceInBlocks = model->canFetchMore(QModelIndex());
                                           m_hiddenRows.clear();
                                           m_rowsMissing = false;
                                       })
                            << connect(model, &QAbstractItemModel::modelReset, this, changed)
                            << connect(model, &QAbstractItemModel::layoutChanged, this, changed)
                            << connect(model, &QAbstractItemModel::rowsInserted, this,
                                       [this, changed](const QModelIndex& parent, int first, int last) {
                                           // While fetchAllRows runs, the blocks are ignored here,
                                           // as it ends with one rebuild for all of them.
                                           // Otherwise a block is appended if possible and causes
                                           // a rebuild if not.
                                           if (!m_fetchingAll && !appendRows(parent, first, last))
                                               changed();
                                       })
                            << connect(model, &QAbstractItemModel::rowsRemoved, this, changed)
                            << connect(model, &QAbstractItemModel::rowsMoved, this, changed)
                            << connect(model, &QAbstractItemModel::columnsInserted, this, changed)
                            << connect(model, &QAbstractItemModel::columnsRemoved, this, changed)
                            << connect(model, &QAbstractItemModel::dataChanged, this, changed)
                            << connect(model, &QAbstractItemModel::headerDataChanged, this,
                                       &QAbstractItemModel::headerDataChanged);
    }
    invalidate();
}

// Takes source row numbers and returns how many were newly hidden. Rows out of range, repeated or
// already hidden do not count: {2, 2, 99} on a source of 10 rows gives 1, and a second such call
// gives 0 without a rebuild.
int GridModel::hideSourceRows(const QList<int>& rows)
{
    const qsizetype before = m_hiddenRows.size();
    for (int r : rows)
        if (m_source && r >= 0 && r < m_source->rowCount())
            m_hiddenRows.insert(r);
    const int added = int(m_hiddenRows.size() - before);
    if (added > 0)
        invalidate();
    return added;
}

// Updates may be nested; each call needs its endUpdate, and only the last one rebuilds.
void GridModel::beginUpdate()
{
    ++m_updateDepth;
}

void GridModel::endUpdate()
{
    // A surplus call finds the depth at 0 and does nothing, so the depth cannot become negative.
    // Without a change in between there is no rebuild.
    if (m_updateDepth > 0 && --m_updateDepth == 0 && m_dirty)
        rebuild();
}

void GridModel::invalidate()
{
    m_dirty = true;
    if (m_updateDepth == 0)
        rebuild();
}

// The list order is the nesting order, outermost group first. Repeated columns and those marked as
// not groupable are dropped before the comparison, so a request that changes nothing causes no
// rebuild.
void GridModel::setGrouping(const QList<int>& columns)
{
    QList<int> g;
    for (int c : columns) {
        if (!g.contains(c) && isColumnGroupable(c))
            g << c;
    }
    if (g == m_grouping)
        return;
    m_grouping = g;
    invalidate();
}

// Puts the column at a level, or moves it there if it is already grouped. The level counts in the
// list without the column: with grouping {1, 3}, moving column 1 to level 1 leaves {3} and gives
// {3, 1}. A level out of range means the innermost.
void GridModel::groupByColumn(int column, int level)
{
    QList<int> g = m_grouping;
    g.removeAll(column);
    if (level < 0 || level > g.size())
        level = g.size();
    g.insert(level, column);
    setGrouping(g);
}

void GridModel::ungroupColumn(int column)
{
    QList<int> g = m_grouping;
    g.removeAll(column);
    setGrouping(g);
}

void GridModel::setColumnGroupable(int column, bool groupable)
{
    if (groupable) {
        m_notGroupable.removeAll(column);
    } else {
        if (!m_notGroupable.contains(column))
            m_notGroupable << column;
        // A column grouped at this moment leaves the grouping at once.
        ungroupColumn(column);
    }
}

// List order is priority, and the first key wins when a column occurs twice. The signal comes
// after invalidate, so outside an update its receivers see the rows already rebuilt.
void GridModel::setSorting(const QList<SortKey>& keys)
{
    QList<SortKey> s;
    for (const SortKey& k : keys) {
        if (std::none_of(s.begin(), s.end(), [&](const SortKey& x) { return x.column == k.column; }))
            s << k;
    }
    if (s == m_sort)
        return;
    m_sort = s;
    invalidate();
    emit sortingChanged();
}

void GridModel::sortByColumn(int column, Qt::SortOrder order, bool add)
{
    QList<SortKey> s;
    for (const SortKey& k : m_sort) {
        // Without `add` the other keys go, except those of grouped columns, because sortOrder
        // reads a group's direction from them. With grouping {2} and keys {2 descending, 4
        // ascending}, sorting by 5 leaves {2 descending, 5 ascending}. The column's own former key
        // is dropped, so it moves to the lowest priority.
        if (k.column != column && (add || m_grouping.contains(k.column)))
            s << k;
    }
    s << SortKey{column, order};
    setSorting(s);
}

// Returns 0 for ascending, 1 for descending and -1 for unsorted. A grouped column without a key
// counts as ascending, since grouping orders the rows by it anyway.
int GridModel::sortOrder(int column) const
{
    for (const SortKey& k : m_sort) {
        if (k.column == column)
            return int(k.order);
    }
    return m_grouping.contains(column) ? int(Qt::AscendingOrder) : -1;
}

void GridModel::setFooterSummary(int column, SummaryKind kind)
{
    if (footerSummary(column) == kind)
        return;
    // None is kept as no entry, so an empty map means no totals at all; appendRows relies on that.
    if (kind == SummaryKind::None)
        m_footerKinds.remove(column);
    else
        m_footerKinds.insert(column, kind);
    invalidate();
}

void GridModel::setGroupSummary(int column, SummaryKind kind)
{
    if (groupSummary(column) == kind)
        return;
    if (kind == SummaryKind::None)
        m_groupKinds.remove(column);
    else
        m_groupKinds.insert(column, kind);
    invalidate();
}

void GridModel::setGroupFootersVisible(bool visible)
{
    if (m_groupFooters == visible)
        return;
    m_groupFooters = visible;
    invalidate();
}

void GridModel::setFooterTextHook(FooterTextHook hook)
{
    m_footerHook = std::move(hook);
    // The hook changes texts and colours but not the rows, so a bare reset is enough to make the
    // views ask for them again.
    if (m_updateDepth == 0) {
        beginResetModel();
        endResetModel();
        emit rowsRebuilt();
    }
}

void GridModel::setColumnAlignment(int column, Qt::Alignment alignment)
{
    m_alignment.insert(column, alignment);
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::TextAlignmentRole});
}

// An alignment set for the column wins; otherwise numbers go right and everything else left.
Qt::Alignment GridModel::columnAlignment(int column) const
{
    if (m_alignment.contains(column))
        return m_alignment.value(column);
    return isNumericType(columnType(column)) ? Qt::AlignRight : Qt::AlignLeft;
}

// Derives a column's type from its values: the first non-null value among at most 200 rows
// decides, and a typed null serves if there is no such value. The answer is cached by column, with
// -1 for not yet known.
QMetaType GridModel::columnType(int column) const
{
    if (!m_source)
        return QMetaType();
    if (column >= 0 && size_t(column) < m_typeCache.size() && m_typeCache[size_t(column)] >= 0)
        return QMetaType(m_typeCache[size_t(column)]);
    auto known = [this, column](int type) {
        if (column < 0)
            return;
        if (size_t(column) >= m_typeCache.size())
            m_typeCache.resize(size_t(column) + 1, -1);
        m_typeCache[size_t(column)] = type;
    };
    const int rows = qMin(m_source->rowCount(), 200);
    // A column without any typed value is not scanned again until the number of rows looked at
    // changes. After a fruitless scan of 50 rows, a source grown to 150 is scanned again; once 200
    // rows gave nothing, further growth does not repeat it.
    if (m_untypedRows.value(column, -1) == rows)
        return QMetaType();
    QMetaType nullType;
    for (int r = 0; r < rows; ++r) {
        const QVariant v = m_source->index(r, column).data(Qt::DisplayRole);
        if (!v.metaType().isValid())
            continue;
        if (!v.isNull()) {
            known(v.metaType().id());
            return v.metaType();
        }
        if (!nullType.isValid())
            nullType = v.metaType();
    }
    if (nullType.isValid())
        known(nullType.id());
    else
        m_untypedRows.insert(column, rows);
    return nullType;
}

bool GridModel::isNumericType(QMetaType type)
{
    return db::isNumericType(type);
}

bool GridModel::isDateType(QMetaType type)
{
    const int id = type.id();
    return id == QMetaType::QDate || id == QMetaType::QDateTime || id == QMetaType::QTime;
}

// Grouping columns come first, whatever their place among the keys, because a group must be one
// unbroken range of m_order. With grouping {2} and keys {4 descending, 2 descending} the result is
// {2, 4}, both descending. `orders` is appended to in step with the columns and must be passed
// empty.
QList<int> GridModel::effectiveSortColumns(QList<Qt::SortOrder>* orders) const
{
    QList<int> cols;
    for (int g : m_grouping) {
        cols << g;
        *orders << Qt::SortOrder(sortOrder(g));
    }
    // A source read block by block is sorted by the server: its keys are only shown.
    if (sourcePartial())
        return cols;
    for (const SortKey& k : m_sort) {
        if (!cols.contains(k.column)) {
            cols << k.column;
            *orders << k.order;
        }
    }
    return cols;
}

bool GridModel::sourcePartial() const
{
    // Blocks still to come, or a result that lets go of blocks (its rows
    // exist whole in the server's order only).
    const auto* result = qobject_cast<const db::ResultModel*>(m_source.data());
    return result && (result->partial() || result->property("rowsInServerOrder").toBool());
}

// Rows added at the end of a source without grouping, sorting or totals
// (the next block of a result read as it is needed) are appended as they
// are, without a rebuild of the rows before them.
bool GridModel::appendRows(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid() || m_updateDepth > 0 || m_dirty || !m_grouping.isEmpty() || !m_footerKinds.isEmpty()
        || !m_groupKinds.isEmpty() || first != int(m_order.size() + m_hiddenRows.size()) || last < first)
        return false;
    QList<Qt::SortOrder> orders;
    // A sort key in force could place the new rows anywhere, so the caller has to rebuild. For a
    // partial source the keys are not in this list, and its blocks can be appended although a sort
    // order is shown.
    if (!effectiveSortColumns(&orders).isEmpty())
        return false;
    beginInsertRows(QModelIndex(), first, last);
    for (int r = first; r <= last; ++r)
        m_order.push_back(r);
    // Emptied so that displayPosition builds its table anew with the added rows.
    m_positionOf.clear();
    endInsertRows();
    return true;
}

bool GridModel::canFetchMore(const QModelIndex& parent) const
{
    // After a failed read the view asks no more (the user was told once).
    return !parent.isValid() && m_source && m_grouping.isEmpty() && !m_rowsMissing
           && m_source->canFetchMore(QModelIndex());
}

void GridModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid() || !m_source || m_fetchHeld || m_rowsMissing)
        return;
    // Views call this from inside Qt's event handling, where an exception must not pass through;
    // it is carried on by the rowsReadFailed signal instead. Rows that do arrive come in through
    // the source's rowsInserted.
    try {
        m_source->fetchMore(QModelIndex());
    } catch (const std::exception& e) {
        qWarning("TGridModel: reading more rows failed: %s", e.what());
        readFailed(std::current_exception());
    }
}

void GridModel::readFailed(std::exception_ptr error)
{
    // From now on canFetchMore answers false and fetchMore returns at once, until the source is
    // reset or set again. Otherwise the view would repeat the failing read each time it asks for
    // rows.
    m_rowsMissing = true;
    const int shown = m_source ? m_source->rowCount() - int(m_hiddenRows.size()) : 0;
    emit rowsReadFailed(error, std::max(0, shown));
}

void GridModel::fetchAllRows()
{
    if (!m_source || !m_source->canFetchMore(QModelIndex()))
        return;
    auto* result = qobject_cast<db::ResultModel*>(m_source.data());
    // Keeps the rowsInserted handler from rebuilding after every block; the single invalidate at
    // the end covers them all.
    m_fetchingAll = true;
    try {
        // A source that reads its rows a block at a time may read the rest
        // in one go (its own fetchAll), else block after block.
        if (result)
            result->fetchAll();
        else if (!QMetaObject::invokeMethod(m_source, "fetchAll", Qt::DirectConnection))
            while (m_source->canFetchMore(QModelIndex()))
                m_source->fetchMore(QModelIndex());
    } catch (const std::exception& e) {
        qWarning("TGridModel: reading the remaining rows failed: %s", e.what());
        // Cleared before the signal goes out, so that rows added to the source by a receiver are
        // handled normally again.
        m_fetchingAll = false;
        readFailed(std::current_exception());
    }
    m_fetchingAll = false;
    // The rows that came meanwhile are shown (at once, unless inside an
    // update, as in rebuild()).
    invalidate();
}

// Min and Max keep the number of the row, not its value, so the result is read from the source in
// its own type. Count takes all rows, Avg only those with a value: sum 30 over 3 values in 4 rows
// gives Count 4 and Avg 10. With no values, Min, Max and Avg are null, which shows as an empty
// text.
QVariant GridModel::totalValue(const Totals& t, SummaryKind kind, int column) const
{
    switch (kind) {
    case SummaryKind::Sum: return QVariant(t.sum);
    case SummaryKind::Count: return QVariant(t.rows);
    case SummaryKind::Min: return t.values > 0 ? m_source->index(t.minRow, column).data(Qt::DisplayRole) : QVariant();
    case SummaryKind::Max: return t.values > 0 ? m_source->index(t.maxRow, column).data(Qt::DisplayRole) : QVariant();
    case SummaryKind::Avg: return t.values > 0 ? QVariant(t.sum / double(t.values)) : QVariant();
    case SummaryKind::None: break;
    }
    return QVariant();
}

QString GridModel::summaryText(const QVariant& value, SummaryKind kind) const
{
    if (kind == SummaryKind::None || value.isNull())
        return QString();
    if (value.metaType().id() == QMetaType::Double) {
        // Whole totals (of whole numbers) show whole, others with two decimals.
        const double v = value.toDouble();
        // 12.0 shows without decimals and 12.5 with two. The finite test is needed because
        // infinity equals its own trunc() and would pass for whole.
        return datecodec::amountText(v, std::isfinite(v) && v == std::trunc(v) ? 0 : 2);
    }
    return datecodec::displayText(value);
}

QVariant GridModel::footerValue(int column) const
{
    auto it = m_footerTotals.constFind(column);
    return it == m_footerTotals.constEnd() ? QVariant() : totalValue(it.value(), footerSummary(column), column);
}

// Accepts a group row or the footer row inside a group. groupOf gives -1 for a footer, whose
// container is then the group meant. Any other row, or a column without group totals, gives null.
QVariant GridModel::groupValue(const QModelIndex& groupOrFooter, int column) const
{
    int g = groupOf(groupOrFooter);
    if (g < 0 && rowKind(groupOrFooter) == GroupFooterRow)
        g = containerOf(groupOrFooter);
    auto it = m_groupTotals.constFind(column);
    if (g < 0 || it == m_groupTotals.constEnd())
        return QVariant();
    return totalValue(it.value()[size_t(g)], groupSummary(column), column);
}

GridModel::FooterCell GridModel::footerCell(int column) const
{
    FooterCell cell;
    cell.column = column;
    cell.kind = footerSummary(column);
    cell.value = footerValue(column);
    cell.text = summaryText(cell.value, cell.kind);
    // Runs last, on the finished cell, so the hook sees the computed value and text and has the
    // final say.
    if (m_footerHook)
        m_footerHook(cell);
    return cell;
}

// Number of the group that the index itself stands for, or -1 for a data or footer row. Top-level
// rows are looked up in m_rootGroups, deeper ones among the children of their container; groups of
// the innermost level hold data rows, so nothing below them is a group.
int GridModel::groupOf(const QModelIndex& index) const
{
    if (!index.isValid() || m_grouping.isEmpty() || index.model() != this)
        return -1;
    const int container = containerOf(index);
    if (container < 0)
        return index.row() < m_rootGroups.size() ? m_rootGroups[index.row()] : -1;
    const Group& g = m_groups[size_t(container)];
    if (g.level < m_grouping.size() - 1 && index.row() < g.children.size())
        return g.children[index.row()];
    return -1;
}

// Tells the kind by position: inside a group the child groups or data rows come first, and the row
// after them is the footer. An innermost group with first 10 and last 14 has data in rows 0 to 3
// and its footer in row 4.
GridModel::RowKind GridModel::rowKind(const QModelIndex& index) const
{
    if (m_grouping.isEmpty() || !index.isValid())
        return DataRow;
    const int container = containerOf(index);
    if (container < 0)
        return GroupRow;
    const Group& g = m_groups[size_t(container)];
    if (g.level < m_grouping.size() - 1)
        return index.row() < g.children.size() ? GroupRow : GroupFooterRow;
    return index.row() < g.last - g.first ? DataRow : GroupFooterRow;
}

int GridModel::sourceRow(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this || rowKind(index) != DataRow)
        return -1;
    const int container = containerOf(index);
    // A data row's place in m_order is its group's first plus its row: row 2 of a group starting
    // at 10 is m_order[12]. Without grouping the row is the place itself.
    const int pos = container < 0 ? index.row() : m_groups[size_t(container)].first + index.row();
    return pos >= 0 && pos < int(m_order.size()) ? m_order[size_t(pos)] : -1;
}

int GridModel::displayPosition(int sourceRow) const
{
    // Hidden rows have no position: the source rows shown are m_order's
    // plus the hidden ones.
    const size_t sourceRows = m_order.size() + size_t(m_hiddenRows.size());
    if (sourceRow < 0 || sourceRow >= int(sourceRows))
        return -1;
    // Builds the reverse of m_order on first use: with three source rows and m_order {2, 0}, row 1
    // being hidden, the table is {1, -1, 0}. Its size is the only sign that it is stale, so code
    // that reorders m_order without changing the count must empty the table itself.
    if (m_positionOf.size() != sourceRows) {
        m_positionOf.assign(sourceRows, -1);
        for (size_t p = 0; p < m_order.size(); ++p)
            m_positionOf[size_t(m_order[p])] = int(p);
    }
    return m_positionOf[size_t(sourceRow)];
}

QModelIndex GridModel::indexForSourceRow(int sourceRow, int column) const
{
    const int p = displayPosition(sourceRow);
    if (p < 0)
        return QModelIndex();
    if (m_grouping.isEmpty())
        return createIndex(p, column, quintptr(0));
    const QList<int>* list = &m_rootGroups;
    while (true) {
        // Siblings lie in ascending order of `first`, so the group before the first one that
        // starts beyond p contains it. With starts 0, 5 and 9, position 6 falls into the group
        // starting at 5, as its row 1. The search repeats among the children until the innermost
        // level.
        auto it = std::upper_bound(list->begin(), list->end(), p,
                                   [this](int pos, int g) { return pos < m_groups[size_t(g)].first; });
        if (it == list->begin())
            return QModelIndex();
        const int g = *(it - 1);
        const Group& grp = m_groups[size_t(g)];
        if (grp.level == m_grouping.size() - 1)
            return createIndex(p - grp.first, column, quintptr(g + 1));
        list = &grp.children;
    }
}

// Joins the displayed values from the outermost group to this one. The separator is a control
// character that ordinary cell text does not contain, so values with blanks or slashes do not run
// together. An index that is no group gives an empty string.
QString GridModel::groupPath(const QModelIndex& group) const
{
    QStringList parts;
    for (int g = groupOf(group); g >= 0; g = m_groups[size_t(g)].parent) {
        const Group& grp = m_groups[size_t(g)];
        parts.prepend(datecodec::displayText(
            m_source->index(m_order[size_t(grp.first)], m_grouping[grp.level]).data(Qt::DisplayRole)));
    }
    return parts.join(QChar(0x1F));
}

QString GridModel::groupText(int group) const
{
    const Group& g = m_groups[size_t(group)];
    const int column = m_grouping[g.level];
    const QString caption = m_source->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    // All rows of a group share the value of its column, so the first one can speak for them. A
    // group with first 10 and last 14 reads "caption: value (4)".
    const QString value =
        datecodec::displayText(m_source->index(m_order[size_t(g.first)], column).data(Qt::DisplayRole));
    return QStringLiteral("%1: %2 (%3)").arg(caption, value).arg(g.last - g.first);
}

QModelIndex GridModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= columnCount())
        return QModelIndex();
    if (!parent.isValid()) {
        if (row >= rowCount())
            return QModelIndex();
        return createIndex(row, column, quintptr(0));
    }
    const int g = groupOf(parent);
    // Only column 0 of a group row has children, as is usual for Qt tree models; rowCount and
    // hasChildren keep to the same rule.
    if (g < 0 || parent.column() != 0 || row >= rowCount(parent))
        return QModelIndex();
    return createIndex(row, column, quintptr(g + 1));
}

QModelIndex GridModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return QModelIndex();
    const int container = containerOf(child);
    if (container < 0 || container >= int(m_groups.size()))
        return QModelIndex();
    const Group& g = m_groups[size_t(container)];
    // `position` is the group's row among its siblings. An outermost group has parent -1, which
    // makes the id 0, the mark of a top-level row.
    return createIndex(g.position, 0, quintptr(g.parent + 1));
}

int GridModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return m_grouping.isEmpty() ? int(m_order.size()) : m_rootGroups.size();
    if (parent.column() != 0)
        return 0;
    const int g = groupOf(parent);
    if (g < 0)
        return 0;
    const Group& grp = m_groups[size_t(g)];
    const int n = grp.level < m_grouping.size() - 1 ? grp.children.size() : grp.last - grp.first;
    // The footer is counted as one more row after the children, which is where rowKind looks for
    // it.
    return n + (m_groupFooters ? 1 : 0);
}

int GridModel::columnCount(const QModelIndex&) const
{
    return m_source ? m_source->columnCount() : 0;
}

bool GridModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return rowCount() > 0;
    return parent.column() == 0 && groupOf(parent) >= 0;
}

QVariant GridModel::dataRowValue(const QModelIndex& cell, int role) const
{
    if (role == Qt::DisplayRole && m_shownValues > 0 && columnType(cell.column()).id() == QMetaType::QDateTime) {
        // While m_shownValues is above 0, date-time columns are read through the source's local
        // fields role; an invalid answer falls back to the ordinary display value.
        QVariant fields = cell.data(db::ResultModel::localFieldsRole);
        if (fields.isValid())
            return fields;
    }
    return cell.data(role);
}

void GridModel::multiData(const QModelIndex& index, QModelRoleDataSpan roleDataSpan) const
{
    if (!index.isValid() || !m_source || rowKind(index) != DataRow) {
        // Group and footer rows take the base class's way, which asks data() for each role in
        // turn.
        QAbstractItemModel::multiData(index, roleDataSpan);
        return;
    }
    const int src = sourceRow(index);
    const QModelIndex cell = m_source->index(src, index.column());
    // The source answers the cell's roles in one request (a view asks for
    // several roles of each cell it shows or measures); the grid's own are
    // then set over its answers.
    if (m_shownValues > 0 && columnType(index.column()).id() == QMetaType::QDateTime)
        shownDateTimeData(cell, roleDataSpan);
    else
        m_source->multiData(cell, roleDataSpan);
    // Done after the source has answered, because its own answers for these roles would otherwise
    // replace the grid's.
    for (QModelRoleData& d : roleDataSpan) {
        switch (d.role()) {
        case RowKindRole: d.setData(int(DataRow)); break;
        case SourceRowRole: d.setData(src); break;
        case Qt::TextAlignmentRole:
            d.setData(QVariant::fromValue(columnAlignment(index.column()) | Qt::AlignVCenter));
            break;
        default: break;
        }
    }
}

void GridModel::shownDateTimeData(const QModelIndex& cell, QModelRoleDataSpan roleDataSpan) const
{
    // The display role is asked as the cell's date and time fields, in the
    // same request: the local date-time the source would make of the value
    // first (a time zone look-up) is never needed.
    std::vector<QModelRoleData> roles;
    roles.reserve(size_t(roleDataSpan.size()));
    // The copy keeps the order of the request, so answer i belongs to role i when the results are
    // put back; only the display role is exchanged for another.
    for (const QModelRoleData& d : roleDataSpan)
        roles.emplace_back(d.role() == Qt::DisplayRole ? db::ResultModel::localFieldsRole : d.role());
    m_source->multiData(cell, roles);
    for (size_t i = 0; i < roles.size(); ++i) {
        QModelRoleData& d = roleDataSpan[qsizetype(i)];
        if (d.role() == Qt::DisplayRole && !roles[i].data().isValid())
            d.setData(cell.data(Qt::DisplayRole));   // not a stored value's fields (an overlay, a null)
        else
            d.setData(std::move(roles[i].data()));
    }
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_source)
        return QVariant();
    const RowKind kind = rowKind(index);
    if (role == RowKindRole)
        return int(kind);
    switch (kind) {
    case DataRow: {
        const int src = sourceRow(index);
        if (role == SourceRowRole)
            return src;
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(columnAlignment(index.column()) | Qt::AlignVCenter);
        return dataRowValue(m_source->index(src, index.column()), role);
    }
    case GroupRow: {
        const int g = groupOf(index);
        switch (role) {
        case Qt::DisplayRole: return groupText(g);
        case Qt::FontRole: {
            QFont f;
            f.setBold(true);
            return f;
        }
        case GroupLevelRole: return m_groups[size_t(g)].level;
        case GroupRowCountRole: return m_groups[size_t(g)].last - m_groups[size_t(g)].first;
        case SourceRowRole: return -1;
        default: return QVariant();
        }
    }
    case GroupFooterRow: {
        const int g = containerOf(index);
        if (role == SourceRowRole)
            return -1;
        if (role == GroupLevelRole)
            return m_groups[size_t(g)].level;
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(columnAlignment(index.column()) | Qt::AlignVCenter);
        if (role != Qt::DisplayRole && role != Qt::BackgroundRole)
            return QVariant();
        // Built anew for each display or background request, so the hook may run more than once
        // per painted cell. It should therefore depend on the cell alone.
        FooterCell cell;
        cell.inGroup = true;
        cell.group = parent(index);
        cell.column = index.column();
        cell.kind = groupSummary(index.column());
        cell.value = groupValue(index, index.column());
        cell.text = summaryText(cell.value, cell.kind);
        // The default grey is set before the hook, which can replace it along with the text.
        cell.background = QColor(0xE4, 0xE4, 0xE4);
        if (m_footerHook)
            m_footerHook(cell);
        return role == Qt::DisplayRole ? QVariant(cell.text) : QVariant(cell.background);
    }
    }
    return QVariant();
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (!m_source)
        return QVariant();
    // Captions stay left-aligned even over right-aligned number columns; the source is not asked.
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    QVariant value = m_source->headerData(section, orientation, role);
    // The caption sizer steps in only where the source gives no size hint of its own.
    if (orientation == Qt::Horizontal && role == Qt::SizeHintRole && !value.isValid() && m_captionSizer)
        return m_captionSizer(section);
    return value;
}

void GridModel::setColumnEditedByDelegate(int column, bool on)
{
    if (on)
        m_delegateEdited.insert(column);
    else
        m_delegateEdited.remove(column);
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    switch (rowKind(index)) {
    case DataRow: {
        const Qt::ItemFlags source = m_source->flags(m_source->index(sourceRow(index), index.column()));
        const Qt::ItemFlags editable = m_delegateEdited.contains(index.column()) ? Qt::ItemIsEditable : Qt::NoItemFlags;
        // The source's editable flag passes only in columns marked by setColumnEditedByDelegate,
        // and the mark alone does not make a read-only source cell editable. Enabled, selectable
        // and draggable are added whatever the source says.
        return (source & (~Qt::ItemIsEditable | editable)) | Qt::ItemIsEnabled | Qt::ItemIsSelectable
               | Qt::ItemIsDragEnabled;
    }
    case GroupRow: return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Footers cannot be selected, so a selection holds data and group rows only.
    case GroupFooterRow: return Qt::ItemIsEnabled;
    }
    return Qt::NoItemFlags;
}
