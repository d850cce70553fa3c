#include "reports/FilterWindows.h"

#include "reports/FilterRun.h"
#include "reports/untFilters.h"
#include "reports/untListsFilter.h"
#include "shell/IMainWindow.h"

void InstallFilterWindows()
{
    IMainWindow::RegisterItemWindow(QStringLiteral("TfrmFilters"), [](int id) { return TfrmFilters::Open(id); });
    IMainWindow::RegisterItemWindow(QStringLiteral("TfrmNameRunFilters"), [](int id) { return FilterRun::Run(id); });
    IMainWindow::RegisterWindow(QStringLiteral("TfrmListsFilter"), [] { TfrmListsFilter::Open(); });
    IMainWindow::RegisterWindow(QStringLiteral("TfrmSPFF"), [] { TfrmSPFF::Open(); });
}
