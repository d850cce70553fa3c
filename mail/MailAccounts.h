#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace db { class Connection; }

// The mail set-up rows of a user: the POP3 account (CONSTANTS_POP3, the
// password unscrambled with the mail-account key) and the user's own
// addresses (post_user_smtp). A user's rows are read on the connection that
// carries his login.
namespace mail {

struct Pop3Account {
    int rowId = 0;
    QString userName;
    QString password;        // as typed (unscrambled)
    QString host;
    QString port;            // as stored (text)
    QString path;            // the store folder setting, trimmed; empty: the default
    bool alarm = false;
    bool onlyCurrentUser = false;
    bool withAll = false;
    bool deletePost = false;
    bool usePop3 = false;
    bool disconnectSession = false;
    bool showOnlyHint = false;
};

// The user's account (his first row); none when he has no row.
std::optional<Pop3Account> readPop3Account(db::Connection& conn, int idUser);
// The user's own addresses in the order he gave them.
QStringList readOwnAddresses(db::Connection& conn, int idUser);
// "Не показывать в данной сессии" as the account keeps it.
void writeDisconnectSession(db::Connection& conn, int idUser, bool value);
// The user receives mail in the program: his postWrite switch is on and his
// account has UsePop3 set.
bool mailClientEnabled(db::Connection& conn, int idUser);
// Switches on receiving (UsePop3) and sending (UseSmtp) in the program for
// the user's accounts that name a server; accounts without one stay as they are.
void enableProgramMail(db::Connection& conn, int idUser);

// Why the user cannot send letters from the program through his SMTP account
// (the rule the card's mail commands follow: his mail switch on, an account
// with a host, a port and a user name, sending switched on): one sentence
// naming what is missing, empty when he can send.
QString smtpAccountProblem(db::Connection& conn, int idUser);

// Announces that the user's mail switch or mail accounts were changed in this
// program, so that the windows showing mail commands follow them at once.
class MailAccountEvents : public QObject {
    Q_OBJECT
signals:
    void changed();
};
MailAccountEvents* accountEvents();

} // namespace mail
