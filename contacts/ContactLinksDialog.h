#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QPushButton;
class QStandardItemModel;
class GridView;

// "Связи контактов": the list of relation kinds (the hierarchies of the
// relation panel). Kinds are added, renamed and deleted here; a double click
// makes a kind the one the relation panel shows. One instance, modal.
class ContactLinksDialog : public QDialog, public SingleWindow<ContactLinksDialog> {
    Q_OBJECT
public:
    explicit ContactLinksDialog(QWidget* parent = nullptr);

    // Creates the window when needed and shows it modally.
    static void run();

    GridView* listGrid = nullptr;   // one column "Наименование связи"
    QStandardItemModel* rows = nullptr;
    QPushButton* bbAdd = nullptr;
    QPushButton* bbEdit = nullptr;
    QPushButton* bbDelete = nullptr;
    QPushButton* bbCancel = nullptr;

    void prepareOnShow();
    void bbAddClick();
    void bbEditClick();
    void bbDeleteClick();
    void listGridDoubleClicked();
    int currentId() const;           // 0 without a current row

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void openList(int id);           // the kinds again, on that kind (the first when absent)
};

