#pragma once

#include "platform/db/DbError.h"
#include "shell/Abort.h"
#include "shell/Commands.h"
#include "shell/Log.h"

#include <QLoggingCategory>
#include <exception>

// Runs a step and says whether it went through. Its errors are logged
// through `log` and handed to `failed` (as the std::exception thrown); its
// silent abort (the message was shown) is dropped; a lost connection still
// ends the program.
template <typename F, typename Failed>
bool tryStep(const QLoggingCategory& log, F&& step, Failed&& failed)
{
    try {
        step();
        return true;
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        qCWarning(log) << "dropped database error" << e.sqlState() << e.message();
        failed(e);
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        qCWarning(log) << "dropped error" << e.what();
        failed(e);
    }
    return false;
}

// Work the user did not ask for, whose failure changes nothing he asked for
// (a window's place kept, a refresh on a colleague's notice, a cache warmed):
// its errors go to the log through `log` only; its silent abort is dropped; a
// lost connection still ends the program. Every call says in a comment why
// its failure may pass unseen. A command the user started runs through
// runCommand (shell/Commands.h) instead, which tells him why it failed.
template <typename F>
void logOnly(const QLoggingCategory& log, F&& step)
{
    tryStep(log, std::forward<F>(step), [](const std::exception&) {});
}

// Runs a step where one failure is expected: a database error of that
// SQLSTATE (db::sqlstate) is dropped without a word and the call returns
// false; every other error goes on to the caller.
template <typename F>
bool swallowSqlState(const char* sqlState, F&& step)
{
    try {
        step();
        return true;
    } catch (const db::DbError& e) {
        if (e.connectionLost() || e.sqlState() != QLatin1String(sqlState))
            throw;
        return false;
    }
}

// Rethrows a lost connection; logs any other database error through `log`.
// For the catch blocks that go on after a failed statement.
inline void logDbError(const QLoggingCategory& log, const db::DbError& e, const char* where)
{
    if (e.connectionLost())
        throw e;
    qCWarning(log) << where << e.sqlState() << e.message();
}
