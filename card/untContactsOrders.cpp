// The card's orders tab: the contact's orders, listed by the warehouse
// module's orders list; it follows the contact while it is the open tab.
#include "card/untContacts.h"

#include "platform/db/DbError.h"
#include "shell/Messages.h"

#include <QTabWidget>

std::function<QWidget*()> TfrmContacts::CreateOrdersTab;
std::function<void(QWidget* tab, int idContacts)> TfrmContacts::ShowOrders;

void TfrmContacts::buildOrdersTab()
{
    if (!CreateOrdersTab)
        return;
    tabsheetOrders = CreateOrdersTab();
    tabsheetContactsPlus->addTab(tabsheetOrders, QStringLiteral("Заказы"));
    connect(tabsheetContactsPlus, &QTabWidget::currentChanged, this, [this](int index) {
        if (tabsheetContactsPlus->widget(index) == tabsheetOrders)
            followContactOnOrdersTab();
    });
}

void TfrmContacts::followContactOnOrdersTab()
{
    if (!tabsheetOrders || !ShowOrders || tabsheetContactsPlus->currentWidget() != tabsheetOrders)
        return;
    try {
        ShowOrders(tabsheetOrders, CurrentContactId);
    } catch (const db::DbError& e) {
        TDMFunction::ZOTShowMessage(TDMFunction::DbErrorText(e));
    }
}
