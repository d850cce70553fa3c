#pragma once

#include "shell/SingleWindow.h"
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QSplitter;
class QTableWidget;
class QTextEdit;
class QToolButton;
class IconList;
namespace db { class Connection; }

// "Беседа": short messages between the users of one company database. The
// messages are rows of Talk_Message; a sender also sends a notice through the
// company database (TalkNotification) so that the recipient's client reads
// them at once.
// Presence: Talk_User.SPID holds the server process of the user's connection
// while the chat is in use; CurrentTalkUser.TypeSost the user's status.
class ChatWindow : public QWidget, public SingleWindow<ChatWindow> {
    Q_OBJECT
public:
    // The window of `userId` on `conn` (the program's one window is ChatWindow::instance(),
    // opened by run on the session's connection and user).
    ChatWindow(db::Connection& conn, int userId, QWidget* parent = nullptr);
    ~ChatWindow() override;

    // The main menu's "Беседа": one window, modeless, on top.
    static ChatWindow* run();

    void prepareOnShow();
    // Called by the main window's listener for a notice that concerns us.
    Q_INVOKABLE void refreshUsers();
    // Called on each tick of the main window's chat timer: the colleagues'
    // presence and status as they are now (no message is read).
    Q_INVOKABLE void refreshPresence();
    void talkOpen();
    void sendTalk();
    void sendTalkAll();
    void gridUserClick();
    void bbHistClick();
    // A status button (code 0-9): stores the own status and presses the button.
    void statusClick(int code);
    void initTbIcons();
    void createRichEditComponent();

    // Status images: the image of a status code (-1: none) and the unread mark.
    static int statusImage(int code);
    static constexpr int unreadImage = 4;
    // The chat's refresh period in seconds (setting "Talk_Sec": not a number
    // 60, under 5 then 5).
    static int talkSeconds();
    // Moves the caret to the end and adds `text` as new line(s) in that colour and size.
    static void addColoredLine(QTextEdit* edit, const QString& text, int size, const QColor& color);

    // The user list: rows, the user, the shown status image and the unread mark of a row.
    int userRows() const;
    int rowUser(int row) const;
    int rowImage(int row) const;
    bool rowUnread(int row) const;
    bool selectUser(int idUser);   // makes that user's row current (no click)
    int shownPartner() const { return m_shown; }

    QTextEdit* reQuestion = nullptr;
    QTextEdit* reAnswer = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The main window's chat button marked as long as a message to this user
    // is unread, unmarked once the last one is read.
    void showUnreadOnButton();
    struct UserRow {
        int id = 0;
        QString name;
        QVariant act;
        bool unread = false;
    };
    void build();
    QList<UserRow> readUsers();
    void fillRow(int row, const UserRow& u);
    int currentPartner() const;   // 0 when the current row holds no user
    QTextEdit* buffer(int idUser, bool create);
    void notify(int recipient, const QString& text);
    void mButtonDown(int code);
    void pnlLeftResize();

    db::Connection& m_conn;
    int m_user = 0;
    QString m_ownName;
    int m_shown = -1;
    IconList* imageList = nullptr;
    QWidget* pnlLeft = nullptr;
    QToolButton* tb[10] = {};
    QTableWidget* gridUser = nullptr;
    QLabel* pnlTopQuestion = nullptr;
    QPushButton* bbHist = nullptr;
    QSplitter* splitAnswer = nullptr;
    QSplitter* splitLeft = nullptr;
    QPushButton* lmdOfficeButton = nullptr;
    QPushButton* bbSend = nullptr;
    QPushButton* bbNone = nullptr;
};

// The notice to the colleagues' clients: a notification on the company
// database of `conn` (TalkNotify) carrying the company, the sender (the CRM
// user `conn` logged in as), the recipient (the sender's own id: to all) and
// the text, apart by CR. Errors are ignored: the message is in the database
// anyway.
void sendTalkNotification(db::Connection& conn, int recipient, const QString& text);
