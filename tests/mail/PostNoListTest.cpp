/*
 * Tests the window that lists received letters, ties them to contacts by address, deletes them,
 * marks them read and saves their attachments, and also the decodings of the letter viewer. Most
 * tests put rows straight into POST_POP3, some with a letter file beside them; one receives its
 * letter over POP3. The window is then opened, a view button reads the list, and the grid's model
 * is compared with the expected order. The helpers that read the grid need window() first, and
 * answers to a question are queued before the click that asks it.
 */
#include "platform/widgets/DateCodec.h"
#include "mail/LetterParse.h"
#include "mail/LetterText.h"
#include "mail/MailStore.h"
#include "mail/Pop3Receive.h"
#include "mail/UnsortedMailWindow.h"
#include "mail/LetterViewerDialog.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "tests/mail/MailFixture.h"
#include "tests/support/ScriptedDialogs.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>

using namespace mail;

namespace {

// Fixture with two contacts: one with two addresses in mixed letter case, one with only a dash.
// The dialogs object lives as long as the test, so a test clears it before it counts messages.
class PostNoList : public MailTest {
protected:
    void SetUp() override
    {
        MailTest::SetUp();
        // The argument is the POP3 port. The test that really receives calls this again with its
        // server's port.
        setAccount(1);
        conn.exec(QStringLiteral("alter table Contacts add column email varchar(250)"));
        // POST_FIELD names the contact columns that are searched for addresses. Without this row
        // no letter would belong to a contact.
        conn.exec(QStringLiteral("insert into POST_FIELD (Field) values ('email')"));
        contact = insertContact({{"email", "a@x.ru, B@y.ru"}});
        // A letter from "-" must not be tied to this contact, though the texts agree once trimmed.
        dash = insertContact({{"email", " - "}});
    }
    void TearDown() override
    {
        // The window goes before the base class takes its environment down.
        if (UnsortedMailWindow::instance())
            delete UnsortedMailWindow::instance();
        MailTest::TearDown();
    }
    // A store row dated `when` (and its file when `text` is given).
    qint64 letter(const QString& from, const QDateTime& when, const QByteArray& text = QByteArray(),
                  const QString& to = QStringLiteral("me@crm.ru"))
    {
        // Sender and subject share one parameter. "from" and "to" are reserved words of SQL and
        // need the quotes. The returned id also names the letter's file.
        db::Query q(conn, QStringLiteral(
            "insert into POST_POP3 (id_user, \"from\", \"to\", Subject, guid, ImageIndex, FromDateCreate) "
            "values (1, :@from, :@to, :@from, :@guid, 1, :@when) returning id"));
        q.bind(QStringLiteral("from"), from).bind(QStringLiteral("to"), to).bind(QStringLiteral("guid"), newGuid())
            .bind(QStringLiteral("when"), when).open();
        const qint64 id = q.fieldByName(QStringLiteral("id")).toLongLong();
        // Tests for null, not for empty: the default argument writes no file, while an empty but
        // non-null text would still write one.
        if (!text.isNull())
            writeLetterFile(store.path() + QLatin1Char('/'), id, text);
        return id;
    }
    // The contact in a folder the user may open, and the main window on the company database.
    void fileInMainWindow(int contactId)
    {
        db::Query folder(conn, QStringLiteral("insert into tree (name, id_parent, id_user, IntSort) "
                                              "values ('Клиенты', 1, 1, 0) returning id_tree"));
        folder.open();
        const int idTree = folder.fieldByName(QStringLiteral("id_tree")).toInt();
        // Opens the folder to role 1; the row linking the contact to the folder follows.
        conn.exec(QStringLiteral("insert into tTreeDen (id_tree, id_role, Den, ReadOnly) values (%1, 1, 1, 0)").arg(idTree));
        conn.exec(QStringLiteral("insert into linksTreeContacts (id_contacts, id_tree) values (%1, %2)").arg(contactId).arg(idTree));
        // The database is chosen in the list first; the branch limit, the table and the tree are
        // read after that.
        main->openDatabaseList();
        main->lcDB->setCurrentIndex(main->lcDB->findText(baseName));
        main->readBigBranchLimit();
        main->restructureTable();
        main->refreshTree();
    }
    // Opens the window and keeps its grid, which shownFrom() and currentFrom() use without a null
    // check.
    UnsortedMailWindow* window()
    {
        UnsortedMailWindow* w = UnsortedMailWindow::mmPostNoListClick();
        grid = w->findChild<GridView*>(QStringLiteral("gridPost"));
        return w;
    }
    // The senders in the order of the source model. The cast is unchecked, so the grid's model has
    // to be a db::ResultModel.
    QStringList shownFrom()
    {
        QStringList out;
        auto* m = static_cast<db::ResultModel*>(grid->sourceModel());
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->value(r, QStringLiteral("from")).toString();
        return out;
    }
    // Uses the source row, so the row number fits the model it is read from.
    QString currentFrom()
    {
        auto* m = static_cast<db::ResultModel*>(grid->sourceModel());
        return m->value(grid->currentSourceRow(), QStringLiteral("from")).toString();
    }
    ScriptedDialogs dialogs;
    int contact = 0;
    int dash = 0;
    GridView* grid = nullptr;
};

// Set once when the program starts. Taking seconds or an hour off 23:59 stays within today, so the
// letters keep a known order, newest first.
const QDateTime todayLate(QDate::currentDate(), QTime(23, 59));

} // namespace

// A letter belongs to a contact when its address is a whole member of the
// contact's list, whatever the letter case; "-", tails and patterns hold nothing.
TEST_F(PostNoList, LettersBelongToWholeAddressesOfAContact)
{
    // Either the sender or the recipient may match, and spaces around an address don't count. A
    // tail such as "y.ru", the SQL pattern signs "%" and "_" and the whole list as one text must
    // find nothing.
    const struct {
        const char* from;
        const char* to;
        bool found;
    } cases[] = {
        {"b@y.ru", "me@crm.ru", true},
        {"me@crm.ru", " A@X.RU ", true},
        {"-", "-", false},
        {"y.ru", "", false},
        {"@y.ru", "", false},
        {"%", "_", false},
        {"a@x.ru, B@y.ru", "", false},
    };
    // 0 stands for no contact.
    for (const auto& c : cases)
        EXPECT_EQ(findLetterContact(conn, QString::fromUtf8(c.from), QString::fromUtf8(c.to)), c.found ? contact : 0)
            << c.from << " " << c.to;

    // Four letters: one of the contact, one with a dash, one from a stranger as the newest, and
    // one three months old that no view below shows.
    letter(QStringLiteral("b@y.ru"), todayLate.addSecs(-3600));
    letter(QStringLiteral("-"), todayLate.addDays(-1));
    letter(QStringLiteral("stranger@z.ru"), todayLate);
    letter(QStringLiteral("old@z.ru"), todayLate.addMonths(-3));
    UnsortedMailWindow* w = window();
    w->tbNoSortClick();
    EXPECT_EQ(shownFrom(), QStringList({QStringLiteral("stranger@z.ru"), QStringLiteral("-")}));
    w->tbFullListClick();
    // The full list adds the contact's letter but not the one three months old.
    EXPECT_EQ(shownFrom(), QStringList({QStringLiteral("stranger@z.ru"), QStringLiteral("b@y.ru"), QStringLiteral("-")}));
    EXPECT_TRUE(w->findChild<QLabel*>(QStringLiteral("lblDate"))->text().endsWith(
        datecodec::dateText(QDate::currentDate())));

    dialogs.clear();
    // Rows count from 0, so this is the third letter of the full list, the one without a contact.
    grid->setCurrentSourceRow(2);   // "-"
    w->gridPostDblClick();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Данное письмо не связано ни с одним контактом.")});

    // Without an e-mail field no letter belongs to anybody.
    conn.exec(QStringLiteral("delete from POST_FIELD"));
    w->tbNoSortClick();
    EXPECT_EQ(shownFrom(), QStringList({QStringLiteral("stranger@z.ru"), QStringLiteral("b@y.ru"), QStringLiteral("-")}));
}

// Deleting the first row focuses the new first row, a middle row the row
// above; the letter's read and attachment rows go with it, its file stays.
TEST_F(PostNoList, DeletingKeepsTheFocusNearAndTheFilesStay)
{
    // Each letter is a minute older than the one before, so s0 is at the top and s3 below s2.
    for (int i = 0; i < 4; ++i)
        letter(QStringLiteral("s%1@z.ru").arg(i), todayLate.addSecs(-60 * i),
               QStringLiteral("From: s%1@z.ru\r\n\r\nbody\r\n").arg(i).toUtf8());
    // Two days older than the rest, so it is the last row. It also gets an attachment row, to see
    // it deleted along with the letter.
    const qint64 doomed = letter(QStringLiteral("s9@z.ru"), todayLate.addDays(-2), "From: s9@z.ru\r\n\r\nbody\r\n");
    conn.exec(QStringLiteral("insert into POST_POP3_ATTACHMENT (ShortFileName, ID_POSTDATABASE) values ('a.txt', %1)").arg(doomed));
    UnsortedMailWindow* w = window();
    w->tbFullListClick();
    dialogs.clear();
    // Rows are renumbered after each deletion. Once s0 is gone, row 2 is s3, and its deletion
    // moves the focus to s2 in row 1. Row 2 is then s9, and deleting it leads to s2 again.
    const struct {
        int row;
        const char* focusAfter;
    } cases[] = {{0, "s1@z.ru"}, {2, "s2@z.ru"}, {2, "s2@z.ru"}};
    // s0..s3, s9: delete s0 (first), then s3 (middle: above is s2), then s9.
    for (const auto& c : cases) {
        grid->setCurrentSourceRow(c.row);
        // Queued before the click, because the deletion asks for confirmation while
        // pmDeleteClick() runs.
        dialogs.queueResult(Answer::Ok);
        w->pmDeleteClick();
        EXPECT_EQ(currentFrom(), QString::fromUtf8(c.focusAfter));
    }
    EXPECT_EQ(shownFrom(), QStringList({QStringLiteral("s1@z.ru"), QStringLiteral("s2@z.ru")}));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_POP3_ATTACHMENT where ID_POSTDATABASE = %1").arg(doomed)).toInt(), 0);
    // Deleting works on the database only; the letter's file is left in the store.
    EXPECT_TRUE(QFile::exists(letterFilePath(store.path() + QLatin1Char('/'), doomed)));
    // Cancel deletes nothing.
    dialogs.queueResult(Answer::Cancel);
    w->pmDeleteClick();
    EXPECT_EQ(shownFrom().size(), 2);
}

// Showing a letter parses it once from its file; marking it read moves it
// out of "Новые".
TEST_F(PostNoList, ShowingParsesTheLetterAndMarkingReadEmptiesNew)
{
    // letter() stores the sender, the dates and the like but no body, so a Body found later must
    // come from the file.
    const qint64 id = letter(QStringLiteral("b@y.ru"), todayLate.addSecs(-60),
                             makeLetter(QStringLiteral("B@y.ru"), QStringLiteral("me@crm.ru"), QStringLiteral("Hi"),
                                        QStringLiteral("Thu, 9 May 2024 12:00:00 +0300"), QStringLiteral("<m@y>"),
                                        "Line one\r\nLine two\r\n"));
    conn.exec(QStringLiteral("update CONSTANTS_POP3 set OnlyCurrentUser = 0"));
    UnsortedMailWindow* w = window();
    w->tbNewClick();
    ASSERT_EQ(shownFrom().size(), 1);
    // Opening the list was enough: the letter in focus was parsed and its text stored, line ends
    // included.
    EXPECT_EQ(scalar(QStringLiteral("select Body from POST_POP3 where id = %1").arg(id)).toString(),
              QStringLiteral("Line one\r\nLine two\r\n"));
    EXPECT_TRUE(w->findChild<QTextBrowser*>(QStringLiteral("HTMLViewer"))->toPlainText().contains(QStringLiteral("Line two")));
    w->pmMarkReadClick();
    EXPECT_TRUE(shownFrom().isEmpty());
    // Being read is a row of its own for the user, not a mark on the letter.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_POP3_READ where id_user = 1")).toInt(), 1);
}

// Attachments: a name with a path is saved under its base name in the
// chosen folder; a missing letter file stores nothing and names the file.
TEST_F(PostNoList, AttachmentsAreSavedInsideTheChosenFolder)
{
    // The attachment's name climbs two folders up. Joined as it stands to the chosen folder, it
    // would leave that folder.
    const QByteArray text = "From: b@y.ru\r\nSubject: att\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
                            "--B\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"../../x.txt\"\r\n\r\n"
                            "secret\r\n--B--\r\n";
    const qint64 id = letter(QStringLiteral("b@y.ru"), todayLate, text);
    // Fills the attachment rows from the letter's file; the list in the window would be empty
    // without it.
    ASSERT_TRUE(reparseStoredLetter(conn, store.path() + QLatin1Char('/'), id, QString()));
    UnsortedMailWindow* w = window();
    w->tbFullListClick();
    auto* list = w->findChild<QListWidget*>(QStringLiteral("lvAttachment"));
    ASSERT_EQ(list->count(), 1);
    QTemporaryDir target;
    // Two levels below the temporary folder, so that even a file saved under the full name
    // "../../x.txt" would land inside it, where the check below looks.
    const QString inner = target.path() + QStringLiteral("/a/b");
    ASSERT_TRUE(QDir().mkpath(inner));
    const QString saved = w->saveAttachment(list->item(0), inner);
    EXPECT_EQ(saved, inner + QStringLiteral("/x.txt"));
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().trimmed(), QByteArray("secret"));
    // target/a/b/../../x.txt is target/x.txt, the place where the file must not turn up.
    EXPECT_FALSE(QFile::exists(target.path() + QStringLiteral("/x.txt")));

    // With the stored content gone, the attachment can only be taken from the letter's file, which
    // is removed next.
    conn.exec(QStringLiteral("update POST_POP3_ATTACHMENT set POST = null"));
    QFile::remove(letterFilePath(store.path() + QLatin1Char('/'), id));
    dialogs.clear();
    EXPECT_TRUE(w->saveAttachment(list->item(0), inner).isEmpty());
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages().first().contains(letterFilePath(store.path() + QLatin1Char('/'), id)));
    // The failed attempt must not leave an empty content in place of NULL.
    EXPECT_TRUE(scalar(QStringLiteral("select POST from POST_POP3_ATTACHMENT")).isNull());
}

// End to end: a letter received over POP3 from a contact's second address
// shows under "Новые" and its double click leads the main window to that
// contact (whose card the main window then opens).
TEST_F(PostNoList, AReceivedLetterOfAContactShowsUnderNew)
{
    DovecotServer server;
    server.putLetter(1, makeLetter(QStringLiteral("Boss <b@Y.ru>"), QStringLiteral("me@crm.ru"), QStringLiteral("Заказ"),
                                   QDateTime::currentDateTime().toString(Qt::RFC2822Date), QStringLiteral("<e2e@y.ru>"),
                                   "Please call.\r\n"));
    setAccount(server.port());
    conn.exec(QStringLiteral("update CONSTANTS_POP3 set OnlyCurrentUser = 0"));
    // The contact needs a folder that the user may open, or the double click could not lead the
    // main window to it.
    fileInMainWindow(contact);
    ASSERT_EQ(receive(), Pop3Receiver::Completed) << server.log().toStdString();
    UnsortedMailWindow* w = window();
    w->tbNewClick();
    // The address is stored without the display name and with its letter case as received.
    ASSERT_EQ(shownFrom(), QStringList{QStringLiteral("b@Y.ru")});
    auto* m = static_cast<db::ResultModel*>(grid->sourceModel());
    EXPECT_EQ(m->value(0, QStringLiteral("id_contacts")).toInt(), contact);
    EXPECT_EQ(m->value(0, QStringLiteral("body")).toString(), QStringLiteral("Please call.\r\n"));
    w->gridPostDblClick();
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(main->gridContactId(), contact);
}

// "Связать с контактом" puts the sender of an unsorted letter into the e-mail
// field of the contact focused in the main window: the letter, and the next
// one from that address in any letter case, belong to the contact.
TEST_F(PostNoList, AnUnsortedLetterIsLinkedToTheFocusedContact)
{
    // Set in the tests that go on to use the view of new letters.
    conn.exec(QStringLiteral("update CONSTANTS_POP3 set OnlyCurrentUser = 0"));
    const int petrov = insertContact({{"email", "p@old.ru"}});
    fileInMainWindow(petrov);
    // The link goes to the contact focused in the main window, so the focus is set and checked
    // before the letter is touched.
    main->findIdContacts(petrov);
    ASSERT_EQ(main->gridContactId(), petrov);

    letter(QStringLiteral("Ivan.Petrov@Example.COM"), todayLate.addSecs(-60));
    UnsortedMailWindow* w = window();
    w->tbNoSortClick();
    ASSERT_EQ(shownFrom(), QStringList{QStringLiteral("Ivan.Petrov@Example.COM")});
    EXPECT_TRUE(w->findChild<QAction*>(QStringLiteral("pmLinkContact")));
    dialogs.clear();
    // Refused first: the question names the address and the contact, and the letter stays in the
    // list.
    dialogs.queueResult(Answer::No);
    w->pmLinkContactClick();
    EXPECT_EQ(dialogs.texts().value(0), QStringLiteral("Добавить адрес Ivan.Petrov@Example.COM в почтовое поле контакта № %1?").arg(petrov));
    EXPECT_EQ(shownFrom().size(), 1);
    dialogs.queueResult(Answer::Yes);
    w->pmLinkContactClick();
    EXPECT_TRUE(shownFrom().isEmpty());
    // The new address is added behind the old one with ", " and keeps its letter case; the
    // comparison is what ignores case.
    EXPECT_EQ(scalar(QStringLiteral("select email from Contacts where id_contacts = %1").arg(petrov)).toString(),
              QStringLiteral("p@old.ru, Ivan.Petrov@Example.COM"));
    EXPECT_EQ(findLetterContact(conn, QStringLiteral(" ivan.petrov@example.com "), QString()), petrov);
    // The second letter gets no link of its own. Both must show the contact, because it is found
    // through the address.
    letter(QStringLiteral("ivan.petrov@example.com"), todayLate.addSecs(-30));
    w->tbNewClick();
    auto* m = static_cast<db::ResultModel*>(grid->sourceModel());
    ASSERT_EQ(m->rowCount(), 2);
    for (int r = 0; r < 2; ++r)
        EXPECT_EQ(m->value(r, QStringLiteral("id_contacts")).toInt(), petrov) << r;

    // A letter without an address links nothing, and says why.
    letter(QStringLiteral("-"), todayLate);
    w->tbNoSortClick();
    ASSERT_EQ(shownFrom(), QStringList{QStringLiteral("-")});
    dialogs.clear();
    w->pmLinkContactClick();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("В письме нет адреса, который можно связать с контактом.")});
    EXPECT_EQ(scalar(QStringLiteral("select email from Contacts where id_contacts = %1").arg(petrov)).toString(),
              QStringLiteral("p@old.ru, Ivan.Petrov@Example.COM"));
}

// The viewer's decodings read the shown text's Windows-1251 bytes again as
// UTF-8 or KOI8-R; "Исходная" shows the letter as it came.
TEST_F(PostNoList, TheViewerSwitchesDecodings)
{
    const QString word = QStringLiteral("Привет, мир");
    // Pairs the charset a letter was really written in with the button that must repair it. The
    // buttons are held as pointers to members, so one loop serves both.
    const struct {
        const char* charset;
        void (LetterViewerDialog::*button)();
    } cases[] = {{"UTF-8", &LetterViewerDialog::tbUtfClick}, {"KOI8-R", &LetterViewerDialog::tbKoiClick}};
    for (const auto& c : cases) {
        LetterViewerDialog viewer;
        // Builds what a reader sees when the charset is wrong: the word's bytes in the real
        // charset, read as Windows-1251.
        const QString garbled = decodeBytes(encodeText(word, c.charset), QStringLiteral("WINDOWS-1251"));
        // Both are set: the browser shows the text, and tbSourceClick() below has to bring the
        // undecoded one back.
        viewer.sourceHtml = garbled;
        viewer.setLetterHtml(garbled);
        (viewer.*c.button)();
        EXPECT_EQ(viewer.browser()->toPlainText(), word) << c.charset;
        viewer.tbSourceClick();
        EXPECT_EQ(viewer.browser()->toPlainText(), garbled) << c.charset;
    }
    // The byte order mark at the start is dropped, and the line break becomes a div.
    EXPECT_EQ(prepareLetterHtml(QStringLiteral("\xFEFFline 1\r\nline 2"), QString()), QStringLiteral("line 1<div>line 2"));
}

// A long list shows its first block at once; the rest is appended while
// the window is idle, in the statement's order, and a letter past the first
// block is found again after a change reads the list anew.
TEST_F(PostNoList, ALongListShowsItsFirstRowsAndAppendsTheRest)
{
    constexpr int kLetters = 6000;
    // g / 3 is an integer division, so letters share their times: g = 1 and 2 stand at midnight,
    // 3, 4 and 5 one second earlier. Only a second sort key gives them a fixed order.
    conn.exec(QStringLiteral("insert into POST_POP3 (id_user, \"from\", \"to\", Subject, guid, ImageIndex, FromDateCreate) "
                             "select 1, 'stranger' || g || '@z.ru', 'me@crm.ru', 'Letter ' || g, "
                             "'{' || upper(gen_random_uuid()::text) || '}', 1, "
                             "date_trunc('day', now()) - (g / 3) * interval '1 second' "
                             "from generate_series(1, %1) g").arg(kLetters));
    // Equal times are settled by the higher id first, and the window has to show the same order.
    const QStringList expected = column(QStringLiteral(
        "select guid from POST_POP3 order by FromDateCreate desc, id desc"));
    ASSERT_EQ(expected.size(), kLetters);
    UnsortedMailWindow* w = window();
    // No letter here belongs to a contact, so both views hold all 6000.
    for (auto view : {&UnsortedMailWindow::tbNoSortClick, &UnsortedMailWindow::tbFullListClick}) {
        (w->*view)();
        auto* m = static_cast<db::ResultModel*>(grid->sourceModel());
        EXPECT_GT(m->rowCount(), 0);
        // Only a part is there right after the click, and the model says that more can be fetched.
        EXPECT_LT(m->rowCount(), kLetters);
        EXPECT_TRUE(m->canFetchMore(QModelIndex()));
        // Each turn lets the window append rows. The limit of 1000 turns ends the loop if they
        // never come, and the comparison below then fails.
        for (int spin = 0; spin < 1000 && m->canFetchMore(QModelIndex()); ++spin)
            QCoreApplication::processEvents();
        QStringList shown;
        for (int r = 0; r < m->rowCount(); ++r)
            shown << m->value(r, QStringLiteral("guid")).toString();
        EXPECT_EQ(shown, expected);
    }

    // Marking the last letter read keeps the one before it current.
    w->tbFullListClick();
    auto* m = static_cast<db::ResultModel*>(grid->sourceModel());
    // The whole list has to be loaded, or the last row could not be focused.
    for (int spin = 0; spin < 1000 && m->canFetchMore(QModelIndex()); ++spin)
        QCoreApplication::processEvents();
    grid->setCurrentSourceRow(kLetters - 1);
    w->pmMarkReadClick();
    // From row 5999 to row 5998. That row lies far behind the first block, so the list read anew
    // has to reach it before the focus can be set.
    EXPECT_EQ(grid->currentSourceRow(), kLetters - 2);
    EXPECT_EQ(m->value(kLetters - 2, QStringLiteral("guid")).toString(), expected.value(kLetters - 2));
    // The mark is stored under the letter's guid, and for the last letter only once.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_POP3_READ where guid = '%1'").arg(expected.last())).toInt(), 1);
}
