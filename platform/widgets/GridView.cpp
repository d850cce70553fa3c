/*
 * Joins a tree view, its header, a footer bar, an optional grouping panel and a column chooser
 * around one GridModel that sorts, groups and totals. Clicks, menus and the chooser change the
 * model or the columns, and the outcome of a rebuild comes back through signals. Before a reset
 * the current row and the expanded groups are saved, and once the rows are rebuilt they are
 * restored by source row and group path, since view indexes do not survive. The menus serve all
 * columns and act on the column stored when they were last asked for.
 */
#include "platform/widgets/GridView.h"

#include "platform/widgets/DateCodec.h"
#include "platform/widgets/GridViewParts.h"

#include <QActionGroup>
#include <QApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace gridview_detail;

// ==================================================================== GridView

GridView::ReadFailureReport& GridView::readFailureReport()
{
    // One handler for all grids of the program, empty until it is set.
    static ReadFailureReport report;
    return report;
}

// The handler is looked up when a read fails, so a new one also applies to grids that already
// exist. An empty one turns the report off.
void GridView::setReadFailureReport(ReadFailureReport report)
{
    readFailureReport() = std::move(report);
}

GridView::GridView(QWidget* parent) : QWidget(parent)
{
    m_model = new GridModel(this);
    m_tree = new GridTree(this);
    m_tree->setObjectName(QStringLiteral("gridView"));
    m_header = new GridHeader(this, m_tree->header());
    // The lambda captures the header pointer itself, so it does not go through the grid when
    // called.
    m_model->setCaptionSizer([header = m_header](int section) { return header->captionSizeHint(section); });
    m_tree->setModel(m_model);
    m_tree->setItemDelegate(new GridDelegate(this));
    // The view then takes one row's height for all rows and need not measure each, which matters
    // for large results; rows of differing height would be drawn wrongly.
    m_tree->setUniformRowHeights(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setAllColumnsShowFocus(false);
    m_tree->setSortingEnabled(false);   // the model sorts; this also hides the indicator...
    header()->setSortIndicatorShown(true);   // ...which shows the model's sort column
    m_tree->setExpandsOnDoubleClick(true);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::Interactive);

    // The grouping panel is made when it is first shown: most grids never show it.
    m_footer = new FooterBar(this);
    m_footer->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_footer);
    // Focus given to the grid goes to the tree, which takes the keys.
    setFocusProxy(m_tree);

    // These two belong together: the first saves what the reset destroys, the second puts it back.
    // rowsRebuilt is emitted after the reset has ended, so the new rows can already be asked for
    // there.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, &GridView::aboutToRebuild);
    connect(m_model, &GridModel::rowsRebuilt, this, &GridView::rowsRebuilt);
    // Every grid tells its user the same way that its further rows were not read.
    connect(m_model, &GridModel::rowsReadFailed, this, [this](std::exception_ptr error, int rowsShown) {
        if (readFailureReport())
            readFailureReport()(this, error, rowsShown);
    });
    // Measured cell widths are a cache that does not know which cells it came from, so any change
    // of rows, columns or data empties it whole.
    auto cellsChanged = [this] { m_header->cellWidths.clear(); };
    connect(m_model, &QAbstractItemModel::modelReset, this, cellsChanged);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, cellsChanged);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, cellsChanged);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &GridView::widenColumnsSoon);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, cellsChanged);
    connect(m_model, &QAbstractItemModel::columnsInserted, this, cellsChanged);
    connect(m_model, &QAbstractItemModel::columnsRemoved, this, cellsChanged);
    connect(m_model, &QAbstractItemModel::dataChanged, this, cellsChanged);
    auto repaintFooter = [this] { m_footer->update(); };
    connect(header(), &QHeaderView::sectionResized, this, repaintFooter);
    // Only widths changed while userResizing is set count as the user's choice; widths set by code
    // do not. They are remembered by lower-case column name, which stays valid when column numbers
    // change.
    connect(header(), &QHeaderView::sectionResized, this, [this](int column) {
        if (m_header->userResizing)
            m_userWidths.insert(columnName(column).toLower());
    });
    connect(header(), &QHeaderView::sectionMoved, this, repaintFooter);
    connect(header(), &QHeaderView::geometriesChanged, this, repaintFooter);
    connect(m_tree->horizontalScrollBar(), &QScrollBar::valueChanged, this, repaintFooter);
    // The scroll bar dragged to the bottom of a result not read whole goes
    // to its end (the view itself would read one block more).
    connect(m_tree->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        QScrollBar* bar = m_tree->verticalScrollBar();
        // Only a drag counts here; reaching the bottom by wheel or keys does not read the whole
        // result. reachEnd() stands last because it does the reading, and the conditions before it
        // must hold first.
        if (bar->isSliderDown() && value == bar->maximum() && reachEnd())
            m_tree->scrollToBottom();
        widenColumnsSoon();
    });
    // The header and footer menus are made when first asked for.
}

// QWidget's destructor hides the children after this one has ended: the
// header's resizes and the model's signals must no longer reach this grid.
GridView::~GridView()
{
    header()->disconnect(this);
    m_tree->horizontalScrollBar()->disconnect(this);
    m_model->disconnect(this);
}

QTreeView* GridView::view() const
{
    return m_tree;
}

QHeaderView* GridView::header() const
{
    return m_tree->header();
}

void GridView::setModel(QAbstractItemModel* model)
{
    // What was remembered belongs to the previous source, and a row number would point at an
    // unrelated row of the new one. -1 stands for nothing remembered.
    m_keepRow = -1;
    m_fittedColumns = -1;
    m_header->cellWidths.clear();
    m_model->setSourceModel(model);
    fitColumns();
}

QAbstractItemModel* GridView::sourceModel() const
{
    return m_model->sourceModel();
}

// ---------------------------------------------------------------- rebuild

void GridView::aboutToRebuild()
{
    // Kept as a row of the source, because sorted positions and model indexes are about to change.
    m_keepRow = currentSourceRow();
    m_expanded.clear();
    if (!m_model->grouping().isEmpty()) {
        // Collects the paths of expanded groups from the top down. It does not enter collapsed
        // groups, so an expanded group inside a collapsed one is forgotten.
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            const int n = m_model->rowCount(parent);
            for (int r = 0; r < n; ++r) {
                const QModelIndex idx = m_model->index(r, 0, parent);
                if (m_model->rowKind(idx) != GridModel::GroupRow || !m_tree->isExpanded(idx))
                    continue;
                m_expanded << m_model->groupPath(idx);
                walk(idx);
            }
        };
        walk(QModelIndex());
    }
}

// Restores the view in a fixed order: groups are expanded first, then the current row is set, then
// the header, widths and panels follow the new rows.
void GridView::rowsRebuilt()
{
    m_header->cellWidths.clear();
    // Without groups there is nothing to expand, and the branch column would only take up space.
    m_tree->setRootIsDecorated(!m_model->grouping().isEmpty());
    if (!m_expanded.isEmpty()) {
        const QSet<QString> expanded(m_expanded.begin(), m_expanded.end());
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            const int n = m_model->rowCount(parent);
            for (int r = 0; r < n; ++r) {
                const QModelIndex idx = m_model->index(r, 0, parent);
                if (m_model->rowKind(idx) != GridModel::GroupRow)
                    continue;
                // Paths are matched from the top down, as they were collected. A group whose path
                // no longer exists is simply not found, and its rows appear under whatever groups
                // they now belong to.
                if (expanded.contains(m_model->groupPath(idx))) {
                    m_tree->expand(idx);
                    walk(idx);
                }
            }
        };
        walk(QModelIndex());
        m_expanded.clear();
    }
    // The source may have become shorter in the meantime; a row past its end is not restored.
    if (m_keepRow >= 0 && m_keepRow < (sourceModel() ? sourceModel()->rowCount() : 0)) {
        const int keep = m_keepRow;
        m_keepRow = -1;
        const bool searching = m_searching;
        // The flag is raised around a move of the current row made by code, just as
        // incrementalSearch does. The former value is put back rather than false, in case the
        // rebuild happens inside such a move.
        m_searching = true;
        setCurrentSourceRow(keep);
        m_searching = searching;
    }
    int sortColumn = -1;
    Qt::SortOrder order = Qt::AscendingOrder;
    // Grouped columns are sort keys too, but the indicator belongs to the first key that is not
    // grouped. With sorting by A and B and grouping by A it stands on B; with no such key the
    // column is -1 and no indicator is shown.
    for (const GridModel::SortKey& k : m_model->sorting()) {
        if (!m_model->isGrouped(k.column)) {
            sortColumn = k.column;
            order = k.order;
            break;
        }
    }
    header()->setSortIndicator(sortColumn, order);
    fitColumns();
    if (isVisible())
        m_tree->layOutRows();
    if (m_groupPanel)
        m_groupPanel->update();
    m_footer->update();
    refreshChooser();
}

// ---------------------------------------------------------------- panels

void GridView::setGroupPanelVisible(bool visible)
{
    // Hiding a panel that was never made needs no panel. When first shown it goes to place 0 of
    // the layout, above the tree; the cast holds because the constructor installs a QVBoxLayout.
    if (!m_groupPanel) {
        if (!visible)
            return;
        m_groupPanel = new GroupPanel(this);
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_groupPanel);
    }
    m_groupPanel->setVisible(visible);
}

bool GridView::isGroupPanelVisible() const
{
    // isHidden() tells whether the panel itself was hidden, so the answer is right even while the
    // window around the grid is not on screen; isVisible() would then be false.
    return m_groupPanel && !m_groupPanel->isHidden();
}

void GridView::setFooterVisible(bool visible)
{
    m_footer->setVisible(visible);
}

bool GridView::isFooterVisible() const
{
    return !m_footer->isHidden();
}

void GridView::setColumnChooserVisible(bool visible)
{
    if (!visible) {
        if (m_chooser)
            m_chooser->hide();
        return;
    }
    if (!m_chooser) {
        // A tool window owned by the grid: it floats above it and is deleted with it. It is kept
        // after closing and only hidden.
        auto* w = new QWidget(this, Qt::Tool);
        w->setObjectName(QStringLiteral("columnChooser"));
        w->setWindowTitle(QStringLiteral("Выбор колонок"));
        auto* lay = new QVBoxLayout(w);
        m_chooserList = new QListWidget(w);
        m_chooserList->setObjectName(QStringLiteral("columnChooserList"));
        lay->addWidget(m_chooserList);
        connect(m_chooserList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
            const int column = item->data(Qt::UserRole).toInt();
            const bool visible = item->checkState() == Qt::Checked;
            // Acts only on a real difference, so a change that leaves the check mark as it was
            // does not set the visibility again.
            if (isColumnVisible(column) != visible)
                setColumnVisible(column, visible);
        });
        w->resize(220, 300);
        m_chooser = w;
    }
    refreshChooser();
    m_chooser->show();
}

void GridView::setChooserColumns(const QList<int>& columns)
{
    m_chooserColumns = columns;
    refreshChooser();
}

bool GridView::isColumnChooserVisible() const
{
    return m_chooser && m_chooser->isVisible();
}

void GridView::refreshChooser()
{
    // The list exists only after the chooser was first opened, so callers may refresh at any time.
    if (!m_chooserList)
        return;
    // Without the blocker setData() below would emit itemChanged while the new item is still
    // unchecked, and the handler would hide a visible column.
    const QSignalBlocker block(m_chooserList);
    m_chooserList->clear();
    // An empty m_chooserColumns means all columns, in their present order. Column numbers given by
    // the caller may be out of date, so those outside the model are skipped.
    for (int column : m_chooserColumns.isEmpty() ? columnsInOrder() : m_chooserColumns) {
        if (column < 0 || column >= m_model->columnCount())
            continue;
        auto* item = new QListWidgetItem(columnCaption(column), m_chooserList);
        item->setData(Qt::UserRole, column);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(isColumnVisible(column) ? Qt::Checked : Qt::Unchecked);
    }
}

// ---------------------------------------------------------------- rows

int GridView::currentSourceRow() const
{
    return m_model->sourceRow(m_tree->currentIndex());
}

void GridView::setCurrentSourceRow(int sourceRow)
{
    // The focus stays in its column when there is one; otherwise the first visible column takes
    // it. If none is visible, column 0 is used below just to get an index.
    int column = focusedColumn();
    if (column < 0) {
        const QList<int> order = columnsInOrder();
        for (int c : order) {
            if (isColumnVisible(c)) {
                column = c;
                break;
            }
        }
    }
    const QModelIndex idx = m_model->indexForSourceRow(sourceRow, qMax(0, column));
    // A row for which the model has no index leaves selection and groups untouched.
    if (!idx.isValid())
        return;
    // A row inside collapsed groups could not be scrolled to, so all its parents are opened first.
    for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent())
        m_tree->expand(p);
    m_tree->selectionModel()->setCurrentIndex(
        idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_tree->scrollTo(idx);
}

QList<int> GridView::selectedSourceRows() const
{
    // The rows come in the order of the selection ranges, not sorted, and each once even if ranges
    // overlap. Rows without a source row give a negative number and are left out.
    QList<int> out;
    QSet<int> seen;
    for (const QItemSelectionRange& range : m_tree->selectionModel()->selection()) {
        for (int r = range.top(); r <= range.bottom(); ++r) {
            const int src = m_model->sourceRow(m_model->index(r, 0, range.parent()));
            if (src >= 0 && !seen.contains(src)) {
                seen.insert(src);
                out << src;
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------- sorting, search

void GridView::headerClicked(int column, Qt::KeyboardModifiers modifiers)
{
    // A column not sorted, or sorted descending, becomes ascending; an ascending one becomes
    // descending. Repeated clicks thus go ascending, descending, ascending, and never back to
    // unsorted. The state of Shift is handed on to the model.
    const int current = m_model->sortOrder(column);
    const Qt::SortOrder order = current == int(Qt::AscendingOrder) ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_model->sortByColumn(column, order, modifiers & Qt::ShiftModifier);
}

// Looks for a cell that starts with the text found so far plus the new text. Success moves the
// current row and keeps the longer text; failure leaves m_search as it was, so a character that
// matches nothing is not added.
bool GridView::incrementalSearch(const QString& text)
{
    QAbstractItemModel* src = sourceModel();
    const int n = m_model->displayRowCount();
    if (!src || n == 0 || text.isEmpty())
        return false;
    int column = focusedColumn();
    if (column < 0) {
        for (int c : columnsInOrder()) {
            if (isColumnVisible(c)) {
                column = c;
                break;
            }
        }
    }
    if (column < 0)
        return false;
    const QString wanted = m_search + text;
    const int current = currentSourceRow();
    // The search begins at the current row, not after it: if that row still matches the longer
    // text, the cursor stays there.
    const int start = current >= 0 ? qMax(0, m_model->displayPosition(current)) : 0;
    // Shared end of all successful searches: opens the groups around the row, makes it current
    // with the flag raised and only then accepts the wanted text.
    auto show = [&](int row) {
        m_searching = true;
        const QModelIndex idx = m_model->indexForSourceRow(row, column);
        for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent())
            m_tree->expand(p);
        m_tree->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_tree->scrollTo(idx);
        m_searching = false;
        m_search = wanted;
        return true;
    };
    // A finder set from outside is asked first. kSearchHere hands the search back to the loops
    // below; any other answer is final, either a source row or a negative number for not found.
    if (m_finder) {
        const int found = m_finder(column, wanted, start);
        if (found != kSearchHere)
            return found >= 0 && show(found);
    }
    // A fraction is found by its digits whether or not the user types its
    // digit groups.
    const QString wantedDigits = datecodec::withoutDigitGroups(wanted);
    // Takes a position in the displayed order and gives the source row if its cell matches, else
    // -1. The displayed text is compared, ignoring case, so the user finds what is seen in the
    // cell.
    auto matches = [&](int position) {
        const int row = m_model->sourceRowAt(position);
        const QVariant value = src->index(row, column).data(Qt::DisplayRole);
        const QString cell = datecodec::displayText(value);
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
            return datecodec::withoutDigitGroups(cell).startsWith(wantedDigits, Qt::CaseInsensitive) ? row : -1;
        return cell.startsWith(wanted, Qt::CaseInsensitive) ? row : -1;
    };
    // Goes once round all rows: with n = 5 and start = 3 the positions are 3, 4, 0, 1, 2.
    for (int i = 0; i < n; ++i)
        if (const int row = matches((start + i) % n); row >= 0)
            return show(row);
    // Rows not read yet (a big result read block by block) are searched as
    // they arrive.
    for (int from = n; m_model->canFetchMore(QModelIndex()); from = m_model->displayRowCount()) {
        m_model->fetchMore(QModelIndex());
        // A fetch that brought no rows ends the search; otherwise the loop could go on forever
        // while the model still says it can fetch.
        if (m_model->displayRowCount() == from)
            break;
        // Earlier rows have already been compared, so only the positions added by this fetch are
        // looked at.
        for (int position = from; position < m_model->displayRowCount(); ++position)
            if (const int row = matches(position); row >= 0)
                return show(row);
    }
    return false;
}

void GridView::widenColumnsSoon()
{
    // Many inserts and scroll steps can ask in a row; the flag folds them into one run when
    // control returns to the event loop. Since the timer is bound to this grid, it does not fire
    // after the grid is gone.
    if (m_widenAsked || !m_model->sourceReadInBlocks())
        return;
    m_widenAsked = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work, so that a request made during it is not lost.
        m_widenAsked = false;
        widenColumnsToShownRows();
    });
}

bool GridView::reachEnd()
{
    // The reacher is called only if one is set and rows are still unread; its own answer then
    // decides.
    return m_endReacher && m_model->canFetchMore(QModelIndex()) && m_endReacher();
}

void GridView::setCellStyleHook(CellStyleHook hook)
{
    m_styleHook = std::move(hook);
    // Widths measured under the previous hook are dropped together with the repaint, so that both
    // follow the new one.
    m_header->cellWidths.clear();
    m_tree->viewport()->update();
}

// ---------------------------------------------------------------- drag data

QByteArray GridView::columnMime(int column, bool fromPanel) const
{
    // Three parts joined by colons: the address of this grid, the column, and p for the panel or h
    // for the header. Column 3 dragged from the header of a grid at address 5000 gives "5000:3:h".
    return QByteArray::number(quintptr(this)) + ':' + QByteArray::number(column) + ':' + (fromPanel ? "p" : "h");
}

int GridView::columnFromMime(const QMimeData* mime, bool* fromPanel) const
{
    if (!mime || !mime->hasFormat(kColumnMime))
        return -1;
    const QList<QByteArray> parts = mime->data(kColumnMime).split(':');
    // Columns can be dropped only on the grid they came from, as a number from another grid would
    // name a different column here. The address is compared as a number and never used as a
    // pointer.
    if (parts.size() != 3 || parts[0].toULongLong() != quintptr(this))
        return -1;
    const int column = parts[1].toInt();
    // The columns may have changed since the drag began.
    if (column < 0 || column >= m_model->columnCount())
        return -1;
    // Written only on success, so a caller must look at the returned column first.
    if (fromPanel)
        *fromPanel = parts[2] == "p";
    return column;
}

// ---------------------------------------------------------------- menus

void GridView::buildMenus()
{
    // Builds both menus once. The actions read m_menuColumn when they are triggered, not when they
    // are made, so headerMenu or footerMenu has to set it each time before the menu is shown.
    m_headerMenu = new QMenu(this);
    m_headerMenu->setObjectName(QStringLiteral("headerMenu"));
    m_sortAsc = m_headerMenu->addAction(QStringLiteral("Сортировать по возрастанию"), this, [this] {
        m_model->sortByColumn(m_menuColumn, Qt::AscendingOrder);
    });
    m_sortDesc = m_headerMenu->addAction(QStringLiteral("Сортировать по убыванию"), this, [this] {
        m_model->sortByColumn(m_menuColumn, Qt::DescendingOrder);
    });
    m_sortAsc->setCheckable(true);
    m_sortDesc->setCheckable(true);
    m_headerMenu->addSeparator();
    m_groupBy = m_headerMenu->addAction(QStringLiteral("Группировать по этой колонке"), this, [this] {
        m_model->groupByColumn(m_menuColumn);
    });
    m_headerMenu->addAction(QStringLiteral("Убрать эту колонку"), this, [this] {
        setColumnVisible(m_menuColumn, false);
    });
    m_chooserAction = m_headerMenu->addAction(QStringLiteral("Выбор колонок..."), this, [this] {
        setColumnChooserVisible(!isColumnChooserVisible());
    });
    m_chooserAction->setCheckable(true);
    m_headerMenu->addSeparator();
    QMenu* align = m_headerMenu->addMenu(QStringLiteral("Выравнивание"));
    auto* alignGroup = new QActionGroup(align);
    // headerMenu addresses these actions by index as left, right, centre, so a change of order
    // here has to be made there too.
    const QList<QPair<QString, Qt::Alignment>> aligns = {{QStringLiteral("По левому краю"), Qt::AlignLeft},
                                                         {QStringLiteral("По правому краю"), Qt::AlignRight},
                                                         {QStringLiteral("По центру"), Qt::AlignHCenter}};
    for (const auto& a : aligns) {
        QAction* act = align->addAction(a.first, this, [this, al = a.second] {
            m_model->setColumnAlignment(m_menuColumn, al);
            m_tree->viewport()->update();
            m_footer->update();
        });
        act->setCheckable(true);
        alignGroup->addAction(act);
        m_alignActions << act;
    }
    m_headerMenu->addAction(QStringLiteral("Подобрать ширину"), this, [this] {
        m_tree->resizeColumnToContents(m_menuColumn);
    });
    m_headerMenu->addSeparator();
    m_headerMenu->addAction(QStringLiteral("Подобрать ширину (все колонки)"), this, [this] {
        // Hidden columns are passed over and keep the width they had.
        for (int c = 0; c < m_model->columnCount(); ++c) {
            if (isColumnVisible(c))
                m_tree->resizeColumnToContents(c);
        }
    });

    m_footerMenu = new QMenu(this);
    m_footerMenu->setObjectName(QStringLiteral("footerMenu"));
    auto* kinds = new QActionGroup(m_footerMenu);
    const QList<QPair<QString, SummaryKind>> items = {
        {QStringLiteral("Сумма"), SummaryKind::Sum},       {QStringLiteral("Минимум"), SummaryKind::Min},
        {QStringLiteral("Максимум"), SummaryKind::Max},    {QStringLiteral("Количество"), SummaryKind::Count},
        {QStringLiteral("Ср. арифм."), SummaryKind::Avg}, {QStringLiteral("Ничего"), SummaryKind::None}};
    for (const auto& it : items) {
        if (it.second == SummaryKind::None)
            m_footerMenu->addSeparator();
        QAction* act = m_footerMenu->addAction(it.first, this, [this, kind = it.second] {
            // The same entries serve group footers and the grid's footer; m_menuInGroup, set by
            // footerMenu, tells which of them is changed.
            if (m_menuInGroup) {
                m_model->setGroupSummary(m_menuColumn, kind);
            } else {
                // A listener can refuse the change by setting allow to false. The pointer leads to
                // a local variable, so listeners must be connected directly: a queued one would
                // run after it is gone.
                bool allow = true;
                emit footerSummaryChanging(m_menuColumn, kind, &allow);
                if (allow)
                    m_model->setFooterSummary(m_menuColumn, kind);
            }
            m_footer->update();
        });
        act->setCheckable(true);
        // footerMenu reads the kind back from here to set check marks and enabled states.
        act->setData(int(it.second));
        kinds->addAction(act);
        m_kindActions << act;
    }
    m_operationsAction = m_footerMenu->addAction(QStringLiteral("Операции между группами"), this, [this] {
        emit footerOperationsRequested(m_menuColumn, m_menuInGroup);
    });
}

QMenu* GridView::headerMenu(int column)
{
    // The assertion is compiled out when QT_NO_DEBUG is defined, so passing a valid column remains
    // the caller's duty.
    Q_ASSERT_X(column >= 0, "TGridView::headerMenu", "Parameter column is NULL");
    if (!m_headerMenu)
        buildMenus();
    m_menuColumn = column;
    // Every state is set anew on each call, since sorting, grouping or the chooser may have
    // changed since the menu was last shown. A column that is not sorted leaves both sort entries
    // unchecked.
    const int order = m_model->sortOrder(column);
    m_sortAsc->setChecked(order == int(Qt::AscendingOrder));
    m_sortDesc->setChecked(order == int(Qt::DescendingOrder));
    m_groupBy->setEnabled(m_model->isColumnGroupable(column));
    m_chooserAction->setChecked(isColumnChooserVisible());
    // The alignment may also carry a vertical part, which would make the comparisons below fail.
    const Qt::Alignment al = m_model->columnAlignment(column) & Qt::AlignHorizontal_Mask;
    m_alignActions[0]->setChecked(al == Qt::AlignLeft);
    m_alignActions[1]->setChecked(al == Qt::AlignRight);
    m_alignActions[2]->setChecked(al == Qt::AlignHCenter);
    return m_headerMenu;
}

QMenu* GridView::footerMenu(int column, const QModelIndex& groupFooter)
{
    Q_ASSERT_X(column >= 0, "TGridView::footerMenu", "Parameter column is NULL");
    if (!m_footerMenu)
        buildMenus();
    m_menuColumn = column;
    m_menuGroupFooter = groupFooter;
    // A valid index means that the menu was asked for on a group's footer. The kind is then read
    // and set per column for groups, apart from the one of the grid's footer.
    m_menuInGroup = groupFooter.isValid();
    const SummaryKind current = m_menuInGroup ? m_model->groupSummary(column) : m_model->footerSummary(column);
    const QMetaType type = m_model->columnType(column);
    const bool numeric = GridModel::isNumericType(type);
    // Dates can be ordered but not summed. For a date column minimum and maximum are enabled, sum
    // and average disabled, and count and none remain available as for any type.
    const bool ordered = numeric || GridModel::isDateType(type);
    for (QAction* act : m_kindActions) {
        const auto kind = SummaryKind(act->data().toInt());
        act->setChecked(kind == current);
        switch (kind) {
        case SummaryKind::Sum:
        case SummaryKind::Avg: act->setEnabled(numeric); break;
        case SummaryKind::Min:
        case SummaryKind::Max: act->setEnabled(ordered); break;
        default: act->setEnabled(true); break;
        }
    }
    return m_footerMenu;
}
