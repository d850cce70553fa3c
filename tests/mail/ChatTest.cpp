// The chat between users: two connections stand for two users (the second an
// ordinary login), each signed in as its CRM user; the notices are heard by a
// listener of the test's own on the company database.
#include "mail/chat/ChatWindow.h"
#include "mail/chat/ChatHistoryDialog.h"
#include "platform/db/NoticeListener.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/MainMenu.h"
#include "shell/MainWindow.h"
#include "tests/support/PgFixture.h"
#include "tests/support/Waits.h"
#include "tests/support/ScriptedDialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>
#include <memory>

namespace {

class Chat : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        notices.start(params, QString::fromLatin1(MainWindow::talkChannel));
        QObject::connect(&notices, &db::NoticeListener::received,
                         [this](const QString& payload, int) { heard << payload; });
        olga = addUser(QStringLiteral("Ольга"), {2});
        petr = addUser(QStringLiteral("Пётр"), {2});
        // Ольга works through an ordinary login.
        const testdb::TestLogin& olgaLogin = makeLogin(QStringLiteral("tx_chat"), QStringLiteral("chat-pw"));
        login = olgaLogin.name();
        olgaConn.open(olgaLogin.params(dbName));
        ASSERT_TRUE(testdb::signInCrmUser(conn, 1, QString()));
        ASSERT_TRUE(testdb::signInCrmUser(olgaConn, olga, QString()));
    }
    void TearDown() override
    {
        delete mine;
        delete hers;
        olgaConn.close();
        notices.stop();
        DbTest::TearDown();
    }
    ChatWindow* open(db::Connection& c, int user)
    {
        auto* w = new ChatWindow(c, user);
        w->prepareOnShow();
        return w;
    }
    QStringList nextNotice()
    {
        QTest::qWaitFor([this] { return !heard.isEmpty(); }, testwait::hungMs);
        return heard.isEmpty() ? QStringList() : heard.takeFirst().split(QLatin1Char('\r'));
    }
    // Every notice sent so far and not yet taken: a marker of the test's own,
    // sent after them on the same database, arrives after them.
    QStringList noticesUntilNow()
    {
        conn.exec(QStringLiteral("NOTIFY tarvix_talk, 'end'"));
        QTest::qWaitFor([this] { return heard.contains(QStringLiteral("end")); }, testwait::hungMs);
        QStringList got = heard;
        heard.clear();
        got.removeAll(QStringLiteral("end"));
        return got;
    }
    int rowOf(ChatWindow* w, int user)
    {
        for (int row = 0; row < w->userRows(); ++row)
            if (w->rowUser(row) == user)
                return row;
        return -1;
    }
    QVariant scalar(const QString& sql)
    {
        db::Query q(conn, sql);
        q.open();
        return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().value(0));
    }
    // "sender>recipient:text" of every stored message, in order.
    QStringList stored()
    {
        db::Query q(conn, QStringLiteral("select id_user_sour, id_user_dest, message from talk_message order by id"));
        q.open();
        QStringList rows;
        for (q.first(); !q.eof(); q.next())
            rows << QStringLiteral("%1>%2:%3").arg(q.fieldByName(QStringLiteral("id_user_sour")).toInt())
                        .arg(q.fieldByName(QStringLiteral("id_user_dest")).toInt())
                        .arg(q.fieldByName(QStringLiteral("message")).toString());
        return rows;
    }

    db::NoticeListener notices;
    QStringList heard;
    QString login;
    db::Connection olgaConn;
    int olga = 0, petr = 0;
    ChatWindow* mine = nullptr;
    ChatWindow* hers = nullptr;
    ScriptedDialogs dialogs;
};

} // namespace

// A message to one colleague is stored as typed, announced with the four
// fields, marked unread at the recipient, and the unread ones open as one
// blue block, each marked read with the time of reading.
TEST_F(Chat, MessageReachesTheColleagueAndIsReadInOneBlock)
{
    mine = open(conn, 1);
    hers = open(olgaConn, olga);
    ASSERT_TRUE(mine->selectUser(olga));
    const QString text = QStringLiteral("Привет, 'Ольга' \"срочно\"");
    mine->reAnswer->setPlainText(QStringLiteral("  ") + text + QStringLiteral("\n "));
    mine->sendTalk();
    EXPECT_EQ(stored(), QStringList{QStringLiteral("1>%1:%2").arg(olga).arg(text)});
    EXPECT_EQ(nextNotice(), (QStringList{baseName, QStringLiteral("1"), QString::number(olga), text}));
    EXPECT_TRUE(mine->reAnswer->toPlainText().isEmpty());
    // The conversation shows the text as typed, in black.
    EXPECT_TRUE(mine->reQuestion->toPlainText().contains(QStringLiteral("user написал(а):\n  ") + text));

    hers->refreshUsers();
    const int row = rowOf(hers, 1);
    ASSERT_GE(row, 0);
    EXPECT_TRUE(hers->rowUnread(row));
    EXPECT_FALSE(hers->rowUnread(rowOf(hers, petr)));

    // Three more while her conversation shows another colleague.
    hers->selectUser(petr);
    hers->gridUserClick();
    for (const char* m : {"Первое", "Второе", "Третье"}) {
        mine->reAnswer->setPlainText(QString::fromUtf8(m));
        QTest::keyClick(mine->reAnswer, Qt::Key_Return, Qt::ControlModifier);   // sends, like "Отправить"
    }
    const QDateTime before = scalar(QStringLiteral("select localtimestamp")).toDateTime();
    hers->refreshUsers();
    EXPECT_EQ(hers->shownPartner(), 1);
    // One block in blue: header line, text, an empty line between messages.
    QStringList blue;
    for (QTextBlock b = hers->reQuestion->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().foreground().color() == QColor(Qt::blue))
                blue << it.fragment().text();
    EXPECT_TRUE(blue.contains(QStringLiteral("Первое")) && blue.contains(QStringLiteral("Второе"))
                && blue.contains(QStringLiteral("Третье")));
    const QString plain = hers->reQuestion->toPlainText();
    const QRegularExpression block(QStringLiteral("user написал\\(а\\):\nПервое\n\n[^\n]+ user написал\\(а\\):\nВторое\n\n"
                                                  "[^\n]+ user написал\\(а\\):\nТретье\n$"));
    EXPECT_TRUE(block.match(plain).hasMatch()) << plain.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from talk_message where ReadMessage=1 and DateUpdate_Dest>='%1'")
                         .arg(before.toString(Qt::ISODateWithMs)))
                  .toInt(),
              3);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from talk_message where coalesce(ReadMessage,0)=0")).toInt(), 0);
    // A click into the answer field takes the mark away.
    QTest::mouseClick(hers->reAnswer->viewport(), Qt::LeftButton);
    EXPECT_FALSE(hers->rowUnread(rowOf(hers, 1)));
}

// "Отправить всем": one row for every other user not deleted, the notice's
// recipient is the sender; blanks, "Нет" and an over-long text send nothing.
TEST_F(Chat, SendToAllAndWhatSendsNothing)
{
    const int gone = addUser(QStringLiteral("Уволенный"), {2});
    conn.exec(QStringLiteral("update tUser set \"delete\"=1 where id_user=%1").arg(gone));
    mine = open(conn, 1);
    currentUserName = QStringLiteral("user");
    dialogs.queueResult(Answer::Yes);
    mine->reAnswer->setPlainText(QStringLiteral("Собрание в 15:00"));
    mine->sendTalkAll();
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("1>%1:Собрание в 15:00").arg(olga),
                                     QStringLiteral("1>%1:Собрание в 15:00").arg(petr)}));
    EXPECT_EQ(nextNotice(), (QStringList{baseName, QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("Собрание в 15:00")}));
    EXPECT_EQ(dialogs.texts().value(0), QStringLiteral("Отправить сообщение всем пользователям?"));

    struct Case {
        const char* name;
        QString text;
        bool toAll;
        int answer;
        QString message;
    } cases[] = {
        {"blanks to one", QStringLiteral("   \n  "), false, Answer::Yes, {}},
        {"blanks to all", QStringLiteral("   "), true, Answer::Yes, {}},
        {"all refused", QStringLiteral("Текст"), true, Answer::No, {}},
        {"251 to one", QString(251, QChar(0x044F)), false, Answer::Yes, QStringLiteral("Посылаемый текст не должен превышать 250 символов.")},
        {"251 to all", QString(251, QChar(0x044F)), true, Answer::Yes, QStringLiteral("Посылаемый текст не должен превышать 250 символов.")},
    };
    ASSERT_TRUE(mine->selectUser(olga));
    for (const Case& c : cases) {
        dialogs.clear();
        noticesUntilNow();
        if (c.toAll)
            dialogs.queueResult(c.answer);
        mine->reAnswer->setPlainText(c.text);
        c.toAll ? mine->sendTalkAll() : mine->sendTalk();
        EXPECT_EQ(stored().size(), 2) << c.name;
        EXPECT_EQ(dialogs.messages().value(0), c.message) << c.name;
        EXPECT_EQ(noticesUntilNow(), QStringList()) << c.name;
    }
    // 250 characters after trimming still go.
    mine->reAnswer->setPlainText(QStringLiteral(" ") + QString(250, QChar(0x044F)) + QStringLiteral(" "));
    mine->sendTalk();
    EXPECT_EQ(stored().value(2), QStringLiteral("1>%1:").arg(olga) + QString(250, QChar(0x044F)));
}

// Presence: a colleague who has not opened the chat, or whose connection
// ended, is "Отсутствую"; a status shows to others once their list is read.
TEST_F(Chat, PresenceAndStatusAsOthersSeeThem)
{
    hers = open(olgaConn, olga);
    mine = open(conn, 1);
    EXPECT_EQ(mine->rowImage(rowOf(mine, olga)), 1);   // "На связи"
    EXPECT_EQ(mine->rowImage(rowOf(mine, petr)), 2);   // never opened: "Отсутствую"

    hers->statusClick(9);   // "Обед"
    EXPECT_TRUE(hers->findChild<QWidget*>(QStringLiteral("tb9"))->property("checked").toBool());
    EXPECT_FALSE(hers->findChild<QWidget*>(QStringLiteral("tb1"))->property("checked").toBool());
    EXPECT_EQ(mine->rowImage(rowOf(mine, olga)), 1);
    mine->refreshUsers();
    EXPECT_EQ(mine->rowImage(rowOf(mine, olga)), 13);

    // A process id that another row still holds goes to the one who opens now.
    conn.exec(QStringLiteral("update Talk_User set SPID=pg_backend_pid() where id_user=%1").arg(petr));
    mine->prepareOnShow();
    EXPECT_EQ(mine->rowImage(rowOf(mine, petr)), 2);

    delete hers;
    hers = nullptr;
    olgaConn.close();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        mine->refreshUsers();
        return mine->rowImage(rowOf(mine, olga)) == 2;
    }, testwait::hungMs));
    // Her status stays for the next time.
    EXPECT_EQ(scalar(QStringLiteral("select TypeSost from CurrentTalkUser where id_user=%1").arg(olga)).toInt(), 9);
}

// A colleague deleted while the window is open: the list is not rebuilt.
TEST_F(Chat, ChangedUserListAsksToReopen)
{
    mine = open(conn, 1);
    ASSERT_EQ(mine->userRows(), 2);
    conn.exec(QStringLiteral("update tUser set \"delete\"=1 where id_user=%1").arg(petr));
    mine->refreshUsers();
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("В системе изменился список пользователей. Переоткройте текущее окно беседы.")});
    EXPECT_EQ(mine->userRows(), 2);
    EXPECT_GE(rowOf(mine, petr), 0);
    // Opened again, the deleted colleague is gone.
    mine->prepareOnShow();
    EXPECT_EQ(mine->userRows(), 1);
    EXPECT_EQ(rowOf(mine, petr), -1);
}

// The main window: its chat timer gets the setting's seconds; closing the
// chat gives its chat button the mark of what is still unread.
TEST_F(Chat, MainWindowTimerAndChatButton)
{
    auto main = std::make_unique<MainWindow>();
    const struct {
        const char* value;
        int seconds;
    } cases[] = {{"abc", 60}, {"3", 5}, {"", 60}, {" 12 ", 12}};
    for (const auto& c : cases) {
        Registry().writeString(QStringLiteral("Talk_Sec"), QString::fromLatin1(c.value));
        delete mine;
        mine = open(conn, 1);
        EXPECT_EQ(main->tmChat->interval(), c.seconds * 1000) << c.value;
    }
    Registry().deleteValue(QStringLiteral("Talk_Sec"));

    ToolBarButton* tbChat = main->toolButton(QStringLiteral("tbChat"));
    conn.exec(QStringLiteral("insert into talk_message (id_user_sour, id_user_dest, message, DateUpdate_Sour, ReadMessage) "
                             "values (%1, 1, 'от Пётра', localtimestamp, 0)").arg(petr));
    for (const int image : {57, 58}) {   // one unread from a colleague not shown; then none
        tbChat->imageIndex = -1;
        QPointer<ChatWindow> w = mine;
        mine->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, testwait::hungMs));
        mine = nullptr;
        EXPECT_EQ(tbChat->imageIndex, image);
        EXPECT_EQ(tbChat->font().bold(), image == 57);   // the mark a text-only button shows
        conn.exec(QStringLiteral("update talk_message set ReadMessage=1"));
        mine = open(conn, 1);
    }
}

// Two clients on one company database: the notice of a message reaches the
// recipient's main window through its listener at once. Without her chat
// open the chat button is marked; with it open the message shows; presence
// follows on the chat timer's tick. A notice whose sender is not the CRM user
// of the process that sent it changes nothing.
TEST_F(Chat, NoticeThroughTheListenerReachesTheColleague)
{
    auto main = std::make_unique<MainWindow>();
    main->mainADOConnection.open(olgaConn.params());
    ASSERT_TRUE(testdb::signInCrmUser(main->mainADOConnection, olga, QString()));
    main->lcDB->addItem(baseName);
    main->lcDB->setCurrentIndex(0);
    currentUserId = olga;
    main->startChatListener();
    // The listening connection opens while the window goes on.
    ASSERT_TRUE(main->chatListener);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->chatListener->listening(); }, testwait::hungMs));
    // The presence mark sent ahead has been answered.
    main->mainADOConnection.receivePending();
    int received = 0;
    QObject::connect(main->chatListener, &db::NoticeListener::received, [&] { ++received; });
    ToolBarButton* tbChat = main->toolButton(QStringLiteral("tbChat"));
    tbChat->imageIndex = 58;

    // Forged: from a process that has not signed in, and from one signed in
    // as another user; both name user 1 as the sender.
    db::Connection stranger, petrConn;
    stranger.open(olgaConn.params());
    petrConn.open(params);
    ASSERT_TRUE(testdb::signInCrmUser(petrConn, petr, QString()));
    const QString forged = baseName + QStringLiteral("\r1\r%1\rfake").arg(olga);
    for (db::Connection* c : {&stranger, &petrConn})
        c->exec(QStringLiteral("select pg_notify('tarvix_talk', %1)").arg(db::Connection::quoteLiteral(forged)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received == 2; }, testwait::hungMs));
    EXPECT_EQ(tbChat->imageIndex, 58);

    // The real one, her chat not open.
    mine = open(conn, 1);
    mine->setObjectName(QStringLiteral("frmTalkOfUser"));   // the sender's window stands in another program
    EXPECT_EQ(mine->rowImage(rowOf(mine, olga)), 1);   // present from her login on, her chat never opened
    ASSERT_TRUE(mine->selectUser(olga));
    mine->reAnswer->setPlainText(QStringLiteral("Ты здесь?"));
    mine->sendTalk();
    EXPECT_TRUE(QTest::qWaitFor([&] { return tbChat->imageIndex == 57; }, testwait::hungMs));
    // The button shows text only: the mark is in its text and look, and a notice says who wrote.
    EXPECT_EQ(tbChat->text(), QStringLiteral("Беседа ●"));
    EXPECT_TRUE(tbChat->font().bold());
    EXPECT_TRUE(QToolTip::text().startsWith(QStringLiteral("Новое сообщение от пользователя ")))
        << QToolTip::text().toStdString();

    // Her chat open: the next message shows there at once.
    hers = open(olgaConn, olga);
    const int petrRow = rowOf(hers, petr);
    EXPECT_EQ(hers->rowImage(petrRow), 2);   // "Отсутствую"
    tbChat->imageIndex = 58;
    mine->reAnswer->setPlainText(QStringLiteral("Зайди ко мне"));
    mine->sendTalk();
    EXPECT_TRUE(QTest::qWaitFor([&] { return hers->reQuestion->toPlainText().contains(QStringLiteral("Зайди ко мне")); }, testwait::hungMs));
    // Read there, both messages: the button's mark goes (it came with the notice).
    EXPECT_EQ(tbChat->imageIndex, 58);
    EXPECT_FALSE(tbChat->font().bold());
    EXPECT_EQ(tbChat->text(), QStringLiteral("Беседа"));
    EXPECT_EQ(hers->shownPartner(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from talk_message where ReadMessage=1")).toInt(), 2);

    // Пётр opens his chat: her list shows him present at the timer's tick.
    ChatWindow his(petrConn, petr);
    his.setObjectName(QStringLiteral("frmTalkOfPetr"));
    his.prepareOnShow();
    main->tmChatTimer();
    EXPECT_EQ(hers->rowImage(petrRow), 1);   // "На связи"
    currentUserId = 0;
}

// The history: the default range and a range ending today both hold today's
// messages; older ones only when the range reaches them.
TEST_F(Chat, HistoryOfADateRange)
{
    conn.exec(QStringLiteral(
        "insert into talk_message (id_user_sour, id_user_dest, message, DateUpdate_Sour, ReadMessage) values "
        "(1, %1, 'давнее', localtimestamp - interval '40 days', 1),"
        "(%1, 1, 'ответ сегодня', localtimestamp, 0),"
        "(1, %1, 'сегодня', localtimestamp, 0),"
        "(1, %2, 'другому', localtimestamp, 0)").arg(olga).arg(petr));
    auto* hist = new ChatHistoryDialog(conn, 1, olga);
    hist->prepareOnShow();
    auto messages = [&] {
        QStringList list;
        for (int row = 0; row < hist->model->rowCount(); ++row)
            list << hist->model->value(row, QStringLiteral("Сообщение")).toString();
        list.sort();
        return list;
    };
    EXPECT_EQ(messages(), (QStringList{QStringLiteral("ответ сегодня"), QStringLiteral("сегодня")}));
    hist->deBegin->setDate(QDate::currentDate());
    hist->deEnd->setDate(QDate::currentDate());
    hist->bbShowClick();
    EXPECT_EQ(messages(), (QStringList{QStringLiteral("ответ сегодня"), QStringLiteral("сегодня")}));
    hist->deBegin->setDate(QDate::currentDate().addDays(-60));
    hist->deEnd->setDate(QDate::currentDate().addDays(-1));
    hist->bbShowClick();
    EXPECT_EQ(messages(), QStringList{QStringLiteral("давнее")});
    // The own messages stand on the button colour.
    GridView::CellStyle cell;
    cell.sourceRow = 0;
    hist->gridRes->cellStyleHook()(cell);
    EXPECT_EQ(cell.background, QApplication::palette().color(QPalette::Button));
    delete hist;
}
