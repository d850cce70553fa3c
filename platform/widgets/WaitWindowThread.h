#pragma once

#include "platform/widgets/WindowThread.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <mutex>
#include <vector>

// What the work sees of its wait window while it runs on its worker thread.
class WaitControl {
public:
    bool canceled() const { return m_canceled.load(); }
    void setPercent(int perMille);
    void setText(const QString& text);
    // Called on the GUI thread when the user cancels (for example to cancel
    // the running statement); called at once when already canceled.
    void onCancel(std::function<void()> handler);

private:
    friend class WaitWindowThread;
    void cancel();

    std::atomic<bool> m_canceled{false};
    QPointer<ThreadWindow> m_window;
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_handlers;
};

// The wait-window component a window owns: its properties are kept while no
// window exists; `Visible` creates the window (shown after `Interval` ms) and
// frees it. execute() runs the work off the GUI thread while the
// window is wanted, so it paints and can be cancelled; until the work ends
// the rest of the program takes no user input, as when the main thread was
// busy.
class WaitWindowThread : public QObject {
    Q_OBJECT
public:
    explicit WaitWindowThread(QObject* parent = nullptr);
    ~WaitWindowThread() override;

    // Runs `work` on a worker thread and returns when it has ended; an
    // exception of the work is thrown again here.
    void execute(const std::function<void(WaitControl&)>& work);

    void setVisible(bool visible);
    bool visible() const;
    ThreadWindow* window() const { return m_window; }

    PosWindowThread position() const { return m_position; }
    void setPosition(PosWindowThread p) { m_position = p; }
    bool useSysFont() const { return m_useSysFont; }
    void setUseSysFont(bool on) { m_useSysFont = on; }
    unsigned interval() const;
    void setInterval(unsigned ms);
    int totalTimeSec() const { return m_totalTimeSec; }
    void setTotalTimeSec(int s);
    bool canceled() const;
    void setCanceled(bool c);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool e);
    int percent() const;
    void setPercent(int perMille);
    QString text() const { return m_text; }
    void setText(const QString& t);
    QString caption() const { return m_caption; }
    void setCaption(const QString& c);
    bool ctl3d() const { return m_ctl3d; }
    void setCtl3d(bool on);
    QColor color() const { return m_color; }
    void setColor(const QColor& c);
    QColor captionColor() const { return m_captionColor; }
    void setCaptionColor(const QColor& c);
    QFont font() const { return m_font; }
    void setFont(const QFont& f) { m_font = f; }
    QFont captionFont() const { return m_captionFont; }
    void setCaptionFont(const QFont& f) { m_captionFont = f; }
    QFont timerFont() const { return m_timerFont; }
    void setTimerFont(const QFont& f) { m_timerFont = f; }
    bool alphaShow() const { return m_alphaShow; }
    void setAlphaShow(bool on) { m_alphaShow = on; }
    QIcon icon() const { return m_icon; }
    void setIcon(const QIcon& icon);
    // A Qt resource path (":/..."); kept trimmed and upper-cased as the name.
    QString iconResourceName() const { return m_iconResourceName; }
    void setIconResourceName(const QString& name);
    int iconSize() const { return m_iconSize; }
    void setIconSize(int s) { m_iconSize = s; }
    int iconIndex() const { return m_iconIndex; }
    void setIconIndex(int i) { m_iconIndex = i; }
    QRect bounds() const { return m_bounds; }
    void setBounds(const QRect& r);
    int width() const { return m_bounds.width(); }
    void setWidth(int w);
    int height() const { return m_bounds.height(); }
    void setHeight(int h);

protected:
    virtual ThreadWindow* createWindowObject();
    virtual void destroyWindowObject();

private:
    friend class CustomThreadWindow;
    void storeBounds(const QRect& r) { m_bounds = r; }

    QPointer<ThreadWindow> m_window;
    PosWindowThread m_position = PosWindowThread::pwtDefault;
    bool m_useSysFont = true;
    unsigned m_interval = 1000;
    int m_totalTimeSec = 0;
    qint64 m_startMs = 0;
    bool m_canceled = false;
    bool m_enabled = false;
    int m_percent = -1;
    QString m_text;
    QString m_caption;
    bool m_ctl3d = false;
    QColor m_color;
    QColor m_captionColor;
    QFont m_font, m_captionFont, m_timerFont;
    bool m_alphaShow = false;
    QIcon m_icon;
    QString m_iconResourceName;
    int m_iconSize = 32;
    int m_iconIndex = 0;
    QRect m_bounds;
};
