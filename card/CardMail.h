#pragma once

#include "platform/db/Query.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace db { class Connection; }

// The statements behind the card's mail tab, each taking what it works on
// explicitly: the letters of a contact, read marks, re-reading from the
// store, deletion, the attachments of a forwarded letter and the mail
// buttons' account check.
namespace cardmail {

// The store folder of a user (his POP3 account's PATH, "POST_POP3/" in the
// user's data folder when empty), ending in "/".
QString letterStoreFolder(db::Connection& conn, int idUser);

// The letter list statement and the drafts statement of the tab.
QString lettersStatement();   // :@id_user, :@id_contacts, :@DateBegin, :@DateEnd
QString draftsStatement();    // :@id_contatcs, :@id_user

// A letter of the list as deletion needs it.
struct LetterKey {
    QString guid;
    qint64 pop3Id = 0;       // id_post_pop3; 0 for letters outside the store
};
// Deletes the letters: a stored file "<id>.eml" is renamed "DELETE_<id>.eml"
// (the store maintenance skips and later removes such files, and never
// imports them again), then the letter's rows go in one transaction:
// attachments, the store row, read marks, and the filed copies (DELETE_POST).
// The number of letters deleted.
int deleteLetters(db::Connection& conn, const QString& storeFolder, const QList<LetterKey>& letters);
// Deletes drafts by id; read marks of no letter are cleaned up.
void deleteDrafts(db::Connection& conn, const QList<qint64>& draftIds);

// Read or unread marks of a user for letters.
void markAsRead(db::Connection& conn, int idUser, const QStringList& guids, bool read);
// The letter's stored body and character set are cleared, so that the next
// showing parses its store file again. The store row's id, or -1 when the
// letter is not in the store.
qint64 clearStoredBody(db::Connection& conn, const QString& guid);

// The attachments of a stored letter (by guid), written from its store file
// into a new folder of their own under `parentFolder`, each under its base
// name. The paths written, in the order of the attachment rows; empty for a
// letter outside the store, without attachments or without its file.
QStringList writeForwardAttachments(db::Connection& conn, const QString& storeFolder, const QString& guid,
                                    const QString& parentFolder);

// The mail buttons of the card: for a user who writes mail (tUser.postWrite)
// duplicate account rows are removed (the oldest of a user with two), then
// whether his SMTP and POP3 accounts are complete and switched on; nothing
// for any other user.
struct MailButtons {
    bool smtp = false;
    bool pop3 = false;
};
MailButtons findSmtp(db::Connection& conn, int idUser);
// The statement findSmtp runs (for a round that reads it ahead).
db::Query smtpQuery(db::Connection& conn, int idUser);

// The period of the tab: the begin date kept in the settings store, and the
// end date kept for the program run.
QDate loadPeriodBegin();
void savePeriodBegin(const QString& typedText);
extern QDate mailPeriodEnd;

} // namespace cardmail
