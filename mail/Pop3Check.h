#pragma once

#include "shell/IMainWindow.h"

#include <QObject>

class QCheckBox;
class QLabel;
class QTimer;
class QWidget;

// The main window's periodic POP3 check (its timer tmPOP3) and the message
// panel that shows a failed connection (pnlItog with lblItog and cbSession).
class Pop3Check : public QObject {
    Q_OBJECT
public:
    explicit Pop3Check(IMainWindow* mainWindow);

    // One tick of tmPOP3. The timer is off while a tick runs (a receive
    // included) and on again at its end, unless the user does not receive
    // mail in the program, which switches it off for the run.
    void tmPOP3Timer();
    // After a receive: tells the user when letters from contacts wait.
    void notifyNewLetters();

    // The failure panel.
    void showConnectFailure(const QString& text);
    // The panel tells how many letters the receive stored without understanding them.
    void showUnreadableLetters(int count);
    void showReceiveFailure(const QString& text);
    void hideFailurePanel();
    void cbSessionClick(bool checked);

    QWidget* pnlItog = nullptr;
    QLabel* lblItog = nullptr;
    QCheckBox* cbSession = nullptr;
    // The short hint "Проверьте почту" (shown for 8000 ms).
    QLabel* shapeHint = nullptr;

private:
    void tick();
    void endTick();
    MainWindowPtr m_main;
    bool m_inTick = false;
};
