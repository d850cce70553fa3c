#include "platform/pgserver/PrivateServer.h"
#include "shell/TarvixApplication.h"
#include "shell/untDMFunction.h"
#include "update/ui/untDop.h"
#include "update/ui/untPassword.h"

#include <QCheckBox>

int main(int argc, char** argv)
{
    TarvixApplication app(argc, argv, QStringLiteral("Tarvix Update"));

    // The main window first (not shown yet), then the login dialog and the
    // shared helper module; the login runs modally.
    auto* mainWindow = new upd::TfromDop;
    auto* loginDialog = new upd::TfrmPassword(mainWindow);
    new TDMFunction(&app);
    loginDialog->exec();
    if (!loginDialog->LoginOk) {
        delete loginDialog;
        delete mainWindow;
        db::PrivateServer::instance().release();
        return 0;
    }
    mainWindow->SavedBaseName = loginDialog->SavedBaseName;
    mainWindow->IgnoreConnections = loginDialog->cbIgnore->isChecked();
    delete loginDialog;
    mainWindow->show();
    const int rc = app.exec();
    delete mainWindow;
    db::PrivateServer::instance().release();
    return rc;
}
