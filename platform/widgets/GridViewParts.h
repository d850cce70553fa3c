#pragma once

// The parts a GridView is built of: its cell delegate, the tree, the header,
// the grouping panel and the grid footer. Internal to the grid's own units.

#include "platform/widgets/BlendedLinesStyle.h"
#include "platform/widgets/DateCodec.h"
#include "platform/widgets/GridView.h"

#include <QApplication>
#include <QCache>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QRegularExpression>
#include <QTextLayout>
#include <optional>

namespace gridview_detail {

// The drag data of a column header or a grouping chip (see GridView::columnMime).
inline const QString kColumnMime = QStringLiteral("application/x-tarvix-grid-column");

// ---------------------------------------------------------------- delegate

class GridDelegate : public QStyledItemDelegate {
public:
    GridDelegate(GridView* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    // A cell is one line: the line breaks of a multi-line value (a note)
    // show as a visible mark between its lines, not glued together.
    QString displayText(const QVariant& value, const QLocale&) const override
    {
        QString text = datecodec::displayText(value);
        if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
            static const QRegularExpression breaks(QStringLiteral("(?:[ \\t]*(?:\\r\\n|\\r|\\n))+[ \\t]*"));
            text = text.trimmed().replace(breaks, QStringLiteral(" ¶ "));
        }
        return text;
    }

protected:
    // The cell's values are read to be shown: date-times come as their date
    // and time (see GridModel::ShownValues).
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        const GridModel::ShownValues shown(qobject_cast<const GridModel*>(index.model()));
        QStyledItemDelegate::initStyleOption(option, index);
    }

public:

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The row's kind and source row are the grid model's own (the view's
        // model), asked of it directly rather than as values of the cell.
        const GridModel* grid = m_grid->gridModel();
        const GridModel::RowKind kind = grid->rowKind(index);
        if (kind != GridModel::DataRow || !m_grid->cellStyleHook()) {
            QStyleOptionViewItem opt = option;
            initStyleOption(&opt, index);
            drawCell(painter, opt);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        GridView::CellStyle style;
        style.index = index;
        style.sourceRow = grid->sourceRow(index);
        style.column = index.column();
        style.selected = opt.state & QStyle::State_Selected;
        style.focused = opt.state & QStyle::State_HasFocus;
        style.text = opt.text;
        style.bold = opt.font.bold();
        m_grid->cellStyleHook()(style);
        opt.text = style.text;
        opt.font.setBold(style.bold);
        if (style.background.isValid()) {
            painter->fillRect(opt.rect, style.background);
            opt.state &= ~QStyle::State_Selected;
            opt.backgroundBrush = Qt::NoBrush;
        }
        if (style.foreground.isValid()) {
            opt.palette.setColor(QPalette::Text, style.foreground);
            opt.palette.setColor(QPalette::HighlightedText, style.foreground);
        }
        drawCell(painter, opt);
    }

    // Draws a cell as the style's item view element does. The style lays a
    // cell's text out three times (to size it, to elide it, to draw it); a
    // plain cell (its panel and one line of text that fits, no picture,
    // check box, focus frame or editor) is drawn here with its text laid out
    // once, in the same place, font and colour. Any other cell, and any
    // style but the one whose drawing this follows, is the style's.
    void drawCell(QPainter* painter, const QStyleOptionViewItem& opt) const
    {
        const QWidget* w = opt.widget;
        QStyle* st = w ? w->style() : QApplication::style();
        if (!drawPlainCell(painter, opt, st))
            st->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    }

private:
    bool drawPlainCell(QPainter* p, const QStyleOptionViewItem& opt, QStyle* st) const
    {
        if ((opt.features & ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::Alternate))
            || (opt.state & (QStyle::State_HasFocus | QStyle::State_Editing)) || !opt.showDecorationSelected
            || !BlendedLinesStyle::isFusion(st))
            return false;
        for (const QChar c : opt.text)
            if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                return false;
        const QWidget* w = opt.widget;
        // Without a picture or check box the text takes the whole cell, less
        // the focus frame's margin on each side.
        const int margin = st->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
        const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
        const QTextLayout* layout = nullptr;
        if (!opt.text.isEmpty()) {
            layout = laidOutLine(opt.text, opt.font, textRect.width(),
                                 QStyle::visualAlignment(opt.direction, opt.displayAlignment), opt.direction);
            if (layout->lineAt(0).naturalTextWidth() > textRect.width())
                return false;   // elided: the style's
        }
        // A painter without a clip of its own (a view's paint) is given the
        // cell's clip and its pen back by hand: saving its whole state for
        // every cell costs more than the two.
        const bool clipped = p->hasClipping();
        const QPen pen = p->pen();
        if (clipped) {
            p->save();
            p->setClipRect(opt.rect, Qt::IntersectClip);
        } else {
            p->setClipRect(opt.rect);
        }
        st->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, p, w);
        if (layout) {
            QPalette::ColorGroup cg = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
            if (cg == QPalette::Normal && !(opt.state & QStyle::State_Active))
                cg = QPalette::Inactive;
            p->setPen(opt.palette.color(cg, opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                : QPalette::Text));
            // Placed vertically by the text's whole height, across by the line.
            const QRect placed = QStyle::alignedRect(Qt::LeftToRight, opt.displayAlignment,
                                                     layout->boundingRect().size().toSize(), textRect);
            layout->draw(p, QPointF(textRect.x(), placed.top()));
        }
        if (clipped) {
            p->restore();
        } else {
            p->setClipping(false);
            p->setPen(pen);
        }
        return true;
    }

    // A cell text laid out in one line of a width, as the style lays it out.
    // The lines of the cells painted last are kept (the glyphs of their
    // shaping with them) and drawn again as they are: a repaint of the same
    // rows, scrolling back or showing the same rows again shapes no text.
    // The font goes in as its number among the fonts the grid's cells were
    // drawn in (a few: the grid's, its bold), compared rather than hashed.
    struct LineKey {
        QString text;
        int font;
        int width;
        int alignment;
        Qt::LayoutDirection direction;
        bool operator==(const LineKey& o) const
        {
            return font == o.font && width == o.width && alignment == o.alignment && direction == o.direction
                   && text == o.text;
        }
        friend size_t qHash(const LineKey& k, size_t seed = 0)
        {
            return qHashMulti(seed, k.text, k.font, k.width, k.alignment, int(k.direction));
        }
    };
    static constexpr int kKeptLines = 2048;   // a few screens of cells
    static constexpr int kKeptFonts = 32;

    int fontNumber(const QFont& font) const
    {
        const int known = int(m_fonts.indexOf(font));
        if (known >= 0)
            return known;
        if (m_fonts.size() == kKeptFonts) {   // the numbers start again, and the lines with them
            m_fonts.clear();
            m_lines.clear();
        }
        m_fonts.append(font);
        return int(m_fonts.size()) - 1;
    }

    const QTextLayout* laidOutLine(const QString& text, const QFont& font, int width, Qt::Alignment alignment,
                                   Qt::LayoutDirection direction) const
    {
        LineKey key{text, fontNumber(font), width, int(alignment), direction};
        if (const QTextLayout* known = m_lines.object(key))
            return known;
        auto* layout = new QTextLayout(text, font);
        QTextOption textOption;
        textOption.setWrapMode(QTextOption::ManualWrap);
        textOption.setTextDirection(direction);
        textOption.setAlignment(alignment);
        layout->setCacheEnabled(true);   // drawn with the glyphs of its laying out
        layout->setTextOption(textOption);
        layout->beginLayout();
        QTextLine line = layout->createLine();
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
        layout->endLayout();
        m_lines.insert(key, layout);   // evicts the line used longest ago, never this one
        return layout;
    }

    GridView* m_grid;
    mutable QCache<LineKey, QTextLayout> m_lines{kKeptLines};
    mutable QList<QFont> m_fonts;
};

// ---------------------------------------------------------------- tree

class GridTree : public QTreeView {
public:
    GridTree(GridView* grid) : QTreeView(grid), m_grid(grid) {}

    void keyboardSearch(const QString& text) override { m_grid->incrementalSearch(text); }

    // Lays the rows out now rather than from the first paint: a layout run
    // by a paint asks for another paint of the whole view.
    void layOutRows() { executeDelayedItemsLayout(); }

    // A tree lays its rows out asking its model for more of a result read
    // as it is needed, whether it shows them or not; rows that already fill
    // the view (rows are never shorter than half a line) are enough, and the
    // next block is read when the view scrolls to them.
    void doItemsLayout() override
    {
        GridModel* model = m_grid->m_model;
        const int rows = model ? model->rowCount() : 0;
        const bool filled = rows > 0 && qint64(rows) * qMax(1, fontMetrics().height() / 2) >= viewport()->height();
        if (model)
            model->setFetchHeld(filled);
        QTreeView::doItemsLayout();
        if (model)
            model->setFetchHeld(false);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Backspace && !m_grid->m_search.isEmpty()) {
            QString s = m_grid->m_search;
            s.chop(1);
            m_grid->m_search.clear();
            if (!s.isEmpty())
                m_grid->incrementalSearch(s);
            return;
        }
        if (e->key() == Qt::Key_Escape && !m_grid->m_search.isEmpty()) {
            m_grid->m_search.clear();
            return;
        }
        if (e->key() == Qt::Key_End && (e->modifiers() & Qt::ControlModifier))
            m_grid->reachEnd();   // then to the last row
        QTreeView::keyPressEvent(e);
    }

    void contextMenuEvent(QContextMenuEvent* e) override
    {
        const QModelIndex idx = indexAt(e->pos());
        if (idx.isValid() && idx.data(GridModel::RowKindRole).toInt() == GridModel::GroupFooterRow) {
            m_grid->footerMenu(idx.column(), idx)->exec(e->globalPos());
            return;
        }
        e->ignore();
    }

    // Group rows are one band over the whole width, after the branch. The
    // first column of a data row keeps its whole width under groups: the
    // tree's indentation would eat a narrow column (the number) entirely.
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int kind = index.data(GridModel::RowKindRole).toInt();
        if (kind == GridModel::DataRow && rootIsDecorated()) {
            QTreeView::drawRow(painter, option, index);
            drawUnindentedCell(painter, option, index);
            return;
        }
        if (kind != GridModel::GroupRow) {
            QTreeView::drawRow(painter, option, index);
            return;
        }
        const QHeaderView* h = header();
        int firstVisual = 0;
        while (firstVisual < h->count() && h->isSectionHidden(h->logicalIndex(firstVisual)))
            ++firstVisual;
        const int x0 = firstVisual < h->count() ? h->sectionViewportPosition(h->logicalIndex(firstVisual)) : 0;
        int depth = 0;
        for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
            ++depth;
        const int indent = indentation() * (depth + (rootIsDecorated() ? 1 : 0));
        const QRect branch(x0, option.rect.y(), indent, option.rect.height());
        painter->fillRect(QRect(x0, option.rect.y(), viewport()->width() - x0, option.rect.height()),
                          palette().color(QPalette::AlternateBase));
        drawBranches(painter, branch, index);
        QStyleOptionViewItem opt = option;
        opt.rect = QRect(x0 + indent, option.rect.y(), qMax(0, viewport()->width() - x0 - indent),
                         option.rect.height());
        if (selectionModel()->isSelected(index))
            opt.state |= QStyle::State_Selected;
        if (currentIndex().parent() == index.parent() && currentIndex().row() == index.row())
            opt.state |= QStyle::State_HasFocus;
        const QModelIndex cell = model()->index(index.row(), 0, index.parent());
        itemDelegate()->paint(painter, opt, cell);
    }

    void drawUnindentedCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
    {
        const int column = treePosition() < 0 ? 0 : treePosition();
        const QHeaderView* h = header();
        if (column >= h->count() || h->isSectionHidden(column))
            return;
        const QModelIndex cell = index.siblingAtColumn(column);
        QStyleOptionViewItem opt = option;
        opt.rect = QRect(h->sectionViewportPosition(column), option.rect.y(), h->sectionSize(column), option.rect.height());
        opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        if (selectionModel()->isSelected(cell))
            opt.state |= QStyle::State_Selected;
        if (currentIndex() == cell && hasFocus())
            opt.state |= QStyle::State_HasFocus;
        painter->fillRect(opt.rect, palette().brush(QPalette::Base));
        style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &opt, painter, this);
        itemDelegateForIndex(cell)->paint(painter, opt, cell);
    }

    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override
    {
        QTreeView::currentChanged(current, previous);
        if (!m_grid->m_searching)
            m_grid->m_search.clear();
        if (current.row() != previous.row() || current.parent() != previous.parent())
            emit m_grid->currentRowChanged(m_grid->m_model->sourceRow(current));
    }

private:
    GridView* m_grid;
};

// ---------------------------------------------------------------- header

// The grid's part in its header. The header is the tree view's own (a tree
// makes one with itself; a header of a subclass set in its place would make
// two for every grid), configured as a header of the grid, and its mouse,
// menu and drop events come here first: on the header's viewport, where a
// header receives them, and a menu asked for by the keyboard on the header.
class GridHeader : public QObject {
public:
    GridHeader(GridView* grid, QHeaderView* header) : QObject(grid), m_grid(grid), m_header(header)
    {
        header->setDefaultAlignment(Qt::AlignCenter);   // a plain header's; the tree's aligns its own left
        header->setSectionsMovable(false);   // moves go through drag and drop, like grouping
        header->setSectionsClickable(true);
        header->setSortIndicatorShown(true);
        header->setAcceptDrops(true);
        header->setHighlightSections(false);
        header->installEventFilter(this);
        header->viewport()->installEventFilter(this);
    }

    // A section resized while this is set is sized by the user's hand.
    bool userResizing = false;
    // The widest cell text of each column (logical index) since the rows
    // last changed: fitting the columns again (their least widths set after
    // a new result) measures no cell twice.
    QHash<int, int> cellWidths;
    // The width a caption needs, as the header sizes it.
    int captionWidth(int section) const { return Protected::captionSize(m_header, section).width(); }
    // The size a caption needs, as the header would size it itself, for the
    // grid model to give as the caption's size: a caption without a picture
    // or font of its own is sized once for its text in the header's font and
    // style, and kept (until the header's style or style sheet changes).
    // The header sizes its captions again whenever its sections or rows
    // change, and every fit of the columns asks for each of them. A header
    // in the program's own style (no style sheet at all) keeps its sizes
    // with every other such header, by font: a newly made grid measures no
    // caption that a grid before it measured in the same font.
    QVariant captionSizeHint(int section) const
    {
        const QAbstractItemModel* model = m_header->model();
        if (m_sizing || !model)
            return QVariant();
        auto own = [&](int role) { return model->headerData(section, Qt::Horizontal, role).isValid(); };
        if (own(Qt::FontRole) || own(Qt::DecorationRole))
            return QVariant();
        m_header->ensurePolished();
        const QString caption = model->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
        if (caption.isEmpty())   // no text, or an empty one: sized apart
            return QVariant();
        QHash<QString, QSize>& sizes = captionSizes();
        if (const auto known = sizes.constFind(caption); known != sizes.constEnd())
            return *known;
        m_sizing = true;   // the header sizes it itself, asking no size of the model
        const QSize size = Protected::captionSize(m_header, section);
        m_sizing = false;
        sizes.insert(caption, size);
        return size;
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == m_header && e->type() == QEvent::StyleChange)
            m_captionSizes.clear();   // (shared sizes are dropped when the program's style is replaced)
        if (watched == m_header)
            return e->type() == QEvent::ContextMenu
                   && static_cast<QContextMenuEvent*>(e)->reason() == QContextMenuEvent::Keyboard
                   && contextMenu(static_cast<QContextMenuEvent*>(e));
        switch (e->type()) {
        case QEvent::MouseButtonPress: return mousePress(static_cast<QMouseEvent*>(e));
        case QEvent::MouseMove: return mouseMove(static_cast<QMouseEvent*>(e));
        case QEvent::MouseButtonDblClick: return mouseDoubleClick(static_cast<QMouseEvent*>(e));
        case QEvent::MouseButtonRelease: return mouseRelease(static_cast<QMouseEvent*>(e));
        case QEvent::ContextMenu: return contextMenu(static_cast<QContextMenuEvent*>(e));
        case QEvent::DragEnter:
        case QEvent::DragMove: return dragOver(static_cast<QDragMoveEvent*>(e));
        case QEvent::Drop: return drop(static_cast<QDropEvent*>(e));
        default: return false;
        }
    }

private:
    // What QHeaderView keeps for its subclasses: the size a caption needs,
    // and its own double-click handling, called with the flag set around it.
    struct Protected : QHeaderView {
        static QSize captionSize(const QHeaderView* h, int section)
        {
            return (h->*&Protected::sectionSizeFromContents)(section);
        }
        static void doubleClick(QHeaderView* h, QMouseEvent* e) { (h->*&Protected::mouseDoubleClickEvent)(e); }
    };

    bool onHandle(const QPoint& pos) const
    {
        const int s = m_header->logicalIndexAt(pos);
        if (s < 0)
            return false;
        const int margin = m_header->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, m_header) + 1;
        const int left = m_header->sectionViewportPosition(s);
        const int right = left + m_header->sectionSize(s);
        return (pos.x() - left < margin && m_header->visualIndex(s) > 0) || right - pos.x() <= margin;
    }

    // Returns true when the header's own handling is left out.
    bool mousePress(QMouseEvent* e)
    {
        if (e->button() == Qt::LeftButton && onHandle(e->position().toPoint()))
            userResizing = true;
        if (e->button() == Qt::LeftButton && !onHandle(e->position().toPoint())) {
            m_press = m_header->logicalIndexAt(e->position().toPoint());
            m_pressPos = e->position().toPoint();
            if (m_press >= 0)
                return true;
        }
        m_press = -1;
        return false;
    }

    bool mouseMove(QMouseEvent* e)
    {
        if (m_press < 0)
            return false;
        if ((e->buttons() & Qt::LeftButton)
            && (e->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
            const int column = m_press;
            m_press = -1;
            auto* drag = new QDrag(m_header);
            auto* mime = new QMimeData;
            mime->setData(kColumnMime, m_grid->columnMime(column, false));
            drag->setMimeData(mime);
            QPixmap pm(qMax(20, m_header->sectionSize(column)), m_header->height());
            pm.fill(m_header->palette().color(QPalette::Button));
            QPainter p(&pm);
            p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
            p.drawText(pm.rect().adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       m_grid->columnCaption(column));
            p.end();
            drag->setPixmap(pm);
            drag->exec(Qt::MoveAction);
        }
        return true;
    }

    bool mouseDoubleClick(QMouseEvent* e)
    {
        // A double click on a handle fits the column: the user's choice too.
        userResizing = e->button() == Qt::LeftButton && onHandle(e->position().toPoint());
        Protected::doubleClick(m_header, e);
        userResizing = false;
        return true;
    }

    bool mouseRelease(QMouseEvent* e)
    {
        userResizing = false;
        if (m_press < 0)
            return false;
        const int s = m_header->logicalIndexAt(e->position().toPoint());
        const int pressed = m_press;
        m_press = -1;
        if (s == pressed)
            m_grid->headerClicked(s, e->modifiers());
        return true;
    }

    bool contextMenu(QContextMenuEvent* e)
    {
        const int s = m_header->logicalIndexAt(e->pos());
        if (s >= 0)
            m_grid->headerMenu(s)->exec(e->globalPos());
        return true;
    }

    bool dragOver(QDragMoveEvent* e)
    {
        if (m_grid->columnFromMime(e->mimeData()) >= 0)
            e->acceptProposedAction();
        else
            e->ignore();
        return true;
    }

    bool drop(QDropEvent* e)
    {
        bool fromPanel = false;
        const int column = m_grid->columnFromMime(e->mimeData(), &fromPanel);
        if (column < 0) {
            e->ignore();
            return true;
        }
        int target = m_header->visualIndexAt(e->position().toPoint().x());
        if (target < 0)
            target = m_header->count() - 1;
        if (fromPanel)
            m_grid->gridModel()->ungroupColumn(column);
        m_grid->moveColumn(column, target);
        m_grid->setColumnVisible(column, true);
        e->acceptProposedAction();
        return true;
    }

    GridView* m_grid;
    QHeaderView* m_header;
    int m_press = -1;
    QPoint m_pressPos;
    // The caption sizes that hold for this header now: the ones shared by
    // the headers in the program's style, of its font and sort indicator,
    // or else its own (emptied when its style, font or indicator differs
    // from the ones they were measured in).
    QHash<QString, QSize>& captionSizes() const
    {
        const QStyle* style = m_header->style();
        const QFont font = m_header->font();
        const bool sortShown = m_header->isSortIndicatorShown();
        if (style == QApplication::style() && !style->inherits("QStyleSheetStyle")) {
            struct Shared {
                QPointer<QStyle> style;   // null once the style it was measured in is deleted
                QHash<QString, QHash<QString, QSize>> byFont;
            };
            static Shared shared;
            if (shared.style != style) {
                shared.byFont.clear();
                shared.style = const_cast<QStyle*>(style);
            }
            // The font's key is made only when the header's font changes:
            // making it formats every attribute of the font, and the header
            // asks for its captions' sizes many times over.
            if (m_sharedKey.isEmpty() || m_sharedKeyFont != font || m_sharedKeySortShown != sortShown) {
                m_sharedKey = font.key() + (sortShown ? QLatin1Char('1') : QLatin1Char('0'));
                m_sharedKeyFont = font;
                m_sharedKeySortShown = sortShown;
            }
            return shared.byFont[m_sharedKey];
        }
        if (m_captionFont != font || m_captionStyle != style || m_captionSortShown != sortShown) {
            m_captionSizes.clear();
            m_captionFont = font;
            m_captionStyle = style;
            m_captionSortShown = sortShown;
        }
        return m_captionSizes;
    }

    // this header's own caption sizes, and the font, style and sort mark
    // they were sized with
    mutable QHash<QString, QSize> m_captionSizes;
    mutable bool m_sizing = false;
    mutable QFont m_captionFont;
    mutable const QStyle* m_captionStyle = nullptr;
    mutable bool m_captionSortShown = false;
    // the key of the shared sizes for the font and sort mark it was made of
    mutable QString m_sharedKey;
    mutable QFont m_sharedKeyFont;
    mutable bool m_sharedKeySortShown = false;
};

// ---------------------------------------------------------------- group panel

class GroupPanel : public QWidget {
public:
    GroupPanel(GridView* grid) : QWidget(grid), m_grid(grid)
    {
        setObjectName(QStringLiteral("groupPanel"));
        setAcceptDrops(true);
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Dark);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return QSize(200, chipHeight() + 14); }

    // Chip rectangles of the grouped columns, one per level.
    QList<QRect> chips() const
    {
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
            const QPoint c(r.right() - 10, r.center().y());
            QPolygon tri;
            if (asc)
                tri << QPoint(c.x() - 4, c.y() + 2) << QPoint(c.x() + 4, c.y() + 2) << QPoint(c.x(), c.y() - 3);
            else
                tri << QPoint(c.x() - 4, c.y() - 2) << QPoint(c.x() + 4, c.y() - 2) << QPoint(c.x(), c.y() + 3);
            p.setBrush(palette().color(QPalette::ButtonText));
            p.drawPolygon(tri);
            p.setBrush(Qt::NoBrush);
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
        m_press = e->button() == Qt::LeftButton ? chipAt(e->position().toPoint()) : -1;
        m_pressPos = e->position().toPoint();
    }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (m_press < 0 || !(e->buttons() & Qt::LeftButton)
            || (e->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            return;
        const int column = m_grid->gridModel()->grouping().value(m_press, -1);
        m_press = -1;
        if (column < 0)
            return;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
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
                m_grid->gridModel()->sortByColumn(column, asc ? Qt::DescendingOrder : Qt::AscendingOrder, true);
            }
        }
        m_press = -1;
    }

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
        if (old >= 0 && old < level)
            --level;
        m_grid->gridModel()->groupByColumn(column, level);
        e->acceptProposedAction();
    }

private:
    GridView* m_grid;
    int m_press = -1;
    QPoint m_pressPos;
};

// ---------------------------------------------------------------- grid footer

class FooterBar : public QWidget {
public:
    FooterBar(GridView* grid) : QWidget(grid), m_grid(grid)
    {
        setObjectName(QStringLiteral("footer"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return QSize(200, QFontMetrics(font()).height() + 10); }

    int columnAt(int x) const
    {
        const int vx = x - m_grid->view()->viewport()->x();
        return m_grid->header()->logicalIndexAt(vx);
    }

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
        p.setClipRect(QRect(left, 0, m_grid->view()->viewport()->width(), height()));
        for (int v = 0; v < h->count(); ++v) {
            const int column = h->logicalIndex(v);
            if (h->isSectionHidden(column))
                continue;
            const GridModel::FooterCell cell = m_grid->gridModel()->footerCell(column);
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
    GridView* m_grid;
};

} // namespace gridview_detail
