#pragma once

#include "warehouse/untWarehousePicker.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTimeEdit;
class TColumnMapModel;
class TGridView;
class TfrmReserveEdit;
class TfrmWarehouse;

namespace db { class Connection; class ResultModel; }

// "Резервирование товара": the reserve entries of the position that was
// current in its warehouse window when shown, with their total. Belongs to
// that warehouse window, which closes it.
class TfrmWarehouseReserve : public QDialog {
    Q_OBJECT
public:
    TfrmWarehouseReserve(db::Connection& cn, TfrmWarehouse* owner);
    ~TfrmWarehouseReserve() override;

    void FormShow();
    void OpenList(qint64 locateId = -1);
    // The total label of the position.
    void WarAmount();
    // New entry: oper 0 adds to the reserve, 1 removes from it.
    void NewEntry(int oper);
    void EditEntry();
    void DeleteEntry();
    // The id of the current entry; -1 when none.
    qint64 currentEntry() const;

    int PositionId = 0;
    int ContactId = 0;
    WarehouseContactField ContactField;
    TGridView* GridReserve = nullptr;
    db::ResultModel* qryReserve = nullptr;
    QLabel* lblTotal = nullptr;
    QPointer<TfrmReserveEdit> editor;

protected:
    void done(int result) override;

private:
    db::Connection& m_cn;
    QPointer<TfrmWarehouse> m_owner;
    TColumnMapModel* m_columns = nullptr;
};

// "Резерв": adds or edits one entry. Keeps the id of the entry it edits.
class TfrmReserveEdit : public QDialog {
    Q_OBJECT
public:
    TfrmReserveEdit(db::Connection& cn, TfrmWarehouseReserve* list, TfrmWarehouse* owner);
    ~TfrmReserveEdit() override;

    // Shows the editor modally (tests answer it in place of a person).
    static std::function<int(TfrmReserveEdit*)> RunModal;

    void FormShow();
    // Checks the typed number; the verdict goes into the display text.
    bool CheckNumber();
    // "Сохранить": false when nothing was saved.
    bool bbSaveClick();
    void PickContact(int idContacts);

    int ReserveEditMode = 0;
    int PositionId = 0;
    int ContactId = 0;
    qint64 EntryId = -1;   // the edited entry

    QComboBox* cbOper = nullptr;
    QLineEdit* edNumber = nullptr;
    QLineEdit* edNameField = nullptr;
    QLineEdit* edCount = nullptr;
    QLineEdit* edPrim = nullptr;
    QDateEdit* dtDate = nullptr;
    QTimeEdit* dtTime = nullptr;
    TWarehousePicker* picker = nullptr;

protected:
    void done(int result) override;

private:
    db::Connection& m_cn;
    QPointer<TfrmWarehouseReserve> m_list;
    QPointer<TfrmWarehouse> m_owner;
    WarehouseContactField m_field;
};
