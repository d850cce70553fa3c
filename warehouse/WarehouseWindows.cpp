#include "warehouse/WarehouseWindows.h"

#include "card/untContacts.h"
#include "card/untDMContacts.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"
#include "warehouse/untShowDbImage.h"
#include "warehouse/untWarReport.h"
#include "warehouse/untOrder.h"
#include "warehouse/untWarehouse.h"

void InstallWarehouseWindows()
{
    IMainWindow::RegisterWindow(QStringLiteral("TfrmShowDbImage"), [] { swallow([] { TfrmShowDbImage::OpenFromMenu(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("TfrmWarReport"), [] { swallow([] { TfrmWarReport::Open(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("TfrmWarehouse"), [] { swallow([] { TfrmWarehouse::Open(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("RefreshWarehouse"), [] { swallow([] { TfrmWarehouse::RefreshAll(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("TfrmOrderNew"), [] { swallow([] { TfrmOrderNew::Open(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("TfrmOrder"), [] { swallow([] { TfrmOrder::Open(); }); });
    TfrmContacts::CreateOrdersTab = [] { return new TOrdersTab(session::connection()); };
    TfrmContacts::ShowOrders = [](QWidget* tab, int idContacts) {
        if (auto* orders = qobject_cast<TOrdersTab*>(tab))
            orders->ReopenOrders(idContacts);
    };
    TDMContacts::OpenItemPicker = [](TCardPageTab* tab, int gridColumn) {
        swallow([&] { TfrmShowDbImage::OpenPicker(tab, gridColumn); });
    };
}
