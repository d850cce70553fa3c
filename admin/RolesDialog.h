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
    static void run();

    GridView* grid = nullptr;
    AdminModel* qryRole = nullptr;   // id_role, name, comment
    QMenu* pmRole = nullptr;
    // The commands: tool button (when it has one) and popup item, by name.
    QToolButton* button(const QString& command) const;
    QAction* action(const QString& command) const;

    void openRoles();
    int currentRole() const;   // 0 without a current role
    QString currentRoleName() const;
    bool locateRole(int idRole);

    void addGroupClick();
    void renameClick();
    void deleteClick();
    void commentClick();
    void copyGroupClick();
    void commandLineClick();
    // A rights window of the current role, through the main window's registry.
    void openRightsWindow(const char* windowClass);
    void gridDblClick();

protected:
    void showEvent(QShowEvent* e) override;
};

