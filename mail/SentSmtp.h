#pragma once

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

class QPlainTextEdit;
class QPushButton;

// Sending letters over SMTP: the client on libcurl, the warning window of the
// sending workers, and the single-letter sender of the guide letters.
namespace mail {

struct SmtpAccount {
    QString host;
    int port = 25;
    QString userName;              // blank: no login
    QString password;
    bool requireTls = false;       // STARTTLS is used whenever offered; required when set
    int connectTimeoutSec = 30;
    QString caFile;                // certificates trusted beside the system store

    // The time-out and the CA file from the settings store (group "Mail").
    void readRegistry();
};

enum class SmtpOutcome { Sent, ConnectFailed, ClosedByServer, SendFailed };
struct SmtpResult {
    SmtpOutcome outcome = SmtpOutcome::SendFailed;
    QString error;                 // the library's or the server's text
};

// One connection, one letter: connects, logs in when the account has a user
// name, sends `message` (CRLF lines) from `from` to every recipient, quits.
SmtpResult SendSmtp(const SmtpAccount& account, const QString& from, const QStringList& recipients,
                    const QByteArray& message);

// From a worker thread: a text in the message window on the main thread,
// and the warning window; both return once the user has closed them.
void ShowMessageFromWorker(const QString& text);
void ShowWarningFromWorker(const QString& text);

} // namespace mail

// The warning window of the sending workers ("Предупреждение").
class TfrmDialogTheread : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDialogTheread(QWidget* parent = nullptr);
    // Shows `text` modally (main thread).
    static void Execute(const QString& text);

private:
    QPlainTextEdit* Memo = nullptr;
    QPushButton* Button1 = nullptr;
};

// The single-letter sender: a ready HTML letter sent in the background with
// the user's mass-mailing settings (SELECT_SENDING). One module serves the
// whole run of the program; letters handed over while one is being sent wait
// their turn.
class TDMSentSmtp : public QObject {
    Q_OBJECT
public:
    explicit TDMSentSmtp(QObject* parent = nullptr);
    ~TDMSentSmtp() override;

    // `to`: addresses separated by "," or ";"; `body`: HTML. Returns at once.
    void SendLetter(const QString& to, const QString& subject, const QString& body);
    // The settings of the current user; false (after the message) without a row.
    bool LoadSmtpSettings();
    // The user's signature pictures into the picture folder.
    static void SaveSignatureImages(bool overwrite);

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
    static bool RunJob(const Job& job);

    mail::SmtpAccount m_account;
    QString NameMail;
    QString PostMail;
    QList<Job> m_queue;
    QThread* m_thread = nullptr;
};

extern TDMSentSmtp* DMSentSmtp;
