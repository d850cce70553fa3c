#pragma once

#include "platform/db/Connection.h"

namespace schema {

// Connection parameters for the login's server box. An empty box or "(local)"
// means the private server: it is started (created on first use, with the
// template and the first company database) before the parameters are given.
// Throws db::DbError (unable to connect) when the private server cannot start.
db::ConnectParams serverParams(const QString& serverText);

bool isPrivateServer(const QString& serverText);

} // namespace schema
