#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class TGridView;
class TTaskGridModel;

// "История передач напоминаний": to whom a reminder was given, in order.
class TfrmHistoryUserTask : public QDialog, public SingleWindow<TfrmHistoryUserTask> {
    Q_OBJECT
public:
    explicit TfrmHistoryUserTask(QWidget* parent = nullptr);
    // Shows the hand-overs of the reminder, modally; nothing without any.
    static void Execute(qint64 taskId);

    TGridView* dxDBGrid = nullptr;
    TTaskGridModel* rows = nullptr;
    // Reads the reminder's hand-overs; false when there are none.
    bool Reload(qint64 taskId);

protected:
    void closeEvent(QCloseEvent* e) override;
};

