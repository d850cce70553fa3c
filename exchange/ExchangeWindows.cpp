#include "exchange/ExchangeWindows.h"

#include "exchange/untFrm1c.h"
#include "exchange/MySqlTransferCheck.h"
#include "exchange/untMySqlMove.h"
#include "exchange/untMySqlNotebook.h"
#include "shell/ShowDbError.h"
#include "shell/Swallow.h"
#include "shell/untMain.h"

void InstallExchangeWindows()
{
    // The MySQL import: the wizard and the results window.
    TfrmMain::RegisterWindow(QStringLiteral("TfrmMySqlMove"), [] { showingDbError([] { TfrmMySqlMove::Execute(); }); });
    TfrmMain::RegisterWindow(QStringLiteral("TfrmMySqlNotebook"),
                             [] { showingDbError([] { TfrmMySqlNotebook::Execute(); }); });
    // The unattended import: tmChat's tick asks for it by this name.
    TfrmMain::RegisterWindow(QStringLiteral("MySqlTransferCheck"), [] { swallow([] { mysqlcheck::MySqlTransferCheck(); }); });
    // The transfer of a 1C catalogue into contacts.
    TfrmMain::RegisterWindow(QStringLiteral("Tfrm1c"), [] { showingDbError([] { Tfrm1c::Open(); }); });
}
