#pragma once

#include "platform/db/DbError.h"
#include "shell/Messages.h"

#include <QLayout>
#include <QString>
#include <QToolButton>
#include <QWidget>

// What the card's small windows share: a row of buttons that the window
// shows and hides itself (a tool bar would show hidden buttons again when it
// lays them out), and handlers that show a database error in the message
// window instead of passing it on.
namespace cardkit {

inline QToolButton* addRowButton(QWidget* row, const char* name, const QString& text)
{
    auto* b = new QToolButton(row);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(text);
    b->setAutoRaise(true);
    row->layout()->addWidget(b);
    return b;
}

template <class W>
auto showingDbErrors(W* window, void (W::*handler)())
{
    return [window, handler] {
        try {
            (window->*handler)();
        } catch (const db::DbError& e) {
            shared::showMessage(shared::dbErrorText(e));
        }
    };
}

} // namespace cardkit
