/*
 * Keeps a filter's condition rows for a Qt view and parses their stored values and dates. m_rows
 * is the full list and m_shown holds the positions in it that the grid displays, so a shown row
 * number goes through m_shown before it reaches a FilterRow. The two must stay in step: setRows
 * rebuilds m_shown inside a model reset, while append extends it in place. Edits from the view
 * arrive through setData and are announced by rowChanged.
 */
#include "reports/FilterRows.h"

FilterRowsModel::FilterRowsModel(QObject* parent) : QAbstractTableModel(parent) {}

void FilterRowsModel::setRows(const QList<FilterRow>& rows)
{
    beginResetModel();
    m_rows = rows;
    m_shown.clear();
    for (int i = 0; i < m_rows.size(); ++i)
        if (!m_filterOn || m_rows[i].step == m_step)
            m_shown << i;
    endResetModel();
}

// Passes the unchanged list back through setRows, so views get a full reset and should not count
// on keeping their selection or current row.
void FilterRowsModel::refilter()
{
    setRows(m_rows);
}

// Also switches the filter on, even if setFilterOn(false) came before.
void FilterRowsModel::setStepFilter(int step)
{
    m_step = step;
    m_filterOn = true;
    refilter();
}

// m_step is kept while the filter is off, so switching it on again returns to the same step.
void FilterRowsModel::setFilterOn(bool on)
{
    m_filterOn = on;
    refilter();
}

int FilterRowsModel::maxStep() const
{
    int m = 0;
    for (const FilterRow& r : m_rows)
        m = qMax(m, r.step);
    return m;
}

void FilterRowsModel::rowChanged(int shown)
{
    emit dataChanged(index(shown, 0), index(shown, ColumnCount - 1));
}

int FilterRowsModel::append(const FilterRow& r)
{
    // Decided before the list changes, because beginInsertRows must be called before the insertion
    // and only for a row the view will see.
    const bool shown = !m_filterOn || r.step == m_step;
    if (shown)
        beginInsertRows(QModelIndex(), m_shown.size(), m_shown.size());
    m_rows << r;
    if (!shown)
        return -1;
    m_shown << m_rows.size() - 1;
    endInsertRows();
    return m_shown.size() - 1;
}

void FilterRowsModel::removeShown(int shown)
{
    if (shown < 0 || shown >= m_shown.size())
        return;
    // The position is translated first, since removal shifts the later rows and leaves m_shown
    // outdated until refilter rebuilds it.
    const int at = m_shown.at(shown);
    m_rows.removeAt(at);
    refilter();
}

QString FilterRowsModel::crText(const FilterRow& r)
{
    if (r.deltaDay > 0)
        return r.cr + QLatin1Char('+') + QString::number(r.deltaDay);
    // A negative number brings its own minus sign: {ДатаВремя} with -3 reads {ДатаВремя}-3, and
    // with 3 the plus is added by hand.
    if (r.deltaDay < 0)
        return r.cr + QString::number(r.deltaDay);
    return r.cr;
}

int FilterRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_shown.size();
}

int FilterRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FilterRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const FilterRow& r = row(index.row());
    if (index.column() == ColParam) {
        if (role == Qt::CheckStateRole)
            return r.param ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (index.column()) {
    case ColField: return r.field;
    case ColIfing: return r.ifing;
    // The offset appears in the displayed text only; an editor gets the bare value.
    case ColCr: return role == Qt::DisplayRole ? crText(r) : r.cr;
    case ColAndField: return r.andField;
    case ColParamType: return r.paramType;
    default: return {};
    }
}

QVariant FilterRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const captions[] = {"Столбец", "Критерий", "Второе выражение", "Операция между строками",
                                           "Параметр", "Тип параметра"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(captions[section]) : QVariant();
}

Qt::ItemFlags FilterRowsModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.column() == ColParam)
        return f | Qt::ItemIsUserCheckable;
    return f | Qt::ItemIsEditable;
}

bool FilterRowsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return false;
    FilterRow& r = row(index.row());
    if (index.column() == ColParam && role == Qt::CheckStateRole) {
        r.param = value.toInt() == Qt::Checked;
    } else if (role == Qt::EditRole) {
        switch (index.column()) {
        case ColField: r.field = value.toString(); break;
        case ColIfing: r.ifing = value.toString(); break;
        case ColAndField: r.andField = value.toString(); break;
        case ColParamType: r.paramType = value.toString(); break;
        default: return false;   // the value is written by its pickers only
        }
    } else {
        return false;
    }
    rowChanged(index.row());
    return true;
}

QString filterValueText(const QString& stored)
{
    QString v = stored.trimmed();
    // Each end loses one apostrophe at most, so ''x'' becomes 'x'. A lone apostrophe is used up
    // here and leaves an empty text.
    if (v.startsWith(QLatin1Char('\'')))
        v.remove(0, 1);
    if (v.endsWith(QLatin1Char('\'')))
        v.chop(1);
    return v;
}

QDate filterDateFromText(const QString& text)
{
    QString t = text.trimmed();
    t.remove(QLatin1Char('\''));
    t.replace(QLatin1Char('/'), QLatin1Char('.')).replace(QLatin1Char('-'), QLatin1Char('.'));
    const QStringList parts = t.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return {};
    bool okD = false, okM = false, okY = false;
    const int d = parts[0].toInt(&okD), m = parts[1].toInt(&okM);
    int y = parts[2].toInt(&okY);
    // A missing or non-numeric part is refused, and so is a year of three digits or of more than
    // four.
    if (!okD || !okM || !okY || parts[2].size() == 3 || parts[2].size() > 4)
        return {};
    // Short years pivot at 50: 5/3/49 is 5 March 2049 and 5/3/50 is 5 March 1950. An impossible
    // day such as 31.2.2024 comes out as an invalid QDate.
    if (parts[2].size() <= 2)
        y += y < 50 ? 2000 : 1900;
    return QDate(y, m, d);
}
