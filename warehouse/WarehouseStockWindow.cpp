/*
 * Shows the warehouse in a window with a folder tree on the left and, on the right, panels that
 * take turns: the positions of the chosen folder, the operations of one position, and the
 * operations of a period. Choosing a folder reloads its positions, showDetails goes from a
 * position to its operations, and showPeriodList opens the period list. Cell edits and deletions
 * are written through warehouse::writeLoweringStock, after which the lists are read again. The
 * panels share currentPositionId, headerQuantity and a one-minute timer that showDetails stops and
 * backToPositions restarts. A window has to be constructed, prepared with prepareOnShow and then
 * shown, as openWindow does.
 */
#include "warehouse/WarehouseStockWindow.h"
#include "warehouse/Log.h"
#include "shell/Environment.h"

#include "card/ColumnMapModel.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/spreadsheet/SpreadsheetProgram.h"
#include "platform/spreadsheet/Workbook.h"
#include "platform/widgets/GridModel.h"
#include "platform/widgets/DateCodec.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/IconList.h"
#include "platform/widgets/TreeList.h"
#include "shell/Session.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"
#include "warehouse/WarehouseRules.h"
#include "warehouse/StockReserveDialog.h"
#include "warehouse/NomenclatureDialog.h"
#include "warehouse/StockCardDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Root of the window's saved settings: the tree's width is stored under it, and the grids' layouts
// under it plus "\gridNom", "\gridCard" and "\gridAll". With another value, the settings users
// have already saved are no longer found.
const QString kWhKey = QStringLiteral("frmWarehouse");
const QColor kWhReceipt(252, 225, 180);
const QColor kWhFullPrice(251, 214, 151);
// Text columns of a tree node. The id travels as text in the hidden second column, from where
// selectFolder and refreshWarehouse read it back.
enum { WhNameColumn = 0, WhIdColumn = 1 };

// The list is a static inside the function, so it exists from the first call on, whatever the
// order of initialisation. A QPointer turns null when its window is destroyed, so a stale entry
// can be told from a live one.
QList<QPointer<WarehouseStockWindow>>& whOpen()
{
    static QList<QPointer<WarehouseStockWindow>> list;
    return list;
}

// A missing value gives empty text, not "0". readQuantity relies on this: it returns an empty
// string for a position without live operations, and the header then shows no quantity.
QString whNumberText(const QVariant& v)
{
    if (v.isNull() || !v.isValid() || v.toString().isEmpty())
        return QString();
    return datecodec::numberText(v.toDouble());
}

} // namespace

// The order matters: buildUi creates the grids and models that buildPositionColumns fills, and
// contactField must be read before reopenOperations or showPeriod puts its expression into their
// SQL. No positions or operations are loaded here; that is left to prepareOnShow.
WarehouseStockWindow::WarehouseStockWindow(db::Connection& cn, QWidget* parent)
    : QWidget(parent, Qt::Window), m_cn(cn)
{
    whOpen() << this;
    setObjectName(QStringLiteral("frmWarehouse"));
    setWindowTitle(QStringLiteral("Склад"));
    // Closing the window deletes it, so a pointer from openWindow or windows() must not be kept
    // beyond that.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(900, 560);
    buildUi();
    // buildUi hides the operations panel but leaves this one visible; hiding it here leaves the
    // positions as the starting panel.
    pnlAll->setVisible(false);
    buildPositionColumns();
    shared::restoreWindowPlace(this);
    contactField = WarehouseContactField::read(m_cn, currentUserId);
}

// The body runs before the QWidget and QObject destructors clear the QPointers, so the window's
// own entry still compares equal to this and can be removed. The second call drops entries that
// have already become null.
WarehouseStockWindow::~WarehouseStockWindow()
{
    whOpen().removeAll(this);
    whOpen().removeAll(nullptr);
}

// Returns a separate list of plain pointers, so a caller can loop over it while windows register
// or unregister themselves in whOpen().
QList<WarehouseStockWindow*> WarehouseStockWindow::windows()
{
    QList<WarehouseStockWindow*> out;
    for (const auto& w : whOpen())
        if (w)
            out << w.data();
    return out;
}

// Makes a new window on every call, so several can be open at once. prepareOnShow comes before
// show, hence isVisible() is still false for the panels while it runs. The caller gets the pointer
// but must not delete it, since the window deletes itself on closing.
WarehouseStockWindow* WarehouseStockWindow::openWindow()
{
    auto* w = new WarehouseStockWindow(session::connection(), mainWindowWidget());
    w->prepareOnShow();
    w->show();
    return w;
}

// The columns are rebuilt before the rows, so that changed captions and extra fields arrive
// together with the new data. A window that is showing a position's operations is taken back to
// its positions by refreshWarehouse.
void WarehouseStockWindow::refreshAll()
{
    // A refresh after a colleague's or another window's change: each window
    // shows its rows again at its own next refresh.
    for (WarehouseStockWindow* w : windows())
        logOnly(lcWarehouse(), [w] {
            w->buildPositionColumns();
            w->refreshWarehouse();
        });
}

// Creates the widgets, models and connections without running a query. The right-hand panels lie
// in one vertical layout, and showing one means hiding the others by hand, so a method that
// switches panels has to deal with each panel concerned.
void WarehouseStockWindow::buildUi()
{
    auto* root = new QHBoxLayout(this);
    auto* split = new QSplitter(this);
    split->setObjectName(QStringLiteral("splitter"));
    root->addWidget(split);
    treeNomenclature = new TreeList(split);
    treeNomenclature->setObjectName(QStringLiteral("treeNomenclature"));
    treeNomenclature->setColumnCount(2);
    treeNomenclature->setHeaderLabels({QStringLiteral("Позиция"), QStringLiteral("id")});
    treeNomenclature->setColumnHidden(WhIdColumn, true);
    m_images = std::make_unique<IconList>();
    // The order of adding fixes the indexes that the function below returns: 0 closed folder, 1
    // open folder, 2 file. The tree gets a plain pointer, and m_images keeps the list alive for
    // it.
    for (QStyle::StandardPixmap p : {QStyle::SP_DirClosedIcon, QStyle::SP_DirOpenIcon, QStyle::SP_FileIcon})
        m_images->add(style()->standardIcon(p));
    treeNomenclature->setImages(m_images.get());
    treeNomenclature->setImageIndexFn([](const QTreeWidgetItem* node, bool) {
        if (node->childCount() == 0)
            return 2;
        return node->isExpanded() ? 1 : 0;
    });
    // Moving to another node reloads the positions. refreshWarehouse blocks this signal while it
    // refills the tree and calls selectFolder itself afterwards.
    connect(treeNomenclature, &QTreeWidget::currentItemChanged, this, [this] { runCommand([this] { selectFolder(); }); });

    auto* right = new QWidget(split);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    split->setStretchFactor(1, 1);

    // A company without nomenclature: what to create first, and the command.
    pnlEmpty = new QWidget(right);
    pnlEmpty->setObjectName(QStringLiteral("pnlEmpty"));
    auto* emptyLayout = new QHBoxLayout(pnlEmpty);
    auto* hint = new QLabel(QStringLiteral("На складе ещё нет номенклатуры. Сначала создайте в номенклатуре папки и позиции "
                                           "товаров, затем вносите по ним приходы и расходы."),
                            pnlEmpty);
    hint->setObjectName(QStringLiteral("lblEmpty"));
    hint->setWordWrap(true);
    emptyLayout->addWidget(hint, 1);
    bbNomenclature = new QPushButton(QStringLiteral("Номенклатура..."), pnlEmpty);
    bbNomenclature->setObjectName(QStringLiteral("bbNomenclature"));
    emptyLayout->addWidget(bbNomenclature);
    // The tree is read again once the dialog returns, so folders created there appear and this
    // hint panel goes away.
    connect(bbNomenclature, &QPushButton::clicked, this, [this] {
        runCommand([this] {
            NomenclatureDialog::openFromMenu(m_cn, this);
            refreshWarehouse();
        });
    });
    pnlEmpty->hide();
    rightLayout->addWidget(pnlEmpty);

    // Positions.
    pnlNom = new QWidget(right);
    auto* nomLayout = new QVBoxLayout(pnlNom);
    nomLayout->setContentsMargins(0, 0, 0, 0);
    tbNom = new QWidget(pnlNom);
    auto* nomBar = new QHBoxLayout(tbNom);
    nomBar->setContentsMargins(0, 0, 0, 0);
    connect(warehouse::barButton(tbNom, nomBar, QStringLiteral("tbDetails"), QStringLiteral("Подробности")), &QPushButton::clicked, this,
            [this] { runCommand([this] { showDetails(); }); });
    // The argument is the list's mode: 0 for receipts alone, 1 for receipts and issues. showPeriod
    // turns it into its SQL parameter Type, 1 or 2.
    connect(warehouse::barButton(tbNom, nomBar, QStringLiteral("tbReceipts"), QStringLiteral("Приходы за период")), &QPushButton::clicked,
            this, [this] { runCommand([this] { showPeriodList(0); }); });
    connect(warehouse::barButton(tbNom, nomBar, QStringLiteral("tbAll"), QStringLiteral("Приходы и расходы за период")),
            &QPushButton::clicked, this, [this] { runCommand([this] { showPeriodList(1); }); });
    // The report is opened by its registered name. Without a main window, or when that name is not
    // available, the click does nothing.
    connect(warehouse::barButton(tbNom, nomBar, QStringLiteral("tbReport"), QStringLiteral("Остатки по складу")), &QPushButton::clicked,
            this, [] {
                if (mainWindow() && IMainWindow::windowAvailable("StockReportDialog"))
                    mainWindow()->openRegisteredWindow("StockReportDialog");
            });
    nomBar->addStretch(1);
    nomLayout->addWidget(tbNom);
    cdsNom = new db::ResultModel(this);
    // The result model holds the rows, and the map decides which of their fields become grid
    // columns. The grid gets this map later, in buildPositionColumns, because its columns depend
    // on tables in the database.
    nomColumns = new ColumnMapModel(cdsNom, this);
    gridNom = new GridView(pnlNom);
    gridNom->setObjectName(QStringLiteral("gridNom"));
    nomLayout->addWidget(gridNom, 1);
    connect(gridNom->view(), &QAbstractItemView::doubleClicked, this, [this] { runCommand([this] { showDetails(); }); });
    rightLayout->addWidget(pnlNom, 1);

    // Operations of one position.
    pnlCard = new QWidget(right);
    auto* cardLayout = new QVBoxLayout(pnlCard);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    auto* cardBar = new QHBoxLayout;
    connect(warehouse::barButton(pnlCard, cardBar, QStringLiteral("tbBack"), QStringLiteral("К перечню позиций")), &QPushButton::clicked,
            this, [this] { runCommand([this] { backToPositions(); }); });
    connect(warehouse::barButton(pnlCard, cardBar, QStringLiteral("tbIn"), QStringLiteral("Приход")), &QPushButton::clicked, this,
            [this] { runCommand([this] { newOperation(false); }); });
    connect(warehouse::barButton(pnlCard, cardBar, QStringLiteral("tbOut"), QStringLiteral("Расход")), &QPushButton::clicked, this,
            [this] { runCommand([this] { newOperation(true); }); });
    connect(warehouse::barButton(pnlCard, cardBar, QStringLiteral("tbEdit"), QStringLiteral("Редактировать")), &QPushButton::clicked, this,
            [this] { runCommand([this] { editOperation(); }); });
    connect(warehouse::barButton(pnlCard, cardBar, QStringLiteral("tbReserve"), QStringLiteral("Резерв")), &QPushButton::clicked, this,
            [this] { runCommand([this] { openReserve(); }); });
    cardBar->addStretch(1);
    cardLayout->addLayout(cardBar);
    lblHeader = new QLabel(QStringLiteral("Позиция и количество"), pnlCard);
    lblHeader->setObjectName(QStringLiteral("lblHeader"));
    cardLayout->addWidget(lblHeader);
    qryWarehouse = new db::ResultModel(this);
    cardColumns = new ColumnMapModel(qryWarehouse, this);
    const QList<QPair<QString, QString>> cardCols = {
        {QStringLiteral("TypeOp"), QStringLiteral("Операция")},   {QStringLiteral("wCount"), QStringLiteral("Количество")},
        {QStringLiteral("DateOp"), QStringLiteral("Дата")},       {QStringLiteral("Comment"), QStringLiteral("Комментарий")},
        {QStringLiteral("Price"), QStringLiteral("Цена")},        {QStringLiteral("Oper"), QStringLiteral("Коэффициент")},
        {QStringLiteral("ResultPrice"), QStringLiteral("Полная цена")}, {QStringLiteral("Cont"), QStringLiteral("Контакт")}};
    QList<ColumnMapModel::Column> cols;
    // The third part joins the grid's name to the field, so the same field is named apart in the
    // two lists: DateOp becomes "gridCardDateOp" here and "gridAllDateOp" in the period list.
    for (const auto& [field, caption] : cardCols)
        cols << ColumnMapModel::Column{field, caption, QStringLiteral("gridCard") + field};
    cardColumns->setColumns(cols);
    gridCard = new GridView(pnlCard);
    gridCard->setObjectName(QStringLiteral("gridCard"));
    gridCard->setModel(cardColumns);
    gridCard->setFooterVisible(true);
    // columnOf looks the column up by its field, so this has to follow setColumns. The summary is
    // a plain average over the prices, not weighted by quantity.
    gridCard->gridModel()->setFooterSummary(cardColumns->columnOf(QStringLiteral("Price")), SummaryKind::Avg);
    // Labels the average in the grid's own footer; a group's footer and other kinds of summary
    // keep the text they came with.
    gridCard->gridModel()->setFooterTextHook([](GridModel::FooterCell& cell) {
        if (!cell.inGroup && cell.kind == SummaryKind::Avg)
            cell.text = QStringLiteral("среднее ") + datecodec::amountText(cell.value.toDouble());
    });
    // Room for a date with its time and for the price's footer ("среднее ...")
    // until the user's own layout is restored.
    const QFontMetrics fm(gridCard->font());
    gridCard->setColumnWidth(cardColumns->columnOf(QStringLiteral("DateOp")), fm.horizontalAdvance(QStringLiteral("00.00.0000 00:00:00")) + 16);
    gridCard->setColumnWidth(cardColumns->columnOf(QStringLiteral("Price")), fm.horizontalAdvance(QStringLiteral("среднее 000\u00A0000,00")) + 16);
    cardLayout->addWidget(gridCard, 1);
    rightLayout->addWidget(pnlCard, 1);
    pnlCard->setVisible(false);

    // Operations of a period.
    pnlAll = new QWidget(right);
    auto* allLayout = new QVBoxLayout(pnlAll);
    allLayout->setContentsMargins(0, 0, 0, 0);
    lblPeriodTitle = new QLabel(pnlAll);
    lblPeriodTitle->setObjectName(QStringLiteral("lblPeriodTitle"));
    allLayout->addWidget(lblPeriodTitle);
    auto* allBar = new QHBoxLayout;
    connect(warehouse::barButton(pnlAll, allBar, QStringLiteral("tbAllBack"), QStringLiteral("К перечню позиций")), &QPushButton::clicked,
            this, [this] { hidePeriod(); });
    connect(warehouse::barButton(pnlAll, allBar, QStringLiteral("tbExcel"), QStringLiteral("Excel")), &QPushButton::clicked, this,
            [this] { runCommand([this] { bbExcelClick(); }); });
    allBar->addStretch(1);
    allLayout->addLayout(allBar);
    qryAll = new db::ResultModel(this);
    allColumns = new ColumnMapModel(qryAll, this);
    const QList<QPair<QString, QString>> allCols = {
        {QStringLiteral("NamePos"), QStringLiteral("Позиция")},   {QStringLiteral("id_contacts"), QStringLiteral("№ контакта")},
        {QStringLiteral("Cont"), QStringLiteral("Контакт")},      {QStringLiteral("wCount"), QStringLiteral("Количество")},
        {QStringLiteral("DateOp"), QStringLiteral("Дата")},       {QStringLiteral("Comment"), QStringLiteral("Комментарий")},
        {QStringLiteral("Price"), QStringLiteral("Цена")},        {QStringLiteral("Oper"), QStringLiteral("Коэфф.")},
        {QStringLiteral("ResultPrice"), QStringLiteral("Полная цена")}, {QStringLiteral("TypeOp"), QStringLiteral("Тип операции")}};
    cols.clear();
    for (const auto& [field, caption] : allCols)
        cols << ColumnMapModel::Column{field, caption, QStringLiteral("gridAll") + field};
    allColumns->setColumns(cols);
    gridAll = new GridView(pnlAll);
    gridAll->setObjectName(QStringLiteral("gridAll"));
    gridAll->setModel(allColumns);
    gridAll->setColumnWidth(allColumns->columnOf(QStringLiteral("DateOp")),
                            QFontMetrics(gridAll->font()).horizontalAdvance(QStringLiteral("00.00.0000 00:00:00")) + 16);
    allLayout->addWidget(gridAll, 1);
    auto* datePanel = new QHBoxLayout;
    datePanel->addWidget(new QLabel(QStringLiteral("с"), pnlAll));
    edDate1 = new QDateEdit(pnlAll);
    edDate1->setObjectName(QStringLiteral("edDate1"));
    edDate1->setCalendarPopup(true);
    datePanel->addWidget(edDate1);
    datePanel->addWidget(new QLabel(QStringLiteral("по"), pnlAll));
    edDate2 = new QDateEdit(pnlAll);
    edDate2->setObjectName(QStringLiteral("edDate2"));
    edDate2->setCalendarPopup(true);
    datePanel->addWidget(edDate2);
    connect(warehouse::barButton(pnlAll, datePanel, QStringLiteral("bbShow"), QStringLiteral("Показать")), &QPushButton::clicked, this,
            [this] { runCommand([this] { showPeriod(); }); });
    datePanel->addStretch(1);
    allLayout->addLayout(datePanel);
    rightLayout->addWidget(pnlAll, 1);

    // Row colours and the operation names.
    auto typeStyle = [](db::ResultModel* model, ColumnMapModel* map, bool periodList) {
        return [model, map, periodList](GridView::CellStyle& s) {
            // The column is looked up at every call because the result behind the model is
            // replaced on each reload. Before the first result there is no TypeOp column, and the
            // check below then leaves the cell as it is.
            const int typeCol = model->columnIndex(QStringLiteral("TypeOp"));
            if (s.sourceRow < 0 || typeCol < 0 || s.sourceRow >= model->rowCount())
                return;
            // TypeOp 1 is a receipt and any other value counts as an issue, the same split as in
            // the sum of readQuantity.
            const bool receipt = model->value(s.sourceRow, typeCol).toInt() == 1;
            const QString field = map->columns().value(s.column).dataField;
            if (field == QLatin1String("TypeOp"))
                s.text = receipt ? QStringLiteral("Приход") : QStringLiteral("Расход");
            // Prices are money: two decimals, as every amount shows.
            if (field == QLatin1String("Price") || field == QLatin1String("ResultPrice")) {
                // A NULL price keeps its own text; converted to a number, it would show as a zero
                // amount.
                const QVariant price = model->value(s.sourceRow, field);
                if (!price.isNull())
                    s.text = datecodec::amountText(price.toDouble());
            }
            // In the list of one position the full price has its own colour for receipts and
            // issues alike. The early return keeps the receipt colour below from replacing it.
            if (!periodList && field == QLatin1String("ResultPrice")) {
                s.background = kWhFullPrice;
                return;
            }
            if (receipt) {
                // A selected receipt turns navy with white text in the period list. In the list of
                // one position it keeps the receipt colour, and its text is set to black so that
                // it stays readable on that light background.
                if (periodList && s.selected) {
                    s.background = QColor(0, 0, 128);
                    s.foreground = Qt::white;
                } else {
                    s.background = kWhReceipt;
                    if (s.selected)
                        s.foreground = Qt::black;
                }
            }
        };
    };
    gridCard->setCellStyleHook(typeStyle(qryWarehouse, cardColumns, false));
    gridAll->setCellStyleHook(typeStyle(qryAll, allColumns, true));

    // The clicked index gives only the column. The row comes from currentSourceRow, because
    // editCell reads the result model, whose row numbers need not match the displayed ones.
    connect(gridCard->view(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        const int row = gridCard->currentSourceRow();
        runCommand([&] { editCell(row, index.column()); });
    });
    for (GridView* list : {gridCard, gridAll}) {
        list->view()->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list->view(), &QWidget::customContextMenuRequested, this, [this, list](const QPoint& at) {
            QMenu menu;
            // exec returns null when the menu is dismissed, which differs from del, so nothing is
            // deleted then.
            QAction* del = menu.addAction(QStringLiteral("Удалить"));
            if (menu.exec(list->view()->viewport()->mapToGlobal(at)) == del)
                runCommand([&] { deleteFrom(list); });
        });
    }

    // One tick a minute. prepareOnShow and backToPositions start the timer, showDetails and
    // closeEvent stop it. Its state has a second use: hidePeriod reads it to choose the panel to
    // return to, so starting or stopping it elsewhere changes that choice as well.
    tmWarehouse = new QTimer(this);
    tmWarehouse->setInterval(60000);
    // The timer's refresh: the rows stay as shown until the next tick.
    connect(tmWarehouse, &QTimer::timeout, this, [this] { logOnly(lcWarehouse(), [this] { reopenForReserve(); }); });
}

// Sets up the columns of the positions list: five fixed ones, then one for each extra field not
// marked as deleted, in the order of their ids. Two captions can be overridden in WarehouseConst;
// the texts below stay when it has no row for them. refreshAll calls this again on open windows,
// so it must work repeatedly.
void WarehouseStockWindow::buildPositionColumns()
{
    QString comment = QStringLiteral("Комментарий");
    QString number = QStringLiteral("Номер");
    db::Query c(m_cn, QStringLiteral("select Const, ConstValue from WarehouseConst where Const in ('Comment', 'Numenclator')"));
    c.open();
    for (c.first(); !c.eof(); c.next()) {
        const QString value = c.fieldByName(QStringLiteral("ConstValue")).toString();
        // The query lets just two names through, so whatever is not "Comment" here is the caption
        // of the number column. The name is trimmed first, as padding would defeat the comparison.
        if (c.fieldByName(QStringLiteral("Const")).toString().trimmed() == QLatin1String("Comment"))
            comment = value;
        else
            number = value;
    }
    QList<ColumnMapModel::Column> cols = {
        {QStringLiteral("NamePos"), QStringLiteral("Позиция"), QStringLiteral("gridNomNamePos")},
        {QStringLiteral("KOL"), QStringLiteral("КОЛ"), QStringLiteral("gridNomKOL")},
        {QStringLiteral("Comment"), comment, QStringLiteral("gridNomComment")},
        {QStringLiteral("Reserve"), QStringLiteral("Резерв"), QStringLiteral("gridNomReserve")},
        {QStringLiteral("SerialNumber"), number, QStringLiteral("gridNomSerialNumber")}};
    // An extra field finds its data through g.* in reopenPositions, so FieldName has to be the
    // name of a column of nGuide.
    db::Query f(m_cn, QStringLiteral("select FieldName, FieldCaption from WarehouseField where coalesce(FlagDelete,0)=0 order by id"));
    f.open();
    for (f.first(); !f.eof(); f.next()) {
        const QString name = f.fieldByName(QStringLiteral("FieldName")).toString().trimmed();
        cols << ColumnMapModel::Column{name, f.fieldByName(QStringLiteral("FieldCaption")).toString(), QStringLiteral("gridNom") + name};
    }
    nomColumns->setColumns(cols);
    gridNom->setModel(nomColumns);
    for (int i = 0; i < cols.size(); ++i) {
        // No column gets an editor: this list is for reading, and its quantities change through
        // operations.
        gridNom->setColumnEditor(i, GridEditorKind::None);
        // Index 5 is the first extra field, after the five fixed columns above. Adding or removing
        // a fixed column means changing this number too.
        if (i >= 5)
            gridNom->setColumnWidth(i, 50);
    }
}

// Brings a new window into its starting state: the saved period, layouts and tree width, then the
// tree and the first folder. It needs the columns built by the constructor, because the layouts
// are restored onto them.
void WarehouseStockWindow::prepareOnShow()
{
    // Makes sure that the user has a row of his own in WarehouseDateAll, starting with today and
    // tomorrow. showPeriod saves the dates with a plain update, which would change nothing if the
    // row were absent.
    db::Query has(m_cn, QStringLiteral("select count(*) as n from WarehouseDateAll where id_user=:@id_user"));
    has.setParam(QStringLiteral("id_user"), currentUserId);
    has.open();
    if (has.fieldByName(QStringLiteral("n")).toInt() == 0) {
        db::Query ins(m_cn, QStringLiteral("insert into WarehouseDateAll (id_user, Date1, Date2) "
                                           "values (:@id_user, current_date, current_date + 1)"));
        ins.setParam(QStringLiteral("id_user"), currentUserId);
        ins.execSQL();
    }
    db::Query d(m_cn, QStringLiteral("select Date1, Date2 from WarehouseDateAll where id_user=:@id_user limit 1"));
    d.setParam(QStringLiteral("id_user"), currentUserId);
    d.open();
    const QDate d1 = d.valueOrNull(QStringLiteral("Date1")).toDate();
    const QDate d2 = d.valueOrNull(QStringLiteral("Date2")).toDate();
    // A NULL in the table arrives as an invalid date; today and tomorrow take its place.
    edDate1->setDate(d1.isValid() ? d1 : QDate::currentDate());
    edDate2->setDate(d2.isValid() ? d2 : QDate::currentDate().addDays(1));

    // Zero means that no position has been opened yet; hidePeriod, reopenForReserve and
    // newOperation test for a value above zero.
    currentPositionId = 0;
    pnlNom->setVisible(true);
    pnlCard->setVisible(false);
    gridNom->restoreLayout(kWhKey + QStringLiteral("\\gridNom"));
    gridCard->restoreLayout(kWhKey + QStringLiteral("\\gridCard"));
    gridAll->restoreLayout(kWhKey + QStringLiteral("\\gridAll"));
    Registry reg(kWhKey);
    bool ok = false;
    int width = reg.readInteger(QStringLiteral("WidthTree"), &ok);
    // On the first use there is no stored width, so 250 is taken and written back at once; from
    // then on closeEvent keeps it up to date.
    if (!ok) {
        width = 250;
        reg.writeInteger(QStringLiteral("WidthTree"), width);
    }
    // The right side is given at least 200: a window 900 wide with a tree of 250 leaves 650, but a
    // tree of 800 would leave 100, and 200 is passed instead. The local width hides the method,
    // hence this->width().
    if (auto* split = findChild<QSplitter*>(QStringLiteral("splitter")))
        split->setSizes({width, std::max(200, this->width() - width)});
    refreshWarehouse();
    // Walks down the first branch to a folder without subfolders and makes it current. The toolbar
    // of the positions shows for such folders only, so the window opens with its commands at hand.
    if (QTreeWidgetItem* node = treeNomenclature->topLevelItem(0)) {
        while (node->childCount() > 0) {
            node->setExpanded(true);
            node = node->child(0);
        }
        treeNomenclature->setCurrentItem(node);
    }
    tmWarehouse->start();
    // With an empty tree nothing became current and no signal came, so this direct call is what
    // hides the toolbar. Otherwise it loads the folder's positions once more.
    selectFolder();
}

// Reads the folder tree again and returns to the folder that was current, found by its id because
// the old nodes are destroyed.
void WarehouseStockWindow::refreshWarehouse()
{
    // Goes through backToPositions so that the timer starts again along with the change of panel.
    // Before the window is shown isVisible() is false and this is skipped.
    if (pnlCard->isVisible())
        backToPositions();
    const QTreeWidgetItem* current = treeNomenclature->currentItem();
    const QString keep = current ? current->text(WhIdColumn) : QString();
    {
        // Clearing the tree and setting the current node would otherwise fire currentItemChanged
        // and load positions while the tree is half built. The blocker ends with this scope.
        const QSignalBlocker block(treeNomenclature);
        treeNomenclature->clear();
        // Takes the top-level rows and the rows that are somebody's parent. With 1 at the top, 2
        // inside 1 and 3 inside 2, the tree gets 1 and 2, while 3 is a position listed in folder
        // 2. A row below the top that has no children is therefore not shown as a folder.
        db::Query q(m_cn, QStringLiteral("select id, NamePos, coalesce(id_parent, 0) as id_parent from nGuide "
                                         "where id in (select id_parent from nGuide) or coalesce(id_parent, 0)=0 order by NamePos, id"));
        q.open();
        warehouse::fillTree(treeNomenclature, q, QStringLiteral("id"), QStringLiteral("id_parent"), [](db::Query& r) {
            return QStringList{r.fieldByName(QStringLiteral("NamePos")).toString(), r.fieldByName(QStringLiteral("id")).toString()};
        });
        // A node's icon depends on whether it has children, so the icons are set after the whole
        // tree has been filled.
        treeNomenclature->updateImages();
        pnlEmpty->setVisible(treeNomenclature->topLevelItemCount() == 0);
        // findNode gives null when the folder has gone from the tree; then nothing is current, and
        // selectFolder below hides the toolbar.
        if (QTreeWidgetItem* node = keep.isEmpty() ? nullptr : treeNomenclature->findNode(WhIdColumn, keep)) {
            for (QTreeWidgetItem* p = node->parent(); p; p = p->parent())
                p->setExpanded(true);
            treeNomenclature->setCurrentItem(node);
        }
    }
    // The blocked signal did not load the positions, so they are loaded here. If no folder was
    // current before, none is chosen and the list stays as it was.
    if (!keep.isEmpty())
        selectFolder();
}

// False also when no node is current, so a caller cannot take false to mean that a folder is
// chosen.
bool WarehouseStockWindow::focusedHasChildren() const
{
    const QTreeWidgetItem* node = treeNomenclature->currentItem();
    return node && node->childCount() > 0;
}

// Gives -1 without a current row or an id column. Callers rely on it being negative: editing and
// deleting stop at values up to 0, and reopenPositions takes a negative id as nothing to keep. The
// model must be the one behind the grid.
qint64 WarehouseStockWindow::currentId(GridView* grid, db::ResultModel* model) const
{
    const int row = grid->currentSourceRow();
    const int col = model->columnIndex(QStringLiteral("id"));
    return row < 0 || col < 0 ? -1 : model->value(row, col).toLongLong();
}

// Searches the source rows in order and makes the first match current. When the id is not there,
// the grid's current row stays, so callers choose a fallback row beforehand.
void WarehouseStockWindow::locate(GridView* grid, db::ResultModel* model, const QString& column, qint64 id)
{
    const int col = model->columnIndex(column);
    if (col < 0 || model->rowCount() == 0)
        return;
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->value(r, col).toLongLong() == id) {
            grid->setCurrentSourceRow(r);
            return;
        }
}

// Loads the positions of the current folder. The id of the current position is read first, because
// reopening replaces the rows it is read from.
void WarehouseStockWindow::selectFolder()
{
    const int keep = int(currentId(gridNom, cdsNom));
    const QTreeWidgetItem* node = treeNomenclature->currentItem();
    if (!node) {
        tbNom->setVisible(false);
        return;
    }
    // The commands are offered for a folder without subfolders, the same condition under which
    // showDetails goes on.
    tbNom->setVisible(node->childCount() == 0);
    // Brings the positions back when a folder is chosen while a position's operations are shown.
    // During prepareOnShow isVisible() is false as well, and this merely repeats the state set
    // there.
    if (!pnlNom->isVisible()) {
        pnlNom->setVisible(true);
        pnlCard->setVisible(false);
    }
    // Kept in a member so that the timer's refresh can load the same folder without asking the
    // tree.
    m_folderId = node->text(WhIdColumn).toInt();
    reopenPositions(keep);
}

// Loads the rows directly under m_folderId and makes keepId current again if it is still there.
// Nothing filters out subfolders, so a folder that has some lists them as rows too; showDetails
// refuses such a folder for that reason.
void WarehouseStockWindow::reopenPositions(int keepId)
{
    // Each position's balance and reserve are read for that position alone:
    // the rules' functions, filtered by it in a subquery of its own (which
    // the server never turns into a join over the whole table), read its
    // operations and entries through the indexes on the position, so a
    // folder costs its own operations, not the whole table's.
    db::Query q(m_cn, QStringLiteral("select g.*, (select b.KOL from %1 b where b.id_position = g.id) as kol, "
                                     "(select r.Reserve from %2 r where r.id_position = g.id) as reserve, "
                                     "g.id::int as NID from nGuide g "
                                     "where g.id_parent = :@id order by g.NamePos, g.id")
                          .arg(QLatin1String(warehouse::kBalanceSource), QLatin1String(warehouse::kReserveSource)));
    q.setParam(QStringLiteral("id"), m_folderId);
    q.open();
    cdsNom->setResult(q.result());
    // As a data set is after opening: on its first row, unless the row kept
    // before is there; so "Подробности" always has a position to show.
    if (gridNom->gridModel()->displayRowCount() > 0)
        gridNom->setCurrentSourceRow(gridNom->gridModel()->sourceRowAt(0));
    // -1 means that there was no row to keep; the first displayed row then stays current.
    if (keepId >= 0)
        locate(gridNom, cdsNom, QStringLiteral("NID"), keepId);
}

// The timer's refresh: reloads the list on the same position, then brings the reserve in the
// header up to date. The quantity in the header is not read again here.
void WarehouseStockWindow::reopenForReserve()
{
    const qint64 keep = currentId(gridNom, cdsNom);
    reopenPositions(int(keep));
    // headerQuantity is an invalid QVariant until showDetails has read one. readQuantity returns a
    // valid value even for a position without operations, so validity means that a position has
    // been opened.
    if (headerQuantity.isValid() && currentPositionId > 0) {
        db::Query r(m_cn, QStringLiteral("select Reserve from %1 where id_position=:@id").arg(QLatin1String(warehouse::kReserveSource)));
        r.setParam(QStringLiteral("id"), currentPositionId);
        r.open();
        writeHeader(r.valueOrNull(QStringLiteral("Reserve")));
    }
}

// Receipts count as plus and other operations as minus, without the deleted ones: receipts of 10
// and 5 and an issue of 3 give 12. With no live operation the sum is NULL, and an empty string is
// returned, valid but shown as blank.
QVariant WarehouseStockWindow::readQuantity() const
{
    db::Query q(m_cn, QStringLiteral("select sum(case TypeOp when 1 then wCount else (-1)*wCount end) as KOL from nWarehouse "
                                     "where id_position=:@id_position and coalesce(BitDelete,0)=0"));
    q.setParam(QStringLiteral("id_position"), currentPositionId);
    q.open();
    const QVariant v = q.valueOrNull(QStringLiteral("KOL"));
    return v.isNull() ? QVariant(QString()) : v;
}

// The reserve is shown as a whole number, so 2.5 appears as 3, and a NULL reserve appears as 0.
// The quantity goes through whNumberText and may be blank.
void WarehouseStockWindow::writeHeader(const QVariant& reserve)
{
    lblHeader->setText(currentPositionName + QStringLiteral(", кол. ") + whNumberText(headerQuantity) +
                       QStringLiteral(", зарезервированно ") + QString::number(qRound64(reserve.toDouble())));
}

// Goes from the current position to its operations. The id, name and quantity are stored before
// writeHeader and reopenOperations, which read them from the members. The quantity is read afresh,
// while the reserve is taken from the list's row.
void WarehouseStockWindow::showDetails()
{
    if (focusedHasChildren())
        return;
    // Both counts are tested because the grid may display fewer rows than the model holds, and
    // with none displayed there is no position to take.
    if (cdsNom->rowCount() == 0 || gridNom->gridModel()->displayRowCount() == 0) {
        shared::showMessage(QStringLiteral("В выбранной папке нет позиций."));
        return;
    }
    if (gridNom->currentSourceRow() < 0)
        gridNom->setCurrentSourceRow(gridNom->gridModel()->sourceRowAt(0));
    const int row = gridNom->currentSourceRow();
    if (row < 0)
        return;
    currentPositionId = cdsNom->value(row, QStringLiteral("id")).toInt();
    currentPositionName = cdsNom->value(row, QStringLiteral("NamePos")).toString();
    if (currentPositionId <= 0)
        return;
    headerQuantity = readQuantity();
    writeHeader(cdsNom->value(row, QStringLiteral("reserve")));
    reopenOperations();
    pnlCard->setVisible(true);
    pnlNom->setVisible(false);
    // Keeps the list from being reloaded underneath, so its current row remains the opened
    // position; refreshQuantity writes into that row.
    tmWarehouse->stop();
}

// currentPositionId keeps its value here, so it alone does not tell which panel is in use. The
// list needs no reload, since refreshQuantity has already put a changed balance into its row.
void WarehouseStockWindow::backToPositions()
{
    pnlNom->setVisible(true);
    pnlCard->setVisible(false);
    tmWarehouse->start();
}

// Shows the live operations of the opened position, newest first, with the id deciding between
// equal dates. The left join keeps operations without a contact. The first row becomes current,
// then the one with the given id if it is found; a negative id skips that search.
void WarehouseStockWindow::reopenOperations(qint64 id)
{
    db::Query q(m_cn, QStringLiteral("select w.id, w.id_position, w.TypeOp, w.wCount, w.DateOp, w.Comment, w.Price, w.Oper, "
                                     "w.ResultPrice, %1 as Cont, k.id_contacts\n"
                                     "from nWarehouse w\n left join contacts k on k.id_contacts=w.id_contacts \n"
                                     " where w.id_position=:@id_position \n and coalesce(w.BitDelete,0) =0 \n"
                                     " order by w.DateOp desc, w.id desc")
                          .arg(contactField.expression(QStringLiteral("k"))));
    q.setParam(QStringLiteral("id_position"), currentPositionId);
    q.open();
    qryWarehouse->setResult(q.result());
    if (qryWarehouse->rowCount() == 0)
        return;
    gridCard->setCurrentSourceRow(0);
    if (id >= 0)
        locate(gridCard, qryWarehouse, QStringLiteral("id"), id);
}

// Opens the card for a new receipt or issue of the opened position and waits until it closes. The
// quantities are read again whether or not anything was entered.
void WarehouseStockWindow::newOperation(bool issue)
{
    if (!treeNomenclature->currentItem() || currentPositionId <= 0)
        return;
    auto* card = new StockCardDialog(m_cn, this);
    card->setWindowTitle(issue ? QStringLiteral("Расход") : QStringLiteral("Приход"));
    card->shownPositionId = currentPositionId;
    // The card's modes as used here: 0 for a new receipt, 1 for editing an existing operation, 2
    // for a new issue. They are set before prepareOnShow.
    card->cardMode = issue ? 2 : 0;
    card->prepareOnShow();
    StockCardDialog::runDialog(card);
    delete card;
    refreshQuantity();
}

// Keeps the header and the position's row in the hidden list in step with the database, without
// reloading the whole folder.
void WarehouseStockWindow::refreshQuantity()
{
    headerQuantity = readQuantity();
    // An issue may have released reserved units with it.
    db::Query r(m_cn, QStringLiteral("select Reserve from %1 where id_position=:@id").arg(QLatin1String(warehouse::kReserveSource)));
    r.setParam(QStringLiteral("id"), currentPositionId);
    r.open();
    const QVariant reserve = r.valueOrNull(QStringLiteral("Reserve"));
    writeHeader(reserve);
    // The current row of the positions list is the opened position: showDetails took it from
    // there, and the stopped timer does not replace the rows meanwhile.
    const int row = gridNom->currentSourceRow();
    const int kol = cdsNom->columnIndex(QStringLiteral("kol"));
    if (row >= 0 && kol >= 0)
        cdsNom->setValue(row, kol, headerQuantity);
    const int reserved = cdsNom->columnIndex(QStringLiteral("reserve"));
    if (row >= 0 && reserved >= 0)
        cdsNom->setValue(row, reserved, reserve);
}

void WarehouseStockWindow::editOperation()
{
    const qint64 id = currentId(gridCard, qryWarehouse);
    if (id <= 0)
        return;
    auto* card = new StockCardDialog(m_cn, this);
    card->operationId = id;
    card->cardMode = 1;
    card->prepareOnShow();
    StockCardDialog::runDialog(card);
    delete card;
}

// Changes one field of an operation in place: asks for the value, checks it, writes it under the
// position's stock lock and reloads the list. The operation type and contact cannot be changed
// this way, nor can the full price, which is computed from Price and Oper.
void WarehouseStockWindow::editCell(int sourceRow, int column)
{
    const QString field = cardColumns->columns().value(column).dataField;
    if (sourceRow < 0 || field.isEmpty() || field == QLatin1String("TypeOp") || field == QLatin1String("Cont") ||
        field == QLatin1String("ResultPrice"))
        return;
    const qint64 id = qryWarehouse->value(sourceRow, QStringLiteral("id")).toLongLong();
    const QVariant old = qryWarehouse->value(sourceRow, field);
    const QString failed = QStringLiteral("Не смог внести такие данные.");
    // The name comes from the fixed list of columns, and the typed value is bound as a parameter.
    // A quoted identifier keeps its case on the server, so the name is lowered first: DateOp
    // becomes dateop.
    const QString column_ = db::Connection::quoteIdent(field.toLower());
    db::Query upd(m_cn, QStringLiteral("update nWarehouse set %1=:@Value where id=:@id").arg(column_));
    upd.setParam(QStringLiteral("id"), id);
    if (field == QLatin1String("DateOp")) {
        QDateTime value;
        if (!showInputDateTime(QStringLiteral("Изменить значение"), value, old.toDateTime()))
            return;
        upd.setParam(QStringLiteral("Value"), value);
    } else {
        QString text;
        // The old value is offered in the form in which it is typed: comment and formula as
        // stored, a price as an amount, the rest as a number. A missing number gives an empty
        // field. Cancelling leaves before anything is written.
        if (!showInputQueryDefault(QStringLiteral("Изменить значение"),
                                   QStringLiteral("Поле \"") + cardColumns->columns().value(column).caption + QLatin1Char('"'),
                                   field == QLatin1String("Comment") || field == QLatin1String("Oper") ? old.toString()
                                   : field == QLatin1String("Price") && !old.isNull() ? datecodec::amountEntryText(old.toDouble())
                                                                                      : whNumberText(old),
                                   text))
            return;
        text = text.trimmed();
        const bool number = field == QLatin1String("wCount") || field == QLatin1String("Price");
        // Empty text skips the number check because it is a legal entry: it clears the field to
        // NULL below.
        if (number && !text.isEmpty()) {
            const auto plain = datecodec::numberPlainText(text);
            if (!plain) {
                shared::showMessage(datecodec::numberRefusal(cardColumns->columns().value(column).caption, text));
                return;
            }
            text = *plain;
        }
        // The formula is stored with a decimal point: "1,2" is written as "1.2".
        if (field == QLatin1String("Oper"))
            text.replace(QLatin1Char(','), QLatin1Char('.'));
        // The price is tried out before the write, pairing the new text with the other half from
        // the row. A formula that cannot be read is refused here. A missing price gives no result
        // but no error either, so it passes, and the full price becomes NULL.
        if (field == QLatin1String("Price") || field == QLatin1String("Oper")) {
            const QString price = field == QLatin1String("Price") ? text : whNumberText(qryWarehouse->value(sourceRow, QStringLiteral("Price")));
            const QString formula = field == QLatin1String("Oper") ? text : qryWarehouse->value(sourceRow, QStringLiteral("Oper")).toString();
            const warehouse::PriceResult r = warehouse::evaluatePrice(price, formula);
            if (!r.ok && !r.error.isEmpty()) {
                shared::showMessage(QStringLiteral("Не смог выполнить данную арифметическую операцию.\n%1: %2")
                                                .arg(cardColumns->columns().value(column).caption, r.error));
                return;
            }
        }
        // A quantity or price is bound as a number and empty text as NULL, whereas comment and
        // formula are bound as text, even when empty.
        if (number) {
            bool ok = true;
            const double v = text.toDouble(&ok);
            if (!text.isEmpty() && !ok) {
                shared::showMessage(failed);
                return;
            }
            upd.setParam(QStringLiteral("Value"), text.isEmpty() ? QVariant() : QVariant(v));
        } else {
            upd.setParam(QStringLiteral("Value"), text);
        }
    }
    try {
        // A changed quantity may lower the balance.
        const qint64 position = qryWarehouse->value(sourceRow, QStringLiteral("id_position")).toLongLong();
        // The function may run twice, once more after the user has agreed, so it must give the
        // same result when repeated; setting a fixed value does. The full price is written inside
        // the same transaction, so it cannot part from its price and formula. False means that the
        // user declined, and the lists are left alone.
        if (!warehouse::writeLoweringStock(m_cn, position, [&] {
                upd.execSQL();
                if (field == QLatin1String("Price") || field == QLatin1String("Oper"))
                    warehouse::writeResultPrice(m_cn, id);
            }))
            return;
    } catch (const db::DbError& e) {
        // A lost connection is passed on to the caller; other database errors are shown here, and
        // the old value stays in the list.
        if (e.connectionLost())
            throw;
        shared::showMessage(failed + QLatin1Char('\n') + shared::dbErrorText(e));
        return;
    }
    // Passing the id keeps the edited operation current even when a new date has moved it to
    // another place in the list.
    reopenOperations(id);
    if (field == QLatin1String("wCount"))
        refreshQuantity();
}

// Deletes the current operation of either list by setting BitDelete. The row stays in the table,
// and the queries here leave it out through coalesce(BitDelete,0)=0.
void WarehouseStockWindow::deleteFrom(GridView* list)
{
    db::ResultModel* model = list == gridAll ? qryAll : qryWarehouse;
    const qint64 id = currentId(list, model);
    if (id <= 0)
        return;
    if (askUser(QStringLiteral("Вы уверены, что желаете удалить запись?"), MessageKind::Question, MessageButton::Yes | MessageButton::No,
                       QStringLiteral("Удаление")) != Answer::Yes)
        return;
    // Deleting a receipt lowers the balance.
    const qint64 position = model->value(list->currentSourceRow(), QStringLiteral("id_position")).toLongLong();
    // The position comes from the row itself, which is why both operation lists select
    // id_position. In the period list the rows belong to different positions, so currentPositionId
    // would not do.
    if (!warehouse::writeLoweringStock(m_cn, position, [&] {
            db::Query q(m_cn, QStringLiteral("update nWarehouse set BitDelete=1 where id=:@id"));
            q.setParam(QStringLiteral("id"), id);
            q.execSQL();
        }))
        return;
    if (list == gridAll)
        showPeriod();
    // isVisibleTo(this) asks whether the panel is shown within the window. After a deletion in the
    // period list it is hidden, and this part is skipped.
    if (currentPositionId > 0 && pnlCard->isVisibleTo(this)) {
        reopenOperations();
        refreshQuantity();
    }
}

// The mode has to be stored before showPeriod, which reads it. The query runs before the panels
// are switched, so if it throws, the panel in view stays.
void WarehouseStockWindow::showPeriodList(int mode)
{
    periodListMode = mode;
    lblPeriodTitle->setText(mode == 0 ? QStringLiteral("Список приходов за период")
                                      : QStringLiteral("Список приходов и расходов за период"));
    showPeriod();
    pnlAll->setVisible(true);
    pnlNom->setVisible(false);
    pnlCard->setVisible(false);
}

// An opened position together with a stopped timer is taken to mean that its operations were in
// view; otherwise the positions are shown.
void WarehouseStockWindow::hidePeriod()
{
    pnlAll->setVisible(false);
    if (currentPositionId > 0 && !tmWarehouse->isActive())
        pnlCard->setVisible(true);
    else
        pnlNom->setVisible(true);
}

// Saves the chosen period for the user and loads its operations, both bounds being whole days. An
// invalid date falls back to today.
void WarehouseStockWindow::showPeriod()
{
    const QDate start = edDate1->date().isValid() ? edDate1->date() : QDate::currentDate();
    // The second date is included in full by searching up to the start of the next day: 1 to 3
    // March means from 1 March 00:00 to before 4 March 00:00.
    const QDate end = edDate2->date().isValid() ? edDate2->date().addDays(1) : QDate::currentDate().addDays(1);
    db::Query upd(m_cn, QStringLiteral("update WarehouseDateAll set Date1=:@Date1, Date2=:@Date2 where id_user=:@id_user"));
    upd.setParam(QStringLiteral("Date1"), QDateTime(start, QTime(0, 0)));
    // The date is saved as chosen, without the extra day. Saving the search bound instead would
    // lengthen the period by a day each time the window is opened.
    upd.setParam(QStringLiteral("Date2"), QDateTime(edDate2->date(), QTime(0, 0)));
    upd.setParam(QStringLiteral("id_user"), currentUserId);
    upd.execSQL();
    // The condition on Type lets everything through for 2 and receipts alone for 1. An operation
    // whose position is missing from nGuide is dropped by the inner join, while one without a
    // contact is kept by the left join.
    db::Query q(m_cn, QStringLiteral("select w.id, g.NamePos, w.id_contacts, w.id_position, w.wCount, w.DateOp, w.Comment, "
                                     "w.Price, w.Oper, w.ResultPrice, %1 as Cont, w.TypeOp\n"
                                     "from nWarehouse w join nGuide g on g.id = w.id_position\n"
                                     " left join contacts k on k.id_contacts = w.id_contacts\n"
                                     "where coalesce(w.BitDelete,0)=0 and (:@Type = 2 or w.TypeOp = 1)\n"
                                     " and w.DateOp >= :@Date1 and w.DateOp < :@Date2 order by w.DateOp desc, w.id desc")
                          .arg(contactField.expression(QStringLiteral("k"))));
    q.setParam(QStringLiteral("Type"), periodListMode == 0 ? 1 : 2);
    q.setParam(QStringLiteral("Date1"), QDateTime(start, QTime(0, 0)));
    q.setParam(QStringLiteral("Date2"), QDateTime(end, QTime(0, 0)));
    q.open();
    qryAll->setResult(q.result());
    if (qryAll->rowCount() > 0)
        gridAll->setCurrentSourceRow(0);
}

// The dates are taken from the fields as they stand at the moment of the call, in the format the
// fields display.
QString WarehouseStockWindow::periodTitleLine() const
{
    return lblPeriodTitle->text() + QStringLiteral(" c ") + edDate1->text() + QStringLiteral(" по ") + edDate2->text();
}

// Writes the period list as a workbook. Cells are addressed as column, then row: rows 0 to 2 hold
// the title, the date with the user's name and the list's name, row 3 stays empty, row 4 has the
// captions, and the data start at row 5.
void WarehouseStockWindow::exportToFile(const QString& path) const
{
    sheet::Workbook book;
    sheet::Sheet s;
    s.name = QStringLiteral("Склад");
    // Keeps a cell's text on one line: a tab or line break becomes a space, so a comment typed as
    // "a", new line, "b" comes out as "a b".
    auto clean = [](QString t) {
        t = t.trimmed();
        t.replace(QLatin1Char('\t'), QLatin1Char(' '));
        t.replace(QLatin1Char('\r'), QLatin1Char(' '));
        t.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return t;
    };
    s.setValue(0, 0, periodTitleLine());
    s.setValue(0, 1, QStringLiteral("Сделано : ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")) +
                         QLatin1Char(' ') + currentUserName);
    s.setValue(0, 2, lblPeriodTitle->text());
    // Columns and rows follow the models, not the grid, so the user's column order or sorting on
    // screen has no effect on the workbook.
    const int columns = allColumns->columnCount();
    for (int c = 0; c < columns; ++c)
        s.setValue(c, 4, allColumns->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    const auto& cols = allColumns->columns();
    for (int r = 0; r < qryAll->rowCount(); ++r)
        for (int c = 0; c < columns; ++c) {
            QString text = allColumns->data(allColumns->index(r, c), Qt::DisplayRole).toString();
            // The model holds the numeric code; the words seen on screen come from the painting
            // hook, so they are put in again here.
            if (cols.value(c).dataField == QLatin1String("TypeOp"))
                text = qryAll->value(r, QStringLiteral("TypeOp")).toInt() == 1 ? QStringLiteral("Приход") : QStringLiteral("Расход");
            s.setValue(c, 5 + r, clean(text));
        }
    sheet::CellFormat red;
    red.fontColor = QColor(0xFF, 0, 0);
    const int redFormat = book.formatIndex(red);
    for (int r = 0; r < 3; ++r)
        s.cellRef(0, r).format = redFormat;
    sheet::CellFormat bold;
    bold.bold = true;
    const int boldFormat = book.formatIndex(bold);
    for (int c = 0; c < 5; ++c)
        s.cellRef(c, 4).format = boldFormat;
    // Widths are given in characters: 11 for column 1, the contact number, and 20 for the others
    // set here.
    for (int c = 0; c < 9; ++c)
        s.setColumnWidth(c, sheet::charsToWidth(c == 1 ? 11 : 20));
    // The list takes a copy of the sheet, so it is added after the values, formats and widths are
    // complete; later changes to s would not reach the file.
    book.sheets << s;
    sheet::writeXlsx(book, path);
}

// Does nothing while the period panel is hidden or the list is empty. The file is opened after
// writeWaiting has returned.
void WarehouseStockWindow::bbExcelClick()
{
    if (!pnlAll->isVisible() || qryAll->rowCount() == 0)
        return;
    const QString path = spreadsheet::exportPath(windowTitle());
    spreadsheet::writeWaiting(path, [this](const QString& path) { exportToFile(path); });
    shared::openWrittenWorkbook(path);
}

// Keeps one reserve window for this warehouse window. It is prepared when created; later calls
// just show it and bring it to the front.
StockReserveDialog* WarehouseStockWindow::openReserve()
{
    if (!reserveWindow) {
        reserveWindow = new StockReserveDialog(m_cn, this);
        reserveWindow->prepareOnShow();
    }
    reserveWindow->show();
    reserveWindow->raise();
    return reserveWindow;
}

// Stops the timer and closes the reserve window, then saves the window's place and layouts while
// the widgets still exist; the base handler comes last, and the window is deleted once the close
// is accepted.
void WarehouseStockWindow::closeEvent(QCloseEvent* e)
{
    tmWarehouse->stop();
    if (reserveWindow)
        reserveWindow->close();
    runCommand([this] {
        shared::saveWindowPlace(this);
        gridNom->saveLayout(kWhKey + QStringLiteral("\\gridNom"));
        gridCard->saveLayout(kWhKey + QStringLiteral("\\gridCard"));
        gridAll->saveLayout(kWhKey + QStringLiteral("\\gridAll"));
        // The first size is the tree's width, which prepareOnShow reads back under the same name.
        if (auto* split = findChild<QSplitter*>(QStringLiteral("splitter")))
            Registry(kWhKey).writeInteger(QStringLiteral("WidthTree"), split->sizes().value(0));
    });
    QWidget::closeEvent(e);
}
