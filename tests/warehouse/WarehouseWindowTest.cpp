#include "tests/warehouse/WarehouseFixture.h"
#include "tests/support/Waits.h"

#include "card/ColumnMapModel.h"
#include "platform/db/ResultModel.h"
#include "platform/spreadsheet/Workbook.h"
#include "platform/widgets/GridModel.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/TreeList.h"
#include "shell/Session.h"
#include "warehouse/WarehouseRules.h"
#include "warehouse/OrderWindows.h"
#include "warehouse/StockReserveDialog.h"
#include "warehouse/NomenclatureDialog.h"
#include "warehouse/WarehouseStockWindow.h"
#include "warehouse/StockCardDialog.h"
#include "warehouse/WarehousePicker.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

namespace {

// A folder "Склад" with the position "Стол"; a contact "Иванов" in a
// contact folder the user may open, shown by its name.
class WarehouseWindow : public WarehouseTest {
protected:
    void SetUp() override
    {
        WarehouseTest::SetUp();
        folder = node(QStringLiteral("Склад"));
        position = node(QStringLiteral("Стол"), folder);
        run(QStringLiteral("ALTER TABLE Contacts ADD COLUMN Edit1 varchar(250) DEFAULT '';"
                           "INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('Edit1', 'Имя', 0);"
                           "INSERT INTO contacts_design (Component, Name, NumberName, Field, id_user, ShowButton, "
                           "ColumnWidth, ColumnIndex, ColumnVisible) VALUES ('Edit', 'Edit', 1, 'Edit1', 1, 0, 120, 1, 1)"));
        contactFolder = contactsFolder(QStringLiteral("Клиенты"), 1);
        ivanov = insertContact({{QStringLiteral("Edit1"), QStringLiteral("Иванов")}});
        run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)").arg(contactFolder).arg(ivanov));
        run(QStringLiteral("delete from Field_AppearName where id_user = 1"));
        run(QStringLiteral("insert into Field_AppearName (id_user, field_name_eng) values (1, 'Edit1')"));
        m_savedCard = StockCardDialog::runDialog;
        m_savedReserve = ReserveEntryDialog::runDialog;
    }
    void TearDown() override
    {
        StockCardDialog::runDialog = m_savedCard;
        ReserveEntryDialog::runDialog = m_savedReserve;
        for (WarehouseStockWindow* w : WarehouseStockWindow::windows())
            delete w;
        WarehouseTest::TearDown();
    }
    // den < 0: no rights of its own.
    int contactsFolder(const QString& name, int den, int parent = 1)
    {
        db::Query q(conn, QStringLiteral("insert into tree (name, id_parent, id_user, IntSort) values (:@n, :@p, 1, 0) returning id_tree"));
        q.setParam(QStringLiteral("n"), name);
        q.setParam(QStringLiteral("p"), parent);
        q.open();
        const int id = q.fieldByName(QStringLiteral("id_tree")).toInt();
        if (den >= 0)
            run(QStringLiteral("insert into tTreeDen (id_tree, id_role, Den, ReadOnly) values (%1, 1, %2, 0)").arg(id).arg(den));
        return id;
    }
    qint64 operation(int type, double count, const QString& more = QStringLiteral(", null, null"))
    {
        db::Query q(conn, QStringLiteral("insert into nWarehouse (id_position, TypeOp, wCount, DateOp, BitDelete, id_contacts, Price) "
                                         "values (%1, %2, %3, now(), 0%4) returning id").arg(position).arg(type).arg(count).arg(more));
        q.open();
        return q.fieldByName(QStringLiteral("id")).toLongLong();
    }
    WarehouseStockWindow* open()
    {
        auto* w = new WarehouseStockWindow(conn);
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->prepareOnShow();
        return w;
    }
    // The window on the operations of "Стол".
    WarehouseStockWindow* details()
    {
        WarehouseStockWindow* w = open();
        w->gridNom->setCurrentSourceRow(0);
        w->showDetails();
        return w;
    }
    QString text(StockCardDialog* c, const QString& name) { return c->lineEdit(name) ? c->lineEdit(name)->text() : QStringLiteral("?"); }
    int column(WarehouseStockWindow* w, const QString& field) { return w->cardColumns->columnOf(field); }

    qint64 folder = 0, position = 0;
    int contactFolder = 0, ivanov = 0;
    std::function<int(StockCardDialog*)> m_savedCard;
    std::function<int(ReserveEntryDialog*)> m_savedReserve;
};

} // namespace

// A new receipt starts with 1, "0,0", now and the contact of the current
// operation; 100,5 with "*2" previews and stores 201; the comment is stored
// as typed and the whole operation is one new row.
TEST_F(WarehouseWindow, ReceiptThroughTheCard)
{
    operation(2, 1, QStringLiteral(", %1, 1").arg(ivanov));
    WarehouseStockWindow* w = details();
    ASSERT_EQ(w->qryWarehouse->rowCount(), 1);
    QString start;
    StockCardDialog::runDialog = [&](StockCardDialog* c) {
        start = text(c, "edwCount") + "|" + text(c, "edPrice") + "|" + text(c, "Cont") + "|" + QString::number(c->targetContactId);
        EXPECT_LE(qAbs(c->findChild<QDateTimeEdit*>("edDateOp")->dateTime().secsTo(QDateTime::currentDateTime())), 5);
        c->lineEdit("edPrice")->setText("100,5");
        c->lineEdit("edOper")->setText("*2");
        c->previewFullPrice();
        EXPECT_EQ(text(c, "edResultPrice"), "201,00");
        c->lineEdit("edComment")->setText(" д'Арт, 2, 3 ");
        EXPECT_TRUE(c->bbSaveClick());
        return 1;
    };
    w->newOperation(false);
    EXPECT_EQ(start, QStringLiteral("1|0,0|Иванов|%1").arg(ivanov));
    EXPECT_EQ(scalar("select TypeOp || '|' || wCount::float8 || '|' || ResultPrice::float8 || '|' || Comment || '|' || id_contacts "
                     "from nWarehouse where TypeOp = 1").toString(),
              QStringLiteral("1|1|201|д'Арт, 2, 3|%1").arg(ivanov));
    EXPECT_EQ(w->qryWarehouse->rowCount(), 2);
    EXPECT_EQ(w->lblHeader->text(), "Стол, кол. 0, зарезервированно 0");
    EXPECT_EQ(w->gridCard->gridModel()->footerCell(w->cardColumns->columnOf("Price")).text, "среднее 50,75");
    // The footer and a date with its time are not cut off in a fresh layout.
    const QFontMetrics fm(w->gridCard->font());
    EXPECT_GT(w->gridCard->columnWidth(column(w, "Price")), fm.horizontalAdvance("среднее 10\u00A0000,50"));
    EXPECT_GT(w->gridCard->columnWidth(column(w, "DateOp")), fm.horizontalAdvance("14.12.2026 04:52:38"));
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('\n').toStdString();

    // "Редактировать" fills the card from the operation and writes that row only.
    w->gridCard->setCurrentSourceRow(0);
    const qint64 edited = w->qryWarehouse->value(0, "id").toLongLong();
    StockCardDialog::runDialog = [&](StockCardDialog* c) {
        start = text(c, "edwCount") + "|" + text(c, "edPrice") + "|" + text(c, "edOper") + "|" + text(c, "edComment");
        c->lineEdit("edwCount")->setText("3");
        EXPECT_TRUE(c->bbSaveClick());
        return 1;
    };
    w->editOperation();
    EXPECT_EQ(start, "1|100,50|*2|д'Арт, 2, 3");
    EXPECT_EQ(scalar(QStringLiteral("select wCount::float8 || '|' || ResultPrice::float8 || '|' || id_contacts from nWarehouse where id = %1")
                         .arg(edited)).toString(),
              QStringLiteral("3|201|%1").arg(ivanov));
    EXPECT_EQ(scalar("select count(*) from nWarehouse").toInt(), 2);
}

// An unevaluable formula keeps the operation and reports why; an emptied
// quantity stores NULL; a price in the program's own format is read; a bad
// number saves nothing, keeps the card open and names its field.
TEST_F(WarehouseWindow, CardFailures)
{
    WarehouseStockWindow* w = details();
    int results = 0;
    StockCardDialog::runDialog = [&](StockCardDialog* c) {
        c->lineEdit("edwCount")->setText("1x");
        EXPECT_FALSE(c->bbSaveClick());
        EXPECT_EQ(scalar("select count(*) from nWarehouse").toInt(), 0);
        c->lineEdit("edwCount")->setText("  ");
        c->lineEdit("edPrice")->setText("1 250,50");
        c->lineEdit("edOper")->setText("*abc");
        EXPECT_TRUE(c->bbSaveClick());
        results = c->result();
        return c->result();
    };
    w->newOperation(true);
    EXPECT_EQ(results, int(QDialog::Accepted));
    EXPECT_EQ(scalar("select TypeOp || '|' || coalesce(wCount::text, 'null') || '|' || coalesce(ResultPrice::text, 'null') || '|' "
                     "|| Price::float8 || '|' || Oper from nWarehouse").toString(),
              "2|null|null|1250.5|*abc");
    const QStringList shown = dialogs.messages();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.at(0), "В поле «Количество» не число: «1x». Введите число, например 1 234,5.");
    EXPECT_TRUE(shown.at(1).startsWith(warehouse::strsPriceFailed + "\nКоэффициент: ")) << shown.at(1).toStdString();
    EXPECT_GT(shown.at(1).size(), (warehouse::strsPriceFailed + "\nКоэффициент: ").size());
}

// Cells edited in place: the coefficient "1" or "" gives the price, "1,2"
// multiplies it by 1.2; a comma is a decimal point in numbers and kept in
// comments; an apostrophe is fine; a formula that cannot be read is refused
// naming the field.
TEST_F(WarehouseWindow, InPlaceEdit)
{
    const qint64 id = operation(1, 2, QStringLiteral(", null, 7"));
    WarehouseStockWindow* w = details();
    struct Case {
        const char* field;
        const char* typed;
        const char* stored;   // field::text after the edit, and the full price
    };
    const Case cases[] = {
        {"Oper", "*3", "*3|21.0000"},          {"Oper", "1", "1|7.0000"},
        {"Oper", "", "|7.0000"},               {"Price", "2,5", "2.5000|2.5000"},
        {"wCount", "3,25", "3.2500|2.5000"},   {"Comment", "д'Арт, 1, 2", "д'Арт, 1, 2|2.5000"},
        {"Oper", "1,2", "1.2|3.0000"},        {"Price", "1 250,50", "1250.5000|1500.6000"},
        {"Price", "1\u00A0000", "1000.0000|1200.0000"},
    };
    for (const Case& c : cases) {
        dialogs.queueInput(QString::fromUtf8(c.typed));
        w->editCell(0, column(w, c.field));
        EXPECT_EQ(scalar(QStringLiteral("select coalesce(%1::text, '') || '|' || coalesce(ResultPrice::text, 'null') from nWarehouse where id = %2")
                             .arg(QString::fromLatin1(c.field).toLower())
                             .arg(id))
                      .toString(),
                  QString::fromUtf8(c.stored))
            << c.field << " " << c.typed;
    }
    dialogs.clear();
    dialogs.queueInput("12,5 руб");
    w->editCell(0, column(w, "Price"));
    EXPECT_EQ(dialogs.messages(), QStringList{"В поле «Цена» не число: «12,5 руб». Введите число, например 1 234,5."});
    EXPECT_EQ(scalar(QStringLiteral("select Price::float8 from nWarehouse where id = %1").arg(id)).toDouble(), 1000.0);
    dialogs.queueInput("*x");
    w->editCell(0, column(w, "Oper"));
    EXPECT_TRUE(dialogs.messages().last().startsWith("Не смог выполнить данную арифметическую операцию.\nКоэффициент: "));
    EXPECT_EQ(scalar(QStringLiteral("select Oper from nWarehouse where id = %1").arg(id)).toString(), "1.2");
}

// A position whose operations are all deleted stays listed without a
// quantity; a receipt written meanwhile shows on the next tick and the
// selection stays.
TEST_F(WarehouseWindow, PositionsList)
{
    const qint64 chair = node(QStringLiteral("Стул"), folder);
    run(QStringLiteral("insert into nWarehouse (id_position, TypeOp, wCount, BitDelete) values (%1, 1, 4, 1)").arg(position));
    WarehouseStockWindow* w = open();
    ASSERT_EQ(w->cdsNom->rowCount(), 2);
    EXPECT_EQ(w->cdsNom->value(0, "NamePos").toString(), "Стол");
    EXPECT_TRUE(w->cdsNom->isNull(0, w->cdsNom->columnIndex("kol")));
    w->gridNom->setCurrentSourceRow(1);
    db::Connection other;
    other.open(params);
    db::Query(other, QStringLiteral("insert into nWarehouse (id_position, TypeOp, wCount, BitDelete) values (%1, 1, 6, 0), (%2, 1, 4, 0)")
                         .arg(position).arg(chair)).execSQL();
    run(QStringLiteral("insert into nWarehouseReserve (id_warehouse, Oper, amount) values (%1, 0, 5), (%1, 1, 2)").arg(chair));
    w->reopenForReserve();
    EXPECT_EQ(w->gridNom->currentSourceRow(), 1);
    EXPECT_DOUBLE_EQ(w->cdsNom->value(0, "kol").toDouble(), 6);
    EXPECT_DOUBLE_EQ(w->cdsNom->value(1, "reserve").toDouble(), 3);
    w->showDetails();
    EXPECT_EQ(w->lblHeader->text(), "Стул, кол. 4, зарезервированно 3");

    // A new extra field shows as a column after the nomenclature changed.
    run(QStringLiteral("alter table nGuide add \"7\" varchar(250); update nGuide set \"7\" = 'дуб' where id = %1;"
                       "insert into WarehouseField (id, FieldName, FieldType, FieldCaption, FlagDelete) values (7, '7', 1, 'Материал', 0)")
            .arg(position));
    WarehouseStockWindow::refreshAll();
    const int extra = w->nomColumns->columnOf("7");
    ASSERT_GE(extra, 0);
    EXPECT_EQ(w->nomColumns->headerData(extra, Qt::Horizontal, Qt::DisplayRole).toString(), "Материал");
    EXPECT_EQ(w->nomColumns->data(w->nomColumns->index(0, extra), Qt::DisplayRole).toString(), "дуб");
}

// The tool bars as the user meets them: "Подробности" over a freshly opened
// folder shows the first position's operations, whose bar offers "Приход",
// "Расход", "Редактировать" and "Резерв"; in a folder without positions it says so.
TEST_F(WarehouseWindow, EveryToolBarCommandIsThereToUse)
{
    auto button = [](QWidget* w, const char* name) { return w->findChild<QPushButton*>(QLatin1String(name)); };
    WarehouseStockWindow* w = open();
    w->show();
    ASSERT_TRUE(w->pnlNom->isVisible());
    for (const char* name : {"tbDetails", "tbReceipts", "tbAll", "tbReport"}) {
        ASSERT_TRUE(button(w, name)) << name;
        EXPECT_TRUE(button(w, name)->isVisible()) << name;
    }
    button(w, "tbDetails")->click();
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('|').toStdString();
    ASSERT_TRUE(w->pnlCard->isVisible());
    EXPECT_EQ(w->lblHeader->text(), "Стол, кол. , зарезервированно 0");
    for (const char* name : {"tbBack", "tbIn", "tbOut", "tbEdit", "tbReserve"}) {
        ASSERT_TRUE(button(w, name)) << name;
        EXPECT_TRUE(button(w, name)->isVisible()) << name;
    }
    QStringList cards;
    StockCardDialog::runDialog = [&](StockCardDialog* c) {
        cards << c->windowTitle() + QLatin1Char(' ') + QString::number(c->cardMode);
        return 0;
    };
    button(w, "tbIn")->click();
    button(w, "tbOut")->click();
    EXPECT_EQ(cards, (QStringList{QStringLiteral("Приход 0"), QStringLiteral("Расход 2")}));
    button(w, "tbReserve")->click();
    QPointer<StockReserveDialog> reserve = w->reserveWindow;
    ASSERT_TRUE(reserve);
    EXPECT_TRUE(reserve->isVisible());
    delete reserve;
    button(w, "tbBack")->click();
    EXPECT_TRUE(w->pnlNom->isVisible());

    // A folder without positions.
    run(QStringLiteral("delete from nGuide where id = %1").arg(position));
    w->refreshWarehouse();
    w->selectFolder();
    dialogs.clear();
    button(w, "tbDetails")->click();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("В выбранной папке нет позиций.")});
    EXPECT_FALSE(w->pnlCard->isVisible());
}

// The period is kept per user; the export's first line; "Удалить" in the
// period list deletes its own row.
TEST_F(WarehouseWindow, PeriodList)
{
    const qint64 old = operation(1, 1, QStringLiteral(", %1, 5").arg(ivanov));
    run(QStringLiteral("update nWarehouse set DateOp = '2026-03-02 10:00' where id = %1").arg(old));
    const qint64 issue = operation(2, 1);
    run(QStringLiteral("update nWarehouse set DateOp = '2026-03-03 10:00' where id = %1").arg(issue));
    operation(1, 1);   // today
    {
        WarehouseStockWindow* w = open();
        w->edDate1->setDate(QDate(2026, 3, 1));
        w->edDate2->setDate(QDate(2026, 3, 3));
        w->showPeriodList(0);
        ASSERT_EQ(w->qryAll->rowCount(), 1);
        EXPECT_EQ(w->qryAll->value(0, "Cont").toString(), "Иванов");
        w->close();
        delete w;
    }
    WarehouseStockWindow* w = open();
    EXPECT_EQ(w->edDate1->date(), QDate(2026, 3, 1));
    EXPECT_EQ(w->edDate2->date(), QDate(2026, 3, 3));
    w->showPeriodList(1);
    ASSERT_EQ(w->qryAll->rowCount(), 2);

    QTemporaryDir dir;
    w->showPeriodList(0);
    w->exportToFile(dir.filePath("p.xlsx"));
    const sheet::Sheet s = sheet::readWorkbook(dir.filePath("p.xlsx")).sheets.value(0);
    EXPECT_EQ(s.name, "Склад");
    EXPECT_EQ(s.value(0, 0).toString(), "Список приходов за период c " + w->edDate1->text() + " по " + w->edDate2->text());
    EXPECT_TRUE(s.value(0, 1).toString().startsWith("Сделано : "));
    EXPECT_EQ(s.value(0, 4).toString(), "Позиция");
    EXPECT_EQ(s.value(9, 5).toString(), "Приход");

    // The operations list of the position is open too; the period list's row goes.
    w->showPeriodList(1);
    w->gridAll->setCurrentSourceRow(0);   // the issue, the newer one
    dialogs.queueResult(Answer::Yes);
    w->deleteFrom(w->gridAll);
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(id::text, ',' order by id) from nWarehouse where BitDelete = 1")).toString(),
              QString::number(issue));
    EXPECT_EQ(w->qryAll->rowCount(), 1);
    dialogs.queueResult(Answer::No);
    w->deleteFrom(w->gridAll);
    EXPECT_EQ(w->qryAll->rowCount(), 1);
}

// The quick search: the mask goes out with "*" at both ends; ten masks are
// kept; a contact found below a denied folder is not shown.
TEST_F(WarehouseWindow, QuickSearch)
{
    // Role 1 sees every folder: the search runs as a storekeeper of role 2.
    const int closed = contactsFolder(QStringLiteral("Закрытая"), -1);
    const int denied = contactsFolder(QStringLiteral("Вложенная"), -1, closed);
    const int petrov = insertContact({{QStringLiteral("Edit1"), QStringLiteral("Петров")}});
    run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)").arg(denied).arg(petrov));
    currentUserId = addUser(QStringLiteral("Кладовщик"), {2});
    run(QStringLiteral("insert into tTreeDen (id_tree, id_role, Den, ReadOnly) values (1, 2, 1, 0), (%1, 2, 1, 0), (%2, 2, 0, 0), "
                       "(%3, 2, 1, 0)").arg(contactFolder).arg(closed).arg(denied));
    run(QStringLiteral("insert into Field_AppearName (id_user, field_name_eng) values (%1, 'Edit1');"
                       "INSERT INTO contacts_design (Component, Name, NumberName, Field, id_user, ShowButton, ColumnWidth, "
                       "ColumnIndex, ColumnVisible) VALUES ('Edit', 'Edit', 1, 'Edit1', %1, 0, 120, 1, 1);"
                       "insert into tColumnRole (id_role, id_column) select 2, id from Field_Name where Field = 'Edit1'")
            .arg(currentUserId));
    WarehouseStockWindow* w = details();
    StockCardDialog card(conn, w);
    card.prepareOnShow();
    WarehousePicker* p = card.picker;
    p->cbFind->setEditText("Иван");
    p->quickFind();
    ASSERT_EQ(p->currentContact(), ivanov) << dialogs.messages().join('\n').toStdString();
    EXPECT_EQ(p->history(), QStringList({"Иван"}));
    p->grid->view()->doubleClicked(p->grid->view()->currentIndex());
    EXPECT_EQ(card.targetContactId, ivanov);
    EXPECT_EQ(text(&card, "Cont"), "Иванов");

    p->cbFind->setEditText("Петр");
    p->quickFind();
    EXPECT_EQ(dialogs.messages().value(0), "У Вас нет прав для доступа к контакту.");
    EXPECT_EQ(p->currentContact(), ivanov);

    for (int i = 1; i <= 11; ++i)
        p->rememberFindMask(QString::number(i));
    EXPECT_EQ(p->history().size(), 10);
    EXPECT_EQ(p->history().first(), "11");
    EXPECT_EQ(p->history().last(), "2");
}

// Adding 5 and removing 2 reserves 3 everywhere; a number in no folder, a
// quantity of 0 or 1,5 save nothing and say why; an edited entry keeps its contact; an
// entry of a deleted contact leaves the list and still counts.
TEST_F(WarehouseWindow, Reservations)
{
    const int loose = insertContact({{QStringLiteral("Edit1"), QStringLiteral("Без папки")}});
    const int sidorov = insertContact({{QStringLiteral("Edit1"), QStringLiteral("Сидоров")}});
    run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)").arg(contactFolder).arg(sidorov));
    operation(1, 6);
    WarehouseStockWindow* w = details();
    StockReserveDialog* list = w->openReserve();
    list->setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_EQ(list->lblTotal->text(), "Зарезервировано: 0");
    QStringList refused;
    auto entry = [&](int oper, const QString& number, const QString& count) {
        ReserveEntryDialog::runDialog = [&](ReserveEntryDialog* e) {
            e->edNumber->setText(number);
            e->edCount->setText(count);
            e->edPrim->setText("под заказ");
            if (!e->bbSaveClick()) {
                refused << e->edNameField->text();
                EXPECT_NE(e->result(), int(QDialog::Accepted)) << "the window stays";
                EXPECT_EQ(e->edCount->text(), count);
            }
            return 0;
        };
        list->newEntry(oper);
    };
    entry(0, QString::number(ivanov), "5");
    entry(1, QString::number(sidorov), "2");
    dialogs.clear();
    entry(0, QString::number(loose), "1");
    entry(0, "abc", "1");
    entry(0, QString::number(ivanov), "0");
    entry(0, QString::number(ivanov), "1,5");
    // Each refusal says what to mend.
    EXPECT_EQ(dialogs.messages(),
              (QStringList{QStringLiteral("Контакт № %1 не найден ни в одной папке. Введите номер другого контакта или "
                                          "выберите контакт в списке.").arg(loose),
                           QStringLiteral("Введите номер контакта или выберите контакт в списке."),
                           QStringLiteral("Количество «0» должно быть целым числом не меньше 1."),
                           QStringLiteral("Количество «1,5» должно быть целым числом не меньше 1.")}));
    // More than is on hand: 6 in stock, 3 reserved.
    dialogs.clear();
    entry(0, QString::number(ivanov), "4");
    EXPECT_EQ(dialogs.messages(), QStringList{"Резерв позиции «Стол» не может превышать остаток на складе: в наличии 6, уже "
                                              "зарезервировано 3. Изменения не внесены."});
    EXPECT_EQ(refused, QStringList({"НОМЕР НЕ НАЙДЕН", "ВВЕДИТЕ НОМЕР", "Иванов", "Иванов", "Иванов"}));
    EXPECT_EQ(list->qryReserve->rowCount(), 2);
    EXPECT_EQ(list->lblTotal->text(), "Зарезервировано: 3");
    EXPECT_EQ(w->lblHeader->text(), "Стол, кол. 6, зарезервированно 3");
    EXPECT_DOUBLE_EQ(w->cdsNom->value(0, "reserve").toDouble(), 3);
    EXPECT_EQ(list->qryReserve->value(0, "ShowField").toString(), "Иванов");

    // The edit keeps the entry's contact and changes that entry only.
    list->gridReserve->setCurrentSourceRow(1);
    const qint64 edited = list->currentEntry();
    ReserveEntryDialog::runDialog = [&](ReserveEntryDialog* e) {
        EXPECT_FALSE(e->cbOper->isEnabled());
        e->edCount->setText("4");
        list->gridReserve->setCurrentSourceRow(0);   // the list moves meanwhile
        EXPECT_TRUE(e->bbSaveClick());
        return 1;
    };
    list->editEntry();
    EXPECT_EQ(scalar(QStringLiteral("select id_contacts || '|' || amount || '|' || Oper from nWarehouseReserve where id = %1").arg(edited))
                  .toString(),
              QStringLiteral("%1|4|1").arg(sidorov));
    EXPECT_EQ(list->lblTotal->text(), "Зарезервировано: 1");

    run(QStringLiteral("delete from contacts where id_contacts = %1").arg(sidorov));
    list->openList();
    list->showReservedTotal();
    EXPECT_EQ(list->qryReserve->rowCount(), 1);
    EXPECT_EQ(list->lblTotal->text(), "Зарезервировано: 1");
}

// Two users reserving the last unit of a position at once, each on his own
// connection: the first one's entry is written, his transaction still open;
// the second one is seen waiting for the first one's lock (the server lists
// the first among the sessions blocking him, and reports him waiting on a
// lock), then, once the first commits, he is refused, so the reserve never
// exceeds what is on hand; a removal from the reserve always passes.
TEST_F(WarehouseWindow, TwoUsersReservingTheLastUnitGetItOnce)
{
    operation(1, 1);
    db::Connection second;
    second.open(params);
    db::Connection watcher;
    watcher.open(params);
    auto reserve = [&](db::Connection& c, int oper) {
        return db::Query(c, QStringLiteral("select WarehouseReserveSave(null, %1, '', %2, localtimestamp, %3, 1, 1) as id")
                                .arg(position).arg(ivanov).arg(oper))
            .run()
            .fieldByName(QStringLiteral("id"))
            .toLongLong();
    };
    conn.exec(QStringLiteral("begin"));
    EXPECT_GT(reserve(conn, 0), 0);
    QString refusal;
    std::atomic<bool> over{false};
    std::thread other([&] {
        try {
            reserve(second, 0);
        } catch (const db::DbError& e) {
            refusal = e.sqlState() + QLatin1Char('|') + e.message();
        }
        over = true;
    });
    const bool waited = testwait::waitsForLock(watcher, second.serverPid(), conn.serverPid(), [&] { return over.load(); });
    EXPECT_TRUE(waited) << "the second reservation did not wait for the first one's lock";
    QString waitKind;
    if (waited)
        waitKind = db::Query(watcher, QStringLiteral("select coalesce(wait_event_type, '') as k from pg_stat_activity where pid = %1")
                                          .arg(second.serverPid()))
                       .run()
                       .fieldByName(QStringLiteral("k"))
                       .toString();
    conn.exec(QStringLiteral("commit"));
    other.join();
    if (waited)
        EXPECT_EQ(waitKind, QStringLiteral("Lock"));
    EXPECT_EQ(refusal, QStringLiteral("TXC03|Резерв позиции «Стол» не может превышать остаток на складе: в наличии 1, "
                                      "уже зарезервировано 1. Изменения не внесены."));
    EXPECT_GT(reserve(second, 1), 0);
    EXPECT_EQ(scalar(QStringLiteral("select sum(Reserve) from WarehouseReserve() where id_position = %1").arg(position))
                  .toInt(),
              0);
}

// Whatever writes the entries or the stock (here plain SQL of an
// administrator), the reserve never exceeds what is on hand: a change that
// would leave more reserved than on hand is refused, naming the position and
// both figures, and changes nothing; a stock write is checked at its commit,
// so an issue and the release of the units it takes pass together.
TEST_F(WarehouseWindow, ReservationsNeverExceedTheStockByAnyPath)
{
    const qint64 receipt = operation(1, 20);
    run(QStringLiteral("insert into nWarehouseReserve (id_warehouse, id_contacts, Oper, amount, FlagDelete) values (%1, %2, 0, 15, 0)")
            .arg(position).arg(ivanov));
    const qint64 removal = scalar(QStringLiteral("insert into nWarehouseReserve (id_warehouse, id_contacts, Oper, amount, FlagDelete) "
                                                 "values (%1, %2, 1, 10, 0) returning id").arg(position).arg(ivanov)).toLongLong();
    operation(2, 10);   // 10 on hand, 5 reserved
    const auto state = [&] {
        return scalar(QStringLiteral("select coalesce((select KOL::float8 from WarehouseBalance() where id_position = %1), 0) || '/' || "
                                     "coalesce((select Reserve::float8 from WarehouseReserve() where id_position = %1), 0)")
                          .arg(position)).toString();
    };
    ASSERT_EQ(state(), "10/5");
    const QString entryGrows = QStringLiteral("Резерв позиции «Стол» не может превышать остаток на складе: в наличии 10, "
                                              "а в резерве стало бы %1. Изменения не внесены.");
    const QString stockFalls = QStringLiteral("На складе позиции «Стол» не может остаться меньше, чем в резерве: в наличии "
                                              "стало бы %1, а в резерве 5. Снимите резерв или уменьшите количество. "
                                              "Изменения не внесены.");
    struct Case {
        const char* what;
        QString sql;
        QString refusal;
    };
    const Case cases[] = {
        {"a removal entry deleted", QStringLiteral("update nWarehouseReserve set FlagDelete = 1 where id = %1").arg(removal),
         entryGrows.arg(15)},
        {"a removal entry removed", QStringLiteral("delete from nWarehouseReserve where id = %1").arg(removal), entryGrows.arg(15)},
        {"a removal entry shrunk", QStringLiteral("update nWarehouseReserve set amount = 2 where id = %1").arg(removal),
         entryGrows.arg(13)},
        {"a new entry", QStringLiteral("insert into nWarehouseReserve (id_warehouse, id_contacts, Oper, amount) values (%1, %2, 0, 6)")
                            .arg(position).arg(ivanov),
         entryGrows.arg(11)},
        {"an issue", QStringLiteral("insert into nWarehouse (id_position, TypeOp, wCount) values (%1, 2, 6)").arg(position),
         stockFalls.arg(4)},
        {"a smaller receipt", QStringLiteral("update nWarehouse set wCount = 14 where id = %1").arg(receipt), stockFalls.arg(4)},
        {"a deleted receipt", QStringLiteral("update nWarehouse set BitDelete = 1 where id = %1").arg(receipt), stockFalls.arg(-10)},
        {"an issue in a transaction of several statements",
         QStringLiteral("begin; insert into nWarehouse (id_position, TypeOp, wCount) values (%1, 2, 1); "
                        "update nWarehouse set wCount = 9 where id = currval(pg_get_serial_sequence('nwarehouse', 'id')); commit")
             .arg(position),
         stockFalls.arg(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString refused;
        try {
            conn.exec(c.sql);
        } catch (const db::DbError& e) {
            refused = e.sqlState() + QLatin1Char('|') + e.message();
            if (c.sql.startsWith(QLatin1String("begin")))
                conn.exec(QStringLiteral("rollback"));
        }
        EXPECT_EQ(refused, QStringLiteral("TXC03|") + c.refusal);
        EXPECT_EQ(state(), "10/5");
    }
    // Up to what is on hand, and an issue that releases what it takes.
    run(QStringLiteral("insert into nWarehouse (id_position, TypeOp, wCount) values (%1, 2, 5)").arg(position));
    EXPECT_EQ(state(), "5/5");
    run(QStringLiteral("begin; insert into nWarehouse (id_position, TypeOp, wCount) values (%1, 2, 2); "
                       "insert into nWarehouseReserve (id_warehouse, id_contacts, Oper, amount) values (%1, %2, 1, 2); commit")
            .arg(position).arg(ivanov));
    EXPECT_EQ(state(), "3/3");
}

// An issue that takes units a colleague reserved asks first, as a balance
// going below zero does, naming the position and the figures: "Нет" writes
// nothing and says so; "Да" writes the issue and removes the units it took
// from the reserve. Deleting that removal entry in the reserve window is
// then refused with the reason, and the entry stays.
TEST_F(WarehouseWindow, AnIssueOfReservedUnitsAsksFirst)
{
    operation(1, 1);
    run(QStringLiteral("insert into nWarehouseReserve (id_warehouse, id_contacts, Oper, amount, FlagDelete, DateRecord) "
                       "values (%1, %2, 0, 1, 0, localtimestamp)").arg(position).arg(ivanov));
    WarehouseStockWindow* w = details();
    const auto issues = [&] { return scalar(QStringLiteral("select count(*) from nWarehouse where TypeOp = 2")).toInt(); };
    bool saved = false;
    StockCardDialog::runDialog = [&](StockCardDialog* c) {
        c->lineEdit("edwCount")->setText("1");
        saved = c->bbSaveClick();
        return c->result();
    };
    const QString question = warehouse::reservedUnitsQuestion(QStringLiteral("Стол"), 1, 1, 0, 0);
    EXPECT_TRUE(question.contains(QStringLiteral("«Стол»")));

    dialogs.queueResult(Answer::No);
    w->newOperation(true);
    EXPECT_FALSE(saved);
    EXPECT_EQ(dialogs.texts(), (QStringList{question, warehouse::reservedUnitsKeptMessage(QStringLiteral("Стол"))}));
    EXPECT_EQ(issues(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from nWarehouseReserve")).toInt(), 1);

    dialogs.clear();
    dialogs.queueResult(Answer::Yes);
    w->newOperation(true);
    EXPECT_TRUE(saved);
    EXPECT_EQ(dialogs.texts(), QStringList{question});
    EXPECT_EQ(issues(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(Oper || ':' || amount || ':' || id_contacts || ':' || coalesce(comment, ''), ',' "
                                    "order by id) from nWarehouseReserve where coalesce(FlagDelete, 0) = 0")).toString(),
              QStringLiteral("0:1:%1:,1:1:%1:%2").arg(ivanov).arg(warehouse::strsReserveReleased));
    EXPECT_EQ(w->lblHeader->text(), "Стол, кол. 0, зарезервированно 0");

    // The removal entry cannot go while the unit is issued.
    StockReserveDialog* list = w->openReserve();
    list->setAttribute(Qt::WA_DeleteOnClose, false);
    ASSERT_EQ(list->qryReserve->rowCount(), 2);
    for (int r = 0; r < list->qryReserve->rowCount(); ++r)
        if (list->qryReserve->value(r, QStringLiteral("Oper")).toInt() == 1)
            list->gridReserve->setCurrentSourceRow(r);
    dialogs.clear();
    dialogs.queueResult(Answer::Yes);   // "Вы уверены ...?"
    list->findChild<QPushButton*>(QStringLiteral("tbDelete"))->click();
    EXPECT_EQ(dialogs.messages(), QStringList{"Резерв позиции «Стол» не может превышать остаток на складе: в наличии 0, а в "
                                              "резерве стало бы 1. Изменения не внесены."});
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from nWarehouseReserve where coalesce(FlagDelete, 0) = 0")).toInt(), 2);
    EXPECT_EQ(list->lblTotal->text(), "Зарезервировано: 0");
    delete list;
}

// A balance may go below zero, but never unseen: an issue through the card,
// a receipt's quantity lowered in place and a deleted receipt each ask first,
// naming the position, what is on hand and what the balance becomes; "Нет"
// writes nothing, "Да" writes it. An operation that raises a balance that is
// already below zero asks nothing.
TEST_F(WarehouseWindow, AnOperationTakingTheBalanceBelowZeroAsksFirst)
{
    const qint64 receipt = operation(1, 10);
    const qint64 issue = operation(2, 5);   // 5 on hand
    WarehouseStockWindow* w = details();
    const auto balance = [&] { return scalar(QStringLiteral("select KOL from WarehouseBalance() where id_position = %1").arg(position)).toDouble(); };
    const auto receiptRow = [&] {
        for (int r = 0; r < w->qryWarehouse->rowCount(); ++r)
            if (w->qryWarehouse->value(r, QStringLiteral("id")).toLongLong() == receipt)
                return r;
        return -1;
    };
    struct Case {
        const char* name;
        double after;
        std::function<void(int answer)> act;   // the question answered so
    };
    const Case cases[] = {
        {"an issue of 7 through the card", -2, [&](int answer) {
             dialogs.queueResult(answer);
             StockCardDialog::runDialog = [](StockCardDialog* c) {
                 c->lineEdit("edwCount")->setText("7");
                 c->bbSaveClick();
                 return c->result();
             };
             w->newOperation(true);
         }},
        {"the receipt's quantity lowered to 1 in place", -4, [&](int answer) {
             dialogs.queueInput(QStringLiteral("1"));
             dialogs.queueResult(answer);
             w->editCell(receiptRow(), column(w, "wCount"));
         }},
        {"the receipt deleted", -5, [&](int answer) {
             dialogs.queueResult(Answer::Yes);   // "Вы уверены ...?"
             dialogs.queueResult(answer);
             w->gridCard->setCurrentSourceRow(receiptRow());
             w->deleteFrom(w->gridCard);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool yes : {false, true}) {
            dialogs.clear();
            const int live = scalar("select count(*) from nWarehouse where coalesce(BitDelete, 0) = 0").toInt();
            const QString before = scalar("select string_agg(id || ':' || wCount::float8 || ':' || coalesce(BitDelete, 0), ',' order by id) from nWarehouse").toString();
            c.act(yes ? Answer::Yes : Answer::No);
            const QStringList texts = dialogs.texts();
            ASSERT_FALSE(texts.isEmpty());
            EXPECT_EQ(texts.last(), warehouse::belowZeroQuestion(QStringLiteral("Стол"), 5, c.after));
            EXPECT_TRUE(texts.last().contains(QStringLiteral("«Стол»"))) << texts.last().toStdString();
            if (!yes) {
                EXPECT_EQ(scalar("select string_agg(id || ':' || wCount::float8 || ':' || coalesce(BitDelete, 0), ',' order by id) from nWarehouse").toString(), before);
                EXPECT_DOUBLE_EQ(balance(), 5);
            } else {
                EXPECT_DOUBLE_EQ(balance(), c.after);
                // The header says it with its sign.
                EXPECT_TRUE(w->lblHeader->text().startsWith(QStringLiteral("Стол, кол. %1,").arg(c.after)))
                    << w->lblHeader->text().toStdString();
                EXPECT_LE(scalar("select count(*) from nWarehouse where coalesce(BitDelete, 0) = 0").toInt(), live + 1);
            }
            // Back to 5 on hand for the next case.
            run(QStringLiteral("delete from nWarehouse where id not in (%1, %2)").arg(receipt).arg(issue));
            run(QStringLiteral("update nWarehouse set wCount = 10, BitDelete = 0 where id = %1").arg(receipt));
            w->reopenOperations();
        }
    }

    // Below zero already: a receipt that raises the balance asks nothing.
    run(QStringLiteral("update nWarehouse set wCount = 1 where id = %1").arg(receipt));   // -4
    dialogs.clear();
    StockCardDialog::runDialog = [](StockCardDialog* c) {
        c->lineEdit("edwCount")->setText("2");
        EXPECT_TRUE(c->bbSaveClick());
        return c->result();
    };
    w->newOperation(false);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
    EXPECT_DOUBLE_EQ(balance(), -2);
}

// Two users issuing the last unit at once, each on his own connection: the
// colleague's issue holds the position's stock lock; the user's card waits
// for it, then sees the balance the colleague left and asks before going
// below zero; "Нет" leaves the colleague's issue alone at 0 on hand.
TEST_F(WarehouseWindow, TwoUsersIssuingTheLastUnitTheSecondIsAsked)
{
    operation(1, 1);
    WarehouseStockWindow* w = details();
    db::Connection colleague;
    colleague.open(params);
    colleague.exec(QStringLiteral("begin"));
    EXPECT_EQ(db::Query(colleague, QStringLiteral("select WarehouseStockLock(%1) as k").arg(position)).run().fieldByName("k").toDouble(), 1);
    colleague.exec(QStringLiteral("insert into nWarehouse (id_position, TypeOp, wCount, DateOp) values (%1, 2, 1, now())").arg(position));
    // The colleague commits once the user's save waits for his stock lock.
    bool waited = false;
    std::thread commit([&] {
        waited = testwait::until([&] {
            return db::Query(colleague, QStringLiteral("select count(*) as n from pg_locks where locktype = 'advisory' and not granted "
                                                  "and pg_backend_pid() = any(pg_blocking_pids(pid))"))
                       .run().fieldByName("n").toInt() > 0;
        });
        colleague.exec(QStringLiteral("commit"));
    });
    dialogs.queueResult(Answer::No);
    bool saved = true;
    StockCardDialog::runDialog = [&](StockCardDialog* c) {
        c->lineEdit("edwCount")->setText("1");
        saved = c->bbSaveClick();
        return c->result();
    };
    w->newOperation(true);
    commit.join();
    EXPECT_TRUE(waited);
    EXPECT_FALSE(saved);
    EXPECT_EQ(dialogs.texts(), QStringList{warehouse::belowZeroQuestion(QStringLiteral("Стол"), 0, -1)});
    EXPECT_EQ(scalar(QStringLiteral("select count(*) || '|' || sum(case TypeOp when 1 then wCount else -wCount end)::float8 "
                                    "from nWarehouse where id_position = %1").arg(position)).toString(),
              "2|0");
}

// A picked start date goes into that order only; clearing the end stores
// NULL; with no orders the dialog only closes.
TEST_F(WarehouseWindow, OrderDates)
{
    run(QStringLiteral("insert into Orders (name, cost, date_begin, date_end, id_contacts) values "
                       "('Первый', 10, '2026-01-05', '2026-02-01', %1), ('Второй', 20, null, '2026-03-01', %1)").arg(ivanov));
    OrdersTab tab(conn);
    tab.reopenOrders(ivanov);
    ASSERT_EQ(tab.cdsOrders->rowCount(), 2);
    EXPECT_EQ(tab.cdsOrders->value(0, "date_begin").toString(), "05.01.2026");
    const int second = tab.cdsOrders->value(1, "name").toString() == "Второй" ? 1 : 0;
    QDate preset;
    OrderDateDialog::runDialog = [&](OrderDateDialog* d) {
        preset = d->monthCalendar->selectedDate();
        d->monthCalendar->setSelectedDate(QDate(2026, 2, 7));
        d->bbYesClick();
        return d->result();
    };
    tab.gridOrdersClick(second, tab.columns->columnOf("date_begin"));
    EXPECT_EQ(preset, QDate::currentDate());
    EXPECT_EQ(tab.cdsOrders->value(second, "date_begin").toString(), "07.02.2026");
    EXPECT_EQ(scalar("select string_agg(name || '=' || coalesce(to_char(date_begin, 'YYYY-MM-DD'), '-'), ',' order by id) from Orders")
                  .toString(),
              "Первый=2026-01-05,Второй=2026-02-07");

    OrderDateDialog::runDialog = [&](OrderDateDialog* d) {
        preset = d->monthCalendar->selectedDate();
        d->bbClearClick();
        return d->result();
    };
    tab.gridOrdersClick(1 - second, tab.columns->columnOf("date_end"));
    EXPECT_EQ(preset, QDate(2026, 2, 1));
    EXPECT_EQ(scalar("select count(*) from Orders where date_end is null").toInt(), 1);
    EXPECT_EQ(scalar("select name from Orders where date_end is null").toString(), "Первый");

    // No orders: the dialog closes and nothing is written.
    tab.reopenOrders(insertContact({}));
    OrderDateDialog dialog(conn);
    dialog.ordersModel = tab.cdsOrders;
    dialog.orderRow = 0;
    dialog.bbYesClick();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_EQ(scalar("select count(*) from Orders where date_begin = '2026-02-07'").toInt(), 1);
    OrderDateDialog::runDialog = [](OrderDateDialog* d) { return d->exec(); };
}

// An end before the start (either date picked) is refused with both dates
// and the dialog stays; an order deleted meanwhile is told. Nothing is stored.
TEST_F(WarehouseWindow, OrderDatesOutOfOrderAreRefused)
{
    run(QStringLiteral("insert into Orders (name, cost, date_begin, date_end, id_contacts) values "
                       "('Первый', 10, '2026-01-05', '2026-02-01', %1)").arg(ivanov));
    OrdersTab tab(conn);
    tab.reopenOrders(ivanov);
    ASSERT_EQ(tab.cdsOrders->rowCount(), 1);
    const struct {
        const char* what;
        bool endDate;
        QDate picked;
        const char* deleteFirst;
        QString told;
    } cases[] = {
        {"end before the start", true, QDate(2026, 1, 1), nullptr,
         QStringLiteral("Дата окончания 01.01.2026 раньше даты начала заказа 05.01.2026. Выберите другую дату.")},
        {"start after the end", false, QDate(2026, 3, 1), nullptr,
         QStringLiteral("Дата начала 01.03.2026 позже даты окончания заказа 01.02.2026. Выберите другую дату.")},
        {"deleted meanwhile", false, QDate(2026, 1, 10), "delete from Orders",
         QStringLiteral("Заказ «Первый» удалён другим пользователем: дата не сохранена.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.clear();
        if (c.deleteFirst)
            run(QString::fromLatin1(c.deleteFirst));
        int result = -1;
        OrderDateDialog::runDialog = [&](OrderDateDialog* d) {
            d->monthCalendar->setSelectedDate(c.picked);
            d->bbYesClick();
            result = d->result();
            return result;
        };
        tab.gridOrdersClick(0, tab.columns->columnOf(c.endDate ? "date_end" : "date_begin"));
        EXPECT_EQ(dialogs.messages(), QStringList{c.told});
        EXPECT_NE(result, int(QDialog::Accepted));
    }
    OrderDateDialog::runDialog = [](OrderDateDialog* d) { return d->exec(); };
    EXPECT_EQ(tab.cdsOrders->value(0, "date_begin").toString(), "05.01.2026");
    EXPECT_EQ(tab.cdsOrders->value(0, "date_end").toString(), "01.02.2026");
}

// A company without nomenclature says what to create first; its command
// opens the nomenclature, and what was made there shows at once.
TEST_F(WarehouseWindow, ANewCompanySaysToCreateTheNomenclatureFirst)
{
    run(QStringLiteral("delete from nGuide"));
    WarehouseStockWindow* w = open();
    EXPECT_TRUE(w->pnlEmpty->isVisibleTo(w));
    EXPECT_EQ(w->treeNomenclature->topLevelItemCount(), 0);
    const auto saved = NomenclatureDialog::runDialog;
    bool fromMenu = false;
    NomenclatureDialog::runDialog = [&](QDialog* d) {
        auto* nomenclature = qobject_cast<NomenclatureDialog*>(d);
        fromMenu = nomenclature && nomenclature->openedFromMenu;
        run(QStringLiteral("insert into nGuide (NamePos) values ('Столы')"));
        return int(QDialog::Rejected);
    };
    w->bbNomenclature->click();
    NomenclatureDialog::runDialog = saved;
    EXPECT_TRUE(fromMenu);
    EXPECT_FALSE(w->pnlEmpty->isVisibleTo(w));
    ASSERT_EQ(w->treeNomenclature->topLevelItemCount(), 1);
    EXPECT_EQ(w->treeNomenclature->topLevelItem(0)->text(0), QStringLiteral("Столы"));
}

// Contacts are named as every window names them: without a title field (or
// with the number taken for it) by the first text field of the contacts, by
// the naming field before the title field; a contact whose field is empty
// says which contact it is. The stock list, the reservation list and the
// reservation's contact alike.
TEST_F(WarehouseWindow, ContactsAreNamedByTheTitleRule)
{
    const int blank = insertContact({{QStringLiteral("Edit1"), QString()}});
    run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)").arg(contactFolder).arg(blank));
    run(QStringLiteral("alter table Contacts add column Nick varchar(250);"
                       "update Contacts set Nick = 'Ваня' where id_contacts = %1").arg(ivanov));
    operation(1, 1, QStringLiteral(", %1, 5").arg(ivanov));
    run(QStringLiteral("insert into nWarehouseReserve (id_warehouse, comment, id_contacts, DateRecord, id_user, FlagDelete, Oper, amount) "
                       "values (%1, '', %2, now(), 1, 0, 0, 1)").arg(position).arg(ivanov));
    const struct {
        const char* title;    // the user's title field; empty: none
        const char* naming;   // the user's naming field; empty: none
        int contact;
        QString shown;
    } cases[] = {{"", "", ivanov, "Иванов"}, {"id_contacts", "", ivanov, "Иванов"}, {"Edit1", "", ivanov, "Иванов"},
                 {"", "", blank, QStringLiteral("№ %1").arg(blank)}, {"Edit1", "Nick", ivanov, "Ваня"},
                 {"Edit1", "Nick", blank, QStringLiteral("№ %1").arg(blank)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("title field \"") + c.title + "\", naming field \"" + c.naming + "\", contact "
                     + std::to_string(c.contact));
        run(QStringLiteral("delete from Field_AppearName where id_user = 1; delete from FieldNameUniqueContacts where id_user = 1"));
        if (*c.title)
            run(QStringLiteral("insert into Field_AppearName (id_user, field_name_eng) values (1, '%1')").arg(QLatin1String(c.title)));
        if (*c.naming)
            run(QStringLiteral("insert into FieldNameUniqueContacts (id_user, FieldNameEng) values (1, '%1')").arg(QLatin1String(c.naming)));
        run(QStringLiteral("update nWarehouse set id_contacts = %1; update nWarehouseReserve set id_contacts = %1").arg(c.contact));
        WarehouseStockWindow* w = details();
        ASSERT_EQ(w->qryWarehouse->rowCount(), 1);
        EXPECT_EQ(w->qryWarehouse->value(0, "Cont").toString(), c.shown);
        StockReserveDialog* list = w->openReserve();
        list->setAttribute(Qt::WA_DeleteOnClose, false);
        ASSERT_EQ(list->qryReserve->rowCount(), 1);
        EXPECT_EQ(list->qryReserve->value(0, "ShowField").toString(), c.shown);
        QString picked;
        ReserveEntryDialog::runDialog = [&](ReserveEntryDialog* e) {
            e->pickContact(c.contact);
            picked = e->edNameField->text();
            return 0;
        };
        list->newEntry(0);
        EXPECT_EQ(picked, c.shown);
        delete list;
        delete w;
    }
}

// A user whose title field is a guide sees the guide's text as the contact
// of the period list and of the operations.
TEST_F(WarehouseWindow, GuideBackedContactField)
{
    const QVariant city = scalar("insert into MultiGuide (FieldName, Value) values ('Edit2', 'Москва') returning id");
    run(QStringLiteral("ALTER TABLE Contacts ADD COLUMN Edit2 varchar(250);"
                       "INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('Edit2', 'Город', 1);"
                       "update Field_AppearName set field_name_eng = 'Edit2' where id_user = 1;"
                       "update Contacts set Edit2 = '%1' where id_contacts = %2")
            .arg(city.toString()).arg(ivanov));
    operation(1, 1, QStringLiteral(", %1, 5").arg(ivanov));
    WarehouseStockWindow* w = details();
    EXPECT_EQ(w->qryWarehouse->value(0, "Cont").toString(), "Москва");
    w->edDate1->setDate(QDate::currentDate());
    w->edDate2->setDate(QDate::currentDate());
    w->showPeriodList(0);
    ASSERT_EQ(w->qryAll->rowCount(), 1);
    EXPECT_EQ(w->qryAll->value(0, "Cont").toString(), "Москва");
}

namespace {

QPushButton* button(QWidget* w, const char* name)
{
    auto* b = w->findChild<QPushButton*>(QLatin1String(name));
    EXPECT_NE(b, nullptr) << name;
    return b;
}

// "Добавить" in the order frame, the folder and the position in the goods
// frame, its "Сохранить".
void addPosition(NewOrderWindow* w, int row)
{
    button(w->frameOrder, "bbAdd")->click();
    ASSERT_TRUE(w->frameOrderWar->isVisible());
    w->frameOrderWar->positionTree->setCurrentItem(w->frameOrderWar->positionTree->topLevelItem(0));
    w->frameOrderWar->gridP->setCurrentSourceRow(row);
    button(w->frameOrderWar, "bbSaveWar")->click();
    ASSERT_TRUE(w->frameOrder->isVisible());
}

} // namespace

// A new order typed through the window's own buttons: each missing part is
// told and nothing is stored; rows are added from the nomenclature and
// deleted; "Сохранить" stores the order and its rows, names the customer and
// closes the window.
TEST_F(WarehouseWindow, NewOrderThroughItsButtons)
{
    const auto saved = OrderPanel::pickCustomer;
    OrderPanel::pickCustomer = [&](db::Connection&, QWidget*) { return ivanov; };
    auto* w = new NewOrderWindow(conn);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->show();
    OrderPanel* f = w->frameOrder;

    button(f, "bbSave")->click();
    f->edNumber->setText(QStringLiteral("15"));
    button(f, "bbSave")->click();
    button(f, "bbCustomer")->click();
    EXPECT_EQ(f->edCustomer->text(), QStringLiteral("Иванов"));
    button(f, "bbSave")->click();
    button(f, "bbDelete")->click();
    EXPECT_EQ(dialogs.messages(),
              (QStringList{QStringLiteral("Введите номер заказа."),
                           QStringLiteral("Выберите заказчика: кнопка «…» рядом с полем «Заказчик»."),
                           QStringLiteral("Добавьте в заказ хотя бы одну позицию: кнопка «Добавить»."),
                           QStringLiteral("Выберите строку заказа, которую нужно удалить.")}));
    dialogs.clear();

    button(f, "bbAdd")->click();
    button(w->frameOrderWar, "bbSaveWar")->click();   // no position chosen
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Выберите папку слева и позицию номенклатуры в списке.")});
    button(w->frameOrderWar, "bbCancelWar")->click();
    EXPECT_EQ(f->gridRows->rowCount(), 0);
    addPosition(w, 0);
    addPosition(w, 0);
    ASSERT_EQ(f->gridRows->rowCount(), 2);
    EXPECT_EQ(f->gridRows->item(0, 0)->text(), QStringLiteral("Стол"));
    f->gridRows->setCurrentCell(1, 0);
    button(f, "bbDelete")->click();
    ASSERT_EQ(f->gridRows->rowCount(), 1);

    dialogs.clear();
    f->gridRows->item(0, 1)->setText(QStringLiteral("два"));
    button(f, "bbSave")->click();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Строка 1 («Стол»): количество «два» должно быть положительным "
                                                             "числом, например «2» или «1,5».")});
    f->gridRows->item(0, 1)->setText(QStringLiteral("2"));
    f->gridRows->item(0, 2)->setText(QStringLiteral("1 250,50"));
    EXPECT_EQ(f->gridRows->item(0, 3)->text(), QStringLiteral("2\u00a0501,00"));
    f->edSupplier->setText(QStringLiteral("ООО Ромашка"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Orders")).toInt(), 0);

    dialogs.clear();
    button(f, "bbSave")->click();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Заказ № 15 для «Иванов» сохранён: позиций 1, сумма 2\u00a0501,00.")});
    EXPECT_EQ(scalar(QStringLiteral("select name || '|' || cost::numeric(18,2) || '|' || id_contacts || '|' || comment "
                                    "|| '|' || (date_begin = current_date) from Orders"))
                  .toString(),
              QStringLiteral("15|2501.00|%1|Поставщик: ООО Ромашка|true").arg(ivanov));
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(id_position || ':' || kol::numeric(18,1) || ':' || price::numeric(18,2), ',') "
                                    "from OrderPositions p join Orders o on o.id = p.id_order"))
                  .toString(),
              QStringLiteral("%1:2.0:1250.50").arg(position));
    EXPECT_FALSE(w->isVisible());
    delete w;
    OrderPanel::pickCustomer = saved;
}

// A row without a price, and a number another order has (letter case and
// blanks aside), are refused by name and store nothing; the window keeps what
// was typed. The order list refuses a taken number the same way, whole.
TEST_F(WarehouseWindow, AnOrderWithoutAPriceOrWithATakenNumberIsRefused)
{
    run(QStringLiteral("insert into Orders (name, cost, id_contacts) values ('А-15', 10, %1)").arg(ivanov));
    const auto saved = OrderPanel::pickCustomer;
    OrderPanel::pickCustomer = [&](db::Connection&, QWidget*) { return ivanov; };
    auto* w = new NewOrderWindow(conn);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->show();
    OrderPanel* f = w->frameOrder;
    f->edNumber->setText(QStringLiteral(" а-15 "));
    button(f, "bbCustomer")->click();
    addPosition(w, 0);
    f->gridRows->item(0, 1)->setText(QStringLiteral("2"));
    dialogs.clear();
    button(f, "bbSave")->click();
    f->gridRows->item(0, 2)->setText(QStringLiteral("0"));
    button(f, "bbSave")->click();
    EXPECT_EQ(dialogs.messages(),
              (QStringList{QStringLiteral("Строка 1 («Стол»): не указана цена. Введите её, например «1 250,50»; для позиции "
                                          "без оплаты — «0»."),
                           QStringLiteral("Заказ с номером «а-15» уже есть. Введите другой номер заказа.")}));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Orders")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from OrderPositions")).toInt(), 0);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(f->edNumber->text(), QStringLiteral(" а-15 "));
    EXPECT_EQ(f->gridRows->rowCount(), 1);

    dialogs.clear();
    f->edNumber->setText(QStringLiteral("16"));
    button(f, "bbSave")->click();
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(name, ',' order by id) from Orders")).toString(), QStringLiteral("А-15,16"));
    delete w;
    OrderPanel::pickCustomer = saved;

    auto* list = new OrderListWindow(conn);
    list->setAttribute(Qt::WA_DeleteOnClose, false);
    QTableWidget* grid = list->gridOrders;
    ASSERT_EQ(grid->rowCount(), 2);
    ASSERT_EQ(grid->item(0, 1)->text(), QStringLiteral("16"));
    grid->item(0, 1)->setText(QStringLiteral("а-15"));
    grid->item(1, 6)->setText(QStringLiteral("срочно"));
    dialogs.clear();
    EXPECT_EQ(list->bbSaveClick(), 0);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Строка 1: Заказ с номером «а-15» уже есть. Введите другой номер "
                                                             "заказа. Ничего не сохранено.")});
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(name || '=' || coalesce(comment, ''), ',' order by id) from Orders")).toString(),
              QStringLiteral("А-15=,16="));
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("а-15"));
    delete list;
}

// "Отмена" of a typed order asks first: "Нет" keeps the window, "Да" closes
// it without storing anything.
TEST_F(WarehouseWindow, NewOrderCancelAsksBeforeLosingWhatWasTyped)
{
    auto* w = new NewOrderWindow(conn);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->show();
    button(w->frameOrder, "bbCancel")->click();   // nothing typed: closes at once
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(dialogs.requests().isEmpty());
    w->show();
    QTest::keyClicks(w->frameOrder->edNumber, QStringLiteral("7"));
    dialogs.queueResult(Answer::No);
    button(w->frameOrder, "bbCancel")->click();
    EXPECT_TRUE(w->isVisible());
    dialogs.queueResult(Answer::Yes);
    button(w->frameOrder, "bbCancel")->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(dialogs.texts().value(0), QStringLiteral("Заказ не сохранён. Закрыть окно без сохранения?"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Orders")).toInt(), 0);
    delete w;
}

// The order list shows every order with its customer by name; a name and a
// comment edited in the list are stored by "Сохранить", which says how many
// orders it stored, or that there was nothing to store.
TEST_F(WarehouseWindow, OrderListShowsAndSavesItsEdits)
{
    run(QStringLiteral("insert into Orders (name, cost, id_contacts, comment) values ('Первый', 100.5, %1, ''), "
                       "('Второй', null, null, 'без заказчика')")
            .arg(ivanov));
    auto* w = new OrderListWindow(conn);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->show();
    QTableWidget* grid = w->gridOrders;
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(1, 1)->text(), QStringLiteral("Первый"));
    EXPECT_EQ(grid->item(1, 2)->text(), QStringLiteral("Иванов"));
    EXPECT_EQ(grid->item(1, 3)->text(), QStringLiteral("100,50"));
    EXPECT_EQ(grid->item(0, 2)->text(), QString());

    button(w, "bbSave")->click();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("В списке нет изменений: сохранять нечего.")});
    dialogs.clear();
    grid->item(1, 6)->setText(QStringLiteral("срочно"));
    dialogs.queueResult(Answer::No);
    w->close();
    EXPECT_TRUE(w->isVisible());
    button(w, "bbSave")->click();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Сохранено заказов: 1.")});
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(name || '=' || comment, ',' order by id) from Orders")).toString(),
              QStringLiteral("Первый=срочно,Второй=без заказчика"));
    button(w, "bbCancel")->click();
    EXPECT_FALSE(w->isVisible());
    delete w;
}
