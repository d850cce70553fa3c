/*
 * Checks that the orders tab of a contact card follows the card's contact. Orders are inserted for
 * two contacts, the card is opened on the first and then on the second, and the tab's rows must
 * change with it.
 */
#include "tests/card/CardFixture.h"

#include "card/ContactCardWindow.h"
#include "platform/db/ResultModel.h"
#include "warehouse/WarehouseWindows.h"
#include "warehouse/OrderWindows.h"

#include <QApplication>

namespace {
class OrdersCardTab : public CardTest {
protected:
    void TearDown() override
    {
        // Both hooks are static and would outlast the test, so they are cleared before the base
        // teardown.
        ContactCardWindow::createOrdersTab = nullptr;
        ContactCardWindow::showOrders = nullptr;
        CardTest::TearDown();
    }
};
} // namespace

// The card's orders tab lists the shown contact's orders and follows the
// contact while it is open.
TEST_F(OrdersCardTab, ListsTheContactsOrders)
{
    installWarehouseWindows();
    const int first = addContact({}), second = addContact({});
    run(QStringLiteral("insert into Orders (name, id_contacts) values ('А', %1), ('Б', %1), ('В', %2)").arg(first).arg(second));
    ContactCardWindow* card = ContactCardWindow::openCard(first);
    card->show();
    card->showPage(QStringLiteral("tabsheetOrders"));
    QApplication::processEvents();
    auto* tab = card->findChild<OrdersTab*>();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->cdsOrders->rowCount(), 2);
    // The tab found earlier is read again after this call, so the switch must keep that tab alive;
    // its count falls from 2 to 1.
    ContactCardWindow::openCard(second);
    QApplication::processEvents();
    ASSERT_EQ(tab->cdsOrders->rowCount(), 1);
    EXPECT_EQ(tab->cdsOrders->value(0, "name").toString(), "В");
}
