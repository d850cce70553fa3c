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
#include "shell/untMain.h"

#include <QAction>

void InstallAdminWindows()
{
    TfrmMain::RegisterWindow(QStringLiteral("TfrmNewDataBase"), [] { TfrmNewDB::Execute(); });
    TfrmMain::RegisterWindow(QStringLiteral("TfrmDeleteDataBase"), [] { TfrmDeleteDB::Execute(); });
    // "Конфигурации": saving a configuration workbook, building a database from one.
    TfrmMain::RegisterWindow(QStringLiteral("TfrmMigrationBase"), [] { TfrmMigrationBase::Execute(); });
    TfrmMain::RegisterWindow(QStringLiteral("TfrmReloadMigration"), [] { TfrmReloadMigration::Execute(); });
    // "Архивирование": the notice is shown by the window it comes before.
    TfrmMain::RegisterWindow(QStringLiteral("TfrmArchWarning"), [] { TfrmArchWarning::Request(); });
    TfrmMain::RegisterWindow(QStringLiteral("TfrmArch"), [] { TfrmArch::Execute(); });
    TfrmMain::RegisterWindow(QStringLiteral("TfrmReloadArch"), [] { TfrmReloadArch::Execute(); });
    TfrmMain::RegisterWindow(QStringLiteral("TfrmSqlAgent"), [] { TfrmSqlAgent::Execute(); });
    // "Пользователи и права" and "Шаблоны".
    TfrmMain::RegisterWindow(QStringLiteral("TfrmDeleteUser"),
                             [] { swallow(lcAdmin(), [] { TfrmDeleteUser::Execute(); }); });
    TfrmMain::RegisterWindow(QStringLiteral("TfrmBlanc"), [] { swallow(lcAdmin(), [] { TfrmBlanc::Execute(); }); });
    // The roles editor's "MOVE": copying the database to another server.
    TfrmMain::RegisterWindow(QStringLiteral("TfrmMoveDB"), [] { swallow(lcAdmin(), [] { TfrmMoveDB::Execute(); }); });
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
        TfrmMain::RegisterWindow(QString::fromLatin1(name), [open = open] { swallow(lcAdmin(), open); });
    if (frmMain) {
        QAction* blanc = frmMain->menuItem(QStringLiteral("mmBlanc"));
        if (blanc && !blanc->property("tarvixWindowBound").toBool()) {
            blanc->setProperty("tarvixWindowBound", true);
            QObject::connect(blanc, &QAction::triggered, frmMain, [] { frmMain->OpenRegisteredWindow("TfrmBlanc"); });
        }
    }
}
