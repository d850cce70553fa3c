#pragma once

#include "shell/SingleWindow.h"
#include "admin/untUserKit.h"

#include <memory>

class TImageList;
class TTreeList;

// "Доступ к ветвям дерева": the folders one role may see and change.
class TfrmTreeDen : public TRoleRightsDialog, public SingleWindow<TfrmTreeDen> {
    Q_OBJECT
public:
    explicit TfrmTreeDen(QWidget* parent = nullptr);
    ~TfrmTreeDen() override;
    static void Execute();

    // columns: "Ветвь", "Разрешить" (check), "Только чтение" (check), tTreeDen id, id_tree
    TTreeList* tvTree = nullptr;
    void LoadRole() override;
    void SaveRole() override;

private:
    QList<QTreeWidgetItem*> m_rows;
    bool m_propagating = false;
    std::unique_ptr<TImageList> m_pictures;
};

