#pragma once

#include "warehouse/WarehousePicker.h"

#include <QDate>
#include <QPointer>
#include <QWidget>
#include <memory>

class QDateEdit;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidgetItem;
class ColumnMapModel;
class GridView;
class IconList;
class TreeList;
class StockReserveDialog;

namespace db { class Connection; class ResultModel; }

// "Склад": the nomenclature's folders; the chosen folder's positions with
// their stock and reserve (reread every minute), one position's operations,
// or the operations of a period. Receipts and issues go through the stock
// card; operations are corrected in place and deleted (marked) here.
// Several windows may be open; each keeps its own lists.
class WarehouseStockWindow : public QWidget {
    Q_OBJECT
public:
    explicit WarehouseStockWindow(db::Connection& cn, QWidget* parent = nullptr);
    ~WarehouseStockWindow() override;

    // "Склад" in the main menu: a new window every time.
    static WarehouseStockWindow* openWindow();
    // Rereads the position columns, folders and positions of every open
    // window (after the nomenclature or the extra fields changed).
    static void refreshAll();
    // The open windows, oldest first.
    static QList<WarehouseStockWindow*> windows();

    void prepareOnShow();
    void buildPositionColumns();
    // Rereads the folders, relocating the folder and the position.
    void refreshWarehouse();
    // The positions list and the header (timer, reserve windows).
    void reopenForReserve();
    // The positions of the focused folder (relocating the current one).
    void selectFolder();
    void showDetails();
    void backToPositions();
    // Receipt (issue = false) or issue through the stock card.
    void newOperation(bool issue);
    void editOperation();
    // Double click on a cell of the operations list.
    void editCell(int sourceRow, int column);
    // "Удалить" on the operations list or the period list.
    void deleteFrom(GridView* list);
    // Period lists: mode 0 receipts, 1 receipts and issues.
    void showPeriodList(int mode);
    void showPeriod();
    void hidePeriod();
    void exportToFile(const QString& path) const;
    void bbExcelClick();
    // "Резерв": this window's reserve list (created when missing).
    StockReserveDialog* openReserve();
    // The operations of the current position, relocating `id` (first row when -1).
    void reopenOperations(qint64 id = -1);
    // The text of the period list's first export line.
    QString periodTitleLine() const;

    int currentPositionId = 0;
    QString currentPositionName;
    WarehouseContactField contactField;
    int periodListMode = 0;

    TreeList* treeNomenclature = nullptr;
    GridView* gridNom = nullptr;
    GridView* gridCard = nullptr;
    GridView* gridAll = nullptr;
    db::ResultModel* cdsNom = nullptr;
    db::ResultModel* qryWarehouse = nullptr;
    db::ResultModel* qryAll = nullptr;
    ColumnMapModel* nomColumns = nullptr;
    ColumnMapModel* cardColumns = nullptr;
    ColumnMapModel* allColumns = nullptr;
    QLabel* lblHeader = nullptr;
    QLabel* lblPeriodTitle = nullptr;
    QDateEdit* edDate1 = nullptr;
    QDateEdit* edDate2 = nullptr;
    QTimer* tmWarehouse = nullptr;
    QWidget* pnlNom = nullptr;
    QWidget* pnlEmpty = nullptr;          // shown while there is no nomenclature yet
    QPushButton* bbNomenclature = nullptr;
    QWidget* pnlCard = nullptr;
    QWidget* pnlAll = nullptr;
    QWidget* tbNom = nullptr;

    // The quantity last read for the header; empty when none.
    QVariant headerQuantity;
    QPointer<StockReserveDialog> reserveWindow;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void buildUi();
    void reopenPositions(int keepId);
    void writeHeader(const QVariant& reserve);
    // The header and the current positions row take the position's
    // quantity as it now stands (after a receipt, an issue or a correction).
    void refreshQuantity();
    QVariant readQuantity() const;
    qint64 currentId(GridView* grid, db::ResultModel* model) const;
    void locate(GridView* grid, db::ResultModel* model, const QString& column, qint64 id);
    bool focusedHasChildren() const;

    db::Connection& m_cn;
    int m_folderId = 0;
    std::unique_ptr<IconList> m_images;
};
