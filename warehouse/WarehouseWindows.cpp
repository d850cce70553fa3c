/*
 * Plugs the warehouse windows into the rest of the program through named openers on the main
 * window and function slots on the contact card and its page commands. The lambdas only run when a
 * caller picks a name or slot, so installing them opens nothing.
 */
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
    IMainWindow::registerWindow(QStringLiteral("NomenclatureDialog"), [] { runCommand([] { NomenclatureDialog::openFromMenu(); }); });
    IMainWindow::registerWindow(QStringLiteral("StockReportDialog"), [] { runCommand([] { StockReportDialog::openWindow(); }); });
    IMainWindow::registerWindow(QStringLiteral("WarehouseStockWindow"), [] { runCommand([] { WarehouseStockWindow::openWindow(); }); });
    // Unlike its neighbours this name opens no window; it rereads the ones already open.
    IMainWindow::registerWindow(QStringLiteral("RefreshWarehouse"), [] { runCommand([] { WarehouseStockWindow::refreshAll(); }); });
    IMainWindow::registerWindow(QStringLiteral("NewOrderWindow"), [] { runCommand([] { NewOrderWindow::openWindow(); }); });
    IMainWindow::registerWindow(QStringLiteral("OrderListWindow"), [] { runCommand([] { OrderListWindow::openWindow(); }); });
    ContactCardWindow::createOrdersTab = [] { return new OrdersTab(session::connection()); };
    // The card hands its tab back as a plain QWidget, so the cast ignores a null or different
    // widget.
    ContactCardWindow::showOrders = [](QWidget* tab, int idContacts) {
        if (auto* orders = qobject_cast<OrdersTab*>(tab))
            orders->reopenOrders(idContacts);
    };
    PageCommands::openItemPicker = [](CardPageTab* tab, int gridColumn) {
        runCommand([&] { NomenclatureDialog::openPicker(tab, gridColumn); });
    };
}
