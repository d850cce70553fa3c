#pragma once

#include <QDialog>
#include <QWidget>
#include <functional>

class QCalendarWidget;
class QTreeWidgetItem;
class TColumnMapModel;
class TGridView;
class TTreeList;

namespace db { class Connection; class ResultModel; }

// "Дата": sets or clears the start (or end) date of the current order of the
// card's orders list (`RealNumber` = Orders.id).
class TfrmOrdersYear : public QDialog {
    Q_OBJECT
public:
    TfrmOrdersYear(db::Connection& cn, QWidget* parent = nullptr);
    ~TfrmOrdersYear() override;

    // Shows the dialog modally (tests answer it in place of a person).
    static std::function<int(TfrmOrdersYear*)> RunModal;
    // The card's click on a date cell of `row`.
    static void OpenFor(db::Connection& cn, db::ResultModel* orders, int row, bool endDate, QWidget* parent);

    // "Да" (or a double click on the calendar) and "Очистить".
    void bbYesClick();
    void bbClearClick();

    bool EditEndDate = false;
    db::ResultModel* Orders = nullptr;
    int Row = -1;
    QCalendarWidget* MonthCalendar = nullptr;

protected:
    void done(int result) override;

private:
    void store(const QVariant& date);

    db::Connection& m_cn;
};

// The orders of a contact as the card lists them (SELECT_ORDERS); a click
// on a start or end date cell opens the date dialog for that order.
class TOrdersTab : public QWidget {
    Q_OBJECT
public:
    TOrdersTab(db::Connection& cn, QWidget* parent = nullptr);
    void ReopenOrders(int idContacts);
    // The click on a cell (gridOrdersClick).
    void gridOrdersClick(int row, int column);

    TGridView* gridOrders = nullptr;
    db::ResultModel* cdsOrders = nullptr;
    TColumnMapModel* columns = nullptr;

private:
    db::Connection& m_cn;
    int m_contact = 0;
};

// The goods frame of the new-order window: folders and their positions.
class TframeOrderWar : public QWidget {
    Q_OBJECT
public:
    TframeOrderWar(db::Connection& cn, QWidget* parent = nullptr);
    void OpenFolders();
    void FolderChosen(QTreeWidgetItem* node);

    TTreeList* PositionTree = nullptr;
    TGridView* gridP = nullptr;
    db::ResultModel* positions = nullptr;

private:
    db::Connection& m_cn;
    TColumnMapModel* m_columns = nullptr;
};

// "Новый заказ" and "Список заказов": layouts without storage.
class TfrmOrderNew : public QWidget {
    Q_OBJECT
public:
    TfrmOrderNew(db::Connection& cn, QWidget* parent = nullptr);
    ~TfrmOrderNew() override;
    static void Open();

    QWidget* frameOrder = nullptr;
    TframeOrderWar* frameOrderWar = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
};

class TfrmOrder : public QWidget {
    Q_OBJECT
public:
    explicit TfrmOrder(QWidget* parent = nullptr);
    ~TfrmOrder() override;
    static void Open();

protected:
    void closeEvent(QCloseEvent* e) override;
};

extern TfrmOrdersYear* frmOrdersYear;
extern TfrmOrderNew* frmOrderNew;
extern TfrmOrder* frmOrder;
