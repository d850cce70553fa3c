#pragma once

#include "shell/SingleWindow.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The progress window of a mail check. The registry holds it exactly while
// a check runs: the other mail entry points ask checkRunning() to learn that
// one does, and reach the window through instance().
class MailCheckProgressWindow : public QWidget, public SingleWindow<MailCheckProgressWindow> {
    Q_OBJECT
public:
    MailCheckProgressWindow();
    ~MailCheckProgressWindow() override;

    // A check runs (its window exists, shown or not yet).
    static bool checkRunning() { return instance() != nullptr; }
    // A running check's window is on the screen.
    static bool checkShown();
    // The window of a check that starts: the running check's, else a new one.
    static MailCheckProgressWindow* startCheck();
    // The running check ended: no check runs from now on, and its window
    // closes (the widget goes with the next pass of the event loop).
    static void endCheck();

    // A progress step: `done` letters of `total` checked, `unreadable` of
    // them stored without being understood; done < 0 starts the count (the
    // window shows itself then).
    void step(int done, int total, int unreadable = 0);
    // "Прервать": the running check stops after its letter; once the check
    // has failed, "Закрыть" closes the window.
    void btnExitClick();
    // The check ended as failed: no check runs from now on, and the window
    // stays with the cause until the user closes it.
    void showFailure(const QString& text);

    QLabel* lblBox = nullptr;
    QProgressBar* pgBox = nullptr;
    QPushButton* btnExit = nullptr;

private:
    bool m_failed = false;
};
