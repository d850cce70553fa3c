#pragma once

#include "platform/db/Connection.h"
#include "shell/IMainWindow.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>

// The values a mailing worker works with, taken on the main thread when it
// starts: the connection to open, the user and the sending settings.
struct MailingSettings {
    db::ConnectParams params;
    int idUser = 0;
    QString postMail;      // sender address
    QString nameMail;      // sender display name
    QString port;          // as typed; not a number gives 25
    QString userName;
    QString password;
    bool tls = false;
    int timePost = 0;      // read time-out, seconds
    int sec = 0;           // pause before each letter, seconds
    QString caFile;
    QString server;        // IP_POSTSERVER of the user's settings row
    QString serverError;   // why it could not be read
};

// The mailing worker: the scheduled run (the due tasks, or one task) or the
// resend of a session's unsent letters, on a connection of its own. Status
// lines and panel steps reach the main thread through queued signals.
class MailingWorker : public QThread {
    Q_OBJECT
public:
    enum class Kind { Run, Resend };
    MailingWorker(Kind kind, const MailingSettings& settings, int taskId, qint64 sessionId,
                   std::atomic<bool>* stop, QObject* parent = nullptr);

signals:
    void statusLine(const QString& text);
    void panelStep();
    void panelEnd();
    void message(const QString& text);
    // The run has asked for its tasks: how many are due.
    void tasksTaken(int count);

protected:
    void run() override;

private:
    struct Private;
    Kind m_kind;
    MailingSettings m_settings;
    int m_taskId;
    qint64 m_sessionId;
    std::atomic<bool>* m_stop;
};

// The mailing of the main window: its timer, "Проверить задачи", the stop
// command and the resend. One worker at a time: a start while a run or a
// resend is going does nothing.
class MailingRun : public QObject {
    Q_OBJECT
public:
    static MailingRun* of(IMainWindow* mainWindow);
    // Ends a worker still going (after the letter in hand) before the window goes.
    ~MailingRun() override;

    bool busy() const { return m_worker != nullptr; }
    // Starts a run of the due tasks (taskId 0) or of one task; false when a
    // worker is going. A task named by the wizard that was sent within the
    // repeat period asks first (confirmMailingRepeat); declined, nothing is
    // sent, the task is no longer named and the result is true.
    // `tellIdle`: the user asked ("Проверить задачи"), so a run that finds no
    // task due says so.
    bool startMailingRun(bool tellIdle = false);
    // Starts the resend of a session's unsent letters; `done` runs on the
    // main thread when it has ended. False when a worker is going.
    bool startResend(qint64 sessionId, int taskId, std::function<void()> done = {});
    // "Прервать процесс рассылки": the run ends after the letter in hand.
    void requestStop() { m_stop = true; }
    // The timer's tick.
    void tmBigZadanieTimer();

    // The settings of the user taken from the values in memory.
    static MailingSettings currentSettings(IMainWindow* mainWindow);

signals:
    void workerFinished();
    // A status line of the worker, on the main thread.
    void statusLine(const QString& text);

private:
    explicit MailingRun(IMainWindow* mainWindow);
    bool start(MailingWorker::Kind kind, int taskId, qint64 sessionId, std::function<void()> done);
    void appendLine(const QString& text);
    void showPanel(bool show);

    MainWindowPtr m_main;
    MailingWorker* m_worker = nullptr;
    std::atomic<bool> m_stop{false};
};

// A mailing started by name whose letters went out within the repeat
// period (the settings store's Mail\MailingRepeatHours, 24 hours by default)
// asks whether to send it again, naming when and by whom it was sent; false
// when the user said "Нет".
bool confirmMailingRepeat(db::Connection& conn, int taskId);
QString mailingRepeatQuestion(const QString& mailing, const QDateTime& sentAt, const QString& sentBy);

// Connects the timer, "Проверить задачи" and "Прервать процесс рассылки".
void installMailingRun(IMainWindow* mainWindow);
