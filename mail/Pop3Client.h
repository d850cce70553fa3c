#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

// A POP3 session on libcurl: one easy handle, one connection, logged in with
// USER and PASS, STLS whenever the server offers it (the certificate checked
// against the system store plus an optional CA file). libcurl connects and
// logs in; the commands then go over the same connection as they are, several
// at once where the server allows it (PIPELINING), so that a batch of letters
// costs one wait for the server, not one per letter. QUIT at the end makes
// the deletions take effect.
namespace mail {

struct Pop3Settings {
    QString host;
    int port = 110;
    QString userName;
    QString password;
    int connectTimeoutSec = 30;   // connecting, greeting and login
    int readTimeoutSec = 60;      // silence during a command
    QString caFile;               // certificates trusted beside the system store

    // The time-outs and the CA file from the settings store (group "Mail").
    static Pop3Settings fromRegistry();
};

// Why a POP3 conversation failed, as the user is told.
enum class Pop3Failure { Other, ConnectFailed, LoginRefused, ConnectionLost, TimedOut, LineTooLong, ServerRefused };

class Pop3Error : public std::runtime_error {
public:
    Pop3Error(bool duringLogin, const QString& text, Pop3Failure why = Pop3Failure::Other)
        : std::runtime_error(text.toStdString()), login(duringLogin), message(text), cause(why) {}
    bool login;       // connecting or logging in failed
    QString message;  // the transport's or the server's own text
    Pop3Failure cause;
    // The cause in a sentence for the user (Russian).
    QString userText() const;
};

class Pop3Client {
public:
    explicit Pop3Client(const Pop3Settings& settings);
    ~Pop3Client();               // QUIT when connected
    Pop3Client(const Pop3Client&) = delete;
    Pop3Client& operator=(const Pop3Client&) = delete;

    void connect();              // connects and logs in; Pop3Error(login) on failure
    qint64 listTotal();          // LIST: the sum of the message sizes
    int stat();                  // STAT: the number of messages
    // For each message number, in order: TOP n 0, the headers; RETR n, the
    // message as stored (dot-stuffing removed); DELE n.
    QList<QByteArray> top(const QList<int>& numbers);
    QList<QByteArray> retr(const QList<int>& numbers);
    void dele(const QList<int>& numbers);
    void quit();                 // QUIT and close

    // The longest line a server may send; within a letter (TOP, RETR) also
    // any line that fits in the letter's size as LIST gave it.
    static constexpr qsizetype maxLineLength = 262144;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace mail
