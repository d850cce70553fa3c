#pragma once

#include "shell/SingleWindow.h"
#include "shell/SshSettings.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTimer;
class MainWindow;

namespace ssh {
class Tunnel;
}

// True while the session's tunnel accepts connections (the login's
// remote-access check looks at this, not at whether a tunnel object exists).
bool sshTunnelAccepting(const MainWindow* main);
ssh::Tunnel* sessionTunnel(const MainWindow* main);

// "SSH-tunnel": the settings window of the login's SSH tunnel.
class SshTunnelDialog : public QDialog, public SingleWindow<SshTunnelDialog> {
    Q_OBJECT
public:
    explicit SshTunnelDialog(QWidget* parent = nullptr);

    void setUp();
    void bbOkClick();
    void btnCloseClick();
    void bbTestClick();
    void bbSaveIniFileClick();
    void logTunnelState();
    void loadIniFile();
    void saveIniFile();
    void testTunnel();
    static void logSsh(const QString& text);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    bool portsValid();

    QCheckBox* cbSsh;
    QLineEdit* edHost;
    QLineEdit* edPort;
    QLineEdit* edSshHost;
    QLineEdit* edSshPortSour;
    QLineEdit* edSshPortDest;
    QLineEdit* edSshUser;
    QLineEdit* edSshPassword;
    QPushButton* bbOk;
    QPushButton* btnClose;
    QPushButton* bbTest;
    QPushButton* bbSaveIniFile;
    QTimer* stateLogTimer;
};

