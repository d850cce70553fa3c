#include "reports/FilterWindows.h"

#include "reports/FilterRun.h"
#include "reports/untFilters.h"
#include "reports/untListsFilter.h"
#include "shell/untMain.h"

void InstallFilterWindows()
{
    TfrmMain::RegisterItemWindow(QStringLiteral("TfrmFilters"), [](int id) { return TfrmFilters::Open(id); });
    TfrmMain::RegisterItemWindow(QStringLiteral("TfrmNameRunFilters"), [](int id) { return FilterRun::Run(id); });
    TfrmMain::RegisterWindow(QStringLiteral("TfrmListsFilter"), [] { TfrmListsFilter::Open(); });
    TfrmMain::RegisterWindow(QStringLiteral("TfrmSPFF"), [] { TfrmSPFF::Open(); });
}
