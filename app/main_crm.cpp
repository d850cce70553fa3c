#include "app/CrmWindows.h"
#include "platform/pgserver/PrivateServer.h"
#include "shell/Swallow.h"
#include "shell/TarvixApplication.h"
#include "shell/HelperModule.h"
#include "shell/MainWindow.h"
#include "shell/CrmLoginDialog.h"

int main(int argc, char** argv)
{
    TarvixApplication app(argc, argv, QStringLiteral("Tarvix CRM"));

    auto* mainWindow = new MainWindow;
    installCrmWindows(mainWindow);
    auto* loginDialog = new CrmLoginDialog(mainWindow);
    loginDialog->exec();
    const bool loggedIn = loginDialog->loginOk;
    loginDialog->hide();

    if (!loggedIn) {
        // Nothing is left to report to when the login was abandoned.
        logOnly(lcShell(), [&] { delete loginDialog; });
        logOnly(lcShell(), [&] { delete mainWindow; });
        db::PrivateServer::instance().release();
        return 0;
    }

    // The card-design dialogs are created here once they exist; the shared
    // helper module comes last.
    new shared::Module(&app);
    // The login dialog stays hidden until the main window's start-up frees it.
    mainWindow->restoreWindowPlacement();
    const int rc = app.exec();
    delete mainWindow;
    db::PrivateServer::instance().release();
    return rc;
}
