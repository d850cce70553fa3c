#pragma once

#include <QString>

namespace db {
class DbError;
}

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

// What ended a batch that was not the fault of a row's own data (a lost
// connection, a full disk, memory, a lock or statement time-out...), as the
// opening of a sentence in the user's words without its full stop: "Связь с
// сервером прервана", "На диске сервера базы данных не хватило места". The
// server's own text goes to the log.
QString serverFailureText(const db::DbError& e);

// What the user reads when a spreadsheet import ended part-way on a failure
// of the server (`why`, from serverFailureText): what happened, how far the
// import got (contacts stored, sheet rows done of all) and, for an import
// that records its run, that running it again continues it or undoes it.
QString importCutOffMessage(const QString& why, int storedContacts, int rowsDone, int rowsTotal, bool resumable);

// The same for any other batch: what happened, then `whatWasKept` (a
// sentence of the caller's: what was done and stored before it ended).
QString batchCutOffMessage(const db::DbError& e, const QString& whatWasKept);

} // namespace shared
