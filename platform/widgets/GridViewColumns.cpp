// The columns of a GridView: names, order, visibility and widths (fitted
// to their texts until the user sets them), and the layout kept in the
// settings store.
#include "platform/widgets/GridView.h"

#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridViewParts.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QScreen>
#include <QStyle>
#include <QPixmap>
#include <QSet>
#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <typeinfo>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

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

QString GridView::columnName(int column) const
{
    QAbstractItemModel* src = sourceModel();
    if (!src)
        return QString();
    const QString user = src->headerData(column, Qt::Horizontal, Qt::UserRole).toString();
    return user.isEmpty() ? src->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() : user;
}

int GridView::columnByName(const QString& name) const
{
    const int cols = m_model->columnCount();
    for (int c = 0; c < cols; ++c) {
        if (columnName(c).compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

QString GridView::columnCaption(int column) const
{
    return sourceModel() ? sourceModel()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()
                         : QString();
}

QList<int> GridView::columnsInOrder() const
{
    QList<int> out;
    for (int v = 0; v < header()->count(); ++v)
        out << header()->logicalIndex(v);
    return out;
}

void GridView::moveColumn(int column, int visualIndex)
{
    const int from = header()->visualIndex(column);
    if (from >= 0 && visualIndex >= 0 && visualIndex < header()->count() && from != visualIndex)
        header()->moveSection(from, visualIndex);
}

void GridView::setColumnVisible(int column, bool visible)
{
    const bool shown = visible && header()->isSectionHidden(column);
    header()->setSectionHidden(column, !visible);
    if (shown)
        fitColumn(column, true);
    m_footer->update();
    refreshChooser();
}

bool GridView::isColumnVisible(int column) const
{
    return column >= 0 && column < header()->count() && !header()->isSectionHidden(column);
}

void GridView::setColumnWidth(int column, int width)
{
    if (column < 0)
        return;
    // The columns of a model just set may not have reached the header yet:
    // the width waits for them by the column's name.
    const QString name = columnName(column).toLower();
    m_userWidths.remove(name);
    m_leastWidths.insert(name, width);
    if (column >= header()->count())
        return;
    header()->resizeSection(column, width);
    fitColumn(column, false);
}

void GridView::setUserColumnWidth(int column, int width)
{
    if (column < 0 || column >= header()->count() || width <= 0)
        return;
    m_userWidths.insert(columnName(column).toLower());
    header()->resizeSection(column, width);
}

bool GridView::isColumnWidthSetByUser(int column) const
{
    return m_userWidths.contains(columnName(column).toLower());
}

namespace {

// A cell of plain text: one line in the view's font, nothing beside it (no
// picture, no check box, no wrapping) and no trailing blank, which a line
// leaves out of its width. The style sizes such a cell by the width of its
// text alone, so of cells like it the widest text makes the widest cell.
bool plainText(QStringView t)
{
    if (!t.isEmpty() && t.back().isSpace())
        return false;
    for (const QChar ch : t) {
        const char16_t u = ch.unicode();
        if (u < 0x20 || u == 0x9C || u == QChar::LineSeparator || u == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

// What a cell's width depends on, read with one request for the roles that
// decide it: the text the grid's delegate shows and its font (the view's,
// or the cell's own resolved against it), and its picture. `plain`: a cell
// of plain text alone (see plainText), sized by its text's width.
// `picture`: for a cell whose width follows from its text, font and picture
// alone (an icon or pixmap, no check box, no size of its own), the
// picture's cache key, which every cell showing that picture shares; 0 for
// a cell that must be sized by itself.
struct CellLook {
    QString text;
    QFont font;
    bool plain = false;
    qint64 picture = 0;
};

void lookOfCell(const GridDelegate& delegate, const QModelIndex& index, const QFont& viewFont, const QLocale& locale,
                CellLook* look)
{
    const GridModel::ShownValues shown(qobject_cast<const GridModel*>(index.model()));
    std::array<QModelRoleData, 5> roles = {QModelRoleData(Qt::SizeHintRole), QModelRoleData(Qt::FontRole),
                                           QModelRoleData(Qt::CheckStateRole), QModelRoleData(Qt::DecorationRole),
                                           QModelRoleData(Qt::DisplayRole)};
    index.multiData(roles);
    auto given = [](const QModelRoleData& d) { return d.data().isValid() && !d.data().isNull(); };
    look->plain = false;
    look->picture = 0;
    if (roles[0].data().isValid() || given(roles[2]))
        return;
    look->font = given(roles[1]) ? qvariant_cast<QFont>(roles[1].data()).resolve(viewFont) : viewFont;
    look->text.clear();
    if (given(roles[4]))
        look->text = delegate.displayText(roles[4].data(), locale);
    if (!given(roles[3])) {
        look->plain = plainText(look->text);
        return;
    }
    const QVariant& picture = roles[3].data();
    if (picture.userType() == QMetaType::QIcon)
        look->picture = qvariant_cast<QIcon>(picture).cacheKey();
    else if (picture.userType() == QMetaType::QPixmap)
        look->picture = qvariant_cast<QPixmap>(picture).cacheKey();
}

// The widths of texts in one font, without shaping each text where the
// font's characters add up. A character is as wide as the text of it alone;
// a text of Latin and Cyrillic letters, digits and punctuation whose every
// neighbouring pair shapes to the sum of its two characters (no kerning or
// ligature between them) is as wide as the sum of its characters. Any other
// text is shaped whole. The characters and pairs measured stay known for the
// font, so a page of rows like the last costs little more than its sums.
class TextWidths {
public:
    explicit TextWidths(const QFont& font) : m_metrics(font), m_known(known(font, m_metrics)) {}

    qreal width(QStringView text)
    {
        const QChar* s = text.constData();
        const qsizetype n = text.size();
        qreal sum = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = s[i].unicode();
            if (!simple(c) || (i > 0 && !additive(s[i - 1].unicode(), c)))
                return shapedWidth(text);
            sum += advance(c);
        }
        return sum;
    }

private:
    // The simple characters (see simple()) all lie below this one.
    static constexpr char16_t kSimpleEnd = 0x530;
    // Pairs of printable ASCII and basic Cyrillic letters, the most of what
    // a grid shows, are looked up by their place in a table.
    static constexpr int kTablePairChars = 96 + 96;
    struct Known {
        // The advance of each simple character; below 0 while not measured.
        std::vector<qreal> advances = std::vector<qreal>(kSimpleEnd, -1.0);
        // Of table pairs (see tableIndex): 0 not measured, 1 shapes to the
        // sum of its characters, 2 does not.
        std::vector<quint8> tablePairs = std::vector<quint8>(kTablePairChars * kTablePairChars, 0);
        QHash<quint32, bool> pairs;   // other pairs, (first << 16) | second: shapes to the sum
    };

    // A character's place in the pair table; -1 for one outside it.
    static int tableIndex(char16_t c)
    {
        if (c >= 0x20 && c < 0x80)
            return c - 0x20;
        if (c >= 0x400 && c < 0x460)
            return 96 + (c - 0x400);
        return -1;
    }

    // What is known of a font's widths (fonts of the views on this thread),
    // at the resolution it is measured in now. A map whose values stay in
    // place: a grid measures in a few fonts at once.
    static Known& known(const QFont& font, const QFontMetricsF& metrics)
    {
        thread_local std::unordered_map<QString, Known> fonts;
        // The font asked for last, found again without making its key: a
        // fit asks for the view's font once for each column.
        struct Last {
            QFont font;
            qreal height = -1;
            qreal average = -1;
            Known* known = nullptr;
        };
        thread_local Last last;
        const qreal height = metrics.height();
        const qreal average = metrics.averageCharWidth();
        if (last.known && last.height == height && last.average == average && last.font == font)
            return *last.known;
        Known& k = fonts[font.key() + QLatin1Char('|') + QString::number(std::bit_cast<quint64>(height), 16)
                         + QLatin1Char('|') + QString::number(std::bit_cast<quint64>(average), 16)];
        last = Last{font, height, average, &k};
        return k;
    }

    // Characters that a line lays out one after another, each with its own
    // advance: printable Latin and Cyrillic, digits, blanks and punctuation
    // (no control, combining or zero-width character, no soft hyphen).
    static bool simple(char16_t c)
    {
        return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c < 0x250 && c != 0xAD) || (c >= 0x400 && c < 0x483)
               || (c >= 0x48A && c < 0x530);
    }

    // Of a simple character.
    qreal advance(char16_t c)
    {
        qreal& w = m_known.advances[c];
        if (w < 0)
            w = m_metrics.horizontalAdvance(QString(QChar(c)));
        return w;
    }

    // Of two simple characters.
    bool additive(char16_t a, char16_t b)
    {
        const int ia = tableIndex(a), ib = tableIndex(b);
        if (ia >= 0 && ib >= 0) {
            quint8& known = m_known.tablePairs[size_t(ia * kTablePairChars + ib)];
            if (known == 0)
                known = measuredAdditive(a, b) ? 1 : 2;
            return known == 1;
        }
        const quint32 key = (quint32(a) << 16) | b;
        const auto it = m_known.pairs.constFind(key);
        if (it != m_known.pairs.constEnd())
            return *it;
        const bool sums = measuredAdditive(a, b);
        m_known.pairs.insert(key, sums);
        return sums;
    }

    // Of a text shaped whole: a text met again (a column repeats its
    // values) is shaped once.
    qreal shapedWidth(QStringView view)
    {
        const QString text = view.toString();
        const auto it = m_shaped.constFind(text);
        if (it != m_shaped.constEnd())
            return *it;
        const qreal w = m_metrics.horizontalAdvance(text);
        m_shaped.insert(text, w);
        return w;
    }

    bool measuredAdditive(char16_t a, char16_t b)
    {
        const QChar pair[2] = {QChar(a), QChar(b)};
        return m_metrics.horizontalAdvance(QString(pair, 2)) == advance(a) + advance(b);
    }

    QFontMetricsF m_metrics;
    Known& m_known;
    QHash<QString, qreal> m_shaped;
};

// The text a cell shows that shows a result's value alone (see
// db::ResultCells), read from the value's bytes for the kinds whose shown
// text follows from them: text (its UTF-8 of one- and two-byte characters,
// which covers Latin and Cyrillic), whole numbers (the server writes them as
// the grid does), fractions and date-times (as the grid shows them: see
// GridModel::ShownValues). The text stays in the reader until its next
// cell; false for any other value, which is then read through the model.
class ResultCellText {
public:
    bool read(const db::ResultSet& rs, int row, int column, QStringView* text)
    {
        if (rs.isNull(row, column)) {
            *text = QStringView();
            return true;
        }
        const QByteArrayView bytes = rs.rawText(row, column);
        switch (rs.columnOid(column)) {
        case db::pgtype::Int2:
        case db::pgtype::Int4:
        case db::pgtype::Int8:
        case db::pgtype::Oid:
            return utf16(bytes, text);
        case db::pgtype::Float4:
        case db::pgtype::Float8:
        case db::pgtype::Numeric:
            m_owned = datecodec::numberText(QByteArray::fromRawData(bytes.data(), bytes.size()).toDouble());
            *text = m_owned;
            return true;
        case db::pgtype::Timestamp:
        case db::pgtype::TimestampTz: {
            QDate date;
            QTime time;
            if (!rs.localFields(row, column, &date, &time))
                return false;
            m_owned = datecodec::dateTimeText(QDateTime(date, time, Qt::UTC));
            *text = m_owned;
            return true;
        }
        default:
            return rs.columnType(column).id() == QMetaType::QString && utf16(bytes, text);
        }
    }

private:
    // UTF-8 of characters below U+0800 into `m_units`; false for any other
    // (or a text longer than the buffer, or not UTF-8).
    bool utf16(QByteArrayView bytes, QStringView* text)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        const qsizetype n = bytes.size();
        qsizetype out = 0;
        for (qsizetype i = 0; i < n; ++i) {
            if (out == qsizetype(m_units.size()))
                return false;
            const unsigned char b = p[i];
            if (b < 0x80) {
                m_units[size_t(out++)] = char16_t(b);
            } else if (b >= 0xC2 && b <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
                m_units[size_t(out++)] = char16_t(((b & 0x1F) << 6) | (p[i + 1] & 0x3F));
                ++i;
            } else {
                return false;
            }
        }
        *text = QStringView(m_units.data(), out);
        return true;
    }

    std::array<char16_t, 256> m_units;
    QString m_owned;
};

} // namespace

// The width a column's texts need: its caption, and the texts of the first
// rows shown (a sample: the whole result is never measured). Cells of plain
// text are measured by their font's widths (no line layout for each, no
// shaping where the characters add up), and only the widest of them is
// sized through the style; cells with a picture are sized by their delegate
// once for each picture, text and font; every other cell by its delegate.
int GridView::textWidth(int column) const
{
    const int captionWidth = m_header->captionWidth(column);
    const auto known = m_header->cellWidths.constFind(column);
    if (known != m_header->cellWidths.constEnd())
        return qMax(captionWidth, *known);
    const int cellsWidth = cellsTextWidth(column, 0, qMin(m_model->displayRowCount(), kFitSampleRows));
    m_header->cellWidths.insert(column, cellsWidth);
    return qMax(captionWidth, cellsWidth);
}

// The width the texts of `rows` rows shown from display row `first` need in
// a column (margin included, at most the widest a fit makes a column).
int GridView::cellsTextWidth(int column, int first, int rows) const
{
    int widest = 0;
    if (rows > 0) {
        QAbstractItemDelegate* delegate = m_tree->itemDelegateForColumn(column);
        if (!delegate)
            delegate = m_tree->itemDelegate();
        const auto* own = dynamic_cast<const GridDelegate*>(delegate);
        QStyleOptionViewItem option;
        option.initFrom(m_tree);
        option.font = m_tree->font();
        option.fontMetrics = m_tree->fontMetrics();
        option.features = QStyleOptionViewItem::HasDisplay;
        // The widths of each font the plain cells show (the view's, and a
        // few of the cells' own, such as bold), looked up with its first cell.
        std::list<std::pair<QFont, TextWidths>> widths;
        auto widthsOf = [&](const QFont& font) -> TextWidths& {
            auto fontWidths =
                std::find_if(widths.begin(), widths.end(), [&](const auto& w) { return w.first == font; });
            if (fontWidths == widths.end())
                fontWidths = widths.emplace(widths.end(), font, TextWidths(font));
            return fontWidths->second;
        };
        int widestPlainRow = -1;   // a source row
        qreal widestPlainText = -1;
        // Cells that show a result's value alone, under the grid's own
        // delegate (whose texts are the grid's), are read from the result.
        const db::ResultCells* resultCells = own && typeid(*own) == typeid(GridDelegate)
                                                 ? dynamic_cast<const db::ResultCells*>(sourceModel())
                                                 : nullptr;
        ResultCellText resultText;
        const QLocale locale;
        // One picture is as wide wherever it stands: the cells showing it
        // with the same text in the same font are measured once.
        QSet<QString> measuredPictures;
        CellLook look;
        // The key of a cell's own font (such as bold), made once for a run
        // of cells in it; empty for the view's font.
        QFont keyedFont;
        QString fontKey;
        auto keyOfFont = [&](const QFont& font) -> const QString& {
            static const QString none;
            if (font == option.font)
                return none;
            if (fontKey.isEmpty() || !(keyedFont == font)) {
                fontKey = font.key() + QChar(0x1f);
                keyedFont = font;
            }
            return fontKey;
        };
        for (int p = first; p < first + rows; ++p) {
            const int sourceRow = m_model->sourceRowAt(p);
            // A plain text's width is a sum of known widths (or shaped
            // once): cheaper than finding out whether the same text was
            // measured already.
            auto measurePlain = [&](const QFont& font, QStringView text) {
                const qreal w = widthsOf(font).width(text);
                if (w > widestPlainText) {
                    widestPlainText = w;
                    widestPlainRow = sourceRow;
                }
            };
            if (resultCells) {
                int resultRow = 0, resultColumn = 0;
                const db::ResultSet* rs = resultCells->plainResultCell(sourceRow, column, &resultRow, &resultColumn);
                QStringView text;
                if (rs && resultText.read(*rs, resultRow, resultColumn, &text) && plainText(text)) {
                    measurePlain(option.font, text);
                    continue;
                }
            }
            const QModelIndex index = m_model->indexForSourceRow(sourceRow, column);
            if (!index.isValid())
                continue;
            if (own)
                lookOfCell(*own, index, option.font, locale, &look);
            if (own && look.plain) {
                measurePlain(look.font, look.text);
                continue;
            }
            if (own && look.picture != 0) {
                const qsizetype known = measuredPictures.size();
                measuredPictures.insert(QString::number(look.picture, 16) + QChar(0x1f) + keyOfFont(look.font)
                                        + look.text);
                if (measuredPictures.size() == known)
                    continue;   // a cell just like it was measured
            }
            widest = qMax(widest, delegate->sizeHint(option, index).width());
        }
        if (widestPlainRow >= 0)
            widest = qMax(widest, delegate->sizeHint(option, m_model->indexForSourceRow(widestPlainRow, column)).width());
    }
    return qMin(widest + kFitCellMargin, kFitMaxWidth);
}

void GridView::fitColumn(int column, bool growOnly)
{
    const QString name = columnName(column).toLower();
    if (m_userWidths.contains(name))
        return;
    int width = qMax(textWidth(column), m_leastWidths.value(name, 0));
    if (growOnly)
        width = qMax(width, header()->sectionSize(column));
    if (width != header()->sectionSize(column))
        header()->resizeSection(column, width);
}

void GridView::fitColumns()
{
    const int columns = header()->count();
    if (columns == 0 || !sourceModel())
        return;
    // New columns take the width their texts need; rows read later (another
    // block, a new sort) only widen them, so the columns do not jump.
    const bool fresh = m_fittedColumns != columns;
    m_fittedColumns = columns;
    for (int c = 0; c < columns; ++c)
        if (!header()->isSectionHidden(c))
            fitColumn(c, !fresh);
}

// A result read in blocks is fitted to its first rows only: rows shown
// later (another block, its end) widen a column whose texts they cut, as
// the first rows' texts widen it, unless the user set its width.
void GridView::widenColumnsToShownRows()
{
    if (!m_model->sourceReadInBlocks() || !isVisible())
        return;
    const QModelIndex top = m_tree->indexAt(QPoint(0, 0));
    if (!top.isValid())
        return;
    const int first = m_model->displayPosition(m_model->sourceRow(top));
    const QModelIndex bottom = m_tree->indexAt(QPoint(0, m_tree->viewport()->height() - 1));
    const int last = bottom.isValid() ? m_model->displayPosition(m_model->sourceRow(bottom)) : m_model->displayRowCount() - 1;
    if (first < 0 || last < first)
        return;
    for (int c = 0; c < header()->count(); ++c) {
        if (header()->isSectionHidden(c) || isColumnWidthSetByUser(c))
            continue;
        const int width = cellsTextWidth(c, first, last - first + 1);
        if (width > header()->sectionSize(c))
            header()->resizeSection(c, width);
    }
}

int GridView::columnWidth(int column) const
{
    return header()->sectionSize(column);
}

int GridView::widenWindowToColumns()
{
    QWidget* w = window();
    // A window not shown yet lays its widgets out here, so that the grid's
    // width is the one it opens with; the view inside the grid is laid out
    // only once shown, so the room is measured on the grid.
    if (!w->isVisible() && w->layout())
        w->layout()->setGeometry(w->rect());
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    const int room = (w->isVisible() ? m_tree->width() : width() - margins.left() - margins.right())
                     - 2 * m_tree->frameWidth() - m_tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_tree);
    const int shortBy = header()->length() - room;
    if (shortBy <= 0)
        return 0;
    int widest = w->width() + shortBy;
    if (const QScreen* screen = w->screen())
        widest = qMin(widest, screen->availableGeometry().width() - (w->frameGeometry().width() - w->width()));
    if (widest <= w->width())
        return 0;
    const int grown = widest - w->width();
    w->resize(widest, w->height());
    return grown;
}

int GridView::focusedColumn() const
{
    const QModelIndex cur = m_tree->currentIndex();
    return cur.isValid() ? cur.column() : -1;
}

// ---------------------------------------------------------------- layout

void GridView::saveLayout(const QString& registryKey) const
{
    // A grid that shows no result yet has no layout of its own: what the
    // user left stays stored for the first result.
    if (header()->count() == 0)
        return;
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
    for (const GridModel::SortKey& k : m_model->sorting()) {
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

bool GridView::restoreLayout(const QString& registryKey)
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
        header()->setSectionHidden(c, !o.value(QStringLiteral("visible")).toBool(true));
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
    QList<GridModel::SortKey> sort;
    for (const QJsonValue& v : root.value(QStringLiteral("sort")).toArray()) {
        const QJsonObject o = v.toObject();
        const int c = columnByName(o.value(QStringLiteral("name")).toString());
        if (c >= 0)
            sort << GridModel::SortKey{c, o.value(QStringLiteral("descending")).toBool() ? Qt::DescendingOrder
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
