#pragma once

#include <QString>

namespace db { class Connection; }

// The card event scripts: SQL a company's administrator keeps per event name
// in the table Contacts_SqlScript, run by the card and by the main window.
// A company without that table has no scripts at all.
namespace cardscript {

enum class Lookup {
    NoTable,    // the company has no scripts table
    NoScript,   // no row for the event, or only an empty script
    Found,
};

struct EventScript {
    Lookup lookup = Lookup::NoTable;
    QString text;   // the stored script, placeholders not filled in
    explicit operator bool() const { return lookup == Lookup::Found; }
};

// The script of `event`: that of its first row. The table is looked up
// before it is read, so a company without it never sees a failed statement
// (which would also break an open transaction).
EventScript find(db::Connection& cn, const QString& event);

// The script with every "_NUMBER_CONTACTS_" replaced by the contact and every
// "_ID_USER_" by the session's user, both as decimal integers.
QString filled(QString script, int contactId);

} // namespace cardscript
