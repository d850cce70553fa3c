/*
 * Runs a long job on a worker thread while a wait window shows progress and offers cancelling.
 * execute() puts the window up, starts the thread and spins a nested event loop until the work
 * ends. The work reports back through a WaitControl; a cancel click travels the other way, from
 * the window through the control to the handlers the work registered. The component's fields
 * outlive its windows: createWindowObject() copies them into a new window and
 * destroyWindowObject() copies the changeable ones back before deleting it.
 */
#include "platform/widgets/WaitWindowThread.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFontDatabase>
#include <QThread>
#include <exception>

void WaitControl::setPercent(int perMille)
{
    // The window reads this value with an atomic load on its own timer tick, so progress needs no
    // queued call, unlike the text.
    if (ThreadWindow* w = m_window.data())
        w->setPercent(perMille);
}

void WaitControl::setText(const QString& text)
{
    QPointer<ThreadWindow> w = m_window;
    // A widget may be changed only on its own thread, so the call is queued there; Qt drops it if
    // the window is destroyed first.
    if (w)
        QMetaObject::invokeMethod(w, [w, text] {
            if (w)
                w->setText(text);
        }, Qt::QueuedConnection);
}

void WaitControl::onCancel(std::function<void()> handler)
{
    {
        // Check and registration share one lock with cancel(), so a handler either is in the list
        // cancel() takes or sees the flag already set.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_canceled) {
            m_handlers.push_back(std::move(handler));
            return;
        }
    }
    // Runs on the calling thread with the lock released, so the handler may use this object again.
    handler();
}

void WaitControl::cancel()
{
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_canceled = true;
        // Taking the list out lets the handlers run without the lock, and each runs once: a second
        // cancel click finds the list empty.
        handlers.swap(m_handlers);
    }
    for (auto& h : handlers)
        h();
}

namespace {

// While the work runs, user input reaches only the wait window, as when the
// program's main thread was busy with the work itself.
class InputBlocker : public QObject {
public:
    explicit InputBlocker(WaitWindowThread* owner) : m_owner(owner) { qApp->installEventFilter(this); }
    ~InputBlocker() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* obj, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::Close: {
            auto* w = qobject_cast<QWidget*>(obj);
            // Input reaches the QWindow before Qt passes it on to a widget; stopping it there
            // would also cut off the wait window.
            if (!w)
                return false;
            ThreadWindow* wait = m_owner->window();
            return !(wait && w->window() == wait);
        }
        default:
            return false;
        }
    }

private:
    WaitWindowThread* m_owner;
};

} // namespace

WaitWindowThread::WaitWindowThread(QObject* parent)
    : QObject(parent), m_text(ThreadWindow::defaultText())
{
    const QPalette pal = QApplication::palette();
    m_color = pal.color(QPalette::Midlight);
    m_captionColor = pal.color(QPalette::Inactive, QPalette::Highlight);
    m_font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    m_captionFont = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
    m_timerFont = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
    m_timerFont.setPixelSize(8);
}

WaitWindowThread::~WaitWindowThread()
{
    // The window has no parent widget to free it, and its state need not be copied back any more.
    delete m_window.data();
}

void WaitWindowThread::execute(const std::function<void(WaitControl&)>& work)
{
    WaitControl control;
    // Must precede setVisible(): a new window copies this flag, and a window already up gets it
    // here.
    setCanceled(false);
    setVisible(true);
    control.m_window = m_window;
    QMetaObject::Connection cancelConn;
    if (m_window)
        cancelConn = connect(m_window, &ThreadWindow::cancelClicked, this, [&control] { control.cancel(); });

    // An exception must not leave the thread function, so it is carried across here; it is read
    // after wait(), when the worker can no longer write it.
    std::exception_ptr failure;
    QThread* thread = QThread::create([&] {
        try {
            work(control);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    {
        InputBlocker blocker(this);
        QEventLoop loop;
        // The signal comes from the worker, so quit() is queued to this thread: work that ends
        // before exec() starts still stops the loop.
        connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
        thread->start();
        loop.exec();
        // finished() is emitted shortly before the thread has really ended, and a running QThread
        // must not be deleted.
        thread->wait();
    }
    delete thread;
    disconnect(cancelConn);
    // Counts when the window is already gone; otherwise setVisible(false) reads the window's own
    // flag back, which a click sets as well.
    m_canceled = m_canceled || control.canceled();
    setVisible(false);
    if (failure)
        std::rethrow_exception(failure);
}

ThreadWindow* WaitWindowThread::createWindowObject()
{
    auto* w = new CustomThreadWindow(this, m_text);
    try {
        w->setCanceled(m_canceled);
        w->setInterval(m_interval);
        w->setAlphaShow(m_alphaShow);
        w->setColor(m_color);
        w->setCaptionColor(m_captionColor);
        w->setCaption(m_caption);
        w->setCancelEnabled(m_enabled);
        w->setCtl3d(m_ctl3d);
        w->setPercent(m_percent);
        w->setStartTime(m_startMs > 0 ? QDateTime::fromMSecsSinceEpoch(m_startMs) : QDateTime());
        // Widened before multiplying: as an int, the product would overflow above 2,147,483
        // seconds.
        w->setTotalTime(qint64(m_totalTimeSec) * 1000);
        // The size goes in before the icon, because setIcon() swaps in a default icon when it
        // finds the size at -1.
        w->setIconSize(m_iconSize);
        w->setIconIndex(m_iconIndex);
        // With system fonts the window keeps those its constructor chose, including the bold
        // caption.
        if (!m_useSysFont) {
            w->setTextFont(m_font);
            w->setCaptionFont(m_captionFont);
            w->setTimerFont(m_timerFont);
        }
        // Order of choice: the resource if its path exists, then the icon set directly, then the
        // application's icon.
        QIcon icon = m_icon;
        if (!m_iconResourceName.isEmpty()) {
            // resource names are kept upper-cased; the file may use either case
            for (const QString& path : {m_iconResourceName, m_iconResourceName.toLower()}) {
                if (QFile::exists(path)) {
                    icon = QIcon(path);
                    break;
                }
            }
        }
        if (icon.isNull())
            icon = QApplication::windowIcon();
        if (!icon.isNull())
            w->setIcon(icon);
        // Bounds given here make showNow() skip calcBounds().
        if (m_position == PosWindowThread::pwtDesigned && !m_bounds.isEmpty())
            w->setBounds(m_bounds);
    } catch (...) {
        delete w;
        throw;
    }
    return w;
}

void WaitWindowThread::destroyWindowObject()
{
    if (!m_window)
        return;
    // Changes made in the window, such as a drag or a cancel click, would be lost with it; the
    // next window starts from these values.
    m_text = m_window->text();
    m_caption = m_window->caption();
    m_interval = m_window->interval();
    m_enabled = m_window->cancelEnabled();
    m_canceled = m_window->canceled();
    m_ctl3d = m_window->ctl3d();
    m_percent = m_window->percent();
    m_startMs = m_window->startTime().isValid() ? m_window->startTime().toMSecsSinceEpoch() : 0;
    m_color = m_window->color();
    m_captionColor = m_window->captionColor();
    // A window that was not shown may have no bounds yet; the designed ones are then kept.
    if (!m_window->bounds().isEmpty())
        m_bounds = m_window->bounds();
    m_iconSize = m_window->iconSize();
    m_iconIndex = m_window->iconIndex();
    delete m_window.data();
    m_window = nullptr;
}

void WaitWindowThread::setVisible(bool visible)
{
    if (visible) {
        // A window already waiting or showing is left alone, so its delay does not start again.
        if (m_window && m_window->waitVisible())
            return;
        destroyWindowObject();
        m_window = createWindowObject();
        m_window->setWaitVisible(true);
    } else {
        destroyWindowObject();
    }
}

bool WaitWindowThread::visible() const
{
    return m_window && m_window->waitVisible();
}

unsigned WaitWindowThread::interval() const
{
    return m_window ? m_window->interval() : m_interval;
}

void WaitWindowThread::setInterval(unsigned ms)
{
    m_interval = ms;
    if (m_window)
        m_window->setInterval(ms);
}

void WaitWindowThread::setTotalTimeSec(int s)
{
    m_totalTimeSec = s;
    if (m_window)
        m_window->setTotalTime(qint64(s) * 1000);
}

bool WaitWindowThread::canceled() const
{
    return m_window ? m_window->canceled() : m_canceled;
}

void WaitWindowThread::setCanceled(bool c)
{
    m_canceled = c;
    if (m_window)
        m_window->setCanceled(c);
}

void WaitWindowThread::setEnabled(bool e)
{
    m_enabled = e;
    if (m_window)
        m_window->setCancelEnabled(e);
}

int WaitWindowThread::percent() const
{
    return m_window ? m_window->percent() : m_percent;
}

void WaitWindowThread::setPercent(int perMille)
{
    m_percent = perMille;
    if (m_window)
        m_window->setPercent(perMille);
}

void WaitWindowThread::setText(const QString& t)
{
    m_text = t;
    if (m_window)
        m_window->setText(t);
}

void WaitWindowThread::setCaption(const QString& c)
{
    m_caption = c;
    if (m_window)
        m_window->setCaption(c);
}

void WaitWindowThread::setCtl3d(bool on)
{
    m_ctl3d = on;
    if (m_window)
        m_window->setCtl3d(on);
}

void WaitWindowThread::setColor(const QColor& c)
{
    m_color = c;
    // Setting the same colour again would cost a needless repaint.
    if (m_window && m_window->color() != c)
        m_window->setColor(c);
}

void WaitWindowThread::setCaptionColor(const QColor& c)
{
    m_captionColor = c;
    if (m_window && m_window->captionColor() != c)
        m_window->setCaptionColor(c);
}

void WaitWindowThread::setIcon(const QIcon& icon)
{
    m_icon = icon;
    // A name left in place would win over this icon in createWindowObject().
    m_iconResourceName.clear();
}

void WaitWindowThread::setIconResourceName(const QString& name)
{
    m_iconResourceName = name.trimmed().toUpper();
}

void WaitWindowThread::setBounds(const QRect& r)
{
    m_bounds = r;
    if (m_window)
        m_window->setBounds(r);
}

void WaitWindowThread::setWidth(int w)
{
    // The sign is dropped, so -200 gives a width of 200; setBounds() passes the result on to a
    // live window.
    setBounds(QRect(m_bounds.topLeft(), QSize(qAbs(w), m_bounds.height())));
}

void WaitWindowThread::setHeight(int h)
{
    setBounds(QRect(m_bounds.topLeft(), QSize(m_bounds.width(), qAbs(h))));
}
