#pragma once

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

// The form that both programs' login dialogs "Идентификация" share: user name
// and password, "Настройка" with the server, base and authentication boxes,
// and the buttons "Вход" and "Отмена". Each dialog adds its own controls to
// the settings group and below it, then calls addButtons().
class TLoginDialog : public QDialog {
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
    explicit TLoginDialog(QWidget* parent = nullptr);
    // Appends the button row; the dialog then sizes itself to what is visible.
    void addButtons();
    // Sets the authentication boxes from the stored sign-in: "NT безопасность"
    // (klfReturnAlign) or the role and password kept scrambled in the settings.
    void showStoredSignIn(const Registry& reg);

    QVBoxLayout* dialogLayout;
    QFormLayout* settingsLayout;
};
