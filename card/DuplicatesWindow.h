#pragma once

#include "shell/SingleWindow.h"
#include "platform/db/ResultModel.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>

class QPushButton;
class GridView;

// The columns "Переход к дубликатам" shows of the card's duplicate rows:
// "№" (id_contacts), then one per field under duplicate control or shown
// beside the duplicates, as they were when the window was shown. The rows
// follow the card's data set: a new check reloads them.
class DuplicatesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString field;   // result column
        QString name;    // column name in the grid's layout
        QString caption;
    };
    explicit DuplicatesModel(QObject* parent = nullptr);
    void setSource(db::ResultModel* rows);
    void setColumns(QList<Column> columns);
    db::ResultModel* source() const { return m_rows; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QPointer<db::ResultModel> m_rows;
    QList<Column> m_columns;
    QList<int> m_sourceColumns;   // result column of each column, -1 when absent
    void mapColumns();
};

// "Переход к дубликатам": the other contacts the card's duplicate check
// found, one row per folder link; a click takes the main window to the
// row's folder and contact (and the card follows). Modeless, stays on top.
class DuplicatesWindow : public QWidget, public SingleWindow<DuplicatesWindow> {
    Q_OBJECT
public:
    explicit DuplicatesWindow(QWidget* parent = nullptr);

    // Creates the window when missing and shows it over the card's rows.
    static DuplicatesWindow* showFor(db::ResultModel* rows);

    void prepareOnShow();
    void mainDBGridClick();
    void bbSaveClick();
    void updateTexts();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    GridView* mainDBGrid = nullptr;
    QPushButton* bbSave = nullptr;
    DuplicatesModel* model = nullptr;
    QString strrsNumber;
};

