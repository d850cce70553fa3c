/*
 * Paints and drives a frameless wait window without child widgets. setWaitVisible() starts a 10 ms
 * timer whose tick() first waits out the delay, then shows the window, and from then on polls for
 * changed values, repaints the parts they touch and advances the fade-in. calcLayout() computes
 * the rectangles that both the painting and the mouse handlers use, so it must run again whenever
 * a part appears, vanishes or moves. Progress and times are read atomically. CustomThreadWindow
 * adds placement according to its owning component and stores the resulting bounds there.
 */
#include "platform/widgets/WindowThread.h"

#include "platform/widgets/WaitWindowThread.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <cmath>

QString ThreadWindow::defaultText()
{
    return QStringLiteral("Дождитесь окончания текущей операции!");
}

ThreadWindow::ThreadWindow(const QString& text, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
    , m_text(text.isEmpty() ? defaultText() : text)
{
    setObjectName(QStringLiteral("WaitNew"));
    setWindowTitle(QStringLiteral("WaitNew"));
    // The window may appear while the user is in another one; it must not take the focus.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Without tracking, Qt sends mouse moves only while a button is held, and the cancel button
    // would not light up under the pointer.
    setMouseTracking(true);
    const QPalette pal = QApplication::palette();
    m_color = pal.color(QPalette::Button);
    m_textColor = pal.color(QPalette::WindowText);
    m_captionColor = pal.color(QPalette::Active, QPalette::Highlight);
    m_captionTextColor = pal.color(QPalette::Active, QPalette::HighlightedText);
    m_textFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    m_captionFont = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
    m_captionFont.setBold(true);
    m_timerFont = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
    m_timerFont.setPixelSize(8);
    // This period is also the step of the show delay and of the fade-in.
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ThreadWindow::tick);
}

ThreadWindow::~ThreadWindow() = default;

QDateTime ThreadWindow::startTime() const
{
    const qint64 ms = m_startMs.load();
    // Zero stands for no start time and is returned as an invalid QDateTime.
    return ms > 0 ? QDateTime::fromMSecsSinceEpoch(ms) : QDateTime();
}

void ThreadWindow::setText(const QString& text)
{
    m_text = text;
    // The text rectangle does not depend on the text, so a repaint is enough; the window keeps its
    // size.
    update();
}

void ThreadWindow::setCaption(const QString& caption)
{
    m_caption = caption;
    // A caption pushes everything below it down, so gaining or losing one moves the other parts.
    m_rects = calcLayout(rect());
    update();
}

void ThreadWindow::setColor(const QColor& c)
{
    m_color = c;
    update();
}

void ThreadWindow::setTextColor(const QColor& c)
{
    m_textColor = c;
    update();
}

void ThreadWindow::setCaptionColor(const QColor& c)
{
    m_captionColor = c;
    update();
}

void ThreadWindow::setCaptionTextColor(const QColor& c)
{
    m_captionTextColor = c;
    update();
}

void ThreadWindow::setIcon(const QIcon& icon)
{
    m_icon = icon;
    // While the size is unset, any icon brings the default one and the
    // system icon size.
    if (m_iconSize == -1) {
        m_icon = QApplication::windowIcon().isNull()
                     ? QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation)
                     : QApplication::windowIcon();
        m_iconSize = QApplication::style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    }
    update();
}

void ThreadWindow::setIconSize(int size)
{
    m_iconSize = size;
    m_rects = calcLayout(rect());
    update();
}

void ThreadWindow::setTextFont(const QFont& f)
{
    m_textFont = f;
    update();
}

void ThreadWindow::setCaptionFont(const QFont& f)
{
    m_captionFont = f;
    update();
}

void ThreadWindow::setTimerFont(const QFont& f)
{
    m_timerFont = f;
    update();
}

void ThreadWindow::setAlpha(int alpha)
{
    m_alpha = qBound(0, alpha, 255);
    // During a fade-in tick() sets the opacity from m_alpha itself; setting it here would make the
    // window jump to full strength.
    if (m_shown && !m_alphaShow)
        setWindowOpacity(m_alpha / 255.0);
}

void ThreadWindow::setBounds(const QRect& r)
{
    m_bounds = r;
    // Before showing, the rectangle is just remembered; showNow() uses it if its width is
    // positive.
    if (m_shown) {
        setGeometry(r);
        m_rects = calcLayout(rect());
        update();
    }
}

void ThreadWindow::setWaitVisible(bool wanted)
{
    if (wanted == m_wanted)
        return;
    // Wanted and shown are separate states: between them lies the delay, and a window withdrawn in
    // that time does not appear at all.
    m_wanted = wanted;
    if (wanted) {
        m_delay.start();
        m_timer.start();
    } else {
        hideNow();
        m_timer.stop();
    }
}

void ThreadWindow::tick()
{
    if (!m_wanted)
        return;
    if (!m_shown) {
        // With an interval of 1000, work that ends after 800 ms brings up no window, which avoids
        // a flicker for short jobs.
        if (m_delay.elapsed() >= qint64(m_interval))
            showNow();
        return;
    }
    int flags = 0;
    checkChanges(flags);
    // A relayout may move any part, so it repaints everything and outranks the partial updates;
    // those can be combined in one tick.
    if (flags & RelayoutAll) {
        m_rects = calcLayout(rect());
        update();
    } else if (flags & RepaintAll) {
        update();
    } else {
        if (flags & RepaintProgress)
            update(m_rects.progress);
        if (flags & RepaintTimer)
            update(m_rects.timer);
        if (flags & RepaintButton)
            update(m_rects.cancel);
    }
    if (m_alphaShow) {
        const qint64 elapsed = m_sinceShown.elapsed();
        // Tested before the division below, so a fade time of 0 ends the fade at once. Clearing
        // m_alphaShow hands the opacity back to setAlpha().
        if (elapsed >= m_fadeTime) {
            setWindowOpacity(m_alpha / 255.0);
            m_alphaShow = false;
        } else {
            // The opacity grows linearly: with m_alpha 255 and a fade time of 400 ms, 100 ms gives
            // 63.75, rounded to 64, so about a quarter.
            setWindowOpacity(std::round(m_alpha * double(elapsed) / m_fadeTime) / 255.0);
        }
    }
}

// Compares the current values with those seen last, adds the needed repaint flags and remembers
// the new values. Polling lets the values change at any time without a signal.
void ThreadWindow::checkChanges(int& repaint)
{
    const int percent = m_percent.load();
    if (percent != m_lastPercent) {
        // Crossing zero adds or removes the bar and shifts the text: -1 to 0 needs a new layout,
        // 300 to 310 just a repaint of the bar.
        repaint |= (percent < 0) != (m_lastPercent < 0) ? RelayoutAll : RepaintProgress;
        m_lastPercent = percent;
    }
    const qint64 start = m_startMs.load();
    if (start != m_lastStart) {
        if ((start == 0) != (m_lastStart == 0))
            repaint |= RelayoutAll;
        m_lastStart = start;
    }
    // Comparing the finished text instead of the time repaints about once a second, although the
    // check runs on every tick.
    const QString countdown = countdownText();
    if (countdown != m_lastCountdown) {
        repaint |= RepaintTimer;
        m_lastCountdown = countdown;
    }
    if (m_enabled != m_lastEnabled) {
        repaint |= RelayoutAll;
        m_lastEnabled = m_enabled;
        // The mouse handlers return early while cancelling is off, so a drag begun before would
        // miss its release and stay open.
        m_dragOrigin = QPoint(-1, -1);
    }
    if (m_ctl3d != m_lastCtl3d) {
        repaint |= RepaintAll;
        m_lastCtl3d = m_ctl3d;
    }
}

void ThreadWindow::showNow()
{
    // Bounds set beforehand win over calculated ones. The result is kept, so showing this window
    // again reuses it.
    const QRect r = m_bounds.width() > 0 ? m_bounds : calcBounds();
    m_bounds = r;
    setGeometry(r);
    // Takes the present values as already seen, or the next tick would order a layout that has
    // just been made.
    m_lastPercent = m_percent.load();
    m_lastStart = m_startMs.load();
    m_lastEnabled = m_enabled;
    m_lastCtl3d = m_ctl3d;
    m_rects = calcLayout(QRect(QPoint(0, 0), r.size()));
    m_pressed = m_hot = false;
    m_dragOrigin = QPoint(-1, -1);
    // A fade starts nearly invisible at 1/255; without one the final opacity applies at once.
    setWindowOpacity((m_alphaShow ? 1 : m_alpha) / 255.0);
    doShow();
    m_sinceShown.start();
    m_shown = true;
    show();
    emit shown();
}

void ThreadWindow::hideNow()
{
    if (!m_shown)
        return;
    doHide();
    hide();
    m_shown = false;
}

QString ThreadWindow::countdownText() const
{
    const qint64 start = m_startMs.load();
    if (start <= 0)
        return QString();
    // The extra second makes the display count the second in progress: with 4200 ms left, 5200 /
    // 1000 gives "05". After the end it shows "00" until half a second has passed, then nothing.
    const qint64 remaining = start + m_totalMs.load() - QDateTime::currentMSecsSinceEpoch() + 1000;
    if (remaining <= 500)
        return QString();
    const qint64 s = remaining / 1000;
    auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // The limits are inclusive: 60 s reads "60" and 61 s "01:01"; 3600 s reads "60:00" and 3601 s
    // "01:00:01".
    if (s <= 60)
        return two(s);
    if (s <= 3600)
        return two(s / 60) + QLatin1Char(':') + two(s % 60);
    return two(s / 3600) + QLatin1Char(':') + two(s / 60 % 60) + QLatin1Char(':') + two(s % 60);
}

int ThreadWindow::smallCaptionHeight() const
{
    return QFontMetrics(m_captionFont).height() + 4;
}

// Shifts the lightness of a colour and keeps hue and saturation; the alpha of `c` is not carried
// over, so the result is opaque.
QColor ThreadWindow::shade(const QColor& c, int luminanceDelta) const
{
    int h, s, l;
    c.getHsl(&h, &s, &l);
    // The old scale runs 0..240; Qt's 0..255.
    l = qBound(0, l + luminanceDelta * 255 / 240, 255);
    return QColor::fromHsl(h, s, l);
}

QRect ThreadWindow::calcBounds() const
{
    const QScreen* screen = QApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // The window is centred in the upper two thirds of the screen: with 1040 usable pixels h2 is
    // 693, and a window 100 high starts at 296.
    const int w = area.width(), h = area.height(), h2 = h * 2 / 3;
    const QFontMetrics fm(m_textFont);
    const QRect text = fm.boundingRect(QRect(0, 0, w / 2, h), Qt::TextExpandTabs, m_text);
    // Text and icon stand side by side, so the taller one counts. A progress bar takes 16 more
    // pixels than the plain margins.
    int height = qMax(text.height(), m_iconSize) + (m_percent.load() >= 0 ? 32 : 16);
    // The 24 covers margins of 8 on the left, on the right and between icon and text.
    const int width = text.width() + (m_iconSize <= 0 ? 16 : m_iconSize + 24);
    if (m_enabled)
        height += fm.height() + 12;
    if (!m_caption.isEmpty())
        height += smallCaptionHeight() + 4;
    return QRect(area.x() + (w - width) / 2, area.y() + (h2 - height) / 2, width, height);
}

// Places the parts in order of dependence: the timer hangs on the icon, the bar on button, timer
// and icon, and the text takes what is left. Parts not in use keep an invalid rectangle, which
// later steps test for.
ThreadWindow::Layout ThreadWindow::calcLayout(const QRect& c) const
{
    Layout l;
    const int s = smallCaptionHeight();
    const int top = m_caption.isEmpty() ? c.top() : c.top() + 4 + s;
    if (!m_caption.isEmpty())
        l.caption = QRect(QPoint(c.left() + 4, c.top() + 4), QPoint(c.right() - 4, c.top() + 4 + s));
    if (m_iconSize > 0)
        l.icon = QRect(c.left() + 8, top + 8, m_iconSize, m_iconSize);
    if (m_startMs.load() > 0) {
        const QFontMetrics tf(m_timerFont);
        const int tw = tf.horizontalAdvance(QStringLiteral("00:00:00"));
        // The timer sits centred under the icon, or in the icon's place when there is none. Its
        // width is measured on the longest form, so it does not shift as the text shortens.
        const int cx = l.icon.isValid() ? l.icon.center().x() : c.left() + 8 + tw / 2;
        const int ty = l.icon.isValid() ? l.icon.bottom() + 1 : top + 8;
        l.timer = QRect(cx - tw / 2, ty, tw, tf.height());
    }
    const QFontMetrics fm(m_textFont);
    if (m_enabled) {
        const int bw = fm.horizontalAdvance(QStringLiteral("Отмена")) + 20;
        const int bh = fm.height() + 6;
        l.cancel = QRect(QPoint(c.right() - bw - 18, c.bottom() - bh - 14), QPoint(c.right() - 8, c.bottom() - 8));
    }
    if (m_percent.load() >= 0) {
        // The bar lies along the bottom edge, or just above the cancel button if there is one.
        int bottom = c.bottom() - 8;
        if (m_enabled)
            bottom = l.cancel.top() - 6;
        QRect p(QPoint(c.left() + 8, bottom - 8), QPoint(c.right() - 8, bottom));
        // A bar that would run into the timer, or come within 8 pixels of the icon, starts to the
        // right of it. With the icon's bottom at 39 and the bar's top at 45 the gap is 6, so it
        // moves.
        if (l.timer.isValid() && p.top() < l.timer.bottom())
            p.setLeft(l.timer.right() + 8);
        else if (l.icon.isValid() && p.top() - l.icon.bottom() < 8)
            p.setLeft(l.icon.right() + 8);
        l.progress = p;
    }
    QRect t(QPoint(c.left() + 8, top + 8), QPoint(c.right() - 8, c.bottom() - 8));
    if (l.icon.isValid())
        t.setLeft(l.icon.right() + 8);
    // The text ends above the bar, which itself lies above the button; without a bar the button is
    // the limit.
    if (l.progress.isValid())
        t.setBottom(l.progress.top() - 4);
    else if (m_enabled)
        t.setBottom(l.cancel.top() - 4);
    l.text = t;
    return l;
}

void ThreadWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_color);
    p.setFont(m_textFont);
    p.setPen(m_textColor);
    paintContents(p, rect());
}

void ThreadWindow::paintContents(QPainter& p, const QRect& client)
{
    if (m_percent.load() >= 0)
        paintProgress(p, m_rects.progress, m_percent.load());
    if (m_iconSize > 0 && !m_icon.isNull())
        paintIcon(p, m_rects.icon, m_icon);
    // Two different switches: m_enabled decides whether the button exists, the widget's own
    // enabled state whether it is drawn greyed.
    if (m_enabled)
        paintCancelButton(p, m_rects.cancel, m_pressed, m_hot, !isEnabled());
    if (!m_caption.isEmpty())
        paintCaption(p, m_rects.caption, m_caption);
    if (m_startMs.load() > 0)
        paintTime(p, m_rects.timer, countdownText());
    paintFrame(p, client, m_ctl3d);
    paintText(p, m_rects.text, m_text);
}

void ThreadWindow::paintProgress(QPainter& p, const QRect& r, int perMille)
{
    // The caller loads the value once to test it and again to pass it, so it may have turned
    // negative in between.
    if (perMille < 0 || !r.isValid())
        return;
    const int v = qMin(perMille, 1000);
    const QRect inner = r.adjusted(1, 1, -1, -1);
    QColor fill = shade(m_color, 50);
    if (fill == m_color)
        fill = shade(m_color, -80);
    // Adding 500 rounds to the nearest pixel: 333 per mille of 200 pixels is 66.6 and fills 67.
    // Values above 1000 were capped, so the bar stays inside its frame.
    p.fillRect(QRect(inner.left(), inner.top(), (v * inner.width() + 500) / 1000, inner.height()), fill);
    p.setPen(shade(m_color, -50));
    p.setBrush(Qt::NoBrush);
    // drawRect() with a one-pixel pen covers one pixel more to the right and below; the adjustment
    // keeps the outline inside `r`.
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

void ThreadWindow::paintCancelButton(QPainter& p, const QRect& r, bool pressed, bool hot, bool disabled)
{
    if (!r.isValid())
        return;
    // At rest the button is flat unless m_ctl3d is set; the edge appears under the pointer or
    // while pressed.
    if (hot || pressed || m_ctl3d)
        paintEdge(p, r, pressed, QColor(Qt::black), 2, m_ctl3d);
    const QRect inner = r.adjusted(2, 2, -2, -2);
    p.fillRect(inner, pressed ? shade(m_color, 12) : m_color);
    QColor text = m_textColor;
    if (disabled)
        text = palette().color(QPalette::Disabled, QPalette::Text);
    else if (hot)
        text = palette().color(QPalette::Link);
    p.setPen(text);
    p.setFont(m_textFont);
    // The label moves when pressed, one pixel right and one down from its resting place, so the
    // button seems to give way.
    const QRect tr = r.translated(pressed ? 1 : 0, pressed ? 0 : -1);
    p.drawText(tr, Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("Отмена"));
}

void ThreadWindow::paintTime(QPainter& p, const QRect& r, const QString& text)
{
    if (!r.isValid() || text.isEmpty())
        return;
    p.setFont(m_timerFont);
    p.setPen(m_textColor);
    p.drawText(r, Qt::AlignCenter, text);
    // Restores the text font that paintEvent() set for the parts drawn afterwards.
    p.setFont(m_textFont);
}

void ThreadWindow::paintText(QPainter& p, const QRect& r, const QString& text)
{
    p.setFont(m_textFont);
    p.setPen(m_textColor);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text);
}

void ThreadWindow::paintCaption(QPainter& p, const QRect& r, const QString& text)
{
    p.fillRect(r, m_captionColor);
    p.setFont(m_captionFont);
    p.setPen(m_captionTextColor);
    p.drawText(r.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    p.setFont(m_textFont);
}

void ThreadWindow::paintIcon(QPainter& p, const QRect& r, const QIcon& icon)
{
    icon.paint(&p, r);
}

// Draws nested one-pixel outlines, one side pair light and the other dark; `sunken` swaps them,
// which turns a raised edge into a pressed one.
void ThreadWindow::paintEdge(QPainter& p, const QRect& r, bool sunken, const QColor& edge, int width, bool smooth)
{
    // Black becomes translucent, so the background colour shows through the shadow.
    const QColor dark = edge == QColor(Qt::black) ? QColor(0, 0, 0, 170) : edge;
    for (int i = 0; i < width; ++i) {
        const QRect o = r.adjusted(i, i, -i - 1, -i - 1);
        // intensity falls from the outside inwards
        const double k = smooth ? std::cos(i * 1.2 / qMax(1, width)) : 1.0 - double(i) / (width + 1);
        QColor light(255, 255, 255, int(200 * k));
        QColor shadow = dark;
        shadow.setAlpha(int(dark.alpha() * k));
        p.setPen(sunken ? shadow : light);
        p.drawLine(o.topLeft(), o.topRight());
        p.drawLine(o.topLeft(), o.bottomLeft());
        p.setPen(sunken ? light : shadow);
        p.drawLine(o.bottomLeft(), o.bottomRight());
        p.drawLine(o.topRight(), o.bottomRight());
    }
}

void ThreadWindow::paintFrame(QPainter& p, const QRect& r, bool smooth)
{
    paintEdge(p, r, false, QColor(Qt::black), 4, smooth);
}

void ThreadWindow::mousePressEvent(QMouseEvent* e)
{
    // Without a cancel button the window ignores the mouse and cannot be dragged either.
    if (e->button() != Qt::LeftButton || !m_enabled)
        return;
    if (m_rects.cancel.contains(e->position().toPoint())) {
        m_pressed = true;
        update(m_rects.cancel);
        return;
    }
    // Global coordinates are needed because the window moves under the pointer during the drag.
    m_dragOrigin = e->globalPosition().toPoint();
}

void ThreadWindow::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_enabled)
        return;
    const bool hot = m_rects.cancel.contains(e->position().toPoint());
    if (hot != m_hot) {
        m_hot = hot;
        // Leaving the button takes back a press, and returning does not renew it. After a cancel
        // the button stays down as a sign that the request was taken.
        if (!hot && !m_canceled)
            m_pressed = false;
        update(m_rects.cancel);
    }
    // The point (-1, -1) means that no drag is in progress.
    if (m_dragOrigin != QPoint(-1, -1) && (e->buttons() & Qt::LeftButton)) {
        const QPoint now = e->globalPosition().toPoint();
        if (now != m_dragOrigin) {
            move(pos() + (now - m_dragOrigin));
            // Keeps the dragged place, which the owner reads back when it destroys the window.
            m_bounds = geometry();
            // The next step is measured from here; keeping the first point would add the whole
            // distance again on each move.
            m_dragOrigin = now;
        }
    }
}

void ThreadWindow::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !m_enabled)
        return;
    // A click counts when both press and release fall on the button; releasing elsewhere takes it
    // back.
    if (m_pressed && m_rects.cancel.contains(e->position().toPoint())) {
        m_canceled = true;   // the button stays pressed
        update(m_rects.cancel);
        emit cancelClicked();
    } else if (!m_canceled) {
        m_pressed = false;
        update(m_rects.cancel);
    }
    m_dragOrigin = QPoint(-1, -1);
}

void ThreadWindow::leaveEvent(QEvent*)
{
    // No mouse move arrives once the pointer is outside, so the highlight has to be cleared here.
    if (m_hot) {
        m_hot = false;
        if (!m_canceled)
            m_pressed = false;
        update(m_rects.cancel);
    }
}

// ---------------------------------------------------------------- CustomThreadWindow

CustomThreadWindow::CustomThreadWindow(WaitWindowThread* owner, const QString& text)
    : ThreadWindow(text), m_owner(owner)
{
    Q_ASSERT(owner);
}

QRect CustomThreadWindow::calcBounds() const
{
    QRect r = ThreadWindow::calcBounds();
    const QRect stored = m_owner->bounds();
    // A stored width or height replaces the calculated one, each on its own.
    if (stored.width() > 0)
        r.setWidth(stored.width());
    if (stored.height() > 0)
        r.setHeight(stored.height());
    const QScreen* screen = QApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const int s = smallCaptionHeight();
    switch (m_owner->position()) {
    case PosWindowThread::pwtDesigned:
        // Without a stored rectangle there is no designed place, and the default one is used.
        if (!stored.isEmpty()) {
            r.moveTopLeft(stored.topLeft());
            break;
        }
        [[fallthrough]];
    case PosWindowThread::pwtDefault:
        // Centred across, with a third of the free height above: on a screen 1080 high a window of
        // 120 starts at 320.
        r.moveTopLeft(QPoint(area.x() + (area.width() - r.width()) / 2, area.y() + (area.height() - r.height()) / 3));
        break;
    case PosWindowThread::pwtTopLeft:
        r.moveTopLeft(QPoint(s, s));
        break;
    case PosWindowThread::pwtBottomRight:
        r.moveBottomRight(QPoint(area.width() - s, area.height() - 2 * s));
        // A window wider than the space would start off the left edge; it is moved back so that
        // its beginning stays readable.
        if (r.left() < 0)
            r.moveLeft(0);
        break;
    }
    // Written straight to the owner's field, since its setBounds() would call back into this
    // window. The next window takes its size from here.
    m_owner->storeBounds(r);
    return r;
}
