#pragma once

#include <functional>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class Registry;

// Passwords the logins remember. They live in the desktop's secret store
// (platform/secrets), only while "Запомнить пароль" is on (the setting
// frmPassword\SavePassword = "1"); without a secret service they are simply
// not remembered. Nothing of them is written to the settings store.
namespace remembered {

QString sqlPasswordKey();     // the SQL role's password
QString loginPasswordKey();   // the login password of the CRM user

// The remember switch as stored (frmPassword\SavePassword = "1").
bool switchedOn();

// The password remembered under `key`. A password that an older version kept
// scrambled in the settings (value `legacyName` of `reg`, scrambler
// `legacyScrambler`: 0 the settings scrambler, 1 the login-password one) is
// read this once instead, moved to the store when `remember`, and removed from
// the settings either way.
QString take(Registry& reg, const QString& legacyName, int legacyScrambler, const QString& key, bool remember);
// The same for a password an older version kept under a scrambler of its
// own: `unscramble` turns the stored value back.
QString take(Registry& reg, const QString& legacyName, const std::function<QString(const QString&)>& unscramble,
             const QString& key, bool remember);

// Keeps `secret` under `key` when `remember`, otherwise forgets what is kept
// there. A missing or refusing store leaves the password unremembered; the
// login goes on (the failure is logged).
void keep(const QString& key, const QString& secret, bool remember);

} // namespace remembered

// The form that both programs' login dialogs "Идентификация" share: user name
// and password, "Настройка" with the server, base and authentication boxes,
// and the buttons "Вход" and "Отмена". Each dialog adds its own controls to
// the settings group and below it, then calls addButtons().
class LoginDialog : public QDialog {
    Q_OBJECT
public:
    QLineEdit* edName;
    QLineEdit* edPassword;
    QCheckBox* cbSettings;
    QGroupBox* gbSettings;
    QComboBox* cbServers;
    QLineEdit* edBase;
    QRadioButton* rbNT;
    QRadioButton* rbnamePassword;
    QLineEdit* edSQLName;
    QLineEdit* edSQLPassword;
    QPushButton* btnOpen = nullptr;
    QPushButton* btnClose = nullptr;

protected:
    explicit LoginDialog(QWidget* parent = nullptr);
    // Appends the button row; the dialog then sizes itself to what is visible.
    void addButtons();
    // Sets the authentication boxes from the stored sign-in: "NT безопасность"
    // (klfReturnAlign) or the role kept scrambled in the settings with its
    // password from the secret store (when remembered).
    void showStoredSignIn(Registry& reg);
    // Keeps the SQL sign-in of a login: the role scrambled in the settings, its
    // password in the secret store when `remember`, else forgotten.
    void keepSignIn(Registry& reg, bool remember);

    QVBoxLayout* dialogLayout;
    QFormLayout* settingsLayout;
};
