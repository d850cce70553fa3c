#pragma once

#include "shell/MessageWindows.h"

#include <QString>
#include <exception>

namespace db {
class Connection;
class DbError;
}

// The message service: the shared message window here, the questions and
// inputs in MessageWindows.h. Both work before anyone is logged in.
namespace shared {

// The shared message window at the size its user left it.
void showMessage(const QString& text);
// The same window at its own size.
void showMessageAtItsOwnSize(const QString& text);

// What a window tells of a database error: our own routines' refusals and
// unreadable values as they stand (they are in the user's words), the
// server's own English texts as a Russian reason by their SQLSTATE. The
// original goes to the log.
// A refusal of the user's input names the value or the field: a contact
// field by the caption users see (read through the session's connection,
// once, when there is one).
QString dbErrorText(const db::DbError& e);
// The same, reading a contact field's caption through `captions`.
QString dbErrorText(const db::DbError& e, db::Connection& captions);
// The same for any error: a database error as above, a text of ours (in
// Russian) as it stands, a library's own text as a plain Russian sentence,
// the original in the log.
QString errorText(const std::exception& e);

} // namespace shared

// Named strings of the helper module, loaded by shared::Module::updateTexts.
extern QString strsOk, strsAb, strsYes, strsNo, strsNoDir;
