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

void InstallAdminWindows()
{
    IMainWindow::RegisterWindow(QStringLiteral("NewDatabaseDialog"), [] { NewDatabaseDialog::Execute(); });
    IMainWindow::RegisterWindow(QStringLiteral("DeleteDatabaseDialog"), [] { DeleteDatabaseDialog::Execute(); });
    // "Конфигурации": saving a configuration workbook, building a database from one.
    IMainWindow::RegisterWindow(QStringLiteral("SaveConfigurationDialog"), [] { SaveConfigurationDialog::Execute(); });
    IMainWindow::RegisterWindow(QStringLiteral("ApplyConfigurationDialog"), [] { ApplyConfigurationDialog::Execute(); });
    // "Архивирование": the notice is shown by the window it comes before.
    IMainWindow::RegisterWindow(QStringLiteral("BackupNoticeDialog"), [] { BackupNoticeDialog::Request(); });
    IMainWindow::RegisterWindow(QStringLiteral("BackupDialog"), [] { BackupDialog::Execute(); });
    IMainWindow::RegisterWindow(QStringLiteral("RestoreBackupDialog"), [] { RestoreBackupDialog::Execute(); });
    IMainWindow::RegisterWindow(QStringLiteral("BackupSchedulerDialog"), [] { BackupSchedulerDialog::Execute(); });
    // "Пользователи и права" and "Шаблоны".
    IMainWindow::RegisterWindow(QStringLiteral("UsersWindow"),
                             [] { swallow(lcAdmin(), [] { UsersWindow::Execute(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("CardTemplatesWindow"), [] { swallow(lcAdmin(), [] { CardTemplatesWindow::Execute(); }); });
    // The roles editor's "MOVE": copying the database to another server.
    IMainWindow::RegisterWindow(QStringLiteral("MoveDatabaseWindow"), [] { swallow(lcAdmin(), [] { MoveDatabaseWindow::Execute(); }); });
    // The rights windows of the roles editor's current role.
    const std::pair<const char*, void (*)()> rights[] = {
        {"MenuRightsDialog", &MenuRightsDialog::Execute},
        {"FolderTreeEditRightsDialog", &FolderTreeEditRightsDialog::Execute},
        {"FolderRightsDialog", &FolderRightsDialog::Execute},
        {"PageRightsDialog", &PageRightsDialog::Execute},
        {"ColumnRightsDialog", &ColumnRightsDialog::Execute},
        {"ReportRightsDialog", &ReportRightsDialog::Execute},
        {"FurtherRightsDialog", &FurtherRightsDialog::Execute},
    };
    for (const auto& [name, open] : rights)
        IMainWindow::RegisterWindow(QString::fromLatin1(name), [open = open] { swallow(lcAdmin(), open); });
    if (mainWindow()) {
        QAction* blanc = mainWindow()->menuItem(QStringLiteral("mmBlanc"));
        if (blanc && !blanc->property("tarvixWindowBound").toBool()) {
            blanc->setProperty("tarvixWindowBound", true);
            onTriggered(blanc, mainWindowWidget(), [] { mainWindow()->openRegisteredWindow("CardTemplatesWindow"); });
        }
    }
}
