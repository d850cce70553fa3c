#include "exchange/ExchangeWindows.h"

#include "exchange/untFrm1c.h"
#include "exchange/MySqlTransferCheck.h"
#include "exchange/untMySqlMove.h"
#include "exchange/untMySqlNotebook.h"
#include "shell/ShowDbError.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"

void InstallExchangeWindows()
{
    // The MySQL import: the wizard and the results window.
    IMainWindow::RegisterWindow(QStringLiteral("TfrmMySqlMove"), [] { showingDbError([] { TfrmMySqlMove::Execute(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("TfrmMySqlNotebook"),
                             [] { showingDbError([] { TfrmMySqlNotebook::Execute(); }); });
    // The unattended import: tmChat's tick asks for it by this name.
    IMainWindow::RegisterWindow(QStringLiteral("MySqlTransferCheck"), [] { swallow([] { mysqlcheck::MySqlTransferCheck(); }); });
    // The transfer of a 1C catalogue into contacts.
    IMainWindow::RegisterWindow(QStringLiteral("Tfrm1c"), [] { showingDbError([] { Tfrm1c::Open(); }); });
}
