#pragma once

#include <QtGlobal>

namespace db {
class Connection;
}

// A contact's additional information given to another contact: each of its
// linked-table rows with the rows under it, and its multi-guide values.
// Runs in the caller's transaction.
void copyAdditionalInfo(db::Connection& conn, qint64 fromContact, qint64 toContact);
