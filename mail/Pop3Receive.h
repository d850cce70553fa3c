#pragma once

#include "mail/Pop3Client.h"
#include "platform/db/Connection.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>

class QThread;

// Stop request of the running mail check: set by "Прервать", cleared when a
// check starts, read between letters (also on the receive's worker).
extern std::atomic<bool> mailCheckAbort;
// Set by the same button; the check menu items clear and read it.
extern bool mailCheckInterrupted;

// The POP3 data module: receives the logged-in user's POP3 mailbox into the
// mail store. One instance for the program (instance()), made on first use.
class Pop3Receiver : public QObject {
    Q_OBJECT
public:
    enum Outcome { NotStarted, Completed, Stopped, ConnectFailed, Failed };

    explicit Pop3Receiver(QObject* parent = nullptr);
    ~Pop3Receiver() override;
    static Pop3Receiver& instance();

    // Starts a receive of the user's mailbox with the lower date bound
    // `dateMin` (letters dated before it minus one day are skipped; a null
    // date lets every letter through). The receive runs on a worker with a
    // connection of its own and reports to the progress window; `finished`
    // follows on this thread. False (and nothing happens) when the user has
    // no account, the port is not a whole number, or a receive is running.
    bool receiveMail(const QDateTime& dateMin);
    bool running() const { return m_thread != nullptr; }

    // The newest letter date the receives of this run saw, never later than
    // the receive that saw it; the zero date until one did.
    QDateTime newestLetterDate;
    static QDateTime zeroDate();

    // The parts of a receive, for the worker and for tests that drive one
    // on a connection of their own.
    struct Job {
        mail::Pop3Settings server;
        QDateTime dateMin;
        QDateTime lastLetterDate;
        bool deletePost = false;
        QString folder;
        QStringList ownAddresses;
        int idUser = 0;
    };
    struct Result {
        Outcome outcome = Failed;
        QDateTime lastLetterDate;
        QString error;         // the transport's or the server's own text (the log)
        QString userText;      // why it failed, for the user (Russian)
        int unreadable = 0;    // letters stored as they came, not understood
    };
    using Progress = std::function<void(int done, int total, int unreadable)>;
    static Result runReceive(db::Connection& conn, const Job& job, const Progress& progress);

signals:
    // A connection or login failure of a receive (the failure panel).
    void connectFailed(const QString& text);
    // A receive is about to connect: the failure panel is hidden.
    void receiveStarting();
    // A receive ended as failed, with the cause in a sentence for the user.
    void receiveFailed(const QString& text);
    // The receive stored `count` letters that could not be understood.
    void unreadableLetters(int count);
    void finished(int outcome);

private:
    void onProgress(int done, int total, int unreadable);
    void onFinished(const Result& r);

    QThread* m_thread = nullptr;
};

// Stores a letter once more for each blind-copy recipient (a letter without
// Message-ID gets a row, and a guid, of its own per address).
namespace mail { struct AnalysedLetter; }
void storeBccCopies(db::Connection& conn, const mail::AnalysedLetter& letter, const QString& folder,
                    const QByteArray& text, int idUser, qint64 ownRow);
