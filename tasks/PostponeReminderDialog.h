#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QPushButton;
class GridView;
class TaskGridModel;

// "Отложить задание": moves every reminder of a group to the reminder
// window's date and time plus a fixed interval.
class PostponeReminderDialog : public QDialog, public SingleWindow<PostponeReminderDialog> {
    Q_OBJECT
public:
    explicit PostponeReminderDialog(QWidget* parent = nullptr);
    static void run(const QString& groupNumber);

    QString reminderGroup;
    GridView* listGrid = nullptr;
    TaskGridModel* rows = nullptr;
    QPushButton* bbYes = nullptr;
    QPushButton* bbNo = nullptr;

    void reload();
    // "Применить" or a double click on an interval.
    void bbYesClick();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
};

