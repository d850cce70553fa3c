#include "exchange/ExchangeWindows.h"

#include "exchange/OneCTransferWizard.h"
#include "exchange/MySqlTransferCheck.h"
#include "exchange/MySqlImportWizard.h"
#include "exchange/MySqlImportResultsWindow.h"
#include "shell/ShowDbError.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"

void InstallExchangeWindows()
{
    // The MySQL import: the wizard and the results window.
    IMainWindow::RegisterWindow(QStringLiteral("MySqlImportWizard"), [] { showingDbError([] { MySqlImportWizard::Execute(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("MySqlImportResultsWindow"),
                             [] { showingDbError([] { MySqlImportResultsWindow::Execute(); }); });
    // The unattended import: tmChat's tick asks for it by this name.
    IMainWindow::RegisterWindow(QStringLiteral("MySqlTransferCheck"), [] { swallow([] { mysqlcheck::MySqlTransferCheck(); }); });
    // The transfer of a 1C catalogue into contacts.
    IMainWindow::RegisterWindow(QStringLiteral("OneCTransferWizard"), [] { showingDbError([] { OneCTransferWizard::Open(); }); });
}
