#pragma once

#include <QString>

namespace db { class Connection; }

// The session of the client as every window sees it: the one connection, the
// user logged in, the company database and the company's module switches.
// Windows of other libraries include this header, not the main window's.

// Who and where: set by the login, read everywhere.
extern int currentUserId;
extern QString currentUserName;
extern QString currentServer;
extern QString loginServerName;
extern QString currentDataBase;
extern QString dataBasePrefix;

// The open card's contact is read-only for the user: set when a contact is
// opened or stepped to, read by the card and by the leave-card control.
extern bool cardsReadOnly;

namespace session {

// The program's one connection (the main window's).
db::Connection& connection();

// The company's module switches (table SCH). They hold only when the table
// has exactly one row; the values are those of its first row.
struct ModuleSwitches {
    int rows = 0;
    bool workflow = false;     // CheckedSch: states and tasks of contacts
    bool advanced = false;     // CheckedAdv
    bool projects = false;     // CheckedProject
    bool tree = false;         // CheckedTree
    bool postLetter = false;   // PostLetter: the guides' letter column
    bool currency = false;     // CurrencyValue: today's exchange rates at start-up
    bool single() const { return rows == 1; }
};

// The switches as last read; read on first use after a new main window.
const ModuleSwitches& moduleSwitches();
// Reads them anew (the start-up, the module settings, a new contact).
const ModuleSwitches& refreshModuleSwitches();
// Forgets what was read: the next use reads again (a new session).
void forgetModuleSwitches();

} // namespace session
