#pragma once

#include "shell/SingleWindow.h"
#include "admin/AdminDialogKit.h"

#include <memory>

class IconList;
class QLabel;
class TreeList;

// "Доступ к ветвям дерева": the folders one role may see and change.
class FolderRightsDialog : public RoleRightsDialog, public SingleWindow<FolderRightsDialog> {
    Q_OBJECT
public:
    explicit FolderRightsDialog(QWidget* parent = nullptr);
    ~FolderRightsDialog() override;
    static void run();

    // columns: "Ветвь", "Разрешить" (check), "Только чтение" (check), tTreeDen id, id_tree
    TreeList* tvTree = nullptr;
    // Shown for the administrators' role, whose ticks cannot be changed.
    QLabel* lblAllFolders = nullptr;
    void loadRole() override;
    void saveRole() override;

private:
    QList<QTreeWidgetItem*> m_rows;
    bool m_propagating = false;
    std::unique_ptr<IconList> m_pictures;
};

