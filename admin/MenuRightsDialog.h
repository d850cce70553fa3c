#pragma once

#include "shell/SingleWindow.h"
#include "admin/AdminDialogKit.h"

#include <functional>
#include <memory>

class IconList;
class TreeList;

// "Доступ к пунктам меню": the main-menu items one role may use.
class MenuRightsDialog : public RoleRightsDialog, public SingleWindow<MenuRightsDialog> {
    Q_OBJECT
public:
    explicit MenuRightsDialog(QWidget* parent = nullptr);
    ~MenuRightsDialog() override;
    static void run();

    TreeList* tvMenu = nullptr;   // columns: "Пункт меню", "Разрешить" (check), id
    void prepareOnShow();
    void loadRole() override;
    void saveRole() override;

private:
    QList<QTreeWidgetItem*> m_rows;   // in the procedure's order
    bool m_propagating = false;
    std::unique_ptr<IconList> m_pictures;
};


namespace adminkit {
// The rows of a procedure as a tree: `key` and `parent` columns link the
// nodes (a parent listed later is found too); `fill` sets each node's columns.
// The nodes in the rows' order.
QList<QTreeWidgetItem*> buildTree(TreeList* tree, db::Query& rows, const QString& key, const QString& parent,
                                  const std::function<void(QTreeWidgetItem*, const db::Query&)>& fill);
// The pictures of the rights trees: a node with children shows an open
// folder (picture 3) when expanded and a closed one (0) when collapsed, a leaf
// a file (1). The tree uses the returned list, which its window keeps.
std::unique_ptr<IconList> showTreePictures(TreeList* tree);
// Connects the tree's check columns to propagateCheck.
void propagateOnClick(TreeList* tree, QList<int> columns, bool* guard);
} // namespace adminkit
