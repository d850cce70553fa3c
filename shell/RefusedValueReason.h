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

} // namespace TDMFunction
