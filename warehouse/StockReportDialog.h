#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class GridView;

namespace db { class Connection; class ResultModel; }

// "Остатки по складу": every position with stock on hand (not zero), its
// comment and reserve; "Отчет" writes the list into a workbook and opens it
// with the desktop's spreadsheet program.
class StockReportDialog : public QDialog, public SingleWindow<StockReportDialog> {
    Q_OBJECT
public:
    explicit StockReportDialog(db::Connection& cn, QWidget* parent = nullptr);

    // Opens the one window modeless (created when missing).
    static void openWindow();

    // Runs the report statement (on showing).
    void prepareOnShow();
    // "Отчет": nothing without a spreadsheet program.
    void bbReportClick();
    // The row's quantity on hand is below zero (more was issued than held):
    // shown in red bold figures, and counted in the line under the grid.
    bool isBelowZero(int row) const;
    // Writes the workbook (the report's lines, as the export shows them).
    void exportToFile(const QString& path) const;

    GridView* gridAll = nullptr;
    db::ResultModel* model = nullptr;
    QPushButton* bbReport = nullptr;
    QPushButton* bbClose = nullptr;
    QLabel* lblBelowZero = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    int kolColumn() const;

    db::Connection& m_cn;
};
