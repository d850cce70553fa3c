#pragma once

#include <QString>

// Part of the message service (Messages.cpp): the words of the database's
// refusals that reach the user.
namespace shared {

// Why the database refused a value, in the user's words: the Russian reason
// for its SQLSTATE. `server` is the state followed by the server's own text
// ("22003 numeric field overflow", as the value checks give it); that text
// goes to the log, never to the user.
QString refusedValueReason(const QString& server);

// Why the database refused a whole row: our own routines refuse in the
// user's words (Russian) and pass as they are; the server's own reasons are
// told as refusedValueReason tells them.
QString refusedRowReason(const QString& sqlState, const QString& message);

// What the user reads when the connection to the server was lost during a
// spreadsheet import: that it was lost, how far the import got (contacts
// stored, sheet rows done of all) and, for an import that records its run,
// that running it again continues it or undoes it. The server's own text
// goes to the log, never to the user.
QString importCutOffMessage(int storedContacts, int rowsDone, int rowsTotal, bool resumable);

} // namespace shared
