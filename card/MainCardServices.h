#pragma once

#include <QString>

// Services of the main window for the contact card.
//
// The leave-card control: a contact whose required fields are empty may not
// be left, or is left only after a one-time warning. The card calls these
// from its deactivation and before a wheel move; each returns normally or
// ends the calling handler with the silent abort (EAbort).

// The one-time warning may still be given: set when the card is shown and at
// each wheel move, cleared by the warning and by the card's close request.
extern bool leaveWarningPending;

// At the card's deactivation.
void exitControlProcedure();
// Before the card's wheel moves to the previous or next contact.
void exitControlProcedureForMouse();

// Shows the card's tab of that name (not the contact tab) while the card is open.
void activePageNameRefresh(const QString& tabName);

// The answer of the card event script "EventReadOnly" for the list's current
// contact: 0 without the scripts table, -1 without a script or when it fails,
// 1 when it returns no row, else its first row's ReadOnly.
int runReadOnlyScript();

// The user closed the card: the next start does not reopen it. (At the
// program's exit an open card stays recorded open.)
void recordCardClosed();
