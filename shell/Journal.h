#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace db { class Connection; }

// The journals of changes (who changed what in contacts, pages, reminders,
// the contact's history, the contacts-tasks scheme, the MySQL import). A
// user's connection writes them only through the server's JournalWrite,
// which names the connection's CRM user as the author (the author given,
// the program's user, stays only on a connection of the owner role that has
// not signed in: the administrator's tools).
namespace journal {

// One row of `journal` (its table name): the columns given (lower-case
// names) with their values, and `nowColumn`, when not empty, with the
// server's time.
void write(db::Connection& conn, const QString& journal, const QList<QPair<QString, QVariant>>& values,
           const QString& nowColumn = QString());
// One row of the page journal (Shadowing_Page): a cell of `page` changed
// from `oldValue` to `newValue`, now.
void writePageCell(db::Connection& conn, const QString& page, const QString& field, const QVariant& oldValue,
                   const QVariant& newValue, const QVariant& contactId);

} // namespace journal
