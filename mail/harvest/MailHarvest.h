#pragma once

#include "platform/mailclient/MailClientStore.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;
namespace db { class Connection; }

// The harvest of the local mail client: the letters a user exchanged with the
// company's contacts are filed as POST_DATABASE rows through the filing
// procedures. Everything here runs on the connection it is given, so a worker
// thread with a connection of its own can run it.
namespace harvest {

// The address book of the mail client as "name#address" lines, loaded once
// per session by the first lookup that finds it empty.
extern QStringList mailAddressList;
// The user's own address once found (holds no "@" until then).
extern QString currentUserEMail;
// The user's mail switch (tUser.postWrite) as last applied to the menus.
extern bool mailEnabled;

// Shows or hides the "Почта" tab of a contact card window by the mail switch.
void applyMailSwitch(QWidget* cardWindow);

// Fills mailAddressList from the store's address book when it is empty.
void createDefaultAddressBook(const mailclient::Settings& settings);
// The address of the book's entry named `name` (trimmed; the last entry wins),
// empty when there is none.
QString findMailReal(const QString& name, const QStringList& addressList);
// `text` itself when it holds "@", else the address of that display name in
// the book (the last entry wins), else empty.
QString findRealSmtp(const QString& text, const QStringList& addressList);
// The sender address of a letter: the address inside a display text holding
// "@", else the book's entry of that name, the letter's own sender address,
// an entry whose name contains it, and finally the first of the user's own
// addresses.
QString checkMailSender(const mailclient::Letter& letter, const QStringList& addressList,
                        const QStringList& ownAddresses);

// The Contacts column that holds the contacts' addresses (POST_FIELD), empty
// when none is chosen or the column does not exist.
QString emailField(db::Connection& conn);
// Some contact's whole address field is `address` (letter case and trailing
// blanks aside).
bool wholeFieldHolds(db::Connection& conn, const QString& field, const QString& address);
// Files one letter for one partner address; the POST_DATABASE rows filed now.
QList<int> fileLetter(db::Connection& conn, bool sent, const mailclient::Letter& letter, const QString& from,
                      const QString& to, int idUser);
// Post_Attachment rows of the letter's attachments with a name, for each row.
void storeAttachments(db::Connection& conn, const QList<int>& postRows, const mailclient::Letter& letter);
// The user's last check (max POST_CHECK.DateCheck); null when he has none.
QDateTime lastCheckDate(db::Connection& conn, int idUser);
// The user's own (sending) addresses, first one first, trimmed.
QStringList ownAddresses(db::Connection& conn, int idUser);

// What the passes of one check learn of the database (filed letters, the
// contacts' address fields); made by the first pass that needs it.
struct PassCache;

// One pass over a folder of the store.
struct PassContext {
    db::Connection* conn = nullptr;
    int idUser = 0;
    mailclient::Settings settings;
    QStringList addressList;
    QStringList ownAddresses;
    // Letters dated before it minus one day are left out; null: none is.
    QDateTime bound;
    // The background harvest: files every recipient without the contact test
    // and stores attachments of newly filed letters.
    bool background = false;
    // Asked after each letter: true stops the pass.
    std::function<bool()> stop;
    // After each letter (done < 0 before the first).
    std::function<void(int done, int total)> progress;
    std::shared_ptr<PassCache> cache;
};
enum class PassEnd { Completed, Stopped, NoField };
// The sent folder. Throws mailclient::MailClientError when the store cannot be read.
PassEnd sentPass(PassContext& ctx);
// The inbox; a completed pass records the check (POST_NEWCREATEDATE).
PassEnd inboxPass(PassContext& ctx);

// The start date of a check: 1 January 1910 when not from the last date.
QDateTime checkBound(db::Connection& conn, int idUser, bool fromLastDate);

} // namespace harvest
