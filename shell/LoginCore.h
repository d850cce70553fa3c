#pragma once

#include "platform/db/Connection.h"

#include <QString>

// The parts of the login that both programs share: the user and password
// checks against the company database and the schema version check against the
// template database.
namespace login {

struct UserRow {
    bool found = false;
    int id = 0;
    QString storedPassword;
};

// The undeleted user of that name (trimmed); a name of blanks is never found
// and runs no query. Throws db::DbError when the table cannot be read.
UserRow findUser(db::Connection& conn, const QString& name);

// The stored form of a typed password, as uspGetProductCode gives it. With
// `markLeading191` a password beginning with "191" gets "t" in front.
QString cipher(db::Connection& conn, const QString& typed, bool markLeading191);

// True when the password's stored form differs from the user's (exact,
// case-sensitive comparison).
bool passwordWrong(db::Connection& conn, const QString& typed, const QString& storedPassword,
                   bool markLeading191);

// Digits of a version text run together ("3.9.3.0" -> 3930); -1 when the rest
// is not a number.
int versionDigits(const QString& version);

// Connects to the template database of the same server (a short second
// connection), creates its version row (1, 0) when missing and tells whether
// the stamped version is newer than `ownVersion`.
bool templateVersionNewer(const db::ConnectParams& companyParams, int ownVersion);

// Writes the version stamp into row 1 of the template's version table.
void stampTemplateVersion(const db::ConnectParams& companyParams, int version);

} // namespace login
