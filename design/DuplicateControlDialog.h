#pragma once

#include "shell/SingleWindow.h"
#include <QAbstractTableModel>
#include <QDialog>
#include <QList>

class QCheckBox;
class QPushButton;
class GridView;

// The contact fields with their duplicate-control marks as the window edits
// them: "Поле", "Контроль", "Показывать" and the hidden type code and guide
// mark. A field is either controlled or shown, never both, and only a plain
// string field (type code 167, not a guide) can be controlled.
class DuplicateControlModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColFieldName, ColCheck, ColVisible, ColXUserType, ColGuide, ColumnCount };
    struct Row {
        int id = 0;
        QString fieldName;
        bool check = false;
        bool visible = false;
        bool guide = false;
        int xusertype = 0;
        bool controllable() const { return xusertype == 167 && !guide; }
    };
    using QAbstractTableModel::QAbstractTableModel;
    void setRows(QList<Row> rows);
    const QList<Row>& rows() const { return m_rows; }
    // A click on the row's box: false when the field cannot be controlled
    // (nothing changes then).
    bool toggleCheck(int row);
    void toggleVisible(int row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void changed(int row);
    QList<Row> m_rows;
};

// "Контроль за дубликатами": which contact fields are under duplicate
// control, which are shown beside the duplicates found, and whether values
// are matched by containment. Modal, stays on top.
class DuplicateControlDialog : public QDialog, public SingleWindow<DuplicateControlDialog> {
    Q_OBJECT
public:
    explicit DuplicateControlDialog(QWidget* parent = nullptr);
    // Creates the window when missing and shows it modally.
    static void run();

    void prepareOnShow();
    void gridBlancClick(int row, int column);
    void bbSaveClick();

protected:
    void done(int r) override;

private:
    GridView* gridBlanc = nullptr;
    DuplicateControlModel* model = nullptr;
    QCheckBox* cbMask = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbNone = nullptr;
    QString strsOnlyString;
};

