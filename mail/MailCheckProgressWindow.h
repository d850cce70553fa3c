#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The progress window of a mail check. It exists exactly while a check
// runs: the other mail entry points test frmPrBar to learn that one does.
class MailCheckProgressWindow : public QWidget {
    Q_OBJECT
public:
    MailCheckProgressWindow();
    ~MailCheckProgressWindow() override;

    // A progress step: `done` letters of `total` checked, `unreadable` of
    // them stored without being understood; done < 0 starts the count (the
    // window shows itself then).
    void step(int done, int total, int unreadable = 0);
    // "Прервать": the running check stops after its letter; once the check
    // has failed, "Закрыть" closes the window.
    void btnExitClick();
    // The check ended as failed: the window stays with the cause.
    void showFailure(const QString& text);

    QLabel* lblBox = nullptr;
    QProgressBar* pgBox = nullptr;
    QPushButton* btnExit = nullptr;

private:
    bool m_failed = false;
};

extern QPointer<MailCheckProgressWindow> frmPrBar;
