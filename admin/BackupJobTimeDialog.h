#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QLineEdit;
class QPushButton;
class QTimeEdit;
class BackupSchedulerDialog;

// "Изменить задачу": a new start time for a backup job.
class BackupJobTimeDialog : public QDialog, public SingleWindow<BackupJobTimeDialog> {
    Q_OBJECT
public:
    BackupJobTimeDialog(BackupSchedulerDialog* agent, int jobId);

    QLineEdit* edName = nullptr;      // "Наименование задачи" (read-only)
    QLineEdit* edBase = nullptr;      // "База" (read-only)
    QTimeEdit* teTime = nullptr;      // "Время"
    QPushButton* btnOpen = nullptr;   // "Применить"
    QPushButton* btnCancel = nullptr; // "Отмена"

    // The job's name, database and start time.
    void prepareOnShow();
    void btnOpenClick();

private:
    BackupSchedulerDialog* m_agent;
    int m_jobId;
};

