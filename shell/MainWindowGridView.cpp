// The main window's workspace around the contacts grid: building and
// connecting it, dragging contacts to folders, clicks and keys on the grid,
// row colours and colour marks, and the grid's popup menu.
#include "shell/MainWindow.h"

#include "platform/registry/Registry.h"
#include "platform/widgets/ColorCodec.h"
#include "platform/widgets/IconList.h"
#include "shell/MainMenu.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/Log.h"
#include "shell/Commands.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDrag>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The columns of the folder tree.
constexpr int viewColId = 0, viewColName = 1, viewColDen = 2, viewColReadOnly = 3, viewColCount = 4;
// Private drag format between the grid and the folder tree. eventFilter writes it when a row drag
// starts and asks for it on drag enter, move and drop, so a drag that lacks it is refused by the
// tree.
const QString kContactsMime = QStringLiteral("application/x-tarvix-contacts");

// A row colour written as a colour name or number; white when it is neither.
QColor rowColor(const QString& text)
{
    // pnColorInsClick stores a mark as a decimal number, and this call reads it back while the
    // grid is drawn, so the writing and the reading side must keep the same notation.
    const QColor c = colorcodec::fromName(text);
    return c.isValid() ? c : QColor(Qt::white);
}

QIcon gridStandardIcon(QStyle::StandardPixmap p)
{
    return QApplication::style()->standardIcon(p);
}

} // namespace

// ---------------------------------------------------------------- building

void MainWindow::buildWorkspace(QWidget* left, QWidget* right)
{
    // The cast is unchecked, so the caller must hand over a left panel that already has a
    // QVBoxLayout.
    auto* leftLay = static_cast<QVBoxLayout*>(left->layout());
    leftTreeList = new TreeList(left);
    leftTreeList->setObjectName(QStringLiteral("leftTreeList"));
    leftTreeList->setColumnCount(5);
    leftTreeList->setHeaderLabels({QString(), QStringLiteral("Структура контактов"), QString(), QString(),
                                   QStringLiteral("Кол.")});
    // The three hidden columns carry data of the node, not something to show: mainDBGridMouseDown,
    // for one, reads the texts of viewColDen and viewColReadOnly to decide whether rows may be
    // dragged.
    leftTreeList->setColumnHidden(viewColId, true);
    leftTreeList->setColumnHidden(viewColDen, true);
    leftTreeList->setColumnHidden(viewColReadOnly, true);
    leftTreeList->setTreePosition(viewColName);   // the hierarchy is drawn in the name column
    leftTreeList->setFillingColumn(viewColName);
    leftTreeList->header()->setSortIndicator(viewColName, Qt::AscendingOrder);
    leftTreeList->header()->setSortIndicatorShown(true);
    leftTreeList->header()->setSectionsClickable(true);
    // The count column is as wide as its caption or a five-digit count needs;
    // the panel never narrows below the tree's caption whole beside it.
    {
        QHeaderView* header = leftTreeList->header();
        // The wider of two needs wins. With a caption hint of 40 pixels, "00000" at 35 and a
        // header margin of 4, the second need is 35 + 2 * 4 + 4 = 47, so the column gets 47.
        const int countWidth =
            qMax(header->sectionSizeHint(viewColCount),
                 leftTreeList->fontMetrics().horizontalAdvance(QStringLiteral("00000"))
                     + 2 * leftTreeList->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 4);
        // The count column is the last one; with stretching left on, the header would widen it to
        // the free space and the width set next would not hold.
        header->setStretchLastSection(false);
        header->resizeSection(viewColCount, countWidth);
        // The sum leaves room for the vertical scroll bar and the frame on both sides, so a scroll
        // bar that appears later does not cut into the two captions.
        leftTreeList->setMinimumWidth(header->sectionSizeHint(viewColName) + countWidth + 2 * leftTreeList->frameWidth()
                                      + leftTreeList->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                                           leftTreeList));
    }
    leftTreeList->setContextMenuPolicy(Qt::CustomContextMenu);
    leftTreeList->setAcceptDrops(true);
    // Qt delivers drag events to the viewport, which is where eventFilter handles them.
    leftTreeList->viewport()->setAcceptDrops(true);
    // Makes mouse moves arrive without a pressed button too; eventFilter passes them to
    // leftTreeListMouseMove.
    leftTreeList->setMouseTracking(true);

    // Images 0 folder, 1 leaf, 3 open folder, 8 closed to the user, 9 read-only leaf.
    imageListTree = new IconList;
    // The position in this array is the image index, so a picture may be replaced but not inserted
    // or reordered. SP_FileIcon stands at 1 and SP_DirOpenIcon at 3; the SP_DirIcon entries at 4
    // to 7 keep the last two at 8 and 9.
    const QStyle::StandardPixmap pictures[] = {
        QStyle::SP_DirClosedIcon, QStyle::SP_FileIcon,     QStyle::SP_DirIcon,          QStyle::SP_DirOpenIcon,
        QStyle::SP_DirIcon,       QStyle::SP_DirIcon,      QStyle::SP_DirIcon,          QStyle::SP_DirIcon,
        QStyle::SP_MessageBoxCritical, QStyle::SP_FileDialogInfoView,
    };
    for (QStyle::StandardPixmap p : pictures)
        imageListTree->add(gridStandardIcon(p));
    leftTreeList->setImages(imageListTree);
    leftTreeList->setImageIndexFn([this](const QTreeWidgetItem* node, bool) { return leftTreeListGetImageIndex(node); });
    leftTreeList->setCompareFn([this](const QTreeWidgetItem* a, const QTreeWidgetItem* b, int column) {
        return leftTreeListCompare(a, b, column);
    });
    leftLay->addWidget(leftTreeList, 1);
    leftLay->addWidget(leftToolBar);

    // The tree's tool bar and popup menu.
    pmLeftTree = new QMenu(this);
    pmLeftTree->setObjectName(QStringLiteral("pmLeftTree"));
    // One row describes a tool button and a menu item that run the same command. A null handler
    // means the command is chosen by the button's name in the loop below.
    struct TreeCommand {
        const char* button;
        const char* hint;
        const char* item;
        const char* caption;
        void (MainWindow::*handler)();
    };
    const TreeCommand commands[] = {
        {"ToolButton1", "Обновить дерево", "imRT", "Обновить дерево", nullptr},
        {"btnAddChild", "Добавление ветки на уровень ниже", "imAddVT", "Добавить ветку", &MainWindow::addTreeFolder},
        {"btnDelete", "Удалить ветку", "DeleteTree", "Удалить ветку", nullptr},
        {"btnCopy", "Переименовать ветку", "miEditTree", "Переименовать ветку", &MainWindow::editTree},
        {"btnFullCollapse", "Свернуть все", "imFullCollapse", "Свернуть все", nullptr},
        {"btnFullExpand", "Раскрыть все", "imFullExpand", "Раскрыть все", nullptr},
    };
    for (const TreeCommand& c : commands) {
        QAction* button = leftToolBar->addAction(QString::fromUtf8(c.hint));
        button->setObjectName(QString::fromLatin1(c.button));
        button->setToolTip(QString::fromUtf8(c.hint));
        QAction* item = pmLeftTree->addAction(QString::fromUtf8(c.caption));
        item->setObjectName(QString::fromLatin1(c.item));
        std::function<void()> run;
        const QString name = QString::fromLatin1(c.button);
        if (c.handler) {
            // The member pointer is copied into the lambda, because the table is local and is gone
            // by the time the command runs.
            run = [this, h = c.handler] { (this->*h)(); };
        } else if (name == QLatin1String("ToolButton1")) {
            run = [this] {
                QApplication::setOverrideCursor(Qt::WaitCursor);
                // Override cursors are stacked, so the one set above has to be taken off on the
                // failing path as well, or the wait cursor would stay after an error.
                try {
                    refreshTree();
                } catch (...) {
                    QApplication::restoreOverrideCursor();
                    throw;
                }
                QApplication::restoreOverrideCursor();
            };
        } else if (name == QLatin1String("btnDelete")) {
            // The focused folder is looked up when the command runs, not when the button is built.
            run = [this] { runCommand([this] { deleteTreeNodes(focusedFolder()); }); };
        } else if (name == QLatin1String("btnFullCollapse")) {
            run = [this] { leftTreeList->collapseAll(); };
        } else {
            // This branch takes whatever name the tests above did not match. A new row with a null
            // handler needs its own test before it, or it would expand the tree.
            run = [this] { leftTreeList->expandAll(); };
        }
        // The button and the menu item get copies of the same function, so the two cannot drift
        // apart.
        onTriggered(button, this, run);
        onTriggered(item, this, run);
    }
    QAction* dragDrop = leftToolBar->addAction(QStringLiteral("Драг-энд-дроп в дереве"));
    dragDrop->setObjectName(QStringLiteral("tbDragDrop"));
    dragDrop->setCheckable(true);
    // Pressed means dragging is on, hence the inversion. The signal comes when the state changes,
    // so adding the button leaves treeDragOff at the value it already had.
    connect(dragDrop, &QAction::toggled, this, [](bool pressed) { treeDragOff = !pressed; });
    QAction* countVisible = leftToolBar->addAction(QStringLiteral("Столбец с количеством"));
    countVisible->setObjectName(QStringLiteral("tbCountVisible"));
    onTriggered(countVisible, this, [this] {
        // The column's own state serves as the memory of the switch; there is no separate flag to
        // keep in step.
        leftTreeList->setColumnHidden(viewColCount, !leftTreeList->isColumnHidden(viewColCount));
    });

    // The grid.
    auto* rightLay = new QVBoxLayout(right);
    rightLay->setContentsMargins(0, 0, 0, 0);
    // The database chooser panel ("Выбор базы данных" shows and hides it).
    pnlBase = new QWidget(right);
    pnlBase->setObjectName(QStringLiteral("pnlBase"));
    auto* baseLay = new QHBoxLayout(pnlBase);
    baseLay->setContentsMargins(4, 2, 4, 2);
    baseLay->addWidget(new QLabel(QStringLiteral("База данных:"), pnlBase));
    lcDB = new QComboBox(pnlBase);
    lcDB->setObjectName(QStringLiteral("lcDB"));
    lcDB->setMinimumWidth(160);
    lcDB->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    baseLay->addWidget(lcDB);
    baseLay->addStretch(1);
    rightLay->addWidget(pnlBase);
    mainDBGrid = new GridView(right);
    mainDBGrid->setObjectName(QStringLiteral("mainDBGrid"));
    mainDBGrid->view()->setObjectName(QStringLiteral("mainDBGridView"));
    // No click or key opens an editor inside a cell, which leaves Enter and the double click free
    // to open the card.
    mainDBGrid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mainGridModel = new MainGridModel(this);
    // A Qt view gets its selection model along with its model, and connectWorkspace connects to
    // that selection model, so the model must be set before it runs.
    mainDBGrid->setModel(mainGridModel);
    rightLay->addWidget(mainDBGrid, 1);
    pnlBottom = new QLabel(right);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    rightLay->addWidget(pnlBottom);
    // The tool bar was made in buildMenus with the main window as its parent, and pmMainGrid and
    // the grid buttons used below come from there too. buildMenus therefore has to run before this
    // method.
    tbMainGrid->setParent(right);
    rightLay->addWidget(tbMainGrid);

    auto* refresh = new ToolBarButton(QStringLiteral("tbRefreshGrid"), nullptr, tbMainGrid);
    refresh->setText(QStringLiteral("Обновить таблицу"));
    refresh->setToolTip(QStringLiteral("Обновить таблицу"));
    // Joining the list makes the button known to toolButton and to the check in
    // disableDeadCommands.
    gridToolButtons << refresh;
    connect(refresh, &QToolButton::clicked, this, &MainWindow::tbRefreshGridClick);
    connect(toolButton(QStringLiteral("tbPhone")), &QToolButton::clicked, this, &MainWindow::tbPhoneClick);
    connect(toolButton(QStringLiteral("tbPostQuery")), &QToolButton::clicked, this, &MainWindow::tbPostQueryClick);

    QMenu* colorMenu = pmMainGrid->addMenu(QStringLiteral("Цвет строки"));
    colorMenu->setObjectName(QStringLiteral("pmColor"));
    QAction* ins = colorMenu->addAction(QStringLiteral("Установить"));
    ins->setObjectName(QStringLiteral("pnColorIns"));
    QAction* del = colorMenu->addAction(QStringLiteral("Снять"));
    del->setObjectName(QStringLiteral("pmColorDelete"));
    QAction* object = pmMainGrid->addAction(QStringLiteral("Объект в базе"));
    object->setObjectName(QStringLiteral("pmObject"));
    // The grid's own panels: totals under the columns, the grouping panel
    // and the column chooser.
    pmMainGrid->addSeparator();
    QAction* footer = pmMainGrid->addAction(QStringLiteral("Итоги"));
    footer->setObjectName(QStringLiteral("pmFooter"));
    footer->setCheckable(true);
    connect(footer, &QAction::toggled, this, [this](bool on) { mainDBGrid->setFooterVisible(on); });
    QAction* groups = pmMainGrid->addAction(QStringLiteral("Панель группировки"));
    groups->setObjectName(QStringLiteral("pmGroupPanel"));
    groups->setCheckable(true);
    connect(groups, &QAction::toggled, this, [this](bool on) { mainDBGrid->setGroupPanelVisible(on); });
    QAction* chooser = pmMainGrid->addAction(QStringLiteral("Выбор колонок"));
    chooser->setObjectName(QStringLiteral("pmColumnChooser"));
    onTriggered(chooser, this, [this] { mainDBGrid->setColumnChooserVisible(true); });
    // The export is joined by the part of the program that writes spreadsheets.
    QAction* exportGrid = pmMainGrid->addAction(QStringLiteral("Экспорт в электронную таблицу"));
    exportGrid->setObjectName(QStringLiteral("pmExportGrid"));
    onTriggered(ins, this, &MainWindow::pnColorInsClick);
    onTriggered(del, this, &MainWindow::pmColorDeleteClick);
    onTriggered(object, this, &MainWindow::pmObjectClick);

    qryMainGrid = std::make_unique<db::Query>(mainADOConnection, folderStatement());
    // The highest value among the user's roles counts, so one role that may edit is enough: roles
    // with 0 and 1 give 1. The cast makes max compare numbers rather than text.
    qryAccTree = std::make_unique<db::Query>(
        mainADOConnection, QStringLiteral("select max(cast(Edit_Tree as int)) as ACCESS from tUserTree where id_role in "
                                          "(select id_role from tuserRole where id_user=:@id_user)"));
    // With both stripe colours equal the rows look plain until readEditFieldColors loads the
    // stored pair.
    rowColorFrom = rowColorTo = QColor(Qt::white);
}

// Needs the widgets of buildWorkspace and the menus of buildMenus in place, because it takes
// objects by name and by pointer without checking most of them.
void MainWindow::connectWorkspace()
{
    // The popup pointer is read at each request. hideMenusWithoutRights leaves it null for a user
    // who may not edit the tree, and a right click then shows nothing.
    connect(leftTreeList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (leftTreeListPopup)
            leftTreeListPopup->popup(leftTreeList->viewport()->mapToGlobal(pos));
    });
    connect(leftTreeList, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { leftTreeListChangeNode(current); });
    connect(leftTreeList->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (column != viewColName && column != viewColCount)
            return;
        if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) {
            // Ctrl takes the sort away: the folders show in their stored order.
            m_treeSortColumn = -1;
            // Section -1 stands for no column, so the header shows no sort arrow.
            leftTreeList->header()->setSortIndicator(-1, Qt::AscendingOrder);
            runCommand([this] { refreshTree(); });
            return;
        }
        const Qt::SortOrder order = m_treeSortColumn == column && leftTreeList->header()->sortIndicatorOrder() == Qt::AscendingOrder
                                        ? Qt::DescendingOrder
                                        : Qt::AscendingOrder;
        m_treeSortColumn = column;
        leftTreeList->sortItems(column, order);
        leftTreeList->header()->setSortIndicator(column, order);
    });
    // The filter sits on the viewport because mouse and drag events of a scrolling view go there
    // and not to the tree widget itself.
    leftTreeList->viewport()->installEventFilter(this);
    connect(timerTree, &QTimer::timeout, this, &MainWindow::showFolderHint);
    timerTree->stop();

    connect(tMainGriedInterval, &QTimer::timeout, this, &MainWindow::tMainGriedIntervalTimer);
    QTreeView* view = mainDBGrid->view();
    connect(view, &QAbstractItemView::clicked, this, [this] { mainDBGridClick(); });
    connect(view, &QAbstractItemView::doubleClicked, this, [this] { mainDBGridDblClick(); });
    connect(mainDBGrid, &GridView::currentRowChanged, this, [this] { mainDBGridChangeNode(); });
    // The line under the grid follows the focused cell, whether a click, a
    // key or the program moved it.
    connect(mainDBGrid->view()->selectionModel(), &QItemSelectionModel::currentChanged, this,
            // The line under the grid follows the current row, also when a colleague's change moved it: it is read again on the next move.
            [this] { logOnly(lcShell(), [this] { fillCellPanel(); }); });
    connect(mainDBGrid->gridModel(), &GridModel::sortingChanged, this, &MainWindow::gridSortingChanged);
    // Rows are also rebuilt while the program applies a sort of its own; applyingGridSort keeps
    // that case from being captured.
    connect(mainDBGrid->gridModel(), &GridModel::rowsRebuilt, this, [this] {
        if (!applyingGridSort)
            captureGridSort();
    });
    onTriggered(menuItem(QStringLiteral("mmPanelV")), this, &MainWindow::mmPanelVClick);
    // Two objects are watched because keys arrive at the view while mouse and context menu events
    // arrive at its viewport. eventFilter tells them apart by the watched pointer.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    // This is just the starting state; mainDBGridMouseDown decides again at every press from the
    // folder in focus.
    view->setDragEnabled(true);
    mainDBGrid->setCellStyleHook([this](GridView::CellStyle& cell) { mainDBGridCustomDrawCell(cell); });
    mainDBGrid->setRowFinder([this](int column, const QString& text, int from) { return findGridRow(column, text, from); });
    mainDBGrid->setEndReacher([this] { return reachGridEnd(); });

    connect(pmMainGrid, &QMenu::aboutToShow, this, &MainWindow::pmMainGridPopup);
    onTriggered(menuItem(QStringLiteral("miShowContacts")), this, &MainWindow::miShowContactsClick);
    onTriggered(menuItem(QStringLiteral("miNewCont")), this, &MainWindow::miNewContClick);
    onTriggered(menuItem(QStringLiteral("mmReopenContacts")), this, &MainWindow::mmReopenContactsClick);
    onTriggered(menuItem(QStringLiteral("miOpderClick")), this, &MainWindow::orderFieldClick);
    onTriggered(menuItem(QStringLiteral("mmScrollMainTable")), this, &MainWindow::mmScrollMainTableClick);
    onTriggered(menuItem(QStringLiteral("mmScrollBar")), this, &MainWindow::mmScrollBarClick);
    // The submenu may be absent, in which case nothing is connected, but the miCont item itself
    // must exist.
    if (QMenu* cont = menuItem(QStringLiteral("miCont"))->menu())
        connect(cont, &QMenu::aboutToShow, this, &MainWindow::miContClick);
    connectMoveCommands();
    connectFilterCommands();
}

// Returning true keeps an event from the widget; returning false lets the widget act on it after
// the handlers here. Objects other than the watched ones fall through to QMainWindow.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (leftTreeList && watched == leftTreeList->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            leftTreeListMouseDown(static_cast<QMouseEvent*>(event)->button());
            break;
        case QEvent::MouseMove:
            leftTreeListMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
            break;
        case QEvent::MouseButtonRelease:
            leftTreeListMouseUp(static_cast<QMouseEvent*>(event)->position().toPoint());
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types.
            auto* e = static_cast<QDragMoveEvent*>(event);
            if (e->mimeData()->hasFormat(kContactsMime)
                && leftTreeListDragOver(leftTreeList->itemAt(e->position().toPoint()), e->source()))
                e->acceptProposedAction();
            else
                e->ignore();
            // The event is swallowed whether accepted or not, because the tree widget's own drag
            // handling could otherwise replace the answer just given.
            return true;
        }
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            QTreeWidgetItem* target = leftTreeList->itemAt(e->position().toPoint());
            // The target is tested again at the drop with the same question as during the move.
            // When the answer is no, nothing is moved and the event still ends here.
            if (e->mimeData()->hasFormat(kContactsMime) && leftTreeListDragOver(target, e->source())) {
                e->acceptProposedAction();
                // The handler gets just the target folder; the list carried in the mime data is
                // not read at this point.
                leftTreeListDragDrop(target);
            }
            return true;
        }
        default:
            break;
        }
        return false;
    }
    if (mainDBGrid && watched == mainDBGrid->view()->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            // Runs before the press is recorded, so the drag permission for the current folder is
            // settled before a later move asks for it.
            mainDBGridMouseDown();
            m_gridPressed = e->button() == Qt::LeftButton;
            m_gridPressPos = e->position().toPoint();
            break;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            // The button state is checked besides the flag, since a release outside the viewport
            // may not have cleared the flag.
            if (!m_gridPressed || !(e->buttons() & Qt::LeftButton))
                break;
            // Small moves are swallowed so that the view does not start a drag or a selection by
            // itself. With a distance of 10, a move from (100, 50) to (104, 53) counts 7 and is
            // held back; one to (107, 54) counts 11 and goes on.
            if ((e->position().toPoint() - m_gridPressPos).manhattanLength() < QApplication::startDragDistance())
                return true;
            // One press gives at most one drag. The flag is cleared here because the release that
            // ends a drag may not come back to the viewport.
            m_gridPressed = false;
            // Where dragging is not allowed the move goes on to the view, which handles it as an
            // ordinary mouse move.
            if (!mainDBGrid->view()->dragEnabled())
                break;
            // The drag's start handler has to come before the payload is built, as the payload is
            // taken from draggedContactList.
            mainDBGridStartDrag();
            mainDBGridDragOver();
            auto* drag = new QDrag(mainDBGrid->view());
            auto* mime = new QMimeData;
            // The ids travel as plain text joined by commas; contacts 12, 15 and 40 become
            // "12,15,40".
            mime->setData(kContactsMime, draggedContactList.join(QLatin1Char(',')).toLatin1());
            drag->setMimeData(mime);
            // exec does not return until the drag is over. The tree's Drop branch above runs
            // inside this call, so mainDBGridEndDrag comes after the contacts were handed to the
            // folder.
            drag->exec(Qt::MoveAction);
            mainDBGridEndDrag();
            return true;
        }
        case QEvent::MouseButtonRelease:
            m_gridPressed = false;
            break;
        case QEvent::ContextMenu: {
            auto* e = static_cast<QContextMenuEvent*>(event);
            // A click below the last row gives an invalid index and still opens the popup; a group
            // footer row is left to the view's own handling.
            const QModelIndex idx = mainDBGrid->view()->indexAt(e->pos());
            if (idx.isValid() && idx.data(GridModel::RowKindRole).toInt() == GridModel::GroupFooterRow)
                break;
            pmMainGrid->popup(e->globalPos());
            return true;
        }
        default:
            break;
        }
        return false;
    }
    if (mainDBGrid && watched == mainDBGrid->view() && event->type() == QEvent::KeyRelease) {
        // The release is used, not the press, because by then the view has already moved the
        // current row and the handler reads the new one.
        mainDBGridKeyUp(static_cast<QKeyEvent*>(event)->key());
        return false;
    }
    if (mainDBGrid && watched == mainDBGrid->view() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter is kept from the view, which would otherwise treat it as an activation of the
        // cell. Other keys go on as usual.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            mainDBGridKeyDown(key);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// A click on a row (and Up or Down): the row's contact becomes the current
// one; a showing card stays where it is and shows that contact in the tab it
// was on, while the focus stays in the grid.
void MainWindow::mainDBGridClick()
{
    runCommand([this] {
        if (gridOpen() && m_cardLink)
            m_cardLink->setCurrentContact(int(gridContactId()));
    });
    if (m_cardLink && m_cardLink->showing()) {
        // An id of 0 or below is no contact, so the card keeps what it shows.
        const int id = int(gridContactId());
        if (id > 0)
            runCommand([&] { m_cardLink->refill(id); });
    }
    // Filling the card may have moved the focus; taking it back lets the arrow keys go on walking
    // through the rows.
    activateWindow();
    mainDBGrid->view()->setFocus(Qt::OtherFocusReason);
}

void MainWindow::mainDBGridKeyUp(int key)
{
    fillCellPanel();
    // Up and Down act like a click once a card exists, even a hidden one, so the current contact
    // keeps up with the row. Without a card they just refresh the line under the grid.
    if (m_cardLink && m_cardLink->exists() && (key == Qt::Key_Up || key == Qt::Key_Down))
        mainDBGridClick();
}

// Enter opens the current row's contact in the card.
void MainWindow::mainDBGridKeyDown(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    if (!gridOpen() || gridContactId() <= 0)
        return;
    runCommand([this] { mainDBGridDblClick(); });
}

// A row change after the card lost the focus (or while the user works in
// the grid) shows the new contact in the card, which keeps its tab and place.
void MainWindow::mainDBGridChangeNode()
{
    // Row changes made by the program, with neither flag set, leave the card alone; otherwise a
    // refresh of the grid could switch the contact being looked at.
    if (!cardJustDeactivated && !gridInputActive)
        return;
    // The flag is used up by the first row change after the card lost the focus. Later changes
    // pass on gridInputActive alone.
    cardJustDeactivated = false;
    const int id = int(gridContactId());
    if (m_cardLink && m_cardLink->showing() && id > 0)
        runCommand([&] { m_cardLink->refill(id); });
}

// Rows may be dragged out of an open, writable folder (or out of a filter
// result, when no folder is focused).
void MainWindow::mainDBGridMouseDown()
{
    QTreeWidgetItem* folder = focusedFolder();
    // A folder with "1" in viewColDen and "0" or nothing in viewColReadOnly allows dragging.
    // Anything but "1" in the first, or "1" in the second, forbids it.
    const bool allowed = !folder || (folder->text(viewColDen) == QLatin1String("1")
                                     && folder->text(viewColReadOnly) != QLatin1String("1"));
    // The view's own property holds the answer; eventFilter reads it back when the mouse has moved
    // far enough.
    mainDBGrid->view()->setDragEnabled(allowed);
    fillCellPanel();
}

// ---------------------------------------------------------------- drawing and colour marks

void MainWindow::readEditFieldColors()
{
    Registry reg(QStringLiteral("frmEditFields"));
    rowColorFrom = rowColor(reg.readString(QStringLiteral("beBegin")));
    rowColorTo = rowColor(reg.readString(QStringLiteral("beEnd")));
    // The colours are read while cells are painted, so a repaint is enough and the rows need not
    // be loaded again.
    mainDBGrid->view()->viewport()->update();
}

// Called for a cell while it is painted. The layers go from weak to strong: stripe, colour mark,
// selection, focus; each later step may overwrite the background set by an earlier one, so their
// order matters.
void MainWindow::mainDBGridCustomDrawCell(GridView::CellStyle& cell) const
{
    const QColor highlight = mainDBGrid->palette().color(QPalette::Highlight);
    if (!cell.selected) {
        // The stripe follows the place on the screen, not the row in the source, so that colours
        // alternate after sorting too: places 0 and 2 take rowColorFrom, 1 and 3 take rowColorTo.
        const int pos = mainDBGrid->gridModel()->displayPosition(cell.sourceRow);
        cell.background = pos % 2 == 0 ? rowColorFrom : rowColorTo;
    }
    bool marked = false;
    try {
        // An empty mark and "0" both mean no mark; "0" is what pmColorDeleteClick stores.
        const QString mark = mainGridModel->value(cell.sourceRow, QStringLiteral("UserColor")).toString().trimmed();
        if (!mark.isEmpty() && mark != QLatin1String("0")) {
            marked = true;
            // On a selected row the highlight replaces the mark's colour, so the selection stays
            // visible among marked rows.
            if (cell.selected) {
                cell.foreground = QColor(Qt::white);
                cell.background = highlight;
                cell.bold = false;
            } else {
                cell.bold = true;
                cell.background = rowColor(mark);
            }
        }
    } catch (const std::exception& err) {
        // An exception must not travel through Qt's painting code, so a failed read is logged and
        // the cell is drawn without its mark.
        qCWarning(lcShell) << Q_FUNC_INFO << err.what();
    }
    if (cell.selected && !marked) {
        // White text is used on the highlight colour alone; a background supplied by the caller
        // gets black text.
        const QColor bg = cell.background.isValid() ? cell.background : highlight;
        cell.foreground = bg == highlight ? QColor(Qt::white) : QColor(Qt::black);
    }
    // Comes last, so the focused cell stands out over stripe, mark and selection alike. The text
    // colour chosen above stays.
    if (cell.focused)
        cell.background = colorcodec::fromBgr(9064706);
}

void MainWindow::setColorMarks(const QString& color)
{
    // The marks of all the chosen rows are stored together or not at all;
    // a refusal ends the command with its reason.
    {
        db::Transaction tr(mainADOConnection);
        db::Query q(mainADOConnection, QStringLiteral("exec InsertUserColor :@id_contacts, :@Color"));
        // The selection is given in source rows, which is the numbering contactAt is called with;
        // display positions would differ once the grid is sorted.
        for (int row : mainDBGrid->selectedSourceRows()) {
            q.setParam(QStringLiteral("id_contacts"), mainGridModel->contactAt(row));
            q.setParam(QStringLiteral("Color"), color);
            q.execSQL();
        }
        tr.commit();
    }
    // Stands outside the block so that the transaction has ended before the grid reads the marks
    // again.
    tbRefreshGridClick();
}

void MainWindow::pnColorInsClick()
{
    if (!gridOpen())
        return;
    const QColor c = QColorDialog::getColor(Qt::white, this);
    // An invalid colour means that the dialog was cancelled, and the marks stay as they are.
    if (!c.isValid())
        return;
    setColorMarks(QString::number(colorcodec::toBgr(c)));
}

void MainWindow::pmColorDeleteClick()
{
    if (!gridOpen())
        return;
    setColorMarks(QStringLiteral("0"));
}

void MainWindow::pmMainGridPopup()
{
    // Asks for the keys held at this moment rather than at the last event handled, so the item
    // shows just when Ctrl is down as the menu opens.
    menuItem(QStringLiteral("pmObject"))->setVisible(QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);
    const bool rows = gridHasRows();
    // The caption of pmCut doubles as the state: while it reads "Вставить", cut contacts are
    // waiting to be pasted.
    const bool pastePending = menuItem(QStringLiteral("pmCut"))->text() == QLatin1String("Вставить");
    // The search goes down into submenus, so the items of pmColor are switched too. Objects
    // without a name, such as the separator, are passed over.
    for (QAction* a : pmMainGrid->findChildren<QAction*>()) {
        if (a->objectName().isEmpty())
            continue;
        // An empty folder has no rows but may be the very place to paste into, so pasting and its
        // cancelling stay enabled there.
        const bool keep = pastePending && (a->objectName() == QLatin1String("pmCut") || a->objectName() == QLatin1String("pmRedo"));
        a->setEnabled(rows || keep);
    }
}

QString MainWindow::pmObjectText() const
{
    QString text = QStringLiteral("Объект в базе.\rТаблица: Contacts");
    const int column = mainDBGrid->focusedColumn();
    if (column >= 0) {
        QString field = mainDBGrid->columnName(column);
        // The # sign is dropped from the name shown, so a column A#1 is reported as A1.
        if (field.contains(QLatin1Char('#')))
            field.remove(QLatin1Char('#'));
        text += QStringLiteral("\rПоле: [") + field + QStringLiteral("] (наименование в интерфейсе \"")
                + mainDBGrid->columnCaption(column) + QStringLiteral("\")");
    }
    return text;
}

void MainWindow::pmObjectClick()
{
    shared::showMessage(pmObjectText());
}

// The item has already changed its tick.
void MainWindow::mmScrollMainTableClick()
{
    const bool ticked = menuItem(QStringLiteral("mmScrollMainTable"))->isChecked();
    // The tick means the wheel is switched off, hence the registry value "No" holding "1" for a
    // ticked item.
    mainGridWheelOff = ticked;
    Registry(QStringLiteral("TypeScrollMainTable")).writeString(QStringLiteral("No"), ticked ? QStringLiteral("1") : QStringLiteral("0"));
}

void MainWindow::mmScrollBarClick()
{
    QAction* item = menuItem(QStringLiteral("mmScrollBar"));
    // The question comes just when scrolling is being switched on; switching it off goes straight
    // to the registry write.
    if (item->isChecked()
        && askUser(QStringLiteral("При включенной прокрутке обнуляется свойство \"Якорь\" карточки. "
                                         "Вы уверены, что желаете продолжить?"),
                          MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, QStringLiteral("Прокрутка"))
               != Answer::Ok) {
        // The tick had already changed by itself, so a refusal has to put it back. The return
        // comes before the registry write, which leaves the stored value untouched.
        item->setChecked(false);
        return;
    }
    const bool ticked = item->isChecked();
    Registry(QStringLiteral("TypeDoScrollBar")).writeString(QStringLiteral("Yes"), ticked ? QStringLiteral("1") : QStringLiteral("0"));
    // The argument is the inverse of the tick: scrolling switched on passes false.
    if (m_cardLink)
        m_cardLink->scrollingChanged(!ticked);
}

void MainWindow::miContClick()
{
    // A value that was never written reads as empty and leaves the item unticked, like "0". Other
    // text ticks it. The tick is read anew each time the submenu opens.
    const QString v = Registry(QStringLiteral("TypeDoScrollBar")).readString(QStringLiteral("Yes"));
    menuItem(QStringLiteral("mmScrollBar"))->setChecked(!v.isEmpty() && v != QLatin1String("0"));
}
