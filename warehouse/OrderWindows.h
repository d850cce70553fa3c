#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <QWidget>
#include <functional>

class QCalendarWidget;
class QTreeWidgetItem;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QTableWidget;
class ColumnMapModel;
class GridView;
class TreeList;

namespace db { class Connection; class ResultModel; }

// "Дата": sets or clears the start (or end) date of the current order of the
// card's orders list (`RealNumber` = Orders.id).
class OrderDateDialog : public QDialog {
    Q_OBJECT
public:
    OrderDateDialog(db::Connection& cn, QWidget* parent = nullptr);

    // Shows the dialog modally (tests answer it in place of a person).
    static std::function<int(OrderDateDialog*)> runDialog;
    // The card's click on a date cell of `row`.
    static void openFor(db::Connection& cn, db::ResultModel* orders, int row, bool endDate, QWidget* parent);

    // "Да" (or a double click on the calendar) and "Очистить".
    void bbYesClick();
    void bbClearClick();

    bool editEndDate = false;
    db::ResultModel* ordersModel = nullptr;
    int orderRow = -1;
    QCalendarWidget* monthCalendar = nullptr;

protected:
    void done(int result) override;

private:
    void store(const QVariant& date);

    db::Connection& m_cn;
};

// The orders of a contact as the card lists them (SELECT_ORDERS); a click
// on a start or end date cell opens the date dialog for that order.
class OrdersTab : public QWidget {
    Q_OBJECT
public:
    OrdersTab(db::Connection& cn, QWidget* parent = nullptr);
    void reopenOrders(int idContacts);
    // The click on a cell (gridOrdersClick).
    void gridOrdersClick(int row, int column);

    GridView* gridOrders = nullptr;
    db::ResultModel* cdsOrders = nullptr;
    ColumnMapModel* columns = nullptr;

private:
    db::Connection& m_cn;
    int m_contact = 0;
};

// The goods frame of the new-order window: folders and their positions.
class OrderGoodsPanel : public QWidget {
    Q_OBJECT
public:
    OrderGoodsPanel(db::Connection& cn, QWidget* parent = nullptr);
    void openFolders();
    void folderChosen(QTreeWidgetItem* node);

    TreeList* positionTree = nullptr;
    GridView* gridP = nullptr;
    db::ResultModel* positions = nullptr;

private:
    db::Connection& m_cn;
    ColumnMapModel* m_columns = nullptr;
};

// The order frame of the new-order window: the order's head, its rows and
// the supplier.
class OrderPanel : public QWidget {
    Q_OBJECT
public:
    OrderPanel(db::Connection& cn, QWidget* parent = nullptr);

    // A row for a nomenclature position (quantity 1, no price yet); the
    // quantity cell gets the focus.
    void addPosition(qint64 idPosition, const QString& name);
    // "Удалить": the current row.
    void deleteRow();
    // Picks the customer: the contact picker of the warehouse, shown modally.
    void chooseCustomer();
    void setCustomer(int idContacts);
    // "Сохранить": checks what was typed and stores the order with its rows
    // in one transaction; false (with the message) when something is missing.
    bool save();
    // Whether anything was typed since the window opened.
    bool typed() const { return m_typed; }

    QLineEdit* edNumber = nullptr;
    QDateEdit* edDate = nullptr;
    QLineEdit* edCustomer = nullptr;
    QTableWidget* gridRows = nullptr;
    QLineEdit* edSupplier = nullptr;
    QPushButton* bbAdd = nullptr;
    QPushButton* bbDelete = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbCancel = nullptr;
    int customerId = 0;

    // The customer picker, shown modally: the chosen contact or 0 (tests
    // answer it in place of a person).
    static std::function<int(db::Connection&, QWidget* parent)> pickCustomer;

private:
    void rowChanged(int row);

    db::Connection& m_cn;
    bool m_typed = false;
};

// "Новый заказ": the order frame in front; "Добавить" brings the goods frame
// forward, whose "Сохранить" adds the chosen position and "Отмена" goes back.
class NewOrderWindow : public QWidget, public SingleWindow<NewOrderWindow> {
    Q_OBJECT
public:
    NewOrderWindow(db::Connection& cn, QWidget* parent = nullptr);
    static void openWindow();

    void bbAddClick();
    void bbSaveWarClick();
    void bbCancelWarClick();
    void bbSaveClick();
    void bbCancelClick();

    OrderPanel* frameOrder = nullptr;
    OrderGoodsPanel* frameOrderWar = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QStackedLayout* m_stack = nullptr;
};

// "Список заказов": every order with its customer; the name and the comment
// are edited in the list and stored by "Сохранить".
class OrderListWindow : public QWidget, public SingleWindow<OrderListWindow> {
    Q_OBJECT
public:
    explicit OrderListWindow(db::Connection& cn, QWidget* parent = nullptr);
    static void openWindow();

    void reload();
    // Stores the changed rows; the number of orders stored.
    int bbSaveClick();
    void bbCancelClick();

    QTableWidget* gridOrders = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QList<int> changedRows() const;

    db::Connection& m_cn;
};
