#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTableWidget;
namespace db { class Connection; }

// The user's set-up of the program's own mail client, and an
// administrator's notification flags for every user.
namespace mail {

// One user's row of the administration grid.
struct UserMailFlags {
    int idUser = 0;
    QString userName;
    bool pop3 = false;          // bitUser
    bool smtp = false;          // bitUserSmtp
    bool alarm = false;         // bitAlarm
    bool onlyUserCard = false;  // bitOnlyUserCard
    bool noSort = false;        // bitNoSort
    bool showOnlyHint = false;  // bitShowOnlyHint
};
enum class MailFlagColumn { Smtp, Pop3, Alarm, ShowOnlyHint, OnlyUserCard, NoSort };
// A click on a flag: the flag turns over and its rules follow (turning POP3
// on also sets "own cards", off clears the notification flags; every
// notification flag switched on switches POP3 on, "hint only" also the alarm).
void toggleMailFlag(UserMailFlags& row, MailFlagColumn column);
// Every user not deleted, with his flags (the session's temporary table
// MyPop3Settings is made anew for it).
QList<UserMailFlags> readUserMailFlags(db::Connection& conn);
// Somebody uses the program's POP3 or SMTP client.
bool anyoneUsesProgramMail(db::Connection& conn);

struct MailAccountFields {
    QString userName;
    QString password;   // as typed
    QString host;
    QString port;
    bool allEmpty() const;
};
struct MailClientSettings {
    bool clientInProgram = false;           // item 0 "Клиент в программе"
    QList<QPair<QString, bool>> localClients;   // the other items and their marks
    MailAccountFields pop3;
    QString path;                           // the store folder
    bool deletePost = false;
    MailAccountFields smtp;
    bool checkPop3 = false;
    int minPop3 = 0;
};
MailClientSettings readMailClientSettings(db::Connection& conn, int idUser);
// Saves everything in one transaction: the local clients, the user's POP3
// and SMTP accounts (all fields empty: the account is deleted), the check
// frequency and, with `admin`, every listed user's accounts (the fields of
// this window, each user's own flags) with his mail switch on.
void saveMailClientSettings(db::Connection& conn, int idUser, const MailClientSettings& settings,
                            QList<UserMailFlags>* admin);

} // namespace mail

// "Почтовый клиент".
class MailClientSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit MailClientSettingsDialog(QWidget* parent = nullptr);

    // "Почтовая программа": the window, modal, with the local mail clients
    // the opener offers (name, chosen).
    static void run(const QList<QPair<QString, bool>>& localClients = {});

    void prepareOnShow();
    // Shows or hides the settings with the mark of item 0.
    void checkListBoxClickCheck();
    void bbCopyPop3Click();
    void loadAdminGrid();
    bool adminLoaded() const { return m_adminLoaded; }
    // A click on a flag cell of the administration grid.
    void gridSettingClick(int row, mail::MailFlagColumn column);
    void deselectSmtpPop3();
    // Saves and closes; false (window kept) when the save failed.
    bool bbYesClick();
    // Shows or hides the open card's mail buttons by the user's accounts.
    static void refreshCardMailButtons();

    // Letter files and the store (the last two tabs).
    void bbLoadClick();
    void deleteDuplicateClick();
    void bRepairFileClick();

    QListWidget* checkListBox = nullptr;

    // Stores the geometry, the import folder and the settings' height.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    mail::MailClientSettings fields() const;
    void showAdminRows();
    QString storeFolder() const;

    QSplitter* splSettings = nullptr;
    QTabWidget* pageControl = nullptr;
    QLineEdit* edPop3Host = nullptr;
    QLineEdit* edPop3Port = nullptr;
    QLineEdit* edPop3User = nullptr;
    QLineEdit* edPop3Password = nullptr;
    QLineEdit* edSmtpHost = nullptr;
    QLineEdit* edSmtpPort = nullptr;
    QLineEdit* edSmtpUser = nullptr;
    QLineEdit* edSmtpPassword = nullptr;
    QCheckBox* cbCheckPop3 = nullptr;
    QSpinBox* seMinPop3 = nullptr;
    QCheckBox* cbDeletePost = nullptr;
    QLineEdit* edPath = nullptr;
    QTableWidget* gridSetting = nullptr;
    QLineEdit* edLoadPath = nullptr;
    QLabel* lblStatus = nullptr;
    QLabel* lblStoreFolder = nullptr;
    QProgressBar* pbMark = nullptr;
    QPushButton* bbMark = nullptr;
    QPushButton* bbDeleteMarked = nullptr;
    QList<mail::UserMailFlags> m_admin;
    bool m_adminLoaded = false;
    int m_frameH = 0;   // the remembered settings height
    bool m_frameSized = false;
};
