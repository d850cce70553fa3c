#include "admin/AdminWindows.h"
#include "card/CardMailTab.h"
#include "card/untCartCont.h"
#include "card/untContactsOnlyRead.h"
#include "contacts/ContactsWorkspace.h"
#include "design/DesignWindows.h"
#include "exchange/ExchangeWindows.h"
#include "mail/MailServices.h"
#include "mail/untPostView.h"
#include "platform/pgserver/PrivateServer.h"
#include "reports/ActivityReportWindows.h"
#include "reports/FilterWindows.h"
#include "reports/untAdvReport.h"
#include "reports/untReport.h"
#include "reports/untFunnel.h"
#include "projects/ProjectWindows.h"
#include <QScreen>
#include "shell/Swallow.h"
#include "shell/TarvixApplication.h"
#include "shell/untDMFunction.h"
#include "shell/untMain.h"
#include "shell/untPassword.h"
#include "tasks/TaskWindows.h"
#include "warehouse/WarehouseWindows.h"

int main(int argc, char** argv)
{
    TarvixApplication app(argc, argv, QStringLiteral("Tarvix CRM"));

    auto* mainWindow = new TfrmMain;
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
    auto* loginDialog = new TfrmPassword(mainWindow);
    loginDialog->exec();
    const bool loggedIn = loginDialog->LoginOk;
    loginDialog->hide();

    if (!loggedIn) {
        // Nothing is left to report to when the login was abandoned.
        swallow([&] { delete loginDialog; });
        swallow([&] { delete mainWindow; });
        db::PrivateServer::instance().release();
        return 0;
    }

    // The card-design dialogs are created here once they exist; the shared
    // helper module comes last.
    new TDMFunction(&app);
    // The login dialog stays hidden until the main window's start-up frees it.
    mainWindow->showMaximized();
    if (QScreen* screen = mainWindow->screen())
        mainWindow->setGeometry(screen->availableGeometry());
    const int rc = app.exec();
    delete mainWindow;
    db::PrivateServer::instance().release();
    return rc;
}
