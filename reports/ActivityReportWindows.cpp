#include "reports/ActivityReportWindows.h"

#include "reports/Log.h"
#include "reports/untAct.h"
#include "reports/untActUser.h"
#include "reports/untPageReport.h"
#include "reports/untReportContTask.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QAction>

void InstallActivityReportWindows()
{
    const std::pair<const char*, void (*)()> windows[] = {
        {"TfrmAct", &TfrmAct::mmActClick},
        {"TfrmActUser", &TfrmActUser::mmActUserClick},
        {"TfrmPageReport", &TfrmPageReport::mmPageReportClick},
        {"TfrmReportContTask", &TfrmReportContTask::mmReportContTaskClick},
    };
    for (const auto& [window, open] : windows) {
        auto* handler = open;
        IMainWindow::RegisterWindow(QString::fromLatin1(window), [handler] { swallow(lcReports(), handler); });
    }
    if (!mainWindow())
        return;
    // "Контакты-Задачи" is joined by the contacts workspace.
    const std::pair<const char*, const char*> items[] = {
        {"mmAct", "TfrmAct"}, {"mmActUser", "TfrmActUser"}, {"mmPageReport", "TfrmPageReport"}};
    for (const auto& [item, window] : items) {
        QAction* action = mainWindow()->menuItem(QString::fromLatin1(item));
        if (action && !action->property("tarvixWindowBound").toBool()) {
            action->setProperty("tarvixWindowBound", true);
            onTriggered(action, mainWindowWidget(), [w = window] { mainWindow()->OpenRegisteredWindow(w); });
        }
    }
}
