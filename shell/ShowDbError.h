#pragma once

#include "platform/db/DbError.h"
#include "shell/Messages.h"

#include <utility>

// Runs a window's action: a database error is shown in the message window and
// ends the action; a lost connection still ends the program.
template <typename F>
void showingDbError(F&& step)
{
    try {
        std::forward<F>(step)();
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        shared::showMessage(shared::dbErrorText(e));
    }
}
