#pragma once

// The silent abort: a handler that has shown its message leaves the action by
// throwing EAbort; the application's event dispatch catches and drops it.
struct EAbort {};

[[noreturn]] inline void abortSilently()
{
    throw EAbort{};
}
