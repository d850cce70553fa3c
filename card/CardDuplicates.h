#pragma once

#include <QString>
#include <QVariantMap>

class ContactCardWindow;

namespace db {
class Connection;
class ResultModel;
}

// The card's duplicate check: after a value of a field under duplicate
// control was stored, the other contacts holding the same text in any
// controlled field are looked up and listed in "Переход к дубликатам".
namespace cardduplicates {

// The search for one typed text: every controlled field is compared with it
// (trimmed) by the server's one rule for user values, for equality or, when
// the mask mode is on, containment;
// guide fields by their value texts. One row per folder link of each other
// contact, with the controlled and the shown fields, id_contacts, id_tree and
// id_key. Empty `sql` when no field is controlled or the text is blank.
struct Search {
    QString sql;
    QVariantMap params;
};
Search buildSearch(db::Connection& conn, const QString& text, int currentContactId);

// The check of the card's duplicateCheck hook: runs the search into the
// card's data set of duplicates and shows "Переход к дубликатам" when it
// found rows. Errors go to the caller.
void checkDuplicates(ContactCardWindow* card, const QString& element, const QString& text);

// The card's data set of duplicates (made on first use; owned by the card).
db::ResultModel* duplicateRows(ContactCardWindow* card);

}   // namespace cardduplicates
