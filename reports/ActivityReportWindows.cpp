/*
 * Registers the report windows by name and binds menu items to those names. A triggered item calls
 * openRegisteredWindow with its name, and the handler registered under it runs through runCommand.
 * Registering needs no main window, so it comes first; binding is left out when there is none.
 */
#include "reports/ActivityReportWindows.h"

#include "reports/Log.h"
#include "reports/UserActivityWindow.h"
#include "reports/WorkTimeWindow.h"
#include "reports/PrintedBlankDesignerWindow.h"
#include "reports/ContactTasksReportWindow.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QAction>

void installActivityReportWindows()
{
    const std::pair<const char*, void (*)()> windows[] = {
        {"UserActivityWindow", &UserActivityWindow::mmActClick},
        {"WorkTimeWindow", &WorkTimeWindow::mmActUserClick},
        {"PrintedBlankDesignerWindow", &PrintedBlankDesignerWindow::mmPageReportClick},
        {"ContactTasksReportWindow", &ContactTasksReportWindow::mmReportContTaskClick},
    };
    for (const auto& [window, open] : windows) {
        // The pointer is copied into a plain variable for the lambda, which outlives the local
        // array.
        auto* handler = open;
        IMainWindow::registerWindow(QString::fromLatin1(window), [handler] { runCommand(handler); });
    }
    if (!mainWindow())
        return;
    // "Контакты-Задачи" is joined by the contacts workspace.
    const std::pair<const char*, const char*> items[] = {
        {"mmAct", "UserActivityWindow"}, {"mmActUser", "WorkTimeWindow"}, {"mmPageReport", "PrintedBlankDesignerWindow"}};
    for (const auto& [item, window] : items) {
        QAction* action = mainWindow()->menuItem(QString::fromLatin1(item));
        // The property marks an action as bound, so a repeated call does not connect it twice. A
        // menu without the item is passed over.
        if (action && !action->property("tarvixWindowBound").toBool()) {
            action->setProperty("tarvixWindowBound", true);
            onTriggered(action, mainWindowWidget(), [w = window] { mainWindow()->openRegisteredWindow(w); });
        }
    }
}
