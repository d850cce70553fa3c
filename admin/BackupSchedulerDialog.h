#pragma once

#include "shell/SingleWindow.h"
#include "platform/db/Connection.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolBar;
class QAction;
class AdminModel;
class GridView;

// "Планировщик архивов": the daily backup jobs of the program (rows of the
// server's jobs database, run by this computer's scheduler), with their last
// run, start time, state and message.
class BackupSchedulerDialog : public QDialog, public SingleWindow<BackupSchedulerDialog> {
    Q_OBJECT
public:
    explicit BackupSchedulerDialog(QWidget* parent = nullptr);

    // The notice first while it is due, then the window, modally.
    static void run();
    // The backup period and whether the scheduler of this computer runs.
    static QString agentStateText(const QString& schedulerState);

    QToolBar* tbMain = nullptr;
    QAction* tbPlus = nullptr;      // "Добавить"
    QAction* tbEdit = nullptr;      // "Редактировать"
    QAction* tbDelete = nullptr;    // "Удалить"
    QAction* tbRefresh = nullptr;   // "Обновить список"
    QPushButton* schedulerNoticeButton = nullptr;
    QLabel* lblAgent = nullptr;     // agentStateText()
    GridView* jobsGrid = nullptr;
    AdminModel* qryAgent = nullptr;
    QPushButton* btnChange = nullptr;   // "Изменить"
    QPushButton* btnExit = nullptr;     // "Выход"

    // Opens the jobs database and the list; the notice when the scheduler
    // does not run.
    void prepareOnShow();
    void tbPlusClick();
    void tbEditClick();
    void tbDeleteClick();
    void tbRefreshClick();
    void showSchedulerNotice();
    void showJobMessage();

    // Reads the list again and puts the grid on the job of that name.
    void refreshList(const QString& selectName = QString());
    int currentJobId() const;
    // Whether a job is chosen in the list; else says why not.
    bool jobChosen() const;
    QString currentJobName() const;
    db::Connection& jobs() { return m_jobs; }

protected:
    void done(int result) override;

private:
    db::Connection m_jobs;
};


// "Message": a job's last message.
class BackupJobMessageDialog : public QDialog, public SingleWindow<BackupJobMessageDialog> {
    Q_OBJECT
public:
    explicit BackupJobMessageDialog(const QString& text, QWidget* parent = nullptr);

    QPlainTextEdit* mMessage = nullptr;
    QPushButton* btnOk = nullptr;

protected:
    void done(int result) override;
};

