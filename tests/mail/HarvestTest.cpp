#include "mail/MailServices.h"
#include "mail/Pop3Receive.h"
#include "mail/harvest/MailHarvest.h"
#include "mail/harvest/MailCheckService.h"
#include "mail/MailCheckProgressWindow.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/Abort.h"
#include "shell/MainMenu.h"
#include "shell/MessageWindows.h"
#include "tests/support/ServerFailures.h"
#include "tests/mail/MailFixture.h"
#include "tests/support/Waits.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// A letter file of the local store; `extra` goes into the header block.
QByteArray clientLetter(const QString& from, const QString& to, const QString& subject, const QString& body,
                        const QByteArray& extra = QByteArray())
{
    return makeLetter(from, to, subject, QStringLiteral("Fri, 1 Mar 2024 10:00:00 +0000"), QString(),
                      body.toUtf8() + "\r\n", extra);
}

// A letter with one attached file.
QByteArray letterWithAttachment(const QString& from, const QString& to, const QString& subject)
{
    QByteArray out = "From: " + from.toUtf8() + "\r\nTo: " + to.toUtf8() + "\r\nSubject: " + subject.toUtf8() +
                     "\r\nDate: Fri, 1 Mar 2024 11:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                     "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nСмотрите файл.\r\n"
                     "--b1\r\nContent-Type: application/octet-stream\r\n"
                     "Content-Disposition: attachment; filename=\"price.txt\"\r\n"
                     "Content-Transfer-Encoding: base64\r\n\r\n" + QByteArray("PRICE").toBase64() + "\r\n--b1--\r\n";
    return out;
}

class Harvest : public MailTest {
protected:
    void SetUp() override
    {
        MailTest::SetUp();
        ASSERT_TRUE(client.isValid());
        for (const char* sub : {"cur", "new", ".Sent/cur", ".Sent/new"})
            QDir().mkpath(client.filePath(QString::fromLatin1(sub)));
        writeBook("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Пётр Иванов\r\nEMAIL;TYPE=work:petr@x.ru\r\nEND:VCARD\r\n"
                  "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Я\r\nEMAIL:me@corp.ru\r\nEND:VCARD\r\n");
        mailclient::writeSettings({client.path(), QStringLiteral(".Sent"), client.filePath("book.vcf")});
        harvest::mailAddressList.clear();
        harvest::currentUserEMail.clear();
        conn.exec("alter table Contacts add column email varchar(250)");
        conn.exec("insert into POST_FIELD (Field) values ('email')");
        conn.exec("insert into post_user_smtp (id_user, smtp_post_address) values (1, 'me@corp.ru'), "
                  "(1, 'sales@corp.ru')");
        conn.exec("insert into POST_CLIENT (id_user, CLIENT) values (1, 'Microsoft Outlook')");
        conn.exec("update tUser set postWrite = 1 where id_user = 1");
        anna = insertContact({{"email", "anna@x.ru"}});
        petr = insertContact({{"email", "PETR@x.ru "}});
        pair = insertContact({{"email", "a@x.ru;b@y.ru"}});
        comma = insertContact({{"email", "a@x.ru, b@y.ru"}});
        longer = insertContact({{"email", "ba@x.ru"}});
        setDialogResponder([this](const DialogRequest& r) {
            asked << r.text;
            DialogReply reply;
            reply.result = answer;
            return reply;
        });
        harvester = MailCheckService::of(main.get());
        ASSERT_TRUE(harvester);
    }
    void TearDown() override
    {
        setDialogResponder({});
        MailTest::TearDown();
    }
    void writeBook(const QByteArray& text)
    {
        QFile f(client.filePath("book.vcf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    void put(bool sent, const QString& name, const QByteArray& text)
    {
        QFile f(client.filePath((sent ? QStringLiteral(".Sent/cur/") : QStringLiteral("cur/")) + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // One pass of the menu check on the test's connection.
    harvest::PassEnd pass(bool sent, bool background = false, std::function<bool()> stop = {})
    {
        harvest::PassContext ctx;
        ctx.conn = &conn;
        ctx.idUser = 1;
        ctx.settings = mailclient::readSettings();
        ctx.addressList = mailclient::addressList(ctx.settings);
        ctx.ownAddresses = harvest::ownAddresses(conn, 1);
        ctx.background = background;
        ctx.stop = std::move(stop);
        return sent ? harvest::sentPass(ctx) : harvest::inboxPass(ctx);
    }
    // Filed rows as "contact:ImageIndex:from>to:subject", in id order.
    QStringList filed()
    {
        return column("select id_contacts || ':' || ImageIndex || ':' || \"from\" || '>' || \"to\" || ':' || Subject "
                      "from POST_DATABASE order by id");
    }
    QString c(int contact, const char* rest) { return QString::number(contact) + QLatin1Char(':') + rest; }
    // Runs a menu check to its end.
    bool runCheck(void (MailCheckService::*handler)())
    {
        QSignalSpy done(harvester, &MailCheckService::checkFinished);
        (harvester->*handler)();
        if (!harvester->checkRunning())
            return false;
        EXPECT_TRUE(done.wait(testwait::hungMs));
        return done.value(0).value(0).toBool();
    }

    QTemporaryDir client;
    MailCheckService* harvester = nullptr;
    QStringList asked;
    int answer = Answer::Yes;
    int anna = 0, petr = 0, pair = 0, comma = 0, longer = 0;
};

} // namespace

// The store reader: bodies (an HTML-only letter without its tags), senders,
// recipients of To, Cc and Bcc (a name without "@" as the name, apostrophes
// removed), attachments, the address book, and a store that is missing.
TEST_F(Harvest, TheStoreReaderGivesWhatTheHarvestFiles)
{
    put(false, "2", clientLetter("\"Анна\" <anna@x.ru>", "me@corp.ru, \"O'Neil\" <oneil>", "s2", "plain",
                                 "Cc: b@y.ru\r\nBcc: hidden@z.ru\r\n"));
    put(false, "1", makeLetter("anna@x.ru", "me@corp.ru", "s1", QString(), QString(), "",
                               "Content-Type: text/html\r\n").replace(
                        "Content-Type: text/plain; charset=us-ascii\r\n\r\n",
                        "\r\n<html><body><p>Добрый <b>день</b></p></body></html>\r\n"));
    put(false, "3", letterWithAttachment("anna@x.ru", "me@corp.ru", "s3"));
    mailclient::Folder inbox(mailclient::readSettings(), mailclient::Folder::Inbox);
    ASSERT_EQ(inbox.count(), 3);
    mailclient::Letter l;
    ASSERT_TRUE(inbox.next(l));
    EXPECT_EQ(l.subject, "s1");
    EXPECT_EQ(l.body.trimmed(), "Добрый день");
    EXPECT_LE(qAbs(l.date.secsTo(QDateTime::currentDateTime())), 60);   // no date: now
    ASSERT_TRUE(inbox.next(l));
    EXPECT_EQ(l.senderName, "Анна");
    EXPECT_EQ(l.senderEmail, "anna@x.ru");
    EXPECT_EQ(l.recipients, QStringList({"me@corp.ru", "ONeil", "b@y.ru", "hidden@z.ru"}));
    EXPECT_EQ(l.body.trimmed(), "plain");
    EXPECT_EQ(l.date, QDateTime::fromSecsSinceEpoch(1709287200));
    ASSERT_TRUE(inbox.next(l));
    ASSERT_EQ(l.attachments.size(), 1);
    EXPECT_EQ(l.attachments[0].fileName, "price.txt");
    EXPECT_EQ(l.attachments[0].content, "PRICE");
    EXPECT_FALSE(inbox.next(l));

    EXPECT_EQ(mailclient::addressList(mailclient::readSettings()),
              QStringList({"Пётр Иванов#petr@x.ru", "Я#me@corp.ru"}));
    EXPECT_EQ(mailclient::installedClients(mailclient::readSettings()), QStringList({"Microsoft Outlook"}));
    mailclient::Settings missing;
    missing.storeFolder = client.filePath("none");
    EXPECT_THROW(mailclient::Folder(missing, mailclient::Folder::Sent), mailclient::MailClientError);
    EXPECT_TRUE(mailclient::installedClients(missing).isEmpty());
}

// The sent pass: a letter to two contacts files a row for each, one to
// non-contacts nothing; a recipient given by display name is resolved through
// the address book, an unknown name files nothing; a letter without date
// bound problems is filed once however often the pass runs.
TEST_F(Harvest, SentLettersAreFiledForEveryContactRecipient)
{
    put(true, "1", clientLetter("me@corp.ru", "anna@x.ru, petr@x.ru", "two", "x"));
    put(true, "2", clientLetter("me@corp.ru", "stranger@q.ru, other@q.ru", "none", "x"));
    put(true, "3", clientLetter("me@corp.ru", "\"Пётр Иванов\" <petr-name>", "by name", "x"));
    put(true, "4", clientLetter("me@corp.ru", "\"Никто\" <nobody>", "unknown name", "x"));
    EXPECT_EQ(pass(true), harvest::PassEnd::Completed);
    const QStringList expected = {c(anna, "2:me@corp.ru>anna@x.ru:two"), c(petr, "2:me@corp.ru>petr@x.ru:two"),
                                  c(petr, "2:me@corp.ru>petr@x.ru:by name")};
    EXPECT_EQ(filed(), expected);
    EXPECT_EQ(pass(true), harvest::PassEnd::Completed);
    EXPECT_EQ(filed(), expected);
}

// The inbox pass: a letter from a contact naming none of the user's addresses
// is filed with his first address as To; one naming his second address with
// that one; a stranger's letter files nothing; the completed pass records
// the check.
TEST_F(Harvest, ReceivedLettersAreFiledWithTheUsersAddress)
{
    put(false, "1", clientLetter("anna@x.ru", "boss@corp.ru", "to boss", "x"));
    put(false, "2", clientLetter("Anna <anna@x.ru>", "SALES@corp.ru", "to sales", "x"));
    put(false, "3", clientLetter("stranger@q.ru", "me@corp.ru", "stranger", "x"));
    EXPECT_EQ(pass(false), harvest::PassEnd::Completed);
    EXPECT_EQ(filed(), QStringList({c(anna, "1:anna@x.ru>me@corp.ru:to boss"),
                                    c(anna, "1:anna@x.ru>SALES@corp.ru:to sales")}));
    EXPECT_EQ(scalar("select count(*) from POST_CHECK where id_user = 1").toInt(), 1);
}

// The filing procedures: the same letter twice in one minute adds nothing and
// returns no rows, a body differing after its 200th character is the same
// letter; a ";" field files the letters of both addresses, a "," field none,
// and an address is never matched as the tail of a longer one.
TEST_F(Harvest, FilingComparesWholeAddressesOfTheSemicolonList)
{
    mailclient::Letter l;
    l.subject = QStringLiteral("Тема");
    l.date = QDateTime(QDate(2024, 3, 1), QTime(10, 0, 5));
    l.body = QString(200, QLatin1Char('a')) + QStringLiteral("first ending");
    struct Case { const char* name; bool sent; QString from, to; int second; QString body; QList<int> contacts; };
    const QList<Case> cases = {
        {"sent to a", true, "me@corp.ru", "a@x.ru", 5, l.body, {pair}},
        {"same minute again", true, "me@corp.ru", "a@x.ru", 40, l.body, {}},
        {"differs after 200", true, "me@corp.ru", "a@x.ru", 50, QString(200, QLatin1Char('a')) + "other", {}},
        {"received from b", false, "B@Y.ru", "me@corp.ru", 5, l.body, {pair}},
        {"tail of a longer address", true, "me@corp.ru", "a@x.ru", 5, "other text", {pair}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        l.body = k.body;
        l.date.setTime(QTime(10, 0, k.second));
        const QList<int> rows = harvest::fileLetter(conn, k.sent, l, k.from, k.to, 1);
        QList<int> contacts;
        for (int row : rows)
            contacts << scalar(QStringLiteral("select id_contacts from POST_DATABASE where id = %1").arg(row)).toInt();
        EXPECT_EQ(contacts, k.contacts);
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_DATABASE where id_contacts in (%1, %2)")
                         .arg(comma).arg(longer)).toInt(), 0);
}

// "Прервать" during the inbox pass records no check date; a completed check
// from the menu records one and says so.
TEST_F(Harvest, AnInterruptedInboxPassRecordsNoCheck)
{
    put(false, "1", clientLetter("anna@x.ru", "me@corp.ru", "a", "x"));
    put(false, "2", clientLetter("anna@x.ru", "me@corp.ru", "b", "y"));
    EXPECT_EQ(pass(false, false, [] { return true; }), harvest::PassEnd::Stopped);
    EXPECT_EQ(scalar("select count(*) from POST_CHECK").toInt(), 0);
    EXPECT_EQ(filed().size(), 1);

    EXPECT_TRUE(runCheck(&MailCheckService::mmCheckPostLastDateClick));
    EXPECT_EQ(scalar("select count(*) from POST_CHECK where id_user = 1").toInt(), 1);
    EXPECT_EQ(filed().size(), 2);
    EXPECT_TRUE(asked.contains(QStringLiteral("Почта успешно проверена. Получено писем: 1."))) << asked.join('|').toStdString();
    EXPECT_FALSE(MailCheckProgressWindow::checkRunning());
}

// A finished check says how many letters it brought: a letter filed for two
// contacts is one letter, sent letters are told apart, and a check that
// brings nothing says so.
TEST_F(Harvest, AFinishedCheckTellsHowManyLettersCame)
{
    put(false, "1", clientLetter("anna@x.ru", "me@corp.ru", "a", "x"));
    put(false, "2", clientLetter("anna@x.ru", "me@corp.ru", "b", "y"));
    put(false, "3", clientLetter("petr@x.ru", "sales@corp.ru", "c", "z"));
    put(true, "4", clientLetter("me@corp.ru", "anna@x.ru, petr@x.ru", "to both", "w"));
    EXPECT_TRUE(runCheck(&MailCheckService::mmCheckPostLastDateClick));
    EXPECT_EQ(filed().size(), 5);
    EXPECT_EQ(asked.last(), QStringLiteral("Почта успешно проверена. Получено писем: 3. "
                                           "Отправленных писем внесено в базу: 1."));

    asked.clear();
    EXPECT_TRUE(runCheck(&MailCheckService::mmCheckPostLastDateClick));
    EXPECT_EQ(filed().size(), 5);
    EXPECT_EQ(asked.last(), QStringLiteral("Почта успешно проверена. Новых писем нет."));
}

// A missing store shows "Описание проблемы с почтой" with its folder; the
// check ends without filing and without reporting success.
TEST_F(Harvest, AMissingStoreShowsTheTroubleWindow)
{
    mailclient::writeSettings({client.filePath("gone"), QStringLiteral(".Sent"), QString()});
    EXPECT_TRUE(runCheck(&MailCheckService::mmCheckPostLastDateClick));
    QWidget* trouble = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmTrouble"))
            trouble = w;
    ASSERT_TRUE(trouble);
    auto* text = trouble->findChild<QPlainTextEdit*>("reTrouble");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->toPlainText().contains(client.filePath("gone")));
    EXPECT_FALSE(asked.join('|').contains(QStringLiteral("Почта успешно проверена")));
    EXPECT_EQ(scalar("select count(*) from POST_CHECK").toInt(), 0);
    delete trouble;
}

// The full check answered "Да" removes the user's filed letters and his own
// received store letters, and leaves the other users' letters.
TEST_F(Harvest, TheFullCheckLeavesOtherUsersLetters)
{
    setAccount(1);
    conn.exec("update CONSTANTS_POP3 set UsePop3 = 0");
    conn.exec("insert into POST_DATABASE (id_user, id_contacts, \"to\", Subject, FromDateCreate, ImageIndex) values "
              "(1, 1, 'old@x.ru', 'mine', '2020-01-01', 1), (2, 1, 'old@x.ru', 'theirs', '2020-01-01', 1)");
    conn.exec("insert into POST_POP3 (id, id_user, \"from\", \"to\", Subject, guid, ImageIndex) values "
              "(1, 1, 'a@x.ru', 'me@corp.ru', 'my pop', 'g1', 1), (2, 2, 'a@x.ru', 'you@corp.ru', 'their pop', 'g2', 1)");
    conn.exec("insert into POST_CHECK (id_user, DateCheck) values (1, '2020-01-01')");
    put(false, "1", clientLetter("anna@x.ru", "me@corp.ru", "new", "x"));
    EXPECT_TRUE(runCheck(&MailCheckService::mmCheckPostAllDateClick));
    EXPECT_TRUE(asked.contains(QStringLiteral("Обновить сообщения в базе?")));
    EXPECT_EQ(column("select Subject from POST_DATABASE order by id"), QStringList({"theirs", "new"}));
    EXPECT_EQ(column("select Subject from POST_POP3 order by id"), QStringList({"their pop"}));
    EXPECT_TRUE(mailCheckFromLastDate);
}

// The start-of-session check: a user without a post_user row is asked once;
// a user checked today gets no check; mail switched off stops it.
TEST_F(Harvest, TheStartOfSessionCheck)
{
    answer = Answer::No;
    harvester->checkPostUrl();
    harvester->checkPostUrl();
    EXPECT_EQ(asked.count(QStringLiteral("Вы желаете видеть почтовую переписку с клиентами в программе?")), 1);
    EXPECT_EQ(scalar("select CheckPost from post_user where id_user = 1").toInt(), 0);
    EXPECT_FALSE(harvester->checkRunning());

    // Checked today: no check, no question.
    conn.exec("update post_user set CheckPost = 1");
    conn.exec("select POST_NEWCREATEDATE(1)");
    asked.clear();
    harvester->sessionStartCheck();
    EXPECT_FALSE(harvester->checkRunning());
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(scalar("select CheckPostUserDate(1, localtimestamp)").toBool());
    EXPECT_FALSE(scalar("select CheckPostUserDate(1, localtimestamp - interval '1 day')").toBool());
    conn.exec("select POST_CLEAR_USER(1)");
    EXPECT_EQ(scalar("select count(*) from POST_CHECK where id_user = 1").toInt(), 0);
}

// The background harvest stores attachment rows for new letters only, stops
// when the main window closes, and refuses a second start while one runs.
TEST_F(Harvest, TheBackgroundHarvest)
{
    put(true, "1", letterWithAttachment("me@corp.ru", "anna@x.ru", "price"));
    put(false, "1", clientLetter("anna@x.ru", "me@corp.ru", "thanks", "x"));
    auto runHarvest = [&] {
        QSignalSpy done(harvester, &MailCheckService::harvestFinished);
        ASSERT_TRUE(harvester->startHarvest());
        EXPECT_FALSE(harvester->startHarvest());
        ASSERT_TRUE(done.wait(testwait::hungMs));
    };
    runHarvest();
    EXPECT_EQ(column("select shortfilename || ':' || encode(post, 'escape') from Post_Attachment"),
              QStringList({"price.txt:PRICE"}));
    EXPECT_EQ(filed().size(), 2);
    EXPECT_FALSE(harvester->pnlAnimatePost->isVisible());
    runHarvest();
    EXPECT_EQ(scalar("select count(*) from Post_Attachment").toInt(), 1);

    // Closing: the harvest stops at its next step, no check is recorded.
    conn.exec("delete from POST_CHECK");
    for (int i = 0; i < 400; ++i)
        put(false, QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')), clientLetter("anna@x.ru", "me@corp.ru",
                                                                                        QStringLiteral("n%1").arg(i), "x"));
    QSignalSpy done(harvester, &MailCheckService::harvestFinished);
    ASSERT_TRUE(harvester->startHarvest());
    programClosing = true;
    ASSERT_TRUE(done.wait(testwait::hungMs));
    programClosing = false;
    EXPECT_EQ(scalar("select count(*) from POST_CHECK").toInt(), 0);
    EXPECT_LT(filed().size(), 402);
    programClosing = true;
    EXPECT_FALSE(harvester->startHarvest());
    programClosing = false;
}

// Mail switched off and on: every mail menu item comes back, tbNewPost stays
// hidden; "Проверять почту при запуске программы" toggles the stored option.
// The card's mail button asks first, then starts the background harvest from
// the last check date; a second press while it runs is refused with a word.
TEST_F(Harvest, TheCardsMailButtonStartsTheBackgroundHarvest)
{
    put(false, "1", clientLetter("anna@x.ru", "me@corp.ru", "thanks", "x"));
    answer = Answer::No;
    EXPECT_THROW(harvester->cardCheckPost(), EAbort);
    EXPECT_FALSE(harvester->harvestRunning());
    answer = Answer::Yes;
    mailCheckFromLastDate = false;
    QSignalSpy done(harvester, &MailCheckService::harvestFinished);
    ASSERT_TRUE(harvester->cardCheckPost());
    EXPECT_TRUE(mailCheckFromLastDate);
    asked.clear();
    EXPECT_THROW(harvester->cardCheckPost(), EAbort);
    EXPECT_EQ(asked, QStringList{QStringLiteral("Дождитесь окончания проверки почты.")});
    ASSERT_TRUE(done.wait(testwait::hungMs));
    EXPECT_EQ(filed().size(), 1);
}

TEST_F(Harvest, TheMailMenusFollowTheSwitch)
{
    const char* items[] = {"mmPostUser", "mmPostBox", "mmPostProgram", "mmPostAddressUser", "mmCheckPost",
                           "mmPostNoList"};
    // mmHoleTask: the separator before "Проверить почту".
    QAction* check = main->menuItem("mmCheckPost");
    auto* schedule = qobject_cast<QMenu*>(check->associatedObjects().value(0));
    ASSERT_TRUE(schedule);
    QAction* hole = schedule->actions().value(schedule->actions().indexOf(check) - 1);
    ASSERT_TRUE(hole && hole->isSeparator());
    harvester->unlockPostMenu(false);
    for (const char* name : items) {
        if (QAction* a = main->menuItem(name)) {
            EXPECT_FALSE(a->isVisible()) << name;
        }
    }
    EXPECT_FALSE(hole->isVisible());
    harvester->unlockPostMenu(true);
    for (const char* name : items) {
        if (QAction* a = main->menuItem(name)) {
            EXPECT_TRUE(a->isVisible()) << name;
        }
    }
    EXPECT_TRUE(hole->isVisible());
    // Gone from its tool bar, not left there greyed.
    ASSERT_TRUE(main->toolButton("tbNewPost"));
    EXPECT_FALSE(main->toolButton("tbNewPost")->shown());
    EXPECT_TRUE(harvest::mailEnabled);

    harvester->mmPostUserClick();
    EXPECT_TRUE(main->menuItem("mmPostUser")->isChecked());
    harvester->mmPostUserClick();
    EXPECT_FALSE(main->menuItem("mmPostUser")->isChecked());
    EXPECT_EQ(scalar("select count(*) from post_user where id_user = 1").toInt(), 1);

    // The client choice offers the local store, ticked by the user's row,
    // and nothing while the store setting names no folder.
    using Choices = QList<QPair<QString, bool>>;
    EXPECT_EQ(harvester->postProgramChoices(), Choices({{"Microsoft Outlook", true}}));
    conn.exec("delete from POST_CLIENT");
    EXPECT_EQ(harvester->postProgramChoices(), Choices({{"Microsoft Outlook", false}}));
    mailclient::writeSettings({client.filePath("gone"), QStringLiteral(".Sent"), QString()});
    EXPECT_EQ(harvester->postProgramChoices(), Choices());
}

// A colleague's ordinary login (a member of the user role, signed in as a
// CRM user outside the administrators' role) runs the full check with its
// deletions and the background harvest with its attachments.
TEST_F(Harvest, OrdinaryLoginHarvests)
{
    const int colleague = colleagueWithUser1sMail();
    conn.exec(QStringLiteral("update tUser set postWrite = 1 where id_user = %1").arg(colleague));
    // Logged in as the CRM user, as the login dialog does, and handed on to
    // the program's further connections as its start-up does.
    signInOrdinary(colleague, QStringLiteral("tx_harvest"));
    MainWindow::initWorkerSession(main->mainADOConnection);
    conn.exec(QStringLiteral("insert into POST_DATABASE (id_user, id_contacts, \"to\", Subject, FromDateCreate, ImageIndex) "
                             "values (%1, 1, 'old@x.ru', 'old', '2020-01-01', 1)").arg(colleague));
    put(false, "1", clientLetter("anna@x.ru", "me@corp.ru", "in", "x"));
    put(true, "1", letterWithAttachment("me@corp.ru", "anna@x.ru", "price"));
    EXPECT_TRUE(runCheck(&MailCheckService::mmCheckPostAllDateClick));
    EXPECT_EQ(column("select Subject from POST_DATABASE order by id"), QStringList({"price", "in"}));
    // From the last check, which is today: the letters of 2024 stay out.
    conn.exec("delete from POST_DATABASE");
    QSignalSpy done(harvester, &MailCheckService::harvestFinished);
    ASSERT_TRUE(harvester->startHarvest());
    ASSERT_TRUE(done.wait(testwait::hungMs));
    EXPECT_EQ(scalar("select count(*) from POST_DATABASE").toInt(), 0);
    conn.exec("delete from POST_CHECK");
    ASSERT_TRUE(harvester->startHarvest());
    ASSERT_TRUE(done.wait(testwait::hungMs));
    EXPECT_EQ(scalar("select count(*) from Post_Attachment").toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_CHECK where id_user = %1").arg(colleague)).toInt(), 1);
    main->mainADOConnection.close();
    main->mainADOConnection.open(params);
}

// "Полная проверка" tells of success only when a mailbox was asked: with no
// mail client and no receiving in the program it says why nothing was
// checked; with receiving switched on the POP3 server is asked, its letter
// stored and the success told. A receive that fails is shown in the progress
// window and the mail panel with its cause.
TEST_F(Harvest, AFullCheckSucceedsOnlyWhenTheServerWasAsked)
{
    conn.exec("delete from POST_CLIENT");
    ScriptedPop3Peer peer(QStringLiteral("normal"),
                          {makeLetter(QStringLiteral("anna@x.ru"), QStringLiteral("me@corp.ru"), QStringLiteral("asked"),
                                      QStringLiteral("Mon, 13 May 2024 09:00:00 +0000"), QStringLiteral("<asked@x.ru>"))});
    setAccount(peer.port());
    conn.exec("update CONSTANTS_POP3 set UsePop3 = 0");
    EXPECT_FALSE(runCheck(&MailCheckService::mmCheckPostAllDateClick));
    EXPECT_FALSE(asked.join('|').contains(QStringLiteral("Почта успешно проверена")));
    EXPECT_TRUE(asked.last().startsWith(QStringLiteral("Почта не проверена"))) << asked.join('|').toStdString();
    EXPECT_EQ(scalar("select count(*) from POST_POP3").toInt(), 0);

    asked.clear();
    conn.exec("update CONSTANTS_POP3 set UsePop3 = 1");
    EXPECT_TRUE(runCheck(&MailCheckService::mmCheckPostAllDateClick));
    EXPECT_TRUE(asked.contains(QStringLiteral("Почта успешно проверена. Получено писем: 1."))) << asked.join('|').toStdString();
    EXPECT_EQ(column("select Subject from POST_POP3"), QStringList{QStringLiteral("asked")});

    // The server cuts the connection in the middle of a letter.
    asked.clear();
    ScriptedPop3Peer cutting(QStringLiteral("cutretr"),
                             {makeLetter(QStringLiteral("anna@x.ru"), QStringLiteral("me@corp.ru"), QStringLiteral("cut"),
                                         QStringLiteral("Mon, 13 May 2024 09:00:00 +0000"), QStringLiteral("<cut@x.ru>"))});
    setAccount(cutting.port());
    EXPECT_FALSE(runCheck(&MailCheckService::mmCheckPostAllDateClick));
    EXPECT_FALSE(asked.join('|').contains(QStringLiteral("Почта успешно проверена")));
    const QString cause = QStringLiteral("Соединение с POP3-сервером прервано во время приёма писем.");
    EXPECT_TRUE(main->findChild<QLabel*>(QStringLiteral("lblItog"))->text().contains(cause))
        << main->findChild<QLabel*>(QStringLiteral("lblItog"))->text().toStdString();
    MailCheckProgressWindow* bar = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<MailCheckProgressWindow*>(w); b && b->isVisible())
            bar = b;
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->lblBox->text().contains(cause)) << bar->lblBox->text().toStdString();
    EXPECT_FALSE(MailCheckProgressWindow::checkRunning());
    bar->btnExit->click();
}

// The server fails a check once its first letter is filed, while it files
// the second (another session holds the row the second letter would make,
// as a colleague's unfinished work would): the check's connection is ended, or its wait runs out. The check
// ends saying in Russian what happened and that the letters filed are kept,
// records no check and reports no success; the next check files the other
// letters, every letter once.
TEST_F(Harvest, AServerFailureEndsTheCheckAndTheNextCheckFilesEveryLetterOnce)
{
    int caseNo = 0;
    for (const auto& c : serverfailure::cases()) {
        SCOPED_TRACE(c.why.toStdString());
        ++caseNo;
        conn.exec("delete from POST_DATABASE; delete from POST_CHECK");
        QDir(client.filePath("cur")).removeRecursively();
        QDir().mkpath(client.filePath("cur"));
        for (int i = 1; i <= 3; ++i)
            put(false, QStringLiteral("%1-%2").arg(caseNo).arg(i),
                clientLetter("anna@x.ru", "me@corp.ru", QStringLiteral("case %1 letter %2").arg(caseNo).arg(i),
                             QStringLiteral("text %1").arg(i)));
        if (c.kind == serverfailure::Kind::LockWaitRunsOut)
            serverfailure::shortLockWaits(conn, dbName, true);
        db::Connection blocker;
        blocker.open(params);
        // The second letter's row is held: the first is filed, the second waits.
        serverfailure::holdNewRow(blocker, QStringLiteral("POST_DATABASE"), 2);
        asked.clear();

        QSignalSpy done(harvester, &MailCheckService::checkFinished);
        harvester->mmCheckPostLastDateClick();
        ASSERT_TRUE(harvester->checkRunning());
        if (c.kind == serverfailure::Kind::ConnectionEnded) {
            ASSERT_TRUE(serverfailure::endSessionWaitingFor(blocker));
        }
        ASSERT_TRUE(!done.isEmpty() || done.wait(testwait::hungMs));
        blocker.exec(QStringLiteral("ROLLBACK"));
        if (c.kind == serverfailure::Kind::LockWaitRunsOut)
            serverfailure::shortLockWaits(conn, dbName, false);
        EXPECT_FALSE(done.value(0).value(0).toBool());
        // After the question whether to check from the last check's date.
        EXPECT_EQ(asked.mid(1), QStringList{c.why + QStringLiteral(". Проверка почты не закончена: письма, разнесённые до этого, "
                                                                  "сохранены.")})
            << asked.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(filed().size(), 1);
        EXPECT_EQ(scalar("select count(*) from POST_CHECK").toInt(), 0);

        asked.clear();
        EXPECT_TRUE(runCheck(&MailCheckService::mmCheckPostLastDateClick));
        EXPECT_EQ(filed().size(), 3);
        EXPECT_EQ(scalar("select count(distinct Subject) from POST_DATABASE").toInt(), 3);
        EXPECT_EQ(scalar("select count(*) from POST_CHECK where id_user = 1").toInt(), 1);
    }
}
