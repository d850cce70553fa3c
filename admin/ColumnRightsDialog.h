#pragma once

#include "shell/SingleWindow.h"
#include "admin/AdminDialogKit.h"

class GridView;

// "Доступ к столбцам": the contact fields one role sees, may change, must fill.
class ColumnRightsDialog : public RoleRightsDialog, public SingleWindow<ColumnRightsDialog> {
    Q_OBJECT
public:
    explicit ColumnRightsDialog(QWidget* parent = nullptr);
    static void run();

    GridView* grid = nullptr;
    AdminModel* qryColumns = nullptr;   // id, EngName, RusName, TYPE, OnlyRead, ControlExit, StopExit
    // A click on a check box, with the linked box of the same row.
    void toggleCell(int row, const QString& column);
    void loadRole() override;
    void saveRole() override;

protected:
    // Shown, the grid's columns have their final widths: the window grows to them.
    void showEvent(QShowEvent* event) override;
};


namespace adminkit {
// Linked check boxes of one row: `follower` is cleared when `leader` is
// cleared, and `leader` ticked when `follower` is ticked.
void toggleLinked(AdminModel* model, int row, const QString& column,
                  const QList<QPair<QString, QString>>& leaderFollower);
} // namespace adminkit
