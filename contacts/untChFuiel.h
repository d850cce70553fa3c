#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QPushButton;
class QStandardItemModel;
class TGridView;

// "Выбор поля": the short choice, from the relation tree, of the field whose
// value names a contact there. Writes only the user's naming field and
// rebuilds the relation tree. One instance, modal.
class TfrmChFuiel : public QDialog, public SingleWindow<TfrmChFuiel> {
    Q_OBJECT
public:
    explicit TfrmChFuiel(QWidget* parent = nullptr);

    static void Execute();

    TGridView* dxDBGrid = nullptr;   // one column "Наименование поля"; the field hidden
    QStandardItemModel* rows = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbCancel = nullptr;

    void FormShow();
    void bbSaveClick();

protected:
    void closeEvent(QCloseEvent* e) override;
};

