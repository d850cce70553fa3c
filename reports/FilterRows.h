#pragma once

#include <QAbstractTableModel>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

// One condition row of a filter as the constructor edits it (display form).
struct FilterRow {
    QString field;        // caption of a contact field, or one of the two pseudo-field names
    QString ifing;        // operator text (FILTERS_IFING.ifing)
    QString cr;           // value: 'text', 'd/m/yyyy', {ДатаВремя}, [caption
    QString andField;     // "И (все условия)" / "ИЛИ (одно из условий)"
    int step = 1;
    int deltaDay = 0;
    bool param = false;
    QString paramType;    // FILTERS_PARAMTYPE.FParamType
    QString mguideName;
};

// The constructor's local buffer of every row of the filter; the grid shows
// the rows of one step (the step filter) or, with the filter off, all of them.
// Nothing reaches the database until the filter is saved.
class FilterRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColField, ColIfing, ColCr, ColAndField, ColParam, ColParamType, ColumnCount };

    explicit FilterRowsModel(QObject* parent = nullptr);

    void setRows(const QList<FilterRow>& rows);
    const QList<FilterRow>& allRows() const { return m_rows; }
    void setStepFilter(int step);          // shows that step's rows
    void setFilterOn(bool on);
    bool filterOn() const { return m_filterOn; }
    int step() const { return m_step; }
    int maxStep() const;                   // the highest step of all rows, 0 without rows

    // Rows as shown, from 0.
    FilterRow& row(int shown) { return m_rows[m_shown.at(shown)]; }
    const FilterRow& row(int shown) const { return m_rows[m_shown.at(shown)]; }
    void rowChanged(int shown);
    int append(const FilterRow& r);        // the new row's shown index (-1 when filtered out)
    void removeShown(int shown);

    // The value as the column "Второе выражение" shows it: the stored value
    // and a day offset other than 0 with its sign.
    static QString crText(const FilterRow& r);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    void refilter();

    QList<FilterRow> m_rows;
    QList<int> m_shown;
    int m_step = 1;
    bool m_filterOn = true;
};

// A stored value trimmed and without one leading and one trailing apostrophe.
QString filterValueText(const QString& stored);
// A date typed or stored day first (d.m.yyyy, d/m/yyyy, d-m-yyyy, with two or
// four digits of the year); invalid when the text is no such date.
QDate filterDateFromText(const QString& text);
