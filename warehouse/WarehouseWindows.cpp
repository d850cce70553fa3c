#include "warehouse/WarehouseWindows.h"

#include "card/untDMContacts.h"
#include "shell/Swallow.h"
#include "shell/untMain.h"
#include "warehouse/untShowDbImage.h"
#include "warehouse/untWarReport.h"

void InstallWarehouseWindows()
{
    TfrmMain::RegisterWindow(QStringLiteral("TfrmShowDbImage"), [] { swallow([] { TfrmShowDbImage::OpenFromMenu(); }); });
    TfrmMain::RegisterWindow(QStringLiteral("TfrmWarReport"), [] { swallow([] { TfrmWarReport::Open(); }); });
    TDMContacts::OpenItemPicker = [](TCardPageTab* tab, int gridColumn) {
        swallow([&] { TfrmShowDbImage::OpenPicker(tab, gridColumn); });
    };
}
