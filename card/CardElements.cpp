/*
 * Gives the card its edits, shapes, pictures and grid panels, and the surface that lays them out.
 * The surface records each element's rectangle together with its own size at that moment, and on
 * every resize works out the new places from that record. The scroll box owns the surface and
 * resizes it with its viewport, which is what sets off the layout. A grid panel stacks a tool row
 * over a grid, and the row makes and removes its buttons in answer to the action events Qt sends
 * it.
 */
#include "card/CardElements.h"
#include "shell/Commands.h"

#include <QActionEvent>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "platform/widgets/DateCodec.h"
#include "platform/widgets/DateDropDown.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/StandardIcons.h"

CardButtonEdit::CardButtonEdit(QWidget* parent) : QLineEdit(parent)
{
    // Replaces the QLineEdit default limit of 32767 characters, which would cut longer values.
    setMaxLength(kCardEditMaxLength);
}

QAction* CardButtonEdit::button0()
{
    // The action starts hidden, so asking for the button does not yet show it. Its trigger is
    // passed on as buttonClicked, which leaves the choice of handler to whoever connects.
    if (!m_button) {
        m_button = addAction(standardicons::icon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
        m_button->setObjectName(QStringLiteral("button0"));
        m_button->setVisible(false);
        onTriggered(m_button, this, &CardButtonEdit::buttonClicked);
    }
    return m_button;
}

void CardButtonEdit::setButtonVisible(bool visible)
{
    // Hiding an edit that has no button must not create one, so button0 is called only to show it
    // or when it already exists.
    if (visible || m_button)
        button0()->setVisible(visible);
}

void CardButtonEdit::dragEnterEvent(QDragEnterEvent* e)
{
    // Qt delivers no drop to a widget that ignored the drag's entry, so refusing here is enough.
    if (dropsRefused) {
        e->ignore();
        return;
    }
    QLineEdit::dragEnterEvent(e);
}

CardLinkEdit::CardLinkEdit(QWidget* parent) : QLineEdit(parent)
{
    setMaxLength(kCardEditMaxLength);
    setCursor(Qt::ArrowCursor);
}

CardDateEdit::CardDateEdit(QWidget* parent) : QLineEdit(parent) {}

// Sets the stored date and the text together. Typing changes the text alone, so date() keeps
// returning the last value given here.
void CardDateEdit::setDate(const QDate& d)
{
    m_date = d;
    setText(d.isValid() ? datecodec::dateText(d) : QString());
}

DateDropDown* CardDateEdit::calendar()
{
    if (!m_calendar)
        m_calendar = new DateDropDown(this);
    return m_calendar;
}

CardTimeEdit::CardTimeEdit(QWidget* parent) : QLineEdit(parent) {}

void CardTimeEdit::setTime(const QTime& t)
{
    // The stored time keeps its seconds although the text drops them: 09:05:30 is shown as 09:05.
    m_time = t;
    setText(t.isValid() ? t.toString(QStringLiteral("HH:mm")) : QString());
}

CardMemo::CardMemo(QWidget* parent) : QPlainTextEdit(parent) {}

void CardMemo::setMaxLength(int n)
{
    m_maxLength = n;
}

CardShape::CardShape(QWidget* parent) : QWidget(parent) {}

void CardShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, rounded);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(fill);
    // A one pixel pen is centred on its path, so the path is moved in by half a pixel to keep the
    // outline inside the widget. A 100 by 40 shape gives a path of 99 by 39, and when rounded a
    // radius of 39 / 4 = 9.75.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (rounded) {
        // The rounding of the old rounded rectangle: a quarter of the shorter side.
        const qreal rad = qMin(r.width(), r.height()) / 4;
        p.drawRoundedRect(r, rad, rad);
    } else {
        p.drawRect(r);
    }
}

CardImage::CardImage(QWidget* parent) : QLabel(parent)
{
    setText(QStringLiteral(" "));
    setAlignment(Qt::AlignCenter);
}

void CardImage::setPicture(const QByteArray& data)
{
    // The old picture is dropped first, so empty data leaves a null pixmap and hasPicture()
    // answers false.
    m_picture = QPixmap();
    if (!data.isEmpty())
        m_picture.loadFromData(data);
    showScaled();
}

void CardImage::resizeEvent(QResizeEvent* e)
{
    QLabel::resizeEvent(e);
    showScaled();
}

void CardImage::showScaled()
{
    if (m_picture.isNull()) {
        setPixmap(QPixmap());
        setText(QStringLiteral(" "));
        return;
    }
    // Scales from the kept original each time; scaling the shown pixmap again would lose detail
    // with every resize.
    setPixmap(m_picture.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

GridToolRow::GridToolRow(QWidget* parent) : QWidget(parent)
{
    // The margins and spacing a tool bar gives its buttons.
    const int margin = style()->pixelMetric(QStyle::PM_ToolBarItemMargin, nullptr, this)
                       + style()->pixelMetric(QStyle::PM_ToolBarFrameWidth, nullptr, this);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(margin, margin, margin, margin);
    m_layout->setSpacing(style()->pixelMetric(QStyle::PM_ToolBarItemSpacing, nullptr, this));
    // The stretch stays the last item and pushes the buttons to the left; actionEvent counts on it
    // being there.
    m_layout->addStretch(1);
}

// The stretch has no widget, so the cast yields null and the loop passes over it. A null action
// finds nothing, as each button was given an action when made.
QToolButton* GridToolRow::buttonFor(const QAction* a) const
{
    for (int i = 0; i < m_layout->count(); ++i)
        if (auto* b = qobject_cast<QToolButton*>(m_layout->itemAt(i)->widget()); b && b->defaultAction() == a)
            return b;
    return nullptr;
}

void GridToolRow::actionEvent(QActionEvent* e)
{
    QAction* a = e->action();
    switch (e->type()) {
    case QEvent::ActionAdded: {
        auto* b = new QToolButton(this);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setIconSize(QSize(16, 16));
        b->setDefaultAction(a);
        b->setVisible(a->isVisible());
        // With two buttons and the stretch the count is 3, so an appended button goes to index 2.
        // An action inserted before another takes the index of that one's button instead, which
        // keeps buttons and actions in the same order.
        int at = m_layout->count() - 1;   // before the stretch
        if (QToolButton* next = buttonFor(e->before()))
            at = m_layout->indexOf(next);
        m_layout->insertWidget(at, b);
        break;
    }
    case QEvent::ActionChanged:
        // A tool button does not hide along with its default action, so the visibility is carried
        // over by hand.
        if (QToolButton* b = buttonFor(a))
            b->setVisible(a->isVisible());
        break;
    case QEvent::ActionRemoved:
        // Deleting the button also takes it out of the layout; when none is found, deleting null
        // does nothing.
        delete buttonFor(a);
        break;
    default:
        break;
    }
    QWidget::actionEvent(e);
}

CardGridPanel::CardGridPanel(const QString& toolBarName, const QString& gridName, QWidget* parent)
    : QFrame(parent)
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    m_toolBar = new GridToolRow(this);
    m_toolBar->setObjectName(toolBarName);
    lay->addWidget(m_toolBar);
    m_grid = new GridView(this);
    m_grid->setObjectName(gridName);
    lay->addWidget(m_grid, 1);
}

CardSurface::CardSurface(QWidget* parent) : QWidget(parent)
{
    // Without the automatic fill the white set in the palette would not be painted.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

// The present size of the surface is stored as the base that later resizes are measured against.
// Forgetting the widget first keeps one entry per element when it is placed again.
void CardSurface::place(QWidget* w, const QRect& rect, const CardAnchors& anchors, CardAlign align)
{
    forget(w);
    m_items.append({w, rect, size(), anchors, align});
    w->setGeometry(rect);
    // Anchors have no effect until the surface differs from the base size, but an aligned element
    // must take its edge at once.
    if (align != CardAlign::None)
        relayout();
}

void CardSurface::forget(QWidget* w)
{
    // Entries of widgets deleted meanwhile are cleared out on the same pass.
    m_items.removeIf([w](const Placed& p) { return p.w.isNull() || p.w == w; });
}

bool CardSurface::placement(const QWidget* w, CardAnchors* anchors, CardAlign* align) const
{
    for (const Placed& p : m_items)
        if (p.w == w) {
            *anchors = p.anchors;
            *align = p.align;
            return true;
        }
    return false;
}

void CardSurface::clearPlaces()
{
    m_items.clear();
}

// Measures the rectangles as placed, not as moved since. Aligned elements are left out because
// they take their size from the surface. QRect::right() is the last pixel inside, hence the + 1:
// left 10 and width 90 give right 99 and an extent of 100.
QSize CardSurface::extent() const
{
    QSize s(0, 0);
    for (const Placed& p : m_items) {
        if (p.w.isNull() || p.align != CardAlign::None)
            continue;
        s = s.expandedTo(QSize(p.rect.right() + 1, p.rect.bottom() + 1));
    }
    return s;
}

void CardSurface::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    relayout();
}

// Starts from the stored rectangle, never from the current geometry, so rounding does not add up
// over many resizes. For a base width of 400 and a present width of 500, dw is 100: an element
// anchored left and right grows by 100, one anchored right only moves by 100, and one with neither
// moves by 50.
void CardSurface::relayout()
{
    const QSize now = size();
    for (const Placed& p : m_items) {
        if (p.w.isNull())
            continue;
        QRect r = p.rect;
        const int dw = now.width() - p.base.width();
        const int dh = now.height() - p.base.height();
        if (p.anchors.left && p.anchors.right)
            r.setWidth(r.width() + dw);
        else if (p.anchors.right)
            r.moveLeft(r.left() + dw);
        else if (!p.anchors.left && p.base.width() > 0)
            r.moveLeft(r.left() + dw / 2);
        if (p.anchors.top && p.anchors.bottom)
            r.setHeight(r.height() + dh);
        else if (p.anchors.bottom)
            r.moveTop(r.top() + dh);
        else if (!p.anchors.top && p.base.height() > 0)
            r.moveTop(r.top() + dh / 2);
        // An alignment overrides whatever the anchors gave. It keeps only the placed thickness and
        // is measured against the whole surface, not against space left by other aligned elements.
        switch (p.align) {
        case CardAlign::Top: r = QRect(0, 0, now.width(), p.rect.height()); break;
        case CardAlign::Bottom: r = QRect(0, now.height() - p.rect.height(), now.width(), p.rect.height()); break;
        case CardAlign::Left: r = QRect(0, 0, p.rect.width(), now.height()); break;
        case CardAlign::Right: r = QRect(now.width() - p.rect.width(), 0, p.rect.width(), now.height()); break;
        case CardAlign::All: r = QRect(QPoint(0, 0), now); break;
        case CardAlign::None: break;
        }
        p.w->setGeometry(r);
    }
}

CardScrollBox::CardScrollBox(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // Made without a parent because setWidget below takes ownership.
    m_surface = new CardSurface;
    m_surface->setObjectName(QStringLiteral("SecretPanelSurface"));
    setWidget(m_surface);
}

void CardScrollBox::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) {
        // An ignored key event goes on to the parent widget instead of scrolling the box.
        e->ignore();
        return;
    }
    QScrollArea::keyPressEvent(e);
}
