#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QPushButton;
class QToolBar;
class QToolButton;
class GridView;
class TaskGridModel;

// "Список задач": the task names a reminder's task is picked from; users with
// the right add, rename and delete them. Names are unique among the tasks in
// use, compared without regard to case.
class TaskNamesDialog : public QDialog, public SingleWindow<TaskNamesDialog> {
    Q_OBJECT
public:
    explicit TaskNamesDialog(QWidget* parent = nullptr);
    // Creates the window when absent and shows it modally.
    static void run();

    QToolBar* tbTop = nullptr;
    QToolButton* tbPlus = nullptr;
    QToolButton* tbEdit = nullptr;
    QToolButton* tbDelete = nullptr;
    GridView* listGrid = nullptr;
    TaskGridModel* rows = nullptr;
    QPushButton* bbYes = nullptr;
    QPushButton* bbNo = nullptr;

    void reload();
    bool locate(int id);
    QString currentName() const;
    void tbPlusClick();
    void tbEditClick();
    void tbDeleteClick();
    // "Применить" or a double click: the reminder window takes the task.
    void bbYesClick();
    // The tool bar is shown to administrators and to users whose roles may edit guides.
    static bool mayEdit(int userId);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    int currentId() const;
};

extern QString strsTitle1, strsTitle2, strsTitle3, strsTitle4, strsErr1, strsErr2, strsDeleteV, strsDelTask;
