#pragma once

#include <QString>

// Part of the message service (Messages.cpp): the words of the database's
// refusals that reach the user.
namespace TDMFunction {

// Why the database refused a value, in the user's words: the Russian reason
// for its SQLSTATE. `server` is the state followed by the server's own text
// ("22003 numeric field overflow", as the value checks give it); that text
// goes to the log, never to the user.
QString RefusedValueReason(const QString& server);

// Why the database refused a whole row: our own routines refuse in the
// user's words (Russian) and pass as they are; the server's own reasons are
// told as RefusedValueReason tells them.
QString RefusedRowReason(const QString& sqlState, const QString& message);

} // namespace TDMFunction
