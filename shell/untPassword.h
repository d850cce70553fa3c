#pragma once

#include "shell/LoginDialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTreeWidgetItem;
class TfrmMain;

extern bool LoginDone;

// The login dialog "Идентификация": connects the main window's connection to a
// company database and checks the user, then builds the folder tree.
class TfrmPassword : public TLoginDialog {
    Q_OBJECT
public:
    explicit TfrmPassword(TfrmMain* mainWindow);
    ~TfrmPassword() override;

    bool LoginOk = false;
    bool LoginBusy = false;
    QString LoginName;

    QProgressBar* pbLoad;
    QCheckBox* cbHeight;
    QCheckBox* cbSavePassword;

    void FormShow();
    void btnOpenClick();
    void btnCloseClick();
    void btnResolveClick();
    bool CheckUserFalse(const QString& name);
    bool CheckPasswordFalse(const QString& password);
    static void SaveLoadErrors(const QString& text);
    static QString loadErrorFile();
    void UpdateStrings();

    // Named texts of the dialog.
    QString strsNoFindServer, strsSer, strsBase, strsUser, strsNoUser, strsStructBase, strsNoPwd;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void login();
    void procCreateTree(int parentId, QTreeWidgetItem* parentNode);
    void SumBranchCounts();
    void resetProgress();
    TfrmMain* m_main;
};

extern TfrmPassword* frmPassword;
