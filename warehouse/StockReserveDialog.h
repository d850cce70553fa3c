#pragma once

#include "warehouse/WarehousePicker.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTimeEdit;
class ColumnMapModel;
class GridView;
class ReserveEntryDialog;
class WarehouseStockWindow;

namespace db { class Connection; class ResultModel; }

// "Резервирование товара": the reserve entries of the position that was
// current in its warehouse window when shown, with their total. Belongs to
// that warehouse window, which closes it.
class StockReserveDialog : public QDialog {
    Q_OBJECT
public:
    StockReserveDialog(db::Connection& cn, WarehouseStockWindow* owner);
    ~StockReserveDialog() override;

    void prepareOnShow();
    void openList(qint64 locateId = -1);
    // The total label of the position.
    void showReservedTotal();
    // New entry: oper 0 adds to the reserve, 1 removes from it.
    void newEntry(int oper);
    void editEntry();
    void deleteEntry();
    // The id of the current entry; -1 when none.
    qint64 currentEntry() const;

    int shownPositionId = 0;
    int targetContactId = 0;
    WarehouseContactField contactField;
    GridView* gridReserve = nullptr;
    db::ResultModel* qryReserve = nullptr;
    QLabel* lblTotal = nullptr;
    QPointer<ReserveEntryDialog> editor;

protected:
    void done(int result) override;

private:
    db::Connection& m_cn;
    QPointer<WarehouseStockWindow> m_owner;
    ColumnMapModel* m_columns = nullptr;
};

// "Резерв": adds or edits one entry. Keeps the id of the entry it edits.
class ReserveEntryDialog : public QDialog {
    Q_OBJECT
public:
    ReserveEntryDialog(db::Connection& cn, StockReserveDialog* list, WarehouseStockWindow* owner);
    ~ReserveEntryDialog() override;

    // Shows the editor modally (tests answer it in place of a person).
    static std::function<int(ReserveEntryDialog*)> runDialog;

    void prepareOnShow();
    // Checks the typed number; the verdict goes into the display text.
    bool checkNumber();
    // "Сохранить": false when nothing was saved.
    bool bbSaveClick();
    void pickContact(int idContacts);

    int reserveEditMode = 0;
    int shownPositionId = 0;
    int targetContactId = 0;
    qint64 entryId = -1;   // the edited entry

    QComboBox* cbOper = nullptr;
    QLineEdit* edNumber = nullptr;
    QLineEdit* edNameField = nullptr;
    QLineEdit* edCount = nullptr;
    QLineEdit* edPrim = nullptr;
    QDateEdit* dtDate = nullptr;
    QTimeEdit* dtTime = nullptr;
    WarehousePicker* picker = nullptr;

protected:
    void done(int result) override;

private:
    db::Connection& m_cn;
    QPointer<StockReserveDialog> m_list;
    QPointer<WarehouseStockWindow> m_owner;
    WarehouseContactField m_field;
};
