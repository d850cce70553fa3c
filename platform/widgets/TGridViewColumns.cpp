// The columns of a TGridView: names, order, visibility and widths (fitted
// to their texts until the user sets them), and the layout kept in the
// settings store.
#include "platform/widgets/TGridView.h"

#include "platform/registry/Registry.h"
#include "platform/widgets/TGridViewParts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString kLayoutValue = QStringLiteral("Layout");
// Columns are fitted to the texts of this many of their first rows, up to
// this width (a caption is always whole).
constexpr int kFitSampleRows = 100;
constexpr int kFitMaxWidth = 400;
constexpr int kFitCellMargin = 8;
} // namespace

using namespace gridview_detail;

// ---------------------------------------------------------------- columns

QString TGridView::columnName(int column) const
{
    QAbstractItemModel* src = sourceModel();
    if (!src)
        return QString();
    const QString user = src->headerData(column, Qt::Horizontal, Qt::UserRole).toString();
    return user.isEmpty() ? src->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() : user;
}

int TGridView::columnByName(const QString& name) const
{
    const int cols = m_model->columnCount();
    for (int c = 0; c < cols; ++c) {
        if (columnName(c).compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

QString TGridView::columnCaption(int column) const
{
    return sourceModel() ? sourceModel()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()
                         : QString();
}

QList<int> TGridView::columnsInOrder() const
{
    QList<int> out;
    for (int v = 0; v < m_header->count(); ++v)
        out << m_header->logicalIndex(v);
    return out;
}

void TGridView::moveColumn(int column, int visualIndex)
{
    const int from = m_header->visualIndex(column);
    if (from >= 0 && visualIndex >= 0 && visualIndex < m_header->count() && from != visualIndex)
        m_header->moveSection(from, visualIndex);
}

void TGridView::setColumnVisible(int column, bool visible)
{
    const bool shown = visible && m_header->isSectionHidden(column);
    m_header->setSectionHidden(column, !visible);
    if (shown)
        fitColumn(column, true);
    m_footer->update();
    refreshChooser();
}

bool TGridView::isColumnVisible(int column) const
{
    return column >= 0 && column < m_header->count() && !m_header->isSectionHidden(column);
}

void TGridView::setColumnWidth(int column, int width)
{
    if (column < 0)
        return;
    // The columns of a model just set may not have reached the header yet:
    // the width waits for them by the column's name.
    const QString name = columnName(column).toLower();
    m_userWidths.remove(name);
    m_leastWidths.insert(name, width);
    if (column >= m_header->count())
        return;
    m_header->resizeSection(column, width);
    fitColumn(column, false);
}

void TGridView::setUserColumnWidth(int column, int width)
{
    if (column < 0 || column >= m_header->count() || width <= 0)
        return;
    m_userWidths.insert(columnName(column).toLower());
    m_header->resizeSection(column, width);
}

bool TGridView::isColumnWidthSetByUser(int column) const
{
    return m_userWidths.contains(columnName(column).toLower());
}

// The width a column's texts need: its caption, and the texts of the first
// rows shown (a sample: the whole result is never measured).
int TGridView::textWidth(int column) const
{
    const int captionWidth = m_header->captionWidth(column);
    int widest = 0;
    QAbstractItemDelegate* delegate = m_tree->itemDelegateForColumn(column);
    if (!delegate)
        delegate = m_tree->itemDelegate();
    QStyleOptionViewItem option;
    option.initFrom(m_tree);
    option.font = m_tree->font();
    option.fontMetrics = m_tree->fontMetrics();
    option.features = QStyleOptionViewItem::HasDisplay;
    const int rows = qMin(m_model->displayRowCount(), kFitSampleRows);
    for (int p = 0; p < rows; ++p) {
        const QModelIndex index = m_model->indexForSourceRow(m_model->sourceRowAt(p), column);
        if (index.isValid())
            widest = qMax(widest, delegate->sizeHint(option, index).width());
    }
    return qMax(captionWidth, qMin(widest + kFitCellMargin, kFitMaxWidth));
}

void TGridView::fitColumn(int column, bool growOnly)
{
    const QString name = columnName(column).toLower();
    if (m_userWidths.contains(name))
        return;
    int width = qMax(textWidth(column), m_leastWidths.value(name, 0));
    if (growOnly)
        width = qMax(width, m_header->sectionSize(column));
    if (width != m_header->sectionSize(column))
        m_header->resizeSection(column, width);
}

void TGridView::fitColumns()
{
    const int columns = m_header->count();
    if (columns == 0 || !sourceModel())
        return;
    // New columns take the width their texts need; rows read later (another
    // block, a new sort) only widen them, so the columns do not jump.
    const bool fresh = m_fittedColumns != columns;
    m_fittedColumns = columns;
    for (int c = 0; c < columns; ++c)
        if (!m_header->isSectionHidden(c))
            fitColumn(c, !fresh);
}

int TGridView::columnWidth(int column) const
{
    return m_header->sectionSize(column);
}

int TGridView::focusedColumn() const
{
    const QModelIndex cur = m_tree->currentIndex();
    return cur.isValid() ? cur.column() : -1;
}

// ---------------------------------------------------------------- layout

void TGridView::saveLayout(const QString& registryKey) const
{
    QJsonArray columns;
    for (int c : columnsInOrder()) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), columnName(c));
        o.insert(QStringLiteral("width"), columnWidth(c));
        if (isColumnWidthSetByUser(c))
            o.insert(QStringLiteral("user"), true);
        o.insert(QStringLiteral("visible"), isColumnVisible(c));
        columns.append(o);
    }
    QJsonArray groups;
    for (int c : m_model->grouping())
        groups.append(columnName(c));
    QJsonArray sort;
    for (const TGridModel::SortKey& k : m_model->sorting()) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), columnName(k.column));
        o.insert(QStringLiteral("descending"), k.order == Qt::DescendingOrder);
        sort.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("columns"), columns);
    root.insert(QStringLiteral("groups"), groups);
    root.insert(QStringLiteral("sort"), sort);
    Registry reg(registryKey);
    reg.writeString(kLayoutValue, QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact)));
}

bool TGridView::restoreLayout(const QString& registryKey)
{
    Registry reg(registryKey);
    if (!reg.valueExists(kLayoutValue))
        return false;
    const QJsonObject root = QJsonDocument::fromJson(reg.readString(kLayoutValue).toUtf8()).object();
    if (root.isEmpty())
        return false;
    // Stored columns first, in their order; columns the layout does not know
    // keep their order after them.
    QList<int> order;
    for (const QJsonValue& v : root.value(QStringLiteral("columns")).toArray()) {
        const QJsonObject o = v.toObject();
        const int c = columnByName(o.value(QStringLiteral("name")).toString());
        if (c < 0 || order.contains(c))
            continue;
        order << c;
        // A width the user set is kept as it is; any other stored width
        // (those of layouts saved before the mark, too) is the column's
        // least width, and it widens to its texts.
        const int width = o.value(QStringLiteral("width")).toInt();
        if (width > 0 && o.value(QStringLiteral("user")).toBool())
            setUserColumnWidth(c, width);
        else if (width > 0)
            setColumnWidth(c, width);
        m_header->setSectionHidden(c, !o.value(QStringLiteral("visible")).toBool(true));
    }
    for (int c : columnsInOrder()) {
        if (!order.contains(c))
            order << c;
    }
    for (int i = 0; i < order.size(); ++i)
        moveColumn(order[i], i);

    QList<int> groups;
    for (const QJsonValue& v : root.value(QStringLiteral("groups")).toArray()) {
        const int c = columnByName(v.toString());
        if (c >= 0)
            groups << c;
    }
    QList<TGridModel::SortKey> sort;
    for (const QJsonValue& v : root.value(QStringLiteral("sort")).toArray()) {
        const QJsonObject o = v.toObject();
        const int c = columnByName(o.value(QStringLiteral("name")).toString());
        if (c >= 0)
            sort << TGridModel::SortKey{c, o.value(QStringLiteral("descending")).toBool() ? Qt::DescendingOrder
                                                                                         : Qt::AscendingOrder};
    }
    m_model->beginUpdate();
    m_model->setGrouping(groups);
    m_model->setSorting(sort);
    m_model->endUpdate();
    m_footer->update();
    refreshChooser();
    return true;
}
