#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QLineEdit;
class QPushButton;

// "Удаление контактов": deletes every contact whose number lies in a range,
// both ends included, with everything that hangs on those contacts. One
// instance, modal.
class DeleteContactsDialog : public QDialog, public SingleWindow<DeleteContactsDialog> {
    Q_OBJECT
public:
    explicit DeleteContactsDialog(QWidget* parent = nullptr);

    static void run();

    QLineEdit* leBegin = nullptr;   // "Начиная с №"
    QLineEdit* leEnd = nullptr;     // "заканчивая №"
    QPushButton* bbYes = nullptr;
    QPushButton* bbNo = nullptr;

    // Asks, deletes the range and closes; a range that cannot be read (or a
    // first number above the last) is refused and the window stays.
    void bbYesClick();
};

