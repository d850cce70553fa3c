/*
 * Tests that the wait window stays hidden for short work, appears after its delay during long
 * work, passes a click on cancel to the work, lets the work's exception out to the caller and
 * formats its countdown. The first two tests need the GUI thread's event loop to turn while
 * execute waits, because timers on that thread look at the window and click its button.
 */
#include "platform/widgets/WaitWindowThread.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Watches, from the GUI thread's loop, whether the component's window is up.
struct ShowWatch {
    // The lambda refers to this object and to `wait`, so `wait` must outlive the watch. `shown` is
    // never reset: one sighting at a 5 ms tick is enough.
    explicit ShowWatch(WaitWindowThread& wait)
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (wait.window() && wait.window()->isShown())
                shown = true;
        });
        timer.start();
    }
    QTimer timer;
    bool shown = false;
};

TEST(WaitWindow, NotShownForWorkShorterThanItsDelay)
{
    WaitWindowThread wait;
    wait.setInterval(1500);
    ShowWatch watch(wait);
    bool ran = false;
    wait.execute([&](WaitControl&) {
        QThread::msleep(80);
        ran = true;
    });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(watch.shown);
    EXPECT_EQ(wait.window(), nullptr);

    // Wanted and cleared again within the delay: never shown.
    wait.setVisible(true);
    // qWait runs the event loop, so the delay and the watch's timer can both act; 100 ms stays
    // well below the 1500 ms delay.
    QTest::qWait(100);
    wait.setVisible(false);
    EXPECT_FALSE(watch.shown);
}

TEST(WaitWindow, ShownAfterDelayAndCancelReachesTheWork)
{
    WaitWindowThread wait;
    wait.setInterval(150);
    wait.setEnabled(true);
    wait.setCaption(QStringLiteral("Загрузка"));
    std::atomic<bool> handlerCalled{false};
    QElapsedTimer clock;
    clock.start();
    qint64 shownAt = -1;
    // Click "Отмена" once the window is up, from the GUI thread's loop.
    QTimer clicker;
    clicker.setInterval(20);
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        ThreadWindow* w = wait.window();
        // Ticks that come before the delay has passed find no window or a hidden one, and the
        // timer simply tries again.
        if (!w || !w->isShown())
            return;
        if (shownAt < 0)
            shownAt = clock.elapsed();
        clicker.stop();
        w->setPercent(500);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->cancelButtonRect().center());
    });
    clicker.start();
    int loops = 0;
    wait.execute([&](WaitControl& ctl) {
        ctl.onCancel([&] { handlerCalled = true; });
        ctl.setPercent(100);
        // The limit ends the work even if no cancel arrives, so the test then fails on `loops`
        // instead of hanging.
        while (!ctl.canceled() && loops < 1000) {   // at most 10 s
            QThread::msleep(10);
            ++loops;
        }
    });
    EXPECT_GE(shownAt, 150);
    EXPECT_TRUE(handlerCalled);
    EXPECT_LT(loops, 1000);
    EXPECT_TRUE(wait.canceled());
    EXPECT_EQ(wait.window(), nullptr);
}

TEST(WaitWindow, WorkFailureReachesTheCaller)
{
    WaitWindowThread wait;
    EXPECT_THROW(wait.execute([](WaitControl&) { throw std::runtime_error("сбой"); }), std::runtime_error);
    EXPECT_FALSE(wait.visible());
}

TEST(WaitWindow, CountdownAndLayout)
{
    ThreadWindow w;
    EXPECT_EQ(w.text(), QStringLiteral("Дождитесь окончания текущей операции!"));
    // half a second gone: remaining = total + 1 s - 0.5 s shows the whole seconds left
    w.setTotalTime(125 * 1000);
    w.setStartTime(QDateTime::currentDateTime().addMSecs(-500));
    EXPECT_EQ(w.countdownText(), QStringLiteral("02:05"));   // NN:SS up to an hour
    w.setTotalTime(30 * 1000);
    EXPECT_EQ(w.countdownText(), QStringLiteral("30"));
    w.setTotalTime(2 * 3600 * 1000);
    EXPECT_EQ(w.countdownText(), QStringLiteral("02:00:00"));
    w.setStartTime(QDateTime::currentDateTime().addSecs(-10));
    w.setTotalTime(5000);
    // 5 s + 1 s - 10 s is below zero, which gives an empty text.
    EXPECT_TRUE(w.countdownText().isEmpty());
}

} // namespace
