#include "app/CrmWindows.h"

#include "admin/AdminWindows.h"
#include "card/CardMailTab.h"
#include "card/untCartCont.h"
#include "card/untContactsOnlyRead.h"
#include "contacts/ContactsWorkspace.h"
#include "design/DesignWindows.h"
#include "exchange/ExchangeWindows.h"
#include "mail/MailServices.h"
#include "mail/untPostView.h"
#include "projects/ProjectWindows.h"
#include "reports/ActivityReportWindows.h"
#include "reports/FilterWindows.h"
#include "reports/untAdvReport.h"
#include "reports/untFunnel.h"
#include "reports/untReport.h"
#include "shell/untMain.h"
#include "tasks/TaskWindows.h"
#include "warehouse/WarehouseWindows.h"

void InstallCrmWindows(TfrmMain* mainWindow)
{
    InstallContactsWorkspace(mainWindow);
    InstallAdminWindows();
    InstallDesignWindows();
    InstallTaskWindows();
    InstallProjectWindows();
    InstallWarehouseWindows();
    InstallExchangeWindows();
    InstallMailServices(mainWindow);
    InstallFilterWindows();
    InstallAdvReportWindows();
    InstallSimpleReportWindows();
    InstallActivityReportWindows();
    InstallFunnelWindows();
    InstallHtmlCard();
    InstallCardLetterLink();
    // The read-only card shows a letter in the letter window, modally.
    TfrmContactsOnlyRead::ShowLetter = &TfrmPostMessage::ShowLetterModal;
}
