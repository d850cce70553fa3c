#include "exchange/ExchangeWindows.h"

#include "exchange/OneCTransferWizard.h"
#include "exchange/MySqlTransferCheck.h"
#include "exchange/MySqlImportWizard.h"
#include "exchange/MySqlImportResultsWindow.h"
#include "shell/ShowDbError.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"

void installExchangeWindows()
{
    // The MySQL import: the wizard and the results window.
    IMainWindow::registerWindow(QStringLiteral("MySqlImportWizard"), [] { showingDbError([] { MySqlImportWizard::run(); }); });
    IMainWindow::registerWindow(QStringLiteral("MySqlImportResultsWindow"),
                             [] { showingDbError([] { MySqlImportResultsWindow::run(); }); });
    // The unattended import: tmChat's tick asks for it by this name.
    IMainWindow::registerWindow(QStringLiteral("MySqlTransferCheck"), [] { runCommand([] { mysqlcheck::mySqlTransferCheck(); }); });
    // The transfer of a 1C catalogue into contacts.
    IMainWindow::registerWindow(QStringLiteral("OneCTransferWizard"), [] { showingDbError([] { OneCTransferWizard::openWindow(); }); });
}
