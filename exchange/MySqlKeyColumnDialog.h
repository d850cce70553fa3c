#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// "Столбцы из главной таблицы": the contact column of one key link of the
// import wizard - contact fields without a guide. The choice is written
// straight into the wizard's key-link row.
class MySqlKeyColumnDialog : public QDialog, public SingleWindow<MySqlKeyColumnDialog> {
    Q_OBJECT
public:
    enum Column { ColCaption, ColField, ColumnCount };

    explicit MySqlKeyColumnDialog(QWidget* parent = nullptr);

    // The wizard's key-link row the choice goes to.
    QTreeWidgetItem* targetRow = nullptr;

    void prepareOnShow();
    // Both write only while the wizard's row and this list's row are chosen.
    bool bbOkClick();
    bool bbClearClick();

    QLabel* lblHeading = nullptr;
    QTreeWidget* lstFields = nullptr;
    QPushButton* bbOk = nullptr;
    QPushButton* bbClear = nullptr;
    QPushButton* bbExit = nullptr;

protected:
    void done(int result) override;   // stores the geometry
};
