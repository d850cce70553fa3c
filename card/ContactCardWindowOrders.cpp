// The card's orders tab: the contact's orders, listed by the warehouse
// module's orders list; it follows the contact while it is the open tab.
#include "card/ContactCardWindow.h"

#include "platform/db/DbError.h"
#include "shell/Messages.h"

#include <QTabWidget>

std::function<QWidget*()> ContactCardWindow::createOrdersTab;
std::function<void(QWidget* tab, int idContacts)> ContactCardWindow::showOrders;

void ContactCardWindow::buildOrdersTab()
{
    if (!createOrdersTab)
        return;
    tabsheetOrders = createOrdersTab();
    tabsheetContactsPlus->addTab(tabsheetOrders, QStringLiteral("Заказы"));
    connect(tabsheetContactsPlus, &QTabWidget::currentChanged, this, [this](int index) {
        if (tabsheetContactsPlus->widget(index) == tabsheetOrders)
            followContactOnOrdersTab();
    });
}

void ContactCardWindow::followContactOnOrdersTab()
{
    if (!tabsheetOrders || !showOrders || tabsheetContactsPlus->currentWidget() != tabsheetOrders)
        return;
    try {
        showOrders(tabsheetOrders, openContactId);
    } catch (const db::DbError& e) {
        shared::showMessage(shared::dbErrorText(e));
    }
}
