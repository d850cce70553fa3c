#pragma once

#include "platform/db/DbError.h"
#include "shell/Abort.h"

#include <exception>

// Runs a step whose failure leaves things as they are: its errors and its
// silent abort are dropped; a lost connection still ends the program.
template <typename F>
void swallow(F&& step)
{
    try {
        step();
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
    } catch (const EAbort&) {
    } catch (const std::exception&) {
    }
}
