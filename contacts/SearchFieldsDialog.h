#pragma once

#include "shell/SingleWindow.h"
#include <QAbstractTableModel>
#include <QDialog>
#include <QList>

class QPushButton;
class GridView;

// The fields offered for the field-by-field search, as the administrator
// ticks them: caption, the table they belong to and "Показывать".
class SearchFieldsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Row {
        QString curName, field;
        int type = 0, level = 0;
        bool visible = false;
        QString f;   // type and level as text: "00", "10", "11"
    };
    using QAbstractTableModel::QAbstractTableModel;
    void setRows(QList<Row> rows);
    const QList<Row>& rows() const { return m_rows; }
    void toggle(int row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<Row> m_rows;
};

// "Поля для поиска": the administrator chooses the inputs of the
// field-by-field search. Modal, stays on top.
class SearchFieldsDialog : public QDialog, public SingleWindow<SearchFieldsDialog> {
    Q_OBJECT
public:
    explicit SearchFieldsDialog(QWidget* parent = nullptr);
    static void run();

    GridView* listGrid = nullptr;
    SearchFieldsModel* model = nullptr;
    QPushButton* bbSave = nullptr;   // "Применить"
    QPushButton* bbExit = nullptr;   // "Выход"

    void prepareOnShow();
    void bbSaveClick();

protected:
    void done(int r) override;
};

