/*
 * Draws a frame around the attached elements and turns mouse drags and arrow keys into new
 * rectangles for them. A press records the grip and the starting rectangles, each move computes
 * the new places from these, and the release ends the drag. Changes go through placeElement when
 * it is set, then follow() fits the frame to the elements again and changed is emitted. The frame
 * and the elements share one parent, so their geometries are in the same coordinates.
 */
#include "card/CardGrabHandles.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

CardGrabHandles::CardGrabHandles(QWidget* area) : QWidget(area)
{
    setObjectName(QStringLiteral("StretchHandle"));
    setFocusPolicy(Qt::StrongFocus);
    // Moves must arrive with no button held too, so that the cursor can show which grip is under
    // it.
    setMouseTracking(true);
    hide();
}

void CardGrabHandles::attach(QWidget* element)
{
    if (!element || element == this || element->isWindow())
        return;
    // Deleted elements go first, because the parent check below dereferences the first entry.
    // Elements of different parents cannot share a frame, as their geometries would not be
    // comparable.
    m_elements.removeIf([](const QPointer<QWidget>& w) { return w.isNull(); });
    if (!m_elements.isEmpty() && m_elements.first()->parentWidget() != element->parentWidget())
        m_elements.clear();
    if (!isAttached(element))
        m_elements.append(element);
    follow();
}

void CardGrabHandles::detach()
{
    m_elements.clear();
    m_drag = -2;
    hide();
}

bool CardGrabHandles::isAttached(const QWidget* element) const
{
    for (const auto& w : m_elements)
        if (w == element)
            return true;
    return false;
}

QList<QWidget*> CardGrabHandles::attached() const
{
    QList<QWidget*> out;
    for (const auto& w : m_elements)
        if (w)
            out << w.data();
    return out;
}

QRect CardGrabHandles::bounds() const
{
    QRect r;
    for (const auto& w : m_elements)
        if (w)
            r = r.isNull() ? w->geometry() : r.united(w->geometry());
    return r;
}

void CardGrabHandles::follow()
{
    const QRect r = bounds();
    if (r.isNull()) {
        hide();
        return;
    }
    // The frame extends past the elements by one grip on each side: an element at 10,10 of 100 by
    // 20 gets a frame at 5,5 of 110 by 30, with the grips outside it.
    setGeometry(r.adjusted(-kGrip, -kGrip, kGrip, kGrip));
    show();
    raise();
    update();
}

// The tables give each grip its column and row: 0 near edge, 1 middle, 2 far edge. In a frame 110
// wide w is 105, so grips start at x 0, 52 or 105.
QRect CardGrabHandles::gripRect(int grip) const
{
    const int w = width() - kGrip;
    const int h = height() - kGrip;
    static const int xs[8] = {0, 1, 2, 2, 2, 1, 0, 0};
    static const int ys[8] = {0, 0, 0, 1, 2, 2, 2, 1};
    const int x = xs[grip] == 0 ? 0 : xs[grip] == 1 ? w / 2 : w;
    const int y = ys[grip] == 0 ? 0 : ys[grip] == 1 ? h / 2 : h;
    return QRect(x, y, kGrip, kGrip);
}

int CardGrabHandles::gripAt(const QPoint& p) const
{
    // Several elements are moved together, never resized.
    if (m_elements.size() == 1)
        for (int g = 0; g < 8; ++g)
            if (gripRect(g).contains(p))
                return g;
    return -1;
}

void CardGrabHandles::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(QPen(Qt::darkGray, 1, Qt::DotLine));
    p.drawRect(rect().adjusted(kGrip / 2, kGrip / 2, -kGrip / 2 - 1, -kGrip / 2 - 1));
    if (m_elements.size() == 1)
        for (int g = 0; g < 8; ++g)
            p.fillRect(gripRect(g), Qt::black);
}

void CardGrabHandles::mousePressEvent(QMouseEvent* e)
{
    setFocus(Qt::MouseFocusReason);
    // Other buttons take the focus but leave m_drag at -2, so they move nothing.
    if (e->button() != Qt::LeftButton)
        return;
    m_drag = gripAt(e->position().toPoint());
    m_pressAt = e->globalPosition().toPoint();
    m_startRects.clear();
    // A deleted element still gets an empty entry, which keeps the indexes of both lists in step.
    for (const auto& w : m_elements)
        m_startRects << (w ? w->geometry() : QRect());
}

void CardGrabHandles::mouseMoveEvent(QMouseEvent* e)
{
    if (m_drag == -2 || !(e->buttons() & Qt::LeftButton)) {
        static const Qt::CursorShape shapes[8] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
                                                  Qt::SizeHorCursor, Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                                  Qt::SizeBDiagCursor, Qt::SizeHorCursor};
        const int g = gripAt(e->position().toPoint());
        setCursor(g < 0 ? Qt::SizeAllCursor : shapes[g]);
        return;
    }
    // Measured on the screen, since the frame itself moves under the pointer during the drag. It
    // is the whole distance from the press and is applied to the starting rectangles, so steps do
    // not add up.
    const QPoint d = e->globalPosition().toPoint() - m_pressAt;
    for (int i = 0; i < m_elements.size() && i < m_startRects.size(); ++i) {
        QWidget* w = m_elements[i];
        if (!w)
            continue;
        QRect r = m_startRects[i];
        if (m_drag < 0) {
            r.translate(d);
        } else {
            // A corner grip passes two of these tests and moves two sides. A side stops at the
            // opposite one, leaving at least one pixel: with left 10 and right 59, a drag of +80
            // gives min(90, 59) = 59 and a width of 1.
            if (m_drag == 0 || m_drag == 6 || m_drag == 7)
                r.setLeft(qMin(r.left() + d.x(), r.right()));
            if (m_drag >= 2 && m_drag <= 4)
                r.setRight(qMax(r.right() + d.x(), r.left()));
            if (m_drag <= 2)
                r.setTop(qMin(r.top() + d.y(), r.bottom()));
            if (m_drag >= 4 && m_drag <= 6)
                r.setBottom(qMax(r.bottom() + d.y(), r.top()));
        }
        if (placeElement)
            placeElement(w, r);
        else
            w->setGeometry(r);
    }
    follow();
    emit changed();
}

void CardGrabHandles::mouseReleaseEvent(QMouseEvent* e)
{
    // The drag is over before the signal goes out. It is emitted for any button and also after a
    // click that moved nothing.
    m_drag = -2;
    emit released(e->button(), mapToParent(e->position().toPoint()), e->modifiers());
}

void CardGrabHandles::moveBy(int dx, int dy)
{
    for (const auto& w : m_elements) {
        if (!w)
            continue;
        const QRect r = w->geometry().translated(dx, dy);
        if (placeElement)
            placeElement(w, r);
        else
            w->setGeometry(r);
    }
    follow();
    emit changed();
}

void CardGrabHandles::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Left: moveBy(-1, 0); break;
    case Qt::Key_Right: moveBy(1, 0); break;
    case Qt::Key_Up: moveBy(0, -1); break;
    case Qt::Key_Down: moveBy(0, 1); break;
    // Returns before accept(), so keys other than the arrows keep the default handling.
    default: QWidget::keyPressEvent(e); return;
    }
    e->accept();
}

void CardGrabHandles::keyReleaseEvent(QKeyEvent* e)
{
    // A held key sends repeated releases; only the real one is reported.
    if (e->isAutoRepeat())
        return;
    emit keyReleased(e->key());
}
