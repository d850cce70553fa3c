#include "warehouse/WarehouseWindows.h"

#include "card/ContactCardWindow.h"
#include "card/PageCommands.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"
#include "warehouse/NomenclatureDialog.h"
#include "warehouse/StockReportDialog.h"
#include "warehouse/OrderWindows.h"
#include "warehouse/WarehouseStockWindow.h"

void InstallWarehouseWindows()
{
    IMainWindow::RegisterWindow(QStringLiteral("NomenclatureDialog"), [] { swallow([] { NomenclatureDialog::OpenFromMenu(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("StockReportDialog"), [] { swallow([] { StockReportDialog::Open(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("WarehouseStockWindow"), [] { swallow([] { WarehouseStockWindow::Open(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("RefreshWarehouse"), [] { swallow([] { WarehouseStockWindow::RefreshAll(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("NewOrderWindow"), [] { swallow([] { NewOrderWindow::Open(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("OrderListWindow"), [] { swallow([] { OrderListWindow::Open(); }); });
    ContactCardWindow::CreateOrdersTab = [] { return new OrdersTab(session::connection()); };
    ContactCardWindow::ShowOrders = [](QWidget* tab, int idContacts) {
        if (auto* orders = qobject_cast<OrdersTab*>(tab))
            orders->ReopenOrders(idContacts);
    };
    PageCommands::OpenItemPicker = [](CardPageTab* tab, int gridColumn) {
        swallow([&] { NomenclatureDialog::OpenPicker(tab, gridColumn); });
    };
}
