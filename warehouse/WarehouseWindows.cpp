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
    IMainWindow::registerWindow(QStringLiteral("NomenclatureDialog"), [] { swallow([] { NomenclatureDialog::openFromMenu(); }); });
    IMainWindow::registerWindow(QStringLiteral("StockReportDialog"), [] { swallow([] { StockReportDialog::openWindow(); }); });
    IMainWindow::registerWindow(QStringLiteral("WarehouseStockWindow"), [] { swallow([] { WarehouseStockWindow::openWindow(); }); });
    IMainWindow::registerWindow(QStringLiteral("RefreshWarehouse"), [] { swallow([] { WarehouseStockWindow::refreshAll(); }); });
    IMainWindow::registerWindow(QStringLiteral("NewOrderWindow"), [] { swallow([] { NewOrderWindow::openWindow(); }); });
    IMainWindow::registerWindow(QStringLiteral("OrderListWindow"), [] { swallow([] { OrderListWindow::openWindow(); }); });
    ContactCardWindow::createOrdersTab = [] { return new OrdersTab(session::connection()); };
    ContactCardWindow::showOrders = [](QWidget* tab, int idContacts) {
        if (auto* orders = qobject_cast<OrdersTab*>(tab))
            orders->reopenOrders(idContacts);
    };
    PageCommands::openItemPicker = [](CardPageTab* tab, int gridColumn) {
        swallow([&] { NomenclatureDialog::openPicker(tab, gridColumn); });
    };
}
