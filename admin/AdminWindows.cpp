/*
 * Enters the administration windows in the main window's registry, each under a name with a
 * function that opens it, so that menus and other code can open them by name alone. Some entries
 * call the window's run directly, while others pass it through runCommand. The last step binds the
 * menu item mmBlanc to one of these names, so a click there goes through the same registry.
 */
#include "admin/AdminWindows.h"

#include "admin/Log.h"
#include "admin/FurtherRightsDialog.h"
#include "admin/MenuRightsDialog.h"
#include "admin/BackupDialog.h"
#include "admin/BackupNoticeDialog.h"
#include "admin/DeleteDatabaseDialog.h"
#include "admin/UsersWindow.h"
#include "admin/FolderTreeEditRightsDialog.h"
#include "admin/ColumnRightsDialog.h"
#include "admin/ReportRightsDialog.h"
#include "admin/MoveDatabaseWindow.h"
#include "admin/SaveConfigurationDialog.h"
#include "admin/NewDatabaseDialog.h"
#include "admin/RestoreBackupDialog.h"
#include "admin/BackupSchedulerDialog.h"
#include "admin/ApplyConfigurationDialog.h"
#include "admin/CardTemplatesWindow.h"
#include "admin/FolderRightsDialog.h"
#include "admin/PageRightsDialog.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QAction>

void installAdminWindows()
{
    // Registering stores just a callable; no window is created until its name is opened.
    IMainWindow::registerWindow(QStringLiteral("NewDatabaseDialog"), [] { NewDatabaseDialog::run(); });
    IMainWindow::registerWindow(QStringLiteral("DeleteDatabaseDialog"), [] { DeleteDatabaseDialog::run(); });
    // "Конфигурации": saving a configuration workbook, building a database from one.
    IMainWindow::registerWindow(QStringLiteral("SaveConfigurationDialog"), [] { SaveConfigurationDialog::run(); });
    IMainWindow::registerWindow(QStringLiteral("ApplyConfigurationDialog"), [] { ApplyConfigurationDialog::run(); });
    // "Архивирование": the notice is shown by the window it comes before.
    IMainWindow::registerWindow(QStringLiteral("BackupNoticeDialog"), [] { BackupNoticeDialog::request(); });
    IMainWindow::registerWindow(QStringLiteral("BackupDialog"), [] { BackupDialog::run(); });
    IMainWindow::registerWindow(QStringLiteral("RestoreBackupDialog"), [] { RestoreBackupDialog::run(); });
    IMainWindow::registerWindow(QStringLiteral("BackupSchedulerDialog"), [] { BackupSchedulerDialog::run(); });
    // "Пользователи и права" and "Шаблоны".
    IMainWindow::registerWindow(QStringLiteral("UsersWindow"),
                             [] { runCommand([] { UsersWindow::run(); }); });
    IMainWindow::registerWindow(QStringLiteral("CardTemplatesWindow"), [] { runCommand([] { CardTemplatesWindow::run(); }); });
    // The roles editor's "MOVE": copying the database to another server.
    IMainWindow::registerWindow(QStringLiteral("MoveDatabaseWindow"), [] { runCommand([] { MoveDatabaseWindow::run(); }); });
    // The rights windows of the roles editor's current role.
    const std::pair<const char*, void (*)()> rights[] = {
        {"MenuRightsDialog", &MenuRightsDialog::run},
        {"FolderTreeEditRightsDialog", &FolderTreeEditRightsDialog::run},
        {"FolderRightsDialog", &FolderRightsDialog::run},
        {"PageRightsDialog", &PageRightsDialog::run},
        {"ColumnRightsDialog", &ColumnRightsDialog::run},
        {"ReportRightsDialog", &ReportRightsDialog::run},
        {"FurtherRightsDialog", &FurtherRightsDialog::run},
    };
    // The init-capture copies the function pointer into the lambda. A reference to the array would
    // dangle, since the array is local and the registry keeps the lambda after this function
    // returns.
    for (const auto& [name, open] : rights)
        IMainWindow::registerWindow(QString::fromLatin1(name), [open = open] { runCommand(open); });
    // The registry is filled even without a main window; only the menu binding is skipped then.
    if (mainWindow()) {
        QAction* blanc = mainWindow()->menuItem(QStringLiteral("mmBlanc"));
        // The property on the action marks it as bound. Without it a second call would connect the
        // item again, and one click would open the window twice.
        if (blanc && !blanc->property("tarvixWindowBound").toBool()) {
            blanc->setProperty("tarvixWindowBound", true);
            onTriggered(blanc, mainWindowWidget(), [] { mainWindow()->openRegisteredWindow("CardTemplatesWindow"); });
        }
    }
}
