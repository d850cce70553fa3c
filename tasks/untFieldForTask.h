#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QPushButton;
class TGridView;
class TTaskGridModel;

// "Выбор поля для показа": the contact field that titles the user's reminders.
class TfrmFieldForTask : public QDialog, public SingleWindow<TfrmFieldForTask> {
    Q_OBJECT
public:
    explicit TfrmFieldForTask(QWidget* parent = nullptr);
    static void Execute();

    TGridView* dxDBGrid = nullptr;
    TTaskGridModel* rows = nullptr;
    QPushButton* bbYes = nullptr;
    QPushButton* bbNo = nullptr;

    void Reload();
    bool Locate(const QString& field);
    // "Сохранить": stores the chosen field and retitles the reminder window.
    void bbYesClick();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
};

