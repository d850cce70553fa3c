#pragma once

#include "shell/SingleWindow.h"
#include "admin/untUserKit.h"

class TGridView;

// "Доступ к отчетам": the reports one role may run. The simple reports'
// grid is never shown; its rows are loaded and saved back like the others.
class TfrmGroupReport : public TRoleRightsDialog, public SingleWindow<TfrmGroupReport> {
    Q_OBJECT
public:
    explicit TfrmGroupReport(QWidget* parent = nullptr);
    static void Execute();

    TGridView* gridAdv = nullptr;          // "Отчеты"
    TAdminModel* qryAdvReport = nullptr;   // id_advreport, Name, Type
    TGridView* gridSimple = nullptr;       // "Простые отчеты" (hidden)
    TAdminModel* qryReport = nullptr;      // id_report, Name, Type
    void LoadRole() override;
    void SaveRole() override;
};

