// The lost connection, the chat notices and the mouse wheel.
#include "tests/switching/SwitchFixture.h"
#include "tests/support/Waits.h"

#include "platform/db/NoticeListener.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/LostConnection.h"
#include "shell/MainMenu.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

// Exercises the main window's reactions to a lost server session, chat notices and the mouse
// wheel. The first test ends the window's session from another connection, catches the error of
// the next query and passes it to the application's error handler. The chat test calls the notice
// handler directly with good and bad payloads, then sends a real notice through the background
// listener. The wheel test posts events to the grid and reads the current row, so it needs a
// visible, active window.
TEST_F(SwitchTest, AConnectionEndedElsewhereIsOpenedAgainAndTheUserIsTold)
{
    const int pidBefore = main->mainADOConnection.serverPid();
    conn.exec(QStringLiteral("select pg_terminate_backend(%1)").arg(pidBefore));
    std::exception_ptr error;
    try {
        // The client learns that its session is gone only when it next uses the connection, so a
        // trivial query is run to obtain the error.
        db::Query q(main->mainADOConnection, QStringLiteral("select 1"));
        q.open();
    } catch (const db::DbError&) {
        // Keeps the exception alive beyond the handler, so it can be passed on as an object.
        error = std::current_exception();
    }
    ASSERT_TRUE(error);
    EXPECT_TRUE(main->applicationEventsException(error));
    // The program goes on, on a session of its own again; the server's own
    // text goes to the log, never to a window.
    EXPECT_EQ(dialogs.messages(), QStringList{lostconnection::restoredMessage()});
    // Each PostgreSQL session has a server process of its own, so a different process id shows a
    // new session.
    EXPECT_NE(main->mainADOConnection.serverPid(), pidBefore);
    EXPECT_EQ(mainScalar(QStringLiteral("select current_database()")).toString(), dbName);

    // Any other error is dropped without a word.
    dialogs.clear();
    EXPECT_FALSE(main->applicationEventsException(std::make_exception_ptr(std::runtime_error("conversion"))));
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

TEST_F(SwitchTest, ChatNoticesMarkTheChatButton)
{
    ToolBarButton* tbChat = main->toolButton(QStringLiteral("tbChat"));
    const QString me = QString::number(currentUserId);
    // The sender: a colleague signed in on a connection of her own.
    const int anna = addUser(QStringLiteral("Анна"), {2});
    db::Connection annaConn;
    annaConn.open(params);
    // The handler receives the sender's server process id beside the payload and ignores a sender
    // who is not the user signed in on that process.
    ASSERT_TRUE(testdb::signInCrmUser(annaConn, anna, QString()));
    const QString she = QString::number(anna);
    // A payload has four fields, split by carriage returns or line feeds: short database name,
    // sender id, recipient id and text. The database name must match in case, and both ids must be
    // whole numbers. A recipient equal to the sender addresses everybody, and the text may be
    // empty, as in the last case.
    const struct {
        const char* what;
        QString payload;
        bool marks;
    } cases[] = {
        {"two lines", baseName + "\r" + she, false},
        {"sender not a number", baseName + "\rx\r" + me + "\rhi", false},
        {"recipient not a number", baseName + "\r" + she + "\r" + me + "a\rhi", false},
        {"another database", baseB + "\r" + she + "\r" + me + "\rhi", false},
        {"database in another case", baseName.toUpper() + "\r" + she + "\r" + me + "\rhi", false},
        {"another recipient", baseName + "\r" + she + "\r" + QString::number(anna + 100) + "\rhi", false},
        {"sender not the process's user", baseName + "\r" + QString::number(anna + 100) + "\r" + me + "\rhi", false},
        {"to me", baseName + "\r" + she + "\r" + me + "\rпривет", true},
        {"to everybody", baseName + "\r" + she + "\r" + she + "\rhi", true},
        {"to me, line feeds", baseName + "\n" + she + "\n" + me + "\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to the unmarked picture before each case, so an earlier mark of 57 cannot pass for
        // this one's.
        tbChat->imageIndex = 58;
        main->chatNoticeRead(c.payload, annaConn.serverPid());
        EXPECT_EQ(tbChat->imageIndex, c.marks ? 57 : 58);
    }

    // Through the listener of the database in use; a switch takes it along.
    main->startChatListener();
    ASSERT_EQ(main->chatListener->databaseName(), dbName);
    // It listens once its connection, opened in the background, is there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->chatListener->listening(); }, testwait::hungMs));
    tbChat->imageIndex = 58;
    // Sent over Anna's signed-in connection, so that process and sender agree.
    db::Query(annaConn, QStringLiteral("select TalkNotify(:@to, 'hello')")).bind(QStringLiteral("to"), currentUserId).open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return tbChat->imageIndex == 57; }, testwait::hungMs));

    addUserInB(QStringLiteral("user"), password);
    choose(baseB);
    main->lcDBCloseUp();
    ASSERT_EQ(main->mainADOConnection.databaseName(), dbB);
    // With the chat button hidden after the switch, the listener is expected to have no database
    // at all.
    EXPECT_EQ(main->chatListener->databaseName(), tbChat->shown() ? dbB : QString());
}

TEST_F(SwitchTest, WheelStepsTheGridUnlessScrollingIsSwitchedOff)
{
    // The test goes no further than the third row, so five contacts keep the end of the list from
    // limiting a step.
    for (int i = 0; i < 5; ++i)
        addContact(1);
    choose(1);
    main->show();
    QApplication::setActiveWindow(main.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    QTreeView* view = main->mainDBGrid->view();
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    ASSERT_EQ(main->gridRowPosition(), 0);
    QAction* wheelOff = main->menuItem(QStringLiteral("mmScrollMainTable"));
    // Starts from the unchecked state, whatever the setting was.
    if (wheelOff->isChecked())
        wheelOff->trigger();

    // A delta of 120 is one notch of an ordinary wheel; negative values turn it towards the user,
    // which moves one row down.
    auto wheel = [&](int delta) {
        QWheelEvent e(QPointF(10, 10), view->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // Delivered to the viewport synchronously, so the row can be checked right after the call.
        QApplication::sendEvent(view->viewport(), &e);
    };
    wheel(-120);
    EXPECT_EQ(main->gridRowPosition(), 1);
    wheel(-120);
    EXPECT_EQ(main->gridRowPosition(), 2);
    wheel(120);
    EXPECT_EQ(main->gridRowPosition(), 1);

    // "Отключить прокрутку": the wheel scrolls the grid, the row stays.
    wheelOff->trigger();
    ASSERT_TRUE(wheelOff->isChecked());
    wheel(-120);
    EXPECT_EQ(main->gridRowPosition(), 1);
    wheelOff->trigger();
}
