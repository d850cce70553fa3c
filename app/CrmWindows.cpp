/*
 * A flat run of install calls, one after another, in which only the contacts workspace and the
 * mail services are handed the main window. It ends by storing a function pointer in
 * ReadOnlyCardWindow, through which that card can open a letter.
 */
#include "app/CrmWindows.h"

#include "admin/AdminWindows.h"
#include "card/CardMailTab.h"
#include "card/HtmlCardWindow.h"
#include "card/ReadOnlyCardWindow.h"
#include "contacts/ContactsWorkspace.h"
#include "design/DesignWindows.h"
#include "exchange/ExchangeWindows.h"
#include "mail/MailServices.h"
#include "mail/LetterViewerDialog.h"
#include "projects/ProjectWindows.h"
#include "reports/ActivityReportWindows.h"
#include "reports/FilterWindows.h"
#include "reports/AdvReportWizardDialog.h"
#include "reports/SalesFunnelWindow.h"
#include "reports/SimpleReportWizardWindow.h"
#include "shell/MainWindow.h"
#include "tasks/TaskWindows.h"
#include "warehouse/WarehouseWindows.h"

// The window must already be constructed. The program calls this before its login dialog exists,
// so no install step can count on a signed-in user.
void installCrmWindows(MainWindow* mainWindow)
{
    installContactsWorkspace(mainWindow);
    installAdminWindows();
    installDesignWindows();
    installTaskWindows();
    installProjectWindows();
    installWarehouseWindows();
    installExchangeWindows();
    installMailServices(mainWindow);
    installFilterWindows();
    installAdvReportWindows();
    installSimpleReportWindows();
    installActivityReportWindows();
    installFunnelWindows();
    installHtmlCard();
    installCardLetterLink();
    // The read-only card shows a letter in the letter window, modally.
    ReadOnlyCardWindow::showLetter = &LetterViewerDialog::showLetterModal;
}
