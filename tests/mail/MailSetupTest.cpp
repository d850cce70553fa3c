#include "mail/harvest/FolderHarvest.h"
#include "mail/harvest/MailSetupChecks.h"
#include "mail/harvest/MailCheckService.h"
#include "mail/MailCheckProgressWindow.h"
#include "mail/UserMailAddressesDialog.h"
#include "mail/MailSetupWizard.h"
#include "platform/db/Query.h"
#include "shell/Abort.h"
#include "shell/MessageWindows.h"
#include "tests/mail/MailFixture.h"
#include "tests/support/Waits.h"

#include <QPlainTextEdit>
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

namespace {

const char* const kDay = "Fri, 1 Mar 2024 10:00:00 +0000";

QByteArray setupLetter(const QString& from, const QString& to, const QString& subject, const char* date,
                       const QByteArray& body = "x\r\n", const QByteArray& charset = "utf-8")
{
    return "From: " + from.toUtf8() + "\r\nTo: " + to.toUtf8() + "\r\nSubject: " + subject.toUtf8() +
           "\r\nDate: " + date + "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=" + charset +
           "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + body;
}

class MailSetup : public MailTest {
protected:
    void SetUp() override
    {
        MailTest::SetUp();
        ASSERT_TRUE(tree.isValid() && maildir.isValid());
        mailclient::writeFolderStoreRoot(tree.path());
        mailclient::writeSettings({maildir.path(), QStringLiteral(".Sent"), QString()});
        for (const char* sub : {"cur", ".Sent/cur"})
            QDir().mkpath(maildir.filePath(QString::fromLatin1(sub)));
        harvest::mailAddressList.clear();
        conn.exec("alter table Contacts add column email varchar(250)");
        conn.exec("insert into POST_FIELD (Field) values ('email')");
        conn.exec("insert into post_user_smtp (id_user, smtp_post_address) values (1, 'me@corp.ru'), "
                  "(1, 'sales@corp.ru')");
        anna = insertContact({{"email", "anna@x.ru"}});
        list = insertContact({{"email", "a@x.ru,b@y.ru"}});
        spaced = insertContact({{"email", " A@X.ru , b@y.ru"}});
        longer = insertContact({{"email", "ba@x.ru"}});
        setDialogResponder([this](const DialogRequest& r) {
            asked << r.text;
            DialogReply reply;
            reply.result = r.kind == DialogRequest::Kind::Question ? answer : int(Answer::Ok);
            reply.value = input;
            return reply;
        });
    }
    void TearDown() override
    {
        setDialogResponder({});
        delete MailCheckProgressWindow::instance();
        MailTest::TearDown();
    }
    // A letter file in a folder of the tree ("" is the inbox, "A.B" a subfolder).
    void putTree(const QString& folder, const QString& name, const QByteArray& text)
    {
        const QString dir = folder.isEmpty() ? tree.path() : tree.filePath(QLatin1Char('.') + folder);
        QDir().mkpath(dir + QStringLiteral("/cur"));
        QFile f(dir + QStringLiteral("/cur/") + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    void putMaildir(bool sent, const QString& name, const QByteArray& text)
    {
        QFile f(maildir.filePath((sent ? QStringLiteral(".Sent/cur/") : QStringLiteral("cur/")) + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    harvest::PassEnd harvestTree(const QDateTime& start, std::function<bool()> stop = {})
    {
        mailclient::FolderStore store(tree.path());
        harvest::FolderRun run;
        run.stop = std::move(stop);
        return harvest::checkFullOe(conn, 1, start, store, run);
    }
    // Filed rows as "contact:ImageIndex:from>to:subject", in id order.
    std::string filed()
    {
        return rows("select id_contacts || ':' || ImageIndex || ':' || \"from\" || '>' || \"to\" || ':' || Subject "
                      "from POST_DATABASE order by id");
    }
    std::string rows(const char* sql)
    {
        QStringList out = column(QString::fromUtf8(sql));
        out.sort();
        return out.join(QLatin1Char('|')).toStdString();
    }
    static std::string sorted(QStringList list)
    {
        list.sort();
        return list.join(QLatin1Char('|')).toStdString();
    }
    QString c(int contact, const char* rest) { return QString::number(contact) + QLatin1Char(':') + rest; }
    int checks() { return scalar("select count(*) from POST_CHECK where id_user = 1").toInt(); }

    QTemporaryDir tree;
    QTemporaryDir maildir;
    QStringList asked;
    int answer = Answer::Yes;
    QString input;
    int anna = 0, list = 0, spaced = 0, longer = 0;
};

} // namespace

// The walk lists every folder breadth first, the leaves included.
TEST_F(MailSetup, TheFolderWalkListsEveryFolderBreadthFirst)
{
    for (const char* f : {"Work", "Work.Clients", "Work.Clients.Old", "Archive", "Archive.2023"})
        QDir().mkpath(tree.filePath(QLatin1Char('.') + QString::fromLatin1(f) + QStringLiteral("/cur")));
    mailclient::FolderStore store(tree.path());
    QStringList names;
    for (const auto& f : harvest::folderList(store))
        names << f.second;
    EXPECT_EQ(names, QStringList({"Inbox", "Archive", "Work", "2023", "Clients", "Old"}));
    EXPECT_THROW(mailclient::FolderStore(tree.filePath("missing")), mailclient::MailClientError);
}

// Dates, the user's two addresses, a display-name sender, the sent letter to
// two recipients and a second run.
TEST_F(MailSetup, TheFolderHarvestFilesLettersOncePerAddressAndContact)
{
    const QDateTime letterTime = QDateTime::fromSecsSinceEpoch(1709287200);   // kDay
    putTree("", "1", setupLetter("Анна <anna@x.ru>", "me@corp.ru", "exact day", kDay));
    putTree("", "2", setupLetter("anna@x.ru", "me@corp.ru", "too early", "Fri, 1 Mar 2024 09:59:00 +0000"));
    putTree("Work.Clients", "3", setupLetter("anna@x.ru", "me@corp.ru, sales@corp.ru", "  both", kDay));
    putTree("Sent", "4", setupLetter("me@corp.ru", "anna@x.ru, stranger@q.ru", "to two", kDay));
    putTree("Sent", "5", setupLetter("me@corp.ru", "nobody@q.ru", "to a stranger", kDay));
    ASSERT_EQ(harvestTree(letterTime.addSecs(86400)), harvest::PassEnd::Completed);
    const QStringList expected = {c(anna, "1:anna@x.ru>me@corp.ru:exact day"),
                                  c(anna, "2:me@corp.ru>anna@x.ru:to two"),
                                  c(anna, "1:anna@x.ru>me@corp.ru:both"), c(anna, "1:anna@x.ru>sales@corp.ru:both")};
    EXPECT_EQ(filed(), sorted(expected));
    EXPECT_EQ(checks(), 1);
    ASSERT_EQ(harvestTree(letterTime.addSecs(86400)), harvest::PassEnd::Completed);
    EXPECT_EQ(filed(), sorted(expected));
}

// A KOI8-R letter reads as Unicode; the byte conversion moves the 64 letters
// to Windows-1251 and leaves Ё, ё and the rest alone.
TEST_F(MailSetup, KoiLettersReadCorrectly)
{
    putTree("", "1", setupLetter("anna@x.ru", "me@corp.ru", "koi", kDay, "\xF0\xD2\xC9\xD7\xC5\xD4\r\n", "koi8-r"));
    ASSERT_EQ(harvestTree(QDateTime::fromSecsSinceEpoch(1709287200)), harvest::PassEnd::Completed);
    EXPECT_EQ(scalar("select Body from POST_DATABASE").toString().trimmed(), QStringLiteral("Привет"));
    EXPECT_EQ(harvest::koi8ToWin1251("\xF0\xD2\xC9\xD7\xC5\xD4 \xE1\xC1\xFF\xDF\xB3\xA3 ok"),
              QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2 \xC0\xE0\xDA\xFA\xB3\xA3 ok"));
}

// A contact holds an address when it is a whole member of the comma list,
// blanks and letter case aside.
TEST_F(MailSetup, AnAddressMatchesWholeMembersOfTheField)
{
    const struct {
        const char* address;
        QList<int> contacts;
    } cases[] = {
        {"a@x.ru", {list, spaced}},
        {"B@y.ru ", {list, spaced}},
        {"ba@x.ru", {longer}},
        {"x.ru", {}},
        {"", {}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(harvest::contactsHolding(conn, "email", QString::fromUtf8(k.address)), k.contacts) << k.address;
    EXPECT_EQ(harvest::cleanRecipients("Anna <anna@x.ru>; ;b@y.ru ;\"X\" <x@q.ru>"),
              QStringList({"anna@x.ru", "b@y.ru", "x@q.ru"}));
}

// "Прервать" ends the harvest after the letter in hand, records no check and
// closes the progress window.
TEST_F(MailSetup, StoppingEndsAfterTheCurrentLetterWithoutACheckDate)
{
    putTree("", "1", setupLetter("anna@x.ru", "me@corp.ru", "first", kDay));
    putTree("", "2", setupLetter("anna@x.ru", "me@corp.ru", "second", kDay));
    QTimer::singleShot(0, [] {
        if (MailCheckProgressWindow* bar = MailCheckProgressWindow::instance())
            bar->btnExit->click();
    });
    EXPECT_EQ(mailsetup::checkFullOe(main.get(), QDateTime::fromSecsSinceEpoch(1709287200)),
              harvest::PassEnd::Stopped);
    EXPECT_EQ(filed(), c(anna, "1:anna@x.ru>me@corp.ru:first").toStdString());
    EXPECT_EQ(checks(), 0);
    EXPECT_FALSE(MailCheckProgressWindow::checkRunning());
}

// The menu check harvests the folder store of a user whose clients include
// it, after the Maildir store and on the check's worker: the menu handler
// returns at once without processing events. A folder store that cannot be
// read is told and the rest of the check still runs.
TEST_F(MailSetup, TheMenuCheckHarvestsTheFolderStoreInTheBackground)
{
    conn.exec("insert into POST_CLIENT (id_user, CLIENT) values (1, 'outlook express'), (1, 'Microsoft Outlook')");
    putTree("Work", "1", setupLetter("anna@x.ru", "me@corp.ru", "by the menu", kDay));
    putMaildir(false, "2", setupLetter("anna@x.ru", "me@corp.ru", "from the maildir", kDay));
    MailCheckService* harvester = MailCheckService::of(main.get());
    ASSERT_TRUE(harvester);
    QSignalSpy done(harvester, &MailCheckService::checkFinished);
    bool pumped = false;
    QTimer::singleShot(0, [&pumped] { pumped = true; });
    harvester->checkMail(false);
    EXPECT_FALSE(pumped);
    ASSERT_TRUE(harvester->checkRunning());
    ASSERT_TRUE(done.wait(testwait::hungMs));
    EXPECT_EQ(done.takeFirst().at(0).toBool(), true);
    EXPECT_EQ(filed(), sorted({c(anna, "1:anna@x.ru>me@corp.ru:by the menu"),
                                c(anna, "1:anna@x.ru>me@corp.ru:from the maildir")}));

    conn.exec("delete from POST_DATABASE");
    mailclient::writeFolderStoreRoot(tree.filePath("missing"));
    asked.clear();
    harvester->checkMail(false);
    ASSERT_TRUE(done.wait(testwait::hungMs));
    EXPECT_EQ(filed(), c(anna, "1:anna@x.ru>me@corp.ru:from the maildir").toStdString());
    EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [this](const QString& text) {
        return text.contains(tree.filePath("missing"));
    })) << asked.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(MailCheckProgressWindow::checkRunning());
}

// The one-address fetch from the Maildir store: a letter to the address and
// another files once with the address as To; a received one whose sender
// differs in letter case files; an address no contact holds files nothing.
TEST_F(MailSetup, TheOneAddressFetchFilesTheCorrespondence)
{
    conn.exec("insert into POST_CLIENT (id_user, CLIENT) values (1, 'Microsoft Outlook')");
    putMaildir(true, "1", setupLetter("me@corp.ru", "other@q.ru, anna@x.ru", "sent", kDay));
    putMaildir(true, "2", setupLetter("me@corp.ru", "nobody@q.ru", "to nobody", kDay));
    putMaildir(false, "3", setupLetter("ANNA@x.ru", "sales@corp.ru", "received", kDay));
    putMaildir(false, "4", setupLetter("anna@x.ru", "boss@corp.ru", "not to me", kDay));
    putMaildir(false, "5", setupLetter("nobody@q.ru", "me@corp.ru", "from nobody", kDay));
    mailsetup::checkPostUniqueEMail(main.get(), "anna@x.ru");
    EXPECT_EQ(filed(), sorted({c(anna, "2:me@corp.ru>anna@x.ru:sent"), c(anna, "1:ANNA@x.ru>sales@corp.ru:received")}));
    EXPECT_EQ(checks(), 1);
    conn.exec("delete from POST_DATABASE");
    mailsetup::checkPostUniqueEMail(main.get(), "nobody@q.ru");
    EXPECT_TRUE(filed().empty());

    // The folder store's counterpart takes the same correspondence.
    putTree("", "1", setupLetter("Anna <ANNA@x.ru>", "sales@corp.ru", "tree received", kDay));
    putTree("Sent", "2", setupLetter("me@corp.ru", "other@q.ru, anna@x.ru", "tree sent", kDay));
    putTree("Sent", "3", setupLetter("me@corp.ru", "longer@q.ru", "other partner", kDay));
    mailsetup::checkPostUniqueEMailOutlookExpress(main.get(), "anna@x.ru");
    EXPECT_EQ(filed(), sorted({c(anna, "1:ANNA@x.ru>sales@corp.ru:tree received"),
                                c(anna, "2:me@corp.ru>anna@x.ru:tree sent")}));
}

// "Добавить переписку с клиентом": refused while a check runs and without a
// mail client; otherwise the extra-address window opens.
TEST_F(MailSetup, AddingCorrespondenceChecksItsGuards)
{
    asked.clear();
    mailsetup::mmAddMailWithClientsClick(main.get());
    EXPECT_EQ(asked, QStringList({"Не выбрана почтовая программа для проверки почты."}));
    conn.exec("insert into POST_CLIENT (id_user, CLIENT) values (1, 'Microsoft Outlook')");
    MailCheckProgressWindow::startCheck()->show();
    asked.clear();
    EXPECT_THROW(mailsetup::mmAddMailWithClientsClick(main.get()), EAbort);
    EXPECT_EQ(asked, QStringList({"Дождитесь окончания проверки почты."}));
    delete MailCheckProgressWindow::instance();
    bool opened = false;
    QTimer::singleShot(0, [&opened] {
        opened = ContactExtraAddressDialog::instance() && ContactExtraAddressDialog::instance()->isVisible();
        if (ContactExtraAddressDialog::instance())
            ContactExtraAddressDialog::instance()->bbExit->click();
    });
    mailsetup::mmAddMailWithClientsClick(main.get());
    EXPECT_TRUE(opened);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(ContactExtraAddressDialog::instance());
}

// The address window: order kept on saving, an empty list saved, invalid
// addresses refused, the delete question naming the address.
TEST_F(MailSetup, TheAddressWindowStoresTheListInOrder)
{
    auto* w = new UserMailAddressesDialog;
    ASSERT_EQ(w->lbAddress->count(), 2);
    w->lbAddress->setCurrentRow(1);
    w->tbUp->click();
    input = QStringLiteral("  new@corp.ru ");
    w->tbAdd->click();
    for (const char* bad : {"no-at.ru", "a b@x.ru", "a@", "a@x"}) {
        input = QString::fromLatin1(bad);
        asked.clear();
        w->tbAdd->click();
        EXPECT_EQ(asked.value(1), "Неправильный почтовый адрес.") << bad;
    }
    w->bbSave->click();
    EXPECT_EQ(harvest::ownAddresses(conn, 1).join(QLatin1Char('|')), "sales@corp.ru|me@corp.ru|new@corp.ru");

    w = new UserMailAddressesDialog;
    w->lbAddress->setCurrentRow(0);
    asked.clear();
    answer = Answer::No;
    w->tbDelete->click();
    EXPECT_EQ(asked, QStringList({"Вы уверены, что желаете удалить адрес sales@corp.ru?"}));
    EXPECT_EQ(w->lbAddress->count(), 3);
    answer = Answer::Yes;
    while (w->lbAddress->count() > 0) {
        w->lbAddress->setCurrentRow(0);
        w->tbDelete->click();
    }
    w->bbSave->click();
    EXPECT_TRUE(harvest::ownAddresses(conn, 1).isEmpty());
}

// The extra-address window refuses a bad address and one held only inside a
// contact's list.
TEST_F(MailSetup, TheExtraAddressWindowChecksTheAddress)
{
    const struct {
        const char* address;
        const char* message;
    } cases[] = {
        {"not an address", "Введен неправильный SMTP-адрес контакта."},
        {"a@x.ru", "Введенный адрес отсутствует в текущей базе."},
        {"stranger@q.ru", "Введенный адрес отсутствует в текущей базе."},
    };
    for (const auto& k : cases) {
        auto* w = new ContactExtraAddressDialog;
        w->edAddress->setText(QString::fromUtf8(k.address));
        asked.clear();
        w->bbRun->click();
        EXPECT_EQ(asked, QStringList({QString::fromUtf8(k.message)})) << k.address;
        delete w;
    }
}

// The wizard, as an ordinary login signed in as a colleague outside the
// administrators' role: with mail off only the first page and
// "Выход"; choosing mail shows the menus and "Далее"; an SMTP account that
// cannot send keeps it on the mail-client step, naming what it lacks; step 4
// without addresses asks, "Нет" stays; the last page reads "Шаг № 6" and "Ок".
TEST_F(MailSetup, TheWizardWalksTheSetUp)
{
    conn.exec("delete from post_user_smtp");
    // An account the user set up without the receiving switch.
    conn.exec("delete from CONSTANTS_POP3");
    conn.exec("insert into CONSTANTS_POP3 (id_user, Host, Port, UserName) values (1, '127.0.0.1', '110', 'crm')");
    // A sending account without its user name.
    conn.exec("delete from CONSTANTS_SMTP");
    conn.exec("insert into CONSTANTS_SMTP (id_user, Host, Port, UserName) values (1, '127.0.0.1', '25', '')");
    const int colleague = colleagueWithUser1sMail();
    conn.exec(QStringLiteral("update tUser set postWrite = 0 where id_user = %1").arg(colleague));
    signInOrdinary(colleague, QStringLiteral("tx_wiz"));
    const QString own = QStringLiteral(" where id_user = %1").arg(colleague);

    {
        auto* w = new MailSetupWizard;
        w->prepare();
        w->show();
        // Each explanation is one paragraph the page wraps at its width.
        for (QPlainTextEdit* text : w->findChildren<QPlainTextEdit*>())
            EXPECT_FALSE(text->toPlainText().contains(QLatin1Char('\n'))) << text->toPlainText().toStdString();
        EXPECT_EQ(w->lblStep->text(), "Шаг № 1");
        EXPECT_TRUE(w->bbExit->isVisible());
        EXPECT_EQ(w->bbExit->text(), "Выход");
        EXPECT_FALSE(w->bbNext->isVisible());
        EXPECT_FALSE(main->menuItem("mmPostProgram")->isVisible());
        w->rbPost->click();
        EXPECT_TRUE(w->bbNext->isVisible());
        EXPECT_TRUE(main->menuItem("mmPostProgram")->isVisible());
        EXPECT_EQ(scalar(QStringLiteral("select postWrite from tUser") + own).toInt(), 1);
        for (int i = 0; i < 2; ++i)
            w->bbNext->click();
        ASSERT_EQ(w->step(), 3);
        EXPECT_EQ(scalar(QStringLiteral("select coalesce(UsePop3, 0) from CONSTANTS_POP3") + own).toInt(), 0);
        // The account cannot send: the wizard stays, naming the missing value.
        asked.clear();
        w->bbNext->click();
        EXPECT_EQ(w->step(), 3);
        EXPECT_EQ(asked, QStringList({"В учётной записи SMTP не указано: «Имя пользователя».\r\nПисьма отправлять нельзя. "
                                      "Укажите недостающее в окне «Почтовая программа» и нажмите «Далее» снова."}));
        conn.exec(QStringLiteral("update CONSTANTS_SMTP set UserName = 'crm'") + own);
        // Past the mail client: the user's account receives in the program.
        asked.clear();
        w->bbNext->click();
        ASSERT_EQ(w->step(), 4);
        EXPECT_EQ(scalar(QStringLiteral("select UseSmtp from CONSTANTS_SMTP") + own).toInt(), 1);
        EXPECT_EQ(scalar(QStringLiteral("select UsePop3 from CONSTANTS_POP3") + own).toInt(), 1);
        answer = Answer::No;
        w->bbNext->click();
        EXPECT_EQ(asked, QStringList({"Не внесен ни один адрес! Вы уверены, что желаете перейти к следующему шагу?"}));
        EXPECT_EQ(w->step(), 4);
        answer = Answer::Yes;
        w->bbNext->click();
        ASSERT_EQ(w->step(), 5);
        w->cbCheckPost->click();   // no post_user row: nothing stored, the menu item unticked
        EXPECT_FALSE(main->menuItem("mmPostUser")->isChecked());
        w->bbNext->click();
        EXPECT_EQ(w->lblStep->text(), "Шаг № 6");
        EXPECT_EQ(w->bbExit->text(), "Ок");
        EXPECT_FALSE(w->bbNext->isVisible());
        w->rbNoPost->click();
        delete w;
    }
    EXPECT_EQ(scalar(QStringLiteral("select postWrite from tUser") + own).toInt(), 0);
    main->mainADOConnection.close();
}
