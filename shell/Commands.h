#pragma once

#include <QAction>
#include <QObject>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

// A command's handler ends its work by throwing: the silent abort (EAbort)
// after its message, a database error, any other error. None of them may
// pass through Qt's own code on the way out (QAction::activate, a button's
// click, a menu's mouse handling): Qt does not unwind there, so its guards
// and half-changed state stay behind. Handlers run through runCommand
// instead, which ends the error before it reaches Qt.

// What the event dispatch does with an error that ends a handler: the silent
// abort is dropped; a lost connection is reported and ends the program (the
// main window's way when there is one); any other error is shown in the
// user's words (the original goes to the log).
void endCommandError(std::exception_ptr error);

// Runs a command's handler; its error ends here (endCommandError).
template <typename F>
void runCommand(F&& handler)
{
    try {
        std::forward<F>(handler)();
    } catch (...) {
        endCommandError(std::current_exception());
    }
}

// Connects `handler` to the action's triggered signal, run through
// runCommand while `context` lives. The handler is a callable taking nothing
// or the checked state, or a member function of `context`'s class taking
// the same.
template <typename Context, typename Handler>
QMetaObject::Connection onTriggered(const QAction* action, Context* context, Handler handler)
{
    return QObject::connect(action, &QAction::triggered, context, [context, handler](bool checked) {
        runCommand([&] {
            if constexpr (std::is_member_function_pointer_v<Handler>) {
                if constexpr (std::is_invocable_v<Handler, Context*, bool>)
                    std::invoke(handler, context, checked);
                else
                    std::invoke(handler, context);
            } else if constexpr (std::is_invocable_v<const Handler&, bool>) {
                handler(checked);
            } else {
                handler();
            }
        });
    });
}
