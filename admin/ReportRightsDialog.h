#pragma once

#include "shell/SingleWindow.h"
#include "admin/AdminDialogKit.h"

class GridView;

// "Доступ к отчетам": the reports one role may run. The simple reports'
// grid is never shown; its rows are loaded and saved back like the others.
class ReportRightsDialog : public RoleRightsDialog, public SingleWindow<ReportRightsDialog> {
    Q_OBJECT
public:
    explicit ReportRightsDialog(QWidget* parent = nullptr);
    static void run();

    GridView* gridAdv = nullptr;          // "Отчеты"
    AdminModel* qryAdvReport = nullptr;   // id_advreport, Name, Type
    GridView* gridSimple = nullptr;       // "Простые отчеты" (hidden)
    AdminModel* qryReport = nullptr;      // id_report, Name, Type
    void loadRole() override;
    void saveRole() override;
};

