#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class BackupSchedulerDialog;

// "Новая задача": a daily backup job of a company database into a folder of
// this computer.
class NewBackupJobDialog : public QDialog, public SingleWindow<NewBackupJobDialog> {
    Q_OBJECT
public:
    explicit NewBackupJobDialog(BackupSchedulerDialog* agent);

    QLineEdit* edName = nullptr;      // "Наименование задачи"
    QComboBox* lcBase = nullptr;      // "База"
    QTimeEdit* teTime = nullptr;      // "Время"
    QLineEdit* edPth = nullptr;       // "Путь к папке на сервере"
    QPushButton* btnOpen = nullptr;   // "Применить"
    QPushButton* btnCancel = nullptr; // "Отмена"

    // The company databases, the one in use chosen; the time now.
    void prepareOnShow();
    void btnOpenClick();

private:
    BackupSchedulerDialog* m_agent;
};

