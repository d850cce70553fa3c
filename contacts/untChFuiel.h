#pragma once

#include <QDialog>

class QPushButton;
class QStandardItemModel;
class TGridView;

// "Выбор поля": the short choice, from the relation tree, of the field whose
// value names a contact there. Writes only the user's naming field and
// rebuilds the relation tree. One instance, modal.
class TfrmChFuiel : public QDialog {
    Q_OBJECT
public:
    explicit TfrmChFuiel(QWidget* parent = nullptr);
    ~TfrmChFuiel() override;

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

extern TfrmChFuiel* frmChFuiel;
