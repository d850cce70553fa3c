#pragma once

#include "shell/SingleWindow.h"
#include "shell/LoginDialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QShortcut;
class QToolButton;
class QTreeWidgetItem;
class MainWindow;

extern bool loginDone;

// The login dialog "Идентификация": connects the main window's connection to a
// company database and checks the user, then builds the folder tree.
class CrmLoginDialog : public LoginDialog, public SingleWindow<CrmLoginDialog> {
    Q_OBJECT
public:
    explicit CrmLoginDialog(MainWindow* mainWindow);

    bool loginOk = false;
    bool loginBusy = false;
    QString loginName;

    QProgressBar* pbLoad;
    QCheckBox* cbHeight;
    QCheckBox* cbSavePassword;

    // The option groups below the connection settings, each opened by the
    // expander of the group above it (an expander's "ImageIndex" property is
    // 1 while its group is open, 0 while closed).
    QComboBox* cbProfile;
    QToolButton* abfImageProfile;
    QToolButton* img;
    QGroupBox* gbAutoSave;
    QCheckBox* cbCheckAuto;
    QToolButton* imgAutoSave;
    QGroupBox* gbSSH;
    QPushButton* bbSSH;
    QToolButton* imgSshTunnel;
    QGroupBox* gbRestrict;
    QPushButton* compactButton;
    QPushButton* bbReindex;
    QToolButton* imgHeight;
    QGroupBox* gbHeight;
    QToolButton* heightCollapseButton;
    QShortcut* hotKey;

    void cbSettingsClick();
    void imgClick();
    void imgAutoSaveClick();
    void imgSshTunnelClick();
    void imgHeightClick();
    void rbNTClick();
    void rbnamePasswordClick();
    void cbCheckAutoClick();
    void cbSavePasswordClick();
    void bbSSHClick();
    void abfImageProfileClick();
    void cbProfileCloseUp();
    void compactDatabaseClicked();
    void bbReindexClick();
    void hotKeyPressed();

    static void setAutostart(bool on);
    static bool readAutostartEntry();
    static QString autostartFile();      // the XDG autostart entry of the program
    static void setSavePassword(bool on);
    void readAutostart();
    void fillProfileList();
    void loadProfile(const QString& fileName);
    // Writes the connection profile (the save dialog's steps after the file
    // was chosen): false when the user keeps an existing file.
    bool saveProfile(const QString& fileName);
    static QString profileFolder();
    static QString computerNameText();
    // The servers typed at earlier logins, the latest first (at most ten;
    // setting frmPassword\Servers); rememberServer puts one in front.
    static QStringList typedServers();
    static void rememberServer(const QString& server);
    static void resetDefaultRowHeights();
    static QStringList dnsList();

    void prepareOnShow();
    void btnOpenClick();
    void btnCloseClick();
    void btnResolveClick();
    bool checkUserFalse(const QString& name);
    bool checkPasswordFalse(const QString& password);
    static void saveLoadErrors(const QString& text);
    static QString loadErrorFile();
    void updateTexts();

    // Named texts of the dialog.
    QString strsNoFindServer, strsSer, strsBase, strsUser, strsNoUser, strsStructBase, strsNoPwd;
    QString strsRestrictServer, strsNoRestrictServer;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void login();
    void procCreateTree(int parentId, QTreeWidgetItem* parentNode);
    void sumBranchCounts();
    void resetProgress();
    void buildOptionGroups();
    static void setExpander(QToolButton* expander, bool open);
    // Connects the shared connection as the login does, for the maintenance
    // commands (no tunnel, no error mapping, no user check).
    bool maintenanceConnect();
    MainWindow* m_main;
};

