#include "tasks/TaskWindows.h"

#include "shell/Swallow.h"
#include "shell/untMain.h"
#include "tasks/Log.h"
#include "tasks/TaskMain.h"
#include "tasks/untUserTask.h"
#include "tasks/untUserTaskList.h"
#include "tasks/workflow/untCurTake.h"
#include "tasks/workflow/untMyTask.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

void InstallTaskWindows()
{
    TfrmMain* main = frmMain;
    if (!main)
        return;
    auto guarded = [](void (*handler)()) { return [handler] { swallow(lcTasks(), handler); }; };

    TfrmMain::RegisterWindow(QStringLiteral("mmTaskFastCreateClick"), &reminders::mmTaskFastCreateClick);
    TfrmMain::RegisterWindow(QStringLiteral("TfrmUserTaskList"), &reminders::mmListsTaskClick);
    QObject::connect(main->menuItem(QStringLiteral("mmListsTask")), &QAction::triggered, main,
                     guarded(&reminders::mmListsTaskClick));

    // The contacts grid's popup item "Напоминание".
    if (auto* popup = main->findChild<QMenu*>(QStringLiteral("pmMainGrid"))) {
        auto* item = new QAction(QStringLiteral("Напоминание"), popup);
        item->setObjectName(QStringLiteral("pmmUserTask"));
        const QList<QAction*> actions = popup->actions();
        popup->insertAction(actions.isEmpty() ? nullptr : actions.first(), item);
        QObject::connect(item, &QAction::triggered, main, guarded(&reminders::pmmUserTaskClick));
    }

    // The contact workflow's windows open through the registry once they are
    // there; an item without its window stays unconnected (and disabled).
    workflow::InstallWorkflowWindows();
    const std::pair<const char*, const char*> workflow[] = {
        {"mmListsCondition", "TfrmConditionList"}, {"mmTaskCondition", "TfrmTaskCondition"},
        {"mmCustTask", "TfrmMyTask"}, {"mmCurTask", "TfrmCurTake"}, {"pmKT", "pmKTClick"},
    };
    for (const auto& [item, window] : workflow) {
        const char* w = window;
        if (TfrmMain::WindowAvailable(w))
            QObject::connect(main->menuItem(QString::fromLatin1(item)), &QAction::triggered, main,
                             [main, w] { swallow(lcTasks(), [main, w] { main->OpenRegisteredWindow(w); }); });
    }

    QObject::connect(main->tmUserTask, &QTimer::timeout, main, guarded(&reminders::tmUserTaskTimer));
    if (auto* blink = main->findChild<QTimer*>(QStringLiteral("tmBlick")))
        QObject::connect(blink, &QTimer::timeout, main, guarded(&reminders::tmBlickTimer));

    // The reminder windows have task-bar buttons of their own (no parent);
    // they go with the main window.
    QObject::connect(main, &QObject::destroyed, [] {
        delete frmUserTask;
        delete frmUserTaskList;
        delete frmMyTask;
        delete frmCurTake;
    });
}
