#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

// The frame of grab handles of the card's design mode: an overlay above the
// elements of the card area that encloses the attached elements. Dragging
// inside the frame moves them, dragging one of the eight grips resizes the
// element (one pixel steps, no snapping); the arrow keys move the elements
// by one pixel. The overlay is a sibling of the elements and is never
// attached to itself.
class CardGrabHandles : public QWidget {
    Q_OBJECT
public:
    explicit CardGrabHandles(QWidget* area);

    // Adds an element to the frame. An element of another parent starts a
    // new selection.
    void attach(QWidget* element);
    // Releases every element and hides the frame.
    void detach();
    bool isAttached(const QWidget* element) const;
    QList<QWidget*> attached() const;
    // The frame follows the elements again (after they were moved elsewhere).
    void follow();

    // Places an element; the card keeps its anchors. Default: setGeometry.
    std::function<void(QWidget* element, const QRect& rect)> placeElement;

    static constexpr int kGrip = 5;

signals:
    // The mouse was released over the frame: the button, the point in the
    // area's coordinates and the modifiers.
    void released(Qt::MouseButton button, QPoint areaPoint, Qt::KeyboardModifiers modifiers);
    // A key was released while the frame had the focus.
    void keyReleased(int key);
    // An element was moved or resized.
    void changed();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    // Grips: 0 top-left, 1 top, 2 top-right, 3 right, 4 bottom-right,
    // 5 bottom, 6 bottom-left, 7 left; -1 the inside (moving).
    int gripAt(const QPoint& p) const;
    QRect gripRect(int grip) const;
    QRect bounds() const;
    void moveBy(int dx, int dy);

    QList<QPointer<QWidget>> m_elements;
    int m_drag = -2;           // -2: no drag
    QPoint m_pressAt;          // on the screen
    QList<QRect> m_startRects;
};
