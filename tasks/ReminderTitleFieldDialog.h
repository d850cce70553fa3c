#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QPushButton;
class GridView;
class TaskGridModel;

// "Выбор поля для показа": the contact field that titles the user's reminders.
class ReminderTitleFieldDialog : public QDialog, public SingleWindow<ReminderTitleFieldDialog> {
    Q_OBJECT
public:
    explicit ReminderTitleFieldDialog(QWidget* parent = nullptr);
    static void run();

    GridView* listGrid = nullptr;
    TaskGridModel* rows = nullptr;
    QPushButton* bbYes = nullptr;
    QPushButton* bbNo = nullptr;

    void reload();
    bool locate(const QString& field);
    // "Сохранить": stores the chosen field and retitles the reminder window.
    void bbYesClick();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
};

