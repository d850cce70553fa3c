#pragma once

#include <QString>

namespace db {
class Connection;
}

// What the windows that make a company database share: creating one,
// applying a configuration workbook, restoring an archive (and, for the
// list, deleting one). Each window says its own messages.
namespace newdatabase {

// The check of a new database's full name ("CRM" + the name typed).
enum class NameCheck {
    Free,    // the name can be made
    Taken,   // a database of that name exists; names differing only in letter case count as one
    Unfit,   // not one word (IMainWindow::checkDbName) or longer than the server keeps (IMainWindow::dbNameFits)
};
NameCheck checkName(db::Connection& conn, const QString& fullName);

// The name a new company database `fullName` is built under; it takes its
// real name only when complete, so work cut off midway is never taken for
// a company database (the lists leave this name out), and a rerun finds it.
QString buildingName(const QString& fullName);
// When work cut off midway left a database under buildingName(fullName) on
// the server of `conn`, the user is asked `question` (Yes/No) whether to
// replace it. False when he keeps it (the caller stops); `replace` tells
// that one is there to go first (dropHalf).
bool offerToReplaceHalf(db::Connection& conn, const QString& fullName, const QString& question,
                        const QString& caption, bool& replace);
// The database under buildingName(fullName) dropped, also with sessions
// a killed program left in it.
void dropHalf(db::Connection& server, const QString& fullName);

// The stored form of the current user's password here, which he keeps in
// a database made from here; raises db::DbError (42501) when it is not given.
QString ownStoredPassword();

// The main window's database list read again, with the database in use
// chosen in it again; returns the name in use.
QString reloadDatabaseList();

// The main window moves to the database `name` of its list, where the
// user's password is the one he has here, so nothing is asked.
void switchWithoutPassword(const QString& name);

} // namespace newdatabase
