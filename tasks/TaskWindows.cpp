/*
 * Connects the reminder and workflow windows to the main window: openers are registered under
 * names, menu items and timers get their handlers, and the card receives callbacks that start or
 * open a reminder. Menu, popup and timer events reach their handlers through runCommand, while the
 * registry and the card get plain functions. The order matters in one place: the workflow windows
 * are installed before their menu items are looked at.
 */
#include "tasks/TaskWindows.h"

#include "card/ContactCardWindow.h"
#include "card/ContactHistory.h"
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"
#include "tasks/Log.h"
#include "tasks/TaskMain.h"
#include "tasks/ReminderDialog.h"
#include "tasks/ReminderJournalWindow.h"
#include "tasks/workflow/CurrentTasksWindow.h"
#include "tasks/workflow/ContactTasksWindow.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

void installTaskWindows()
{
    IMainWindow* main = mainWindow();
    if (!main)
        return;
    QMainWindow* mainWidget = main->mainWidget();
    // The returned lambda holds the function pointer by value, so the connection can use it long
    // after this function has returned.
    auto guarded = [](void (*handler)()) { return [handler] { runCommand(handler); }; };

    IMainWindow::registerWindow(QStringLiteral("mmTaskFastCreateClick"), &reminders::mmTaskFastCreateClick);
    IMainWindow::registerWindow(QStringLiteral("ReminderJournalWindow"), &reminders::mmListsTaskClick);
    onTriggered(main->menuItem(QStringLiteral("mmListsTask")), mainWidget,
                guarded(&reminders::mmListsTaskClick));

    // The contacts grid's popup item "Напоминание".
    if (auto* popup = mainWidget->findChild<QMenu*>(QStringLiteral("pmMainGrid"))) {
        auto* item = new QAction(QStringLiteral("Напоминание"), popup);
        item->setObjectName(QStringLiteral("pmmUserTask"));
        // Read before the insertion, so first() is the old top entry; with an empty menu
        // insertAction gets nullptr and appends.
        const QList<QAction*> actions = popup->actions();
        popup->insertAction(actions.isEmpty() ? nullptr : actions.first(), item);
        onTriggered(item, mainWidget, guarded(&reminders::pmmUserTaskClick));
    }

    // The contact workflow's windows open through the registry once they are
    // there; an item without its window stays unconnected (and disabled).
    workflow::installWorkflowWindows();
    // Each pair is a menu item's object name and the registry name of the window it opens.
    const std::pair<const char*, const char*> workflow[] = {
        {"mmListsCondition", "StateListDialog"}, {"mmTaskCondition", "StageListDialog"},
        {"mmCustTask", "ContactTasksWindow"}, {"mmCurTask", "CurrentTasksWindow"}, {"pmKT", "pmKTClick"},
    };
    for (const auto& [item, window] : workflow) {
        // A structured binding cannot be captured by a lambda in C++17, so the pointer is copied.
        // It points at a string literal and stays valid after the array is gone.
        const char* w = window;
        if (IMainWindow::windowAvailable(w))
            onTriggered(main->menuItem(QString::fromLatin1(item)), mainWidget,
                        [main, w] { runCommand([main, w] { main->openRegisteredWindow(w); }); });
    }

    // The card's history: its entries link to reminders, and its button
    // starts or opens the entry's reminder.
    ContactCardWindow::installHistoryLink(&cardHistoryLink.currentEntry, &cardHistoryLink.reopenAndLocate,
                                     &cardHistoryLink.showHistoryPage);
    cardReminderCalls.windowOpen = [] { return ReminderDialog::instance() != nullptr; };
    cardReminderCalls.createNew = [](int contactId, const QString& text) {
        // Both callbacks clear this global before calling on, so a value left by an earlier
        // command does not reach the reminder code.
        taskFromGrid = false;
        reminders::createNewTask(contactId, text, false);
    };
    cardReminderCalls.openExisting = [](int usertaskId) {
        taskFromGrid = false;
        db::Query q(mainWindow()->connection(), QStringLiteral("select * from UserTask where id_usertask = :@id"));
        q.setParam(QStringLiteral("id"), usertaskId);
        q.open();
        // The entry may name a reminder whose row has gone; then nothing opens.
        if (q.isEmpty())
            return;
        reminders::updateOldTask(q.fieldByName(QStringLiteral("id_contacts")).toInt(),
                                 q.fieldByName(QStringLiteral("notes")).toString(), currentUserId,
                                 q.flag(QStringLiteral("bitExcellent")), q.fieldByName(QStringLiteral("VTime")).toInt(),
                                 q.fieldByName(QStringLiteral("big_notes")).toString(), usertaskId,
                                 q.flag(QStringLiteral("IsExecuted")), q.fieldByName(QStringLiteral("DateTime")).toDateTime());
    };

    QObject::connect(main->reminderTimer(), &QTimer::timeout, mainWidget, guarded(&reminders::tmUserTaskTimer));
    if (auto* blink = mainWidget->findChild<QTimer*>(QStringLiteral("tmBlick")))
        QObject::connect(blink, &QTimer::timeout, mainWidget, guarded(&reminders::tmBlickTimer));

    // The reminder windows have task-bar buttons of their own (no parent);
    // they go with the main window.
    QObject::connect(mainWidget, &QObject::destroyed, [] {
        // The slot captures nothing, because the main widget is already being destroyed when the
        // signal comes. instance() is null for a window that is not open, and deleting null does
        // nothing.
        delete ReminderDialog::instance();
        delete ReminderJournalWindow::instance();
        delete ContactTasksWindow::instance();
        delete CurrentTasksWindow::instance();
    });
}
