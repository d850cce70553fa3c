#pragma once

#include "mail/harvest/MailHarvest.h"
#include "platform/db/Connection.h"
#include "shell/IMainWindow.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QTimer;
class QWidget;

// The background harvest of the card's mail button: the user's sent and
// received letters filed on a connection of its own, reported to the main
// window's status strip through queued signals.
class MailHarvestThread : public QThread {
    Q_OBJECT
public:
    MailHarvestThread(const db::ConnectParams& params, int idUser, bool fromLastDate,
                     const mailclient::Settings& settings, QStringList addressList, std::atomic<bool>* closing);

    bool completed() const { return m_completed; }

signals:
    void memoLine(const QString& text, bool replace);
    void hidePanel();
    void trouble(const QString& detail);

protected:
    void run() override;

private:
    void harvestMail();
    db::ConnectParams m_params;
    int m_idUser;
    bool m_fromLastDate;
    mailclient::Settings m_settings;
    QStringList m_addressList;
    std::atomic<bool>* m_closing;
    bool m_completed = false;
};

// "Описание проблемы с почтой": the local mail store could not be read.
class MailTroubleWindow : public QWidget {
    Q_OBJECT
public:
    explicit MailTroubleWindow(const QString& detail);
    QPlainTextEdit* reTrouble = nullptr;
};

// The main window's mail checks, mail menus and status strip (one per main
// window, its child "Harvest").
class MailCheckService : public QObject {
    Q_OBJECT
public:
    explicit MailCheckService(IMainWindow* mainWindow);
    ~MailCheckService() override;
    static MailCheckService* of(IMainWindow* mainWindow);

    // ---- Menus.
    // Shows or hides every mail menu item by the user's mail switch; the
    // unsorted-mail button is only ever hidden here.
    // The database switch of the main window calls it by name.
    Q_INVOKABLE void unlockPostMenu(bool on);
    void mmPostUserClick();
    void mmCheckPostLastDateClick();
    void mmCheckPostAllDateClick();
    void mmWizardPostRealClick();
    void mmPostProgramClick() { postProgram(); }
    // The clients offered in the mail-client choice, with the user's ticks.
    QList<QPair<QString, bool>> postProgramChoices();
    void postProgram();
    // The store needs no system default client: both leave the desktop alone.
    void postClientRead() {}
    void postClientDefaultWrite() {}

    // ---- Checks.
    // The whole check (sent and inbox passes, the folder store's harvest for
    // its users, then the POP3 receive) on a worker under the progress
    // window; `checkFinished` follows.
    void checkMail(bool fromLastDate);
    bool checkRunning() const { return m_check != nullptr; }
    // The start-of-session decision.
    void checkPostUrl();
    // The start-of-session check (the second idle moment after the main
    // window's first activation does it).
    void sessionStartCheck();
    // Starts the background harvest; false while one runs or the program is closing.
    bool startHarvest();
    // The card's mail button: refused while a check or a harvest runs, then
    // after the user's yes the background harvest from the last check date.
    bool cardCheckPost();
    bool harvestRunning() const { return m_thread != nullptr; }
    void destroyPostThread();

    QWidget* pnlAnimatePost = nullptr;
    QLabel* rxAnimatorPost = nullptr;
    QPlainTextEdit* memoPost = nullptr;

signals:
    void checkFinished(bool completed);
    void harvestFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool checkGuard();
    // The user's mailbox address, looked up while none is known (errors ignored).
    void findCurrentUserEMail();
    void finishCheck(bool stopped, bool storeFailed);
    bool userCheckPost(bool* hasRow);
    bool userPostWrite();
    void showTrouble(const QString& detail);
    // What a finished check tells: how many letters it brought.
    QString checkedText();

    MainWindowPtr m_main;
    // The last row ids of the filed and the received letters before the
    // running check: the rows after them are the check's.
    qint64 m_lastFiledId = 0;
    qint64 m_lastReceivedId = 0;
    QThread* m_check = nullptr;
    MailHarvestThread* m_thread = nullptr;
    std::atomic<bool> m_closing{false};
    QTimer* m_closingWatch = nullptr;
    int m_idleSteps = -1;        // -1: not armed; the first activation arms it
    bool m_sessionCheckDone = false;
};
