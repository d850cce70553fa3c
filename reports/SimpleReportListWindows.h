#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <QWidget>

class QMenu;
class GridView;
namespace db { class ResultModel; }

// "Редактировать отчет": the simple reports the user may run; opens them in
// the wizard, adds and deletes them. A new window for every use of the menu
// command; the wizard reports to the one opened last.
class SimpleReportListWindow : public QWidget {
    Q_OBJECT
public:
    explicit SimpleReportListWindow(QWidget* parent = nullptr);
    static SimpleReportListWindow* openWindow();
    // The list opened last while it is open; none otherwise.
    static SimpleReportListWindow* lastOpened();

    void reopenList(bool keepRow);
    int currentReportId() const;      // 0 without rows
    bool setCurrentReport(int reportId);
    int rowCount() const;

    void tbAddClick();
    void tbEditClick();
    void tbDeleteClick();
    void tbRefreshClick() { reopenList(true); }

    // For the wizard: the list's current row (false when no list is open),
    // its reload after a save, and the wizard's closing.
    static bool currentRow(QString* name, QString* comment);
    static void reloadKeepingRow();
    static void wizardClosed(int reportId);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    GridView* listGrid = nullptr;
    db::ResultModel* m_model = nullptr;
    bool m_layoutRestored = false;
};

// "Список существовавших отчетов": every simple report ever made, deleted
// ones marked; a double click shows a report's composition.
class ReportHistoryWindow : public QWidget, public SingleWindow<ReportHistoryWindow> {
    Q_OBJECT
public:
    explicit ReportHistoryWindow(QWidget* parent = nullptr);
    // "Список существовавших простых отчетов": false (after the message) when
    // there is no report at all.
    static bool openWindow();
    void reopenList();
    int rowCount() const;
    bool setCurrentReport(int reportId);
    bool currentDeleted() const;
    void listGridDoubleClicked();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    GridView* listGrid = nullptr;
    db::ResultModel* m_model = nullptr;
};

// "Состав отчета": the condition rows of one simple report, read-only.
class ReportCompositionDialog : public QDialog, public SingleWindow<ReportCompositionDialog> {
    Q_OBJECT
public:
    explicit ReportCompositionDialog(int reportId, QWidget* parent = nullptr);
    int rowCount() const;
    GridView* listGrid = nullptr;

protected:
    void done(int result) override;

private:
    db::ResultModel* m_model = nullptr;
};


// Rebuilds the items under "Выполнить простой отчет" (menu `runMenu`): one
// per report the user may run, captioned with its name, running it.
void fillSimpleReportMenu(QMenu* runMenu);
