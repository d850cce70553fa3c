#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QPushButton;
class QStandardItemModel;
class GridView;

// "Выбор поля": the short choice, from the relation tree, of the field whose
// value names a contact there. Writes only the user's naming field and
// rebuilds the relation tree. One instance, modal.
class FieldPickerDialog : public QDialog, public SingleWindow<FieldPickerDialog> {
    Q_OBJECT
public:
    explicit FieldPickerDialog(QWidget* parent = nullptr);

    static void run();

    GridView* listGrid = nullptr;   // one column "Наименование поля"; the field hidden
    QStandardItemModel* rows = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbCancel = nullptr;

    void prepareOnShow();
    void bbSaveClick();

protected:
    void closeEvent(QCloseEvent* e) override;
};

