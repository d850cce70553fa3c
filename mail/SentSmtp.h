#pragma once

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>

class QPlainTextEdit;
class QPushButton;

// The SMTP conversations and their failures ("tarvix.mail.smtp").
Q_DECLARE_LOGGING_CATEGORY(lcSmtp)

// Sending letters over SMTP: the client on libcurl, the warning window of the
// sending workers, and the single-letter sender of the guide letters.
namespace mail {

struct SmtpAccount {
    QString host;
    int port = 25;
    QString userName;              // blank: no login
    QString password;
    bool requireTls = false;       // STARTTLS required
    bool tryTls = true;            // without requireTls: STARTTLS when offered; false: plain SMTP
    int connectTimeoutSec = 30;
    int readTimeoutSec = 60;       // a server silent (or a transfer stalled) this long ends the exchange
    QString caFile;                // certificates trusted beside the system store
    // When set, every line of the conversation as it happens (the library's
    // own notes, the server's replies, the commands sent); the login exchange
    // is passed masked, the letter itself not at all. Called on the sending thread.
    std::function<void(const QString&)> conversationLog;

    // The time-out and the CA file from the settings store (group "Mail").
    void readRegistry();
};

enum class SmtpOutcome { Sent, ConnectFailed, ClosedByServer, SendFailed };
struct SmtpResult {
    SmtpOutcome outcome = SmtpOutcome::SendFailed;
    QString error;                 // the library's or the server's text (for the log)
    bool tlsFailed = false;        // STARTTLS failed: refused, or the handshake broke off
    bool loginRefused = false;     // the server refused the user name or password
    bool timedOut = false;         // the server did not answer in time
    bool noRecipients = false;     // nothing was sent: no recipient given
    QString refusedRecipient;      // the recipient the server refused
    bool lineTooLong = false;      // the server refused a line of the letter as too long
    bool connectionLost = false;   // the connection broke off after the server had spoken
    // The server's first refusal (4xx or 5xx): its code, the reply as it came
    // and the command it answered; 0 and empty when the server refused nothing.
    int replyCode = 0;
    QString reply;
    QString refusedCommand;
    // An address holding a line break or NUL, which would have gone onto the
    // connection as commands of its own: nothing was sent (`unsafeSender`:
    // it is the sender's address).
    QString unsafeAddress;
    bool unsafeSender = false;
    // The server refused for good (5xx): sending the same again fails the same way.
    bool permanent() const { return replyCode >= 500 && replyCode <= 599; }
    // What failed and what to do, in a sentence for the user; empty when sent.
    QString userText() const;
};

// Whether an address, name or subject holds a character that ends or breaks a
// protocol line (CR, LF, NUL).
bool breaksProtocolLine(const QString& text);
// The text with those characters shown as \r, \n and \0, for a message.
QString visibleLineBreaks(const QString& text);

// A step of the conversation that a user follows ("Вход на сервер…"), for a
// line of the conversation log; empty for lines that mark no step.
QString smtpStepText(const QString& logLine);

// One connection, one letter: connects, logs in when the account has a user
// name, sends `message` (CRLF lines) from `from` to every recipient, quits.
// A sender or recipient that breaksProtocolLine() is refused before the
// connection is made (`unsafeAddress`).
SmtpResult sendSmtp(const SmtpAccount& account, const QString& from, const QStringList& recipients,
                    const QByteArray& message);

// From a worker thread: a text in the message window on the main thread,
// and the warning window; both return once the user has closed them.
void showMessageFromWorker(const QString& text);
void showWarningFromWorker(const QString& text);

} // namespace mail

// The warning window of the sending workers ("Предупреждение").
class SendingWarningDialog : public QDialog {
    Q_OBJECT
public:
    explicit SendingWarningDialog(QWidget* parent = nullptr);
    // Shows `text` modally (main thread).
    static void run(const QString& text);

private:
    QPlainTextEdit* memo = nullptr;
    QPushButton* okButton = nullptr;
};

// The single-letter sender: a ready HTML letter sent in the background with
// the user's mass-mailing settings (SELECT_SENDING). One module serves the
// whole run of the program; letters handed over while one is being sent wait
// their turn.
class SmtpLetterSender : public QObject {
    Q_OBJECT
public:
    explicit SmtpLetterSender(QObject* parent = nullptr);
    ~SmtpLetterSender() override;

    // `to`: addresses separated by "," or ";"; `body`: HTML. Returns at once.
    void sendLetter(const QString& to, const QString& subject, const QString& body);
    // The settings of the current user; false (after the message) without a row.
    bool loadSmtpSettings();
    // The user's signature pictures into the picture folder.
    static void saveSignatureImages(bool overwrite);

    bool busy() const { return m_thread != nullptr; }

signals:
    // A letter's worker has ended (main thread).
    void letterDone(bool sent);

private:
    struct Job {
        mail::SmtpAccount account;
        QString nameMail;
        QString postMail;
        QString to;
        QString subject;
        QString body;
    };
    void startNext();
    static bool runJob(const Job& job);

    mail::SmtpAccount m_account;
    QString senderName;
    QString senderAddress;
    QList<Job> m_queue;
    QThread* m_thread = nullptr;
};
