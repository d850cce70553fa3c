/*
 * Shows a tabular model as a grid that can be grouped, sorted, searched, summarised and rearranged
 * by its user. m_model turns the source model into display rows, and the tree, header, group panel
 * and footer are separate widgets that read it and call back into TGridView. When the model
 * resets, aboutToRebuild notes the current source row and the open groups while the old rows still
 * exist, and rowsRebuilt then restores them, refits the columns and repaints the panels. Columns
 * travel between header and group panel as drag data that names the grid. Columns are passed
 * around by logical index, while widths and saved layouts are keyed by column name.
 */
#include "platform/widgets/TGridView.h"

#include "platform/registry/Registry.h"
#include "platform/widgets/DateCodec.h"

#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {
// Marks drag data that carries a column; columnFromMime turns away data without this format, so
// other drags are not accepted by the header or the group panel.
const QString kColumnMime = QStringLiteral("application/x-tarvix-grid-column");
const QString kLayoutValue = QStringLiteral("Layout");
// Columns are fitted to the texts of this many of their first rows, up to
// this width (a caption is always whole).
constexpr int kFitSampleRows = 100;
constexpr int kFitMaxWidth = 400;
// Added to the widest sampled text before the cap applies: a text of 100 pixels asks for 108, and
// one of 396 is held at 400.
constexpr int kFitCellMargin = 8;
} // namespace

namespace gridview_detail {

// ---------------------------------------------------------------- delegate

class GridDelegate : public QStyledItemDelegate {
public:
    GridDelegate(TGridView* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    // Formats values with the same function that incrementalSearch compares against, so a typed
    // prefix is matched with what the cell shows. Changing only one of the two would make the
    // search miss visible texts.
    QString displayText(const QVariant& value, const QLocale&) const override
    {
        return datecodec::displayText(value);
    }

    // Data rows go through the grid's style hook when one is set. The hook gets a filled
    // CellStyle, and only its text, bold, background and foreground are read back.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto kind = TGridModel::RowKind(index.data(TGridModel::RowKindRole).toInt());
        // Group rows and footer rows keep the stock painting, so a hook does not have to handle
        // rows without a source record.
        if (kind != TGridModel::DataRow || !m_grid->cellStyleHook()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        // This must run before the hook: it loads the model's text and font into the option, which
        // gives the hook the real starting values to change.
        initStyleOption(&opt, index);
        TGridView::CellStyle style;
        style.index = index;
        style.sourceRow = index.data(TGridModel::SourceRowRole).toInt();
        style.column = index.column();
        style.selected = opt.state & QStyle::State_Selected;
        style.focused = opt.state & QStyle::State_HasFocus;
        style.text = opt.text;
        style.bold = opt.font.bold();
        // Called synchronously for each data cell painted, on each repaint, so a slow hook slows
        // scrolling directly.
        m_grid->cellStyleHook()(style);
        opt.text = style.text;
        opt.font.setBold(style.bold);
        if (style.background.isValid()) {
            // The hook's background is painted here, and then the selected state and the item's
            // own brush are removed, since the style would otherwise draw them over it. A selected
            // cell therefore loses its highlight; a hook that wants to show selection can test
            // style.selected.
            painter->fillRect(opt.rect, style.background);
            opt.state &= ~QStyle::State_Selected;
            opt.backgroundBrush = Qt::NoBrush;
        }
        if (style.foreground.isValid()) {
            // The style draws text with HighlightedText in a selected cell and with Text in
            // others, so both are set for the hook's colour to hold in either state.
            opt.palette.setColor(QPalette::Text, style.foreground);
            opt.palette.setColor(QPalette::HighlightedText, style.foreground);
        }
        // The control is drawn directly because the base paint would run initStyleOption again on
        // its own copy and bring back the model's text and font over the hook's changes.
        const QWidget* w = opt.widget;
        QStyle* st = w ? w->style() : QApplication::style();
        st->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    }

private:
    TGridView* m_grid;
};

// ---------------------------------------------------------------- tree

class GridTree : public QTreeView {
public:
    GridTree(TGridView* grid) : QTreeView(grid), m_grid(grid) {}

    // Replaces the view's own prefix search. The typed prefix is gathered in the grid's m_search,
    // which the key handler and currentChanged also work on.
    void keyboardSearch(const QString& text) override { m_grid->incrementalSearch(text); }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        // While a prefix is active, Backspace and Escape edit the search and do not reach the
        // view. With an empty prefix both keep their usual meaning.
        if (e->key() == Qt::Key_Backspace && !m_grid->m_search.isEmpty()) {
            QString s = m_grid->m_search;
            s.chop(1);
            // The prefix is cleared first because incrementalSearch appends its argument to it:
            // going back from "abc" passes "ab", and with the old prefix in place it would look
            // for "abcab".
            m_grid->m_search.clear();
            if (!s.isEmpty())
                m_grid->incrementalSearch(s);
            return;
        }
        // Escape forgets the prefix but leaves the found row current.
        if (e->key() == Qt::Key_Escape && !m_grid->m_search.isEmpty()) {
            m_grid->m_search.clear();
            return;
        }
        QTreeView::keyPressEvent(e);
    }

    void contextMenuEvent(QContextMenuEvent* e) override
    {
        // A group footer row opens the summary menu with its index, which tells footerMenu to work
        // on group summaries instead of the grid's footer.
        const QModelIndex idx = indexAt(e->pos());
        if (idx.isValid() && idx.data(TGridModel::RowKindRole).toInt() == TGridModel::GroupFooterRow) {
            m_grid->footerMenu(idx.column(), idx)->exec(e->globalPos());
            return;
        }
        // Ignoring the event lets it go on to the parent widget, so a menu for ordinary rows can
        // be provided outside the tree.
        e->ignore();
    }

    // Group rows are one band over the whole width, after the branch. The
    // first column of a data row keeps its whole width under groups: the
    // tree's indentation would eat a narrow column (the number) entirely.
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int kind = index.data(TGridModel::RowKindRole).toInt();
        // rowsRebuilt turns root decoration on just when the model is grouped, so rows of an
        // ungrouped grid take the plain path further down. Under groups the base draws the whole
        // row first and the first cell is then painted over.
        if (kind == TGridModel::DataRow && rootIsDecorated()) {
            QTreeView::drawRow(painter, option, index);
            drawUnindentedCell(painter, option, index);
            return;
        }
        if (kind != TGridModel::GroupRow) {
            QTreeView::drawRow(painter, option, index);
            return;
        }
        const QHeaderView* h = header();
        // The band starts at the first visible column in visual order. Its viewport position moves
        // with horizontal scrolling, so the band scrolls with the columns; with no visible column
        // it starts at 0.
        int firstVisual = 0;
        while (firstVisual < h->count() && h->isSectionHidden(h->logicalIndex(firstVisual)))
            ++firstVisual;
        const int x0 = firstVisual < h->count() ? h->sectionViewportPosition(h->logicalIndex(firstVisual)) : 0;
        int depth = 0;
        for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
            ++depth;
        // Room for the branch marks, one step per ancestor and one for the decorated root: with an
        // indentation of 20, a second-level group has depth 1 and gets 20 * (1 + 1) = 40 pixels.
        const int indent = indentation() * (depth + (rootIsDecorated() ? 1 : 0));
        const QRect branch(x0, option.rect.y(), indent, option.rect.height());
        // Filled to the right edge of the viewport, past the last column, and before the branch so
        // that the expander stays on top.
        painter->fillRect(QRect(x0, option.rect.y(), viewport()->width() - x0, option.rect.height()),
                          palette().color(QPalette::AlternateBase));
        drawBranches(painter, branch, index);
        QStyleOptionViewItem opt = option;
        opt.rect = QRect(x0 + indent, option.rect.y(), qMax(0, viewport()->width() - x0 - indent),
                         option.rect.height());
        if (selectionModel()->isSelected(index))
            opt.state |= QStyle::State_Selected;
        // Row and parent are compared instead of the whole index, because the current index may
        // lie in another column of this same row.
        if (currentIndex().parent() == index.parent() && currentIndex().row() == index.row())
            opt.state |= QStyle::State_HasFocus;
        // The group's text comes from column 0 and is given the whole band as its rectangle, so it
        // is not cut at the first column's edge.
        const QModelIndex cell = model()->index(index.row(), 0, index.parent());
        itemDelegate()->paint(painter, opt, cell);
    }

    // Paints the tree column's cell a second time at the full width of its section, covering the
    // indented one that the base drawRow has just drawn. It has to be called after the base.
    void drawUnindentedCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
    {
        const int column = treePosition() < 0 ? 0 : treePosition();
        const QHeaderView* h = header();
        if (column >= h->count() || h->isSectionHidden(column))
            return;
        const QModelIndex cell = index.siblingAtColumn(column);
        QStyleOptionViewItem opt = option;
        opt.rect = QRect(h->sectionViewportPosition(column), option.rect.y(), h->sectionSize(column), option.rect.height());
        // The option was prepared for the row, so selection and focus are cleared and set again
        // for this one cell. Without that, focus in another column could be drawn here too.
        opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        if (selectionModel()->isSelected(cell))
            opt.state |= QStyle::State_Selected;
        if (currentIndex() == cell && hasFocus())
            opt.state |= QStyle::State_HasFocus;
        // The order matters: the base colour hides the indented drawing, the row panel then brings
        // back the selection background, and the delegate puts the text on top.
        painter->fillRect(opt.rect, palette().brush(QPalette::Base));
        style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &opt, painter, this);
        itemDelegateForIndex(cell)->paint(painter, opt, cell);
    }

    // Ends a running search when the user moves to another cell, and reports a change of row.
    // m_searching is set while the grid itself moves the current cell, so that the prefix outlives
    // its own hits.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override
    {
        QTreeView::currentChanged(current, previous);
        if (!m_grid->m_searching)
            m_grid->m_search.clear();
        // A move between columns of one row sends no signal. The parent is compared as well
        // because row numbers start again from 0 in each group.
        if (current.row() != previous.row() || current.parent() != previous.parent())
            emit m_grid->currentRowChanged(m_grid->m_model->sourceRow(current));
    }

private:
    TGridView* m_grid;
};

// ---------------------------------------------------------------- header

class GridHeader : public QHeaderView {
public:
    GridHeader(TGridView* grid) : QHeaderView(Qt::Horizontal, grid), m_grid(grid)
    {
        setSectionsMovable(false);   // moves go through drag and drop, like grouping
        setSectionsClickable(true);
        setSortIndicatorShown(true);
        setAcceptDrops(true);
        setHighlightSections(false);
    }

    // A section resized while this is set is sized by the user's hand.
    bool userResizing = false;
    // Makes the protected size calculation of the header available to textWidth, which must not
    // let a column cut its caption.
    int captionWidth(int section) const { return sectionSizeFromContents(section).width(); }

protected:
    // Tells whether a press here would resize a column. With a grip margin of 4 the limit is 5, so
    // for a section from 100 to 180 the handles are x up to 104 and x from 175. The first section
    // has no left handle, since no column lies before it.
    bool onHandle(const QPoint& pos) const
    {
        const int s = logicalIndexAt(pos);
        if (s < 0)
            return false;
        const int margin = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this) + 1;
        const int left = sectionViewportPosition(s);
        const int right = left + sectionSize(s);
        return (pos.x() - left < margin && visualIndex(s) > 0) || right - pos.x() <= margin;
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        // From here until the release, each sectionResized signal counts as the user's choice, and
        // the grid's handler records the column's name.
        if (e->button() == Qt::LeftButton && onHandle(e->position().toPoint()))
            userResizing = true;
        // A left press off the handles is kept from the base class: it may still become a click or
        // a drag, which mouseReleaseEvent and mouseMoveEvent decide.
        if (e->button() == Qt::LeftButton && !onHandle(e->position().toPoint())) {
            m_press = logicalIndexAt(e->position().toPoint());
            m_pressPos = e->position().toPoint();
            if (m_press >= 0)
                return;
        }
        // Handles, other buttons and the empty area past the last section go to the base, which
        // does the resizing.
        m_press = -1;
        QHeaderView::mousePressEvent(e);
    }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (m_press < 0) {
            QHeaderView::mouseMoveEvent(e);
            return;
        }
        // Below the platform's drag distance the press stays pending, so a slightly shaky click
        // still sorts.
        if ((e->buttons() & Qt::LeftButton)
            && (e->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
            const int column = m_press;
            // Cleared before exec, which runs its own event loop until the drop; a press left
            // pending could later be taken for a click and sort the column.
            m_press = -1;
            auto* drag = new QDrag(this);
            auto* mime = new QMimeData;
            // The false marks the header as the origin, so a drop back on the header moves the
            // column without touching the grouping.
            mime->setData(kColumnMime, m_grid->columnMime(column, false));
            drag->setMimeData(mime);
            QPixmap pm(qMax(20, sectionSize(column)), height());
            pm.fill(palette().color(QPalette::Button));
            QPainter p(&pm);
            p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
            p.drawText(pm.rect().adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       m_grid->columnCaption(column));
            p.end();
            drag->setPixmap(pm);
            // The result is not needed: the drop target's dropEvent makes the change, and the drag
            // object only carries the data.
            drag->exec(Qt::MoveAction);
        }
    }

    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        // A double click on a handle fits the column: the user's choice too.
        userResizing = e->button() == Qt::LeftButton && onHandle(e->position().toPoint());
        // The base signals the double click on the handle and the tree answers by fitting the
        // column, all within this call, so the flag has to be set around it.
        QHeaderView::mouseDoubleClickEvent(e);
        userResizing = false;
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        userResizing = false;
        // The press counts as a click only when released over the same section. The base is
        // skipped here because it never saw the press.
        if (m_press >= 0) {
            const int s = logicalIndexAt(e->position().toPoint());
            const int pressed = m_press;
            m_press = -1;
            if (s == pressed)
                m_grid->headerClicked(s, e->modifiers());
            return;
        }
        QHeaderView::mouseReleaseEvent(e);
    }

    void contextMenuEvent(QContextMenuEvent* e) override
    {
        const int s = logicalIndexAt(e->pos());
        if (s >= 0)
            m_grid->headerMenu(s)->exec(e->globalPos());
    }

    // Enter, move and drop each check the data again, so a column of another grid is refused
    // throughout.
    void dragEnterEvent(QDragEnterEvent* e) override
    {
        if (m_grid->columnFromMime(e->mimeData()) >= 0)
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* e) override
    {
        if (m_grid->columnFromMime(e->mimeData()) >= 0)
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dropEvent(QDropEvent* e) override
    {
        bool fromPanel = false;
        const int column = m_grid->columnFromMime(e->mimeData(), &fromPanel);
        if (column < 0) {
            e->ignore();
            return;
        }
        // The target is a visual position and is read before the grid changes. Past the last
        // section there is no index, and the column goes to the end.
        int target = visualIndexAt(e->position().toPoint().x());
        if (target < 0)
            target = count() - 1;
        // Only a chip dragged off the panel leaves the grouping; a header dragged to a new place
        // keeps its grouping.
        if (fromPanel)
            m_grid->gridModel()->ungroupColumn(column);
        m_grid->moveColumn(column, target);
        // A column dropped among the headers becomes visible, even when it was hidden and could be
        // seized only by its chip.
        m_grid->setColumnVisible(column, true);
        e->acceptProposedAction();
    }

private:
    TGridView* m_grid;
    // The logical column of a pending left press, or -1 when there is none or the base class has
    // the mouse.
    int m_press = -1;
    QPoint m_pressPos;
};

// ---------------------------------------------------------------- group panel

class GroupPanel : public QWidget {
public:
    GroupPanel(TGridView* grid) : QWidget(grid), m_grid(grid)
    {
        setObjectName(QStringLiteral("groupPanel"));
        setAcceptDrops(true);
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Dark);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // Chips are placed at y 7, so the 14 extra pixels leave 7 above and 7 below them.
    QSize sizeHint() const override { return QSize(200, chipHeight() + 14); }

    // Chip rectangles of the grouped columns, one per level.
    QList<QRect> chips() const
    {
        // Worked out anew on each call, so that painting, clicks and drops agree without a cache
        // to keep up to date. With captions of 50 and 40 pixels the first chip starts at 8 and is
        // 78 wide, and the second starts at 8 + 78 + 10 = 96 and is 68 wide. The 28 pixels beyond
        // the caption hold the margins and the sort mark.
        QList<QRect> out;
        int x = 8;
        const QFontMetrics fm(font());
        const QList<int>& g = m_grid->gridModel()->grouping();
        for (int i = 0; i < g.size(); ++i) {
            const int w = fm.horizontalAdvance(m_grid->columnCaption(g[i])) + 28;
            out << QRect(x, 7, w, chipHeight());
            x += w + 10;
        }
        return out;
    }

    // Gives the level at which a column dropped at x would be inserted, with the middle of each
    // chip as the border. For chips at 8 to 85 and 96 to 163, x = 40 gives 0, x = 100 gives 1 and
    // x = 200 gives 2, which is after the last one.
    int levelAt(int x) const
    {
        const QList<QRect> rects = chips();
        for (int i = 0; i < rects.size(); ++i) {
            if (x < rects[i].center().x())
                return i;
        }
        return rects.size();
    }

protected:
    int chipHeight() const { return QFontMetrics(font()).height() + 8; }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QList<int>& g = m_grid->gridModel()->grouping();
        if (g.isEmpty()) {
            p.setPen(palette().color(QPalette::Light));
            p.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       QStringLiteral("Перетащите сюда заголовок колонки для группировки по ней"));
            return;
        }
        const QList<QRect> rects = chips();
        for (int i = 0; i < rects.size(); ++i) {
            const QRect r = rects[i];
            p.fillRect(r, palette().color(QPalette::Button));
            p.setPen(palette().color(QPalette::Shadow));
            p.drawRect(r.adjusted(0, 0, -1, -1));
            p.setPen(palette().color(QPalette::ButtonText));
            p.drawText(r.adjusted(6, 0, -18, 0), Qt::AlignVCenter | Qt::AlignLeft, m_grid->columnCaption(g[i]));
            // sort direction mark
            const bool asc = m_grid->gridModel()->sortOrder(g[i]) != int(Qt::DescendingOrder);
            // The triangle points up for ascending and down for descending. A grouped column that
            // reports no order is drawn as ascending, and a click treats it the same way.
            const QPoint c(r.right() - 10, r.center().y());
            QPolygon tri;
            if (asc)
                tri << QPoint(c.x() - 4, c.y() + 2) << QPoint(c.x() + 4, c.y() + 2) << QPoint(c.x(), c.y() - 3);
            else
                tri << QPoint(c.x() - 4, c.y() - 2) << QPoint(c.x() + 4, c.y() - 2) << QPoint(c.x(), c.y() + 3);
            p.setBrush(palette().color(QPalette::ButtonText));
            p.drawPolygon(tri);
            p.setBrush(Qt::NoBrush);
            // A line joins each chip to the next, showing which level lies inside which.
            if (i + 1 < rects.size()) {
                p.setPen(palette().color(QPalette::Shadow));
                p.drawLine(r.right() + 1, r.center().y(), rects[i + 1].left() - 1, r.center().y());
            }
        }
    }

    int chipAt(const QPoint& pos) const
    {
        const QList<QRect> rects = chips();
        for (int i = 0; i < rects.size(); ++i) {
            if (rects[i].contains(pos))
                return i;
        }
        return -1;
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        // m_press holds a level, not a column; it is turned into a column only when the drag or
        // the click happens.
        m_press = e->button() == Qt::LeftButton ? chipAt(e->position().toPoint()) : -1;
        m_pressPos = e->position().toPoint();
    }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (m_press < 0 || !(e->buttons() & Qt::LeftButton)
            || (e->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            return;
        // The grouping may have changed since the press, so a level that is gone yields -1 and no
        // drag starts.
        const int column = m_grid->gridModel()->grouping().value(m_press, -1);
        m_press = -1;
        if (column < 0)
            return;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        // The true marks the panel as the origin, which makes the header's dropEvent remove the
        // column from the grouping.
        mime->setData(kColumnMime, m_grid->columnMime(column, true));
        drag->setMimeData(mime);
        drag->exec(Qt::MoveAction);
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (m_press >= 0 && chipAt(e->position().toPoint()) == m_press) {
            // A click turns the group's order round.
            const int column = m_grid->gridModel()->grouping().value(m_press, -1);
            if (column >= 0) {
                const bool asc = m_grid->gridModel()->sortOrder(column) != int(Qt::DescendingOrder);
                // Passes the same flag as a Shift click on a header does in headerClicked.
                m_grid->gridModel()->sortByColumn(column, asc ? Qt::DescendingOrder : Qt::AscendingOrder, true);
            }
        }
        m_press = -1;
    }

    // The one test shared by enter, move and drop, so the cursor does not promise a drop that
    // would then be refused.
    bool acceptable(const QMimeData* mime) const
    {
        const int column = m_grid->columnFromMime(mime);
        return column >= 0 && m_grid->gridModel()->isColumnGroupable(column);
    }
    void dragEnterEvent(QDragEnterEvent* e) override
    {
        if (acceptable(e->mimeData()))
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* e) override
    {
        if (acceptable(e->mimeData()))
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dropEvent(QDropEvent* e) override
    {
        if (!acceptable(e->mimeData())) {
            e->ignore();
            return;
        }
        const int column = m_grid->columnFromMime(e->mimeData());
        int level = levelAt(e->position().toPoint().x());
        const int old = m_grid->gridModel()->grouping().indexOf(column);
        // The level was counted with the dragged chip still in place, so moving it to the right
        // needs one less. With groups A, B, C, dropping A between B and C gives level 2 and old
        // position 0, hence level 1 and the order B, A, C.
        if (old >= 0 && old < level)
            --level;
        m_grid->gridModel()->groupByColumn(column, level);
        e->acceptProposedAction();
    }

private:
    TGridView* m_grid;
    int m_press = -1;
    QPoint m_pressPos;
};

// ---------------------------------------------------------------- grid footer

class FooterBar : public QWidget {
public:
    FooterBar(TGridView* grid) : QWidget(grid), m_grid(grid)
    {
        setObjectName(QStringLiteral("footer"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return QSize(200, QFontMetrics(font()).height() + 10); }

    // Header positions are relative to the tree's viewport and mouse positions to this widget. The
    // viewport's offset within the tree is enough to convert them, because the grid's layout has
    // no margins and both widgets start at the same left edge.
    int columnAt(int x) const
    {
        const int vx = x - m_grid->view()->viewport()->x();
        return m_grid->header()->logicalIndexAt(vx);
    }

    // The reverse of columnAt. Section positions already include horizontal scrolling, which is
    // why the grid repaints the footer when the scroll bar moves.
    QRect cellRect(int column) const
    {
        const QHeaderView* h = m_grid->header();
        const int x = h->sectionViewportPosition(column) + m_grid->view()->viewport()->x();
        return QRect(x, 0, h->sectionSize(column), height()).adjusted(1, 2, -1, -2);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Button));
        const QHeaderView* h = m_grid->header();
        const int left = m_grid->view()->viewport()->x();
        // Cells of partly scrolled columns are cut at the viewport's edges, so that they do not
        // run on beneath the vertical scroll bar.
        p.setClipRect(QRect(left, 0, m_grid->view()->viewport()->width(), height()));
        for (int v = 0; v < h->count(); ++v) {
            const int column = h->logicalIndex(v);
            if (h->isSectionHidden(column))
                continue;
            const TGridModel::FooterCell cell = m_grid->gridModel()->footerCell(column);
            // A column is left blank only when it has neither a summary nor a text; a text without
            // a summary kind is still shown.
            if (cell.kind == SummaryKind::None && cell.text.isEmpty())
                continue;
            const QRect r = cellRect(column);
            if (cell.background.isValid())
                p.fillRect(r, cell.background);
            p.setPen(palette().color(QPalette::Mid));
            p.drawRect(r.adjusted(0, 0, -1, -1));
            p.setPen(palette().color(QPalette::ButtonText));
            p.drawText(r.adjusted(3, 0, -3, 0),
                       int(m_grid->gridModel()->columnAlignment(column) | Qt::AlignVCenter), cell.text);
        }
    }

    void contextMenuEvent(QContextMenuEvent* e) override
    {
        const int column = columnAt(e->pos().x());
        if (column >= 0)
            m_grid->footerMenu(column)->exec(e->globalPos());
    }

private:
    TGridView* m_grid;
};

} // namespace gridview_detail

using namespace gridview_detail;

// ==================================================================== TGridView

TGridView::TGridView(QWidget* parent) : QWidget(parent)
{
    m_model = new TGridModel(this);
    m_tree = new GridTree(this);
    m_tree->setObjectName(QStringLiteral("gridView"));
    m_header = new GridHeader(this);
    m_tree->setHeader(m_header);
    m_tree->setModel(m_model);
    m_tree->setItemDelegate(new GridDelegate(this));
    // Lets the view measure one row and take its height for the others, which keeps big results
    // quick. Rows of differing height would be drawn wrongly with this on.
    m_tree->setUniformRowHeights(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Focus is shown on one cell because its column matters: incrementalSearch looks in the
    // focused column.
    m_tree->setAllColumnsShowFocus(false);
    m_tree->setSortingEnabled(false);   // the model sorts; this also hides the indicator...
    m_header->setSortIndicatorShown(true);   // ...which shows the model's sort column
    m_tree->setExpandsOnDoubleClick(true);
    m_header->setStretchLastSection(false);
    // Sections keep the width given to them by the user or by fitColumn; an automatic resize mode
    // would fight with both.
    m_header->setSectionResizeMode(QHeaderView::Interactive);

    m_groupPanel = new GroupPanel(this);
    m_groupPanel->hide();
    m_footer = new FooterBar(this);
    m_footer->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_groupPanel);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_footer);
    // Focus given to the grid goes to the tree, where the keyboard handling and the search are.
    setFocusProxy(m_tree);

    // This signal comes while the old rows still exist, the last moment at which the current row
    // and the open groups can be read.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, &TGridView::aboutToRebuild);
    connect(m_model, &TGridModel::rowsRebuilt, this, &TGridView::rowsRebuilt);
    auto repaintFooter = [this] { m_footer->update(); };
    connect(m_header, &QHeaderView::sectionResized, this, repaintFooter);
    // userResizing is set only around the header's mouse handling, so widths set from code pass
    // through here without being marked as the user's.
    connect(m_header, &QHeaderView::sectionResized, this, [this](int column) {
        if (m_header->userResizing)
            m_userWidths.insert(columnName(column).toLower());
    });
    connect(m_header, &QHeaderView::sectionMoved, this, repaintFooter);
    connect(m_header, &QHeaderView::geometriesChanged, this, repaintFooter);
    connect(m_tree->horizontalScrollBar(), &QScrollBar::valueChanged, this, repaintFooter);
    buildMenus();
}

TGridView::~TGridView() = default;

QTreeView* TGridView::view() const
{
    return m_tree;
}

QHeaderView* TGridView::header() const
{
    return m_header;
}

void TGridView::setModel(QAbstractItemModel* model)
{
    m_keepRow = -1;
    // Makes the next fitColumns treat the columns as new, even when the new model has as many as
    // the old one. The remembered widths are not cleared, so a column of the same name gets its
    // width again.
    m_fittedColumns = -1;
    m_model->setSourceModel(model);
    fitColumns();
}

QAbstractItemModel* TGridView::sourceModel() const
{
    return m_model->sourceModel();
}

// ---------------------------------------------------------------- rebuild

void TGridView::aboutToRebuild()
{
    // Kept as a source row because display positions and indexes lose their meaning in the reset.
    m_keepRow = currentSourceRow();
    m_expanded.clear();
    if (!m_model->grouping().isEmpty()) {
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            const int n = m_model->rowCount(parent);
            for (int r = 0; r < n; ++r) {
                const QModelIndex idx = m_model->index(r, 0, parent);
                // A closed group is skipped together with all below it, so open groups inside a
                // closed one are not remembered.
                if (m_model->rowKind(idx) != TGridModel::GroupRow || !m_tree->isExpanded(idx))
                    continue;
                // The path stands in for the index, which does not survive the reset, and lets
                // rowsRebuilt find the same group at another position.
                m_expanded << m_model->groupPath(idx);
                walk(idx);
            }
        };
        walk(QModelIndex());
    }
}

void TGridView::rowsRebuilt()
{
    // Branch marks, and the special first cell drawn by GridTree, are wanted only under grouping.
    m_tree->setRootIsDecorated(!m_model->grouping().isEmpty());
    if (!m_expanded.isEmpty()) {
        const QSet<QString> expanded(m_expanded.begin(), m_expanded.end());
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            const int n = m_model->rowCount(parent);
            for (int r = 0; r < n; ++r) {
                const QModelIndex idx = m_model->index(r, 0, parent);
                if (m_model->rowKind(idx) != TGridModel::GroupRow)
                    continue;
                // Going down only into remembered groups is enough, since aboutToRebuild noted a
                // group only when the groups above it were open too. Paths that no longer exist
                // are simply dropped.
                if (expanded.contains(m_model->groupPath(idx))) {
                    m_tree->expand(idx);
                    walk(idx);
                }
            }
        };
        walk(QModelIndex());
        m_expanded.clear();
    }
    // The source may have shrunk, so a remembered row past its end is not restored.
    if (m_keepRow >= 0 && m_keepRow < (sourceModel() ? sourceModel()->rowCount() : 0)) {
        const int keep = m_keepRow;
        m_keepRow = -1;
        const bool searching = m_searching;
        // Keeps currentChanged from clearing the typed prefix when the row is put back. The former
        // value is restored instead of false, because a rebuild can happen within a search.
        m_searching = true;
        setCurrentSourceRow(keep);
        m_searching = searching;
    }
    int sortColumn = -1;
    Qt::SortOrder order = Qt::AscendingOrder;
    // The header has one indicator, given to the first sort key that is not a grouped column;
    // grouped ones show their order on their chips. For keys A (grouped) and B descending, the
    // arrow stands on B, pointing down.
    for (const TGridModel::SortKey& k : m_model->sorting()) {
        if (!m_model->isGrouped(k.column)) {
            sortColumn = k.column;
            order = k.order;
            break;
        }
    }
    // With -1 no section carries the arrow. The view's own sorting is off, so this only changes
    // the drawing.
    m_header->setSortIndicator(sortColumn, order);
    fitColumns();
    m_groupPanel->update();
    m_footer->update();
    refreshChooser();
}

// ---------------------------------------------------------------- columns

QString TGridView::columnName(int column) const
{
    // The name is the header's UserRole text, or its caption when that is empty. Saved layouts and
    // remembered widths are keyed by it, so changing this rule would cut them off from their
    // columns.
    QAbstractItemModel* src = sourceModel();
    if (!src)
        return QString();
    const QString user = src->headerData(column, Qt::Horizontal, Qt::UserRole).toString();
    return user.isEmpty() ? src->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() : user;
}

// Case does not matter, in line with the width tables, whose keys are lower case. When names
// repeat, the first column wins.
int TGridView::columnByName(const QString& name) const
{
    const int cols = m_model->columnCount();
    for (int c = 0; c < cols; ++c) {
        if (columnName(c).compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

QString TGridView::columnCaption(int column) const
{
    return sourceModel() ? sourceModel()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()
                         : QString();
}

// Hidden columns are included, because they keep their place in the order.
QList<int> TGridView::columnsInOrder() const
{
    QList<int> out;
    for (int v = 0; v < m_header->count(); ++v)
        out << m_header->logicalIndex(v);
    return out;
}

// visualIndex is the place the column ends up in. Positions out of range are ignored, so callers
// need not check them.
void TGridView::moveColumn(int column, int visualIndex)
{
    const int from = m_header->visualIndex(column);
    if (from >= 0 && visualIndex >= 0 && visualIndex < m_header->count() && from != visualIndex)
        m_header->moveSection(from, visualIndex);
}

void TGridView::setColumnVisible(int column, bool visible)
{
    // Has to be read before the next line changes the state: only a column that really goes from
    // hidden to shown is fitted.
    const bool shown = visible && m_header->isSectionHidden(column);
    m_header->setSectionHidden(column, !visible);
    // fitColumns passes over hidden columns, so the rows seen meanwhile are taken into account
    // here.
    if (shown)
        fitColumn(column, true);
    m_footer->update();
    refreshChooser();
}

bool TGridView::isColumnVisible(int column) const
{
    return column >= 0 && column < m_header->count() && !m_header->isSectionHidden(column);
}

// Sets a least width, not a fixed one: with 60 given, texts that need 90 make the column 90, and
// texts that need 40 leave it at 60. It also takes back the user's mark, which would stop the
// fitting.
void TGridView::setColumnWidth(int column, int width)
{
    if (column < 0)
        return;
    // The columns of a model just set may not have reached the header yet:
    // the width waits for them by the column's name.
    const QString name = columnName(column).toLower();
    m_userWidths.remove(name);
    m_leastWidths.insert(name, width);
    if (column >= m_header->count())
        return;
    m_header->resizeSection(column, width);
    fitColumn(column, false);
}

// Sets a fixed width: the mark makes fitColumn leave the column alone, even when its caption needs
// more.
void TGridView::setUserColumnWidth(int column, int width)
{
    if (column < 0 || column >= m_header->count() || width <= 0)
        return;
    m_userWidths.insert(columnName(column).toLower());
    m_header->resizeSection(column, width);
}

bool TGridView::isColumnWidthSetByUser(int column) const
{
    return m_userWidths.contains(columnName(column).toLower());
}

// The width a column's texts need: its caption, and the texts of the first
// rows shown (a sample: the whole result is never measured).
int TGridView::textWidth(int column) const
{
    const int captionWidth = m_header->captionWidth(column);
    int widest = 0;
    QAbstractItemDelegate* delegate = m_tree->itemDelegateForColumn(column);
    if (!delegate)
        delegate = m_tree->itemDelegate();
    QStyleOptionViewItem option;
    option.initFrom(m_tree);
    option.font = m_tree->font();
    option.fontMetrics = m_tree->fontMetrics();
    option.features = QStyleOptionViewItem::HasDisplay;
    const int rows = qMin(m_model->displayRowCount(), kFitSampleRows);
    // The sample follows display positions, so it covers the rows at the top in the current sort
    // order, not the first rows of the source.
    for (int p = 0; p < rows; ++p) {
        const QModelIndex index = m_model->indexForSourceRow(m_model->sourceRowAt(p), column);
        if (index.isValid())
            widest = qMax(widest, delegate->sizeHint(option, index).width());
    }
    // The cap holds for cell texts only. A caption of 120 with texts of 50 gives 120, texts of 600
    // give 400, and a caption of 450 gives 450.
    return qMax(captionWidth, qMin(widest + kFitCellMargin, kFitMaxWidth));
}

void TGridView::fitColumn(int column, bool growOnly)
{
    const QString name = columnName(column).toLower();
    if (m_userWidths.contains(name))
        return;
    // With texts of 90, a least width of 60 and a present width of 120, the column stays at 120
    // when it may only grow and shrinks to 90 otherwise.
    int width = qMax(textWidth(column), m_leastWidths.value(name, 0));
    if (growOnly)
        width = qMax(width, m_header->sectionSize(column));
    // Skipping an equal width avoids a needless resize signal and footer repaint.
    if (width != m_header->sectionSize(column))
        m_header->resizeSection(column, width);
}

void TGridView::fitColumns()
{
    const int columns = m_header->count();
    if (columns == 0 || !sourceModel())
        return;
    // New columns take the width their texts need; rows read later (another
    // block, a new sort) only widen them, so the columns do not jump.
    const bool fresh = m_fittedColumns != columns;
    // A changed column count stands for new columns. setModel resets the number to force the same
    // for an equal count.
    m_fittedColumns = columns;
    for (int c = 0; c < columns; ++c)
        if (!m_header->isSectionHidden(c))
            fitColumn(c, !fresh);
}

int TGridView::columnWidth(int column) const
{
    return m_header->sectionSize(column);
}

int TGridView::focusedColumn() const
{
    const QModelIndex cur = m_tree->currentIndex();
    return cur.isValid() ? cur.column() : -1;
}

// ---------------------------------------------------------------- panels

void TGridView::setGroupPanelVisible(bool visible)
{
    m_groupPanel->setVisible(visible);
}

bool TGridView::isGroupPanelVisible() const
{
    // isVisible would be false while the window itself is not yet shown, so the panel's own hidden
    // flag is asked.
    return !m_groupPanel->isHidden();
}

void TGridView::setFooterVisible(bool visible)
{
    m_footer->setVisible(visible);
}

bool TGridView::isFooterVisible() const
{
    return !m_footer->isHidden();
}

// The chooser window is built when first shown and afterwards only hidden, so it keeps its size
// and place.
void TGridView::setColumnChooserVisible(bool visible)
{
    if (!visible) {
        if (m_chooser)
            m_chooser->hide();
        return;
    }
    if (!m_chooser) {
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
            // Only a real difference is acted on, since itemChanged also reports changes other
            // than the check mark.
            if (isColumnVisible(column) != visible)
                setColumnVisible(column, visible);
        });
        w->resize(220, 300);
        m_chooser = w;
    }
    refreshChooser();
    m_chooser->show();
}

// An empty list means all columns in header order.
void TGridView::setChooserColumns(const QList<int>& columns)
{
    m_chooserColumns = columns;
    refreshChooser();
}

bool TGridView::isColumnChooserVisible() const
{
    // The chooser is a window of its own, which the user can close, so its actual visibility is
    // what counts here.
    return m_chooser && m_chooser->isVisible();
}

void TGridView::refreshChooser()
{
    if (!m_chooserList)
        return;
    // Filling the list would otherwise fire itemChanged for each item. As the column number is set
    // before the check mark, the handler would see a visible column as unchecked and hide it.
    const QSignalBlocker block(m_chooserList);
    m_chooserList->clear();
    for (int column : m_chooserColumns.isEmpty() ? columnsInOrder() : m_chooserColumns) {
        // The caller's list may name columns that the present model does not have.
        if (column < 0 || column >= m_model->columnCount())
            continue;
        auto* item = new QListWidgetItem(columnCaption(column), m_chooserList);
        item->setData(Qt::UserRole, column);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(isColumnVisible(column) ? Qt::Checked : Qt::Unchecked);
    }
}

// ---------------------------------------------------------------- rows

int TGridView::currentSourceRow() const
{
    return m_model->sourceRow(m_tree->currentIndex());
}

void TGridView::setCurrentSourceRow(int sourceRow)
{
    // The focused column is kept, so that choosing a row from code does not move the focus
    // sideways. Without one, the first visible column is used.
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
    // A row that the model cannot place leaves the current row and the selection as they are.
    if (!idx.isValid())
        return;
    for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent())
        m_tree->expand(p);
    // Replaces any selection of several rows by this one whole row.
    m_tree->selectionModel()->setCurrentIndex(
        idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_tree->scrollTo(idx);
}

QList<int> TGridView::selectedSourceRows() const
{
    QList<int> out;
    QSet<int> seen;
    for (const QItemSelectionRange& range : m_tree->selectionModel()->selection()) {
        for (int r = range.top(); r <= range.bottom(); ++r) {
            // Rows without a source row give a negative number and are left out. The set guards
            // against ranges that cover the same row twice: 2 to 4 and 4 to 6 yield row 4 once, in
            // order of first appearance.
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

void TGridView::headerClicked(int column, Qt::KeyboardModifiers modifiers)
{
    // The first click sorts ascending and further ones alternate; a click does not bring the
    // unsorted state back. Shift is passed on as the third argument of sortByColumn.
    const int current = m_model->sortOrder(column);
    const Qt::SortOrder order = current == int(Qt::AscendingOrder) ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_model->sortByColumn(column, order, modifiers & Qt::ShiftModifier);
}

// Takes the newly typed text, not the whole prefix, and makes the next row whose focused column
// starts with prefix plus text current. Returns false and leaves the prefix alone when nothing
// matches.
bool TGridView::incrementalSearch(const QString& text)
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
    // With "iv" already typed, "a" searches for "iva". m_search takes the longer text only on a
    // hit, so a wrong key does not spoil the prefix.
    const QString wanted = m_search + text;
    const int current = currentSourceRow();
    // The search begins at the current row itself, not after it, so another letter stays on the
    // row as long as it still matches.
    const int start = current >= 0 ? qMax(0, m_model->displayPosition(current)) : 0;
    for (int i = 0; i < n; ++i) {
        // Wraps round the end: with 5 rows and a start of 3, the positions tried are 3, 4, 0, 1,
        // 2.
        const int row = m_model->sourceRowAt((start + i) % n);
        const QString cell = datecodec::displayText(src->index(row, column).data(Qt::DisplayRole));
        if (cell.startsWith(wanted, Qt::CaseInsensitive)) {
            // Set around the change of the current cell, because currentChanged would otherwise
            // take it for a move by the user and clear the prefix.
            m_searching = true;
            const QModelIndex idx = m_model->indexForSourceRow(row, column);
            for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent())
                m_tree->expand(p);
            m_tree->selectionModel()->setCurrentIndex(
                idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            m_tree->scrollTo(idx);
            m_searching = false;
            m_search = wanted;
            return true;
        }
    }
    // Rows not read yet (a big result read block by block) are searched as
    // they arrive.
    if (m_model->canFetchMore(QModelIndex())) {
        const int before = m_model->displayRowCount();
        m_model->fetchMore(QModelIndex());
        // Searching again only after rows were added makes the recursion end, also when the model
        // says it can fetch but brings nothing. The prefix is still unchanged here, so the same
        // text is passed.
        if (m_model->displayRowCount() > before)
            return incrementalSearch(text);
    }
    return false;
}

// ---------------------------------------------------------------- layout

void TGridView::saveLayout(const QString& registryKey) const
{
    QJsonArray columns;
    // The array's order is the column order; restoreLayout takes positions from it, and hidden
    // columns are stored in their places too.
    for (int c : columnsInOrder()) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), columnName(c));
        // The header reports 0 for a hidden section, and restoreLayout skips widths of 0, so such
        // a column gets its width from fitting when it is shown.
        o.insert(QStringLiteral("width"), columnWidth(c));
        if (isColumnWidthSetByUser(c))
            o.insert(QStringLiteral("user"), true);
        o.insert(QStringLiteral("visible"), isColumnVisible(c));
        columns.append(o);
    }
    QJsonArray groups;
    // Stored from the outermost level inwards, as the model keeps them.
    for (int c : m_model->grouping())
        groups.append(columnName(c));
    QJsonArray sort;
    for (const TGridModel::SortKey& k : m_model->sorting()) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), columnName(k.column));
        o.insert(QStringLiteral("descending"), k.order == Qt::DescendingOrder);
        sort.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("columns"), columns);
    root.insert(QStringLiteral("groups"), groups);
    root.insert(QStringLiteral("sort"), sort);
    Registry reg(registryKey);
    reg.writeString(kLayoutValue, QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact)));
}

// Matches stored names against the present columns, so the model has to be set first. Returns
// false, with nothing changed, when there is no stored layout or it cannot be read.
bool TGridView::restoreLayout(const QString& registryKey)
{
    Registry reg(registryKey);
    if (!reg.valueExists(kLayoutValue))
        return false;
    // Text that is not valid JSON gives an empty object, which the next check turns into false.
    const QJsonObject root = QJsonDocument::fromJson(reg.readString(kLayoutValue).toUtf8()).object();
    if (root.isEmpty())
        return false;
    // Stored columns first, in their order; columns the layout does not know
    // keep their order after them.
    QList<int> order;
    for (const QJsonValue& v : root.value(QStringLiteral("columns")).toArray()) {
        const QJsonObject o = v.toObject();
        const int c = columnByName(o.value(QStringLiteral("name")).toString());
        // Columns that no longer exist are skipped, and so is a second entry for the same column,
        // which would upset the positions given below.
        if (c < 0 || order.contains(c))
            continue;
        order << c;
        // A width the user set is kept as it is; any other stored width
        // (those of layouts saved before the mark, too) is the column's
        // least width, and it widens to its texts.
        const int width = o.value(QStringLiteral("width")).toInt();
        if (width > 0 && o.value(QStringLiteral("user")).toBool())
            setUserColumnWidth(c, width);
        else if (width > 0)
            setColumnWidth(c, width);
        // Done after the width, so that a hidden column already has it remembered; an entry
        // without the mark counts as visible.
        m_header->setSectionHidden(c, !o.value(QStringLiteral("visible")).toBool(true));
    }
    for (int c : columnsInOrder()) {
        if (!order.contains(c))
            order << c;
    }
    // Going from left to right, each move shifts only sections at position i or later, so those
    // already placed stay. From A, B, C to C, A, B the first move puts C at 0, and the others are
    // then in place.
    for (int i = 0; i < order.size(); ++i)
        moveColumn(order[i], i);

    QList<int> groups;
    for (const QJsonValue& v : root.value(QStringLiteral("groups")).toArray()) {
        const int c = columnByName(v.toString());
        if (c >= 0)
            groups << c;
    }
    QList<TGridModel::SortKey> sort;
    for (const QJsonValue& v : root.value(QStringLiteral("sort")).toArray()) {
        const QJsonObject o = v.toObject();
        const int c = columnByName(o.value(QStringLiteral("name")).toString());
        if (c >= 0)
            sort << TGridModel::SortKey{c, o.value(QStringLiteral("descending")).toBool() ? Qt::DescendingOrder
                                                                                         : Qt::AscendingOrder};
    }
    // Grouping and sorting are set within one update, which must be closed by endUpdate on every
    // path through here.
    m_model->beginUpdate();
    m_model->setGrouping(groups);
    m_model->setSorting(sort);
    m_model->endUpdate();
    m_footer->update();
    refreshChooser();
    return true;
}

void TGridView::setCellStyleHook(CellStyleHook hook)
{
    m_styleHook = std::move(hook);
    // Cells on screen still show the old hook's styling until the viewport is painted again.
    m_tree->viewport()->update();
}

// ---------------------------------------------------------------- drag data

QByteArray TGridView::columnMime(int column, bool fromPanel) const
{
    // The grid's address, the column and the origin, such as "4096:3:h" for column 3 from the
    // header. The address is only compared with this grid's own, not turned back into a pointer.
    return QByteArray::number(quintptr(this)) + ':' + QByteArray::number(column) + ':' + (fromPanel ? "p" : "h");
}

int TGridView::columnFromMime(const QMimeData* mime, bool* fromPanel) const
{
    if (!mime || !mime->hasFormat(kColumnMime))
        return -1;
    const QList<QByteArray> parts = mime->data(kColumnMime).split(':');
    // Refuses a column dragged from another grid, whose number would mean a different column here.
    if (parts.size() != 3 || parts[0].toULongLong() != quintptr(this))
        return -1;
    const int column = parts[1].toInt();
    if (column < 0 || column >= m_model->columnCount())
        return -1;
    // Written only on success, so callers set their own starting value.
    if (fromPanel)
        *fromPanel = parts[2] == "p";
    return column;
}

// ---------------------------------------------------------------- menus

void TGridView::buildMenus()
{
    // Each menu is built once and reused. Its actions read m_menuColumn when triggered, so
    // headerMenu or footerMenu has to set it before the menu is shown.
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
    // headerMenu checks these actions by position 0, 1 and 2, so a change of order here has to be
    // made there too.
    const QList<QPair<QString, Qt::Alignment>> aligns = {{QStringLiteral("По левому краю"), Qt::AlignLeft},
                                                         {QStringLiteral("По правому краю"), Qt::AlignRight},
                                                         {QStringLiteral("По центру"), Qt::AlignHCenter}};
    for (const auto& a : aligns) {
        // The alignment is captured by value, because the list it comes from is gone when the
        // action is triggered.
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
        // This resize happens outside the header's mouse handling, so the column is not marked as
        // the user's, and later fitting may still widen it.
        m_tree->resizeColumnToContents(m_menuColumn);
    });
    m_headerMenu->addSeparator();
    m_headerMenu->addAction(QStringLiteral("Подобрать ширину (все колонки)"), this, [this] {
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
            // The same menu serves both footers; m_menuInGroup, set by footerMenu, tells which
            // summary to change.
            if (m_menuInGroup) {
                m_model->setGroupSummary(m_menuColumn, kind);
            } else {
                bool allow = true;
                // A listener can refuse the change by clearing allow. It points to a local
                // variable, so the slot has to run directly within the emit, not queued.
                emit footerSummaryChanging(m_menuColumn, kind, &allow);
                if (allow)
                    m_model->setFooterSummary(m_menuColumn, kind);
            }
            m_footer->update();
        });
        act->setCheckable(true);
        // footerMenu reads the kind back from here to check and enable the action.
        act->setData(int(it.second));
        kinds->addAction(act);
        m_kindActions << act;
    }
    m_operationsAction = m_footerMenu->addAction(QStringLiteral("Операции между группами"), this, [this] {
        emit footerOperationsRequested(m_menuColumn, m_menuInGroup);
    });
}

QMenu* TGridView::headerMenu(int column)
{
    Q_ASSERT_X(column >= 0, "TGridView::headerMenu", "Parameter column is NULL");
    m_menuColumn = column;
    // An unsorted column matches neither value below, so both sort actions are left unchecked.
    const int order = m_model->sortOrder(column);
    m_sortAsc->setChecked(order == int(Qt::AscendingOrder));
    m_sortDesc->setChecked(order == int(Qt::DescendingOrder));
    m_groupBy->setEnabled(m_model->isColumnGroupable(column));
    m_chooserAction->setChecked(isColumnChooserVisible());
    // Removes the vertical part, which would make the comparisons fail: right with vertical
    // centring becomes plain right.
    const Qt::Alignment al = m_model->columnAlignment(column) & Qt::AlignHorizontal_Mask;
    m_alignActions[0]->setChecked(al == Qt::AlignLeft);
    m_alignActions[1]->setChecked(al == Qt::AlignRight);
    m_alignActions[2]->setChecked(al == Qt::AlignHCenter);
    return m_headerMenu;
}

// A valid groupFooter index points the menu at the group summaries of the column; otherwise it
// works on the grid's footer. The returned menu belongs to the grid and is set up anew on each
// call.
QMenu* TGridView::footerMenu(int column, const QModelIndex& groupFooter)
{
    Q_ASSERT_X(column >= 0, "TGridView::footerMenu", "Parameter column is NULL");
    m_menuColumn = column;
    m_menuGroupFooter = groupFooter;
    m_menuInGroup = groupFooter.isValid();
    const SummaryKind current = m_menuInGroup ? m_model->groupSummary(column) : m_model->footerSummary(column);
    const QMetaType type = m_model->columnType(column);
    const bool numeric = TGridModel::isNumericType(type);
    // Sums and averages need numbers, while minimum and maximum also suit dates. For a date column
    // Sum and Avg are disabled, and Min, Max, Count and None can be chosen.
    const bool ordered = numeric || TGridModel::isDateType(type);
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
