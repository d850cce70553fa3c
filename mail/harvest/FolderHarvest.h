#pragma once

#include "mail/harvest/MailHarvest.h"
#include "platform/mailclient/FolderStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace db { class Connection; }

// The harvest of the second local store (the folder tree) and the fetch of
// the correspondence with one address from either store.
namespace harvest {

// KOI8-R letters (0xC0..0xFF) to their Windows-1251 codes; every other byte,
// Ё and ё included, unchanged.
QByteArray koi8ToWin1251(const QByteArray& text);
// An address as a header writes it without the display name: what lies
// inside the last "<" .. ">" (nothing cut when there is none), trimmed.
QString cleanMailAddress(const QString& text);
// The recipients (";"-separated) cleaned one by one; empty ones dropped.
QStringList cleanRecipients(const QString& recipients);
// The contacts whose e-mail field (`field`) holds `address` as one whole
// member of its comma-separated list, trimmed, letter case aside.
QList<int> contactsHolding(db::Connection& conn, const QString& field, const QString& address);

// Files one letter of the folder store: received from a contact at one of the
// user's addresses, or sent by the user to contacts; one row per address and
// contact unless the same row (sender, recipient, trimmed subject, minute) is
// there. The number of rows stored.
int xCheckFullMessage(db::Connection& conn, int idUser, const QString& field, const QString& sender,
                      const QString& recipients, const QString& charset, const QByteArray& source,
                      const QDateTime& date, const QString& subject);

struct FolderRun {
    // Asked after each letter: true stops the harvest.
    std::function<bool()> stop;
    // Before the first letter (counter < 0, the total) and after each one.
    std::function<void(int counter, int total, const QString& folder)> progress;
};

// Every folder of the store, breadth first (ids and names).
QList<QPair<int, QString>> folderList(mailclient::FolderStore& store);

// The whole folder store since the day before `startDate`; a harvest run to
// its end records the check (POST_NEWCREATEDATE), a stopped or failed one
// does not. The store's setting is given back in any case.
PassEnd checkFullOe(db::Connection& conn, int idUser, const QDateTime& startDate, mailclient::FolderStore& store,
                    const FolderRun& run);

// The correspondence with one address in the local Maildir store: the sent
// letters addressed to it, the received ones from it (to one of the user's
// own addresses; the inbox pass run to its end records the check).
PassEnd uniqueSentPass(PassContext& ctx, const QString& address);
PassEnd uniqueInboxPass(PassContext& ctx, const QString& address);
// The same correspondence in the folder store.
PassEnd folderStoreUnique(db::Connection& conn, int idUser, const QString& address, mailclient::FolderStore& store,
                          const FolderRun& run);

} // namespace harvest
