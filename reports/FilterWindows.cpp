#include "reports/FilterWindows.h"

#include "reports/FilterRun.h"
#include "reports/FilterDesignerWindow.h"
#include "reports/FilterListWindow.h"
#include "shell/IMainWindow.h"

void installFilterWindows()
{
    IMainWindow::RegisterItemWindow(QStringLiteral("FilterDesignerWindow"), [](int id) { return FilterDesignerWindow::Open(id); });
    IMainWindow::RegisterItemWindow(QStringLiteral("FilterRun"), [](int id) { return FilterRun::Run(id); });
    IMainWindow::RegisterWindow(QStringLiteral("FilterListWindow"), [] { FilterListWindow::Open(); });
    IMainWindow::RegisterWindow(QStringLiteral("FilterFieldListWindow"), [] { FilterFieldListWindow::Open(); });
}
