#pragma once

#include "shell/HelperModule.h"
#include "shell/MainWindow.h"
#include "tests/mail/DovecotServer.h"
#include "tests/support/PgFixture.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>

// The scripted peer (pop3_peer.py) in one of its modes.
class ScriptedPop3Peer {
public:
    ScriptedPop3Peer(const QString& mode, const QList<QByteArray>& letters);
    ~ScriptedPop3Peer();
    int port() const { return m_port; }
    // In the mode "holdretr:N": waits until the peer holds RETR N, and lets
    // it go on.
    void waitForHold();
    void release();

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    int m_port = 0;
};

// A sent message as Python's email package reads it (read_sent.py).
QJsonObject readByStandardParser(const QByteArray& message);

// A letter as a server holds it (CRLF line ends).
QByteArray makeLetter(const QString& from, const QString& to, const QString& subject, const QString& date,
                      const QString& messageId, const QByteArray& body = QByteArrayLiteral("Hello.\r\n"),
                      const QByteArray& extraHeaders = QByteArray());

// A main window logged in as user 1 on a database of its own, with the mail
// services installed and a POP3 account pointing at `port`.
class MailTest : public DbTest {
protected:
    void SetUp() override;
    void TearDown() override;

    void setAccount(int port, const QString& password = QStringLiteral("secret"), bool deletePost = false);
    // A colleague outside the administrators' role (role 2, which sees the
    // root folder) without a password, who takes over user 1's mail set-up
    // rows made so far (accounts, addresses, mail client); his id.
    int colleagueWithUser1sMail(const QString& name = QStringLiteral("Коллега"));
    // Reopens the main connection on a new ordinary login (a member of the
    // user role only) signed in as `user`, who becomes the program's user.
    void signInOrdinary(int user, const QString& loginStem);
    // Runs a receive to its end; its outcome.
    int receive(const QDateTime& dateMin = QDateTime());
    QVariant scalar(const QString& sql);
    QStringList column(const QString& sql);

    QTemporaryDir store;
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<shared::Module> helper;
};
