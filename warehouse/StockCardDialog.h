#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>

class QLineEdit;
class QScrollArea;
class WarehousePicker;
class WarehouseStockWindow;

namespace db { class Connection; }

// The stock card: a new receipt or issue of a position, or one operation
// corrected. Its editors follow the columns of the warehouse window's
// operations list; the counterparty is picked in the contact picker.
class StockCardDialog : public QDialog {
    Q_OBJECT
public:
    StockCardDialog(db::Connection& cn, WarehouseStockWindow* owner);
    ~StockCardDialog() override;

    // Shows the card modally (tests answer it in place of a person).
    static std::function<int(StockCardDialog*)> runDialog;

    int cardMode = 0;          // 0 new receipt, 1 edit, 2 new issue
    int shownPositionId = 0;
    qint64 operationId = 0;
    int targetContactId = 0;

    // Builds the editors and fills them (on showing).
    void prepareOnShow();
    // "Сохранить": false when nothing was saved (the card stays open).
    bool bbSaveClick();
    // Leaving a number editor: false (with the message) when it is no number.
    bool checkNumber(QLineEdit* editor);
    // Leaving "edPrice" or "edOper".
    void previewFullPrice();
    // A contact chosen in the picker; the clearing button.
    void chooseContact(int idContacts);
    void clearContact();

    // The editor "ed" + field (or "Cont"); nullptr when the list has no such column.
    QWidget* editor(const QString& name) const;
    QLineEdit* lineEdit(const QString& name) const;

    WarehousePicker* picker = nullptr;
    QScrollArea* sbSPIS = nullptr;

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildEditors();
    // Writes the card into the operation (a new one for a new receipt or
    // issue) inside the caller's transaction; the operation's id.
    qint64 writeOperation();

    db::Connection& m_cn;
    QPointer<WarehouseStockWindow> m_owner;
    QStringList m_fields;   // the edited columns, in the list's order
};
