#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <functional>

class GridView;
namespace db { class Connection; class ResultModel; }

// A grid's own column list over a result: each shown column names the result
// column it takes its data from (found by name when a result arrives), with
// its caption and component name. Rows are the result's rows.
class ColumnMapModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString dataField;      // the result column ("3", "3files", "PPZ", "#Region")
        QString caption;
        QString componentName;  // the grid's column name (tests and layouts find it)
    };

    ColumnMapModel(db::ResultModel* source, QObject* parent = nullptr);

    void setColumns(const QList<Column>& columns);
    const QList<Column>& columns() const { return m_columns; }
    int columnOf(const QString& dataField) const;   // -1 when absent (case-insensitive)
    int sourceColumn(int column) const { return m_map.value(column, -1); }
    db::ResultModel* source() const { return m_source; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void mapColumns();

    db::ResultModel* m_source;
    QList<Column> m_columns;
    QList<int> m_map;
};

// Shows the current user's contact columns on a grid over `model`: the
// user's fields in their order, widths and visibility (a guide field takes its
// "#" text column), the number column at the user's place, and the hidden
// UserColor column. `componentName` names each grid column by its field.
void showUserContactColumns(db::Connection& cn, GridView* grid, ColumnMapModel* model,
                            const std::function<QString(const QString& field)>& componentName);
