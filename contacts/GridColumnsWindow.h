#pragma once

#include "shell/SingleWindow.h"
#include <QAbstractTableModel>
#include <QWidget>

class QLineEdit;
class QPushButton;
class GridView;

// The column list of the column dialog: one row per grid column of the user.
class ColumnListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { colField, colFieldName, colWidth, colIndex, colVisible, colCount };
    struct Row {
        QString field;
        QString fieldName;
        int width = 0;
        bool widthTyped = false;   // the user typed the width here: his width in the grid
        int index = 0;
        bool visible = true;
    };
    using QAbstractTableModel::QAbstractTableModel;

    void setRows(const QList<Row>& rows);
    QList<Row>& rows() { return m_rows; }
    void changed(int row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<Row> m_rows;
};

// "Показ полей таблицы": which fields the contacts grid shows, under which
// caption, and the two alternating row colours.
class GridColumnsWindow : public QWidget, public SingleWindow<GridColumnsWindow> {
    Q_OBJECT
public:
    explicit GridColumnsWindow(QWidget* parent = nullptr);

    GridView* listGrid = nullptr;
    ColumnListModel* rxMemoryData = nullptr;
    QLineEdit* beBegin = nullptr;
    QLineEdit* beEnd = nullptr;
    QPushButton* saveButton = nullptr;     // "Сохранить"
    QPushButton* cancelButton = nullptr;     // "Отмена"
    QPushButton* btAcc = nullptr;       // "Настройка обновления таблицы"
    QPushButton* bbStandart = nullptr;  // "Стандарт"

    void prepareOnShow();
    void saveColumnsClicked();
    void bbStandartClick();
    void pickColor(QLineEdit* edit);
    // The caption of a row, as typed in the list.
    void editCaption(int row);
    void toggleVisible(int row);
    // A width typed in the "Ширина" column: a whole number of pixels above 0.
    void editWidth(int row, const QVariant& typed);

    // A colour text that names no valid colour becomes "clWhite".
    static QString validColorText(const QString& text);
    // A colour line keeps the stored text ("clWhite", "$00FFFF") and shows
    // the colour's Russian name.
    static void showColor(QLineEdit* edit, const QString& stored);
    static QString storedColor(const QLineEdit* edit);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    bool m_loaded = false;
};

