#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QLineEdit;
class QPushButton;

// "Смена пароля": the logged-in user sets a new password for his own user
// row, and the forced change an administrator asked for is done.
class ChangePasswordDialog : public QDialog, public SingleWindow<ChangePasswordDialog> {
    Q_OBJECT
public:
    explicit ChangePasswordDialog(QWidget* parent = nullptr);

    // Creates the window and shows it modally.
    static void run();

    QLineEdit* lbNew = nullptr;    // "Новый пароль"
    QLineEdit* lbNew2 = nullptr;   // "Повтор нового пароля"
    QPushButton* bbSave = nullptr; // "Применить"
    QPushButton* bbNone = nullptr; // "Отмена"

    // Stores the new password and clears the forced-change flag, or tells the
    // user that the two entries differ and stays open.
    void bbSaveClick();
};

extern QString strs2PWD;
