// How a GridModel orders, groups and totals its rows: the sort keys of a
// column read once per rebuild, a stable sort over them, groups as ranges of
// the sorted rows, and the totals of the footers.
#include "platform/widgets/GridModel.h"

#include "platform/db/ResultModel.h"
#include "platform/db/ResultSet.h"

#include <QCollator>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <algorithm>
#include <functional>
#include <vector>

namespace {

// A value reduced to what ordering needs: null, a number (dates as numbers) or text.
enum KeyKind : quint8 { NullKey = 0, NumberKey = 1, TextKey = 2 };

// Gives the number that orders a value on one scale, or false when the value has to be compared as
// text; *out is then left as it was. Days are multiplied by 86400000, the milliseconds of a day,
// so that a date and a timestamp compare directly. The caller has to sort out nulls first, since a
// null number would convert to 0.
bool numericKey(const QVariant& v, double* out)
{
    if (db::isNumericType(v.metaType()) || v.metaType().id() == QMetaType::Bool
        || v.metaType().id() == QMetaType::Char || v.metaType().id() == QMetaType::SChar
        || v.metaType().id() == QMetaType::UChar) {
        *out = v.toDouble();
        return true;
    }
    switch (v.metaType().id()) {
    case QMetaType::QDate:
        *out = double(v.toDate().toJulianDay()) * 86400000.0;
        return true;
    case QMetaType::QDateTime: {
        // Date and time are taken as the value itself shows them, with no conversion to UTC.
        const QDateTime dt = v.toDateTime();
        *out = double(dt.date().toJulianDay()) * 86400000.0 + dt.time().msecsSinceStartOfDay();
        return true;
    }
    case QMetaType::QTime:
        *out = v.toTime().msecsSinceStartOfDay();
        return true;
    default:
        return false;
    }
}

// Parallel arrays indexed by source row, not by sorted position, so hidden rows have their slots
// too. A default-made object, with an empty kind, stands for a column that does not exist, and the
// sort in rebuild() passes over it.
struct ColumnKeys {
    std::vector<quint8> kind;
    std::vector<double> number;
    std::vector<QCollatorSortKey> text;   // filled only when the column holds text
    bool hasText = false;
};

// a and b are source rows; the result is negative, zero or positive. Different kinds are decided
// by the kind alone, so nulls come before numbers and numbers before text. Two nulls are equal,
// which also puts them into one group.
int compareKeys(const ColumnKeys& k, int a, int b)
{
    const quint8 ka = k.kind[size_t(a)], kb = k.kind[size_t(b)];
    if (ka != kb)
        return ka < kb ? -1 : 1;
    if (ka == NumberKey) {
        const double x = k.number[size_t(a)], y = k.number[size_t(b)];
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (ka == TextKey)
        return k.text[size_t(a)].compare(k.text[size_t(b)]);
    return 0;
}

// ISO text of a date, a time or a timestamp as the server sends it
// ("2024-05-01 12:30:45.123456+03") -> a number in the order of the values.
bool isoKey(QStringView s, unsigned oid, double* out)
{
    // Reads exactly n digits starting at from. Text that is too short or holds another character
    // gives false and leaves *v alone, so callers need no length checks of their own.
    auto digits = [&](int from, int n, int* v) {
        if (from + n > s.size())
            return false;
        int r = 0;
        for (int i = from; i < from + n; ++i) {
            const char16_t c = s[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            r = r * 10 + (c - u'0');
        }
        *v = r;
        return true;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, pos = 0;
    double days = 0;
    // Fields are found by position: the date at 0, 5 and 8, the time from 11. A bare time has no
    // date part, so pos and days stay 0. Text such as "infinity" fails at the first digit, and
    // readKeys then treats it as text.
    if (oid != db::pgtype::Time) {
        if (!digits(0, 4, &y) || !digits(5, 2, &mo) || !digits(8, 2, &d))
            return false;
        days = double(QDate(y, mo, d).toJulianDay());
        pos = 11;
        if (oid == db::pgtype::Date) {
            *out = days * 86400000.0;
            return true;
        }
    }
    if (!digits(pos, 2, &h) || !digits(pos + 3, 2, &mi) || !digits(pos + 6, 2, &sec))
        return false;
    // For 12:30:45 this is ((12 * 60 + 30) * 60 + 45) * 1000 = 45045000.
    double ms = ((h * 60.0 + mi) * 60.0 + sec) * 1000.0;
    pos += 8;
    if (pos < s.size() && s[pos] == u'.') {
        // The first digit of the fraction is worth 100 ms and each next one a tenth of that:
        // ".123456" adds 123.456 ms. The loop ends at the first character that is not a digit, so
        // a zone such as "+03" does not enter the key.
        double scale = 100;
        for (++pos; pos < s.size() && s[pos].isDigit(); ++pos, scale /= 10)
            ms += (s[pos].unicode() - u'0') * scale;
    }
    *out = days * 86400000.0 + ms;
    return true;
}

// The keys of one column: numbers for numbers, dates and times, text
// otherwise. Over a database result the server's text is read directly:
// turning every value into a QVariant costs far more than the ordering itself.
ColumnKeys readKeys(const QAbstractItemModel* model, int column, int rows, const QCollator* collator)
{
    ColumnKeys k;
    // resize() fills with zeros, so every row starts as NullKey and stays so unless a branch below
    // gives it a key.
    k.kind.resize(size_t(rows));
    k.number.resize(size_t(rows));
    std::vector<QString> texts;
    // Without a collator the text is dropped and the row stays NullKey: computeTotals reads its
    // keys this way and needs numbers only. With one, the texts are allocated for all rows at the
    // first text met, so a purely numeric column never pays for them.
    auto addText = [&](int r, QString t) {
        if (!collator)
            return;
        if (!k.hasText) {
            texts.resize(size_t(rows));
            k.hasText = true;
        }
        k.kind[size_t(r)] = TextKey;
        texts[size_t(r)] = std::move(t);
    };
    // A result model is read through its raw texts (its rows may be kept in
    // blocks and in an order of their own, so they are read by model row).
    const auto* result = qobject_cast<const db::ResultModel*>(model);
    const db::ResultModel* rs = result && result->result() ? result : nullptr;
    const unsigned oid = rs ? rs->result()->columnOid(column) : 0;
    const QMetaType type = rs ? rs->result()->columnType(column) : QMetaType();
    const bool temporal = rs && GridModel::isDateType(type);
    const bool numeric = rs && (GridModel::isNumericType(type) || type.id() == QMetaType::Bool);
    for (int r = 0; r < rows; ++r) {
        // Other column types of a result go the slower way through QVariant below, as do all cells
        // of other models.
        if (rs && (temporal || numeric || type.id() == QMetaType::QString)) {
            if (rs->isNull(r, column)) {
                k.kind[size_t(r)] = NullKey;
                continue;
            }
            const QString t = rs->text(r, column);
            double d = 0;
            bool ok = false;
            if (temporal)
                ok = isoKey(t, oid, &d);
            else if (type.id() == QMetaType::Bool)
                ok = true, d = t.startsWith(QLatin1Char('t')) ? 1 : 0;
            else if (numeric)
                d = t.toDouble(&ok);
            // A text that does not parse is still ordered, as text after the numbers, instead of
            // being taken for 0.
            if (ok) {
                k.kind[size_t(r)] = NumberKey;
                k.number[size_t(r)] = d;
            } else {
                addText(r, t);
            }
            continue;
        }
        const QVariant v = model->index(r, column).data(Qt::DisplayRole);
        double d = 0;
        if (v.isNull()) {
            k.kind[size_t(r)] = NullKey;
        } else if (numericKey(v, &d)) {
            k.kind[size_t(r)] = NumberKey;
            k.number[size_t(r)] = d;
        } else {
            addText(r, v.toString());
        }
    }
    // hasText is set only when there is a collator, so it can be used here without a check. Nulls
    // and numbers get the key of an empty string to keep the text array indexable by source row.
    if (k.hasText) {
        k.text.reserve(size_t(rows));
        for (int r = 0; r < rows; ++r)
            k.text.push_back(collator->sortKey(texts[size_t(r)]));
    }
    return k;
}

} // namespace

void GridModel::rebuild()
{
    // Groups and totals need every row of a source read block by block, and
    // so does sorting one that the server does not sort.
    if (!m_grouping.isEmpty() || !m_footerKinds.isEmpty() || !m_groupKinds.isEmpty()
        || (!m_sort.isEmpty() && !sourcePartial())) {
        // Done ahead of the reset and of the row count below, which must already include the
        // fetched rows.
        ++m_updateDepth;
        fetchAllRows();
        --m_updateDepth;
    }
    // This emits modelAboutToBeReset, on which GridView reads the current row and the expanded
    // groups. It must therefore come before the lists below are cleared.
    beginResetModel();
    m_dirty = false;
    m_order.clear();
    m_positionOf.clear();
    m_groups.clear();
    m_rootGroups.clear();
    m_footerTotals.clear();
    m_groupTotals.clear();

    const int rows = m_source ? m_source->rowCount() : 0;
    const int cols = m_source ? m_source->columnCount() : 0;
    auto valid = [cols](int c) { return c >= 0 && c < cols; };
    // Grouping columns that the source no longer has are dropped for good; without a source that
    // is all of them.
    m_grouping.erase(std::remove_if(m_grouping.begin(), m_grouping.end(), [&](int c) { return !valid(c); }),
                     m_grouping.end());

    // From here on m_order maps a sorted position to a source row. Hidden rows never enter it, so
    // they are missing from groups and totals as well.
    m_order.reserve(size_t(rows));
    for (int r = 0; r < rows; ++r)
        if (!m_hiddenRows.contains(r))
            m_order.push_back(r);

    QList<Qt::SortOrder> orders;
    QList<int> sortCols = effectiveSortColumns(&orders);
    std::vector<ColumnKeys> keys;
    if (rows > 0 && !sortCols.isEmpty()) {
        QCollator collator(QLocale(QLocale::Russian, QLocale::Russia));
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // With numeric mode off digits compare as characters: "10" comes before "9".
        collator.setNumericMode(false);
        for (int c : sortCols)
            keys.push_back(valid(c) ? readKeys(m_source, c, rows, &collator) : ColumnKeys());
        // The sort is stable, so rows equal in all keys keep the order of the source. A missing
        // column still has its empty entry in keys, because keys[i] and orders[i] must speak of
        // the same column.
        std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
            for (size_t i = 0; i < keys.size(); ++i) {
                if (keys[i].kind.empty())
                    continue;
                int c = compareKeys(keys[i], a, b);
                if (c != 0)
                    return orders[int(i)] == Qt::AscendingOrder ? c < 0 : c > 0;
            }
            return false;
        });
    }

    // Groups: level by level, as ranges of the sorted rows (grouped columns
    // are the first sort keys, so equal keys are adjacent).
    const int levels = m_grouping.size();
    if (levels > 0 && !m_order.empty()) {
        // Cuts the sorted positions [first, last) into runs of equal keys of one level, makes a
        // group of each run and cuts that run again for the next level. Level n uses keys[n],
        // which holds only while the grouped columns lead the sort columns.
        std::function<void(int, int, int, int)> build = [&](int parent, int level, int first, int last) {
            const ColumnKeys& k = keys[size_t(level)];
            int start = first;
            auto siblings = [&]() -> QList<int>& {
                return parent < 0 ? m_rootGroups : m_groups[size_t(parent)].children;
            };
            for (int p = first + 1; p <= last; ++p) {
                // p goes up to last itself so that the final run is closed too: keys A A B B B at
                // positions 0 to 4 give [0, 2) at p = 2 and [2, 5) at p = 5.
                if (p < last && compareKeys(k, m_order[size_t(p - 1)], m_order[size_t(p)]) == 0)
                    continue;
                Group g;
                g.parent = parent;
                g.level = level;
                g.first = start;
                g.last = p;
                g.position = siblings().size();
                // The id is the index in m_groups. A parent is stored before its children are
                // built, so its id is always lower, and computeTotals depends on that.
                const int id = int(m_groups.size());
                m_groups.push_back(g);   // may move the parent's list: look it up again
                siblings() << id;
                if (level + 1 < levels)
                    build(id, level + 1, start, p);
                start = p;
            }
        };
        build(-1, 0, 0, int(m_order.size()));
    }
    computeTotals();
    endResetModel();
    emit rowsRebuilt();
}

// Needs m_order and m_groups complete, so rebuild() calls it after grouping. Each column is read
// once; its rows are added to the deepest groups and the sums are then carried upwards.
void GridModel::computeTotals()
{
    if (!m_source)
        return;
    const int cols = m_source->columnCount();
    QList<int> columns;
    for (auto it = m_footerKinds.begin(); it != m_footerKinds.end(); ++it) {
        if (it.key() < cols)
            columns << it.key();
    }
    if (!m_grouping.isEmpty()) {
        for (auto it = m_groupKinds.begin(); it != m_groupKinds.end(); ++it) {
            // A column with both a footer and a group total is listed once, as both come from the
            // same pass.
            if (it.key() < cols && !columns.contains(it.key()))
                columns << it.key();
        }
    }
    const int levels = m_grouping.size();
    const int rows = m_source->rowCount();
    for (int c : columns) {
        // Dates take part in minimum, maximum and the count of values, but their keys are not
        // summed.
        const bool numeric = isNumericType(columnType(c));
        const ColumnKeys keys = readKeys(m_source, c, rows, nullptr);
        std::vector<Totals> groupTotals(m_groups.size());
        Totals total;
        // rows counts each row, values only those with a number key: 5, null and 7 give rows 3,
        // values 2 and sum 12.
        auto add = [&](Totals& t, int sourceRow) {
            ++t.rows;
            if (keys.kind[size_t(sourceRow)] != NumberKey)
                return;
            const double key = keys.number[size_t(sourceRow)];
            // While values is 0 the stored keys mean nothing, so the first value is taken
            // unconditionally; values may grow only after both tests. The strict comparison keeps
            // the first of several equal rows.
            if (t.values == 0 || key < t.minKey) {
                t.minKey = key;
                t.minRow = sourceRow;
            }
            if (t.values == 0 || key > t.maxKey) {
                t.maxKey = key;
                t.maxRow = sourceRow;
            }
            ++t.values;
            if (numeric)
                t.sum += key;
        };
        // The same rules for two partial totals. A part without values must not touch the minimum
        // or maximum, though its rows still count.
        auto combine = [](Totals& into, const Totals& from) {
            if (from.values > 0) {
                if (into.values == 0 || from.minKey < into.minKey) {
                    into.minKey = from.minKey;
                    into.minRow = from.minRow;
                }
                if (into.values == 0 || from.maxKey > into.maxKey) {
                    into.maxKey = from.maxKey;
                    into.maxRow = from.maxRow;
                }
            }
            into.sum += from.sum;
            into.values += from.values;
            into.rows += from.rows;
        };
        if (levels == 0) {
            for (int p : m_order)
                add(total, p);
        } else {
            for (size_t g = 0; g < m_groups.size(); ++g) {
                // Rows are added at the deepest level alone; adding them to outer groups as well
                // would count them twice after combining.
                if (m_groups[g].level == levels - 1) {
                    for (int p = m_groups[g].first; p < m_groups[g].last; ++p)
                        add(groupTotals[g], m_order[size_t(p)]);
                }
            }
            // Children are created after their parents: combine from the end.
            for (size_t g = m_groups.size(); g-- > 0;) {
                // By the time a group is reached all its children have been added to it, so one
                // backward pass serves any depth.
                if (m_groups[g].parent >= 0)
                    combine(groupTotals[size_t(m_groups[g].parent)], groupTotals[g]);
            }
            for (int g : m_rootGroups)
                combine(total, groupTotals[size_t(g)]);
        }
        m_footerTotals.insert(c, total);
        if (levels > 0)
            m_groupTotals.insert(c, std::move(groupTotals));
    }
}
