#pragma once

#include "platform/db/Connection.h"
#include "shell/LoginDialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace upd {

class DatabaseUpdateWindow;

// The login dialog of Tarvix Update "Идентификация": a reduced form of the
// client's, sharing its settings and scrambler. It connects the main window's
// connection to a company database and checks the user and password in the
// same password form as the client.
class UpdateLoginDialog : public LoginDialog {
    Q_OBJECT
public:
    explicit UpdateLoginDialog(DatabaseUpdateWindow* mainWindow);

    bool loginOk = false;
    int selectedUserId = 0;           // of the user found
    QString savedBaseName;    // the base name kept when the dialog was shown

    QCheckBox* cbIgnore;

    void prepareOnShow();
    void btnOpenClick();
    void btnCloseClick();
    void cbSettingsClick();
    void rbnamePasswordClick();
    bool checkUserFalse(const QString& name);
    bool checkPasswordFalse(const QString& password);
    void settingOpen();

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool login();
    // The connection opened on the server's maintenance database ("postgres",
    // else "template1"); false when neither may be opened.
    bool openMaintenance(db::ConnectParams params);
    DatabaseUpdateWindow* m_main;
};

} // namespace upd
