#pragma once

#include "shell/SingleWindow.h"
#include "admin/AdminDialogKit.h"

class QPushButton;
class AdminModel;
class GridView;

// "Доступ к изменению дерева": which roles may edit the contact folder tree.
class FolderTreeEditRightsDialog : public AdminDialog, public SingleWindow<FolderTreeEditRightsDialog> {
    Q_OBJECT
public:
    explicit FolderTreeEditRightsDialog(QWidget* parent = nullptr);
    static void run();

    GridView* grid = nullptr;
    AdminModel* qryTree = nullptr;   // id_role, name, edit_tree (check), id
    QPushButton* bbApply = nullptr;   // "Применить"
    QPushButton* bbExit = nullptr;    // "Выход"

    void prepareOnShow();
    void bbApplyClick();
};

