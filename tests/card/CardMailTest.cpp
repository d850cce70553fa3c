// The card's mail tab through the real card window: letters of a contact by
// folder and period, reading from the store, read marks, deletion, and the
// letters the buttons hand to the sending window.
#include "card/CardMailTab.h"
#include "tests/card/CardFixture.h"
#include "tests/support/Waits.h"

#include "mail/MailClientSettingsDialog.h"
#include "mail/MailStore.h"
#include "mail/harvest/HarvestServices.h"
#include "mail/harvest/MailCheckService.h"
#include "mail/UnsortedMailWindow.h"
#include "mail/LetterViewerDialog.h"
#include "mail/LetterComposerWindow.h"
#include "platform/widgets/GridView.h"
#include "platform/registry/Registry.h"
#include "shell/MessageWindows.h"
#include "shell/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QMenu>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

namespace {

// A letter file: a text part and, when named, one attachment.
QByteArray eml(const QString& subject, const QByteArray& body, const QByteArray& attachmentName = QByteArray(),
               const QByteArray& attachment = QByteArray())
{
    // The subject is reused in the Message-ID, so it should be a short ASCII word without spaces.
    // The attachment name goes in unchanged, which lets a test pass one that contains a path.
    QByteArray t = "From: a@x.ru\r\nTo: me@crm.ru\r\nSubject: " + subject.toUtf8()
                 + "\r\nDate: Mon, 1 Jun 2026 10:00:00 +0000\r\nMessage-ID: <" + subject.toUtf8() + "@x.ru>\r\n"
                   "MIME-Version: 1.0\r\n";
    if (attachmentName.isEmpty())
        return t + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body;
    // The closing marker --b1-- appears once in the result; the test with two attachments of one
    // name replaces it to splice in a further part.
    return t + "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
               "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n--b1\r\n"
               "Content-Type: application/octet-stream; name=\"" + attachmentName + "\"\r\n"
               "Content-Disposition: attachment; filename=\"" + attachmentName + "\"\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n" + attachment.toBase64() + "\r\n--b1--\r\n";
}

class CardMailTest : public CardTest {
protected:
    void SetUp() override
    {
        CardTest::SetUp();
        // On Linux Qt derives its data folders from this variable, so it is pointed at a temporary
        // folder before any card or mail code asks for them.
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        // The address column is created at run time and named in POST_FIELD, and it must exist
        // before addContact() can fill it.
        run(QStringLiteral("ALTER TABLE Contacts ADD COLUMN email varchar(250)"));
        run(QStringLiteral("insert into POST_FIELD (Field) values ('email')"));
        contact = addContact({{"email", "a@x.ru"}});
        db::Query q(conn, QStringLiteral("insert into CONSTANTS_POP3 (UserName, Host, Port, id_user, PATH, UsePop3) "
                                         "values ('crm', '127.0.0.1', '110', 1, :@p, 1)"));
        q.bind(QStringLiteral("p"), store.path()).execSQL();
        run(QStringLiteral("update tUser set postWrite = 1 where id_user = 1"));
        run(QStringLiteral("insert into CONSTANTS_SMTP (UserName, Host, Port, id_user, UseSmtp) "
                           "values ('crm', '127.0.0.1', '25', 1, 1)"));
        // The end of the period is a global and its beginning is kept in the registry. Both
        // outlive a test, and the first test below changes both, so they are put back here.
        cardmail::mailPeriodEnd = QDate::currentDate();
        Registry(QStringLiteral("frmContacts\\PostDate")).deleteValue(QStringLiteral("DateBegin"));
    }
    void TearDown() override
    {
        // The base class closes the card and the windows first, while the data folder setting is
        // still in force.
        CardTest::TearDown();
        qunsetenv("XDG_DATA_HOME");
    }
    // A received letter of the contact; its store file when `file` is given.
    qint64 letter(const QString& subject, const QDateTime& when, const QByteArray& file = QByteArray(),
                  const QString& body = QString(), int kind = 1)
    {
        // The kind is stored in ImageIndex, which the folders filter on: 1 is a received letter, 2
        // a sent one.
        db::Query q(conn, QStringLiteral(
            "insert into POST_POP3 (id_user, \"from\", \"to\", Subject, guid, ImageIndex, FromDateCreate, Body) "
            "values (1, :@f, :@t, :@s, :@g, :@k, :@w, :@b) returning id"));
        const bool in = kind == 1;
        // A null body is stored as SQL NULL, whereas an empty but non-null string would be stored
        // as an empty text.
        q.bind(QStringLiteral("f"), in ? QStringLiteral("a@x.ru") : QStringLiteral("me@crm.ru"))
            .bind(QStringLiteral("t"), in ? QStringLiteral("me@crm.ru") : QStringLiteral("a@x.ru"))
            .bind(QStringLiteral("s"), subject).bind(QStringLiteral("g"), mail::newGuid())
            .bind(QStringLiteral("k"), kind).bind(QStringLiteral("w"), when)
            .bind(QStringLiteral("b"), body.isNull() ? QVariant() : QVariant(body)).open();
        const qint64 id = q.fieldByName(QStringLiteral("id")).toLongLong();
        // The file is written after the insert because its name comes from the new id, for example
        // 12.eml. Without a file the row stands alone, which is how tests get a letter whose file
        // is missing.
        if (!file.isNull())
            mail::writeLetterFile(store.path() + QLatin1Char('/'), id, file);
        return id;
    }
    QVariant scalar(const QString& sql)
    {
        db::Query q(conn, sql);
        q.open();
        // The first column is taken by position, so the query needs no alias. No row gives an
        // invalid QVariant, which toInt() turns into 0.
        return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().value(0));
    }
    ContactMailTab* openMail(int folder = ContactMailTab::AllFolder)
    {
        ContactCardWindow* card = ContactCardWindow::openCard(contact);
        auto* tabs = card->findChild<QTabWidget*>(QStringLiteral("tabsheetContactsPlus"));
        // The mail page is made current and pending events are run before the tab is used, so that
        // whatever showing the page sets off is done when the folder is chosen.
        tabs->setCurrentWidget(card->findChild<QWidget*>(QStringLiteral("tabsheetContactsAdditional")));
        QApplication::processEvents();
        ContactMailTab* tab = card->mailTab();
        tab->setFolder(folder);
        return tab;
    }
    QStringList subjects(ContactMailTab* tab)
    {
        auto* grid = tab->findChild<GridView*>(QStringLiteral("gridPost"));
        QStringList out;
        // Rows are read by making each one current, in the order the grid shows them. As a side
        // effect the last row stays current, and calls that follow act on it.
        for (int r = 0; r < grid->view()->model()->rowCount(); ++r) {
            grid->setCurrentSourceRow(r);
            out << tab->rowValue(tab->currentRow(), "Subject").toString();
        }
        return out;
    }
    void select(ContactMailTab* tab, const QString& subject)
    {
        auto* grid = tab->findChild<GridView*>(QStringLiteral("gridPost"));
        for (int r = 0; r < grid->view()->model()->rowCount(); ++r) {
            grid->setCurrentSourceRow(r);
            if (tab->rowValue(tab->currentRow(), "Subject").toString() == subject) {
                // Moving the current row from code is not a click, so the click handler is called
                // here to show the letter. With equal subjects the first row wins.
                tab->gridPostClick();
                return;
            }
        }
        // FAIL() returns from this helper and marks the test failed, but the test body itself
        // continues.
        FAIL() << "no letter " << subject.toStdString();
    }
    QString shownText(ContactMailTab* tab)
    {
        // Trimming drops the line end that closes a letter's text, so tests can compare with the
        // bare words.
        return tab->findChild<QTextBrowser*>(QStringLiteral("reText"))->toPlainText().trimmed();
    }

    // Both folders are members, so they are removed with the fixture object, after TearDown has
    // closed everything that used them.
    QTemporaryDir store;
    QTemporaryDir dataHome;
    int contact = 0;
};

TEST_F(CardMailTest, ListsTheWholeEndDayAndTheFoldersKinds)
{
    const QDate today = QDate::currentDate();
    // At 23:30 on the last day of the period this letter would be lost if the end date were
    // compared as midnight.
    letter(QStringLiteral("late today"), QDateTime(today, QTime(23, 30)));
    // Despite its subject this letter lies two days ahead, at 00:05, outside the period until the
    // end date is moved below.
    letter(QStringLiteral("tomorrow"), QDateTime(today.addDays(2), QTime(0, 5)));
    letter(QStringLiteral("sent"), QDateTime(today, QTime(9, 0)), QByteArray(), QString(), 2);
    letter(QStringLiteral("too old"), QDateTime(today.addMonths(-2), QTime(9, 0)));
    ContactMailTab* tab = openMail();
    // The default period starts one month back, so the letter of two months ago is missing. The
    // newest comes first: 23:30 before 9:00.
    EXPECT_EQ(subjects(tab), (QStringList{QStringLiteral("late today"), QStringLiteral("sent")}));
    tab->setFolder(ContactMailTab::InboxFolder);
    EXPECT_EQ(subjects(tab), QStringList{QStringLiteral("late today")});
    tab->setFolder(ContactMailTab::SentFolder);
    EXPECT_EQ(subjects(tab), QStringList{QStringLiteral("sent")});

    // The begin date typed is kept; the end date for the program run.
    auto* begin = tab->findChild<QDateEdit*>(QStringLiteral("jvDeBegin"));
    auto* end = tab->findChild<QDateEdit*>(QStringLiteral("jvDeEnd"));
    begin->setDate(today.addMonths(-3));
    end->setDate(today.addDays(2));
    // setDate() does not move the focus, so the handler for leaving the field is called by hand.
    tab->jvDeEndExit();
    tab->setFolder(ContactMailTab::AllFolder);
    tab->bbPostAppleClick();
    // The period now runs from three months back to two days ahead. That takes in the letter two
    // months old and, as the last day counts whole, the one at 00:05, which makes four.
    EXPECT_EQ(subjects(tab).size(), 4);
    EXPECT_EQ(cardmail::loadPeriodBegin(), today.addMonths(-3));
    EXPECT_EQ(cardmail::mailPeriodEnd, today.addDays(2));
}

TEST_F(CardMailTest, MissingFileKeepsTheStoredBodyAndReloadEmptiesIt)
{
    const QDateTime now = QDateTime::currentDateTime();
    // This letter has a body in its row and no file, so the tab has to fall back on the row.
    letter(QStringLiteral("gone"), now, QByteArray(), QStringLiteral("stored body"));
    // The file and the row hold different texts on purpose, so the text on screen tells which of
    // the two was read.
    letter(QStringLiteral("kept"), now.addSecs(-60), eml(QStringLiteral("kept"), "text of the file\r\n"),
           QStringLiteral("old body"));
    ContactMailTab* tab = openMail();

    select(tab, QStringLiteral("gone"));
    EXPECT_TRUE(tab->mailFileMissing);
    EXPECT_EQ(shownText(tab), QStringLiteral("stored body"));
    // Reloading replaces the stored body with what the file gives. With no file that is nothing,
    // and the message about the finished update still appears.
    tab->pReloadClick();
    EXPECT_EQ(shownText(tab), QString());
    EXPECT_EQ(dialogs.messages().value(0), QStringLiteral("Обновление завершено."));

    // A letter whose file is there is read again from it.
    select(tab, QStringLiteral("kept"));
    // The row's text is shown even though the file exists; the file's text appears after the
    // reload.
    EXPECT_EQ(shownText(tab), QStringLiteral("old body"));
    tab->pReloadClick();
    EXPECT_EQ(shownText(tab), QStringLiteral("text of the file"));
}

TEST_F(CardMailTest, ReadMarksOnlyForLettersNotSent)
{
    const QDateTime now = QDateTime::currentDateTime();
    letter(QStringLiteral("in"), now);
    letter(QStringLiteral("out"), now.addSecs(-5), QByteArray(), QString(), 2);
    ContactMailTab* tab = openMail(ContactMailTab::SentFolder);
    auto* markRead = tab->findChild<QAction*>(QStringLiteral("pmReverseRead"));
    auto* markUnread = tab->findChild<QAction*>(QStringLiteral("pmUnreverseRead"));
    select(tab, QStringLiteral("out"));
    // The handler that runs before the popup opens sets which commands are visible, so it is
    // called again after every change of letter or mark.
    tab->pmGridPostPopup();
    EXPECT_FALSE(markRead->isVisible());
    EXPECT_FALSE(markUnread->isVisible());

    tab->setFolder(ContactMailTab::InboxFolder);
    select(tab, QStringLiteral("in"));
    tab->pmGridPostPopup();
    // Selecting the letter has not marked it as read, so the command to mark it is the one
    // offered.
    EXPECT_TRUE(markRead->isVisible());
    EXPECT_FALSE(markUnread->isVisible());
    tab->markAsRead(true);
    // A read mark is a row for the user and the letter in POST_POP3_READ. Marking as unread
    // deletes that row, so the count goes from 1 back to 0.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_POP3_READ where id_user = 1")).toInt(), 1);
    tab->pmGridPostPopup();
    EXPECT_FALSE(markRead->isVisible());
    EXPECT_TRUE(markUnread->isVisible());
    tab->markAsRead(false);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_POP3_READ")).toInt(), 0);
}

// The folders show their pictures; "Номер письма в базе" of the letters'
// menu tells a received letter's number and is not offered for a draft.
TEST_F(CardMailTest, FolderPicturesAndLetterNumber)
{
    const qint64 id = letter(QStringLiteral("in"), QDateTime::currentDateTime());
    ContactMailTab* tab = openMail();
    auto* folders = tab->findChild<QTreeWidget*>(QStringLiteral("TreeListFolder"));
    ASSERT_NE(folders, nullptr);
    // The iterator also visits nested folders, so a picture missing at a lower level fails the
    // test and names the folder.
    for (QTreeWidgetItemIterator it(folders); *it; ++it)
        EXPECT_FALSE((*it)->icon(0).isNull()) << (*it)->text(0).toStdString();

    auto* number = tab->findChild<QAction*>(QStringLiteral("pmNumber"));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->text(), QStringLiteral("Номер письма в базе"));
    select(tab, QStringLiteral("in"));
    tab->pmGridPostPopup();
    ASSERT_TRUE(number->isEnabled());
    number->trigger();
    // Comparing the whole list also proves that one message appeared and no more. Two spaces stand
    // before the number.
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Номер письма в базе  %1").arg(id)});

    // The drafts folder is empty here, and the command has to be disabled there after the popup
    // handler has run.
    tab->setFolder(ContactMailTab::DraftsFolder);
    tab->pmGridPostPopup();
    EXPECT_FALSE(number->isEnabled());
}

TEST_F(CardMailTest, DeletingRenamesTheFilesAndRemovesTheRows)
{
    const QDateTime now = QDateTime::currentDateTime();
    // The times fall from a to c, so with the newest first a and b stand in rows 0 and 1, the rows
    // selected below.
    const qint64 a = letter(QStringLiteral("a"), now, eml(QStringLiteral("a"), "A\r\n"));
    const qint64 b = letter(QStringLiteral("b"), now.addSecs(-5), eml(QStringLiteral("b"), "B\r\n"));
    letter(QStringLiteral("c"), now.addSecs(-10), eml(QStringLiteral("c"), "C\r\n"));
    run(QStringLiteral("insert into POST_POP3_ATTACHMENT (ShortFileName, ID_POSTDATABASE) values ('x.txt', %1), ('y.txt', %2)")
            .arg(a).arg(b));
    // All three letters get a read mark, so the count of 1 after the deletion shows that the mark
    // of c survived.
    run(QStringLiteral("insert into POST_POP3_READ (id_user, Guid) select 1, guid from POST_POP3"));
    ContactMailTab* tab = openMail();
    auto* grid = tab->findChild<GridView*>(QStringLiteral("gridPost"));
    QItemSelectionModel* selection = grid->view()->selectionModel();
    // The grid may already have a row selected, which would add to the two chosen here and spoil
    // the count.
    selection->clearSelection();
    for (int r : {0, 1})
        selection->select(grid->view()->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(tab->selectedRows().size(), 2);

    tab->pmDeleteUnClick();
    EXPECT_TRUE(dialogs.requests().isEmpty());   // the popup asks nothing
    const QDir dir(store.path());
    // A deleted letter keeps its file under a new name: 12.eml becomes DELETE_12.eml.
    for (qint64 id : {a, b}) {
        EXPECT_FALSE(dir.exists(QStringLiteral("%1.eml").arg(id)));
        EXPECT_TRUE(dir.exists(QStringLiteral("DELETE_%1.eml").arg(id)));
    }
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(Subject, ',') from POST_POP3")).toString(), QStringLiteral("c"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_POP3_ATTACHMENT")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_POP3_READ")).toInt(), 1);
    EXPECT_EQ(subjects(tab), QStringList{QStringLiteral("c")});

    // The tool bar's "Удалить" asks first; "Нет" keeps the letter.
    select(tab, QStringLiteral("c"));
    // The answer is queued before the click, because the question is asked and answered within the
    // call.
    dialogs.queueResult(Answer::No);
    tab->tbDeleteOrderClick();
    EXPECT_EQ(dialogs.texts().value(0), QStringLiteral("Вы уверены, что желаете удалить почтовое сообщение?"));
    EXPECT_EQ(subjects(tab), QStringList{QStringLiteral("c")});
    dialogs.queueResult(Answer::Yes);
    tab->tbDeleteOrderClick();
    EXPECT_TRUE(subjects(tab).isEmpty());
}

TEST_F(CardMailTest, DraftsAndFiledLetters)
{
    ContactMailTab* tab = openMail(ContactMailTab::DraftsFolder);
    tab->tbDeleteOrderClick();   // no drafts: nothing is asked, the user is told why
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Письмо не выбрано: удалять нечего.")});
    // The lists of messages and of all dialog texts are equal, so what appeared was a message and
    // not a question. Both are cleared before the next part.
    EXPECT_EQ(dialogs.messages(), dialogs.texts());
    dialogs.clear();

    // A filed (harvested) letter is deleted through DELETE_POST with its attachment.
    run(QStringLiteral("insert into POST_USER_SMTP (id_user, smtp_post_address) values (1, 'me@crm.ru')"));
    // A filed letter sits in POST_DATABASE and names its contact by id_contacts. POST_POP3 is
    // empty in this test, so whatever the tab lists comes from here.
    run(QStringLiteral("insert into POST_DATABASE (id_user, id_contacts, \"from\", \"to\", Subject, FromDateCreate, "
                       "ImageIndex, Body, guid) values (1, %1, 'a@x.ru', 'me@crm.ru', 'filed', now(), 1, 'b', '{F}')")
            .arg(contact));
    run(QStringLiteral("insert into POST_ATTACHMENT (id_postdatabase, shortfilename) select id, 'f.txt' from POST_DATABASE"));
    tab->setFolder(ContactMailTab::AllFolder);
    // Besides checking the list, subjects() leaves the filed letter current, and the forward and
    // the deletion below act on it.
    ASSERT_EQ(subjects(tab), QStringList{QStringLiteral("filed")});
    // Forwarding a filed letter lists no attachments.
    EXPECT_TRUE(tab->letterRequest(LetterOpenRequest::Forward).attachments.isEmpty());
    tab->pmDeleteUnClick();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_DATABASE")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_ATTACHMENT")).toInt(), 0);
}

TEST_F(CardMailTest, ReplyNewLetterAndDraftTexts)
{
    // The stored text has a CRLF between its lines, which the composed reply turns into a <div>.
    letter(QStringLiteral("plain"), QDateTime::currentDateTime(), QByteArray(), QStringLiteral("line one\r\nline two"));
    ContactMailTab* tab = openMail();
    select(tab, QStringLiteral("plain"));
    const LetterOpenRequest reply = tab->letterRequest(LetterOpenRequest::Reply);
    EXPECT_EQ(reply.from, QStringLiteral("a@x.ru"));
    // An empty signature leaves no trace: the separator follows straight after the three line
    // breaks. With a signature, as in the next check, the signature and one more break come before
    // it.
    EXPECT_EQ(composeLetterHtml(reply, QString()),
              QStringLiteral("<br><br><br>---------<br>RE:<br>line one<div>line two"));
    EXPECT_EQ(composeLetterHtml(reply, QStringLiteral("<b>Sig</b>")),
              QStringLiteral("<br><br><br><b>Sig</b><br>---------<br>RE:<br>line one<div>line two"));
    // An HTML letter keeps its markup.
    LetterOpenRequest html = reply;
    // The line break between a and b would become a <div> in plain text; within an HTML body it
    // has to stay a line break.
    html.body = QStringLiteral("<html><body><p>a\nb</p></body></html>");
    EXPECT_TRUE(composeLetterHtml(html, QString()).endsWith(QStringLiteral("<p>a\nb</p></body></html>")));
    // A new letter takes nothing from the selected one: line breaks, then the signature.
    EXPECT_EQ(composeLetterHtml(tab->letterRequest(LetterOpenRequest::NewLetter), QStringLiteral("S")),
              QStringLiteral("<br><br><br>S"));

    // The draft's body already ends with the signature S, as it would after being saved from the
    // composer.
    run(QStringLiteral("insert into POST_DRAFT (id_user, \"to\", Subject, Body) values (1, 'a@x.ru', 'd', 'draft<br><br><br>S')"));
    tab->setFolder(ContactMailTab::DraftsFolder);
    const LetterOpenRequest draft = tab->letterRequest(LetterOpenRequest::NewLetter);
    // In the drafts folder a request for a new letter carries the current draft with its id. The
    // text is then used as stored, and the signature is not added a second time.
    EXPECT_GT(draft.draftId, 0);
    EXPECT_EQ(composeLetterHtml(draft, QStringLiteral("S")), QStringLiteral("draft<br><br><br>S"));
}

TEST_F(CardMailTest, ForwardWritesAttachmentsUnderTheirBaseNames)
{
    // The attachment's name contains a path, both in the file and in its row. The copy written for
    // forwarding must be called x and stay within the forward folder.
    const qint64 id = letter(QStringLiteral("fw"), QDateTime::currentDateTime(),
                             eml(QStringLiteral("fw"), "see\r\n", "../../x", "payload"), QStringLiteral("see"));
    run(QStringLiteral("insert into POST_POP3_ATTACHMENT (ShortFileName, ID_POSTDATABASE) values ('../../x', %1)").arg(id));
    ContactMailTab* tab = openMail();
    select(tab, QStringLiteral("fw"));
    const LetterOpenRequest first = tab->letterRequest(LetterOpenRequest::Forward);
    ASSERT_EQ(first.attachments.size(), 1);
    const QFileInfo file(first.attachments.first());
    EXPECT_EQ(file.fileName(), QStringLiteral("x"));
    // section() with 0 and -2 drops the last part of the path, so /d/fwd/1 gives /d/fwd. The file
    // thus lies exactly one folder below the forward folder.
    EXPECT_EQ(file.absoluteDir().absolutePath().section(QLatin1Char('/'), 0, -2),
              QDir(ContactMailTab::forwardFolder()).absolutePath());
    QFile f(file.filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file helper encodes the content in base64, so reading back the plain word shows that it
    // was decoded.
    EXPECT_EQ(f.readAll(), QByteArray("payload"));
    // Each forward gets a folder of its own.
    EXPECT_NE(QFileInfo(tab->letterRequest(LetterOpenRequest::Forward).attachments.value(0)).absolutePath(),
              file.absolutePath());
}

// Two attachments of one name are both forwarded, each with its own content.
TEST_F(CardMailTest, ForwardKeepsTwoAttachmentsOfOneName)
{
    QByteArray file = eml(QStringLiteral("two"), "see\r\n", "r.txt", "first");
    // The closing marker is replaced by a separator, a second part and a new closing marker. That
    // part declares no base64, so its content is the plain word, and the line end before the
    // marker belongs to the marker.
    file.replace("--b1--", "--b1\r\nContent-Type: application/octet-stream; name=\"r.txt\"\r\n"
                           "Content-Disposition: attachment; filename=\"r.txt\"\r\n\r\nsecond\r\n--b1--");
    const qint64 id = letter(QStringLiteral("two"), QDateTime::currentDateTime(), file, QStringLiteral("see"));
    // One arg() call fills both places of %1, so the two rows belong to the same letter.
    run(QStringLiteral("insert into POST_POP3_ATTACHMENT (ShortFileName, ID_POSTDATABASE) values ('r.txt', %1), "
                       "('r.txt', %1)").arg(id));
    ContactMailTab* tab = openMail();
    select(tab, QStringLiteral("two"));
    QStringList contents;
    for (const QString& path : tab->letterRequest(LetterOpenRequest::Forward).attachments) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        contents << QFileInfo(path).fileName() + QLatin1Char('=') + QString::fromLatin1(f.readAll());
    }
    // The first file keeps its name, and the second gets a number before the extension. Pairing
    // each name with its content would reveal a copy that overwrote the other.
    EXPECT_EQ(contents, QStringList({QStringLiteral("r.txt=first"), QStringLiteral("r (2).txt=second")}));
}

// The mail tab's button starts the main window's background harvest after
// the user's yes, and only then.
TEST_F(CardMailTest, TheCheckButtonStartsTheBackgroundHarvest)
{
    // The harvest service hangs on the main window and has to be installed before the button is
    // used.
    installHarvestServices(MainWindow::instance());
    MailCheckService* harvest = MailCheckService::of(MainWindow::instance());
    ASSERT_TRUE(harvest);
    ContactMailTab* tab = openMail();
    auto* button = tab->findChild<QToolButton*>(QStringLiteral("tbCheckPost"));
    ASSERT_TRUE(button);
    dialogs.queueResult(Answer::No);
    button->click();
    // The question goes on with a date, so its beginning is compared.
    EXPECT_TRUE(dialogs.texts().value(0).startsWith(QStringLiteral("Вы уверены, что желаете произвести проверку с даты")));
    EXPECT_FALSE(harvest->harvestRunning());
    // The spy is connected before the click, so the finishing signal cannot be missed however
    // quickly the harvest ends.
    QSignalSpy done(harvest, &MailCheckService::harvestFinished);
    dialogs.queueResult(Answer::Yes);
    button->click();
    EXPECT_TRUE(harvest->harvestRunning());
    // Waiting for the end keeps the background work from running on into TearDown, which deletes
    // the main window. The test asks that the harvest finishes, not that it fetches a letter.
    ASSERT_TRUE(done.wait(testwait::hungMs));
}

TEST_F(CardMailTest, LetterBrowserRunsNoScriptAndFetchesNothing)
{
    // If the script ran, it would write RAN into the text. The picture's address points to the
    // local machine, so the test does not depend on an outside server.
    letter(QStringLiteral("bad"), QDateTime::currentDateTime(), QByteArray(),
           QStringLiteral("<html><body><script>document.write('RAN')</script>"
                          "<img src=\"http://127.0.0.1:9/p.png\">visible</body></html>"));
    ContactMailTab* tab = openMail();
    select(tab, QStringLiteral("bad"));
    auto* browser = tab->findChild<LetterBrowser*>(QStringLiteral("reText"));
    EXPECT_FALSE(browser->toPlainText().contains(QStringLiteral("RAN")));
    // An invalid QVariant means that the browser supplies no data for the picture.
    EXPECT_FALSE(browser->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("http://127.0.0.1:9/p.png"))).isValid());
    EXPECT_FALSE(browser->openExternalLinks());
}

TEST_F(CardMailTest, MailButtonsFollowTheAccountsAndDropDuplicateRows)
{
    // SetUp has already added a row with UseSmtp 1 for this user. This second one is newer and
    // switched off, so the result depends on which of the two is kept.
    run(QStringLiteral("insert into CONSTANTS_SMTP (UserName, Host, Port, id_user, UseSmtp) values ('new', 'h', '25', 1, 0)"));
    ContactCardWindow::openCard(contact);
    // The older row went; the newer one is switched off.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(UserName, ',') from CONSTANTS_SMTP")).toString(), QStringLiteral("new"));
    ContactMailTab* tab = openMail();
    // isHidden() reports the button's own state. isVisible() would also be false whenever a parent
    // is not on screen.
    EXPECT_TRUE(tab->findChild<QToolButton*>(QStringLiteral("tbNewLetter"))->isHidden());
    EXPECT_FALSE(tab->findChild<QToolButton*>(QStringLiteral("tbNoSort"))->isHidden());

    // A user who does not write mail gets no buttons, and no row goes.
    run(QStringLiteral("update tUser set postWrite = 0 where id_user = 1"));
    run(QStringLiteral("insert into CONSTANTS_SMTP (UserName, Host, Port, id_user, UseSmtp) values ('x', 'h', '25', 1, 1)"));
    // The open card is closed so that the next one is built with the changed right to write mail.
    ContactCardWindow::freeCard(false);
    tab = openMail();
    EXPECT_TRUE(tab->findChild<QToolButton*>(QStringLiteral("tbNoSort"))->isHidden());
    // The rows are new and x: the duplicate is left alone when the user may not write mail.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CONSTANTS_SMTP")).toInt(), 2);
}

// An account that cannot send hides the sending commands and the tab says
// what it lacks; mending it in the mail-client window shows them in the open
// card at once, without reopening it.
TEST_F(CardMailTest, SendingCommandsFollowTheAccountAndSayWhatItLacks)
{
    // A name made of a blank counts as not given, just like an empty one.
    run(QStringLiteral("update CONSTANTS_SMTP set UserName = ' '"));
    ContactMailTab* tab = openMail();
    const char* const sending[] = {"tbNewLetter", "tbSend", "tbResent", "tbSignature"};
    auto* why = tab->findChild<QLabel*>(QStringLiteral("lblSendProblem"));
    ASSERT_TRUE(why);
    for (const char* name : sending)
        EXPECT_TRUE(tab->findChild<QToolButton*>(QLatin1String(name))->isHidden()) << name;
    EXPECT_FALSE(why->isHidden());
    // The message names the missing field with its caption. Further text may follow, so the
    // beginning is compared.
    EXPECT_TRUE(why->text().startsWith(QStringLiteral("В учётной записи SMTP не указано: «Имя пользователя»."))) << why->text().toStdString();

    MailClientSettingsDialog settings;
    // The dialog is never shown, so its preparation is called directly. It has to come before the
    // user name is set, or the loaded settings would replace the text.
    settings.prepareOnShow();
    settings.findChild<QLineEdit*>(QStringLiteral("edSmtpUser"))->setText(QStringLiteral("crm"));
    ASSERT_TRUE(settings.bbYesClick()) << dialogs.texts().join('|').toStdString();
    // The same tab object is checked again without reopening the card, so saving the settings must
    // have reached it.
    for (const char* name : sending)
        EXPECT_FALSE(tab->findChild<QToolButton*>(QLatin1String(name))->isHidden()) << name;
    EXPECT_TRUE(why->isHidden());
    // Neither the missing name nor the saving brought up a message; the label alone reported the
    // problem.
    EXPECT_EQ(dialogs.messages(), QStringList());
}

// A card closed before its mail tab was shown keeps the period: the next card
// opens its mail tab on the last month up to today, where a letter from the
// contact's address written in other letter case is listed.
TEST_F(CardMailTest, TheMailTabOpensOnTheLastMonthAfterACardClosedElsewhere)
{
    const QDate today = QDate::currentDate();
    run(QStringLiteral("update Contacts set email = 'Ivan.Petrov@Example.COM' where id_contacts = %1").arg(contact));
    db::Query q(conn, QStringLiteral("insert into POST_POP3 (id_user, \"from\", \"to\", Subject, guid, ImageIndex, FromDateCreate) "
                                     "values (1, 'ivan.petrov@example.com', 'me@crm.ru', 'mixed case', :@g, 1, :@w)"));
    q.bind(QStringLiteral("g"), mail::newGuid()).bind(QStringLiteral("w"), QDateTime(today.addDays(-3), QTime(12, 0))).execSQL();
    // This card is opened and closed without its mail page being made current, so its date fields
    // were never put to use. Closing it must not overwrite the end of the period with something
    // else.
    ContactCardWindow::openCard(contact);
    ContactCardWindow::freeCard(false);
    QApplication::processEvents();
    EXPECT_EQ(cardmail::mailPeriodEnd, today);
    ContactMailTab* tab = openMail();
    // SetUp removed the stored begin date, so the default of one month back applies. The letter is
    // three days old and falls within it.
    EXPECT_EQ(tab->findChild<QDateEdit*>(QStringLiteral("jvDeBegin"))->date(), today.addMonths(-1));
    EXPECT_EQ(tab->findChild<QDateEdit*>(QStringLiteral("jvDeEnd"))->date(), today);
    EXPECT_EQ(subjects(tab), QStringList{QStringLiteral("mixed case")});
}

} // namespace

// The unsorted-mail window's double click: the contact's card comes forward
// on its mail tab, all folders, with the letter chosen and shown.
TEST_F(CardMailTest, UnsortedMailOpensTheCardOnTheLetter)
{
    const QDate today = QDate::currentDate();
    // The wanted letter is neither the newest nor the oldest, so a choice that merely took the
    // first or last row would fail.
    letter(QStringLiteral("first"), QDateTime(today, QTime(9, 0)), QByteArray(), QStringLiteral("один"));
    const qint64 second = letter(QStringLiteral("second"), QDateTime(today, QTime(10, 0)), QByteArray(), QStringLiteral("два"));
    letter(QStringLiteral("sent"), QDateTime(today, QTime(11, 0)), QByteArray(), QStringLiteral("три"), 2);
    ContactMailTab* tab = openMail(ContactMailTab::SentFolder);
    ContactCardWindow* card = ContactCardWindow::instance();
    auto* tabs = card->findChild<QTabWidget*>(QStringLiteral("tabsheetContactsPlus"));
    // The card starts on another page with the sent folder chosen, where the received letter is
    // not listed. Page, folder and row must all change for the checks below to hold.
    tabs->setCurrentIndex(0);

    // The link is a static function on the window class that the card's side fills in, so it is
    // checked for being set before it is called.
    installCardLetterLink();
    ASSERT_TRUE(UnsortedMailWindow::showLetterOnCard);
    // The window refers to a letter by its guid, while letter() returns the row's id, so the guid
    // is looked up.
    const QString guid = scalar(QStringLiteral("select guid from POST_POP3 where id = %1").arg(second)).toString();
    EXPECT_TRUE(UnsortedMailWindow::showLetterOnCard(contact, guid));
    EXPECT_EQ(tabs->currentWidget()->objectName(), QStringLiteral("tabsheetContactsAdditional"));
    EXPECT_EQ(tab->currentFolder(), int(ContactMailTab::AllFolder));
    EXPECT_EQ(tab->rowValue(tab->currentRow(), "Subject").toString(), QStringLiteral("second"));
    EXPECT_EQ(shownText(tab), QStringLiteral("два"));

    // A letter the card's list does not hold leaves the window open.
    EXPECT_FALSE(UnsortedMailWindow::showLetterOnCard(contact, mail::newGuid()));
    // The link is static and would stay set for later tests in the same process.
    UnsortedMailWindow::showLetterOnCard = nullptr;
}
