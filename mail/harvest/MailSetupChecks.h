#pragma once

#include "mail/harvest/MailHarvest.h"

#include <QDateTime>
#include <QString>

class IMainWindow;
namespace db { class Connection; }

// The main window's checks of the folder store and the fetch of one
// address's correspondence, run on the main thread under the progress window
// ("Прервать" stops them after the letter in hand).
namespace mailsetup {

// "EMAPI" when the user's mail clients hold the Maildir store's client,
// "OE" when they hold the folder store's, else "NONE" (letter case aside).
QString userMailClient(db::Connection& conn, int idUser);

// The whole folder store since the day before `startDate`.
harvest::PassEnd checkFullOe(IMainWindow* mainWindow, const QDateTime& startDate);
// The user's mail clients include the folder store's.
bool usesFolderStore(db::Connection& conn, int idUser);
// The progress window's line and bar for the folder store (main thread):
// counter < 0 starts a walk of `total` letters.
void showFolderProgress(int counter, int total, const QString& folder);
// "Добавить переписку с клиентом": guards, then the extra-address window.
void mmAddMailWithClientsClick(IMainWindow* mainWindow);
// The sent and inbox passes of the Maildir store for one address.
void checkPostUniqueEMail(IMainWindow* mainWindow, const QString& address);
// The same correspondence taken from the folder store.
void checkPostUniqueEMailOutlookExpress(IMainWindow* mainWindow, const QString& address);

// The menu items and windows of the mail set-up (called by installMailServices).
void installMailSetup(IMainWindow* mainWindow);

} // namespace mailsetup
