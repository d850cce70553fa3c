/*
 * Holds the session's global values and gives other code the main window's connection and the
 * module switches. The switches are read once and cached: moduleSwitches() reads on first use,
 * refreshModuleSwitches() replaces the cache, and forgetModuleSwitches() empties it.
 */
#include "shell/Session.h"
#include "shell/StartupStatements.h"

#include "platform/db/Query.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"

#include <optional>
#include <stdexcept>

int currentUserId = 0;
QString currentUserName;
QString currentServer;
QString loginServerName;
QString currentDataBase;
QString dataBasePrefix = QStringLiteral("CRM");
bool cardsReadOnly = false;

namespace session {

namespace {
std::optional<ModuleSwitches>& cached()
{
    static std::optional<ModuleSwitches> switches;
    return switches;
}

bool columnFlag(const db::Query& q, const char* name)
{
    // A column the table lacks counts as off, so an absent switch column raises no error.
    const QString column = QString::fromLatin1(name);
    return q.fieldExists(column) && db::flagValue(q.fieldByName(column));
}
} // namespace

db::Connection& connection()
{
    if (!mainWindow())
        throw std::logic_error("the session needs the main window");
    return mainWindow()->connection();
}

const ModuleSwitches& refreshModuleSwitches()
{
    db::Query q(connection(), startupsql::kModuleSwitches);
    q.open();
    ModuleSwitches s;
    s.rows = q.recordCount();
    // An empty table leaves every switch false and rows 0, so single() is false too.
    if (s.rows > 0) {
        s.workflow = columnFlag(q, "CheckedSch");
        s.advanced = columnFlag(q, "CheckedAdv");
        s.projects = columnFlag(q, "CheckedProject");
        s.tree = columnFlag(q, "CheckedTree");
        s.postLetter = columnFlag(q, "PostLetter");
        s.currency = columnFlag(q, "CurrencyValue");
    }
    // Stored only once every column is read; an exception before this keeps the earlier values.
    cached() = s;
    return *cached();
}

const ModuleSwitches& moduleSwitches()
{
    if (!cached()) {
        // A database without the table has no switches.
        cached() = ModuleSwitches{};
        // On success the refresh overwrites the defaults set above.
        swallowSqlState(db::sqlstate::undefinedTable, [] { refreshModuleSwitches(); });
    }
    return *cached();
}

void forgetModuleSwitches()
{
    cached().reset();
}

} // namespace session
