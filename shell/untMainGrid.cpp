// The main window's contacts grid: its columns per user, loading a folder,
// the refresh that returns to the same contact, row colours and colour marks,
// the status text and the layout; opening the card and creating contacts.
#include "shell/untMain.h"

#include "platform/registry/Registry.h"
#include "platform/widgets/CWindowThread.h"
#include "platform/widgets/ColorCodec.h"
#include "platform/widgets/DateCodec.h"
#include "platform/widgets/TImageList.h"
#include "shell/Abort.h"
#include "shell/CardEventScript.h"
#include "shell/Swallow.h"
#include "shell/MainMenu.h"
#include "shell/untDMFunction.h"
#include "shell/Log.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QDrag>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <climits>

namespace {

// Columns of the folder tree. The id, Den and ReadOnly columns are hidden in buildWorkspace but
// hold the folder's data as text: other methods read the folder number with text(colId).toInt()
// and compare the two flags with "0" and "1". Reordering the numbers means changing the header
// labels set there as well.
constexpr int colId = 0, colName = 1, colDen = 2, colReadOnly = 3, colCount = 4;
// Marks a drag as one that carries contacts of the grid. eventFilter puts it on the drag it starts
// and asks for it before the tree accepts a drag or a drop, so files or text dragged over the tree
// are refused.
const QString kContactsMime = QStringLiteral("application/x-tarvix-contacts");

// A row colour written as a colour name or number; white when it is neither.
QColor rowColor(const QString& text)
{
    const QColor c = colorcodec::fromName(text);
    return c.isValid() ? c : QColor(Qt::white);
}

QIcon standardIcon(QStyle::StandardPixmap p)
{
    return QApplication::style()->standardIcon(p);
}

} // namespace

// ---------------------------------------------------------------- model

QVariant TMainGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // A caption is looked up by the lower-cased column name, because BeginRestructionTable stores
    // its keys that way. Columns without a caption, vertical headers and other roles fall through
    // to the base class. Qt::UserRole gives the raw column name whatever caption is shown.
    if (orientation == Qt::Horizontal && result()) {
        const QString name = result()->columnName(section);
        if (role == Qt::UserRole)
            return name;
        if (role == Qt::DisplayRole) {
            const auto it = m_captions.constFind(name.toLower());
            if (it != m_captions.constEnd())
                return it.value();
        }
    }
    return db::ResultModel::headerData(section, orientation, role);
}

// The server gives a folder's rows in no particular order (an edited
// contact would come last): they are shown by contact number.
void TMainGridModel::setResultByNumber(db::ResultPtr result)
{
    // The result goes into the model first, in the order the server sent it; a row order is laid
    // over it afterwards and only when it is needed. A result that is null, lacks id_contacts or
    // has fewer than two rows stays as it came.
    setResult(result);
    const int col = result ? result->columnIndex(QStringLiteral("id_contacts")) : -1;
    if (col < 0 || result->rowCount() < 2)
        return;
    const int n = result->rowCount();
    std::vector<std::pair<qint64, int>> keys(static_cast<size_t>(n));
    bool ordered = true;
    for (int r = 0; r < n; ++r) {
        // Each key pairs the contact number with the row it came from. A null number becomes the
        // smallest possible value and so sorts to the top. The same pass notes whether the keys
        // already ascend: for 5, 9, 7 the comparison of 9 with 7 clears the flag.
        keys[size_t(r)] = {result->isNull(r, col) ? LLONG_MIN : result->text(r, col).toLongLong(), r};
        ordered = ordered && (r == 0 || keys[size_t(r - 1)].first <= keys[size_t(r)].first);
    }
    if (ordered)
        return;
    // The sort is stable, so rows with the same contact number keep the order in which the server
    // sent them.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> order(static_cast<size_t>(n));
    // Place r receives the result row that holds the r-th smallest number. For the contacts 5, 9,
    // 7 the sorted keys are (5,0), (7,2), (9,1), which gives the order 0, 2, 1.
    for (int r = 0; r < n; ++r)
        order[size_t(r)] = keys[size_t(r)].second;
    setRowOrder(std::move(order));
}

// Looks only at the rows the model holds now. In a partially loaded folder -1 therefore means "not
// among the rows read so far"; LocateContact goes on to fetch further blocks. The wanted number is
// turned into text once, so the cells are compared without converting each of them.
int TMainGridModel::rowOfContact(qint64 idContacts) const
{
    const int col = columnIndex(QStringLiteral("id_contacts"));
    if (col < 0)
        return -1;
    const QString wanted = QString::number(idContacts);
    const int n = rowCount();
    for (int row = 0; row < n; ++row)
        if (!isNull(row, col) && text(row, col) == wanted)
            return row;
    return -1;
}

// Zero stands for "no contact": no id_contacts column, a row outside the model (-1 included) or a
// null number. Callers rely on this and test the answer with > 0 instead of checking the row
// themselves.
qint64 TMainGridModel::contactAt(int row) const
{
    const int col = columnIndex(QStringLiteral("id_contacts"));
    if (col < 0 || row < 0 || row >= rowCount() || isNull(row, col))
        return 0;
    return text(row, col).toLongLong();
}

// ---------------------------------------------------------------- building

void TfrmMain::buildWorkspace(QWidget* left, QWidget* right)
{
    // The left panel must already have a QVBoxLayout, since the cast does not check it. The tool
    // bars leftToolBar and tbMainGrid, the menu pmMainGrid and the buttons tbPhone and tbPostQuery
    // are used below without being created here, so they must exist before this method runs.
    auto* leftLay = static_cast<QVBoxLayout*>(left->layout());
    leftTreeList = new TTreeList(left);
    leftTreeList->setObjectName(QStringLiteral("leftTreeList"));
    leftTreeList->setColumnCount(5);
    leftTreeList->setHeaderLabels({QString(), QStringLiteral("Структура контактов"), QString(), QString(),
                                   QStringLiteral("Кол.")});
    leftTreeList->setColumnHidden(colId, true);
    leftTreeList->setColumnHidden(colDen, true);
    leftTreeList->setColumnHidden(colReadOnly, true);
    leftTreeList->setTreePosition(colName);   // the hierarchy is drawn in the name column
    leftTreeList->header()->setSectionResizeMode(colName, QHeaderView::Stretch);
    leftTreeList->header()->setSortIndicator(colName, Qt::AscendingOrder);
    leftTreeList->header()->setSortIndicatorShown(true);
    leftTreeList->header()->setSectionsClickable(true);
    leftTreeList->setContextMenuPolicy(Qt::CustomContextMenu);
    leftTreeList->setAcceptDrops(true);
    leftTreeList->viewport()->setAcceptDrops(true);
    // Without mouse tracking Qt sends move events only while a button is held, and the event
    // filter would pass leftTreeListMouseMove nothing while the pointer merely hovers over the
    // tree.
    leftTreeList->setMouseTracking(true);

    // Images 0 folder, 1 leaf, 3 open folder, 8 closed to the user, 9 read-only leaf.
    ImageListTree = new TImageList;
    // The position in this array is the image index, so the ten entries must keep their places.
    // The folder pictures at 2 and 4 to 7 also hold numbers: removing one of them would shift the
    // pictures that have to stand at 8 and 9.
    const QStyle::StandardPixmap pictures[] = {
        QStyle::SP_DirClosedIcon, QStyle::SP_FileIcon,     QStyle::SP_DirIcon,          QStyle::SP_DirOpenIcon,
        QStyle::SP_DirIcon,       QStyle::SP_DirIcon,      QStyle::SP_DirIcon,          QStyle::SP_DirIcon,
        QStyle::SP_MessageBoxCritical, QStyle::SP_FileDialogInfoView,
    };
    for (QStyle::StandardPixmap p : pictures)
        ImageListTree->Add(standardIcon(p));
    leftTreeList->setImages(ImageListTree);
    leftTreeList->setImageIndexFn([this](const QTreeWidgetItem* node, bool) { return leftTreeListGetImageIndex(node); });
    leftTreeList->setCompareFn([this](const QTreeWidgetItem* a, const QTreeWidgetItem* b, int column) {
        return leftTreeListCompare(a, b, column);
    });
    leftLay->addWidget(leftTreeList, 1);
    leftLay->addWidget(leftToolBar);

    // The tree's tool bar and popup menu.
    pmLeftTree = new QMenu(this);
    pmLeftTree->setObjectName(QStringLiteral("pmLeftTree"));
    // One row describes a command twice over: as a button of the tree's tool bar and as an item of
    // its popup menu. Both are connected to the same function, so they cannot drift apart in
    // behaviour.
    struct TreeCommand {
        const char* button;
        const char* hint;
        const char* item;
        const char* caption;
        void (TfrmMain::*handler)();
    };
    const TreeCommand commands[] = {
        {"ToolButton1", "Обновить дерево", "imRT", "Обновить дерево", nullptr},
        {"btnAddChild", "Добавление ветки на уровень ниже", "imAddVT", "Добавить ветку", &TfrmMain::AddVetkaTree},
        {"btnDelete", "Удалить ветку", "DeleteTree", "Удалить ветку", nullptr},
        {"btnCopy", "Переименовать ветку", "miEditTree", "Переименовать ветку", &TfrmMain::EditTree},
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
        // A row with a handler calls that method. A row without one is told apart by its button
        // name, and the last branch takes whatever name is left: a new row with a null handler and
        // no branch of its own would expand the whole tree.
        if (c.handler) {
            // The member pointer is copied into the lambda. The table is a local array and c a
            // reference into it; both are gone by the time the user clicks.
            run = [this, h = c.handler] { (this->*h)(); };
        } else if (name == QLatin1String("ToolButton1")) {
            run = [this] {
                // Qt keeps override cursors on a stack, so each one set has to be taken off again.
                // The catch block restores the cursor before it passes the error on; otherwise a
                // failed refresh would leave the whole program with the wait cursor.
                QApplication::setOverrideCursor(Qt::WaitCursor);
                try {
                    RefreshTree();
                } catch (...) {
                    QApplication::restoreOverrideCursor();
                    throw;
                }
                QApplication::restoreOverrideCursor();
            };
        } else if (name == QLatin1String("btnDelete")) {
            run = [this] { swallow([this] { DeleteTreeNodes(FocusedFolder()); }); };
        } else if (name == QLatin1String("btnFullCollapse")) {
            run = [this] { leftTreeList->collapseAll(); };
        } else {
            run = [this] { leftTreeList->expandAll(); };
        }
        connect(button, &QAction::triggered, this, run);
        connect(item, &QAction::triggered, this, run);
    }
    QAction* dragDrop = leftToolBar->addAction(QStringLiteral("Драг-энд-дроп в дереве"));
    dragDrop->setObjectName(QStringLiteral("tbDragDrop"));
    dragDrop->setCheckable(true);
    // The flag has the opposite sense of the button: pressed means dragging is allowed. It hangs
    // on toggled rather than triggered, so that unticking the button from code, as myShowContacts
    // does, also switches dragging off.
    connect(dragDrop, &QAction::toggled, this, [](bool pressed) { TreeDragOff = !pressed; });
    QAction* countVisible = leftToolBar->addAction(QStringLiteral("Столбец с количеством"));
    countVisible->setObjectName(QStringLiteral("tbCountVisible"));
    connect(countVisible, &QAction::triggered, this, [this] {
        leftTreeList->setColumnHidden(colCount, !leftTreeList->isColumnHidden(colCount));
    });

    // The grid.
    auto* rightLay = new QVBoxLayout(right);
    rightLay->setContentsMargins(0, 0, 0, 0);
    pnlBase = new QWidget(right);
    pnlBase->setObjectName(QStringLiteral("pnlBase"));
    rightLay->addWidget(pnlBase);
    mainDBGrid = new TGridView(right);
    mainDBGrid->setObjectName(QStringLiteral("mainDBGrid"));
    mainDBGrid->view()->setObjectName(QStringLiteral("mainDBGridView"));
    mainDBGrid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mainGridModel = new TMainGridModel(this);
    mainDBGrid->setModel(mainGridModel);
    rightLay->addWidget(mainDBGrid, 1);
    pnlBottom = new QLabel(right);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    rightLay->addWidget(pnlBottom);
    tbMainGrid->setParent(right);
    rightLay->addWidget(tbMainGrid);

    auto* refresh = new TToolButton(QStringLiteral("tbRefreshGrid"), nullptr, tbMainGrid);
    refresh->setText(QStringLiteral("Обновить таблицу"));
    refresh->setToolTip(QStringLiteral("Обновить таблицу"));
    gridToolButtons << refresh;
    connect(refresh, &QToolButton::clicked, this, &TfrmMain::tbRefreshGridClick);
    connect(toolButton(QStringLiteral("tbPhone")), &QToolButton::clicked, this, &TfrmMain::tbPhoneClick);
    connect(toolButton(QStringLiteral("tbPostQuery")), &QToolButton::clicked, this, &TfrmMain::tbPostQueryClick);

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
    connect(chooser, &QAction::triggered, this, [this] { mainDBGrid->setColumnChooserVisible(true); });
    // The export is joined by the part of the program that writes spreadsheets.
    QAction* exportGrid = pmMainGrid->addAction(QStringLiteral("Экспорт в электронную таблицу"));
    exportGrid->setObjectName(QStringLiteral("pmExportGrid"));
    connect(ins, &QAction::triggered, this, &TfrmMain::pnColorInsClick);
    connect(del, &QAction::triggered, this, &TfrmMain::pmColorDeleteClick);
    connect(object, &QAction::triggered, this, &TfrmMain::pmObjectClick);

    // The query is created with the folder statement but not opened. Until a folder is loaded
    // GridOpen answers false, and the methods that need rows return early or count none.
    qryMainGrid = std::make_unique<db::Query>(mainADOConnection, FolderStatement());
    // The maximum over all roles of the user means that one role with the right is enough: roles
    // with Edit_Tree 0, 0 and 1 give ACCESS 1. For a user without matching rows the aggregate
    // still returns one row, with a null in it.
    qryAccTree = std::make_unique<db::Query>(
        mainADOConnection, QStringLiteral("select max(cast(Edit_Tree as int)) as ACCESS from tUserTree where id_role in "
                                          "(select id_role from tuserRole where id_user=:@id_user)"));
    // Both stripe colours start out white, so the rows look alike until ReadEditFieldColors has
    // read the user's choice from the registry.
    RowColorBegin = RowColorEnd = QColor(Qt::white);
}

void TfrmMain::connectWorkspace()
{
    // For a scroll area Qt gives the menu position in the coordinates of the viewport, hence the
    // conversion through viewport() and not through the tree itself. Without a popup menu a right
    // click does nothing.
    connect(leftTreeList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (leftTreeListPopup)
            leftTreeListPopup->popup(leftTreeList->viewport()->mapToGlobal(pos));
    });
    connect(leftTreeList, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { leftTreeListChangeNode(current); });
    connect(leftTreeList->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        // Only the name and the count can be sorted by; a click on another header section is
        // ignored.
        if (column != colName && column != colCount)
            return;
        if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) {
            // Ctrl takes the sort away: the folders show in their stored order.
            m_treeSortColumn = -1;
            leftTreeList->header()->setSortIndicator(-1, Qt::AscendingOrder);
            swallow([this] { RefreshTree(); });
            return;
        }
        const Qt::SortOrder order = m_treeSortColumn == column && leftTreeList->header()->sortIndicatorOrder() == Qt::AscendingOrder
                                        ? Qt::DescendingOrder
                                        : Qt::AscendingOrder;
        m_treeSortColumn = column;
        leftTreeList->sortItems(column, order);
        leftTreeList->header()->setSortIndicator(column, order);
    });
    // Mouse, drag and drop events of an item view arrive at its viewport, not at the view, so the
    // filter has to be installed there.
    leftTreeList->viewport()->installEventFilter(this);
    connect(TimerTree, &QTimer::timeout, this, &TfrmMain::TimerTreeTimer);
    TimerTree->stop();

    connect(tMainGriedInterval, &QTimer::timeout, this, &TfrmMain::tMainGriedIntervalTimer);
    QTreeView* view = mainDBGrid->view();
    connect(view, &QAbstractItemView::clicked, this, [this] { mainDBGridClick(); });
    connect(view, &QAbstractItemView::doubleClicked, this, [this] { mainDBGridDblClick(); });
    connect(mainDBGrid, &TGridView::currentRowChanged, this, [this] { mainDBGridChangeNode(); });
    connect(mainDBGrid->gridModel(), &TGridModel::sortingChanged, this, &TfrmMain::GridSortingChanged);
    // A rebuild of the rows is also a moment to store the sort and the grouping. The flag keeps
    // out the rebuilds that ApplyGridSort causes itself; CaptureGridSort in turn writes nothing
    // when the stored layout already matches.
    connect(mainDBGrid->gridModel(), &TGridModel::rowsRebuilt, this, [this] {
        if (!ApplyingGridSort)
            CaptureGridSort();
    });
    connect(menuItem(QStringLiteral("mmPanelV")), &QAction::triggered, this, &TfrmMain::mmPanelVClick);
    // The grid needs the filter in two places: key events go to the view, which has the focus,
    // while mouse and context-menu events go to its viewport. eventFilter tells the two apart by
    // the watched object.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    view->setDragEnabled(true);
    mainDBGrid->setCellStyleHook([this](TGridView::CellStyle& cell) { mainDBGridCustomDrawCell(cell); });

    connect(pmMainGrid, &QMenu::aboutToShow, this, &TfrmMain::pmMainGridPopup);
    connect(menuItem(QStringLiteral("miShowContacts")), &QAction::triggered, this, &TfrmMain::miShowContactsClick);
    connect(menuItem(QStringLiteral("miNewCont")), &QAction::triggered, this, &TfrmMain::miNewContClick);
    connect(menuItem(QStringLiteral("mmReopenContacts")), &QAction::triggered, this, &TfrmMain::mmReopenContactsClick);
    connect(menuItem(QStringLiteral("miOpderClick")), &QAction::triggered, this, &TfrmMain::OrderFieldClick);
    connect(menuItem(QStringLiteral("mmScrollMainTable")), &QAction::triggered, this, &TfrmMain::mmScrollMainTableClick);
    connect(menuItem(QStringLiteral("mmScrollBar")), &QAction::triggered, this, &TfrmMain::mmScrollBarClick);
    // The tick of the scrolling item is read from the registry each time this submenu opens, see
    // miContClick.
    if (QMenu* cont = menuItem(QStringLiteral("miCont"))->menu())
        connect(cont, &QMenu::aboutToShow, this, &TfrmMain::miContClick);
    ConnectMoveCommands();
    ConnectFilterCommands();
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    // Serves three objects: the tree's viewport, the grid's viewport and the grid view. Returning
    // false lets Qt go on handling the event, returning true ends it here. The pointer tests come
    // first because viewport() and view() must not be called before the widgets have been built.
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
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases. A drag
            // is accepted when it carries grid contacts and leftTreeListDragOver agrees to the
            // item under the pointer, which is null over empty space.
            auto* e = static_cast<QDragMoveEvent*>(event);
            if (e->mimeData()->hasFormat(kContactsMime)
                && leftTreeListDragOver(leftTreeList->itemAt(e->position().toPoint()), e->source()))
                e->acceptProposedAction();
            else
                e->ignore();
            // The event ends here in both cases; otherwise the tree's own drag handling would run
            // afterwards and could change the answer just given.
            return true;
        }
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            QTreeWidgetItem* target = leftTreeList->itemAt(e->position().toPoint());
            // The test is made again on dropping, with the item that lies under the pointer at
            // that moment. The data of the drag is not read here: leftTreeListDragDrop receives
            // the target folder only.
            if (e->mimeData()->hasFormat(kContactsMime) && leftTreeListDragOver(target, e->source())) {
                e->acceptProposedAction();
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
            // Runs before the view itself sees the press, so the drag permission it sets for the
            // focused folder already holds for this very press. The position is remembered as the
            // point from which the drag distance is measured, and only the left button can begin a
            // drag.
            mainDBGridMouseDown();
            m_gridPressed = e->button() == Qt::LeftButton;
            m_gridPressPos = e->position().toPoint();
            break;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (!m_gridPressed || !(e->buttons() & Qt::LeftButton))
                break;
            // Short moves with the button held are swallowed, so the view does not start selecting
            // rows or a drag of its own in the meantime. With a start distance of 10, a move by 3
            // across and 4 down adds up to 7 and is still taken as part of the click.
            if ((e->position().toPoint() - m_gridPressPos).manhattanLength() < QApplication::startDragDistance())
                return true;
            // Cleared before the drag begins, so one press starts at most one drag. When dragging
            // is forbidden the branch below leaves the switch, and this and the later moves reach
            // the view as ordinary mouse moves.
            m_gridPressed = false;
            if (!mainDBGrid->view()->dragEnabled())
                break;
            mainDBGridStartDrag();
            mainDBGridDragOver();
            auto* drag = new QDrag(mainDBGrid->view());
            auto* mime = new QMimeData;
            mime->setData(kContactsMime, DraggedContactIds.join(QLatin1Char(',')).toLatin1());
            drag->setMimeData(mime);
            // exec returns only when the contacts have been dropped or the drag was cancelled, and
            // mainDBGridEndDrag therefore runs after either outcome. The drag object takes over
            // the mime data, so neither is deleted here.
            drag->exec(Qt::MoveAction);
            mainDBGridEndDrag();
            return true;
        }
        case QEvent::MouseButtonRelease:
            m_gridPressed = false;
            break;
        case QEvent::ContextMenu: {
            auto* e = static_cast<QContextMenuEvent*>(event);
            // A group's footer row is left to the view's own context-menu handling. Everywhere
            // else, empty space below the rows included, the grid's popup menu opens.
            const QModelIndex idx = mainDBGrid->view()->indexAt(e->pos());
            if (idx.isValid() && idx.data(TGridModel::RowKindRole).toInt() == TGridModel::GroupFooterRow)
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
        // The release of the key is used, not the press: by then the view has moved its current
        // row, so the status text and the card follow the new row. Returning false leaves the
        // event to the view as well.
        mainDBGridKeyUp(static_cast<QKeyEvent*>(event)->key());
        return false;
    }
    if (mainDBGrid && watched == mainDBGrid->view() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Both Enter keys are consumed here, so the view does not react to them a second time.
        // Every other key goes on to the base class and from there to the view.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            mainDBGridKeyDown(key);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- columns

void TfrmMain::BeginRestructionTable()
{
    // Builds GridColumns from the user's settings and then puts them on the result being shown.
    // The order matters: captions and the stored sort are set before the columns are applied, and
    // the current contact is noted before and found again after. The sort read here takes effect
    // when rows are next opened.
    ReadEditFieldColors();
    db::Query fields(mainADOConnection, QStringLiteral("exec SELECT_FIELDS_USER :@id_user"));
    fields.setParam(QStringLiteral("id_user"), CurrentUserId);
    fields.open();
    struct Row {
        QString field, caption, type;
        int width, index;
        bool visible;
    };
    QList<Row> rows;
    for (fields.first(); !fields.eof(); fields.next())
        rows << Row{fields.fieldByName(QStringLiteral("field")).toString().trimmed(),
                    fields.fieldByName(QStringLiteral("field_name")).toString(),
                    fields.fieldByName(QStringLiteral("ColumnType")).toString(),
                    fields.fieldByName(QStringLiteral("ColumnWidth")).toInt(),
                    fields.fieldByName(QStringLiteral("ColumnIndex")).toInt(),
                    fields.fieldByName(QStringLiteral("ColumnVisible")).toInt() != 0};
    // Fields with the same stored index keep the order in which the procedure returned them.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.index < b.index; });

    // What the number column gets when the user has no row in IdContactsWidth or the table cannot
    // be read: first place, 50 wide and visible. An error in the block below is swallowed, so it
    // does not stop the other columns from being set up.
    int numberIndex = 0, numberWidth = 50;
    bool numberVisible = true;
    swallow([&] {
        db::Query q(mainADOConnection, QStringLiteral("select * from IdContactsWidth where id_user=:@id_user"));
        q.setParam(QStringLiteral("id_user"), CurrentUserId);
        q.open();
        if (!q.isEmpty()) {
            numberIndex = q.fieldByName(QStringLiteral("ColIndex")).toInt();
            numberWidth = q.fieldByName(QStringLiteral("W")).toInt();
            numberVisible = q.fieldByName(QStringLiteral("Visible")).toInt() != 0;
        }
    });

    QList<TGridColumnDef> columns;
    QStringList plain;
    db::Query guide(mainADOConnection, QStringLiteral("SELECT GUIDE FROM FIELD_NAME WHERE Field=:@Field"));
    for (const Row& r : rows) {
        // The contact number does not come from this list. It has its own stored settings and is
        // inserted further down, so taking it here too would give the column twice.
        if (r.field.compare(QLatin1String("id_contacts"), Qt::CaseInsensitive) == 0)
            continue;
        guide.setParam(QStringLiteral("Field"), r.field);
        guide.open();
        // A field marked as a guide appears in the result under its name with a leading "#". A
        // guide field City therefore becomes the column "#City", and ApplyGridColumns looks for it
        // under that name. A field unknown to FIELD_NAME counts as a plain one.
        const bool isGuide = !guide.isEmpty() && guide.fieldByName(QStringLiteral("GUIDE")).toInt() != 0;
        // Names are compared in lower case: of Phone and phone only the one with the lower index
        // is kept.
        if (plain.contains(r.field.toLower()))
            continue;
        plain << r.field.toLower();
        TGridColumnDef c;
        c.field = isGuide ? QStringLiteral("#") + r.field : r.field;
        c.caption = r.caption;
        c.width = r.width;
        c.index = r.index;
        c.visible = r.visible;
        c.isDate = r.type == QLatin1String("DateEdit");
        columns << c;
    }
    TGridColumnDef number;
    number.field = QStringLiteral("id_contacts");
    number.caption = QStringLiteral("№");
    // A stored width of 0 would make the number column impossible to see, so it is replaced by 50.
    number.width = numberWidth == 0 ? 50 : numberWidth;
    number.index = numberIndex;
    number.visible = numberVisible;
    // The stored place is forced into the present list. With 8 user columns, a stored 12 puts the
    // number at 8, the end, and a negative value puts it at 0; without this the insertion could go
    // out of range.
    columns.insert(qBound(0, numberIndex, int(columns.size())), number);
    // The colour mark of a contact is part of the result but not for reading: the column stays
    // hidden, and ApplyGridColumns keeps it out of the chooser. mainDBGridCustomDrawCell reads its
    // value by this name.
    TGridColumnDef color;
    color.field = QStringLiteral("UserColor");
    color.caption = QStringLiteral("UserColor");
    color.width = 10;
    color.visible = false;
    columns << color;
    // A user may have hidden every field. The contact number is then switched on, so that the grid
    // never comes up without a single column.
    bool anyVisible = false;
    for (const TGridColumnDef& c : columns)
        anyVisible = anyVisible || c.visible;
    if (!anyVisible)
        for (TGridColumnDef& c : columns)
            if (c.field == QLatin1String("id_contacts"))
                c.visible = true;
    GridColumns = columns;

    // The column chooser offers the number and the user's fields in the
    // order of the card's elements.
    CardFieldOrder.clear();
    swallow([&] {
        db::Query q(mainADOConnection, QStringLiteral("select Field from contacts_design where id_user=:@id_user "
                                                      "and Field is not null order by id"));
        q.setParam(QStringLiteral("id_user"), CurrentUserId);
        q.open();
        for (; !q.eof(); q.next()) {
            const QString f = q.fieldByName(QStringLiteral("Field")).toString().trimmed().toLower();
            if (!CardFieldOrder.contains(f))
                CardFieldOrder << f;
        }
    });

    QHash<QString, QString> captions;
    for (const TGridColumnDef& c : GridColumns)
        captions.insert(c.field.toLower(), c.caption);
    // The keys are lower-cased and keep the "#" of guide columns, exactly as headerData looks them
    // up.
    mainGridModel->setCaptions(captions);
    LoadGridSort();
    const qint64 current = GridContactId();
    ApplyGridColumns();
    if (current > 0)
        LocateContact(current);
}

// The user's columns in their order, widths and visibility; every other
// column of the result stays hidden.
void TfrmMain::ApplyGridColumns()
{
    // Works on the result being shown; with no columns in the model there is nothing to arrange
    // and GridColumns waits for the next result. Rows and data are not touched, only place, width
    // and visibility.
    const int count = mainGridModel->columnCount();
    if (count == 0)
        return;
    QList<int> order;
    QList<bool> known(count, false);
    for (const TGridColumnDef& c : GridColumns) {
        const int col = mainGridModel->columnIndex(c.field);
        // A user column that this result does not contain is passed over, and a column named twice
        // is placed once. A width of 0 leaves the column as wide as it is.
        if (col < 0 || known[col])
            continue;
        known[col] = true;
        order << col;
        mainDBGrid->setColumnVisible(col, c.visible);
        if (c.width > 0)
            mainDBGrid->setColumnWidth(col, c.width);
    }
    // Checked again although BeginRestructionTable has made sure of one visible column: a
    // particular result, such as that of a filter, may lack all the columns the user left visible.
    bool anyVisible = false;
    for (int col : order)
        anyVisible = anyVisible || mainDBGrid->isColumnVisible(col);
    for (int col = 0; col < count; ++col) {
        if (!known[col]) {
            order << col;
            mainDBGrid->setColumnVisible(col, false);
        }
    }
    if (!anyVisible) {
        const int number = mainGridModel->columnIndex(QStringLiteral("id_contacts"));
        if (number >= 0)
            mainDBGrid->setColumnVisible(number, true);
    }
    // The columns are set from left to right. For the order 2, 0, 1, column 2 goes to place 0,
    // then column 0 to place 1, then column 1 to place 2, and a later move does not disturb the
    // places already filled.
    for (int i = 0; i < order.size(); ++i)
        mainDBGrid->moveColumn(order[i], i);

    QList<int> choosable;
    const int number = mainGridModel->columnIndex(QStringLiteral("id_contacts"));
    if (number >= 0)
        choosable << number;
    QList<int> userColumns;
    for (const TGridColumnDef& c : GridColumns) {
        const int col = mainGridModel->columnIndex(c.field);
        // Leaves out the number, which already stands first, and UserColor, which the user is not
        // to switch on.
        if (col >= 0 && col != number && c.field.compare(QLatin1String("UserColor"), Qt::CaseInsensitive) != 0)
            userColumns << col;
    }
    // Gives the place of a column's field on the card, with the "#" removed and in lower case.
    // Fields that are not on the card get the largest number and go to the end in their former
    // order. With the card order phone, city, the columns #City, Note, Phone are offered as Phone,
    // #City, Note.
    auto cardPlace = [this](int col) {
        const QString field = mainDBGrid->columnName(col).remove(QLatin1Char('#')).toLower();
        const int at = CardFieldOrder.indexOf(field);
        return at < 0 ? INT_MAX : at;
    };
    std::stable_sort(userColumns.begin(), userColumns.end(), [&](int a, int b) { return cardPlace(a) < cardPlace(b); });
    mainDBGrid->setChooserColumns(choosable + userColumns);
}

// The widths, visibility and order the user gave the columns, kept for the
// next result.
void TfrmMain::CaptureGridColumns()
{
    // Runs before new rows are opened and before the layout is saved. Without a result there are
    // no widths to read, and before the columns have been loaded there is nothing to update; in
    // both cases the list stays as it is.
    if (mainGridModel->columnCount() == 0 || GridColumns.isEmpty())
        return;
    QList<QPair<int, TGridColumnDef>> placed;
    QList<TGridColumnDef> missing;
    for (TGridColumnDef c : GridColumns) {
        const int col = mainGridModel->columnIndex(c.field);
        // A column absent from the present result keeps its settings, but it has no visible place
        // and is therefore appended after the others.
        if (col < 0) {
            missing << c;
            continue;
        }
        c.width = mainDBGrid->columnWidth(col);
        c.visible = mainDBGrid->isColumnVisible(col);
        // The visual index is the place the user dragged the column to, and it becomes the sort
        // key. The numbers themselves are not kept: the order of the list is what ApplyGridColumns
        // follows.
        placed << qMakePair(mainDBGrid->header()->visualIndex(col), c);
    }
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    GridColumns.clear();
    for (const auto& p : placed)
        GridColumns << p.second;
    GridColumns << missing;
}

void TfrmMain::SaveMainTable()
{
    CaptureGridColumns();
    db::Query q(mainADOConnection, QStringLiteral(
        "update contacts_design set ColumnWidth=:@ColumnWidth, ColumnIndex=:@ColumnIndex, ColumnVisible=:@ColumnVisible "
        "where id_user=:@id_user and lower(field)=lower(:@field)"));
    for (int i = 0; i < GridColumns.size(); ++i) {
        const TGridColumnDef& c = GridColumns[i];
        // contacts_design knows a guide field by its bare name, so the leading "#" is taken off:
        // "#City" is saved as City.
        QString field = c.field;
        if (field.contains(QLatin1Char('#')))
            field.remove(0, 1);
        q.setParam(QStringLiteral("ColumnWidth"), c.width);
        // The index written is the place in GridColumns, which has just been put in the visual
        // order. The number and the colour column count as well, so the fields may get 1, 2, 4.
        // That does no harm, because BeginRestructionTable uses the indexes for sorting only.
        q.setParam(QStringLiteral("ColumnIndex"), i);
        q.setParam(QStringLiteral("ColumnVisible"), c.visible ? 1 : 0);
        q.setParam(QStringLiteral("id_user"), CurrentUserId);
        q.setParam(QStringLiteral("field"), field);
        q.execSQL();
    }
}

// ---------------------------------------------------------------- rows

bool TfrmMain::GridOpen() const
{
    // In a partially loaded folder qryMainGrid is closed, as the rows come from the cursor. It
    // still holds the statement and its parameters, though, and other methods go on reading them
    // to learn which folder is shown.
    return (qryMainGrid && qryMainGrid->isOpen()) || GridPartialLoading;
}

int TfrmMain::GridRowCount() const
{
    if (GridPartialLoading) {
        // Counted when first asked: the first rows are shown before.
        if (GridTotalRows < 0) {
            // -1 means not counted yet; the answer is then kept until the folder is opened or
            // closed again. Links whose contact no longer exists are not counted. The cast is
            // needed because this const method runs a statement on the window's connection.
            db::Query count(const_cast<db::Connection&>(mainADOConnection), QStringLiteral(
                "select count(distinct l.id_contacts) as KOL from linksTreeContacts l where l.id_tree = :@id_tree "
                "and exists (select 1 from Contacts k where k.id_contacts = l.id_contacts)"));
            count.setParam(QStringLiteral("id_tree"), qryMainGrid->paramValue(QStringLiteral("id_tree")));
            count.open();
            GridTotalRows = count.fieldByName(QStringLiteral("KOL")).toInt();
        }
        return GridTotalRows;
    }
    return GridOpen() ? qryMainGrid->recordCount() : 0;
}

// not used
int TfrmMain::GridRowPosition() const
{
    TGridModel* m = mainDBGrid->gridModel();
    return m->displayPosition(m->sourceRow(mainDBGrid->view()->currentIndex()));
}

bool TfrmMain::GridAtLastRow()
{
    // Not a const method, because answering may read another block. With 100 rows loaded and the
    // current row at 99, the next block is fetched; if it brings 100 more, 99 is compared with 199
    // and the answer is false. Only when nothing came does the row count as the last.
    TGridModel* m = mainDBGrid->gridModel();
    const int pos = GridRowPosition();
    if (pos < m->displayRowCount() - 1)
        return false;
    // A big folder: the next block, when there is one, holds the next row.
    if (m->canFetchMore(QModelIndex()))
        m->fetchMore(QModelIndex());
    return pos >= m->displayRowCount() - 1;
}

qint64 TfrmMain::GridContactId() const
{
    // The contact of the grid's current row, or 0 when nothing is open or no row is current.
    // Nearly every command of the grid starts from this number.
    return GridOpen() ? mainGridModel->contactAt(mainDBGrid->currentSourceRow()) : 0;
}

bool TfrmMain::LocateContact(qint64 idContacts)
{
    // Makes the contact's row current and tells whether it was found. On failure the current row
    // stays where it was. In a big folder a contact that is not there costs reading every
    // remaining block.
    int row = mainGridModel->rowOfContact(idContacts);
    // In a big folder the contact may lie in a block not read yet.
    TGridModel* m = mainDBGrid->gridModel();
    // The test for a positive number spares a big folder from being read to its end for 0, which
    // means no contact at all.
    while (row < 0 && idContacts > 0 && m->canFetchMore(QModelIndex())) {
        const int before = mainGridModel->rowCount();
        m->fetchMore(QModelIndex());
        const int after = mainGridModel->rowCount();
        // A fetch that brought no rows ends the search; otherwise the loop could go on for ever.
        // Only the rows added by the last fetch are looked through, since the earlier ones have
        // been searched already.
        if (after == before)
            break;
        for (int r = before; r < after && row < 0; ++r)
            if (mainGridModel->contactAt(r) == idContacts)
                row = r;
    }
    if (row < 0)
        return false;
    mainDBGrid->setCurrentSourceRow(row);
    return true;
}

void TfrmMain::treeFindLocalContact(qint64 idContacts)
{
    if (!GridOpen())
        return;
    // The selection is cleared first, so if the contact is not found no other row stays selected
    // in its place.
    mainDBGrid->view()->clearSelection();
    LocateContact(idContacts);
}

void TfrmMain::FindIdContacts(qint64 idContacts)
{
    // Nothing to do when the card already shows this contact; the folder and the grid are then
    // left alone.
    if (m_cardLink && m_cardLink->showing() && m_cardLink->shownContact() == idContacts)
        return;
    db::Query q(mainADOConnection, QStringLiteral("exec SELECT_CONTACTSFULL :@id_user, :@Field, :@Value, :@Guide"));
    q.setParam(QStringLiteral("id_user"), CurrentUserId);
    q.setParam(QStringLiteral("Field"), QStringLiteral("id_contacts"));
    q.setParam(QStringLiteral("Value"), QString::number(idContacts));
    q.setParam(QStringLiteral("Guide"), 0);
    q.open();
    // No row, or the procedure's failure row (0, 0, 0): nowhere to go.
    if (q.isEmpty() || q.fieldByName(QStringLiteral("id_contacts")).toLongLong() != idContacts)
        return;
    // The folder comes first: only when the tree has moved to it can the grid hold the contact's
    // row, which the next call looks for.
    treeFindContact(q.fieldByName(QStringLiteral("id_tree")).toInt());
    treeFindLocalContact(idContacts);
    // The card opens for the grid's row only when that row is the contact.
    if (GridContactId() != idContacts)
        return;
    mainDBGridDblClick();
    mainDBGrid->setFocus();
}

int TfrmMain::StepGridRow(int step)
{
    // Moves the current row by the given number of places as displayed and returns the new
    // contact, or 0 when there is no row to go to. A step that leaves the loaded rows reads one
    // more block first: from place 99 of 100, a step of 1 asks for place 100.
    TGridModel* m = mainDBGrid->gridModel();
    if (step > 0 && GridRowPosition() + step >= m->displayRowCount() && m->canFetchMore(QModelIndex()))
        m->fetchMore(QModelIndex());
    const int n = m->displayRowCount();
    if (n == 0)
        return 0;
    const int current = mainDBGrid->currentSourceRow();
    const int pos = current >= 0 ? m->displayPosition(current) : -1;
    // Without a current row any step leads to the first row.
    const int next = pos < 0 ? 0 : pos + step;
    if (next < 0 || next >= n)
        return 0;
    mainDBGrid->setCurrentSourceRow(m->sourceRowAt(next));
    FillCeilPanel();
    return int(GridContactId());
}

void TfrmMain::CountRecordInTable()
{
    db::Query q(mainADOConnection, QStringLiteral("select * from UserCountRecordBigTable where id_user=:@id_user"));
    q.setParam(QStringLiteral("id_user"), CurrentUserId);
    // -1 means no limit, and it is set before the query is read. A missing row, a null or zero
    // bitYesNo and a failed query therefore all leave the limit switched off.
    BigBranchLimit = -1;
    swallow([&] {
        q.open();
        if (!q.isEmpty() && !q.fieldByName(QStringLiteral("bitYesNo")).isNull()
            && q.fieldByName(QStringLiteral("bitYesNo")).toInt() != 0)
            BigBranchLimit = q.fieldByName(QStringLiteral("CountRecord")).toInt();
    });
}

// The loading mode follows the folder and the user's limit: OpenPartialGrid
// chose it when the folder was loaded; a limit changed since reads the
// folder again when it puts the folder over the limit, and reads the rest
// when it no longer does.
void TfrmMain::SetGridLoadingMode()
{
    // LoadFolder calls this after opening the rows, when the mode normally fits already. If 800
    // contacts were read in full and the limit has become 500, Reopen switches to the cursor. The
    // comparison of the statements keeps filter results out of this.
    if (!GridPartialLoading) {
        if (BigBranchLimit >= 0 && qryMainGrid->isOpen() && qryMainGrid->sql().trimmed() == FolderStatement()
            && qryMainGrid->recordCount() > BigBranchLimit)
            Reopen();
        return;
    }
    // A total of -1 has not been counted yet and says nothing about the limit, so the folder then
    // stays partially loaded.
    if (BigBranchLimit < 0 || (GridTotalRows >= 0 && GridTotalRows <= BigBranchLimit))
        mainDBGrid->gridModel()->fetchAllRows();
}

// A folder with more contacts than the user's limit is read as the grid
// needs its rows: a cursor over the folder's rows, in the user's sort (by
// contact number unless the user sorts), read block by block as the user
// scrolls, sorts or searches.
//
// The cursor lives on a connection of its own (opened on first use, with
// the login's parameters), so that the shared connection stays free for every
// other statement while blocks remain to be read: a connection runs one
// statement at a time, and a cursor of the shared connection would also be
// lost with its reconnect or with a transaction another window rolls back.
// The cursor is declared WITH HOLD (db::HeldCursor): its transaction ends
// right after the first block, so it holds no lock on Contacts while the
// folder is shown - users add contact fields (ALTER TABLE) at any time.
bool TfrmMain::OpenPartialGrid(int idTree)
{
    // Returns true when the cursor has been opened and the model filled from it, and false when
    // the folder is to be read whole; OpenGridRows then opens qryMainGrid instead. An earlier
    // cursor is closed first, whatever the answer will be.
    ClosePartialGrid();
    if (BigBranchLimit < 0)
        return false;
    // Over the limit: the folder has at least one contact more (counting
    // stops there).
    db::Query over(mainADOConnection, QStringLiteral(
        "select count(*) as KOL from (select 1 from linksTreeContacts l where l.id_tree = :@id_tree "
        "and exists (select 1 from Contacts k where k.id_contacts = l.id_contacts) limit :@over) s"));
    // With a limit of 500 the inner query stops at 501 rows: 501 means over the limit, 500 or
    // fewer means not. The sum is formed in 64 bits, so it does not overflow even for the largest
    // limit.
    over.setParam(QStringLiteral("id_tree"), idTree);
    over.setParam(QStringLiteral("over"), qint64(BigBranchLimit) + 1);
    over.open();
    if (over.fieldByName(QStringLiteral("KOL")).toLongLong() <= BigBranchLimit)
        return false;

    // The database supplies the text of the grid's statement for this user. A WHERE clause that
    // names k.id_contacts is appended to it below, so the text must use the alias k for the
    // contacts and must not end in a WHERE clause of its own.
    db::Query gridSql(mainADOConnection, QStringLiteral("select ContactsGridSql(:@id_user) as Sql"));
    gridSql.setParam(QStringLiteral("id_user"), CurrentUserId);
    gridSql.open();
    // The user's sort keys by name, quoted because the columns are user-defined. The number is
    // left out here and added as the closing key, which gives rows with equal values a fixed order
    // from block to block. A descending sort by City gives City DESC, then id_contacts; no sort at
    // all gives id_contacts alone.
    QStringList order;
    for (const auto& [column, descending] : GridSortNames)
        if (column.compare(QLatin1String("id_contacts"), Qt::CaseInsensitive) != 0)
            order << QStringLiteral("g.") + db::Connection::quoteIdent(column) + (descending ? QStringLiteral(" DESC")
                                                                                           : QString());
    const bool byNumberDescending = std::any_of(GridSortNames.begin(), GridSortNames.end(), [](const auto& k) {
        return k.first.compare(QLatin1String("id_contacts"), Qt::CaseInsensitive) == 0 && k.second;
    });
    order << (byNumberDescending ? QStringLiteral("g.id_contacts DESC") : QStringLiteral("g.id_contacts"));
    const QString select = QStringLiteral("SELECT * FROM (") + gridSql.fieldByName(QStringLiteral("Sql")).toString()
                           + QStringLiteral(" WHERE k.id_contacts IN (SELECT l.id_contacts FROM linksTreeContacts l "
                                            "WHERE l.id_tree = :@id_tree)) g ORDER BY ")
                           + order.join(QStringLiteral(", "));

    // The connection is opened for the first big folder and reused afterwards; ClosePartialGrid
    // closes the cursor only. If it is found closed, both it and the cursor object are made anew,
    // since the cursor is bound to its connection.
    if (!gridCursorConn || !gridCursorConn->isOpen()) {
        gridCursorConn = std::make_unique<db::Connection>();
        db::ConnectParams p = mainADOConnection.params();
        p.applicationName = QStringLiteral("Tarvix CRM (contacts grid)");
        gridCursorConn->open(p);
        // DateStyle belongs to the database session, so each newly opened connection has to set it
        // for itself.
        gridCursorConn->exec(QStringLiteral("SET DateStyle = 'ISO, DMY'"));
        gridCursor = std::make_unique<db::HeldCursor>(*gridCursorConn);
    }
    // The block follows the limit within bounds: a limit of 50 reads 100 rows at a time, 500 reads
    // 500, and 10000 reads 2000.
    const int block = qBound(100, BigBranchLimit, 2000);
    db::ResultPtr first;
    try {
        first = gridCursor->open(select, {{QStringLiteral("id_tree"), idTree}}, block);
    } catch (const db::DbError& e) {
        // A lost connection is passed on, as is an error without a sort to blame. Otherwise the
        // sort is dropped and the folder opened once more. This cannot repeat without end: on the
        // second attempt the list of sort keys is empty, and an error is thrown.
        if (e.connectionLost() || GridSortNames.isEmpty())
            throw;
        // A stored sort column that is no longer there: by contact number.
        logDbError(lcShell(), e, Q_FUNC_INFO);
        GridSortNames.clear();
        return OpenPartialGrid(idTree);
    }
    // Set only when the first block is there, so a failed opening leaves the grid in the ordinary
    // mode. The -1 below marks the total as not counted.
    GridPartialLoading = true;
    GridTotalRows = -1;
    // The model calls this function whenever it needs further rows. An empty result tells it that
    // there are none, which is also the answer when the cursor object no longer exists.
    mainGridModel->setBlocks(first, [this] { return gridCursor ? gridCursor->next() : db::ResultPtr(); });
    return true;
}

void TfrmMain::ClosePartialGrid()
{
    if (!GridPartialLoading)
        return;
    // The state is reset before the cursor is closed and an error in closing is swallowed, so the
    // grid leaves the partial mode even when the cursor's connection has failed.
    GridPartialLoading = false;
    GridTotalRows = 0;
    if (gridCursor)
        swallow([this] { gridCursor->close(); });
}

void TfrmMain::ShowFolderContacts()
{
    QTreeWidgetItem* node = FocusedFolder();
    if (!node)
        return;
    if (GridOpen() && qryMainGrid->sql().trimmed() == FolderStatement()
        && qryMainGrid->paramValue(QStringLiteral("id_tree")).toInt() == node->text(colId).toInt())
        return;   // the focus change has loaded it already
    leftTreeListChangeNode(node);
}

// Opens the grid's statement, or the cursor of a big folder, and shows the
// rows in the user's sort and grouping.
void TfrmMain::OpenGridRows(bool reopen)
{
    // The user's widths and places have to be read now, while the old result is still in the grid.
    // With reopen the rows are read again; without it the result qryMainGrid already holds is
    // shown. An error is passed on after the grid has been put in order, so callers that want to
    // continue must catch it.
    CaptureGridColumns();
    TGridModel* gm = mainDBGrid->gridModel();
    gm->beginUpdate();
    try {
        if (reopen) {
            ClosePartialGrid();
            qryMainGrid->close();
            // Only a folder can be loaded in blocks; any other statement, such as a filter, is
            // always opened whole. The folder's number is taken from the query's parameter, which
            // must therefore be set before this method is called.
            const bool folder = qryMainGrid->sql().trimmed() == FolderStatement();
            if (!folder || !OpenPartialGrid(qryMainGrid->paramValue(QStringLiteral("id_tree")).toInt()))
                qryMainGrid->open();
        }
        // In the partial mode OpenPartialGrid has already handed its rows to the model, sorted by
        // the server, and setting a result here would replace them.
        if (!GridPartialLoading)
            mainGridModel->setResultByNumber(qryMainGrid->isOpen() ? qryMainGrid->result() : nullptr);
        ApplyGridSort();
    } catch (...) {
        // What could not be read is not shown.
        if (reopen && !GridPartialLoading)
            mainGridModel->setResult(nullptr);
        // Each beginUpdate needs its endUpdate, on the error path too; the grid would otherwise
        // stay in its update state.
        gm->endUpdate();
        ApplyGridColumns();
        throw;
    }
    gm->endUpdate();
    ApplyGridColumns();
}

void TfrmMain::LoadFolder(QTreeWidgetItem* node)
{
    // The statement and both parameters are set before the rows are opened, because OpenGridRows
    // recognises a folder by its statement and takes the number from id_tree.
    qryMainGrid->close();
    qryMainGrid->setSQL(FolderStatement());
    qryMainGrid->setParam(QStringLiteral("id_tree"), node->text(colId).toInt());
    qryMainGrid->setParam(QStringLiteral("id_user"), CurrentUserId);
    OpenGridRows(true);
    SetGridLoadingMode();
    // The first row as displayed, not row 0 of the result: the two differ as soon as the user
    // sorts. While StartupGridHold is set, no row is chosen here.
    if (!StartupGridHold && mainDBGrid->gridModel()->displayRowCount() > 0)
        mainDBGrid->setCurrentSourceRow(mainDBGrid->gridModel()->sourceRowAt(0));
    swallow([this] { FillCeilPanel(); });
    // A showing card has to follow the grid. An empty folder has no contact for it, so it is
    // closed; otherwise it is opened for the new current row. A card that exists but is not
    // showing is left alone.
    if (m_cardLink && m_cardLink->exists() && GridOpen()) {
        const bool showing = m_cardLink && m_cardLink->showing();
        if (GridRowCount() == 0) {
            if (showing)
                m_cardLink->close();
        } else if (showing) {
            mainDBGridDblClick();
        }
    }
}

// Sets the grid's rows and keeps the user's columns.
void TfrmMain::TakeGridResult()
{
    OpenGridRows(false);
}

void TfrmMain::tbRefreshGridClick()
{
    // The signals of the grid are blocked until the method ends, so replacing the rows does not
    // run mainDBGridChangeNode and refill the card for rows that are current only in passing.
    const QSignalBlocker block(mainDBGrid);
    // Three things are noted before the rows are replaced: the current contact, its displayed
    // place and the contact in the top row. Contacts are kept by number, since row numbers mean
    // nothing in the new result. Each is read on its own, so a failure in one does not lose the
    // others.
    qint64 current = 0, top = 0;
    int currentPosition = -1;
    swallow([&] { current = GridContactId(); });
    swallow([&] { currentPosition = GridRowPosition(); });
    swallow([&] {
        const QModelIndex first = mainDBGrid->view()->indexAt(QPoint(1, 1));
        top = mainGridModel->contactAt(mainDBGrid->gridModel()->sourceRow(first));
    });

    if (qryMainGrid->sql().trimmed() == FolderStatement()) {
        QTreeWidgetItem* folder = FocusedFolder();
        // A folder is read again for the node that has the focus now; without one the number 0 is
        // used. Afterwards the node's count column gets the new number of rows and the counts
        // above it are brought up to date.
        qryMainGrid->setParam(QStringLiteral("id_tree"), folder ? folder->text(colId).toInt() : 0);
        qryMainGrid->setParam(QStringLiteral("id_user"), CurrentUserId);
        swallow([&] { OpenGridRows(true); });
        if (GridOpen() && folder) {
            folder->setText(colCount, QString::number(GridRowCount()));
            SumBranchCountsUp(folder);
        }
    } else {
        // A filter is run again under the number that ShowFilterResult stored. The text has to
        // stay equal to kFilterStatement, because FilterViewShown recognises the filter view by
        // comparing the two.
        qryMainGrid->setSQL(QStringLiteral("exec SELECT_CONTACTS_REFRESHFILTER :@id_filters, :@id_user"));
        qryMainGrid->setParam(QStringLiteral("id_filters"), ActiveFilterId);
        qryMainGrid->setParam(QStringLiteral("id_user"), CurrentUserId);
        swallow([&] { OpenGridRows(true); });
    }

    swallow([&] {
        TGridModel* m = mainDBGrid->gridModel();
        const int topRow = mainGridModel->rowOfContact(top);
        if (topRow >= 0)
            mainDBGrid->view()->scrollTo(m->indexForSourceRow(topRow), QAbstractItemView::PositionAtTop);
        if (current > 0 && LocateContact(current))
            return;
        // Example: of 8 rows the last, at place 7, was current and has gone. Bounded by the 7 rows
        // left, the place becomes 6, the new last row. A place that was unknown, -1, leads to the
        // first row.
        if (m->displayRowCount() > 0) {
            // The contact is gone: its neighbour (the row now in its place,
            // or the last row) becomes the current contact.
            mainDBGrid->setCurrentSourceRow(m->sourceRowAt(qBound(0, currentPosition, m->displayRowCount() - 1)));
        }
    });
    mainDBGrid->view()->viewport()->update();
}

void TfrmMain::Reopen()
{
    // Unlike tbRefreshGridClick this does not swallow a failed read, and it looks for the same
    // contact only, without falling back to a neighbour.
    const qint64 current = GridContactId();
    OpenGridRows(true);
    LocateContact(current);
}

// ---------------------------------------------------------------- the user's sort and grouping

QString TfrmMain::GridSortKey() const
{
    // Database and user are both part of the key, so each pair has its own layout: user 7 in a
    // database called Sales has MainGridLayout/Sales/7.
    return QStringLiteral("MainGridLayout/%1/%2").arg(mainADOConnection.databaseName()).arg(CurrentUserId);
}

void TfrmMain::LoadGridSort()
{
    Registry reg(GridSortKey());
    // Without a stored value the sort and grouping in memory stay as they are. A value that exists
    // but is empty is different: it means the user saved a grid without a sort, and the list is
    // cleared.
    if (!reg.valueExists(QStringLiteral("Sort")))
        return;
    GridSortNames.clear();
    // The entries are separated by tabs, each a column name, a bar and 1 for descending. "City",
    // bar, "1", tab, "Phone", bar, "0" gives City descending, then Phone ascending.
    for (const QString& item : reg.readString(QStringLiteral("Sort")).split(QLatin1Char('\t'), Qt::SkipEmptyParts)) {
        const QString column = item.section(QLatin1Char('|'), 0, 0);
        if (!column.isEmpty())
            GridSortNames << qMakePair(column, item.section(QLatin1Char('|'), 1) == QLatin1String("1"));
    }
    GridGroupNames = reg.readString(QStringLiteral("Groups")).split(QLatin1Char('\t'), Qt::SkipEmptyParts);
}

// The sort and grouping the user gave the grid, by column name, kept for the
// next result and the next session.
void TfrmMain::CaptureGridSort()
{
    // A grid without columns has no sort to read; going on would replace the remembered one with
    // an empty list.
    if (mainGridModel->columnCount() == 0)
        return;
    TGridModel* m = mainDBGrid->gridModel();
    QList<QPair<QString, bool>> sort;
    for (const TGridModel::SortKey& k : m->sorting())
        sort << qMakePair(mainDBGrid->columnName(k.column), k.order == Qt::DescendingOrder);
    QStringList groups;
    for (int c : m->grouping())
        groups << mainDBGrid->columnName(c);
    // Nothing is written when the layout is unchanged and already stored. The test for the stored
    // value makes sure that a first save takes place even if the lists are equal.
    if (sort == GridSortNames && groups == GridGroupNames && CurrentUserId > 0
        && Registry(GridSortKey()).valueExists(QStringLiteral("Sort")))
        return;
    GridSortNames = sort;
    GridGroupNames = groups;
    // Without a logged-in user there is no key to store under, so the layout is kept in memory
    // only.
    if (CurrentUserId <= 0)
        return;
    QStringList items;
    for (const auto& [column, descending] : sort)
        items << column + QLatin1Char('|') + (descending ? QLatin1Char('1') : QLatin1Char('0'));
    Registry reg(GridSortKey());
    reg.writeString(QStringLiteral("Sort"), items.join(QLatin1Char('\t')));
    reg.writeString(QStringLiteral("Groups"), groups.join(QLatin1Char('\t')));
}

void TfrmMain::ApplyGridSort()
{
    if (mainGridModel->columnCount() == 0)
        return;
    TGridModel* m = mainDBGrid->gridModel();
    QList<int> groups;
    // The layout is kept by name because column numbers differ from one result to the next. Names
    // this result does not have are left out of the sort and grouping applied here.
    for (const QString& name : GridGroupNames) {
        const int c = mainDBGrid->columnByName(name);
        if (c >= 0)
            groups << c;
    }
    QList<TGridModel::SortKey> keys;
    for (const auto& [name, descending] : GridSortNames) {
        const int c = mainDBGrid->columnByName(name);
        if (c >= 0)
            keys << TGridModel::SortKey{c, descending ? Qt::DescendingOrder : Qt::AscendingOrder};
    }
    // While the flag is up, GridSortingChanged and the handler of rowsRebuilt return at once, so
    // applying the stored layout is not mistaken for a choice of the user. It comes down only
    // after endUpdate, so signals sent during that call are covered too.
    ApplyingGridSort = true;
    m->beginUpdate();
    m->setGrouping(groups);
    m->setSorting(keys);
    m->endUpdate();
    ApplyingGridSort = false;
}

// The user sorted the grid: a big folder is read again in the new order.
void TfrmMain::GridSortingChanged()
{
    if (ApplyingGridSort)
        return;
    // Has to come before the rows are read again, because OpenPartialGrid builds its ORDER BY from
    // GridSortNames. A folder that is loaded whole needs nothing more: the model has all its rows
    // and has sorted them itself.
    CaptureGridSort();
    if (!GridPartialLoading)
        return;
    // The current contact stays current when it is among the rows read in
    // the new order; it is not searched for in the rest.
    const qint64 current = GridContactId();
    swallow([this] { OpenGridRows(true); });
    TGridModel* m = mainDBGrid->gridModel();
    const int row = mainGridModel->rowOfContact(current);
    if (row >= 0)
        mainDBGrid->setCurrentSourceRow(row);
    else if (m->displayRowCount() > 0)
        mainDBGrid->setCurrentSourceRow(m->sourceRowAt(0));
}

void TfrmMain::RestoreGridSort(const QString& column, bool descending)
{
    const int col = mainDBGrid->columnByName(column);
    if (col >= 0)
        mainDBGrid->gridModel()->sortByColumn(col, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TfrmMain::ShowCurrentGridRow()
{
    const QModelIndex idx = mainDBGrid->view()->currentIndex();
    if (idx.isValid())
        mainDBGrid->view()->scrollTo(idx);
}

void TfrmMain::FillCeilPanel()
{
    // Shows the cell of the focused column in the current row. For rows that do not come from a
    // folder the number of contacts is added after a tab. If anything fails on the way, the panel
    // is left blank instead of showing half a text.
    QString text;
    try {
        const int row = mainDBGrid->currentSourceRow();
        if (GridOpen() && mainDBGrid->gridModel()->displayRowCount() > 0 && row >= 0) {
            const int column = mainDBGrid->focusedColumn();
            if (column >= 0)
                text = datecodec::displayText(mainGridModel->index(row, column).data());
            if (qryMainGrid->sql().trimmed() != FolderStatement())
                text += QStringLiteral("\tкол.=") + QString::number(GridRowCount());
        }
    } catch (const std::exception& err) {
        qCWarning(lcShell) << Q_FUNC_INFO << err.what();
        text.clear();
    }
    pnlBottom->setText(text);
}

void TfrmMain::tMainGriedIntervalTimer()
{
    // The automatic refresh is put off while the card shows this page, and also when there are no
    // rows to refresh.
    if (m_cardLink && m_cardLink->showing() && funcActivePageName() == QLatin1String("tabsheetContactsAdditionalSub"))
        return;
    if (!GridOpen() || GridRowCount() == 0)
        return;
    // A refresh ends with a single current row, so it would destroy a selection of several rows
    // the user is still working with.
    if (mainDBGrid->selectedSourceRows().size() > 1)
        return;
    tbRefreshGridClick();
}

// A click on a row (and Up or Down): the row's contact becomes the current
// one; a showing card rolls up to its caption and shows that contact in the
// tab it was on, while the focus stays in the grid.
void TfrmMain::mainDBGridClick()
{
    swallow([this] {
        if (GridOpen() && m_cardLink)
            m_cardLink->setCurrentContact(int(GridContactId()));
    });
    // The card is rolled up first and refilled afterwards, and only for a real contact. Errors are
    // swallowed, so that the window is still activated and the grid gets the focus back.
    if (m_cardLink && m_cardLink->showing()) {
        m_cardLink->rollUp();
        const int id = int(GridContactId());
        if (id > 0)
            swallow([&] { m_cardLink->refill(id); });
    }
    activateWindow();
    mainDBGrid->view()->setFocus(Qt::OtherFocusReason);
}

void TfrmMain::mainDBGridKeyUp(int key)
{
    FillCeilPanel();
    // Moving by keyboard counts as a click on the new row. Other keys only renew the status text.
    if (m_cardLink && m_cardLink->exists() && (key == Qt::Key_Up || key == Qt::Key_Down))
        mainDBGridClick();
}

// Enter opens the current row's contact in the card.
void TfrmMain::mainDBGridKeyDown(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    if (!GridOpen() || GridContactId() <= 0)
        return;
    swallow([this] { mainDBGridDblClick(); });
}

// A row change after the card lost the focus (or while the user works in
// the grid) shows the new contact in the card, which keeps its tab and place.
void TfrmMain::mainDBGridChangeNode()
{
    // Of the two conditions, CardJustDeactivated serves for one row change and is cleared here,
    // while GridInputActive holds for as long as it is set. Without either of them the card is not
    // refilled.
    if (!CardJustDeactivated && !GridInputActive)
        return;
    CardJustDeactivated = false;
    const int id = int(GridContactId());
    if (m_cardLink && m_cardLink->showing() && id > 0)
        swallow([&] { m_cardLink->refill(id); });
}

// Rows may be dragged out of an open, writable folder (or out of a filter
// result, when no folder is focused).
void TfrmMain::mainDBGridMouseDown()
{
    QTreeWidgetItem* folder = FocusedFolder();
    // A folder permits dragging when its Den column is "1" and its ReadOnly column is not "1"; an
    // empty Den is not enough. The event filter calls this on each press in the grid, so the
    // permission matches the folder focused at that time.
    const bool allowed = !folder || (folder->text(colDen) == QLatin1String("1")
                                     && folder->text(colReadOnly) != QLatin1String("1"));
    mainDBGrid->view()->setDragEnabled(allowed);
    FillCeilPanel();
}

// ---------------------------------------------------------------- drawing and colour marks

void TfrmMain::ReadEditFieldColors()
{
    Registry reg(QStringLiteral("frmEditFields"));
    RowColorBegin = rowColor(reg.readString(QStringLiteral("beBegin")));
    RowColorEnd = rowColor(reg.readString(QStringLiteral("beEnd")));
    mainDBGrid->view()->viewport()->update();
}

void TfrmMain::mainDBGridCustomDrawCell(TGridView::CellStyle& cell) const
{
    // Several looks compete for a cell, and the later step wins: first the stripe, then the
    // contact's colour mark, then the text colour of selected rows, and last the background of the
    // focused cell.
    const QColor highlight = mainDBGrid->palette().color(QPalette::Highlight);
    if (!cell.selected) {
        // The stripes follow the displayed place, not the row of the result, so they still
        // alternate after sorting: even places take the first colour, odd ones the second.
        const int pos = mainDBGrid->gridModel()->displayPosition(cell.sourceRow);
        cell.background = pos % 2 == 0 ? RowColorBegin : RowColorEnd;
    }
    bool marked = false;
    try {
        const QString mark = mainGridModel->value(cell.sourceRow, QStringLiteral("UserColor")).toString().trimmed();
        // An empty value and "0" both mean unmarked; pmColorDeleteClick removes a mark by writing
        // "0". A marked row is drawn bold in its colour, but while it is selected the highlight
        // takes the place of the mark.
        if (!mark.isEmpty() && mark != QLatin1String("0")) {
            marked = true;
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
        qCWarning(lcShell) << Q_FUNC_INFO << err.what();
    }
    // Selected rows without a mark get white text on the highlight colour and black text on any
    // other background. A cell without a background is treated as having the highlight.
    if (cell.selected && !marked) {
        const QColor bg = cell.background.isValid() ? cell.background : highlight;
        cell.foreground = bg == highlight ? QColor(Qt::white) : QColor(Qt::black);
    }
    if (cell.focused)
        cell.background = colorcodec::fromBgr(9064706);
}

void TfrmMain::SetColorMarks(const QString& color)
{
    db::Query q(mainADOConnection, QStringLiteral("exec InsertUserColor :@id_contacts, :@Color"));
    // The rows are taken from the present result, so the grid may be refreshed only after the
    // loop. Each contact is written by itself: if one fails, the others still get their mark.
    for (int row : mainDBGrid->selectedSourceRows()) {
        swallow([&] {
            q.setParam(QStringLiteral("id_contacts"), mainGridModel->contactAt(row));
            q.setParam(QStringLiteral("Color"), color);
            q.execSQL();
        });
    }
    tbRefreshGridClick();
}

void TfrmMain::pnColorInsClick()
{
    if (!GridOpen())
        return;
    const QColor c = QColorDialog::getColor(Qt::white, this);
    if (!c.isValid())
        return;
    // The colour is stored as a decimal number, and mainDBGridCustomDrawCell turns that text back
    // into a colour through rowColor.
    SetColorMarks(QString::number(colorcodec::toBgr(c)));
}

void TfrmMain::pmColorDeleteClick()
{
    if (!GridOpen())
        return;
    SetColorMarks(QStringLiteral("0"));
}

void TfrmMain::pmMainGridPopup()
{
    // The item with the technical field name appears only while Ctrl is held as the menu opens.
    // queryKeyboardModifiers asks for the present state of the keyboard, not for the state at the
    // last event Qt delivered.
    menuItem(QStringLiteral("pmObject"))->setVisible(QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);
    const bool rows = GridOpen() && GridRowCount() > 0;
    const bool pastePending = menuItem(QStringLiteral("pmCut"))->text() == QLatin1String("Вставить");
    for (QAction* a : pmMainGrid->findChildren<QAction*>()) {
        if (a->objectName().isEmpty())
            continue;
        const bool keep = pastePending && (a->objectName() == QLatin1String("pmCut") || a->objectName() == QLatin1String("pmRedo"));
        a->setEnabled(rows || keep);
    }
}

QString TfrmMain::pmObjectText() const
{
    QString text = QStringLiteral("Объект в базе.\rТаблица: Contacts");
    const int column = mainDBGrid->focusedColumn();
    if (column >= 0) {
        QString field = mainDBGrid->columnName(column);
        if (field.contains(QLatin1Char('#')))
            field.remove(QLatin1Char('#'));
        text += QStringLiteral("\rПоле: [") + field + QStringLiteral("] (наименование в интерфейсе \"")
                + mainDBGrid->columnCaption(column) + QStringLiteral("\")");
    }
    return text;
}

void TfrmMain::pmObjectClick()
{
    TDMFunction::ZOTShowMessage(pmObjectText());
}

// The item has already changed its tick.
void TfrmMain::mmScrollMainTableClick()
{
    const bool ticked = menuItem(QStringLiteral("mmScrollMainTable"))->isChecked();
    MainGridWheelOff = ticked;
    Registry(QStringLiteral("TypeScrollMainTable")).writeString(QStringLiteral("No"), ticked ? QStringLiteral("1") : QStringLiteral("0"));
}

void TfrmMain::mmScrollBarClick()
{
    QAction* item = menuItem(QStringLiteral("mmScrollBar"));
    // The item has already taken its new tick when this runs, so the question is asked only on
    // switching on. After a refusal the tick is taken back and nothing is stored; setChecked does
    // not send triggered, so the method is not entered again.
    if (item->isChecked()
        && ShowMessageDlg(QStringLiteral("При включенной прокрутке обнуляется свойство \"Якорь\" карточки. "
                                         "Вы уверены что желаете продолжить?"),
                          mtConfirmation, mbOK | mbCancel, QStringLiteral("Прокрутка"))
               != mrOk) {
        item->setChecked(false);
        return;
    }
    const bool ticked = item->isChecked();
    Registry(QStringLiteral("TypeDoScrollBar")).writeString(QStringLiteral("Yes"), ticked ? QStringLiteral("1") : QStringLiteral("0"));
    if (m_cardLink)
        m_cardLink->scrollingChanged(!ticked);
}

void TfrmMain::miContClick()
{
    // An absent or empty value and "0" leave the item unticked; any other text ticks it.
    const QString v = Registry(QStringLiteral("TypeDoScrollBar")).readString(QStringLiteral("Yes"));
    menuItem(QStringLiteral("mmScrollBar"))->setChecked(!v.isEmpty() && v != QLatin1String("0"));
}

// ---------------------------------------------------------------- opening and creating contacts

bool TfrmMain::boolFuncReadOnly()
{
    // The answer is found in two steps. With the folder panel visible the focused folder's own
    // flag counts; with the panel hidden, the folders the contact belongs to are asked. After that
    // the card's script may overrule the result in either direction.
    bool result = false;
    if (!spLL->isHidden()) {
        if (QTreeWidgetItem* folder = FocusedFolder())
            result = folder->text(colReadOnly) == QLatin1String("1");
    } else {
        const qint64 id = GridContactId();
        if (!GridOpen() || id <= 0)
            return false;
        // The minimum makes one writable folder enough: values of 1 and 0 give 0, writable, and
        // only when all are 1 is the contact read-only. Folders closed to the role are not
        // considered; a missing Den counts as open and a missing ReadOnly as writable. If no
        // folder matches, the null minimum reads as 0.
        db::Query q(mainADOConnection, QStringLiteral(
            "select min(cast(isnull(ReadOnly,0) as int)) as Res from ttreeden "
            "where id_role in (select id_role from tUserRole where id_user=:@id_user) "
            "and id_tree in (SELECT id_tree FROM linksTreeContacts where id_contacts=:@id_contacts) "
            "and isnull(Den,1)=1"));
        q.setParam(QStringLiteral("id_user"), CurrentUserId);
        q.setParam(QStringLiteral("id_contacts"), id);
        q.open();
        if (q.isEmpty())
            return false;
        result = q.fieldByName(QStringLiteral("Res")).toInt() == 1;
    }
    // 1 forces read-only and 0 forces writable; any other answer leaves the folders' result as it
    // is.
    if (GridOpen() && m_cardLink) {
        const int answer = m_cardLink->readOnlyScriptAnswer(int(GridContactId()));
        if (answer == 1)
            result = true;
        else if (answer == 0)
            result = false;
    }
    return result;
}

void TfrmMain::myShowContacts()
{
    // Settled before the card is shown, from the folder or the contact that is current at this
    // moment.
    CardReadOnly = boolFuncReadOnly();
    // Showing a card ends dragging in the tree. Unticking the button is not enough by itself,
    // because toggled is sent only if the button was ticked, so the flag is set directly as well.
    // This happens even when there turns out to be no contact to show.
    TreeDragOff = true;
    if (auto* drag = leftToolBar->findChild<QAction*>(QStringLiteral("tbDragDrop")))
        drag->setChecked(false);
    TreeDragOff = true;
    const int id = int(GridContactId());
    if (id <= 0)
        return;
    if (m_cardLink)
        m_cardLink->setCurrentContact(id);
    LocateContact(id);
    FillCeilPanel();
    if (m_cardLink)
        m_cardLink->show(id);
}

void TfrmMain::mainDBGridDblClick()
{
    if (GridOpen() && m_cardLink)
        m_cardLink->setCurrentContact(int(GridContactId()));
    // The warning needs a limit, a folder above it, no switch against it and an installed
    // ShowBigBranchWarning function. For a partially loaded folder the call of GridRowCount may
    // run the counting statement. The card opens after the warning in any case.
    if (BigBranchLimit >= 0 && GridRowCount() > BigBranchLimit && !NoBigBranchWarning && ShowBigBranchWarning)
        ShowBigBranchWarning(QStringLiteral("Предупреждение.\r\n\r\nКоличество контактов в этой ветке ")
                             + QString::number(GridRowCount()) + QStringLiteral(". ")
                             + QStringLiteral("Для ускорения работы программы желательно сократить число контактов в ветке."));
    swallow([this] { myShowContacts(); });
}

void TfrmMain::miShowContactsClick()
{
    if (!GridOpen() || GridRowCount() == 0)
        return;
    // A read-only contact goes to the separate opener if one has been installed. Without it the
    // ordinary card is used, and myShowContacts works out CardReadOnly for it again.
    if (boolFuncReadOnly() && ReadOnlyCardOpener) {
        ReadOnlyCardOpener();
        return;
    }
    myShowContacts();
}

void TfrmMain::FirstContactsFormShow()
{
    // Set even when no rows are open, so a caller can see that the start-up step has been reached.
    StartupCardShow = true;
    if (!GridOpen())
        return;
    db::Query q(mainADOConnection, QStringLiteral(
        "select intID_Contacts from position_forms where id_user=:@id_user and FormName=:@formname"));
    q.setParam(QStringLiteral("id_user"), CurrentUserId);
    q.setParam(QStringLiteral("formname"), QStringLiteral("frmContacts"));
    q.open();
    // If the remembered contact is not in the grid, the current row stays as it is, and the card
    // opens for that row when it holds a contact.
    if (!q.isEmpty())
        LocateContact(q.fieldByName(QStringLiteral("intID_Contacts")).toLongLong());
    if (GridContactId() > 0)
        mainDBGridDblClick();
}

void TfrmMain::miNewContClick()
{
    // Only the hidden panel without a folder is dealt with here. With the panel visible and no
    // folder focused, the command goes on to CreateNewContacts2, which gives the same message.
    QTreeWidgetItem* folder = FocusedFolder();
    if (spLL->isHidden() && !folder) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Не выбрана ветка для создаваемого контакта."));
        return;
    }
    if (!leftTreeList->isHidden() && folder && folder->text(colDen) == QLatin1String("0")) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Данная ветка для Вас закрыта."));
        Abort();
    }
    CreateNewContacts2();
}

void TfrmMain::CreateNewContacts2()
{
    // A contact can be created only in a folder that has a parent and no subfolders. These tests
    // come before the question about the workflow, so the user is not asked anything for a folder
    // that cannot take the contact.
    QTreeWidgetItem* folder = FocusedFolder();
    if (!folder) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Не выбрана ветка для создаваемого контакта."));
        return;
    }
    if (!folder->parent()) {
        TDMFunction::ZOTShowMessage(QStringLiteral("К верхнему уровню привязывать контакт нельзя."));
        Abort();
    }
    if (folder->childCount() > 0) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Контакт создается только для оконечных веток."));
        return;
    }

    // Stays true unless the user agrees to the standard workflow, and is passed to the procedure
    // as 1 or 0. When modules.single() holds and workflow is off, the question is not asked and 1
    // is passed.
    bool flagDelete = true;
    const session::ModuleSwitches& modules = session::refreshModuleSwitches();
    const bool ask = !modules.single() || modules.workflow;
    if (ask
        && ShowMessageDlg(QStringLiteral("Применить к создаваемой карточке стандартное прохождение контакта, через схему "
                                         "\"Cостояния и Задачи\"?"),
                          mtConfirmation, mbOK | mbCancel, QStringLiteral("Cостояния и Задачи"))
               == mrOk)
        flagDelete = false;

    db::Query add(mainADOConnection,
                  QStringLiteral("exec INSERT_NEW_CONTACT2 :@id_tree, :@id_user, :@Flag_Delete, :@new_id output"));
    add.setParam(QStringLiteral("id_tree"), folder->text(colId).toInt());
    add.setParam(QStringLiteral("id_user"), CurrentUserId);
    add.setParam(QStringLiteral("Flag_Delete"), flagDelete ? 1 : 0);
    // new_id goes in as null and is filled by the procedure; its value is read back from the
    // parameter after the call. The answer -1 means the contact table has no fields yet, and the
    // user is told how to create some.
    add.setParam(QStringLiteral("new_id"), QVariant());
    add.execSQL();
    const int id = add.paramValue(QStringLiteral("new_id")).toInt();
    if (id == -1) {
        TDMFunction::ZOTShowMessage(QStringList{
            QStringLiteral("У контакта нет полей. Создайте хотя бы одно поле. Для этого:"),
            QStringLiteral("1. Войдите в пункт меню \"Администрирование\"-\"Поля базы\"-\"Создание полей\" и создайте поле."),
            QStringLiteral("2. Войдите в пункт меню \"База контактов\"-\"Контакт\"-\"Создать\" и создайте контакт."),
            QStringLiteral("3. Войдите в пункт меню \"База контактов\"-\"Контакт\"-\"Открыть\" и в режиме "
                           "редактирования создайте поле для карточки в редакторе."),
            QString(),
            QStringLiteral("или войдите в пункт меню \"Администрирование\"-\"Импорт данных\"-\"С созданием полей\" "
                           "и внесите базу с полями из файла Excel.")}
                                        .join(QLatin1Char('\r')));
        return;
    }
    if (m_cardLink)
        m_cardLink->setCurrentContact(id);
    // Has to be set before the script runs, because DoScriptOpenCard fills this number into the
    // script's text.
    LastCreatedContactId = id;
    DoScriptOpenCard(QStringLiteral("CreateNewCard"));
    db::Query shb(mainADOConnection, QStringLiteral("exec Insert_Contacts_SHB :@id_contacts, :@id_user"));
    shb.setParam(QStringLiteral("id_contacts"), id);
    shb.setParam(QStringLiteral("id_user"), CurrentUserId);
    shb.execSQL();
    // The new contact is in the database but not yet in the grid. Only after the refresh can its
    // row be found and selected, and myShowContacts then opens the card for the current row.
    tbRefreshGridClick();
    if (GridRowCount() > 0 && LocateContact(id))
        mainDBGrid->view()->selectionModel()->select(mainDBGrid->view()->currentIndex(),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    myShowContacts();
    if (DMFunction)
        DMFunction->ControlContactId = id;
}

void TfrmMain::DoScriptOpenCard(const QString& event)
{
    // An event without a script is normal and does nothing. A script that fails is swallowed, so
    // the creation of the contact goes on with the steps that follow.
    swallow([&] {
        const cardscript::EventScript script = cardscript::find(mainADOConnection, event);
        if (!script)
            return;
        db::Query run(mainADOConnection, cardscript::filled(script.text, LastCreatedContactId));
        run.execSQL();
    });
}

QString TfrmMain::funcActivePageName() const
{
    if (m_cardLink && m_cardLink->showing())
        return m_cardLink->activePageName();
    return QString();
}

void TfrmMain::OrderFieldClick()
{
    OpenWindowLater("TfrmEditFields");
}

void TfrmMain::mmReopenContactsClick()
{
    OpenWindowLater("TfrmReopenTable");
}

// ---------------------------------------------------------------- cut, copy, paste and unlink

namespace {

const QString kCutText = QStringLiteral("Вырезать");
const QString kPasteText = QStringLiteral("Вставить");

// The contacts as one array parameter: a statement is the same for two
// contacts and for ten thousand.
QString idArray(const QList<qint64>& ids)
{
    // Writes the numbers as a PostgreSQL array literal: 5 and 9 become {5,9} and an empty list
    // becomes {}. The statements cast the parameter to bigint[].
    QStringList t;
    t.reserve(ids.size());
    for (qint64 id : ids)
        t << QString::number(id);
    return QLatin1Char('{') + t.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Work on many contacts runs under the wait window; what it has to tell the
// user it tells after the window is gone.
void runWaiting(const std::function<void()>& work)
{
    TCWindowThread wait;
    wait.setInterval(400);
    wait.setEnabled(false);   // a statement under way is not broken off
    wait.execute([&](TWaitControl&) { work(); });
}

void releaseButtons(const TfrmMain* w)
{
    for (const char* name : {"tbRedo", "tbCut", "tbCopy"})
        w->toolButton(QString::fromLatin1(name))->setDown(false);
}

void setCutCaption(const TfrmMain* w, const QString& text, int image)
{
    // The menu item and the tool button stand for one command and must show the same text and
    // picture, so both are changed in this one place.
    QAction* cut = w->menuItem(QStringLiteral("pmCut"));
    cut->setText(text);
    cut->setToolTip(text);
    cut->setProperty("ImageIndex", image);
    TToolButton* b = w->toolButton(QStringLiteral("tbCut"));
    b->setToolTip(text);
    b->ImageIndex = image;
}

void showRedo(const TfrmMain* w, bool on)
{
    w->menuItem(QStringLiteral("pmRedo"))->setVisible(on);
    w->toolButton(QStringLiteral("tbRedo"))->setShown(on);
}

void showCopy(const TfrmMain* w, bool on)
{
    w->menuItem(QStringLiteral("pmCopy"))->setVisible(on);
    w->toolButton(QStringLiteral("tbCopy"))->setShown(on);
}

void cutLook(const TfrmMain* w)
{
    // Gives the first button back its cutting role and hides the cancel command. It does not bring
    // the copy command back: callers coming from a pending cut or copy do that with showCopy.
    setCutCaption(w, kCutText, 42);
    showRedo(w, false);
}

void pasteLook(const TfrmMain* w)
{
    // While contacts are pending, the cut button becomes the paste button, copying is hidden and
    // the command that cancels the operation appears.
    setCutCaption(w, kPasteText, 2);
    showCopy(w, false);
    showRedo(w, true);
}

} // namespace

QList<qint64> TfrmMain::SelectedContactIds() const
{
    // The ids come in the order in which the rows are displayed, not in the order of selecting,
    // each of them once. Rows without a contact number are left out, and so are repeated rows of
    // one contact.
    QList<qint64> out;
    if (!GridOpen())
        return out;
    TGridModel* m = mainDBGrid->gridModel();
    QList<QPair<int, int>> rows;   // display position, source row
    for (int row : mainDBGrid->selectedSourceRows())
        rows << qMakePair(m->displayPosition(row), row);
    std::sort(rows.begin(), rows.end());
    QSet<qint64> seen;
    for (const auto& r : rows) {
        const qint64 id = mainGridModel->contactAt(r.second);
        if (id > 0 && !seen.contains(id)) {
            seen.insert(id);
            out << id;
        }
    }
    return out;
}

void TfrmMain::ConnectMoveCommands()
{
    // Connects a menu item and a button to the same method; either name may be null, as for
    // mmDouble, which has no button. Errors from the commands are swallowed here, so the methods
    // themselves may throw.
    auto bind = [this](const char* item, const char* button, void (TfrmMain::*handler)()) {
        auto run = [this, handler] { swallow([this, handler] { (this->*handler)(); }); };
        if (item)
            connect(menuItem(QString::fromLatin1(item)), &QAction::triggered, this, run);
        if (button)
            connect(toolButton(QString::fromLatin1(button)), &QToolButton::clicked, this, run);
    };
    bind("pmCut", "tbCut", &TfrmMain::pmCutClick);
    bind("pmCopy", "tbCopy", &TfrmMain::pmCopyClick);
    bind("pmRedo", "tbRedo", &TfrmMain::pmRedoClick);
    bind("pmRZ", "tbCutMainGrid", &TfrmMain::pmRZClick);
    bind("pmDeleteContacts", "tbDlt", &TfrmMain::pmDeleteContactsClick);
    bind("mmDouble", nullptr, &TfrmMain::mmDoubleClick);
    setCutCaption(this, kCutText, 42);
    toolButton(QStringLiteral("tbCopy"))->ImageIndex = 41;
    toolButton(QStringLiteral("tbRedo"))->ImageIndex = 3;

    // The order of folders among their siblings.
    QAction* up = pmLeftTree->addAction(QStringLiteral("Переместить вверх"));
    up->setObjectName(QStringLiteral("pnTreeTop"));
    QAction* down = pmLeftTree->addAction(QStringLiteral("Переместить вниз"));
    down->setObjectName(QStringLiteral("pmTreeBottom"));
    // StopTreeMove is asked before the folder is touched; when it answers true, the move is not
    // made. The same holds for moving down.
    connect(up, &QAction::triggered, this, [this] {
        if (!StopTreeMove())
            swallow([this] { TopTree(); });
    });
    connect(down, &QAction::triggered, this, [this] {
        if (!StopTreeMove())
            swallow([this] { BottomTree(); });
    });
}

void TfrmMain::pmCutClick()
{
    // CutCopyState tells what a click means. 1: nothing is pending, and the selected contacts are
    // taken for a cut. 0: a cut is pending. 2: a copy is pending. In the last two states this same
    // command pastes into the focused folder.
    releaseButtons(this);
    if (mainDBGrid->view()->isVisible())
        mainDBGrid->view()->setFocus(Qt::OtherFocusReason);
    if (!GridOpen())
        return;
    // The ids are taken down now, because the selection will be gone once the user moves to
    // another folder. Nothing in the database changes yet. With no contact selected the state
    // stays 1 and the button keeps its cutting look.
    if (CutCopyState == 1) {
        CutCopyContactIds.clear();
        for (qint64 id : SelectedContactIds())
            CutCopyContactIds << QString::number(id);
        if (CutCopyContactIds.isEmpty()) {
            cutLook(this);
            return;
        }
        pasteLook(this);
        CutCopyState = 0;
        releaseButtons(this);
        return;
    }
    QTreeWidgetItem* folder = FocusedFolder();
    if (!folder)
        return;
    // Decides both the wording of the refusal and whether the contacts leave their other folders.
    // A folder with subfolders is refused before any statement runs, and the contacts stay pending
    // for another try elsewhere.
    const bool cut = CutCopyState == 0;
    if (folder->childCount() > 0) {
        TDMFunction::ZOTShowMessage(cut ? QStringLiteral("Нельзя вставлять записи в ветку, имеющую дочернии ветки.")
                                        : QStringLiteral("Нельзя копировать записи в ветку, имеющую дочернии ветки."));
        return;
    }
    PasteContacts(folder, cut);
    releaseButtons(this);
}

// The pending contacts join the folder (and, after a cut, leave every other
// folder) in one transaction: when the folder or one of the contacts has
// been deleted by another connection meanwhile, nothing changes, the user
// is told and the cut or copy stays pending.
bool TfrmMain::PasteContacts(QTreeWidgetItem* folder, bool cut)
{
    // The pending texts become numbers in their order; duplicates and anything that is not a
    // positive number are dropped, so 7, 7, x, 3 gives 7, 3. That each number occurs once matters
    // below, where the size of the list is compared with a count of contacts.
    QList<qint64> ids;
    QSet<qint64> seen;
    for (const QString& text : CutCopyContactIds) {
        bool ok = false;
        const qint64 id = text.toLongLong(&ok);
        if (ok && id > 0 && !seen.contains(id)) {
            seen.insert(id);
            ids << id;
        }
    }
    if (ids.isEmpty())
        return false;
    const int target = folder->text(colId).toInt();
    QString refusal;
    runWaiting([&] {
        db::Connection& conn = mainADOConnection;
        db::Transaction tr(conn);
        // The key-share lock keeps the folder's row from being deleted until the transaction ends.
        // The subfolders are checked here once more, since the tree on the screen may be out of
        // date.
        db::Query tree(conn, QStringLiteral(
            "select exists (select 1 from tree c where c.id_parent = t.id_tree) as Sub from tree t "
            "where t.id_tree = :@id_tree for key share of t"));
        tree.setParam(QStringLiteral("id_tree"), target);
        tree.open();
        // Returning from here leaves the transaction without a commit. The reason is only noted in
        // refusal and shown after the wait window has closed.
        if (tree.isEmpty()) {
            refusal = QStringLiteral("Ветка удалена другим пользователем. Контакты не вставлены.");
            return;
        }
        if (tree.flag(QStringLiteral("Sub"))) {
            refusal = cut ? QStringLiteral("Нельзя вставлять записи в ветку, имеющую дочернии ветки.")
                          : QStringLiteral("Нельзя копировать записи в ветку, имеющую дочернии ветки.");
            return;
        }
        const QString array = idArray(ids);
        // Locks the contacts against deletion and counts them in one statement. If 5 are pending
        // and 4 are found, one has been deleted in the meantime and none of them is pasted.
        db::Query held(conn, QStringLiteral(
            "select count(*) as KOL from (select 1 from Contacts k where k.id_contacts = any(:@ids::bigint[]) "
            "for key share of k) s"));
        held.setParam(QStringLiteral("ids"), array);
        held.open();
        if (held.fieldByName(QStringLiteral("KOL")).toLongLong() < ids.size()) {
            refusal = QStringLiteral("Часть контактов удалена другим пользователем. Контакты не вставлены.");
            return;
        }
        if (cut) {
            // A link to the target folder is spared, so a contact that already belongs to it keeps
            // that link and loses only the others.
            db::Query leave(conn, QStringLiteral(
                "delete from linksTreeContacts where id_contacts = any(:@ids::bigint[]) and id_tree <> :@id_tree"));
            leave.setParam(QStringLiteral("ids"), array);
            leave.setParam(QStringLiteral("id_tree"), target);
            leave.execSQL();
        }
        // Contacts already in the folder are skipped, so no link is doubled. The ordinality
        // numbers the array's elements, and the links are inserted in the order in which the
        // contacts were displayed when they were taken.
        db::Query join(conn, QStringLiteral(
            "insert into linksTreeContacts (id_tree, id_contacts) select :@id_tree, x.id "
            "from unnest(:@ids::bigint[]) with ordinality x(id, n) "
            "where not exists (select 1 from linksTreeContacts l where l.id_tree = :@id_tree and l.id_contacts = x.id) "
            "order by x.n"));
        join.setParam(QStringLiteral("ids"), array);
        join.setParam(QStringLiteral("id_tree"), target);
        join.execSQL();
        tr.commit();
    });
    if (!refusal.isEmpty()) {
        TDMFunction::ZOTShowMessage(refusal);
        return false;
    }
    // Only after a successful paste are the list emptied and the state set back to 1. The folder
    // is then loaded so that the new rows are there, and the first pasted contact becomes current;
    // a showing card is opened for it.
    const qint64 first = ids.first();
    CutCopyContactIds.clear();
    CutCopyState = 1;
    cutLook(this);
    showCopy(this, true);
    LoadFolder(folder);
    if (first > 0 && LocateContact(first) && m_cardLink && m_cardLink->showing())
        mainDBGridDblClick();
    return true;
}

void TfrmMain::pmCopyClick()
{
    releaseButtons(this);
    if (mainDBGrid->view()->isVisible())
        mainDBGrid->view()->setFocus(Qt::OtherFocusReason);
    if (!GridOpen())
        return;
    // With a current row but no selection, setting the row again selects it, so the command copies
    // that contact instead of finding nothing.
    if (mainDBGrid->selectedSourceRows().isEmpty()) {
        const int row = mainDBGrid->currentSourceRow();
        if (row >= 0)
            mainDBGrid->setCurrentSourceRow(row);
    }
    // Takes the contacts only when nothing is pending. State 2 then makes the next click on the
    // paste button insert them without removing them from their folders. If no contact was found,
    // the three commands get their usual look back.
    if (CutCopyState == 1) {
        CutCopyContactIds.clear();
        for (qint64 id : SelectedContactIds())
            CutCopyContactIds << QString::number(id);
        if (!CutCopyContactIds.isEmpty()) {
            pasteLook(this);
            CutCopyState = 2;
            return;
        }
        setCutCaption(this, kCutText, 42);
        showRedo(this, false);
        showCopy(this, true);
    }
    releaseButtons(this);
}

void TfrmMain::pmRedoClick()
{
    // Cancels a pending cut or copy. The database has not been changed up to this point, so the
    // state and the look of the commands are all there is to reset; the next cut or copy empties
    // the old list before filling it.
    releaseButtons(this);
    CutCopyState = 1;
    cutLook(this);
    showCopy(this, true);
    releaseButtons(this);
}

// The selected contacts leave the focused folder, except those for which it
// is the only folder: they are listed to the user.
void TfrmMain::pmRZClick()
{
    // A closed folder, or none, ends the command without a message. With no contacts selected only
    // the refresh at the end takes place.
    QTreeWidgetItem* folder = FocusedFolder();
    if (!folder || folder->text(colDen) == QLatin1String("0"))
        return;
    const QList<qint64> ids = SelectedContactIds();
    QSet<qint64> onlyHere;
    if (!ids.isEmpty()) {
        const int id = folder->text(colId).toInt();
        const QString array = idArray(ids);
        runWaiting([&] {
            db::Connection& conn = mainADOConnection;
            db::Transaction tr(conn);
            // The contacts are held, so that two users unlinking one contact
            // from its last two folders cannot both succeed.
            db::Query check(conn, QStringLiteral(
                "select k.id_contacts, "
                "exists (select 1 from linksTreeContacts l where l.id_contacts = k.id_contacts and l.id_tree = :@id_tree) "
                "and not exists (select 1 from linksTreeContacts o where o.id_contacts = k.id_contacts "
                "and o.id_tree <> :@id_tree) as OnlyHere "
                "from Contacts k where k.id_contacts = any(:@ids::bigint[]) order by k.id_contacts for no key update of k"));
            // OnlyHere is true for a contact linked to this folder and to no other. The rows are
            // locked in the order of their numbers, so two users working on overlapping selections
            // wait for each other instead of blocking one another.
            check.setParam(QStringLiteral("id_tree"), id);
            check.setParam(QStringLiteral("ids"), array);
            check.open();
            for (check.first(); !check.eof(); check.next())
                if (check.flag(QStringLiteral("OnlyHere")))
                    onlyHere.insert(check.fieldByName(QStringLiteral("id_contacts")).toLongLong());
            // The statement has its own test for another folder. Contact 12, in folders 4 and 9,
            // is removed from 4; contact 15, in folder 4 alone, keeps its link and appears in the
            // list of refusals.
            db::Query unlink(conn, QStringLiteral(
                "delete from linksTreeContacts l where l.id_tree = :@id_tree and l.id_contacts = any(:@ids::bigint[]) "
                "and exists (select 1 from linksTreeContacts o where o.id_contacts = l.id_contacts and o.id_tree <> l.id_tree)"));
            unlink.setParam(QStringLiteral("id_tree"), id);
            unlink.setParam(QStringLiteral("ids"), array);
            unlink.execSQL();
            tr.commit();
        });
    }
    if (!onlyHere.isEmpty()) {
        // The loop goes over ids and not over the set, because a QSet has no order: the numbers
        // are listed as they stood in the grid.
        QStringList lines{QStringLiteral("Контакты привязаны только к этой ветке,"), QStringLiteral("развязать невозможно:")};
        for (qint64 id : ids)
            if (onlyHere.contains(id))
                lines << QString::number(id);
        if (ShowUnlinkRefusals)
            ShowUnlinkRefusals(lines);
    }
    tbRefreshGridClick();
}

// ---------------------------------------------------------------- deleting and duplicating

void TfrmMain::pmDeleteContactsClick()
{
    if (!GridOpen())
        return;
    const QList<qint64> ids = SelectedContactIds();
    if (ids.isEmpty()) {
        TDMFunction::ZOTShowMessage(QStringLiteral("Вы не выделили записей для удаления."));
        return;
    }
    if (ShowMessageDlg(QStringLiteral("Вы уверены что желаете полностью удалить выделенные контакты? "
                                      "(данные которые внесены будут потеряны безвозвратно)"),
                       mtConfirmation, mbOK | mbCancel, QStringLiteral("Удаление контактов"))
        != mrOk)
        return;
    // One routine deletes the contacts with everything that hangs on them and
    // writes their journal rows, all in one transaction.
    try {
        // The ids are read from the grid before the work starts and go to the server as one array.
        // The call is a select because the routine is a function returning a value, though that
        // value is not used here.
        runWaiting([&] {
            db::Transaction tr(mainADOConnection);
            db::Query del(mainADOConnection, QStringLiteral("select DELETE_CONTACTS_LIST(:@ids::bigint[], :@id_user) as KOL"));
            del.setParam(QStringLiteral("ids"), idArray(ids));
            del.setParam(QStringLiteral("id_user"), CurrentUserId);
            del.open();
            tr.commit();
        });
    } catch (const db::DbError& e) {
        // A lost connection is passed on to the caller. Other database errors are logged and end
        // the command without refreshing the grid, since the uncommitted deletion has changed
        // nothing.
        if (e.connectionLost())
            throw;
        logDbError(lcShell(), e, Q_FUNC_INFO);
        return;
    }
    tbRefreshGridClick();
}

// A copy of the current contact in the focused folder, made in one
// transaction: its fields, its journal row, the current user's
// responsibility for seven days, the folder link and its additional
// information (linked-table rows and guide selections).
void TfrmMain::mmDoubleClick()
{
    if (!GridOpen() || GridRowCount() == 0)
        return;
    if (ShowMessageDlg(QStringLiteral("Вы уверены что желаете создать дубликат контакта?"), mtConfirmation,
                       mbOK | mbCancel, QStringLiteral("Дубликат"))
        != mrOk)
        return;
    // The contact is taken down here, and the copy works from this number alone.
    const qint64 source = GridContactId();
    if (source <= 0)
        return;
    QTreeWidgetItem* folder = FocusedFolder();
    const int folderId = folder ? folder->text(colId).toInt() : 0;
    qint64 created = 0;
    try {
        db::Connection& conn = mainADOConnection;
        db::Transaction tr(conn);
        // The columns are read from the catalogue because users add fields of their own; a fixed
        // list would leave those out of the copy. The number is excluded as the copy gets a new
        // one, and generated columns are excluded because PostgreSQL does not accept values for
        // them.
        db::Query cols(conn, QStringLiteral(
            "select column_name from information_schema.columns where table_schema = current_schema() "
            "and table_name = 'contacts' and column_name <> 'id_contacts' and is_generated = 'NEVER' "
            "order by ordinal_position"));
        cols.open();
        QStringList names;
        for (cols.first(); !cols.eof(); cols.next())
            names << db::Connection::quoteIdent(cols.fieldByName(QStringLiteral("column_name")).toString().trimmed());
        // Begins with a comma because it is inserted after id_contacts in the column list and
        // after the new number in the select, both times through %1. With no further columns it is
        // empty and the statement is still valid.
        const QString list = names.isEmpty() ? QString() : QStringLiteral(", ") + names.join(QStringLiteral(", "));
        // The number: after the largest one ever given, as for a new contact.
        conn.exec(QStringLiteral("LOCK TABLE Contacts IN EXCLUSIVE MODE"));
        // The table lock lasts until the end of the transaction, so two duplicates cannot compute
        // the same number. With 120 as the largest number and 125 as the last value of the
        // sequence, the copy gets 126; taking the larger of the two avoids reusing the number of a
        // deleted contact.
        db::Query copy(conn, QStringLiteral(
            "insert into Contacts (id_contacts%1) overriding system value "
            "select (select greatest(coalesce(max(m.id_contacts), 0), coalesce(pg_sequence_last_value("
            "pg_get_serial_sequence('contacts', 'id_contacts')::regclass), 0)) + 1 from Contacts m)%1 "
            "from Contacts where id_contacts = :@id returning id_contacts").arg(list));
        copy.setParam(QStringLiteral("id"), source);
        copy.open();
        // No row came back because the source contact no longer exists. Leaving without a commit
        // also releases the table lock.
        if (copy.isEmpty())
            return;   // deleted meanwhile
        created = copy.fieldByName(QStringLiteral("id_contacts")).toLongLong();
        // The number was given by hand, past the sequence. After a copy numbered 126 the sequence
        // is set to 126, so an ordinary insert goes on with 127 and does not collide.
        db::Query seq(conn, QStringLiteral("select setval(pg_get_serial_sequence('contacts', 'id_contacts'), :@id)"));
        seq.setParam(QStringLiteral("id"), created);
        seq.open();
        db::Query shadow(conn, QStringLiteral(
            "insert into Shadowing_Contacts (Field, \"user\", NewValue, id_contacts, date) "
            "values ('id_contacts', :@id_user, 'CREATE CONTACT', :@id, getdate())"));
        shadow.setParam(QStringLiteral("id_user"), CurrentUserId);
        shadow.setParam(QStringLiteral("id"), created);
        shadow.execSQL();
        db::Query resp(conn, QStringLiteral(
            "insert into Contact_Responsible (id_contacts, id_user, id_user_create, date_create, id_TaskCondition, "
            "date_begin, date_end, Flag_Delete) "
            "values (:@id, :@id_user, :@id_user, getdate(), 0, getdate(), getdate() + interval '7 days', 1)"));
        resp.setParam(QStringLiteral("id"), created);
        resp.setParam(QStringLiteral("id_user"), CurrentUserId);
        resp.execSQL();
        // Without a folder (or with one deleted meanwhile) the copy is found by search only.
        db::Query link(conn, QStringLiteral(
            "insert into linksTreeContacts (id_tree, id_contacts) select t.id_tree, :@id from tree t "
            "where t.id_tree = :@id_tree and not exists (select 1 from tree c where c.id_parent = t.id_tree)"));
        // The link is made by a select from the tree, so a folder that does not exist or has
        // subfolders yields no row and no link, and no error either.
        link.setParam(QStringLiteral("id"), created);
        link.setParam(QStringLiteral("id_tree"), folderId);
        link.execSQL();
        // The additional information: each row of the contact and the rows under it.
        static const QString infoColumns = QStringLiteral(
            "name, comment, comment2, comment3, comment4, comment5, comment6, comment7, comment8");
        // Goes through the rows attached to the source contact itself. For each of them the
        // statement parent makes a copy and children copies the rows below it.
        db::Query rows(conn, QStringLiteral("select id from Contacts_AdditionalInfo where id_contacts = :@id order by id"));
        rows.setParam(QStringLiteral("id"), source);
        rows.open();
        db::Query parent(conn, QStringLiteral("insert into Contacts_AdditionalInfo (id_parent, id_contacts, %1) "
                                              "select id_parent, :@id_contacts, %1 from Contacts_AdditionalInfo "
                                              "where id = :@id returning id").arg(infoColumns));
        db::Query children(conn, QStringLiteral("insert into Contacts_AdditionalInfo (id_parent, id_contacts, %1) "
                                                "select :@new_parent, null, %1 from Contacts_AdditionalInfo "
                                                "where id_parent = :@id order by id").arg(infoColumns));
        for (rows.first(); !rows.eof(); rows.next()) {
            const qint64 id = rows.fieldByName(QStringLiteral("id")).toLongLong();
            parent.setParam(QStringLiteral("id_contacts"), created);
            parent.setParam(QStringLiteral("id"), id);
            parent.open();
            // The id returned for the copied row becomes the parent of the copied children. If row
            // 40 has the children 41 and 42 and its copy is 90, two new rows are inserted under
            // 90. They carry no contact number and belong to the new contact through that parent.
            children.setParam(QStringLiteral("new_parent"), parent.fieldByName(QStringLiteral("id")).toLongLong());
            children.setParam(QStringLiteral("id"), id);
            children.execSQL();
        }
        db::Query guides(conn, QStringLiteral("insert into Contacts_MGuide (id_guide, id_contacts, Field) "
                                              "select id_guide, :@new, Field from Contacts_MGuide "
                                              "where id_contacts = :@old order by id"));
        guides.setParam(QStringLiteral("new"), created);
        guides.setParam(QStringLiteral("old"), source);
        guides.execSQL();
        // Everything above becomes visible to others at once. If any step fails, the exception
        // leaves the block before this line and the half-made copy is not kept.
        tr.commit();
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        logDbError(lcShell(), e, Q_FUNC_INFO);
        return;
    }
    // The refresh comes first, as the copy is not among the rows shown so far. If it got no
    // folder, or another view is shown, it is simply not found.
    tbRefreshGridClick();
    if (created > 0)
        LocateContact(created);   // the only selected row
}

// ---------------------------------------------------------------- saved filters and page journals

namespace {
QHash<QString, std::function<bool(int)>>& itemWindowOpeners()
{
    // Created on the first call, so a window can be registered at any time, even while other
    // static objects are still being set up.
    static QHash<QString, std::function<bool(int)>> openers;
    return openers;
}
// Serves as the mark of the filter view: the text in the query is compared with it, so a change
// here must be made in tbRefreshGridClick as well.
const QString kFilterStatement = QStringLiteral("exec SELECT_CONTACTS_REFRESHFILTER :@id_filters, :@id_user");
} // namespace

void TfrmMain::RegisterItemWindow(const QString& windowClass, std::function<bool(int id)> open)
{
    // Registering a class name a second time replaces the earlier opener.
    itemWindowOpeners().insert(windowClass, std::move(open));
}

bool TfrmMain::ItemWindowAvailable(const char* windowClass)
{
    // An unknown name yields an empty function, which converts to false. OpenItemWindow uses the
    // same fact and answers false for a window nobody has registered.
    return static_cast<bool>(itemWindowOpeners().value(QString::fromLatin1(windowClass)));
}

bool TfrmMain::OpenItemWindow(const char* windowClass, int id)
{
    const auto open = itemWindowOpeners().value(QString::fromLatin1(windowClass));
    return open ? open(id) : false;
}

void TfrmMain::ConnectFilterCommands()
{
    // Both items need a submenu before the group opens, since miFiltersClick fills those menus
    // without testing for them. An item that already has one keeps it.
    for (const char* name : {"mmFilterRun", "mmPageFilter"}) {
        QAction* item = menuItem(QString::fromLatin1(name));
        if (item->menu())
            continue;
        auto* sub = new QMenu(item->text(), this);
        sub->setObjectName(QString::fromLatin1(name) + QStringLiteral("Menu"));
        item->setMenu(sub);
    }
    if (QMenu* group = menuItem(QStringLiteral("miFilters"))->menu())
        connect(group, &QMenu::aboutToShow, this, [this] { swallow([this] { miFiltersClick(); }); });
    auto on = [this](const char* item, void (TfrmMain::*handler)()) {
        connect(menuItem(QString::fromLatin1(item)), &QAction::triggered, this,
                [this, handler] { swallow([this, handler] { (this->*handler)(); }); });
    };
    on("mmNewFilter", &TfrmMain::mmNewFilterClick);
    on("menuFilter", &TfrmMain::menuFilterClick);
    on("mmListFiltersField", &TfrmMain::mmListFiltersFieldClick);
}

// The user's saved filters and the pages with a journal, rebuilt each time
// the group opens. Items whose window is not part of the program are shown
// disabled.
void TfrmMain::miFiltersClick()
{
    // Each menu is emptied before its query runs. If the query fails, the list stays empty rather
    // than showing filters or pages that may no longer exist.
    QMenu* run = menuItem(QStringLiteral("mmFilterRun"))->menu();
    QMenu* journ = menuItem(QStringLiteral("mmPageFilter"))->menu();
    run->clear();
    db::Query filters(mainADOConnection, QStringLiteral(
        "select id_filtersname, name, create_date from FILTERS_NAME where id_user=:@id_user order by name"));
    filters.setParam(QStringLiteral("id_user"), CurrentUserId);
    filters.open();
    const bool runner = ItemWindowAvailable("TfrmNameRunFilters");
    for (filters.first(); !filters.eof(); filters.next()) {
        // The id is copied into the connected lambda, so each menu item keeps its own number after
        // the loop has gone on.
        const int id = filters.fieldByName(QStringLiteral("id_filtersname")).toInt();
        QAction* a = run->addAction(filters.fieldByName(QStringLiteral("name")).toString());
        a->setData(id);
        a->setEnabled(runner);
        connect(a, &QAction::triggered, this, [this, id] { swallow([this, id] { ClickFilterRunClick(id); }); });
    }
    journ->clear();
    db::Query pages(mainADOConnection, QStringLiteral("exec  fsPageFromRoleJourn :@id_user"));
    pages.setParam(QStringLiteral("id_user"), CurrentUserId);
    pages.open();
    const bool journal = ItemWindowAvailable("TfrmPageJourn");
    for (pages.first(); !pages.eof(); pages.next()) {
        const int id = pages.fieldByName(QStringLiteral("id")).toInt();
        QAction* a = journ->addAction(pages.fieldByName(QStringLiteral("NameRus")).toString());
        a->setData(id);
        a->setEnabled(journal);
        connect(a, &QAction::triggered, this, [this, id] { swallow([this, id] { ClickRunJourn(id); }); });
    }
}

void TfrmMain::CloseCardForEmptyGrid()
{
    // Brings the card into line with the grid after a filter run: without rows there is no contact
    // for it and it is closed; otherwise the current row is treated as if the user had clicked it.
    if (!GridOpen() || GridRowCount() == 0) {
        if (m_cardLink && m_cardLink->exists())
            m_cardLink->close();
    } else {
        mainDBGridClick();
    }
}

// The runner window asks the filter's parameters, runs it, reports an empty
// result or an error itself and, after a successful run, shows the result
// (ShowFilterResult).
void TfrmMain::ClickFilterRunClick(int filterId)
{
    // The answer of the window is not looked at. The card is adjusted in any case, so after a
    // cancelled run it simply follows the rows that are still in the grid.
    OpenItemWindow("TfrmNameRunFilters", filterId);
    CloseCardForEmptyGrid();
}

void TfrmMain::ClickRunJourn(int pageId)
{
    OpenItemWindow("TfrmPageJourn", pageId);
}

void TfrmMain::mmNewFilterClick()
{
    if (m_cardLink)
        m_cardLink->rollUp();
    // -1 in place of a filter number asks the window for a new filter.
    CreateFilters(-1);
}

void TfrmMain::menuFilterClick()
{
    if (m_cardLink)
        m_cardLink->rollUp();
    OpenWindowLater("TfrmListsFilter");
}

void TfrmMain::mmListFiltersFieldClick()
{
    OpenWindowLater("TfrmSPFF");
}

void TfrmMain::CreateFilters(int filterId)
{
    OpenItemWindow("TfrmFilters", filterId);
}

bool TfrmMain::FilterViewShown() const
{
    return qryMainGrid->sql().trimmed() == kFilterStatement;
}

void TfrmMain::ShowFilterResult(int filterId)
{
    // A duplicate made from the result goes to a leaf of the hidden tree:
    // the focus moves down from the focused folder through first children.
    if (QTreeWidgetItem* node = FocusedFolder()) {
        // Each setCurrentItem sends currentItemChanged and so calls leftTreeListChangeNode.
        // TreeDrivesGrid is false during the descent and gets its former value back afterwards,
        // whatever it was.
        const bool drives = TreeDrivesGrid;
        TreeDrivesGrid = false;
        while (node->childCount() > 0) {
            node = node->child(0);
            leftTreeList->setCurrentItem(node);
        }
        TreeDrivesGrid = drives;
    }
    ClosePartialGrid();
    qryMainGrid->close();
    qryMainGrid->setSQL(kFilterStatement);
    qryMainGrid->setParam(QStringLiteral("id_filters"), filterId);
    qryMainGrid->setParam(QStringLiteral("id_user"), CurrentUserId);
    try {
        OpenGridRows(true);
    } catch (const db::DbError& e) {
        // A lost connection is passed on. Any other error is shown to the user, and the method
        // carries on to set up the filter view, with a grid that OpenGridRows has emptied.
        if (e.connectionLost())
            throw;
        TDMFunction::ZOTShowMessage(QStringLiteral("Проблема:\r") + e.message());
    }
    if (mainDBGrid->gridModel()->displayRowCount() > 0)
        mainDBGrid->setCurrentSourceRow(mainDBGrid->gridModel()->sourceRowAt(0));
    // While a filter result is shown, the command that creates a contact is switched off; it is
    // only touched when it is visible and enabled.
    QAction* create = menuItem(QStringLiteral("miNewCont"));
    if (create->isVisible() && create->isEnabled())
        create->setEnabled(false);
    // mmPanelVClick switches the panel over, so it may be called only while the panel is showing;
    // otherwise it would bring it back.
    if (FolderPanelShown())
        mmPanelVClick();
    swallow([this] { FillCeilPanel(); });
    // Kept for tbRefreshGridClick, which runs the filter again under this number. The unlink
    // button is hidden below because the rows shown come from a filter and not from the focused
    // folder.
    ActiveFilterId = filterId;
    toolButton(QStringLiteral("tbCutMainGrid"))->setShown(false);
    toolButton(QStringLiteral("tbButtonLeft"))->ImageIndex = 52;
}
