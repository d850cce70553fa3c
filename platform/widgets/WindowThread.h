#pragma once

#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFont>
#include <QIcon>
#include <QTimer>
#include <QWidget>
#include <atomic>

class WaitWindowThread;

// The wait window: a small topmost tool window with a text, an optional
// caption bar, an icon, a progress bar in per mille, a countdown and a cancel
// button "Отмена". It is shown only when it has been wanted (setWaitVisible)
// for longer than its delay, fades in, and can be dragged with the mouse.
//
// It lives on the GUI thread. The work it waits for runs on a worker thread
// (WaitWindowThread::execute), so the window keeps painting and answering the
// mouse; values the work changes while it runs (percent, times, canceled) are
// atomics that a 10 ms tick polls, as the window has always done.
class ThreadWindow : public QWidget {
    Q_OBJECT
public:
    static QString defaultText();   // "Дождитесь окончания текущей операции!"

    explicit ThreadWindow(const QString& text = QString(), QWidget* parent = nullptr);
    ~ThreadWindow() override;

    // Wanted: shown after interval() ms, hidden at once when cleared.
    void setWaitVisible(bool wanted);
    bool waitVisible() const { return m_wanted; }
    bool isShown() const { return m_shown; }

    void setInterval(unsigned ms) { m_interval = ms; }
    unsigned interval() const { return m_interval; }
    void setText(const QString& text);
    QString text() const { return m_text; }
    void setCaption(const QString& caption);
    QString caption() const { return m_caption; }
    // The window accepts the mouse: cancel button and dragging.
    void setCancelEnabled(bool enabled) { m_enabled = enabled; }
    bool cancelEnabled() const { return m_enabled; }
    void setCanceled(bool canceled) { m_canceled = canceled; }
    bool canceled() const { return m_canceled; }
    // Progress in per mille; negative hides the bar. Safe from any thread.
    void setPercent(int perMille) { m_percent = perMille; }
    int percent() const { return m_percent; }
    // Countdown: shown while the start time is set; remaining = start + total - now.
    void setStartTime(const QDateTime& start) { m_startMs = start.isValid() ? start.toMSecsSinceEpoch() : 0; }
    QDateTime startTime() const;
    void setTotalTime(qint64 ms) { m_totalMs = ms; }
    qint64 totalTime() const { return m_totalMs; }
    void setColor(const QColor& c);
    QColor color() const { return m_color; }
    void setTextColor(const QColor& c);
    QColor textColor() const { return m_textColor; }
    void setCaptionColor(const QColor& c);
    QColor captionColor() const { return m_captionColor; }
    void setCaptionTextColor(const QColor& c);
    QColor captionTextColor() const { return m_captionTextColor; }
    void setIcon(const QIcon& icon);
    QIcon icon() const { return m_icon; }
    void setIconSize(int size);
    int iconSize() const { return m_iconSize; }
    void setIconIndex(int index) { m_iconIndex = index; }
    int iconIndex() const { return m_iconIndex; }
    void setTextFont(const QFont& f);
    QFont textFont() const { return m_textFont; }
    void setCaptionFont(const QFont& f);
    QFont captionFont() const { return m_captionFont; }
    void setTimerFont(const QFont& f);
    QFont timerFont() const { return m_timerFont; }
    void setAlpha(int alpha);
    int alpha() const { return m_alpha; }
    void setAlphaShow(bool fade) { m_alphaShow = fade; }
    bool alphaShow() const { return m_alphaShow; }
    void setFadeTime(int ms) { m_fadeTime = ms; }
    int fadeTime() const { return m_fadeTime; }
    void setCtl3d(bool smooth) { m_ctl3d = smooth; }
    bool ctl3d() const { return m_ctl3d; }
    // Window rectangle in screen pixels; empty: computed by calcBounds().
    void setBounds(const QRect& r);
    QRect bounds() const { return m_bounds; }

    QRect cancelButtonRect() const { return m_rects.cancel; }
    QString countdownText() const;

signals:
    void shown();
    void cancelClicked();

protected:
    struct Layout {
        QRect caption, icon, timer, cancel, progress, text;
    };
    enum Repaint { RelayoutAll = 1, RepaintAll = 2, RepaintProgress = 4, RepaintTimer = 8, RepaintButton = 16 };

    virtual void doShow() {}
    virtual void doHide() {}
    virtual void paintContents(QPainter& p, const QRect& client);
    virtual void paintProgress(QPainter& p, const QRect& r, int perMille);
    virtual void paintCancelButton(QPainter& p, const QRect& r, bool pressed, bool hot, bool disabled);
    virtual void paintTime(QPainter& p, const QRect& r, const QString& text);
    virtual Layout calcLayout(const QRect& client) const;
    virtual void paintText(QPainter& p, const QRect& r, const QString& text);
    virtual void paintCaption(QPainter& p, const QRect& r, const QString& text);
    virtual void paintIcon(QPainter& p, const QRect& r, const QIcon& icon);
    virtual void paintEdge(QPainter& p, const QRect& r, bool sunken, const QColor& edge, int width, bool smooth);
    virtual void paintFrame(QPainter& p, const QRect& r, bool smooth);
    virtual void checkChanges(int& repaint);
    virtual QRect calcBounds() const;

    int smallCaptionHeight() const;
    QColor shade(const QColor& c, int luminanceDelta) const;   // on the 0..240 scale

    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void tick();
    void showNow();
    void hideNow();

    bool m_wanted = false;
    bool m_shown = false;
    unsigned m_interval = 500;
    QString m_text;
    QString m_caption;
    bool m_enabled = true;
    std::atomic<bool> m_canceled{false};
    std::atomic<int> m_percent{-1};
    std::atomic<qint64> m_startMs{0};
    std::atomic<qint64> m_totalMs{0};
    QColor m_color, m_textColor, m_captionColor, m_captionTextColor;
    QIcon m_icon;
    int m_iconSize = -1;
    int m_iconIndex = 0;
    QFont m_textFont, m_captionFont, m_timerFont;
    int m_alpha = 255;
    bool m_alphaShow = true;
    int m_fadeTime = 1000;
    bool m_ctl3d = true;
    QRect m_bounds;

    QTimer m_timer;
    QElapsedTimer m_delay;
    QElapsedTimer m_sinceShown;
    Layout m_rects;
    // cached values of the last tick
    int m_lastPercent = -1;
    qint64 m_lastStart = 0;
    QString m_lastCountdown;
    bool m_lastEnabled = true;
    bool m_lastCtl3d = true;
    bool m_pressed = false;
    bool m_hot = false;
    QPoint m_dragOrigin{-1, -1};
};

// Placement of a component's wait window.
enum class PosWindowThread { pwtDefault, pwtDesigned, pwtTopLeft, pwtBottomRight };

// The wait window of a WaitWindowThread: placed by the component's Position,
// sized by its stored bounds when they are set.
class CustomThreadWindow : public ThreadWindow {
    Q_OBJECT
public:
    CustomThreadWindow(WaitWindowThread* owner, const QString& text);

protected:
    QRect calcBounds() const override;

private:
    WaitWindowThread* m_owner;
};
