#pragma once

#include "shell/SingleWindow.h"
#include <QWidget>

class GridView;
namespace db { class Connection; class ResultModel; }

// "Редактирование отчетов": the live advanced reports, newest first; opens
// one in the wizard or deletes it (the report keeps its rows, its function
// and its rights; its menu row goes).
class AdvReportListWindow : public QWidget, public SingleWindow<AdvReportListWindow> {
    Q_OBJECT
public:
    explicit AdvReportListWindow(QWidget* parent = nullptr);

    // The menu item: creates the window when there is none, reopens its
    // list and shows it.
    static void mmAdvReportEditClick();

    db::Connection* dbConnection = nullptr;

    // Reopens the list, on the report `reportId` when it is listed.
    void reopenList(int reportId = 0);
    int rowCount() const;
    int currentReportId() const;   // 0 without rows
    bool setCurrentReport(int reportId);
    GridView* reportGrid() const { return dbGridAdvReport; }

    void tbPlusClick();
    void btnReportClick();   // "Редактировать": the current report in the wizard
    void tbDeleteClick();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    db::Connection& conn() const;
    GridView* dbGridAdvReport = nullptr;
    db::ResultModel* m_model = nullptr;
    bool m_layoutRestored = false;
};

