#pragma once

#include "shell/SingleWindow.h"
#include "admin/untUserKit.h"

class TGridView;

// "Доступ к столбцам": the contact fields one role sees, may change, must fill.
class TfrmGroupColumn : public TRoleRightsDialog, public SingleWindow<TfrmGroupColumn> {
    Q_OBJECT
public:
    explicit TfrmGroupColumn(QWidget* parent = nullptr);
    static void Execute();

    TGridView* grid = nullptr;
    TAdminModel* qryColumns = nullptr;   // id, EngName, RusName, TYPE, OnlyRead, ControlExit, StopExit
    // A click on a check box, with the linked box of the same row.
    void ToggleCell(int row, const QString& column);
    void LoadRole() override;
    void SaveRole() override;
};


namespace adminkit {
// Linked check boxes of one row: `follower` is cleared when `leader` is
// cleared, and `leader` ticked when `follower` is ticked.
void toggleLinked(TAdminModel* model, int row, const QString& column,
                  const QList<QPair<QString, QString>>& leaderFollower);
} // namespace adminkit
