/*
 * Ties window names to the functions that open them, so the main window can open these by name.
 * The first two openers take an id and return a result; the other two do neither.
 */
#include "reports/FilterWindows.h"

#include "reports/FilterRun.h"
#include "reports/FilterDesignerWindow.h"
#include "reports/FilterListWindow.h"
#include "shell/IMainWindow.h"

void installFilterWindows()
{
    IMainWindow::registerItemWindow(QStringLiteral("FilterDesignerWindow"), [](int id) { return FilterDesignerWindow::openWindow(id); });
    IMainWindow::registerItemWindow(QStringLiteral("FilterRun"), [](int id) { return FilterRun::runAndShow(id); });
    IMainWindow::registerWindow(QStringLiteral("FilterListWindow"), [] { FilterListWindow::openWindow(); });
    IMainWindow::registerWindow(QStringLiteral("FilterFieldListWindow"), [] { FilterFieldListWindow::openWindow(); });
}
