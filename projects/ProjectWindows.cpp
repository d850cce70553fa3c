/*
 * Opens the projects window and registers, under fixed names, the commands that open it and the
 * events window. openProjectsWindow does nothing without a main window and a current contact;
 * otherwise it reuses the one instance or creates it, and gives it the stored module name before
 * showing it.
 */
#include "projects/ProjectWindows.h"

#include "projects/Log.h"
#include "projects/ProjectsWindow.h"
#include "projects/ProjectEventsWindow.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"

#include <QDialog>

std::function<int(QDialog*)> projectsRunModal = [](QDialog* d) { return d->exec(); };

void openProjectsWindow()
{
    if (!mainWindow())
        return;
    if (!mainWindow()->contactsGridModel() || mainWindow()->contactsGridModel()->columnIndex(QStringLiteral("id_contacts")) < 0) {
        shared::showMessage(QStringLiteral("Вы должны выбрать запись в таблице"));
        return;
    }
    if (mainWindow()->gridContactId() <= 0)
        return;
    ProjectsWindow* w = ProjectsWindow::instance();
    if (!w)
        w = new ProjectsWindow;
    runCommand([w] {
        bool exists = false;
        const QString name = projectModuleName(QStringLiteral("WINDOW_PROJECTS"), &exists);
        if (exists)
            w->applyWindowName(name);
    });
    // A window already on screen is only brought forward and keeps its filter and contact;
    // prepareOnShow runs for a new or hidden one.
    if (w->isVisible()) {
        if (w->isMinimized())
            w->showNormal();
        w->raise();
        w->activateWindow();
        return;
    }
    w->prepareOnShow();
    w->show();
}

void installProjectWindows()
{
    IMainWindow::registerWindow(QStringLiteral("ProjectsWindow"), [] { runCommand([] { openProjectsWindow(); }); });
    // The roles editor's command "EVENT".
    IMainWindow::registerWindow(QStringLiteral("ProjectEventsWindow"), [] { runCommand([] { openProjectsEventWindow(); }); });
}
