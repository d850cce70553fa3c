#include "admin/AdminWindows.h"

#include "admin/Log.h"
#include "admin/untAccessBottomPanel.h"
#include "admin/untAccessMenu.h"
#include "admin/untArch.h"
#include "admin/untArchWarning.h"
#include "admin/untDeleteDB.h"
#include "admin/untDeleteUser.h"
#include "admin/untEditMainTree.h"
#include "admin/untGroupColumn.h"
#include "admin/untGroupReport.h"
#include "admin/untMoveDB.h"
#include "admin/untMigrationBase.h"
#include "admin/untNewDB.h"
#include "admin/untReloadArch.h"
#include "admin/untSqlAgent.h"
#include "admin/untReloadMigration.h"
#include "admin/untTemplates.h"
#include "admin/untTreeDen.h"
#include "admin/untUserPage.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"

#include <QAction>

void InstallAdminWindows()
{
    IMainWindow::RegisterWindow(QStringLiteral("TfrmNewDataBase"), [] { TfrmNewDB::Execute(); });
    IMainWindow::RegisterWindow(QStringLiteral("TfrmDeleteDataBase"), [] { TfrmDeleteDB::Execute(); });
    // "Конфигурации": saving a configuration workbook, building a database from one.
    IMainWindow::RegisterWindow(QStringLiteral("TfrmMigrationBase"), [] { TfrmMigrationBase::Execute(); });
    IMainWindow::RegisterWindow(QStringLiteral("TfrmReloadMigration"), [] { TfrmReloadMigration::Execute(); });
    // "Архивирование": the notice is shown by the window it comes before.
    IMainWindow::RegisterWindow(QStringLiteral("TfrmArchWarning"), [] { TfrmArchWarning::Request(); });
    IMainWindow::RegisterWindow(QStringLiteral("TfrmArch"), [] { TfrmArch::Execute(); });
    IMainWindow::RegisterWindow(QStringLiteral("TfrmReloadArch"), [] { TfrmReloadArch::Execute(); });
    IMainWindow::RegisterWindow(QStringLiteral("TfrmSqlAgent"), [] { TfrmSqlAgent::Execute(); });
    // "Пользователи и права" and "Шаблоны".
    IMainWindow::RegisterWindow(QStringLiteral("TfrmDeleteUser"),
                             [] { swallow(lcAdmin(), [] { TfrmDeleteUser::Execute(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("TfrmBlanc"), [] { swallow(lcAdmin(), [] { TfrmBlanc::Execute(); }); });
    // The roles editor's "MOVE": copying the database to another server.
    IMainWindow::RegisterWindow(QStringLiteral("TfrmMoveDB"), [] { swallow(lcAdmin(), [] { TfrmMoveDB::Execute(); }); });
    // The rights windows of the roles editor's current role.
    const std::pair<const char*, void (*)()> rights[] = {
        {"TfrmAccessMenu", &TfrmAccessMenu::Execute},
        {"TfrmEditMainTree", &TfrmEditMainTree::Execute},
        {"TfrmTreeDen", &TfrmTreeDen::Execute},
        {"TfrmUserPage", &TfrmUserPage::Execute},
        {"TfrmGroupColumn", &TfrmGroupColumn::Execute},
        {"TfrmGroupReport", &TfrmGroupReport::Execute},
        {"TfrmAccessBottomPanel", &TfrmAccessBottomPanel::Execute},
    };
    for (const auto& [name, open] : rights)
        IMainWindow::RegisterWindow(QString::fromLatin1(name), [open = open] { swallow(lcAdmin(), open); });
    if (mainWindow()) {
        QAction* blanc = mainWindow()->menuItem(QStringLiteral("mmBlanc"));
        if (blanc && !blanc->property("tarvixWindowBound").toBool()) {
            blanc->setProperty("tarvixWindowBound", true);
            onTriggered(blanc, mainWindowWidget(), [] { mainWindow()->OpenRegisteredWindow("TfrmBlanc"); });
        }
    }
}
