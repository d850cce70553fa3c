/*
 * Shows, creates and edits orders and their dates. OrdersTab lists one contact's orders, and a
 * click on a date cell opens OrderDateDialog, which writes that date and refreshes the cell in the
 * tab's model. NewOrderWindow swaps two panels: OrderGoodsPanel offers positions, the chosen one
 * goes to OrderPanel, and OrderPanel::save stores the order with its rows. OrderListWindow edits
 * names and comments of existing orders in place. Both ways of saving a number check it with
 * orderNumberTaken inside their own transaction, so it must be called after the transaction begins
 * and before the write. Unsaved input is guarded in the close events of the two windows.
 */
#include "warehouse/OrderWindows.h"
#include "warehouse/Log.h"

#include "card/ColumnMapModel.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/TreeList.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"
#include "warehouse/WarehousePicker.h"
#include "card/PageCellEdit.h"
#include "platform/db/Connection.h"
#include "platform/widgets/DateCodec.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTableWidgetItem>
#include <cmath>
#include <QCloseEvent>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QTableWidget>
#include <QVBoxLayout>

// A replaceable step: openFor shows the dialog through it, so a substitute can answer without
// running exec.
std::function<int(OrderDateDialog*)> OrderDateDialog::runDialog = [](OrderDateDialog* d) { return d->exec(); };


OrderDateDialog::OrderDateDialog(db::Connection& cn, QWidget* parent)
    : QDialog(parent, Qt::Dialog), m_cn(cn)
{
    setObjectName(QStringLiteral("frmOrdersYear"));
    setWindowTitle(QStringLiteral("Дата"));
    auto* root = new QVBoxLayout(this);
    monthCalendar = new QCalendarWidget(this);
    monthCalendar->setObjectName(QStringLiteral("MonthCalendar"));
    root->addWidget(monthCalendar);
    auto* bar = new QHBoxLayout;
    connect(warehouse::barButton(this, bar, QStringLiteral("bbYes"), QStringLiteral("Да")), &QPushButton::clicked, this,
            [this] { runCommand([this] { bbYesClick(); }); });
    connect(warehouse::barButton(this, bar, QStringLiteral("bbNo"), QStringLiteral("Нет")), &QPushButton::clicked, this, &QDialog::reject);
    connect(warehouse::barButton(this, bar, QStringLiteral("bbClear"), QStringLiteral("Очистить")), &QPushButton::clicked, this,
            [this] { runCommand([this] { bbClearClick(); }); });
    root->addLayout(bar);
    // The calendar sends this on a double click or Enter on a day, which then counts as "Да".
    connect(monthCalendar, &QCalendarWidget::activated, this, [this] { runCommand([this] { bbYesClick(); }); });
    shared::restoreWindowPlace(this);
}

// Fills in the model, the row and which of the two dates is edited before the dialog runs, because
// store depends on them. The dialog lives on the stack, so its work is finished when this returns.
void OrderDateDialog::openFor(db::Connection& cn, db::ResultModel* orders, int row, bool endDate, QWidget* parent)
{
    OrderDateDialog dialog(cn, parent);
    dialog.ordersModel = orders;
    dialog.orderRow = row;
    dialog.editEndDate = endDate;
    // The starting day comes from the DateRealBegin and DateRealEnd columns, not from date_begin
    // and date_end, which serve the cells. A missing model, a row out of range or an empty date
    // starts the calendar at today.
    const QVariant date = orders && row >= 0 && row < orders->rowCount()
                              ? orders->value(row, endDate ? QStringLiteral("DateRealEnd") : QStringLiteral("DateRealBegin"))
                              : QVariant();
    dialog.monthCalendar->setSelectedDate(date.isNull() ? QDate::currentDate() : date.toDate());
    runDialog(&dialog);
}

// Writes the picked date, or null to clear it, after comparing it with the order's other date as
// the database has it now. A refusal for order of dates returns before the commit and leaves the
// dialog open for another choice. With no valid row nothing is written and the dialog just closes
// as accepted.
void OrderDateDialog::store(const QVariant& date)
{
    if (ordersModel && orderRow >= 0 && orderRow < ordersModel->rowCount()) {
        const QString column = editEndDate ? QStringLiteral("date_end") : QStringLiteral("date_begin");
        const QVariant id = ordersModel->value(orderRow, QStringLiteral("RealNumber"));
        db::Transaction tr(m_cn);
        // The other date as stored now (a colleague may have changed it),
        // held until the new one is written.
        db::Query other(m_cn, QStringLiteral("select date_begin, date_end from Orders where id=:@id for update"));
        other.setParam(QStringLiteral("id"), id);
        other.open();
        // The order is gone, so another date would not help: the dialog closes as rejected.
        if (other.eof()) {
            shared::showMessage(QStringLiteral("Заказ «%1» удалён другим пользователем: дата не сохранена.")
                                    .arg(ordersModel->value(orderRow, QStringLiteral("name")).toString()));
            reject();
            return;
        }
        // Clearing needs no comparison, since an order may lack either date.
        if (!date.isNull()) {
            const QDate picked = date.toDate();
            const QVariant begin = other.fieldByName(QStringLiteral("date_begin"));
            const QVariant end = other.fieldByName(QStringLiteral("date_end"));
            const QString dayFormat = QStringLiteral("dd.MM.yyyy");
            // Whole days are compared and equal ones pass: with a beginning of 10.03 an end of
            // 10.03 is accepted and 09.03 is refused. A missing beginning sets no limit.
            if (editEndDate && !begin.isNull() && picked < begin.toDate()) {
                shared::showMessage(QStringLiteral("Дата окончания %1 раньше даты начала заказа %2. Выберите другую дату.")
                                        .arg(picked.toString(dayFormat), begin.toDate().toString(dayFormat)));
                return;
            }
            if (!editEndDate && !end.isNull() && picked > end.toDate()) {
                shared::showMessage(QStringLiteral("Дата начала %1 позже даты окончания заказа %2. Выберите другую дату.")
                                        .arg(picked.toString(dayFormat), end.toDate().toString(dayFormat)));
                return;
            }
        }
        // A column name cannot be a parameter, so it is put into the text; it is one of the two
        // literals chosen above.
        db::Query q(m_cn, QStringLiteral("update Orders set %1=:@Date where id=:@id").arg(column));
        q.setParam(QStringLiteral("Date"), date);
        q.setParam(QStringLiteral("id"), id);
        q.execSQL();
        tr.commit();
        // The cell shows the date as the list writes it until the list is reread.
        const int textCol = ordersModel->columnIndex(column);
        // The model is changed after the commit, so the cell does not show a date that was not
        // stored. A result without this column is left alone.
        if (textCol >= 0)
            ordersModel->setValue(orderRow, textCol, date.isNull() ? QString() : date.toDate().toString(QStringLiteral("dd.MM.yyyy")));
    }
    accept();
}

void OrderDateDialog::bbYesClick()
{
    // The calendar gives a day without a time, so the date is stored as its midnight.
    store(QDateTime(monthCalendar->selectedDate(), QTime(0, 0)));
}

void OrderDateDialog::bbClearClick()
{
    // A null that still carries the date-time type: store sees it as "clear", and the parameter
    // keeps its type.
    store(QVariant(QMetaType(QMetaType::QDateTime)));
}

// Accepting, rejecting and closing the window all end here, so the place is kept whatever the
// answer.
void OrderDateDialog::done(int result)
{
    // The window's place: the next opening takes the default.
    logOnly(lcWarehouse(), [this] { shared::saveWindowPlace(this); });
    QDialog::done(result);
}

OrdersTab::OrdersTab(db::Connection& cn, QWidget* parent) : QWidget(parent), m_cn(cn)
{
    setObjectName(QStringLiteral("tabsheetOrders"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    cdsOrders = new db::ResultModel(this);
    // The grid looks at the result through this map of field, caption and column name. Handlers
    // therefore ask it which field a column shows and do not rely on column numbers.
    columns = new ColumnMapModel(cdsOrders, this);
    columns->setColumns({{QStringLiteral("RealNumber"), QStringLiteral("№"), QStringLiteral("gridOrdersRealNumber")},
                         {QStringLiteral("name"), QStringLiteral("Заказ"), QStringLiteral("gridOrdersname")},
                         {QStringLiteral("cost"), QStringLiteral("Сумма"), QStringLiteral("gridOrderscost")},
                         {QStringLiteral("date_begin"), QStringLiteral("Начало"), QStringLiteral("gridOrdersdate_begin")},
                         {QStringLiteral("date_end"), QStringLiteral("Окончание"), QStringLiteral("gridOrdersdate_end")},
                         {QStringLiteral("Comment"), QStringLiteral("Комментарий"), QStringLiteral("gridOrdersComment")}});
    gridOrders = new GridView(this);
    gridOrders->setObjectName(QStringLiteral("gridOrders"));
    gridOrders->setModel(columns);
    // The sum is money, shown as the orders list shows it.
    gridOrders->setCellStyleHook([this](GridView::CellStyle& s) {
        // The hook is asked about cells of all columns; those other than the sum, and rows outside
        // the result, keep their text. The row is a source row, so it can be used on cdsOrders
        // directly.
        if (columns->columns().value(s.column).dataField != QLatin1String("cost") || s.sourceRow < 0
            || s.sourceRow >= cdsOrders->rowCount())
            return;
        const QVariant cost = cdsOrders->value(s.sourceRow, QStringLiteral("cost"));
        if (!cost.isNull())
            s.text = datecodec::amountText(cost.toDouble());
    });
    root->addWidget(gridOrders, 1);
    // The row is taken from the grid as a row of cdsOrders, while the column comes from the
    // clicked index, which gridOrdersClick looks up in the column map.
    connect(gridOrders->view(), &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        const int row = gridOrders->currentSourceRow();
        runCommand([&] { gridOrdersClick(row, index.column()); });
    });
}

// Replaces the list with the orders of one contact. Besides the shown columns the server function
// has to return DateRealBegin and DateRealEnd, from which the date dialog starts, and RealNumber,
// which it uses as the order's id.
void OrdersTab::reopenOrders(int idContacts)
{
    m_contact = idContacts;
    db::Query q(m_cn, QStringLiteral("select * from SELECT_ORDERS(:@id_contacts)"));
    q.setParam(QStringLiteral("id_contacts"), idContacts);
    q.open();
    cdsOrders->setResult(q.result());
}

// Clicks outside the two date columns do nothing. The field also tells the dialog which date it
// edits.
void OrdersTab::gridOrdersClick(int row, int column)
{
    const QString field = columns->columns().value(column).dataField;
    if (field != QLatin1String("date_begin") && field != QLatin1String("date_end"))
        return;
    OrderDateDialog::openFor(m_cn, cdsOrders, row, field == QLatin1String("date_end"), this);
}

OrderGoodsPanel::OrderGoodsPanel(db::Connection& cn, QWidget* parent) : QWidget(parent), m_cn(cn)
{
    setObjectName(QStringLiteral("frameOrderWar"));
    auto* root = new QVBoxLayout(this);
    auto* lists = new QHBoxLayout;
    positionTree = new TreeList(this);
    positionTree->setObjectName(QStringLiteral("PositionTree"));
    positionTree->setColumnCount(3);
    positionTree->setHeaderLabels({QStringLiteral("Папка"), QStringLiteral("Комментарий"), QStringLiteral("id")});
    // The hidden third column carries the node's id as text; folderChosen reads it back from
    // there.
    positionTree->setColumnHidden(2, true);
    lists->addWidget(positionTree, 1);
    positions = new db::ResultModel(this);
    m_columns = new ColumnMapModel(positions, this);
    m_columns->setColumns({{QStringLiteral("NamePos"), QStringLiteral("Наименование"), QStringLiteral("gridPNamePos")},
                           {QStringLiteral("Comment"), QStringLiteral("Комментарий"), QStringLiteral("gridPComment")}});
    gridP = new GridView(this);
    gridP->setObjectName(QStringLiteral("gridP"));
    gridP->setModel(m_columns);
    lists->addWidget(gridP, 1);
    root->addLayout(lists, 1);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    // These two buttons are not connected here. NewOrderWindow finds them by object name and
    // decides what they do, so the names must stay the same in both places.
    warehouse::barButton(this, bar, QStringLiteral("bbSaveWar"), QStringLiteral("Сохранить"));
    warehouse::barButton(this, bar, QStringLiteral("bbCancelWar"), QStringLiteral("Отмена"));
    root->addLayout(bar);
    connect(positionTree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* node) { runCommand([&] { folderChosen(node); }); });
}

// Loads the folders, meaning the nodes that are the parent of at least one other node. A node
// without children is a position, not a folder, and appears in the grid instead.
void OrderGoodsPanel::openFolders()
{
    // Clearing and filling the tree would move its current item and run folderChosen along the
    // way. With the signals blocked the grid has to be emptied by hand at the end.
    const QSignalBlocker block(positionTree);
    positionTree->clear();
    db::Query q(m_cn, QStringLiteral("select id, NamePos, Comment, coalesce(id_parent, 0) as id_parent from nGuide "
                                     "where id in (select id_parent from nGuide) order by NamePos, id"));
    q.open();
    warehouse::fillTree(positionTree, q, QStringLiteral("id"), QStringLiteral("id_parent"), [](db::Query& r) {
        return QStringList{r.fieldByName(QStringLiteral("NamePos")).toString(), r.fieldByName(QStringLiteral("Comment")).toString(),
                           r.fieldByName(QStringLiteral("id")).toString()};
    });
    positions->setResult(nullptr);
}

void OrderGoodsPanel::folderChosen(QTreeWidgetItem* node)
{
    // Emptied first, so that the previous folder's positions do not stay when no folder is current
    // or the query fails.
    positions->setResult(nullptr);
    if (!node)
        return;
    // Lists the direct children that have no children themselves. If A holds B and B holds C,
    // choosing A does not list B, while choosing B lists C. The "is not null" matters: one null
    // among the parents would make "not in" true for no row, and the grid would stay empty.
    db::Query q(m_cn, QStringLiteral("select * from nGuide where id not in (select id_parent from nGuide where id_parent is not null) "
                                     "and id_parent=:@id_parent order by NamePos, id"));
    q.setParam(QStringLiteral("id_parent"), node->text(2).toLongLong());
    q.open();
    positions->setResult(q.result());
}

namespace {

// The order must match the header labels set in the OrderPanel constructor; the last value is the
// number of columns.
enum RowColumn { ColName, ColKol, ColPrice, ColSum, ColumnCount };

// The shared contact picker of the warehouse in a window of its own: a
// double click or "Выбрать" takes the grid's current contact.
int pickCustomerModally(db::Connection& cn, QWidget* parent)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("frmOrderCustomer"));
    dialog.setWindowTitle(QStringLiteral("Заказчик"));
    dialog.resize(760, 480);
    auto* root = new QVBoxLayout(&dialog);
    auto* picker = new WarehousePicker(cn, QStringLiteral("frmOrderCustomer"),
                                        QStringLiteral("mainDBGridOrderCustomer"), true, &dialog);
    root->addWidget(picker, 1);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    // Shared by reference with the handlers below, which run while exec is active and this
    // function is still on the stack.
    int chosen = 0;
    QObject::connect(warehouse::barButton(&dialog, bar, QStringLiteral("bbChoose"), QStringLiteral("Выбрать")),
                     &QPushButton::clicked, &dialog, [&] {
                         // Without a current contact the dialog stays open and says what is
                         // missing.
                         chosen = picker->currentContact();
                         if (chosen > 0)
                             dialog.accept();
                         else
                             shared::showMessage(QStringLiteral("Выберите контакт в списке."));
                     });
    QObject::connect(warehouse::barButton(&dialog, bar, QStringLiteral("bbCancel"), QStringLiteral("Отмена")),
                     &QPushButton::clicked, &dialog, &QDialog::reject);
    root->addLayout(bar);
    // A contact chosen in the picker itself closes the dialog just as the button does.
    QObject::connect(picker, &WarehousePicker::contactChosen, &dialog, [&](int id) {
        chosen = id;
        dialog.accept();
    });
    picker->buildContactGrid();
    picker->openTree();
    const bool ok = dialog.exec() == QDialog::Accepted;
    // Settings are stored after either answer, and before the return destroys the dialog together
    // with the picker it owns.
    picker->storeSettings();
    return ok ? chosen : 0;
}

// A number typed as the grid shows them ("1 234,5"); empty text is no number.
bool typedNumber(const QString& text, double* value)
{
    // Returns false for empty or unreadable text. The value may then be untouched, so callers set
    // it beforehand and go by the result.
    QString plain;
    if (text.trimmed().isEmpty() || !pagecell::normaliseFloat(text, &plain))
        return false;
    bool ok = false;
    *value = plain.toDouble(&ok);
    return ok && std::isfinite(*value);
}

// Whether another order than `exceptId` has the number (trimmed, letter
// case ignored). Called in the saving transaction: the lock makes two users
// saving one number at once wait for each other, so the second sees the first.
bool orderNumberTaken(db::Connection& cn, const QString& number, int exceptId)
{
    // The key does not depend on the number, so saves of different numbers wait for each other
    // too. PostgreSQL holds this lock until the transaction ends; outside a transaction it would
    // be gone before the count below. Code that writes order numbers elsewhere would need the same
    // key.
    cn.exec(QStringLiteral("select pg_advisory_xact_lock(hashtext('tarvix.Orders.name'))"));
    // A statement of its own after the lock, so at the default isolation level it sees what was
    // committed while waiting. " A-1 " and "a-1" count as the same number. A new order passes 0 as
    // the id to leave out.
    db::Query q(cn, QStringLiteral("select count(*) as n from Orders where lower(btrim(name)) = lower(btrim(:@name)) "
                                   "and id <> :@id"));
    q.setParam(QStringLiteral("name"), number);
    q.setParam(QStringLiteral("id"), exceptId);
    q.open();
    return q.fieldByName(QStringLiteral("n")).toInt() > 0;
}

QString numberTakenText(const QString& number)
{
    return QStringLiteral("Заказ с номером «%1» уже есть. Введите другой номер заказа.").arg(number);
}

QTableWidgetItem* readOnlyItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    // Removing just the edit flag leaves the cell selectable, so its row can still be made
    // current.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

// Replaceable like OrderDateDialog::runDialog. A substitute returns the contact's id, or 0 for no
// choice.
std::function<int(db::Connection&, QWidget*)> OrderPanel::pickCustomer = pickCustomerModally;

OrderPanel::OrderPanel(db::Connection& cn, QWidget* parent) : QWidget(parent), m_cn(cn)
{
    setObjectName(QStringLiteral("frameOrder"));
    auto* order = new QVBoxLayout(this);
    auto* head = new QGridLayout;
    head->addWidget(new QLabel(QStringLiteral("Заказ №"), this), 0, 0);
    edNumber = new QLineEdit(this);
    edNumber->setObjectName(QStringLiteral("edNumber"));
    edNumber->setMaxLength(230);
    head->addWidget(edNumber, 0, 1);
    head->addWidget(new QLabel(QStringLiteral("От"), this), 0, 2);
    edDate = new QDateEdit(QDate::currentDate(), this);
    edDate->setObjectName(QStringLiteral("edDate"));
    edDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    edDate->setCalendarPopup(true);
    head->addWidget(edDate, 0, 3);
    head->addWidget(new QLabel(QStringLiteral("Заказчик"), this), 1, 0);
    auto* customer = new QHBoxLayout;
    edCustomer = new QLineEdit(this);
    edCustomer->setObjectName(QStringLiteral("edCustomer"));
    // The text changes through setCustomer, together with customerId. Typing here would let the
    // shown name and the stored contact drift apart.
    edCustomer->setReadOnly(true);
    edCustomer->setPlaceholderText(QStringLiteral("выберите контакт кнопкой «…»"));
    customer->addWidget(edCustomer, 1);
    auto* pick = new QPushButton(QStringLiteral("…"), this);
    pick->setObjectName(QStringLiteral("bbCustomer"));
    pick->setToolTip(QStringLiteral("Выбрать заказчика"));
    pick->setAutoDefault(false);
    customer->addWidget(pick);
    head->addLayout(customer, 1, 1, 1, 3);
    order->addLayout(head);
    auto* rows = new QHBoxLayout;
    bbAdd = warehouse::barButton(this, rows, QStringLiteral("bbAdd"), QStringLiteral("Добавить"));
    bbDelete = warehouse::barButton(this, rows, QStringLiteral("bbDelete"), QStringLiteral("Удалить"));
    rows->addStretch(1);
    order->addLayout(rows);
    gridRows = new QTableWidget(0, ColumnCount, this);
    gridRows->setObjectName(QStringLiteral("gridRows"));
    gridRows->setHorizontalHeaderLabels({QStringLiteral("Наименование"), QStringLiteral("Количество"),
                                         QStringLiteral("Цена"), QStringLiteral("Сумма")});
    gridRows->horizontalHeader()->setSectionResizeMode(ColName, QHeaderView::Stretch);
    gridRows->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridRows->setSelectionMode(QAbstractItemView::SingleSelection);
    order->addWidget(gridRows, 1);
    auto* supplier = new QHBoxLayout;
    supplier->addWidget(new QLabel(QStringLiteral("Поставщик"), this));
    edSupplier = new QLineEdit(this);
    edSupplier->setObjectName(QStringLiteral("edSupplier"));
    // save puts an 11-character prefix before this text, which makes at most 241 characters,
    // within the 250 that OrderListWindow keeps when it saves a comment.
    edSupplier->setMaxLength(230);
    supplier->addWidget(edSupplier, 1);
    order->addLayout(supplier);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    bbSave = warehouse::barButton(this, bar, QStringLiteral("bbSave"), QStringLiteral("Сохранить"));
    bbCancel = warehouse::barButton(this, bar, QStringLiteral("bbCancel"), QStringLiteral("Отмена"));
    order->addLayout(bar);
    setAutoFillBackground(true);

    // The panel handles what concerns its own fields. bbAdd, bbSave and bbCancel are connected by
    // NewOrderWindow, because they switch panels or close the window.
    connect(pick, &QPushButton::clicked, this, [this] { runCommand([this] { chooseCustomer(); }); });
    connect(bbDelete, &QPushButton::clicked, this, [this] { runCommand([this] { deleteRow(); }); });
    connect(gridRows, &QTableWidget::cellChanged, this, [this](int row, int) { rowChanged(row); });
    // Marks the order as unsaved for the question on closing. textEdited reacts to typing and not
    // to setText, and the date editor is connected after it has received today's date, so a fresh
    // window is not marked.
    const auto typed = [this] { m_typed = true; };
    connect(edNumber, &QLineEdit::textEdited, this, typed);
    connect(edSupplier, &QLineEdit::textEdited, this, typed);
    connect(edDate, &QDateEdit::dateChanged, this, typed);
}

// Appends a row with quantity 1 and an empty price, which save will insist on. The position is not
// looked up among the existing rows, so adding it twice gives two rows.
void OrderPanel::addPosition(qint64 idPosition, const QString& name)
{
    // Each setItem would otherwise send cellChanged and run rowChanged on a half-filled row. That
    // handler also sets m_typed, so here it is set by hand.
    const QSignalBlocker block(gridRows);
    const int row = gridRows->rowCount();
    gridRows->insertRow(row);
    QTableWidgetItem* item = readOnlyItem(name);
    // The position's id travels with the name cell; save reads it from there.
    item->setData(Qt::UserRole, idPosition);
    gridRows->setItem(row, ColName, item);
    gridRows->setItem(row, ColKol, new QTableWidgetItem(QStringLiteral("1")));
    gridRows->setItem(row, ColPrice, new QTableWidgetItem(QString()));
    gridRows->setItem(row, ColSum, readOnlyItem(QString()));
    gridRows->setCurrentCell(row, ColKol);
    m_typed = true;
}

void OrderPanel::deleteRow()
{
    const int row = gridRows->currentRow();
    if (row < 0) {
        shared::showMessage(QStringLiteral("Выберите строку заказа, которую нужно удалить."));
        return;
    }
    gridRows->removeRow(row);
    m_typed = true;
}

void OrderPanel::chooseCustomer()
{
    const int chosen = pickCustomer(m_cn, this);
    // A cancelled choice returns 0 and keeps the customer already set.
    if (chosen > 0)
        setCustomer(chosen);
}

void OrderPanel::setCustomer(int idContacts)
{
    customerId = idContacts;
    // The name is shown by the current user's title settings. When it comes out empty, the field
    // shows the id instead, such as "контакт № 15", so a chosen customer is still visible.
    const QString shown = WarehouseContactField::read(m_cn, currentUserId).displayOf(m_cn, idContacts);
    edCustomer->setText(shown.isEmpty() ? QStringLiteral("контакт № %1").arg(idContacts) : shown);
    m_typed = true;
}

// The row's sum follows its quantity and price as they are typed.
void OrderPanel::rowChanged(int row)
{
    m_typed = true;
    double kol = 0, price = 0;
    // Both numbers must be readable, otherwise the sum is blank and not zero. A quantity of "1,5"
    // at "1 250,50" gives 1.5 × 1250.5 = 1875.75.
    const bool known = typedNumber(gridRows->item(row, ColKol) ? gridRows->item(row, ColKol)->text() : QString(), &kol)
                       && typedNumber(gridRows->item(row, ColPrice) ? gridRows->item(row, ColPrice)->text() : QString(), &price);
    // Writing the sum changes a cell too and would call this handler again.
    const QSignalBlocker block(gridRows);
    if (QTableWidgetItem* sum = gridRows->item(row, ColSum))
        sum->setText(known ? datecodec::amountText(kol * price) : QString());
}

// Checks the input from top to bottom and stops at the first problem with a message, most often
// moving the cursor to it. Then it stores the order and its rows in one transaction. Returns true
// only after the commit; on false the window must stay open, as the input is still unsaved.
bool OrderPanel::save()
{
    const QString number = edNumber->text().trimmed();
    if (number.isEmpty()) {
        shared::showMessage(QStringLiteral("Введите номер заказа."));
        edNumber->setFocus();
        return false;
    }
    if (customerId <= 0) {
        shared::showMessage(QStringLiteral("Выберите заказчика: кнопка «…» рядом с полем «Заказчик»."));
        return false;
    }
    if (gridRows->rowCount() == 0) {
        shared::showMessage(QStringLiteral("Добавьте в заказ хотя бы одну позицию: кнопка «Добавить»."));
        return false;
    }
    struct Line {
        qint64 position;
        double kol;
        QVariant price;
    };
    QList<Line> lines;
    double cost = 0;
    for (int row = 0; row < gridRows->rowCount(); ++row) {
        const QString name = gridRows->item(row, ColName)->text();
        const QString kolText = gridRows->item(row, ColKol) ? gridRows->item(row, ColKol)->text() : QString();
        const QString priceText = gridRows->item(row, ColPrice) ? gridRows->item(row, ColPrice)->text() : QString();
        Line line{gridRows->item(row, ColName)->data(Qt::UserRole).toLongLong(), 0, QVariant()};
        // Zero and negative quantities are refused along with unreadable text, and the cursor goes
        // to the cell to correct.
        if (!typedNumber(kolText, &line.kol) || line.kol <= 0) {
            shared::showMessage(
                QStringLiteral("Строка %1 («%2»): количество «%3» должно быть положительным числом, например «2» или «1,5».")
                    .arg(row + 1)
                    .arg(name, kolText));
            gridRows->setCurrentCell(row, ColKol);
            return false;
        }
        double price = 0;
        // An empty price gets its own message, so that a free position has to be entered as "0" on
        // purpose. The next check accepts zero and refuses negatives.
        if (priceText.trimmed().isEmpty()) {
            shared::showMessage(QStringLiteral("Строка %1 («%2»): не указана цена. Введите её, например «1 250,50»; "
                                               "для позиции без оплаты — «0».")
                                    .arg(row + 1)
                                    .arg(name));
            gridRows->setCurrentCell(row, ColPrice);
            return false;
        }
        if (!typedNumber(priceText, &price) || price < 0) {
            shared::showMessage(QStringLiteral("Строка %1 («%2»): цена «%3» не число; введите её как «1 250,50».")
                                    .arg(row + 1)
                                    .arg(name, priceText));
            gridRows->setCurrentCell(row, ColPrice);
            return false;
        }
        line.price = price;
        // The order's total is built from the parsed numbers, not from the displayed sums: 2 at
        // 100 and 1.5 at 10 make 215.
        cost += line.kol * price;
        lines << line;
    }
    // The checks that need no database are done by now, so the transaction covers the number check
    // and the two inserts.
    db::Transaction tr(m_cn);
    if (orderNumberTaken(m_cn, number, 0)) {
        shared::showMessage(numberTakenText(number));
        edNumber->setFocus();
        return false;
    }
    // The id returned by the insert links the rows to the order. No end date is written; it can be
    // set later through OrderDateDialog.
    db::Query head(m_cn, QStringLiteral("insert into Orders (name, cost, date_begin, id_contacts, comment) "
                                        "values (:@name, :@cost, :@date, :@contact, :@supplier) returning id"));
    head.setParam(QStringLiteral("name"), number);
    head.setParam(QStringLiteral("cost"), cost);
    head.setParam(QStringLiteral("date"), QDateTime(edDate->date(), QTime(0, 0)));
    head.setParam(QStringLiteral("contact"), customerId);
    const QString supplier = edSupplier->text().trimmed();
    // The supplier is kept as text in the order's comment. An empty field gives a null and not a
    // bare prefix.
    head.setParam(QStringLiteral("supplier"), supplier.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                                                 : QVariant(QStringLiteral("Поставщик: ") + supplier));
    head.open();
    const int id = head.fieldByName(QStringLiteral("id")).toInt();
    // The rows in one statement, whatever their number.
    QStringList positions, kols, prices;
    // Builds three parallel lists, one entry for each row. QString::number writes a point whatever
    // the locale, which leaves the comma free as separator; 17 significant digits bring back the
    // same double.
    for (const Line& l : lines) {
        positions << QString::number(l.position);
        kols << QString::number(l.kol, 'g', 17);
        prices << (l.price.isNull() ? QStringLiteral("NULL") : QString::number(l.price.toDouble(), 'g', 17));
    }
    // unnest reads the three arrays side by side, so the n-th position, quantity and price make
    // one row. The lists must stay equally long, because a shorter one would be filled up with
    // nulls.
    db::Query rows(m_cn, QStringLiteral("insert into OrderPositions (id_order, id_position, kol, price) "
                                        "select :@id, p, k, c from unnest(string_to_array(:@p, ',')::bigint[], "
                                        "string_to_array(:@k, ',')::numeric[], string_to_array(:@c, ',', 'NULL')::numeric[]) "
                                        "as r(p, k, c)"));
    rows.setParam(QStringLiteral("id"), id);
    rows.setParam(QStringLiteral("p"), positions.join(QLatin1Char(',')));
    rows.setParam(QStringLiteral("k"), kols.join(QLatin1Char(',')));
    rows.setParam(QStringLiteral("c"), prices.join(QLatin1Char(',')));
    rows.execSQL();
    tr.commit();
    // Cleared after the commit, so that closing the window next does not ask about unsaved input.
    // An exception before this point leaves the flag set.
    m_typed = false;
    shared::showMessage(QStringLiteral("Заказ № %1 для «%2» сохранён: позиций %3, сумма %4.")
                                    .arg(number, edCustomer->text())
                                    .arg(lines.size())
                                    .arg(datecodec::amountText(cost)));
    return true;
}

NewOrderWindow::NewOrderWindow(db::Connection& cn, QWidget* parent) : QWidget(parent, kWindowKeptAboveOpener)
{
    setObjectName(QStringLiteral("frmOrderNew"));
    setWindowTitle(QStringLiteral("Новый заказ"));
    // The window deletes itself once closed, so a later opening starts with an empty order.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(700, 480);
    m_stack = new QStackedLayout(this);
    frameOrder = new OrderPanel(cn, this);
    frameOrderWar = new OrderGoodsPanel(cn, this);
    m_stack->addWidget(frameOrderWar);
    m_stack->addWidget(frameOrder);
    // A stacked layout shows the first widget it was given, which here is the goods panel; the
    // window has to begin with the order.
    m_stack->setCurrentWidget(frameOrder);
    connect(frameOrder->bbAdd, &QPushButton::clicked, this, [this] { runCommand([this] { bbAddClick(); }); });
    connect(frameOrder->bbSave, &QPushButton::clicked, this, [this] { runCommand([this] { bbSaveClick(); }); });
    connect(frameOrder->bbCancel, &QPushButton::clicked, this, [this] { runCommand([this] { bbCancelClick(); }); });
    // Looked up by the names given in the OrderGoodsPanel constructor.
    connect(frameOrderWar->findChild<QPushButton*>(QStringLiteral("bbSaveWar")), &QPushButton::clicked, this,
            [this] { runCommand([this] { bbSaveWarClick(); }); });
    connect(frameOrderWar->findChild<QPushButton*>(QStringLiteral("bbCancelWar")), &QPushButton::clicked, this,
            [this] { runCommand([this] { bbCancelWarClick(); }); });
    connect(frameOrderWar->gridP->view(), &QAbstractItemView::doubleClicked, this, [this] { runCommand([this] { bbSaveWarClick(); }); });
    shared::restoreWindowPlace(this);
    // The folders are read while the window is built. bbAddClick just brings the panel forward,
    // with the folder chosen last still current.
    frameOrderWar->openFolders();
}

// Keeps to one window: an open one is brought to the front with whatever has been typed in it.
void NewOrderWindow::openWindow()
{
    NewOrderWindow* w = NewOrderWindow::instance();
    if (!w)
        w = new NewOrderWindow(session::connection(), mainWindowWidget());
    w->show();
    w->raise();
}

void NewOrderWindow::bbAddClick()
{
    m_stack->setCurrentWidget(frameOrderWar);
    frameOrderWar->positionTree->setFocus();
}

// Hands the chosen position to the order and returns to it; nothing is written to the database
// yet. The grid is empty until a folder with positions is chosen, and then the row check gives the
// message. A double click in the grid comes here too.
void NewOrderWindow::bbSaveWarClick()
{
    const int row = frameOrderWar->gridP->currentSourceRow();
    if (row < 0 || row >= frameOrderWar->positions->rowCount()) {
        shared::showMessage(QStringLiteral("Выберите папку слева и позицию номенклатуры в списке."));
        return;
    }
    frameOrder->addPosition(frameOrderWar->positions->value(row, QStringLiteral("id")).toLongLong(),
                            frameOrderWar->positions->value(row, QStringLiteral("NamePos")).toString());
    m_stack->setCurrentWidget(frameOrder);
    frameOrder->gridRows->setFocus();
}

void NewOrderWindow::bbCancelWarClick()
{
    m_stack->setCurrentWidget(frameOrder);
}

void NewOrderWindow::bbSaveClick()
{
    // After a refused save the window stays, with the cursor where save put it. After a successful
    // one typed() is false and closing goes through without a question.
    if (frameOrder->save())
        close();
}

void NewOrderWindow::bbCancelClick()
{
    close();
}

void NewOrderWindow::closeEvent(QCloseEvent* e)
{
    // "Отмена" and the window's own close button both arrive here. An answer other than Yes keeps
    // the window open, including when the question is dismissed.
    if (frameOrder->typed()
        && askUser(QStringLiteral("Заказ не сохранён. Закрыть окно без сохранения?"), MessageKind::Question, MessageButton::Yes | MessageButton::No)
               != Answer::Yes) {
        e->ignore();
        return;
    }
    // The window's place: the next opening takes the default.
    logOnly(lcWarehouse(), [this] { shared::saveWindowPlace(this); });
    QWidget::closeEvent(e);
}

namespace {
// The order must match the header labels of OrderListWindow; the code reads and writes cells by
// these values.
enum ListColumn { ListId, ListName, ListCustomer, ListCost, ListBegin, ListEnd, ListComment, ListColumnCount };
}

OrderListWindow::OrderListWindow(db::Connection& cn, QWidget* parent) : QWidget(parent, kWindowKeptAboveOpener), m_cn(cn)
{
    setObjectName(QStringLiteral("frmOrder"));
    setWindowTitle(QStringLiteral("Список заказов"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(760, 420);
    auto* root = new QVBoxLayout(this);
    gridOrders = new QTableWidget(0, ListColumnCount, this);
    gridOrders->setObjectName(QStringLiteral("gridOrders"));
    gridOrders->setHorizontalHeaderLabels({QStringLiteral("№"), QStringLiteral("Заказ"), QStringLiteral("Заказчик"),
                                           QStringLiteral("Сумма"), QStringLiteral("Начало"), QStringLiteral("Окончание"),
                                           QStringLiteral("Комментарий")});
    gridOrders->horizontalHeader()->setSectionResizeMode(ListComment, QHeaderView::Stretch);
    gridOrders->verticalHeader()->hide();
    gridOrders->setToolTip(QStringLiteral("Название и комментарий заказа можно изменить в списке, затем нажать «Сохранить»."));
    root->addWidget(gridOrders, 1);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    connect(warehouse::barButton(this, bar, QStringLiteral("bbCancel"), QStringLiteral("Отмена")), &QPushButton::clicked,
            this, [this] { runCommand([this] { bbCancelClick(); }); });
    connect(warehouse::barButton(this, bar, QStringLiteral("bbSave"), QStringLiteral("Сохранить")), &QPushButton::clicked,
            this, [this] { runCommand([this] { bbSaveClick(); }); });
    root->addLayout(bar);
    shared::restoreWindowPlace(this);
    reload();
}

void OrderListWindow::openWindow()
{
    OrderListWindow* w = OrderListWindow::instance();
    if (!w)
        w = new OrderListWindow(session::connection(), mainWindowWidget());
    w->show();
    w->raise();
}

// Every order the user may see, newest first, its customer by the user's
// title field; one statement.
void OrderListWindow::reload()
{
    // Supplies the SQL expression for a contact's title as the current user has it set. The left
    // join keeps orders whose contact is missing.
    const WarehouseContactField shown = WarehouseContactField::read(m_cn, currentUserId);
    db::Query q(m_cn, QStringLiteral("select o.id, o.name, %1 as customer, o.id_contacts, o.cost, o.date_begin, o.date_end, "
                                     "o.comment from Orders o left join Contacts c on c.id_contacts = o.id_contacts "
                                     "order by o.id desc")
                          .arg(shown.expression(QStringLiteral("c"))));
    q.open();
    const QSignalBlocker block(gridOrders);
    gridOrders->setRowCount(0);
    int row = 0;
    for (q.first(); !q.eof(); q.next(), ++row) {
        gridOrders->insertRow(row);
        const QString customer = q.fieldByName(QStringLiteral("customer")).toString();
        const QVariant cost = q.fieldByName(QStringLiteral("cost"));
        gridOrders->setItem(row, ListId, readOnlyItem(q.fieldByName(QStringLiteral("id")).toString()));
        gridOrders->setItem(row, ListName, new QTableWidgetItem(q.fieldByName(QStringLiteral("name")).toString()));
        // An order that has a contact without a readable title shows its number, such as "контакт
        // № 7". An order without a contact shows an empty cell.
        gridOrders->setItem(row, ListCustomer,
                            readOnlyItem(customer.isEmpty() && !q.fieldByName(QStringLiteral("id_contacts")).isNull()
                                             ? QStringLiteral("контакт № %1").arg(q.fieldByName(QStringLiteral("id_contacts")).toInt())
                                             : customer));
        gridOrders->setItem(row, ListCost, readOnlyItem(cost.isNull() ? QString() : datecodec::amountText(cost.toDouble())));
        gridOrders->setItem(row, ListBegin, readOnlyItem(datecodec::displayText(q.fieldByName(QStringLiteral("date_begin")))));
        gridOrders->setItem(row, ListEnd, readOnlyItem(datecodec::displayText(q.fieldByName(QStringLiteral("date_end")))));
        gridOrders->setItem(row, ListComment, new QTableWidgetItem(q.fieldByName(QStringLiteral("comment")).toString()));
        // Keeps the text as loaded beside each editable cell; changedRows compares against it. It
        // is taken back from the item, so a null from the database and an empty cell are the same.
        for (int c : {ListName, ListComment})
            gridOrders->item(row, c)->setData(Qt::UserRole, gridOrders->item(row, c)->text());
    }
    gridOrders->resizeColumnsToContents();
}

// Finds the rows whose name or comment differs from the loaded text. A cell changed and then
// restored does not count.
QList<int> OrderListWindow::changedRows() const
{
    QList<int> rows;
    for (int row = 0; row < gridOrders->rowCount(); ++row)
        for (int c : {ListName, ListComment})
            if (gridOrders->item(row, c)->text() != gridOrders->item(row, c)->data(Qt::UserRole).toString()) {
                rows << row;
                // One difference is enough; going on would list a row twice when both cells
                // changed.
                break;
            }
    return rows;
}

// Saves the changed rows together or not at all, and returns how many were saved: 0 when nothing
// changed or a row was refused.
int OrderListWindow::bbSaveClick()
{
    const QList<int> rows = changedRows();
    if (rows.isEmpty()) {
        shared::showMessage(QStringLiteral("В списке нет изменений: сохранять нечего."));
        return 0;
    }
    db::Transaction tr(m_cn);
    // Rows are checked and written one after another, so each check sees the names written before
    // it. A name freed by a row above can be taken by a row below, but two orders cannot swap
    // names in one save: the first meets the other's old name.
    for (int row : rows) {
        // Trimmed and cut before the check, so the number checked is exactly the one written.
        const QString name = gridOrders->item(row, ListName)->text().trimmed().left(250);
        const int id = gridOrders->item(row, ListId)->text().toInt();
        // Nothing of the list is stored while one of its numbers is taken.
        if (name.isEmpty() || orderNumberTaken(m_cn, name, id)) {
            shared::showMessage(name.isEmpty() ? QStringLiteral("Строка %1: введите номер заказа. Ничего не сохранено.").arg(row + 1)
                                               : QStringLiteral("Строка %1: %2 Ничего не сохранено.").arg(row + 1).arg(numberTakenText(name)));
            gridOrders->setCurrentCell(row, ListName);
            return 0;
        }
        // Both columns are written even if one changed, so the other gets the text shown in the
        // list.
        db::Query q(m_cn, QStringLiteral("update Orders set name = :@name, comment = :@comment where id = :@id"));
        q.setParam(QStringLiteral("name"), name);
        q.setParam(QStringLiteral("comment"), gridOrders->item(row, ListComment)->text().trimmed().left(250));
        q.setParam(QStringLiteral("id"), id);
        q.execSQL();
    }
    tr.commit();
    shared::showMessage(QStringLiteral("Сохранено заказов: %1.").arg(rows.size()));
    // Reads the list anew, which also renews the remembered texts; changedRows is then empty and
    // closing asks nothing.
    reload();
    return int(rows.size());
}

void OrderListWindow::bbCancelClick()
{
    close();
}

void OrderListWindow::closeEvent(QCloseEvent* e)
{
    // Compares the cells themselves rather than a flag, so edits taken back by hand raise no
    // question. An answer other than Yes keeps the window open.
    if (!changedRows().isEmpty()
        && askUser(QStringLiteral("Изменения в списке заказов не сохранены. Закрыть окно без сохранения?"),
                          MessageKind::Question, MessageButton::Yes | MessageButton::No)
               != Answer::Yes) {
        e->ignore();
        return;
    }
    // The window's place: the next opening takes the default.
    logOnly(lcWarehouse(), [this] { shared::saveWindowPlace(this); });
    QWidget::closeEvent(e);
}
