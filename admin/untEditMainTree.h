#pragma once

#include "shell/SingleWindow.h"
#include "admin/untUserKit.h"

class QPushButton;
class TAdminModel;
class TGridView;

// "Доступ к изменению дерева": which roles may edit the contact folder tree.
class TfrmEditMainTree : public TAdminDialog, public SingleWindow<TfrmEditMainTree> {
    Q_OBJECT
public:
    explicit TfrmEditMainTree(QWidget* parent = nullptr);
    static void Execute();

    TGridView* grid = nullptr;
    TAdminModel* qryTree = nullptr;   // id_role, name, edit_tree (check), id
    QPushButton* bbApply = nullptr;   // "Применить"
    QPushButton* bbExit = nullptr;    // "Выход"

    void FormShow();
    void bbApplyClick();
};

