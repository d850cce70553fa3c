#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class GridView;
class TaskGridModel;

// "История передач напоминаний": to whom a reminder was given, in order.
class ReminderTransferHistoryDialog : public QDialog, public SingleWindow<ReminderTransferHistoryDialog> {
    Q_OBJECT
public:
    explicit ReminderTransferHistoryDialog(QWidget* parent = nullptr);
    // Shows the hand-overs of the reminder, modally; nothing without any.
    static void run(qint64 taskId);

    GridView* listGrid = nullptr;
    TaskGridModel* rows = nullptr;
    // Reads the reminder's hand-overs; false when there are none.
    bool reload(qint64 taskId);

protected:
    void closeEvent(QCloseEvent* e) override;
};

