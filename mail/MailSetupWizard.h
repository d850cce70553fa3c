#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

// "Мастер настройки почты": six pages leading a user through his mail
// set-up. Each page opens the window of its step; only the mail switch (first
// page) and the start-up check (fifth) write anything themselves.
class MailSetupWizard : public QDialog, public SingleWindow<MailSetupWizard> {
    Q_OBJECT
public:
    explicit MailSetupWizard(QWidget* parent = nullptr);

    // The main menu's opener: prepared, then shown modally.
    static void run();
    // The state the wizard opens with: the user's mail switch applied to the
    // menus and the radio buttons, the start-up check box, the first page.
    void prepare();

    // The radio buttons' actions.
    void usePost(bool on);
    void nextClick();
    void checkPostClick();
    int step() const;

    QLabel* lblStep = nullptr;
    QStackedWidget* pages = nullptr;
    QRadioButton* rbNoPost = nullptr;
    QRadioButton* rbPost = nullptr;
    QPushButton* btnPostBox = nullptr;
    QPushButton* btnPostProgram = nullptr;
    QPushButton* btnPostAddress = nullptr;
    QCheckBox* cbCheckPost = nullptr;
    QPushButton* bbExit = nullptr;
    QPushButton* bbNext = nullptr;

private:
    void showStep();
};
