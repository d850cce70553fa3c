#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>

class QLineEdit;
class QPushButton;

// "Пароль к базе": the password of the company database the user switches
// to. Created once on first need and kept (closing only hides it); the
// caller sets the caption and empties edPWD before showing it modally.
class DatabasePasswordDialog : public QDialog, public SingleWindow<DatabasePasswordDialog> {
    Q_OBJECT
public:
    explicit DatabasePasswordDialog(QWidget* parent = nullptr);

    // The window, created on first use.
    static DatabasePasswordDialog* obtain();

    QLineEdit* edPWD = nullptr;
    QPushButton* btnOk = nullptr;       // "Ок"
    QPushButton* btnCancel = nullptr;   // "Отмена"

    // "Ок": the typed text, trimmed of surrounding spaces, goes to the main
    // window's switchPassword.
    void btnOkClick();

protected:
    void showEvent(QShowEvent* e) override;
    void done(int result) override;
};

