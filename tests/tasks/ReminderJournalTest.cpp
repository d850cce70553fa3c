// The reminder journal.
#include "tests/tasks/ReminderFixture.h"

#include "platform/widgets/GridView.h"
#include "tasks/TaskGrid.h"
#include "shell/WindowSettings.h"

#include <QComboBox>
#include <QListWidget>
#include <QRadioButton>

namespace {

// Collects the keys of the loaded rows as a set, so comparisons ignore the journal's sort order
// and would not notice a row listed twice.
QSet<int> listed(ReminderJournalWindow* list)
{
    QSet<int> out;
    const int c = list->rows->columnIndex(QStringLiteral("id_usertask"));
    for (int r = 0; r < list->rows->rowCount(); ++r)
        out << list->rows->value(r, c).toInt();
    return out;
}

} // namespace

// Every view against one set of reminders: to be done (before tomorrow),
// done, all (before 2049) and planned (the days clamped to 1..365); other
// users' reminders and those of deleted contacts are never listed.
TEST_F(ReminderTest, JournalViewsListTheirReminders)
{
    const int c = contact(QStringLiteral("А"));
    const int gone = contact(QStringLiteral("Б"));
    const int other = addUser(QStringLiteral("Другой"), {1});
    // Builds a due time from a whole day and a fixed hour: at(-1, "10:00") gives (current_date +
    // -1) + time '10:00'. A reminder therefore stays on its intended day whatever hour the test
    // runs.
    auto at = [](int days, const char* time) {
        return QStringLiteral("(current_date + %1) + time '%2'").arg(days).arg(QLatin1String(time));
    };
    const int overdue = reminder(c, 1, at(-1, "10:00"), 0);
    const int done = reminder(c, 1, at(-1, "11:00"), 1);
    const int tomorrow = reminder(c, 1, at(1, "12:00"), 0);
    const int inThree = reminder(c, 1, at(3, "12:00"), 0);
    const int in300 = reminder(c, 1, at(300, "12:00"), 0);
    const int in370 = reminder(c, 1, at(370, "12:00"), 0);
    // Lies past the 2049 limit, so even view 1 must leave it out; its key is not kept because no
    // case expects it.
    reminder(c, 1, QStringLiteral("'2050-01-01'"), 0);
    reminder(c, other, at(-1, "10:00"), 0);
    reminder(gone, 1, at(-1, "10:00"), 0);
    // Runs after the reminder is written, so the case is a contact deleted while it had a
    // reminder.
    run(QStringLiteral("delete from Contacts where id_contacts=%1").arg(gone));

    reminders::mmListsTaskClick();
    ReminderJournalWindow* list = ReminderJournalWindow::instance();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->viewMode, 3);
    EXPECT_TRUE(list->rbNo->isChecked());
    // Each row holds the view, the days typed, the keys expected and the days shown afterwards.
    // Only view 4 uses the days: "0" and "abc" both become 1 and list tomorrow alone, while "400"
    // becomes 365, which takes in day 300 but not day 370. The first three rows show that the
    // other views leave the text as typed.
    const struct {
        int view;
        const char* days;
        QSet<int> expected;
        const char* shownDays;
    } cases[] = {
        {3, "10", {overdue}, "10"},
        {2, "10", {done}, "10"},
        {1, "10", {overdue, done, tomorrow, inThree, in300, in370}, "10"},
        {4, "0", {tomorrow}, "1"},
        {4, "abc", {tomorrow}, "1"},
        {4, "3", {tomorrow, inThree}, "3"},
        {4, "400", {tomorrow, inThree, in300}, "365"},
    };
    for (const auto& k : cases) {
        list->edDay->setText(QString::fromLatin1(k.days));
        // Minus one matches no view in the table, so each row starts as a change of view, even
        // where view 4 follows view 4.
        list->viewMode = -1;
        list->chooseView(k.view);
        EXPECT_EQ(listed(list), k.expected) << k.view << ' ' << k.days;
        EXPECT_EQ(list->edDay->text(), QString::fromLatin1(k.shownDays)) << k.view << ' ' << k.days;
    }
}

// Opening the journal from the menu while it lists another user's
// reminders lists the own ones again.
TEST_F(ReminderTest, JournalMenuReloadsForTheOwnUser)
{
    const int c = contact(QStringLiteral("А"));
    const int other = addUser(QStringLiteral("Другой"), {1});
    const int mine = reminder(c, 1, QStringLiteral("getdate() - interval '1 hour'"), 0);
    const int theirs = reminder(c, other, QStringLiteral("getdate() - interval '1 hour'"), 0);
    reminders::mmListsTaskClick();
    ReminderJournalWindow* list = ReminderJournalWindow::instance();
    // isVisibleTo asks whether the panel itself is hidden within the journal, so the answer does
    // not depend on the journal being on screen.
    ASSERT_TRUE(list->pnlUser->isVisibleTo(list));
    // Switching user takes two steps here: choosing sets whose reminders are wanted, and the
    // reload fetches them.
    list->chooseUser(other);
    list->reloadForListedUser();
    EXPECT_EQ(listed(list), QSet<int>{theirs});
    // `list` is still used after this click, so the menu has to reuse the open journal rather than
    // replace it.
    reminders::mmListsTaskClick();
    EXPECT_EQ(list->listedUser(), 1);
    EXPECT_EQ(listed(list), QSet<int>{mine});
}

// A double click on "Выполнено" toggles the reminder with its audit row;
// ticking it with "new reminder on completion" on opens the copy in the
// reminder window, which must be saved; unticking makes no copy.
TEST_F(ReminderTest, JournalTogglesDoneAndOpensTheNextReminder)
{
    // Turns on "new reminder on completion" for user 1; the copy expected below depends on it.
    run(QStringLiteral("insert into UserTaskCreate (id_user, CreateTask) values (1, 1)"));
    const int c = contact(QStringLiteral("А"));
    // The apostrophes in the text must reach the audit row unchanged.
    const int key = reminder(c, 1, QStringLiteral("getdate() - interval '1 hour'"), 0, QStringLiteral("Звонок 'срочно'"));
    reminders::mmListsTaskClick();
    ReminderJournalWindow* list = ReminderJournalWindow::instance();
    // View 1 lists done and open reminders alike. In view 3 the reminder would drop out once
    // ticked, and it could not be located again for unticking.
    list->chooseView(1);
    ASSERT_TRUE(list->locate(key));
    const int doneColumn = list->rows->columnIndex(QStringLiteral("IsExecuted"));
    // Only the column is passed; the row is the current one, which locate has just set.
    list->gridTaskDblClick(doneColumn);
    EXPECT_EQ(scalar(QStringLiteral("select IsExecuted from UserTask where id_usertask=%1").arg(key)).toInt(), 1);
    const QString admin = scalar(QStringLiteral("select name from tUser where id_user=1")).toString();
    const QList<QVariantList> audit = rowsOf(QStringLiteral("select OldValue, NewValue, id_user, operation from Shadowing_Task"),
                                             {QStringLiteral("OldValue"), QStringLiteral("NewValue"),
                                              QStringLiteral("id_user"), QStringLiteral("operation")});
    ASSERT_EQ(audit.size(), 1);
    // The audit value is the reminder's text, "->" and the user's name. Old and new values are
    // equal, so only the operation tells ticking from unticking.
    EXPECT_EQ(audit[0][0].toString(), QStringLiteral("Звонок 'срочно'->") + admin);
    EXPECT_EQ(audit[0][1], audit[0][0]);
    EXPECT_EQ(audit[0][3].toString(), QStringLiteral("Task checked"));
    // The highest key belongs to the newest row; if no copy was made it would be `key` itself,
    // which the next check catches.
    const int copy = scalar(QStringLiteral("select max(id_usertask) from UserTask")).toInt();
    ASSERT_NE(copy, key);
    // The copy already has its history entry before anyone saves the reminder window.
    EXPECT_EQ(count(QStringLiteral("select count(*) from HistoryContacts where id_usertask=%1 and id_contacts=%2").arg(copy).arg(c)),
              1);
    ASSERT_NE(ReminderDialog::instance(), nullptr);
    EXPECT_EQ(ReminderDialog::instance()->openTaskId, copy);
    EXPECT_TRUE(ReminderDialog::instance()->mustSaveNew);
    // While mustSaveNew is set the window refuses to close, and close() returns false.
    EXPECT_FALSE(ReminderDialog::instance()->close());
    ReminderDialog::instance()->mustSaveNew = false;
    // Removes the window but not the copy's row, which the count of two below still includes. With
    // no window left, the later null check shows that unticking opened none.
    delete ReminderDialog::instance();

    ASSERT_TRUE(list->locate(key));
    list->gridTaskDblClick(doneColumn);
    EXPECT_EQ(scalar(QStringLiteral("select IsExecuted from UserTask where id_usertask=%1").arg(key)).toInt(), 0);
    // Two rows are the original and the copy from the first toggle; unticking added nothing.
    EXPECT_EQ(count(QStringLiteral("select count(*) from UserTask")), 2);
    EXPECT_EQ(ReminderDialog::instance(), nullptr);
    EXPECT_EQ(scalar(QStringLiteral("select operation from Shadowing_Task order by id desc limit 1")).toString(),
              QStringLiteral("Task unchecked"));
}

// Completing from the journal a reminder written for two contacts: the next
// reminder, once saved, is each contact's own, with its text, and each
// contact's history entry points at its own next reminder.
TEST_F(ReminderTest, JournalCompletionOfAGroupGivesEachContactItsNext)
{
    run(QStringLiteral("insert into UserTaskCreate (id_user, CreateTask) values (1, 1)"));
    const int a = contact(QStringLiteral("А"));
    const int b = contact(QStringLiteral("Б"));
    const int key = reminder(a, 1, QStringLiteral("getdate() - interval '1 hour'"), 0);
    const int other = reminder(b, 1, QStringLiteral("getdate() - interval '1 hour'"), 0);
    // The two reminders were written with different GroupNumbers; giving the second the first
    // one's number makes them one group.
    run(QStringLiteral("update UserTask set GroupNumber = (select GroupNumber from UserTask where id_usertask=%1) "
                       "where id_usertask=%2").arg(key).arg(other));
    reminders::mmListsTaskClick();
    ReminderJournalWindow* list = ReminderJournalWindow::instance();
    list->chooseView(1);
    ASSERT_TRUE(list->locate(key));
    list->gridTaskDblClick(list->rows->columnIndex(QStringLiteral("IsExecuted")));
    ReminderDialog* w = ReminderDialog::instance();
    ASSERT_NE(w, nullptr);
    // The window edits a single copy, and its target contact must be the one that copy belongs to.
    EXPECT_EQ(scalar(QStringLiteral("select id_contacts from UserTask where id_usertask=%1").arg(w->openTaskId)).toInt(),
              w->targetContactId);
    w->edText->setText(QStringLiteral("Второй звонок"));
    w->bbYes->click();
    // Lets whatever the click posted to the event loop run before the window is expected to be
    // gone.
    QApplication::processEvents();
    EXPECT_EQ(ReminderDialog::instance(), nullptr);
    for (int c : {a, b}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(count(QStringLiteral("select count(*) from UserTask where id_contacts=%1 and IsExecuted=0 "
                                       "and notes='Второй звонок'").arg(c)),
                  1);
        // Both the entry and the reminder it points at must belong to this contact, so an entry
        // linked to the other contact's reminder is not counted.
        EXPECT_EQ(count(QStringLiteral("select count(*) from HistoryContacts h join UserTask u on u.id_usertask=h.id_usertask "
                                       "where h.id_contacts=%1 and u.id_contacts=%1 and u.notes='Второй звонок'").arg(c)),
                  1);
    }
    // These two checks span the whole table: no reminder may be left without text, and no history
    // entry may point at another contact's reminder.
    EXPECT_EQ(count(QStringLiteral("select count(*) from UserTask where notes=''")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from HistoryContacts h join UserTask u on u.id_usertask=h.id_usertask "
                                   "where h.id_contacts<>u.id_contacts")), 0);
}

// The journal, left unanswered, stays above the main window that opened it,
// as the program's other windows kept open beside it do: it is a window of
// the kind the window manager keeps above its opener, owned by the main window.
TEST_F(ReminderTest, JournalStaysAboveTheMainWindow)
{
    main->show();
    reminders::mmListsTaskClick();
    ReminderJournalWindow* list = ReminderJournalWindow::instance();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->parentWidget(), main.get());
    // windowType() gives only the type part of the flags, so the extra flags that keep the window
    // above its opener are tested separately.
    EXPECT_EQ(list->windowType(), Qt::Dialog);
    EXPECT_TRUE(list->windowFlags().testFlags(kWindowKeptAboveOpener));
    EXPECT_TRUE(list->isVisible());
}

// "Удалить полностью" deletes the reminder and relinks its history entries to 0.
TEST_F(ReminderTest, JournalDeleteRelinksHistory)
{
    const int c = contact(QStringLiteral("А"));
    const int key = reminder(c, 1, QStringLiteral("getdate() - interval '1 hour'"), 0);
    // A second reminder of the same contact shows that deletion goes by reminder and not by
    // contact.
    const int kept = reminder(c, 1, QStringLiteral("getdate() - interval '2 hour'"), 0);
    // Entries 'a' and 'b' point at the reminder to be deleted and 'c' at the one that stays, hence
    // the counts of 2 and 1 at the end.
    run(QStringLiteral("insert into HistoryContacts (date, message, id_user, id_contacts, id_usertask) values "
                       "(getdate(), 'a', 1, %1, %2), (getdate(), 'b', 1, %1, %2), (getdate(), 'c', 1, %1, %3)")
            .arg(c).arg(key).arg(kept));
    reminders::mmListsTaskClick();
    ReminderJournalWindow* list = ReminderJournalWindow::instance();
    ASSERT_TRUE(list->locate(key));
    // The answer is queued first because the question is asked and answered inside the click. "No"
    // must leave both reminders in place.
    dialogs.queueResult(Answer::No);
    list->pmDeleteDeNClick();
    EXPECT_EQ(count(QStringLiteral("select count(*) from UserTask")), 2);
    dialogs.queueResult(Answer::Yes);
    list->pmDeleteDeNClick();
    EXPECT_EQ(dialogs.texts().last(), strsDelAll);
    EXPECT_EQ(count(QStringLiteral("select count(*) from UserTask where id_usertask=%1").arg(key)), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from HistoryContacts where id_usertask=0")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from HistoryContacts where id_usertask=%1").arg(kept)), 1);
    // The open journal has to drop the deleted row by itself; nothing here reloads it.
    EXPECT_EQ(listed(list), QSet<int>{kept});
}

// The extra columns are the company's: the dialog brings the list in step
// with the contact fields, a ticked field shows in the journal (a date
// before 1901 as its time of day), and it stores the user's switch.
TEST_F(ReminderTest, JournalExtraColumns)
{
    // The date 1900-01-01 10:30 falls before 1901, so the journal should show it as "10:30"
    // without the day.
    const int c = addContact(folder, {{QStringLiteral("Edit1"), QStringLiteral("Иван")},
                                      {QStringLiteral("DateEdit1"), QDateTime(QDate(1900, 1, 1), QTime(10, 30))}});
    const int important = reminder(c, 1, QStringLiteral("getdate() - interval '1 hour'"), 0);
    run(QStringLiteral("update UserTask set bitExcellent=1 where id_usertask=%1").arg(important));
    // No contact field has this name. The row is ticked, so the test also shows that a tick does
    // not save a vanished field from removal.
    run(QStringLiteral("insert into UserTaskListField (Field, Checked) values ('Vanished', 1)"));
    reminders::mmListsTaskClick();
    ReminderJournalWindow* list = ReminderJournalWindow::instance();

    auto* dlg = new ReminderJournalColumnsDialog(list);
    // The list is brought in step here and not on acceptance: the stale row must be gone before
    // bbYesClick runs.
    dlg->prepareOnShow();
    EXPECT_EQ(count(QStringLiteral("select count(*) from UserTaskListField where Field='Vanished'")), 0);
    QStringList captions;
    for (int i = 0; i < dlg->clbRusField->count(); ++i) {
        captions << dlg->clbRusField->item(i)->text();
        if (captions.last() == QStringLiteral("Имя") || captions.last() == QStringLiteral("Дата"))
            dlg->clbRusField->item(i)->setCheckState(Qt::Checked);
    }
    // The dialog lists the captions in alphabetical order, with "№" last.
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Город"), QStringLiteral("Дата"), QStringLiteral("Имя"),
                                     QStringLiteral("Телефон"), QStringLiteral("№")}));
    // User 1 has no UserTaskCreate row yet, which the dialog shows as switched off.
    EXPECT_FALSE(dlg->cbTask->isChecked());
    dlg->cbTask->setChecked(true);
    dlg->bbYesClick();
    EXPECT_EQ(count(QStringLiteral("select count(*) from UserTaskCreate where id_user=1 and CreateTask=1")), 1);

    // The journal opened before the dialog gains the new columns without being reopened. A missing
    // column gives a negative index, so the checks below stop the test before one is used.
    const int name = list->rows->columnIndex(QStringLiteral("Имя"));
    const int date = list->rows->columnIndex(QStringLiteral("Дата"));
    ASSERT_GE(name, 0);
    ASSERT_GE(date, 0);
    EXPECT_TRUE(list->gridTask->isColumnVisible(name));
    EXPECT_EQ(list->rows->value(0, name).toString(), QStringLiteral("Иван"));
    // The hook is called directly with a source row and column, so the text and colour are checked
    // without painting the grid.
    GridView::CellStyle cell;
    cell.sourceRow = 0;
    cell.column = date;
    list->gridTask->cellStyleHook()(cell);
    EXPECT_EQ(cell.text, QStringLiteral("10:30"));
    EXPECT_EQ(cell.background, QColor(254, 203, 141));
}

// The extra columns are every user's to choose: a colleague on an ordinary
// login brings the list in step with the contact fields and ticks one.
TEST_F(ReminderTest, JournalExtraColumnsOnAnOrdinaryLogin)
{
    run(QStringLiteral("insert into UserTaskListField (Field, Checked) values ('Vanished', 1)"));
    const int worker = addUser(QStringLiteral("worker"), {2});
    // Comes before the menu click so that the journal and its dialog work under the ordinary login
    // from the start.
    startAsLogin(worker, QStringLiteral("tarvix_user"));
    reminders::mmListsTaskClick();
    auto* dlg = new ReminderJournalColumnsDialog(ReminderJournalWindow::instance());
    dlg->prepareOnShow();
    EXPECT_EQ(count(QStringLiteral("select count(*) from UserTaskListField where Field='Vanished'")), 0);
    for (int i = 0; i < dlg->clbRusField->count(); ++i)
        if (dlg->clbRusField->item(i)->text() == QStringLiteral("Имя"))
            dlg->clbRusField->item(i)->setCheckState(Qt::Checked);
    dlg->bbYesClick();
    // Any message shown along the way fails the test, and its text is printed with the failure.
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('|').toStdString();
    // Exactly one tick remains: the stale row was ticked too, so it has to be gone for this to
    // hold.
    EXPECT_EQ(count(QStringLiteral("select count(*) from UserTaskListField where Checked = 1")), 1);
    // UserTaskListField holds the field's internal name, so the join to Field_Name is needed to
    // check by caption.
    EXPECT_EQ(count(QStringLiteral("select count(*) from UserTaskListField u join Field_Name f on f.Field = u.Field "
                                   "where u.Checked = 1 and f.Field_Name = 'Имя'")), 1);
    // Accepting the dialog stores the worker's switch even though cbTask was not touched; the
    // stored value is not checked.
    EXPECT_EQ(count(QStringLiteral("select count(*) from UserTaskCreate where id_user = %1").arg(worker)), 1);
}
