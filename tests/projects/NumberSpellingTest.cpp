#include "tests/projects/ProjectsFixture.h"

#include "card/ContactCardWindow.h"
#include "contacts/ContactChangesWindow.h"
#include "platform/widgets/DateCodec.h"
#include "platform/widgets/GridView.h"
#include "warehouse/OrderWindows.h"
#include "warehouse/WarehouseStockWindow.h"
#include "warehouse/WarehouseWindows.h"

#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableWidget>

namespace {

// The windows that show numbers and amounts, each on a contact whose values
// are known: a number field of the card, the card's orders tab, the order
// list, the warehouse, the payments of a project and the contact change
// journal.
class NumberSpelling : public ProjectsTest {
protected:
    void TearDown() override
    {
        ContactCardWindow::createOrdersTab = nullptr;
        ContactCardWindow::showOrders = nullptr;
        for (WarehouseStockWindow* w : WarehouseStockWindow::windows())
            delete w;
        delete OrderListWindow::instance();
        ProjectsTest::TearDown();
    }

    // The text a grid cell shows: the grid's own text of the value, then
    // what the window's cell hook makes of it, as the grid draws it.
    static QString cellText(GridView* grid, int sourceRow, int column)
    {
        const QModelIndex at = grid->gridModel()->indexForSourceRow(sourceRow, column);
        auto* painter = qobject_cast<QStyledItemDelegate*>(grid->view()->itemDelegateForIndex(at));
        GridView::CellStyle cell;
        cell.index = at;
        cell.sourceRow = sourceRow;
        cell.column = column;
        cell.text = painter ? painter->displayText(at.data(), QLocale()) : QStringLiteral("?");
        if (grid->cellStyleHook())
            grid->cellStyleHook()(cell);
        return cell.text;
    }

    // A number field of the contact card, shown as Edit9.
    void addNumberField()
    {
        run(QStringLiteral("ALTER TABLE Contacts ADD COLUMN Edit9 double precision;"
                           "INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('Edit9', 'Сумма', 0)"));
        db::Query q(conn, QStringLiteral("insert into contacts_design (Component, Name, NumberName, Field, X, Y, ID_USER, "
                                         "ColumnWidth, ShowButton, ItIsNewElement, LinkGridLevel, LinkGridParent) "
                                         "values ('Edit', 'Edit', 9, 'Edit9', 10, 10, 1, 150, 0, 0, 0, 0) returning id"));
        q.open();
        run(QStringLiteral("insert into component_position (id_user, id_component, X, Y, Width, Height, SizeText, Color, "
                           "FontColor, TabNumber) values (1, %1, 10, 10, 150, 21, 8, 16777215, 0, 0)")
                .arg(q.fieldByName(QStringLiteral("id")).toInt()));
    }
};

} // namespace

// Every window of the list spells a number and an amount as the one
// formatter does: a number with digit groups and its own decimals, an amount
// with digit groups and two decimals; never a point, never a bare
// "1234567,89" beside a "1 234,5".
TEST_F(NumberSpelling, EveryWindowSpellsNumbersAsTheFormatter)
{
    installWarehouseWindows();
    addNumberField();
    const int c = contact(QStringLiteral("Иванов"));
    run(QStringLiteral("update Contacts set Edit9 = 1234567.89 where id_contacts = %1").arg(c));

    // The card's number field and its orders tab.
    run(QStringLiteral("insert into Orders (name, id_contacts, cost) values ('Стол', %1, 5376.8)").arg(c));
    ContactCardWindow* card = ContactCardWindow::openCard(c);
    ASSERT_NE(card, nullptr);
    auto* edit = qobject_cast<QLineEdit*>(card->element(QStringLiteral("Edit9")));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), datecodec::numberText(1234567.89));
    card->showPage(QStringLiteral("tabsheetOrders"));
    QApplication::processEvents();
    auto* orders = card->findChild<OrdersTab*>();
    ASSERT_NE(orders, nullptr);
    ASSERT_EQ(orders->cdsOrders->rowCount(), 1);
    EXPECT_EQ(cellText(orders->gridOrders, 0, orders->columns->columnOf(QStringLiteral("cost"))),
              datecodec::amountText(5376.8));

    // The order list.
    auto* list = new OrderListWindow(conn);
    list->reload();
    ASSERT_EQ(list->gridOrders->rowCount(), 1);
    int cost = -1;
    for (int col = 0; col < list->gridOrders->columnCount(); ++col)
        if (list->gridOrders->horizontalHeaderItem(col)->text() == QStringLiteral("Сумма"))
            cost = col;
    ASSERT_GE(cost, 0);
    EXPECT_EQ(list->gridOrders->item(0, cost)->text(), datecodec::amountText(5376.8));

    // The warehouse: a quantity is a number, a price an amount.
    const qint64 folder = scalar(QStringLiteral("insert into nGuide (NamePos, id_parent) values ('Склад', 0) returning id")).toLongLong();
    const qint64 position = scalar(QStringLiteral("insert into nGuide (NamePos, id_parent) values ('Стол', %1) returning id")
                                       .arg(folder)).toLongLong();
    run(QStringLiteral("insert into nWarehouse (id_position, TypeOp, wCount, DateOp, BitDelete, Price, ResultPrice) "
                       "values (%1, 1, 1250.5, now(), 0, 1250.5, 1250.5)").arg(position));
    auto* stock = new WarehouseStockWindow(conn);
    stock->setAttribute(Qt::WA_DeleteOnClose, false);
    stock->prepareOnShow();
    stock->gridNom->setCurrentSourceRow(0);
    stock->showDetails();
    ASSERT_EQ(stock->qryWarehouse->rowCount(), 1);
    for (const auto& [field, shown] : {std::pair{"wCount", datecodec::numberText(1250.5)},
                                       std::pair{"Price", datecodec::amountText(1250.5)},
                                       std::pair{"ResultPrice", datecodec::amountText(1250.5)}})
        EXPECT_EQ(cellText(stock->gridCard, 0, stock->cardColumns->columnOf(QString::fromLatin1(field))), shown) << field;

    // The payments of a project: a currency field is money, a plain one a number.
    const int paid = field(QStringLiteral("Payment"), QStringLiteral("Оплата"), 3, QString(), 1);
    const int weight = field(QStringLiteral("Payment"), QStringLiteral("Вес"), 3);
    const int pay = payment(stage(project(c)));
    run(QStringLiteral("update PROJECTS_PAYMENT set \"%1\" = 150000.5, \"%2\" = 1234567.89 where id = %3").arg(paid).arg(weight).arg(pay));
    showContacts(c);
    ProjectsWindow* w = open();
    ASSERT_NE(w, nullptr);
    const int row = w->payments.rowOfId(pay);
    ASSERT_GE(row, 0);
    EXPECT_EQ(cellText(w->payments.grid, row, w->payments.columnOf(QString::number(paid))), datecodec::amountText(150000.5));
    EXPECT_EQ(cellText(w->payments.grid, row, w->payments.columnOf(QString::number(weight))),
              datecodec::numberText(1234567.89));

    // The change journal: a number field's stored "1234.75" is a number, a
    // text field's "1.5" stays as typed.
    run(QStringLiteral("insert into Shadowing_Contacts (Field, \"user\", NewValue, id_contacts, date) values "
                       "('Edit9', 1, '1234.75', %1, now()), ('Edit1', 1, '1.5', %1, now())").arg(c));
    QPointer<ContactChangesWindow> journal = new ContactChangesWindow(main.get());
    journal->leNumber->setText(QString::number(c));
    journal->bbShowClick();
    GridView* grid = journal->changesGrid;
    const int value = journal->rows->columnIndex(QStringLiteral("NewValue"));
    const int name = journal->rows->columnIndex(QStringLiteral("field_name"));
    QStringList shown;
    for (int r = 0; r < journal->rows->rowCount(); ++r)
        shown << journal->rows->value(r, name).toString() + ": " + cellText(grid, r, value);
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Имя: 1.5"), QStringLiteral("Сумма: ") + datecodec::numberText(1234.75)}));
    delete journal;
}

// The server spells a number as the program does, so that a grid finds a
// row on the server by the text it shows.
TEST_F(NumberSpelling, TheServerSpellsNumbersAsTheProgram)
{
    const double values[] = {1234567.89, 5376.8, 1250.5, 150000.5, -1234.5, 0.5, 999.9999999, 12, 1e20, -1e-7, 123.000001};
    for (const double v : values) {
        db::Query q(conn, QStringLiteral("select %1 as t")
                              .arg(datecodec::displayTextSql(QStringLiteral(":@v"), QMetaType(QMetaType::Double))));
        q.setParam(QStringLiteral("v"), v);
        q.open();
        EXPECT_EQ(q.fieldByName(QStringLiteral("t")).toString(), datecodec::numberText(v)) << v;
    }
}
