#include "admin/AdminWindows.h"

#include "admin/untDeleteDB.h"
#include "admin/untNewDB.h"
#include "shell/untMain.h"

void InstallAdminWindows()
{
    TfrmMain::RegisterWindow(QStringLiteral("TfrmNewDataBase"), [] { TfrmNewDB::Execute(); });
    TfrmMain::RegisterWindow(QStringLiteral("TfrmDeleteDataBase"), [] { TfrmDeleteDB::Execute(); });
}
