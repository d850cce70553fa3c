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

void installWarehouseWindows()
{
    IMainWindow::RegisterWindow(QStringLiteral("NomenclatureDialog"), [] { swallow([] { NomenclatureDialog::openFromMenu(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("StockReportDialog"), [] { swallow([] { StockReportDialog::Open(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("WarehouseStockWindow"), [] { swallow([] { WarehouseStockWindow::Open(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("RefreshWarehouse"), [] { swallow([] { WarehouseStockWindow::refreshAll(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("NewOrderWindow"), [] { swallow([] { NewOrderWindow::Open(); }); });
    IMainWindow::RegisterWindow(QStringLiteral("OrderListWindow"), [] { swallow([] { OrderListWindow::Open(); }); });
    ContactCardWindow::CreateOrdersTab = [] { return new OrdersTab(session::connection()); };
    ContactCardWindow::ShowOrders = [](QWidget* tab, int idContacts) {
        if (auto* orders = qobject_cast<OrdersTab*>(tab))
            orders->reopenOrders(idContacts);
    };
    PageCommands::OpenItemPicker = [](CardPageTab* tab, int gridColumn) {
        swallow([&] { NomenclatureDialog::openPicker(tab, gridColumn); });
    };
}
