/*
 * Lists a contact's orders, lets the user set or clear an order's start and end dates, and opens
 * the new order and order list windows. A click on a date cell in TOrdersTab passes the model and
 * row to TfrmOrdersYear, which updates the database first and then that same cell. TframeOrderWar
 * loads folders into a tree and reads the positions of whichever folder becomes current. The date
 * dialog and both windows publish themselves in global pointers that their destructors reset, and
 * each Open() relies on this to reuse a window that still exists.
 */
#include "warehouse/untOrder.h"

#include "card/ColumnMapModel.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/TGridView.h"
#include "platform/widgets/TTreeList.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"
#include "warehouse/untWarehousePicker.h"

#include <QCalendarWidget>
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

TfrmOrdersYear* frmOrdersYear = nullptr;
TfrmOrderNew* frmOrderNew = nullptr;
TfrmOrder* frmOrder = nullptr;

// Replaceable so that a caller can drive the dialog without the blocking exec(); OpenFor ignores
// the returned result because store() has already done the work.
std::function<int(TfrmOrdersYear*)> TfrmOrdersYear::RunModal = [](TfrmOrdersYear* d) { return d->exec(); };


TfrmOrdersYear::TfrmOrdersYear(db::Connection& cn, QWidget* parent)
    : QDialog(parent, Qt::Dialog), m_cn(cn)
{
    frmOrdersYear = this;
    setObjectName(QStringLiteral("frmOrdersYear"));
    setWindowTitle(QStringLiteral("Дата"));
    auto* root = new QVBoxLayout(this);
    MonthCalendar = new QCalendarWidget(this);
    MonthCalendar->setObjectName(QStringLiteral("MonthCalendar"));
    root->addWidget(MonthCalendar);
    auto* bar = new QHBoxLayout;
    connect(warehouse::barButton(this, bar, QStringLiteral("bbYes"), QStringLiteral("Да")), &QPushButton::clicked, this,
            [this] { swallow([this] { bbYesClick(); }); });
    connect(warehouse::barButton(this, bar, QStringLiteral("bbNo"), QStringLiteral("Нет")), &QPushButton::clicked, this, &QDialog::reject);
    connect(warehouse::barButton(this, bar, QStringLiteral("bbClear"), QStringLiteral("Очистить")), &QPushButton::clicked, this,
            [this] { swallow([this] { bbClearClick(); }); });
    root->addLayout(bar);
    // Activating a day, by double click or Enter, stores it just as the "Да" button does.
    connect(MonthCalendar, &QCalendarWidget::activated, this, [this] { swallow([this] { bbYesClick(); }); });
    TDMFunction::wRegFormLoad(this);
}

TfrmOrdersYear::~TfrmOrdersYear()
{
    // The pointer is cleared only if it still refers to this dialog, so destroying an older
    // instance doesn't wipe out a newer one.
    if (frmOrdersYear == this)
        frmOrdersYear = nullptr;
}

// The dialog lives on the stack for the length of RunModal, and it keeps the model pointer and row
// number as given. The model must therefore outlive the call and its rows must keep their order
// meanwhile.
void TfrmOrdersYear::OpenFor(db::Connection& cn, db::ResultModel* orders, int row, bool endDate, QWidget* parent)
{
    TfrmOrdersYear dialog(cn, parent);
    dialog.Orders = orders;
    dialog.Row = row;
    dialog.EditEndDate = endDate;
    // The starting date comes from the DateReal columns, while date_begin and date_end hold the
    // text shown in the grid. With endDate true and row 2 of 5, DateRealEnd of row 2 is read; a
    // row of -1 or 5, a missing model or a null date gives today.
    const QVariant date = orders && row >= 0 && row < orders->rowCount()
                              ? orders->value(row, endDate ? QStringLiteral("DateRealEnd") : QStringLiteral("DateRealBegin"))
                              : QVariant();
    dialog.MonthCalendar->setSelectedDate(date.isNull() ? QDate::currentDate() : date.toDate());
    RunModal(&dialog);
}

void TfrmOrdersYear::store(const QVariant& date)
{
    // Without a valid row nothing is written, yet the dialog still closes through accept().
    if (Orders && Row >= 0 && Row < Orders->rowCount()) {
        // A column name can't be bound as a parameter, so it is put into the statement from one of
        // these two literals; the date and the id are bound.
        const QString column = EditEndDate ? QStringLiteral("date_end") : QStringLiteral("date_begin");
        db::Query q(m_cn, QStringLiteral("update Orders set %1=:@Date where id=:@id").arg(column));
        q.setParam(QStringLiteral("Date"), date);
        // RealNumber, shown to the user as the order's number, is also the key matched against
        // Orders.id.
        q.setParam(QStringLiteral("id"), Orders->value(Row, QStringLiteral("RealNumber")));
        q.execSQL();
        // The cell shows the date as the list writes it until the list is reread.
        const int textCol = Orders->columnIndex(column);
        // Runs after execSQL, so an exception there leaves the old text in the cell and the dialog
        // unaccepted. A stored 5 March 2024 appears as 05.03.2024, a cleared date as an empty
        // cell.
        if (textCol >= 0)
            Orders->setValue(Row, textCol, date.isNull() ? QString() : date.toDate().toString(QStringLiteral("dd.MM.yyyy")));
    }
    accept();
}

void TfrmOrdersYear::bbYesClick()
{
    // Only the day is chosen, so the time is fixed at midnight.
    store(QDateTime(MonthCalendar->selectedDate(), QTime(0, 0)));
}

void TfrmOrdersYear::bbClearClick()
{
    // A null that still carries the date-time type: it binds as a typed null, and store()
    // recognises it through isNull().
    store(QVariant(QMetaType(QMetaType::QDateTime)));
}

// Accepting, rejecting and closing the dialog all end here, so the form's settings are saved
// whichever way the user leaves.
void TfrmOrdersYear::done(int result)
{
    swallow([this] { TDMFunction::wRegFormSave(this); });
    QDialog::done(result);
}

TOrdersTab::TOrdersTab(db::Connection& cn, QWidget* parent) : QWidget(parent), m_cn(cn)
{
    setObjectName(QStringLiteral("tabsheetOrders"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    cdsOrders = new db::ResultModel(this);
    columns = new TColumnMapModel(cdsOrders, this);
    // The order matters to gridOrdersClick, which turns a clicked column number back into a field
    // name through this list.
    columns->setColumns({{QStringLiteral("RealNumber"), QStringLiteral("№"), QStringLiteral("gridOrdersRealNumber")},
                         {QStringLiteral("name"), QStringLiteral("Заказ"), QStringLiteral("gridOrdersname")},
                         {QStringLiteral("cost"), QStringLiteral("Сумма"), QStringLiteral("gridOrderscost")},
                         {QStringLiteral("date_begin"), QStringLiteral("Начало"), QStringLiteral("gridOrdersdate_begin")},
                         {QStringLiteral("date_end"), QStringLiteral("Окончание"), QStringLiteral("gridOrdersdate_end")},
                         {QStringLiteral("Comment"), QStringLiteral("Комментарий"), QStringLiteral("gridOrdersComment")}});
    gridOrders = new TGridView(this);
    gridOrders->setObjectName(QStringLiteral("gridOrders"));
    gridOrders->setModel(columns);
    root->addWidget(gridOrders, 1);
    connect(gridOrders->view(), &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // The row is asked from the grid as a source row, because the dialog indexes cdsOrders
        // directly and the view's own row may differ from it.
        const int row = gridOrders->currentSourceRow();
        swallow([&] { gridOrdersClick(row, index.column()); });
    });
}

void TOrdersTab::ReopenOrders(int idContacts)
{
    m_contact = idContacts;
    db::Query q(m_cn, QStringLiteral("select * from SELECT_ORDERS(:@id_contacts)"));
    q.setParam(QStringLiteral("id_contacts"), idContacts);
    q.open();
    cdsOrders->setResult(q.result());
}

void TOrdersTab::gridOrdersClick(int row, int column)
{
    // Column 3 gives date_begin and column 4 date_end, and these open the calendar; a click on any
    // other column, such as 2 for cost, does nothing.
    const QString field = columns->columns().value(column).dataField;
    if (field != QLatin1String("date_begin") && field != QLatin1String("date_end"))
        return;
    TfrmOrdersYear::OpenFor(m_cn, cdsOrders, row, field == QLatin1String("date_end"), this);
}

TframeOrderWar::TframeOrderWar(db::Connection& cn, QWidget* parent) : QWidget(parent), m_cn(cn)
{
    setObjectName(QStringLiteral("frameOrderWar"));
    auto* root = new QVBoxLayout(this);
    auto* lists = new QHBoxLayout;
    PositionTree = new TTreeList(this);
    PositionTree->setObjectName(QStringLiteral("PositionTree"));
    PositionTree->setColumnCount(3);
    PositionTree->setHeaderLabels({QStringLiteral("Папка"), QStringLiteral("Комментарий"), QStringLiteral("id")});
    // The hidden third column carries the folder's id, which FolderChosen reads back with text(2).
    PositionTree->setColumnHidden(2, true);
    lists->addWidget(PositionTree, 1);
    positions = new db::ResultModel(this);
    m_columns = new TColumnMapModel(positions, this);
    m_columns->setColumns({{QStringLiteral("NamePos"), QStringLiteral("Наименование"), QStringLiteral("gridPNamePos")},
                           {QStringLiteral("Comment"), QStringLiteral("Комментарий"), QStringLiteral("gridPComment")}});
    gridP = new TGridView(this);
    gridP->setObjectName(QStringLiteral("gridP"));
    gridP->setModel(m_columns);
    lists->addWidget(gridP, 1);
    root->addLayout(lists, 1);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    warehouse::barButton(this, bar, QStringLiteral("bbSaveWar"), QStringLiteral("Сохранить"));
    warehouse::barButton(this, bar, QStringLiteral("bbCancelWar"), QStringLiteral("Отмена"));
    root->addLayout(bar);
    connect(PositionTree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* node) { swallow([&] { FolderChosen(node); }); });
}

void TframeOrderWar::OpenFolders()
{
    // Clearing and filling the tree moves the current item, and each move would otherwise run
    // FolderChosen and its query.
    const QSignalBlocker block(PositionTree);
    PositionTree->clear();
    // A folder is a row that some other row names as its parent, so an entry without children
    // doesn't appear in the tree. Top-level rows get parent 0 in place of null.
    db::Query q(m_cn, QStringLiteral("select id, NamePos, Comment, coalesce(id_parent, 0) as id_parent from nGuide "
                                     "where id in (select id_parent from nGuide) order by NamePos, id"));
    q.open();
    warehouse::fillTree(PositionTree, q, QStringLiteral("id"), QStringLiteral("id_parent"), [](db::Query& r) {
        return QStringList{r.fieldByName(QStringLiteral("NamePos")).toString(), r.fieldByName(QStringLiteral("Comment")).toString(),
                           r.fieldByName(QStringLiteral("id")).toString()};
    });
    // With the tree's signals blocked FolderChosen hasn't run, so the positions of the earlier
    // folder are dropped here.
    positions->setResult(nullptr);
}

void TframeOrderWar::FolderChosen(QTreeWidgetItem* node)
{
    // Emptied before the query, so no folder, or a query that throws, leaves an empty list and not
    // the previous folder's positions.
    positions->setResult(nullptr);
    if (!node)
        return;
    // Picks the folder's direct children that have no children themselves; subfolders stay in the
    // tree. The inner null filter is essential: a single null in a NOT IN list keeps the condition
    // from ever being true, and the list would come out empty.
    db::Query q(m_cn, QStringLiteral("select * from nGuide where id not in (select id_parent from nGuide where id_parent is not null) "
                                     "and id_parent=:@id_parent order by NamePos, id"));
    q.setParam(QStringLiteral("id_parent"), node->text(2).toLongLong());
    q.open();
    positions->setResult(q.result());
}

TfrmOrderNew::TfrmOrderNew(db::Connection& cn, QWidget* parent) : QWidget(parent, Qt::Window)
{
    frmOrderNew = this;
    setObjectName(QStringLiteral("frmOrderNew"));
    setWindowTitle(QStringLiteral("Новый заказ"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(700, 480);
    auto* stack = new QStackedLayout(this);
    // StackAll keeps both pages visible at once, one above the other, and the current one is
    // raised to the top.
    stack->setStackingMode(QStackedLayout::StackAll);
    frameOrder = new QWidget(this);
    frameOrder->setObjectName(QStringLiteral("frameOrder"));
    auto* order = new QVBoxLayout(frameOrder);
    auto* head = new QGridLayout;
    head->addWidget(new QLabel(QStringLiteral("Заказ №"), frameOrder), 0, 0);
    head->addWidget(new QLineEdit(frameOrder), 0, 1);
    head->addWidget(new QLabel(QStringLiteral("От"), frameOrder), 0, 2);
    head->addWidget(new QDateEdit(QDate::currentDate(), frameOrder), 0, 3);
    head->addWidget(new QLabel(QStringLiteral("Заказчик"), frameOrder), 1, 0);
    head->addWidget(new QLineEdit(frameOrder), 1, 1, 1, 3);
    order->addLayout(head);
    auto* rows = new QHBoxLayout;
    warehouse::barButton(frameOrder, rows, QStringLiteral("bbAdd"), QStringLiteral("Добавить"));
    warehouse::barButton(frameOrder, rows, QStringLiteral("bbDelete"), QStringLiteral("Удалить"));
    rows->addStretch(1);
    order->addLayout(rows);
    order->addWidget(new QTableWidget(frameOrder), 1);
    auto* supplier = new QHBoxLayout;
    supplier->addWidget(new QLabel(QStringLiteral("Поставщик"), frameOrder));
    supplier->addWidget(new QLineEdit(frameOrder), 1);
    order->addLayout(supplier);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    warehouse::barButton(frameOrder, bar, QStringLiteral("bbSave"), QStringLiteral("Сохранить"));
    warehouse::barButton(frameOrder, bar, QStringLiteral("bbCancel"), QStringLiteral("Отмена"));
    order->addLayout(bar);
    frameOrderWar = new TframeOrderWar(cn, this);
    stack->addWidget(frameOrderWar);
    stack->addWidget(frameOrder);
    stack->setCurrentWidget(frameOrder);
    // Without its own background the order form would let the folder and position lists show
    // through from the page beneath.
    frameOrder->setAutoFillBackground(true);
    TDMFunction::wRegFormLoad(this);
    frameOrderWar->OpenFolders();
}

TfrmOrderNew::~TfrmOrderNew()
{
    if (frmOrderNew == this)
        frmOrderNew = nullptr;
}

void TfrmOrderNew::Open()
{
    // The constructor stores the new window in frmOrderNew, which is why the result of new isn't
    // kept. The window deletes itself on closing, and its destructor resets the pointer so the
    // next call builds a fresh one.
    if (!frmOrderNew)
        new TfrmOrderNew(session::connection(), mainWindowWidget());
    frmOrderNew->show();
    frmOrderNew->raise();
}

void TfrmOrderNew::closeEvent(QCloseEvent* e)
{
    // Saved before the base handler accepts the close, as WA_DeleteOnClose then destroys the
    // window.
    swallow([this] { TDMFunction::wRegFormSave(this); });
    QWidget::closeEvent(e);
}

TfrmOrder::TfrmOrder(QWidget* parent) : QWidget(parent, Qt::Window)
{
    frmOrder = this;
    setObjectName(QStringLiteral("frmOrder"));
    setWindowTitle(QStringLiteral("Список заказов"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(600, 400);
    auto* root = new QVBoxLayout(this);
    root->addStretch(1);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    // Goes through close() and so through closeEvent, which means cancelling also saves the form's
    // settings.
    connect(warehouse::barButton(this, bar, QStringLiteral("bbCancel"), QStringLiteral("Отмена")), &QPushButton::clicked, this, &QWidget::close);
    warehouse::barButton(this, bar, QStringLiteral("bbSave"), QStringLiteral("Сохранить"));
    root->addLayout(bar);
    TDMFunction::wRegFormLoad(this);
}

TfrmOrder::~TfrmOrder()
{
    if (frmOrder == this)
        frmOrder = nullptr;
}

void TfrmOrder::Open()
{
    // Works like TfrmOrderNew::Open(): an existing window is shown and raised, and a new one
    // registers itself in frmOrder.
    if (!frmOrder)
        new TfrmOrder(mainWindowWidget());
    frmOrder->show();
    frmOrder->raise();
}

void TfrmOrder::closeEvent(QCloseEvent* e)
{
    swallow([this] { TDMFunction::wRegFormSave(this); });
    QWidget::closeEvent(e);
}
