#include "warehouse/WarehouseWindows.h"

#include "card/untContacts.h"
#include "card/untDMContacts.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/untMain.h"
#include "warehouse/untShowDbImage.h"
#include "warehouse/untWarReport.h"
#include "warehouse/untOrder.h"
#include "warehouse/untWarehouse.h"

void InstallWarehouseWindows()
{
    TfrmMain::RegisterWindow(QStringLiteral("TfrmShowDbImage"), [] { swallow([] { TfrmShowDbImage::OpenFromMenu(); }); });
    TfrmMain::RegisterWindow(QStringLiteral("TfrmWarReport"), [] { swallow([] { TfrmWarReport::Open(); }); });
    TfrmMain::RegisterWindow(QStringLiteral("TfrmWarehouse"), [] { swallow([] { TfrmWarehouse::Open(); }); });
    TfrmMain::RegisterWindow(QStringLiteral("RefreshWarehouse"), [] { swallow([] { TfrmWarehouse::RefreshAll(); }); });
    TfrmMain::RegisterWindow(QStringLiteral("TfrmOrderNew"), [] { swallow([] { TfrmOrderNew::Open(); }); });
    TfrmMain::RegisterWindow(QStringLiteral("TfrmOrder"), [] { swallow([] { TfrmOrder::Open(); }); });
    TfrmContacts::CreateOrdersTab = [] { return new TOrdersTab(session::connection()); };
    TfrmContacts::ShowOrders = [](QWidget* tab, int idContacts) {
        if (auto* orders = qobject_cast<TOrdersTab*>(tab))
            orders->ReopenOrders(idContacts);
    };
    TDMContacts::OpenItemPicker = [](TCardPageTab* tab, int gridColumn) {
        swallow([&] { TfrmShowDbImage::OpenPicker(tab, gridColumn); });
    };
}
