// The card's history tab: the journal's statements with their rights and
// edit-time rule, the tab's commands through the real card window, the
// date-change window and the card's reminder list.
#include "card/ContactHistory.h"
#include "card/HistoryDateChangesDialog.h"
#include "tests/card/CardFixture.h"
#include "tests/card/StatementCounter.h"
#include "design/HistoryFieldListDialog.h"

#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "shell/Session.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Each test starts with a contact of its own, and the helpers write and read journal rows by plain
// SQL, so a check compares what the database holds with what the tested call reported. Window
// tests go through openHistory() and tree(); statement tests call the contacthistory functions on
// conn directly.
class HistoryTabTest : public CardTest {
protected:
    void SetUp() override
    {
        CardTest::SetUp();
        contact = addContact({});
        // Zero means no time limit. It is set here and again in TearDown, so the test that sets 60
        // minutes cannot make another test's entries expire.
        timeReadOnly = 0;
    }
    void TearDown() override
    {
        timeReadOnly = 0;
        // The hooks a test installs capture its local variables by reference. Those locals are
        // gone once the test body returns, so the hooks are dropped here before anything can call
        // them.
        cardReminderCalls = CardReminderHooks{};
        CardTest::TearDown();
    }

    // An entry of the contact written `ageMinutes` ago on the server's clock.
    int entry(int ageMinutes, const QString& text = QStringLiteral("запись"), int task = 0)
    {
        // The age is subtracted inside the statement, so test machine and server clocks need not
        // agree. The row is a little older than asked by the time a rule looks at it: an entry of
        // 60 minutes is 60 minutes and some milliseconds old.
        db::Query q(conn, QStringLiteral("insert into HistoryContacts (date, Message, id_user, id_contacts, id_usertask) "
                                         "values (getdate() - make_interval(mins => :@age), :@m, 1, :@c, :@t) "
                                         "returning id"));
        q.setParam(QStringLiteral("age"), ageMinutes);
        q.setParam(QStringLiteral("m"), text);
        q.setParam(QStringLiteral("c"), contact);
        // The default 0 stands for an entry without a reminder; a test that wants one passes the
        // reminder's id_usertask.
        q.setParam(QStringLiteral("t"), task);
        q.open();
        return q.fieldByName(QStringLiteral("id")).toInt();
    }
    // Gives the first column of the first row, whatever its name, so the SQL needs no alias.
    // Without a row the value is invalid and reads as 0 or as an empty text; tests that ask
    // whether a row exists therefore select count(*).
    QVariant scalar(const QString& sql)
    {
        db::Query q(conn, sql);
        q.open();
        return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().value(0));
    }
    // The order by id returns the log lines in the order they were written, so a test can compare
    // the whole sequence and notice an extra or missing line.
    QStringList shadow()
    {
        db::Query q(conn, QStringLiteral("select Message from Shadowing_History where id_contacts = :@c order by id"));
        q.setParam(QStringLiteral("c"), contact);
        q.open();
        QStringList out;
        for (; !q.eof(); q.next())
            out << q.fieldByName(QStringLiteral("Message")).toString();
        return out;
    }
    // Opens the card on the fixture's contact and turns it to the history page as a user would.
    // Pending events are processed before returning, so work queued by the tab change is done when
    // the test looks at the grid.
    ContactCardWindow* openHistory()
    {
        ContactCardWindow* card = ContactCardWindow::openCard(contact);
        auto* tabs = card->findChild<QTabWidget*>(QStringLiteral("tabsheetContactsPlus"));
        tabs->setCurrentWidget(card->findChild<QWidget*>(QStringLiteral("tabsheetContactsAdditionalSub")));
        QApplication::processEvents();
        return card;
    }
    // findChild compares object names letter for letter, so this spelling has to match the one the
    // card gives its grid. A mismatch yields null, which several tests assert against before using
    // the grid.
    GridView* tree(ContactCardWindow* card) { return card->findChild<GridView*>(QStringLiteral("treeHistiry")); }

    int contact = 0;
};

using contacthistory::Outcome;

// One rule guards three commands. Each command gets a fresh entry of the same age, because a
// successful one changes or removes its row and would spoil the next check.
TEST_F(HistoryTabTest, EditTimeRuleHoldsForEditingDeletingAndRedating)
{
    // The limit and the age are in minutes, and the limit is inclusive: with limit 60 an entry of
    // 60 minutes passes and one of 61 does not. A limit of 0 lets even 100000 minutes through. The
    // expected answer is the same for editing, deleting and redating.
    struct Case {
        const char* name;
        int limit;
        int age;
        bool noCheckTime;
        bool allowed;
    } cases[] = {
        {"60 minutes old, limit 60", 60, 60, false, true},
        {"61 minutes old, limit 60", 60, 61, false, false},
        {"limit 0", 0, 100000, false, true},
        {"page -1 free of the limit", 60, 600, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied on each pass, so that an exemption row cannot reach a case that expects the
        // limit to hold, in whatever order the cases stand.
        run(QStringLiteral("delete from tNoCheckTime"));
        // The exemption belongs to a page and a user: page -1 and user 1, the same user editRule
        // is asked about below. With it an entry of 600 minutes passes a limit of 60.
        if (c.noCheckTime)
            run(QStringLiteral("insert into tNoCheckTime (id_page, id_user, NoCheckTime) values (-1, 1, 1)"));
        const pagecell::EditTime rule = contacthistory::editRule(conn, 1, c.limit);
        const Outcome expected = c.allowed ? Outcome::Done : Outcome::Expired;

        const int edited = entry(c.age, QStringLiteral("было"));
        EXPECT_EQ(contacthistory::updateText(conn, edited, QStringLiteral("стало"), rule, false), expected);
        // The row is read back as well, because a refusal has to leave the old text in place and
        // not merely return Expired.
        EXPECT_EQ(scalar(QStringLiteral("select Message from HistoryContacts where id = %1").arg(edited)).toString(),
                  c.allowed ? QStringLiteral("стало") : QStringLiteral("было"));

        const int deleted = entry(c.age);
        EXPECT_EQ(contacthistory::deleteEntry(conn, deleted, 1, rule, false), expected);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from HistoryContacts where id = %1").arg(deleted)).toInt(),
                  c.allowed ? 0 : 1);

        const int redated = entry(c.age);
        // The target is years in the past on purpose. The rule judges the date the entry has now,
        // not the one it is moved to; otherwise the 60-minute case would be refused here.
        const QDateTime target(QDate(2020, 5, 6), QTime(7, 8, 9));
        EXPECT_EQ(contacthistory::changeDate(conn, redated, target, 1, rule, false), expected);
        // A successful date change leaves exactly one log row for the entry, and a refused one
        // leaves none.
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from HistoryContacts_Date where id_history = %1").arg(redated))
                      .toInt(),
                  c.allowed ? 1 : 0);
    }
}

// The last argument of the three calls marks the history as read-only. The outcome is ReadOnly and
// not Expired, so the caller can tell the two refusals apart.
TEST_F(HistoryTabTest, ReadOnlyHistoryRefusesEveryChangeIncludingTheDate)
{
    const int id = entry(1, QStringLiteral("текст"));
    const pagecell::EditTime rule;
    EXPECT_EQ(contacthistory::changeDate(conn, id, QDateTime(QDate(2021, 1, 1), QTime(0, 0)), 1, rule, true),
              Outcome::ReadOnly);
    EXPECT_EQ(contacthistory::updateText(conn, id, QStringLiteral("другой"), rule, true), Outcome::ReadOnly);
    EXPECT_EQ(contacthistory::deleteEntry(conn, id, 1, rule, true), Outcome::ReadOnly);
    // Counts the whole log table, not just this entry's rows, so a log line written under a wrong
    // id would show too.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from HistoryContacts_Date")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select Message from HistoryContacts where id = %1").arg(id)).toString(),
              QStringLiteral("текст"));
}

TEST_F(HistoryTabTest, TextsAreStoredAsTypedWithinTheLimitAndFeedTheReminderNote)
{
    // Reminder 77 is tied to the entry by the id_usertask passed to entry() below; that link is
    // how an edit of the entry's text reaches the reminder's big_notes.
    run(QStringLiteral("insert into usertask (id_usertask, id_user, id_contacts, DateTime, IsExecuted) "
                       "values (77, 1, %1, getdate(), 0)").arg(contact));
    const int id = entry(0, QStringLiteral("прежний"), 77);
    const pagecell::EditTime rule;
    // A text of 1501 characters is refused as a whole. It is not cut to fit, so the previous text
    // must still be there.
    EXPECT_EQ(contacthistory::updateText(conn, id, QString(1501, QLatin1Char('x')), rule, false), Outcome::TooLong);
    EXPECT_EQ(scalar(QStringLiteral("select Message from HistoryContacts where id = %1").arg(id)).toString(),
              QStringLiteral("прежний"));

    // The apostrophe would break a statement that pasted the text into its SQL. The length is 16 +
    // 300 = 316 characters: the journal keeps them all, while the reminder's note takes the first
    // 250, that is the 16 leading ones and 234 of the repeated letter. The letters are Cyrillic,
    // so a cut by UTF-8 bytes would give a different result.
    const QString typed = QStringLiteral("O'Brien звонил; ") + QString(300, QChar(0x0436));
    ASSERT_EQ(contacthistory::updateText(conn, id, typed, rule, false), Outcome::Done);
    EXPECT_EQ(scalar(QStringLiteral("select Message from HistoryContacts where id = %1").arg(id)).toString(), typed);
    EXPECT_EQ(scalar(QStringLiteral("select big_notes from usertask where id_usertask = 77")).toString(),
              typed.left(250));
}

// Follows one entry through the window: the add button inserts a row at once, the cell editor
// fills it, and the delete button removes it together with its date changes.
TEST_F(HistoryTabTest, CardAddsTypesAndDeletesEntriesWithTheirLogs)
{
    ContactCardWindow* card = openHistory();
    GridView* grid = tree(card);
    ASSERT_TRUE(grid);
    card->findChild<QToolButton*>(QStringLiteral("tbAddHistory"))->click();
    QApplication::processEvents();
    const int id = card->currentHistoryEntry();
    // The row exists before anything is typed. The test stops here without an id, since the
    // statements below are built from it.
    ASSERT_GT(id, 0);
    // The new entry's text cell is open for typing, and it starts empty.
    auto* editor = qobject_cast<QLineEdit*>(grid->cellEditor());
    ASSERT_TRUE(editor);
    // Qt compares a null and an empty QString as equal, so this holds whether the new row's text
    // is null or ''.
    EXPECT_EQ(scalar(QStringLiteral("select Message from HistoryContacts where id = %1").arg(id)).toString(), QString());
    // Dated by the server.
    EXPECT_LT(scalar(QStringLiteral("select abs(extract(epoch from getdate() - date)) from HistoryContacts where id = %1")
                         .arg(id))
                  .toDouble(),
              60.0);
    editor->setText(QStringLiteral("Встреча с 'ООО Ромашка'"));
    // Committing the cell is what stores the text; there is no separate save step before the row
    // is read back.
    ASSERT_TRUE(grid->commitCellEditor());
    EXPECT_EQ(scalar(QStringLiteral("select Message from HistoryContacts where id = %1").arg(id)).toString(),
              QStringLiteral("Встреча с 'ООО Ромашка'"));

    // A date change is put in by hand, so that the deletion has a dependent log row to take along.
    run(QStringLiteral("insert into HistoryContacts_Date (id_history, DateOld, DateNew, DateOper, id_user) "
                       "values (%1, getdate(), getdate(), getdate(), 1)").arg(id));
    // The answer is queued before the click, because click() runs the handler to its end and the
    // question is asked inside it.
    dialogs.queueResult(Answer::Yes);
    card->findChild<QToolButton*>(QStringLiteral("tbDeleteHistory"))->click();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from HistoryContacts where id = %1").arg(id)).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from HistoryContacts_Date where id_history = %1").arg(id)).toInt(), 0);
    // The insertion and the deletion each leave one line in the shadow log. The text edit between
    // them leaves none.
    EXPECT_EQ(shadow(), (QStringList{QStringLiteral("Insert String"), QStringLiteral("Delete String")}));
}

// The tab's text toggle hides and shows the "Текст" column, and turning to
// another tab of the card shows it again; the journal's menu offers
// "Вставить" while an entry's text is being typed, and it pastes there.
TEST_F(HistoryTabTest, TextToggleAndPasteServeTheUser)
{
    entry(1, QStringLiteral("звонок"));
    ContactCardWindow* card = openHistory();
    GridView* grid = tree(card);
    ASSERT_TRUE(grid);
    const int text = grid->columnByName(QStringLiteral("Текст"));
    auto* toggle = card->findChild<QToolButton*>(QStringLiteral("ToolButton4"));
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isVisible());
    toggle->click();
    EXPECT_FALSE(grid->isColumnVisible(text));
    auto* tabs = card->findChild<QTabWidget*>(QStringLiteral("tabsheetContactsPlus"));
    // Leaving the history page is what brings the column back. The check asks the grid for the
    // column's own state, so it works although the page is no longer in front.
    tabs->setCurrentIndex(0);
    EXPECT_TRUE(grid->isColumnVisible(text));
    tabs->setCurrentWidget(card->findChild<QWidget*>(QStringLiteral("tabsheetContactsAdditionalSub")));

    auto* menu = card->findChild<QMenu*>(QStringLiteral("pmHistory"));
    ASSERT_TRUE(menu);
    QAction* paste = menu->findChild<QAction*>(QStringLiteral("pmHistoryPaste"));
    ASSERT_TRUE(paste);
    EXPECT_EQ(paste->text(), QStringLiteral("Вставить"));
    // popup() returns at once, unlike exec(), so the test can look at the action while the menu is
    // up. No cell editor is open yet, hence no paste item.
    menu->popup(grid->mapToGlobal(QPoint(5, 5)));
    EXPECT_FALSE(paste->isVisible());
    menu->hide();

    card->findChild<QToolButton*>(QStringLiteral("tbAddHistory"))->click();
    QApplication::processEvents();
    const int id = card->currentHistoryEntry();
    ASSERT_TRUE(grid->cellEditor());
    QApplication::clipboard()->setText(QStringLiteral("Перезвонить в понедельник"));
    // The same menu is opened a second time: whether the paste item shows is decided at each
    // opening, by whether a cell editor is open then. The editor has to survive the menu's
    // appearance, or there would be nothing to paste into or to commit.
    menu->popup(grid->mapToGlobal(QPoint(5, 5)));
    EXPECT_TRUE(paste->isVisible());
    paste->trigger();
    menu->hide();
    ASSERT_TRUE(grid->commitCellEditor());
    EXPECT_EQ(scalar(QStringLiteral("select Message from HistoryContacts where id = %1").arg(id)).toString(),
              QStringLiteral("Перезвонить в понедельник"));
}

// Two reasons keep the entry in the journal, one after the other: first its age of 61 minutes
// against a limit of 60, then the answer No once the limit is lifted.
TEST_F(HistoryTabTest, CardKeepsExpiredEntriesAndAnswersNoWhenAsked)
{
    timeReadOnly = 60;
    const int old = entry(61, QStringLiteral("старая"));
    ContactCardWindow* card = openHistory();
    card->locateHistoryEntry(old);
    GridView* grid = tree(card);
    // An expired entry is refused before typing starts: the cell editor does not open, so the user
    // cannot write a text that would be rejected at the end.
    EXPECT_FALSE(grid->editCell(grid->currentSourceRow(), grid->columnByName(QStringLiteral("Текст"))));
    card->findChild<QToolButton*>(QStringLiteral("tbDeleteHistory"))->click();
    EXPECT_TRUE(dialogs.messages().contains(
        QStringLiteral("Время заданное администратором для редактирования этой записи истекло.")));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from HistoryContacts where id = %1").arg(old)).toInt(), 1);

    // With the limit gone the age no longer stands in the way, and the user's answer decides.
    timeReadOnly = 0;
    dialogs.queueResult(Answer::No);
    card->findChild<QToolButton*>(QStringLiteral("tbDeleteHistory"))->click();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from HistoryContacts where id = %1").arg(old)).toInt(), 1);
}

// The card reaches the reminder window through two hooks: windowOpen tells whether one is already
// in use, and createNew receives the contact and the text. The spaces around the entry's text are
// trimmed on the way.
TEST_F(HistoryTabTest, ReminderButtonHandsOverTheEntryOrRefusesASecondWindow)
{
    entry(0, QStringLiteral("  позвонить  "));
    ContactCardWindow* card = openHistory();
    QString handed;
    int handedContact = 0;
    bool open = false;
    // The flag is captured by reference, so setting it to true later changes the answer without
    // installing the hook again.
    cardReminderCalls.windowOpen = [&] { return open; };
    cardReminderCalls.createNew = [&](int c, const QString& text) { handedContact = c, handed = text; };
    card->findChild<QToolButton*>(QStringLiteral("tbUserTask"))->click();
    EXPECT_EQ(handedContact, contact);
    EXPECT_EQ(handed, QStringLiteral("позвонить"));

    open = true;
    // Cleared so that a text found here afterwards could come just from the second click.
    handed.clear();
    card->findChild<QToolButton*>(QStringLiteral("tbUserTask"))->click();
    EXPECT_TRUE(handed.isEmpty());
    EXPECT_TRUE(dialogs.messages().contains(QStringLiteral("Идёт работа с другим напоминанием.")));
}

// Covers three shapes of the log: an entry without changes, a change whose old date is null, and a
// change made by a user who has since been deleted.
TEST_F(HistoryTabTest, DateWindowListsTheChangesOfOneEntry)
{
    const int never = entry(0);
    const int moved = entry(0);
    const int gone = addUser(QStringLiteral("Уволенный"), {});
    run(QStringLiteral("insert into HistoryContacts_Date (id_history, DateOld, DateNew, DateOper, id_user) values "
                       "(%1, null, '2024-01-02 10:00', '2024-01-02 10:00', 1), "
                       "(%1, '2024-01-02 10:00', '2024-02-03 11:00', '2024-02-04 09:00', %2)")
            .arg(moved)
            .arg(gone));
    // The user is removed after his change is logged. The change must stay in the list with an
    // empty name; a query that demanded a matching user would lose the row.
    run(QStringLiteral("delete from tUser where id_user = %1").arg(gone));

    auto* window = new HistoryDateChangesDialog;
    window->open(conn, never);
    EXPECT_EQ(window->listGrid->sourceModel()->rowCount(), 0);
    // The same window is opened for another entry, so its list must be filled anew: none for the
    // first entry, two for this one.
    window->open(conn, moved);
    auto* model = qobject_cast<db::ResultModel*>(window->listGrid->sourceModel());
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_TRUE(model->value(0, QStringLiteral("Старая дата")).isNull());
    EXPECT_FALSE(model->value(0, QStringLiteral("Пользователь")).toString().isEmpty());
    EXPECT_EQ(model->value(1, QStringLiteral("Старая дата")).toDateTime(), QDateTime(QDate(2024, 1, 2), QTime(10, 0)));
    EXPECT_TRUE(model->value(1, QStringLiteral("Пользователь")).toString().isEmpty());
    delete window;
}

TEST_F(HistoryTabTest, ReminderListTextHasAHeadingThenOneBlockPerReminder)
{
    // Two reminders are still open and one is executed; the executed one must not appear. The
    // second has an empty notes field, which shows how a block looks without its title.
    run(QStringLiteral("insert into usertask (id_user, id_contacts, DateTime, IsExecuted, notes, big_notes) values "
                       "(1, %1, '2025-03-04 05:06:07', 0, 'Звонок', 'подробно'), "
                       "(1, %1, '2025-04-05 06:07:08', 0, '', 'второе'), "
                       "(1, %1, '2025-04-05 06:07:08', 1, 'сделано', '')")
            .arg(contact));
    // Each block is two line breaks, the notes, a space, the date, a line break and big_notes.
    // With empty notes the space remains, so the second block begins with " 05.04.2025".
    EXPECT_EQ(contacthistory::reminderListText(conn, 1, contact),
              QStringLiteral("Задачи: \r\rЗвонок 04.03.2025 05:06:07\rподробно\r\r 05.04.2025 06:07:08\rвторое"));
}

// Guards the cost of opening: the number of statements must not grow with the number of entries.
// One statement per row would make at least 5000 here, against the permitted nine.
TEST_F(HistoryTabTest, LongJournalOpensWithoutAStatementPerEntry)
{
    run(QStringLiteral("insert into HistoryContacts (date, Message, id_user, id_contacts, id_usertask) "
                       "select getdate() - make_interval(mins => g), 'запись ' || g, 1, %1, 0 "
                       "from generate_series(1, 5000) g").arg(contact));
    ContactCardWindow* card = ContactCardWindow::openCard(contact);
    // Counting starts after the card is open, so the card's own loading is left out and just the
    // opening of the journal is measured.
    StatementCounter counter(MainWindow::instance()->mainADOConnection.raw());
    card->openHistoryContacts();
    EXPECT_LT(counter.stop(), 10);
    // The full row count shows that the few statements really brought the whole journal and not a
    // first portion of it.
    EXPECT_EQ(tree(card)->sourceModel()->rowCount(), 5000);
}

// The strip and the edge button replace each other: one is hidden while the other shows. The
// choice is stored, so it has to hold after the card is freed and opened again.
TEST_F(HistoryTabTest, ClosedStripStaysClosedUntilTheEdgeButtonBringsItBack)
{
    host.taskPanel = true;
    run(QStringLiteral("delete from SCH; insert into SCH (id, CheckedSch) values (1, 1)"));
    // The switches are refreshed after each write to SCH, before the next card is opened, so that
    // the card is built with the new value.
    session::refreshModuleSwitches();
    ContactCardWindow* card = ContactCardWindow::openCard(contact);
    auto* strip = card->findChild<QWidget*>(QStringLiteral("pnlTop"));
    auto* edge = card->findChild<QToolButton*>(QStringLiteral("sbTaskPanel"));
    edge->click();
    // isHidden() asks about the widget itself. isVisible() would also be false when a parent is
    // not shown, and would say nothing about the strip.
    EXPECT_FALSE(strip->isHidden());
    card->findChild<QToolButton*>(QStringLiteral("sbCloseTopPanel"))->click();
    ContactCardWindow::freeCard(false);
    card = ContactCardWindow::openCard(contact);
    // Freeing the card destroys its widgets, so both pointers have to be looked up again in the
    // new window.
    strip = card->findChild<QWidget*>(QStringLiteral("pnlTop"));
    edge = card->findChild<QToolButton*>(QStringLiteral("sbTaskPanel"));
    EXPECT_TRUE(strip->isHidden());
    EXPECT_FALSE(edge->isHidden());
    edge->click();
    ContactCardWindow::freeCard(false);
    card = ContactCardWindow::openCard(contact);
    EXPECT_FALSE(card->findChild<QWidget*>(QStringLiteral("pnlTop"))->isHidden());
    EXPECT_TRUE(card->findChild<QToolButton*>(QStringLiteral("sbTaskPanel"))->isHidden());

    // Without the workflow neither shows, whatever is stored.
    run(QStringLiteral("update SCH set CheckedSch = 0"));
    session::refreshModuleSwitches();
    ContactCardWindow::freeCard(false);
    // The state stored last is an open strip, so its absence here comes from the switch and not
    // from an earlier click.
    card = ContactCardWindow::openCard(contact);
    EXPECT_TRUE(card->findChild<QWidget*>(QStringLiteral("pnlTop"))->isHidden());
    EXPECT_TRUE(card->findChild<QToolButton*>(QStringLiteral("sbTaskPanel"))->isHidden());
}

// Adds three fields, their form elements, stored list positions and contact values to the history
// fixture, and opens the field list dialog on them. The dialog works on the rows of user 1.
class FieldListTest : public HistoryTabTest {
protected:
    void SetUp() override
    {
        HistoryTabTest::SetUp();
        addField(QStringLiteral("city"), QStringLiteral("varchar(100)"), QStringLiteral("Город"));
        addField(QStringLiteral("phone"), QStringLiteral("varchar(100)"), QStringLiteral("Телефон"));
        addField(QStringLiteral("site"), QStringLiteral("varchar(100)"), QStringLiteral("Сайт"));
        addElement(QStringLiteral("Edit"), 1, QStringLiteral("city"), QRect(10, 10, 100, 20));
        // The city stands on the form twice, to show that the list still names it once.
        addElement(QStringLiteral("Edit"), 2, QStringLiteral("city"), QRect(10, 40, 100, 20));
        addElement(QStringLiteral("Edit"), 3, QStringLiteral("phone"), QRect(10, 70, 100, 20));
        addElement(QStringLiteral("Edit"), 4, QStringLiteral("site"), QRect(10, 100, 100, 20));
        // The numbers 3, 7 and 12 have gaps on purpose: they give the order city, phone, site, and
        // saving must turn them into 1, 2, 3. The phone is the unchecked line.
        run(QStringLiteral("delete from position_table; insert into position_table (Number, Field, visible, id_user) values "
                           "(3, 'city', 1, 1), (7, 'phone', 0, 1), (12, 'site', 1, 1)"));
        run(QStringLiteral("update contacts set city = 'Тверь', phone = '123', site = 'x.ru' where id_contacts = %1")
                .arg(contact));
        window = new HistoryFieldListDialog(conn);
        // Called by hand because these tests never show the dialog; it loads the lines they read
        // right afterwards.
        window->prepareOnShow();
    }
    void TearDown() override
    {
        // The dialog was built on the fixture's connection, so it goes before the base class tears
        // its part down.
        delete window;
        HistoryTabTest::TearDown();
    }
    // One string per line, with "+" after a checked one, so that a single comparison covers order,
    // captions and check marks.
    QStringList lines()
    {
        QStringList out;
        for (int i = 0; i < window->clbInsp->count(); ++i)
            out << window->clbInsp->item(i)->text()
                       + (window->clbInsp->item(i)->checkState() == Qt::Checked ? QStringLiteral("+") : QString());
        return out;
    }
    QStringList stored()
    {
        db::Query q(conn, QStringLiteral("select Number || ':' || Field || ':' || visible as L from position_table "
                                         "where id_user = 1 order by Number"));
        q.open();
        QStringList out;
        for (; !q.eof(); q.next())
            out << q.fieldByName(QStringLiteral("L")).toString();
        return out;
    }
    HistoryFieldListDialog* window = nullptr;
};

TEST_F(FieldListTest, ListsEachFieldOnceAndMovesWithinTheEnds)
{
    EXPECT_EQ(lines(), (QStringList{"Город+", "Телефон", "Сайт+"}));
    window->clbInsp->setCurrentRow(0);
    window->moveLineUp();
    EXPECT_EQ(lines(), (QStringList{"Город+", "Телефон", "Сайт+"}));
    window->clbInsp->setCurrentRow(2);
    window->moveLineDown();
    EXPECT_EQ(lines(), (QStringList{"Город+", "Телефон", "Сайт+"}));
    // Row 2 moves to row 1 and takes its check mark along. The selection follows the moved line,
    // so pressing the button again would move the same line further.
    window->moveLineUp();
    EXPECT_EQ(lines(), (QStringList{"Город+", "Сайт+", "Телефон"}));
    EXPECT_EQ(window->clbInsp->currentRow(), 1);
}

TEST_F(FieldListTest, SavingRenumbersWithoutGapsAndStoresTheHeaderSwitch)
{
    window->cbTopCheck->setChecked(true);
    window->btnSaveClick();
    // Positions 3, 7, 12 become 1, 2, 3, while the order and the visible flags stay as they were;
    // the unchecked phone is stored with 0 and not dropped.
    EXPECT_EQ(stored(), (QStringList{"1:city:1", "2:phone:0", "3:site:1"}));
    EXPECT_TRUE(window->cbTopCheck->isChecked());
    EXPECT_EQ(scalar(QStringLiteral("select max(TopPanel) from user_constants where id_user = 1")).toInt(), 1);

    // The header of the history then shows the first value.
    ContactCardWindow* card = openHistory();
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("pnlText"))->text(), QStringLiteral("Тверь"));
}

// An ordinary login signed in as a colleague outside the administrators'
// role works the contact's history: an entry written, edited, redated,
// listed, its date changes shown, deleted; his header switch; the
// reminders' text of the contact.
TEST_F(HistoryTabTest, OrdinaryLoginWorksTheJournal)
{
    const QString login = makeLogin(QStringLiteral("tx_h51")).name();
    const int colleague = addUser(QStringLiteral("Коллега"), {2});
    {
        const db::ConnectParams p = testdb::loginParams(params, login, QStringLiteral("pw"));
        // This connection lives in the inner block, so it is gone before the fixture is torn down.
        // The statements under test run on it and not on conn, which is what puts the ordinary
        // login's rights to the test.
        db::Connection user;
        user.open(p);
        signInAs(user, colleague);
        const pagecell::EditTime rule = contacthistory::editRule(user, colleague, 60);
        const int id = contacthistory::addEntry(user, contact, colleague);
        EXPECT_EQ(contacthistory::updateText(user, id, QStringLiteral("текст"), rule, false), Outcome::Done);
        EXPECT_EQ(contacthistory::changeDate(user, id, QDateTime::currentDateTime(), colleague, rule, false), Outcome::Done);
        db::Query journal(user, contacthistory::journalStatement());
        journal.setParam(QStringLiteral("c"), contact);
        journal.open();
        EXPECT_EQ(journal.recordCount(), 1);
        // Declared after the connection and therefore destroyed before it.
        HistoryDateChangesDialog window;
        window.open(user, id);
        EXPECT_EQ(window.listGrid->sourceModel()->rowCount(), 1);
        // A bare 0 is an integer, and PostgreSQL does not narrow an argument to smallint by itself
        // when it looks for a function, hence the cast.
        db::Query top(user, QStringLiteral("select SP_TopPanel(%1, 0::smallint) as Top").arg(colleague));
        top.open();
        EXPECT_EQ(top.fieldByName(QStringLiteral("Top")).toInt(), 0);
        EXPECT_EQ(contacthistory::deleteEntry(user, id, colleague, rule, false), Outcome::Done);
        // This test adds no reminder, so the heading alone has to make the text non-empty.
        EXPECT_FALSE(contacthistory::reminderListText(user, colleague, contact).isEmpty());
    }
}

TEST_F(HistoryTabTest, OpenJournalFollowsTheContactTheCardShows)
{
    entry(0, QStringLiteral("первый"));
    const int other = addContact({});
    run(QStringLiteral("insert into HistoryContacts (date, Message, id_user, id_contacts, id_usertask) "
                       "values (getdate(), 'второй', 1, %1, 0)").arg(other));
    ContactCardWindow* card = openHistory();
    auto* model = qobject_cast<db::ResultModel*>(tree(card)->sourceModel());
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->value(0, QStringLiteral("Текст")).toString(), QStringLiteral("первый"));
    // The card changes its contact without being reopened. The model pointer taken earlier is used
    // again below, so the journal has to refill the same model and not put a new one in its place.
    card->showListContact(other);
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->value(0, QStringLiteral("Текст")).toString(), QStringLiteral("второй"));
}

TEST_F(FieldListTest, HeaderShowsTheCaptionFieldWhenTheSwitchIsOff)
{
    // The old row is deleted first, so that user 1 has a single TopPanel value. The caption field
    // is the site because it is not first in the list: "x.ru" cannot be mistaken for the first
    // value, "Тверь", which the header shows with the switch on.
    run(QStringLiteral("delete from user_constants where id_user = 1; "
                       "insert into user_constants (id_user, TopPanel) values (1, 0); "
                       "insert into Field_AppearName (id_user, field_name_eng) values (1, 'site')"));
    ContactCardWindow* card = openHistory();
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("pnlText"))->text(), QStringLiteral("x.ru"));
}

// The field list beside the history speaks Russian: its headers are
// "Поле" and "Значение", and a date reads "16.06.2026".
TEST_F(HistoryTabTest, FieldListShowsRussianHeadersAndDates)
{
    addField(QStringLiteral("DateVisit"), QStringLiteral("timestamp"), QStringLiteral("Визит"));
    addField(QStringLiteral("city"), QStringLiteral("varchar(100)"), QStringLiteral("Город"));
    addElement(QStringLiteral("DateEdit"), 1, QStringLiteral("DateVisit"), QRect(10, 10, 100, 20));
    addElement(QStringLiteral("Edit"), 1, QStringLiteral("city"), QRect(10, 40, 100, 20));
    // The stored value has a time of 10:00, yet the field list is expected to show the date alone.
    run(QStringLiteral("update contacts set DateVisit = '2026-06-16 10:00', city = 'Тверь' where id_contacts = %1")
            .arg(contact));
    ContactCardWindow* card = openHistory();
    card->showHistoryValues();
    auto* list = card->findChild<GridView*>(QStringLiteral("dxInspectorGrid"));
    ASSERT_NE(list, nullptr);
    // Read from the view's model and not from the source model, so the test sees the texts as they
    // are displayed.
    QAbstractItemModel* shown = list->view()->model();
    QStringList headers, rows;
    for (int c = 0; c < shown->columnCount(); ++c)
        if (list->isColumnVisible(c))
            headers << list->columnCaption(c);
    for (int r = 0; r < shown->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < shown->columnCount(); ++c)
            if (list->isColumnVisible(c))
                cells << shown->index(r, c).data().toString();
        // With two visible columns a row becomes caption=value, such as "Визит=16.06.2026".
        rows << cells.join(QLatin1Char('='));
    }
    EXPECT_EQ(headers, (QStringList{QStringLiteral("Поле"), QStringLiteral("Значение")}));
    EXPECT_TRUE(rows.contains(QStringLiteral("Визит=16.06.2026"))) << rows.join(QLatin1Char(';')).toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("Город=Тверь"))) << rows.join(QLatin1Char(';')).toStdString();
}

} // namespace
