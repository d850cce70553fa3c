#pragma once

#include "platform/db/Connection.h"
#include "sql/installer/UpgradeRunner.h"

namespace db { class Round; }

#include <QString>
#include <functional>

// The parts of the login that both programs share: the user and password
// checks against the company database and the schema version check against the
// template database.
namespace login {

struct UserRow {
    bool found = false;
    int id = 0;
};

// The undeleted user of that name (trimmed); a name of blanks is never found
// and runs no query. Throws db::DbError when the table cannot be read.
UserRow findUser(db::Connection& conn, const QString& name);

// The one form of a typed password that is stored and compared: blanks
// (space and control characters) cut from both ends, and "t" put in front of
// a text that begins with "191". uspGetProductCode applies the same rule, so
// both programs, every user procedure and every check agree; applying it twice
// changes nothing. Any length is kept whole.
QString passwordForm(const QString& typed);

// The stored form of a typed password, as uspGetProductCode gives it for its
// password form (run by the owner role's members only: the user role gets no
// digest).
QString cipher(db::Connection& conn, const QString& typed);

// Announces a sign-in attempt for the user (SignInAttempt) in a statement of
// its own, which the server commits, so that it counts whatever becomes of
// the check that follows (spCheckUser, spCheckUserStored); the server
// refuses it (TXL01) while this login has guessed too often.
void announceSignIn(db::Connection& conn, int userId);

// The password check on the server (the attempt announced by SignInAttempt
// in a statement of its own, then spCheckUser): true when the typed
// password's stored form differs from the user's (exact, case-sensitive
// comparison); a login that guessed too often is refused (TXL01). A right password makes the user the CRM user of this
// connection, which the server's own checks of rights rely on; the digests
// never leave the server.
bool passwordWrong(db::Connection& conn, const QString& typed, int userId);

// The CRM user across the program's connections: a connection that has
// logged in (passwordWrong) leaves its session token with the program; a
// further connection of the same login (a worker, another window's own
// connection) hands it over and counts as logged in as the same user while
// the login connection is open, so the server's rights of that user hold
// there as well. Safe from any thread.
void carryCrmSession(db::Connection& conn);

// The program's CRM sign-in, kept for its connection opened anew after the
// server went away (a restart ends every session, the login's with its
// token): holdSignIn() keeps, after a sign-in of `conn`, the user and the
// stored form of his password that spPWD gives to his own connection only
// (in memory, never written anywhere); resumeSignIn() signs that user in on
// the reopened connection with it (spCheckUserStored), so that his rights
// hold there as before, and leaves its token for the further connections.
// resumeSignIn() is true when the user is signed in again, or when nothing
// was held (a session without a CRM sign-in).
void holdSignIn(db::Connection& conn, int userId);
// The read of holdSignIn() added to a round that runs before it, on the
// connection just signed in, so that it costs no round trip of its own.
void holdSignInAhead(db::Connection& conn, db::Round& round, int userId);
bool resumeSignIn(db::Connection& conn);
// The held sign-in goes with the main window whose connection it was made on.
void forgetSignIn();

// Every folder gets a closed rights row (Den 0, ReadOnly 0) for each role of
// the user that has none. One statement under a transaction lock shared by
// every top-up, so users of one role logging in at the same moment never
// insert the same row twice.
void topUpFolderRights(db::Connection& conn, int userId);
// The same two statements added to a round (run as one transaction with
// the round's other statements).
void topUpFolderRightsAhead(db::Connection& conn, db::Round& round, int userId);

// Digits of a version text run together ("3.9.3.0" -> 3930); -1 when the rest
// is not a number.
int versionDigits(const QString& version);

// The template database ("Vidoda") of the same server as `companyParams`,
// for a short second connection that is opened and closed around its
// statements (a template must stay free of sessions, or no database could be
// copied from it).
db::ConnectParams templateParams(const db::ConnectParams& companyParams);

// Connects to the template database of the same server (a short second
// connection) and tells whether the stamped version is newer than
// `ownVersion`. It only reads: a template without the version table or row
// counts as version 0.
bool templateVersionNewer(const db::ConnectParams& companyParams, int ownVersion);

// The connection parameters of the login's server box (schema::serverParams).
// The private server is made ready on a worker thread while the wait window
// shows; on the first start on a machine (the server created, the template
// and the first company database built) the window shows the set-up's
// progress. Throws what serverParams throws.
db::ConnectParams serverParamsShowingProgress(const QString& serverText);

// Whether the server of `params` answers that it has no template database
// ("Vidoda"): a server not yet prepared for the system (Tarvix Update's
// "Подготовить сервер" builds it). False when the template is there or the
// server says something else (no server, a refused login). A short second
// connection, closed at once.
bool templateMissing(const db::ConnectParams& params);

// Runs `work` (an install or upgrade by the schema installer, which reports
// about `total` times through its progress hook) on a worker thread while the
// wait window shows `text` and the progress; the window cannot be closed
// half-way. Throws what `work` throws.
void runShowingProgress(const QString& text, int total, const std::function<void()>& work);
// The same for a set-up that builds a template with the schema installer.
void runShowingInstallProgress(const QString& text, const std::function<void()>& work);

// Brings the company database of `params` up to date on a connection of its
// own (schema::SchemaInstaller::upgrade, the steps Tarvix Update runs) while
// the wait window shows `text` and the progress. Throws db::DbError when the
// connection fails or is lost.
schema::RunResult upgradeShowingProgress(const db::ConnectParams& params, const QString& text);

// A company database that lacks upgrade steps of this program cannot carry
// the main window. Asked before anything else of the database of `conn` is
// read: on the private server (`serverText` as the login's server box holds
// it) the database is brought up to date (upgradeShowingProgress); on a team
// server the user is told that the administrator brings it up to date with
// Tarvix Update (an ordinary login may not). False once the message was
// shown: the database is not to be entered. A database without the
// system's tables is left to the user check. Throws db::DbError when the
// step record cannot be read.
bool bringUpToDate(db::Connection& conn, const QString& serverText);

// Writes the version stamp into row 1 of the template's version table.
void stampTemplateVersion(const db::ConnectParams& companyParams, int version);

} // namespace login
