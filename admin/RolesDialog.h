#pragma once

#include "shell/SingleWindow.h"
#include "admin/AdminDialogKit.h"

class QAction;
class QMenu;
class QToolButton;
class AdminModel;
class GridView;

// "Редактирование групп": the roles, and the launcher of the windows that
// edit one role's rights (each opens on the role current here).
class RolesDialog : public AdminDialog, public SingleWindow<RolesDialog> {
    Q_OBJECT
public:
    explicit RolesDialog(QWidget* parent = nullptr);
    static void Execute();

    GridView* grid = nullptr;
    AdminModel* qryRole = nullptr;   // id_role, name, comment
    QMenu* pmRole = nullptr;
    // The commands: tool button (when it has one) and popup item, by name.
    QToolButton* button(const QString& command) const;
    QAction* action(const QString& command) const;

    void OpenRoles();
    int CurrentRole() const;   // 0 without a current role
    QString CurrentRoleName() const;
    bool LocateRole(int idRole);

    void AddGroupClick();
    void RenameClick();
    void DeleteClick();
    void CommentClick();
    void CopyGroupClick();
    void CommandLineClick();
    // A rights window of the current role, through the main window's registry.
    void OpenRightsWindow(const char* windowClass);
    void gridDblClick();

protected:
    void showEvent(QShowEvent* e) override;
};

