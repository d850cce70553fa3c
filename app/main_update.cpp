/*
 * Runs either one backup job without a window or the update program with its login, chosen from
 * the raw arguments before any Qt application object exists. The windowed path carries the login's
 * choices over to the main window, and on both of its exits deletes the windows before releasing
 * the private server.
 */
#include "platform/pgserver/PrivateServer.h"
#include "shell/TarvixApplication.h"
#include "shell/HelperModule.h"
#include "update/BackupJobs.h"
#include "update/ui/DatabaseUpdateWindow.h"
#include "update/ui/UpdateLoginDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <cstring>

namespace {

// "--run-backup-job <name>": a scheduled backup, run without a window.
int runBackupJob(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tarvix Update"));
    QCoreApplication::setOrganizationName(QStringLiteral("DEZ Averud"));
    const QStringList args = QCoreApplication::arguments();
    // For "prog --run-backup-job nightly" the index is 1 and value(2) gives "nightly". main()
    // compares with a literal, so runArgument() has to return that same text.
    const int at = args.indexOf(backupjobs::runArgument());
    return backupjobs::run(args.value(at + 1));
}

} // namespace

int main(int argc, char** argv)
{
    // The switch counts only with an argument after it: given last, it is passed over and the
    // window opens.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--run-backup-job") == 0)
            return runBackupJob(argc, argv);

    TarvixApplication app(argc, argv, QStringLiteral("Tarvix Update"));

    // The main window first (not shown yet), then the login dialog and the
    // shared helper module; the login runs modally.
    auto* mainWindow = new upd::DatabaseUpdateWindow;
    auto* loginDialog = new upd::UpdateLoginDialog(mainWindow);
    new shared::Module(&app);
    loginDialog->exec();
    if (!loginDialog->loginOk) {
        delete loginDialog;
        delete mainWindow;
        db::PrivateServer::instance().release();
        return 0;
    }
    // Read the choices while the dialog and its check box still exist.
    mainWindow->savedBaseName = loginDialog->savedBaseName;
    mainWindow->ignoreConnections = loginDialog->cbIgnore->isChecked();
    delete loginDialog;
    mainWindow->show();
    const int rc = app.exec();
    delete mainWindow;
    db::PrivateServer::instance().release();
    return rc;
}
