#include "mail/MailStore.h"
#include "mail/Pop3Client.h"
#include "mail/Pop3Receive.h"
#include "mail/MailCheckProgressWindow.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/LoginCore.h"
#include "tests/support/ServerFailures.h"
#include "tests/mail/MailFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/Waits.h"

#include <QTimeZone>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

namespace {

QByteArray fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString dated(int day, int hour) { return QStringLiteral("%1 May 2024 %2:00:00 +0000").arg(day).arg(hour, 2, 10, QLatin1Char('0')); }

class Receive : public MailTest {};

} // namespace

// Five letters are stored once each, byte for byte (a line starting with a
// dot included); a second receive of the unchanged mailbox reads no letter.
TEST_F(Receive, FiveLettersAreStoredOnceAndAnUnchangedMailboxCostsOneList)
{
    DovecotServer server;
    QList<QByteArray> sent;
    for (int i = 1; i <= 5; ++i) {
        sent << makeLetter(QStringLiteral("Sender %1 <s%1@x.ru>").arg(i), QStringLiteral("me@crm.ru"),
                           QStringLiteral("Letter %1").arg(i), dated(i, 10), QStringLiteral("<m%1@x.ru>").arg(i),
                           i == 3 ? QByteArray(".starts with a dot\r\n..two dots\r\n.\r\nend\r\n") : QByteArray("Hi.\r\n"));
        server.putLetter(i, sent.last());
    }
    setAccount(server.port());
    ASSERT_EQ(receive(), Pop3Receiver::Completed) << server.log().toStdString();
    const QStringList rows = column("select id || ' ' || \"from\" || ' ' || subject || ' ' || ImageIndex from POST_POP3 order by id");
    ASSERT_EQ(rows.size(), 5);
    // Newest first: message 5 gets the first row.
    EXPECT_TRUE(rows.first().endsWith("s5@x.ru Letter 5 1")) << rows.first().toStdString();
    db::Query q(conn, "select id, MessageId, Title from POST_POP3");
    for (q.open(); !q.eof(); q.next()) {
        const int i = q.fieldByName("MessageId").toString().mid(2, 1).toInt();
        EXPECT_EQ(fileText(mail::letterFilePath(store.path() + "/", q.fieldByName("id").toLongLong())), sent.at(i - 1)) << i;
        EXPECT_TRUE(q.fieldByName("Title").toString().contains(QStringLiteral("Subject: Letter %1").arg(i)));
    }
    qint64 total = 0;
    for (const QByteArray& l : server.letters())
        total += l.size() + l.count('\n') - l.count("\r\n");
    EXPECT_EQ(scalar("select BytePop3 from POP3_BYTE").toLongLong(), total);
    EXPECT_EQ(scalar("select DateCheck from POST_CHECK where id_user=1").toDateTime(),
              QDateTime(QDate(2024, 5, 5), QTime(10, 0), Qt::UTC).toLocalTime());

    ASSERT_EQ(receive(), Pop3Receiver::Completed);
    EXPECT_EQ(scalar("select count(*) from POST_POP3").toInt(), 5);
    const QString closing = "top=0/0, retr=0/0, del=0/5, size=" + QString::number(total);
    const QString log = server.logEndingWith(closing);
    EXPECT_TRUE(log.trimmed().endsWith(closing)) << log.toStdString();
}

// The duplicate rules against a real mailbox: a Message-ID with blanks, a
// deleted file rewritten into its row, letters without Message-ID by their
// whole text (two of one sender, recipient and date are two letters), and
// blind copies with guids of their own.
TEST_F(Receive, DuplicatesRepairsAndBlindCopies)
{
    DovecotServer server;
    server.putLetter(1, makeLetter("a@x.ru", "me@crm.ru", "blanks", dated(1, 10), "   <blank@x.ru>   "));
    server.putLetter(2, makeLetter("b@x.ru", "me@crm.ru", "no id A", dated(2, 10), QString()));
    server.putLetter(3, makeLetter("b@x.ru", "me@crm.ru", "no id B", dated(3, 10), QString()));
    server.putLetter(4, makeLetter("b@x.ru", "me@crm.ru", "no id A again", dated(2, 10), QString()));
    server.putLetter(5, makeLetter("c@x.ru", "me@crm.ru", "copies", dated(4, 10), QString(), "x\r\n",
                                   "Bcc: h1@x.ru, h2@x.ru\r\n"));
    setAccount(server.port());
    ASSERT_EQ(receive(), Pop3Receiver::Completed) << server.log().toStdString();
    EXPECT_EQ(column("select subject || '|' || \"to\" from POST_POP3 order by subject, \"to\"").join(", "),
              "blanks|me@crm.ru, copies|h1@x.ru, copies|h2@x.ru, copies|me@crm.ru, no id A|me@crm.ru, "
              "no id A again|me@crm.ru, no id B|me@crm.ru");
    EXPECT_EQ(scalar("select count(distinct guid) from POST_POP3").toInt(), 7);

    const qint64 blank = scalar("select id from POST_POP3 where MessageId = '<blank@x.ru>'").toLongLong();
    const QString file = mail::letterFilePath(store.path() + "/", blank);
    ASSERT_TRUE(QFile::remove(file));
    conn.exec("update POST_POP3 set Title = null, CharSet = null, BitMultiPart = null");
    conn.exec("update POP3_BYTE set BytePop3 = 0");
    ASSERT_EQ(receive(), Pop3Receiver::Completed);
    EXPECT_EQ(scalar("select count(*) from POST_POP3").toInt(), 7);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(scalar(QStringLiteral("select CharSet || BitMultiPart || (Title like '%%blanks%%') from POST_POP3 "
                                    "where id = %1").arg(blank)).toString(), "us-ascii0true");
    // The others kept their files: nothing was written to them again.
    EXPECT_EQ(scalar("select count(*) from POST_POP3 where Title is null").toInt(), 6);
}

// DateMin 10 May 12:00 skips a letter of 9 May 11:00 and stores one of
// 9 May 12:00; a letter dated in the future does not move the check date
// past the receive.
TEST_F(Receive, TheDateBoundAndTheRecordedDate)
{
    DovecotServer server;
    server.putLetter(1, makeLetter("a@x.ru", "me@crm.ru", "eleven", dated(9, 11), "<d1@x.ru>"));
    server.putLetter(2, makeLetter("a@x.ru", "me@crm.ru", "twelve", dated(9, 12), "<d2@x.ru>"));
    server.putLetter(3, makeLetter("a@x.ru", "me@crm.ru", "future", "1 Jan 2099 10:00:00 +0000", "<d3@x.ru>"));
    setAccount(server.port());
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ASSERT_EQ(receive(QDateTime(QDate(2024, 5, 10), QTime(12, 0), Qt::UTC).toLocalTime()), Pop3Receiver::Completed);
    EXPECT_EQ(column("select subject from POST_POP3 order by subject").join(","), "future,twelve");
    const QDateTime recorded = scalar("select DateCheck from POST_CHECK").toDateTime();
    EXPECT_GE(recorded, before);
    EXPECT_LE(recorded, QDateTime::currentDateTime());
}

// "Прервать" while a batch is fetched: the batches entered so far are stored
// whole, the others are not, and the stored mailbox size stays. The newest
// letter is a batch of its own, then batches double: 10; 9-8; 7-4; 3-1. The
// press comes while the first letter of 9-8 is held on the server; how many
// batches the reading ahead has handed to the database by then depends on
// the machine, so what is stored is whole batches from the newest on, and
// never the last batch.
TEST_F(Receive, StoppingEndsTheReceiveAfterTheBatchesEntered)
{
    QList<QByteArray> letters;
    for (int i = 1; i <= 10; ++i)
        letters << makeLetter("a@x.ru", "me@crm.ru", QStringLiteral("n%1").arg(i), dated(i, 10),
                              QStringLiteral("<stop%1@x.ru>").arg(i));
    ScriptedPop3Peer peer(QStringLiteral("holdretr:9"), letters);
    setAccount(peer.port());
    conn.exec("insert into POP3_BYTE (BytePop3) values (777)");
    ScriptedDialogs dialogs;
    Pop3Receiver& pop3 = Pop3Receiver::instance();
    QSignalSpy done(&pop3, &Pop3Receiver::finished);
    ASSERT_TRUE(pop3.receiveMail(QDateTime()));
    ASSERT_TRUE(MailCheckProgressWindow::checkRunning());
    QPushButton* stop = MailCheckProgressWindow::instance()->findChild<QPushButton*>("btnExit");
    ASSERT_TRUE(stop);
    peer.waitForHold();
    stop->click();
    peer.release();
    ASSERT_TRUE(done.wait(testwait::hungMs));
    EXPECT_EQ(done.first().first().toInt(), int(Pop3Receiver::Stopped));
    const QString stored = column("select subject from POST_POP3 order by id").join(",");
    const QStringList wholeBatches{"n10", "n10,n9,n8", "n10,n9,n8,n7,n6,n5,n4"};
    EXPECT_TRUE(wholeBatches.contains(stored)) << stored.toStdString();
    for (const QString& id : column("select id from POST_POP3"))
        EXPECT_TRUE(QFile::exists(mail::letterFilePath(store.path() + "/", id.toLongLong()))) << id.toStdString();
    EXPECT_EQ(scalar("select BytePop3 from POP3_BYTE").toInt(), 777);
    EXPECT_EQ(scalar("select count(*) from POST_CHECK").toInt(), 0);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Операция отменена пользователем.")});
    EXPECT_TRUE(mailCheckInterrupted);
}

// DeletePost removes from the server exactly the letters this receive stored.
TEST_F(Receive, DeletePostRemovesOnlyTheLettersWrittenNow)
{
    DovecotServer server;
    const QByteArray kept = makeLetter("a@x.ru", "me@crm.ru", "stored before", dated(1, 10), "<old@x.ru>");
    const QByteArray skipped = makeLetter("a@x.ru", "me@crm.ru", "too old", "1 Jan 2001 10:00:00 +0000", "<older@x.ru>");
    server.putLetter(1, kept);
    server.putLetter(2, skipped);
    server.putLetter(3, makeLetter("a@x.ru", "me@crm.ru", "new one", dated(3, 10), "<new1@x.ru>"));
    server.putLetter(4, makeLetter("a@x.ru", "me@crm.ru", "new two", dated(4, 10), "<new2@x.ru>"));
    setAccount(server.port(), QStringLiteral("secret"), true);
    mail::LetterRow row;
    row.from = "a@x.ru";
    row.to = "me@crm.ru";
    row.messageId = "<old@x.ru>";
    row.idUser = 1;
    row.kind = 1;
    row.guid = mail::newGuid();
    mail::writeLetterFile(store.path() + "/", mail::insertLetter(conn, row).id, kept);
    ASSERT_EQ(receive(QDateTime(QDate(2024, 1, 1), QTime(0, 0))), Pop3Receiver::Completed) << server.log().toStdString();
    EXPECT_EQ(server.letters(), (QList<QByteArray>{kept, skipped}));
    EXPECT_EQ(scalar("select count(*) from POST_POP3").toInt(), 3);
}

// A wrong password shows the failure panel once per run: the first failure
// ticks the box from the account's flag, the next one shows nothing; neither
// writes the check date or the size.
TEST_F(Receive, AWrongPasswordShowsThePanelOnce)
{
    DovecotServer server;
    server.putLetter(1, makeLetter("a@x.ru", "me@crm.ru", "x", dated(1, 10), "<p@x.ru>"));
    setAccount(server.port(), QStringLiteral("wrong"));
    conn.exec("update CONSTANTS_POP3 set DisconnectSession = 1");
    QWidget* panel = main->findChild<QWidget*>("pnlItog");
    auto* label = main->findChild<QLabel*>("lblItog");
    auto* box = main->findChild<QCheckBox*>("cbSession");
    ASSERT_TRUE(panel && label && box);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(receive(), Pop3Receiver::ConnectFailed);
    EXPECT_FALSE(panel->isHidden());
    EXPECT_TRUE(label->text().startsWith("         " + QDate::currentDate().toString("dd.MM.yyyy"))) << label->text().toStdString();
    EXPECT_TRUE(label->text().contains(QStringLiteral(" Невозможно подключиться к POP-серверу. Текст: \r         ")));
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(receive(), Pop3Receiver::ConnectFailed);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(scalar("select count(*) from POST_CHECK").toInt() + scalar("select count(*) from POP3_BYTE").toInt(), 0);
    EXPECT_EQ(scalar("select count(*) from POST_POP3").toInt(), 0);

    // Ticking the box by hand keeps the choice in the account.
    box->click();
    EXPECT_EQ(scalar("select DisconnectSession from CONSTANTS_POP3").toInt(), 0);
}

// Peers that misbehave end the receive within the time-outs, with nothing
// written for the letter they spoiled and no check date.
TEST_F(Receive, MisbehavingPeersEndTheReceive)
{
    Registry(QStringLiteral("Mail")).writeInteger(QStringLiteral("Pop3ConnectTimeoutSec"), 2);
    Registry(QStringLiteral("Mail")).writeInteger(QStringLiteral("Pop3ReadTimeoutSec"), 2);
    const QList<QByteArray> one{makeLetter("a@x.ru", "me@crm.ru", "x", dated(1, 10), "<peer@x.ru>")};
    const struct { const char* mode; int outcome; } cases[] = {
        {"silent", Pop3Receiver::ConnectFailed},
        {"longline", Pop3Receiver::Failed},
        {"cutretr", Pop3Receiver::Failed},
    };
    for (const auto& c : cases) {
        ScriptedPop3Peer peer(QString::fromLatin1(c.mode), one);
        setAccount(peer.port());
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(receive(), c.outcome) << c.mode;
        // Well under the 30-second default the two-second settings replace,
        // however loaded the machine.
        EXPECT_LT(clock.elapsed(), mail::Pop3Settings().connectTimeoutSec * 1000 - 5000) << c.mode;
        EXPECT_FALSE(QFile::exists(mail::letterFilePath(store.path() + "/", 1))) << c.mode;
        EXPECT_EQ(scalar("select count(*) from POST_CHECK").toInt(), 0) << c.mode;
    }
}

// A receive cut off by the server lists no letter without its text: the
// peer closes the connection at the 100th letter it is asked for, within a
// batch, and every row stored holds its letter byte for byte. The next
// receive stores the rest, each letter once; letters the server no longer
// has leave nothing behind.
TEST_F(Receive, ACutOffReceiveListsNoLetterWithoutItsText)
{
    QList<QByteArray> letters;
    for (int i = 1; i <= 300; ++i)
        letters << makeLetter("a@x.ru", "me@crm.ru", QStringLiteral("c%1").arg(i), dated(1 + i % 28, i % 24),
                              QStringLiteral("<cut%1@x.ru>").arg(i));
    auto storedWhole = [&](int expected) {
        const QStringList ids = column("select id from POST_POP3 order by id");
        EXPECT_EQ(ids.size(), expected);
        EXPECT_EQ(scalar("select count(distinct MessageId) from POST_POP3").toInt(), ids.size());
        for (const QString& id : ids) {
            const int n = scalar(QStringLiteral("select substr(Subject, 2) from POST_POP3 where id = %1").arg(id)).toInt();
            ASSERT_TRUE(n >= 1 && n <= letters.size()) << id.toStdString();
            EXPECT_EQ(fileText(mail::letterFilePath(store.path() + "/", id.toLongLong())), letters.at(n - 1))
                << id.toStdString();
        }
    };
    {
        ScriptedPop3Peer peer(QStringLiteral("cutafter:100"), letters);
        setAccount(peer.port());
        EXPECT_EQ(receive(), Pop3Receiver::Failed);
        // The batches whose letters all came are stored; none of the batch cut.
        const int rows = scalar("select count(*) from POST_POP3").toInt();
        EXPECT_GT(rows, 0);
        EXPECT_LT(rows, 100);
        storedWhole(rows);
        EXPECT_EQ(scalar("select count(*) from POST_CHECK").toInt(), 0);
    }
    {
        ScriptedPop3Peer peer(QStringLiteral("normal"), letters);
        setAccount(peer.port());
        EXPECT_EQ(receive(), Pop3Receiver::Completed);
        storedWhole(300);
    }
    // Cut again with a mailbox of new letters, then the server loses them.
    conn.exec("delete from POST_POP3; delete from POP3_BYTE; delete from POST_CHECK");
    for (const QString& name : QDir(store.path()).entryList(QDir::Files))
        QFile::remove(store.filePath(name));
    {
        ScriptedPop3Peer peer(QStringLiteral("cutafter:100"), letters);
        setAccount(peer.port());
        EXPECT_EQ(receive(), Pop3Receiver::Failed);
    }
    const int kept = scalar("select count(*) from POST_POP3").toInt();
    {
        ScriptedPop3Peer peer(QStringLiteral("normal"), letters.mid(letters.size() - kept));
        setAccount(peer.port());
        EXPECT_EQ(receive(), Pop3Receiver::Completed);
        storedWhole(kept);
    }
    // Nothing else lies in the store folder: no file of a row never stored.
    EXPECT_EQ(QDir(store.path()).entryList(QDir::Files).size(), kept);
}

// STLS with the certificate checked: trusted through the CA-file setting,
// refused without it.
TEST_F(Receive, StlsChecksTheCertificate)
{
    DovecotServer server(true);
    server.putLetter(1, makeLetter("a@x.ru", "me@crm.ru", "secure", dated(1, 10), "<tls@x.ru>"));
    setAccount(server.port());
    EXPECT_EQ(receive(), Pop3Receiver::ConnectFailed);
    EXPECT_EQ(scalar("select count(*) from POST_POP3").toInt(), 0);
    Registry(QStringLiteral("Mail")).writeString(QStringLiteral("Pop3CaFile"), server.caFile());
    ASSERT_EQ(receive(), Pop3Receiver::Completed) << server.log().toStdString();
    EXPECT_EQ(column("select subject from POST_POP3").join(","), "secure");
    EXPECT_TRUE(server.log().contains("TLS")) << server.log().toStdString();
}

// A colleague's ordinary login (a member of the user role, not of the owner
// role, signed in as a CRM user outside the administrators' role) receives
// his mail with his own account, whose password only his program reads, and
// keeps his panel choice.
TEST_F(Receive, AnOrdinaryLoginReceives)
{
    DovecotServer server;
    server.putLetter(1, makeLetter("a@x.ru", "me@crm.ru", "for a colleague", dated(1, 10), "<col@x.ru>"));
    setAccount(server.port());
    const int colleague = colleagueWithUser1sMail();
    // Signed in as the login dialog does, so the receive's own connection
    // carries his CRM session.
    signInOrdinary(colleague, QStringLiteral("tx_mail"));
    EXPECT_EQ(receive(), Pop3Receiver::Completed) << server.log().toStdString();
    EXPECT_EQ(column("select subject from POST_POP3").join(","), "for a colleague");
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_CHECK where id_user = %1").arg(colleague)).toInt(), 1);
    main->findChild<QCheckBox*>("cbSession")->click();
    EXPECT_EQ(scalar("select DisconnectSession from CONSTANTS_POP3").toInt(), 1);
    main->mainADOConnection.close();
}

// One window per running check. A failed check's window stays with its cause
// but is no running check any more: a new check gets a window of its own,
// which closing the failed one leaves registered; an ended check has none.
TEST(MailCheckWindow, AFailedCheckLeavesTheNextItsOwnWindow)
{
    MailCheckProgressWindow* failed = MailCheckProgressWindow::startCheck();
    EXPECT_EQ(MailCheckProgressWindow::startCheck(), failed);
    failed->showFailure(QStringLiteral("Нет связи."));
    EXPECT_TRUE(failed->isVisible());
    EXPECT_FALSE(MailCheckProgressWindow::checkRunning());

    MailCheckProgressWindow* next = MailCheckProgressWindow::startCheck();
    EXPECT_NE(next, failed);
    QPointer<MailCheckProgressWindow> failedAlive(failed);
    failed->btnExit->click();   // "Закрыть"
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(failedAlive.isNull());
    EXPECT_EQ(MailCheckProgressWindow::instance(), next);

    MailCheckProgressWindow::endCheck();
    EXPECT_FALSE(MailCheckProgressWindow::checkRunning());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The server fails a receive once its first batch (the newest letter) is
// entered, while it enters the next (another session holds the row the next
// letter would make): the receive's connection is ended, or its
// wait runs out. The receive ends saying in Russian what happened and what
// was kept, records no check date; the next receive stores the other
// letters, every letter once.
TEST_F(Receive, AServerFailureEndsTheReceiveAndTheNextReceiveStoresEveryLetterOnce)
{
    int caseNo = 0;
    for (const auto& c : serverfailure::cases()) {
        SCOPED_TRACE(c.why.toStdString());
        ++caseNo;
        // A mailbox of the size last seen would be taken as unchanged.
        conn.exec("delete from POST_POP3; delete from POST_CHECK; delete from POP3_BYTE");
        for (const QString& name : QDir(store.path()).entryList(QDir::Files))
            QFile::remove(store.filePath(name));
        Pop3Receiver::instance().newestLetterDate = Pop3Receiver::zeroDate();
        DovecotServer server;
        for (int i = 1; i <= 5; ++i)
            server.putLetter(i, makeLetter("a@x.ru", "me@crm.ru", QStringLiteral("n%1").arg(i), dated(i, 10),
                                           QStringLiteral("<cut%1-%2@x.ru>").arg(caseNo).arg(i)));
        setAccount(server.port());
        if (c.kind == serverfailure::Kind::LockWaitRunsOut)
            serverfailure::shortLockWaits(conn, dbName, true);
        db::Connection blocker;
        blocker.open(params);
        // The second letter's row is held: the first batch (the newest
        // letter) is entered, the next one waits.
        serverfailure::holdNewRow(blocker, QStringLiteral("POST_POP3"), 2);

        Pop3Receiver& pop3 = Pop3Receiver::instance();
        QSignalSpy done(&pop3, &Pop3Receiver::finished);
        QSignalSpy failed(&pop3, &Pop3Receiver::receiveFailed);
        ASSERT_TRUE(pop3.receiveMail(QDateTime()));
        if (c.kind == serverfailure::Kind::ConnectionEnded) {
            ASSERT_TRUE(serverfailure::endSessionWaitingFor(blocker));
        }
        ASSERT_TRUE(!done.isEmpty() || done.wait(testwait::hungMs));
        blocker.exec(QStringLiteral("ROLLBACK"));
        if (c.kind == serverfailure::Kind::LockWaitRunsOut)
            serverfailure::shortLockWaits(conn, dbName, false);
        EXPECT_EQ(done.first().first().toInt(), int(Pop3Receiver::Failed));
        ASSERT_EQ(failed.size(), 1);
        EXPECT_EQ(failed.first().first().toString(),
                  c.why + QStringLiteral(". Приём почты не закончен: письма, сохранённые до этого, остаются, остальные будут "
                                         "получены при следующем приёме."));
        // Rows are committed with their files: the first batch's row is kept
        // when its file was written before the next batch was entered, and
        // otherwise went with the failure in the next ones' transaction, its
        // file too. The waiting batch's letters are never kept, and no file
        // lies in the store without its row.
        const QStringList kept = column("select subject from POST_POP3 order by id");
        EXPECT_TRUE(kept.isEmpty() || kept == QStringList{QStringLiteral("n5")}) << kept.join(',').toStdString();
        for (const QString& id : column("select id from POST_POP3"))
            EXPECT_TRUE(QFile::exists(mail::letterFilePath(store.path() + "/", id.toLongLong()))) << id.toStdString();
        EXPECT_EQ(QDir(store.path()).entryList(QDir::Files).size(), kept.size());
        EXPECT_EQ(scalar("select count(*) from POST_CHECK").toInt(), 0);

        ASSERT_EQ(receive(), Pop3Receiver::Completed) << server.log().toStdString();
        EXPECT_EQ(column("select subject from POST_POP3 order by subject"),
                  (QStringList{QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("n3"), QStringLiteral("n4"),
                               QStringLiteral("n5")}));
        EXPECT_EQ(scalar("select count(*) from POST_CHECK where id_user = 1").toInt(), 1);
    }
}
