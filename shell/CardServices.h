#pragma once

#include <QString>
#include <QtGlobal>

namespace db { class Connection; }

// Card services: the checks and scripts of leaving a card, the contact
// fields behind card elements, the card window of the main window.
namespace shared {

// The leave-card control: the message lists the required fields of the
// user's roles that are empty on the contact, `stop` says whether leaving
// must be refused; nothing is checked while the open card is read-only (the
// session's cardsReadOnly).
void controlsLeaveCleanly(int idContacts, bool& stop, QString& message);
// Runs the card event script of `event` for a contact: true when a script
// ran; its first column is the message, its second the stop flag.
bool runCardEventScript(const QString& event, int idContacts, QString& message, bool& stop);
// The guide kind of a contact field ('tUser', 'MultiGuideSheduler' or
// empty) and whether it is a guide field.
QString advancedGuideName(const QString& fieldName);
bool isGuideField(const QString& fieldName);
// The name of a contact as the current user reads it (his naming or title
// field, else the first text field): "Иван Петров (№ 3)", or "№ 3" where
// the contact has none.
QString contactTitle(db::Connection& cn, qint64 idContacts);
// The select-list expression that names the contact of the Contacts row
// `alias` the same way for lists of many contacts (the server's
// ContactTitleSql, read once, so a list names all its rows in its one read):
// the name, or "№" and the number where the contact has none.
QString contactTitleExpression(db::Connection& cn, const QString& alias);
// The type of the contact field behind a card element of the current
// user ("varchar", "int", "float", "datetime"...); "-1" when there is none.
QString fieldType(const QString& componentName);
// Brings a guide field's values in line with the guide it is synchronised with.
void loadGuideSync(const QString& fieldName);
// The contact of the contacts grid's current row; -1 without the main
// window, with the grid closed or empty.
qint64 currentContactId();
// Closes the card when it is showing.
void closeCard();
// Rolls the showing card up to its caption (unless it is rolled up).
void procMinimizeAllCard();
// Copies a contact's additional information (each row with its direct
// children) and its multi-guide values to another contact.
void copyContactAdditionalInfo(qint64 oldContact, qint64 newContact);
// Writes the HTML card's pictures (Browser_Image) into the picture
// folder (imageFolder), each under the base name of its stored name.
void saveBrowserImages();

} // namespace shared
