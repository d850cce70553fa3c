// The current-tasks window and the hand-over and return of a user's work.
#include "tests/tasks/WorkflowFixture.h"

#include "tasks/handover/HandOverTree.h"
#include "tasks/handover/HandOverDialog.h"
#include "tasks/handover/HandBackDialog.h"
#include "tasks/workflow/CurrentTasksWindow.h"

#include <QApplication>
#include <QTreeWidgetItemIterator>
#include <QTreeWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QListWidget>
#include <QTableWidget>

namespace {

// Common ground for the tests of the current-tasks window and, through HandOverTest, of the
// hand-over windows. Its two helpers turn what the window shows into strings, so that a whole list
// or month is compared at once.
class CurTakeTest : public WorkflowTest {
protected:
    void SetUp() override
    {
        WorkflowTest::SetUp();
        // Settings kept under this key by an earlier run must not shape the window under test.
        Registry().deleteKey(QStringLiteral("frmCurTake"));
    }
    void TearDown() override
    {
        // The windows go before the base class takes down what they work on. Deleting a null
        // pointer does nothing, so a test need not have opened all three.
        delete CurrentTasksWindow::instance();
        delete HandOverDialog::instance();
        delete HandBackDialog::instance();
        WorkflowTest::TearDown();
    }
    // Gives one string for each row, "Type|TAKE". Type 0 is a stage task with the stage's name,
    // Type 1 a reminder with its text, as in "1|позвонить".
    QStringList listed(CurrentTasksWindow* w)
    {
        QStringList out;
        for (int r = 0; r < w->listRowCount(); ++r)
            out << w->qryManager->value(r, QStringLiteral("Type")).toString() + QLatin1Char('|')
                       + w->qryManager->value(r, QStringLiteral("TAKE")).toString();
        return out;
    }
    // Gives one string for each week, Monday first. dayAt returns 0 for a cell outside the month,
    // which becomes a dot: a month that starts on a Thursday begins ". . . 1 2 3 4".
    QStringList monthRows(CurrentTasksWindow* w)
    {
        QStringList out;
        for (int r = 0; r < w->monthGrid->rowCount(); ++r) {
            QStringList days;
            for (int c = 0; c < 7; ++c) {
                const int d = w->dayAt(r, c);
                days << (d ? QString::number(d) : QStringLiteral("."));
            }
            out << days.join(QLatin1Char(' '));
        }
        return out;
    }
};

// February 2024: 29 days from a Thursday; the days with work are red; a
// user whose contacts sit in the final stage sees his reminders only.
TEST_F(CurTakeTest, MonthCalendarAndFinalStage)
{
    const int st = state(QStringLiteral("Работа"));
    const int first = stage(st, QStringLiteral("Звонок"), 5);
    // The stage added last is the final one of its state. Tests that need a contact to be listed
    // therefore add a further stage after the contact's own.
    const int last = stage(st, QStringLiteral("Финал"), 5);
    const int u = addUser(QStringLiteral("Менеджер"), {2});
    member(QStringLiteral("В финале"), u, last, QDate(2024, 2, 5), QDate(2024, 2, 9));
    // This contact belongs to user 1 and is here only to carry the reminders of u; its start on
    // the 7th must not colour that day for u.
    const int other = member(QStringLiteral("Чужой"), 1, first, QDate(2024, 2, 7), QDate(2024, 2, 8));
    reminder(other, u, QStringLiteral("'2024-02-12 10:00'"), 0, QStringLiteral("позвонить"));
    reminder(other, u, QStringLiteral("'2024-02-20 10:00'"), 1, QStringLiteral("сделано"));

    workflow::openCurTake(u);
    CurrentTasksWindow* w = CurrentTasksWindow::instance();
    ASSERT_NE(w, nullptr);
    // The month is set by hand before loadMonth, so the result does not depend on today's date.
    w->shownMonth = 2;
    w->shownYear = 2024;
    w->setCalendarShown(true);
    w->loadMonth();
    EXPECT_EQ(monthRows(w), QStringList({". . . 1 2 3 4", "5 6 7 8 9 10 11", "12 13 14 15 16 17 18",
                                          "19 20 21 22 23 24 25", "26 27 28 29 . . ."}));
    // The 5th is the start of the final-stage record, whose later days up to the 9th do not count;
    // the 12th is the open reminder. The 7th belongs to another user, and the reminder of the 20th
    // is done.
    EXPECT_EQ(w->workDays, (QSet<int>{5, 12}));
    // Row 1, column 0 is the 5th, a red day; the cell beside it is the 6th, which has no work and
    // keeps no brush at all.
    EXPECT_EQ(w->monthGrid->item(1, 0)->background().color(), QColor(255, 0, 0));
    EXPECT_EQ(w->monthGrid->item(1, 1)->background().style(), Qt::NoBrush);
    // Column 3 is Thursday, where the 1st of February 2024 falls.
    EXPECT_EQ(w->monthGrid->currentColumn(), 3);
    EXPECT_EQ(listed(w), QStringList{QStringLiteral("1|позвонить")});

    // A day with a final-stage record only lists nothing; the reminder's day
    // lists the reminder.
    w->monthGridDay(1, 0);
    EXPECT_EQ(listed(w), QStringList());
    w->monthGridDay(2, 0);
    EXPECT_EQ(listed(w), QStringList{QStringLiteral("1|позвонить")});

    // The timer leaves the list alone while the calendar shows.
    w->tmRefreshTimer();
    EXPECT_EQ(listed(w), QStringList{QStringLiteral("1|позвонить")});
    // With every reminder done a reload would empty the list, so the unchanged row after the next
    // tick proves that the timer did not load.
    run(QStringLiteral("update UserTask set IsExecuted=1"));
    w->tmRefreshTimer();
    EXPECT_EQ(listed(w), QStringList{QStringLiteral("1|позвонить")});
    // The click closes the calendar again: the box is cleared and the lower panel hidden.
    w->sbCalendarClick();
    EXPECT_FALSE(w->cbCryDay->isChecked());
    EXPECT_TRUE(w->pnlBot->isHidden());
}

// The period load counts the whole end day; the stage tasks come first.
TEST_F(CurTakeTest, PeriodLoadIncludesTheEndDay)
{
    const int st = state(QStringLiteral("Работа"));
    const int s1 = stage(st, QStringLiteral("Звонок"), 5);
    // Without this further stage "Звонок" would be the final one, and its contact would not be
    // listed.
    stage(st, QStringLiteral("Финал"), 5);
    const QDate today = QDate::currentDate();
    const int c = member(QStringLiteral("А"), 1, s1, today, today.addDays(3));
    // 23:00 on the last day lies inside the period, although deEnd holds only a date; the next
    // reminder, at 01:00 on the day after, lies outside. Both times are built from the server's
    // day and the period from the client's, so the two must agree on today.
    reminder(c, 1, QStringLiteral("date_trunc('day', now()) + interval '3 days 23 hours'"), 0, QStringLiteral("поздно"));
    reminder(c, 1, QStringLiteral("date_trunc('day', now()) + interval '4 days 1 hour'"), 0, QStringLiteral("за периодом"));
    workflow::openCurTake(1);
    CurrentTasksWindow* w = CurrentTasksWindow::instance();
    w->deBegin->setDate(today);
    w->deEnd->setDate(today.addDays(3));
    w->loadPeriod();
    EXPECT_EQ(listed(w), QStringList({QStringLiteral("0|Звонок"), QStringLiteral("1|поздно")}));
}

// The list names its contacts as every window does, under the caption of
// the field that names them: the first text field without a naming or title
// field (or with the number taken for one), the naming field before the
// title field, the number where the contact's field is empty.
TEST_F(CurTakeTest, ContactsAreNamedByTheTitleRule)
{
    // Edit1 gets a caption only if it has none, and Nick is added as a second text field that can
    // name a contact.
    run(QStringLiteral("insert into Field_Name (Field, Field_Name, Guide) select 'Edit1', 'Имя', 0 "
                       "where not exists (select 1 from Field_Name where lower(Field) = 'edit1');"
                       "alter table Contacts add column if not exists Nick varchar(250);"
                       "insert into Field_Name (Field, Field_Name, Guide) values ('Nick', 'Прозвище', 0)"));
    // The database may already hold a caption for Edit1, so the expected one is read and not
    // assumed to be "Имя". With several rows the lowest id counts.
    const QString nameCaption = scalar(QStringLiteral("select Field_Name from Field_Name where lower(Field) = 'edit1' order by id limit 1")).toString();
    const int st = state(QStringLiteral("Работа"));
    const int s1 = stage(st, QStringLiteral("Звонок"), 5);
    stage(st, QStringLiteral("Финал"), 5);
    const QDate today = QDate::currentDate();
    const int anna = member(QStringLiteral("Анна"), 1, s1, today, today);
    run(QStringLiteral("update Contacts set Nick = 'Аня' where id_contacts = %1").arg(anna));
    // Names follow the settings of the signed-in user, so the window's own connection has to be
    // signed in as user 1, whose rows the cases write.
    signInAs(main->mainADOConnection, 1);
    // Each case holds the SQL that sets it up, then the expected text in Adv and the expected
    // column caption. In the third case Edit1 is the title field and Nick the naming field, and
    // Nick wins: "Аня" under "Прозвище". In the fourth Nick is a single space, which counts as
    // empty, so the number is shown while the caption stays that of Nick.
    const struct {
        const char* what;
        const char* setup;
        QString shown, caption;
    } cases[] = {
        {"no field of the user", "", QStringLiteral("Анна"), nameCaption},
        {"the number as title field", "insert into Field_AppearName (id_user, field_name_eng) values (1, 'id_contacts')",
         QStringLiteral("Анна"), nameCaption},
        {"the naming field before the title field",
         "insert into Field_AppearName (id_user, field_name_eng) values (1, 'Edit1');"
         "insert into FieldNameUniqueContacts (id_user, FieldNameEng) values (1, 'Nick')",
         QStringLiteral("Аня"), QStringLiteral("Прозвище")},
        {"an empty naming field", "insert into FieldNameUniqueContacts (id_user, FieldNameEng) values (1, 'Nick');"
         "update Contacts set Nick = ' ' where Nick = 'Аня'",
         QStringLiteral("№ %1").arg(anna), QStringLiteral("Прозвище")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the two settings tables are cleared between cases. The blank Nick written by the
        // last case stays in Contacts, so a case that needs "Аня" must come before it.
        run(QStringLiteral("delete from Field_AppearName where id_user = 1; delete from FieldNameUniqueContacts where id_user = 1"));
        if (*c.setup)
            run(QString::fromUtf8(c.setup));
        // The window is opened anew for each case, after the settings are written.
        workflow::openCurTake(1);
        CurrentTasksWindow* w = CurrentTasksWindow::instance();
        ASSERT_NE(w, nullptr);
        w->deBegin->setDate(today);
        w->deEnd->setDate(today);
        w->loadPeriod();
        // This must stop the test on failure, because the checks below read row 0.
        ASSERT_EQ(w->listRowCount(), 1);
        EXPECT_EQ(w->qryManager->value(0, QStringLiteral("Adv")).toString(), c.shown);
        // The caption is read from the header of the Adv column, found by name, so the order of
        // the columns does not matter.
        EXPECT_EQ(w->qryManager->headerData(w->qryManager->columnIndex(QStringLiteral("Adv")), Qt::Horizontal).toString(), c.caption);
    }
}

// A double click on the "Тип" cell opens the reminder or the contact's
// stage in the contacts-tasks window; elsewhere it goes to the contact.
TEST_F(CurTakeTest, DoubleClickOpensTheWork)
{
    const int st = state(QStringLiteral("Работа"));
    const int s1 = stage(st, QStringLiteral("Звонок"), 5);
    stage(st, QStringLiteral("Финал"), 5);
    const QDate today = QDate::currentDate();
    const int c = member(QStringLiteral("А"), 1, s1, today, today);
    const int task = reminder(c, 1, QStringLiteral("now()"), 0, QStringLiteral("позвонить"));
    workflow::openCurTake(1);
    CurrentTasksWindow* w = CurrentTasksWindow::instance();
    w->deBegin->setDate(today);
    w->deEnd->setDate(today);
    w->loadPeriod();
    // Stage tasks come before reminders, so row 0 is the stage task and row 1 the reminder; the
    // double clicks below rely on that.
    ASSERT_EQ(w->listRowCount(), 2);
    const int typeColumn = w->qryManager->columnIndex(QStringLiteral("Type"));

    w->gridForContacts->setCurrentSourceRow(1);
    // gridDblClick is given only the column; the row is the current one, which must be set first.
    w->gridDblClick(typeColumn);
    ASSERT_NE(ReminderDialog::instance(), nullptr);
    EXPECT_EQ(ReminderDialog::instance()->openTaskId, task);
    EXPECT_EQ(ReminderDialog::instance()->edText->text(), QStringLiteral("позвонить"));

    w->gridForContacts->setCurrentSourceRow(0);
    w->gridDblClick(typeColumn);
    ASSERT_NE(ContactTasksWindow::instance(), nullptr);
    // A stage stands in this tree under its negated id, so stage s1 is found as -s1.
    EXPECT_EQ(ContactTasksWindow::instance()->focusedTreeId(), -s1);
    EXPECT_EQ(ContactTasksWindow::instance()->currentContact(), c);

    // The contact was written straight to the database, so the main window loads its tree again
    // before the double click has to find him there.
    main->refreshTree();
    // The current row is still 0; only the column differs from the click before, and that alone
    // sends it to the contact.
    w->gridDblClick(w->qryManager->columnIndex(QStringLiteral("TAKE")));
    EXPECT_EQ(main->gridContactId(), c);
}

// The current-tasks procedure for each kind of load: the stage tasks first,
// the final stage never; Adv names the contact as the signed-in user does
// (whatever field is passed): a guide field's text, the number where the
// field is empty; a contact no longer in Contacts is dropped.
TEST_F(CurTakeTest, ManagerProcedureCases)
{
    const int st = state(QStringLiteral("Работа"));
    const int s1 = stage(st, QStringLiteral("Звонок"), 5);
    const int fin = stage(st, QStringLiteral("Финал"), 5);
    const int u = addUser(QStringLiteral("Менеджер"), {2});
    // Edit2 is a guide field: the contact stores the id of this row, and the procedure has to show
    // its text, "Москва".
    const int city = scalar(QStringLiteral("insert into MultiGuide (FieldName, Value) values ('Edit2', 'Москва') returning id")).toInt();
    const int open = member(QStringLiteral("Открытый"), u, s1, QDate(2024, 3, 2), QDate(2024, 3, 12));   // not ended by the 10th
    // This is the only contact that starts on the 3rd and ends by the 10th, and the only one with
    // Edit2 filled, so his rows read "Москва" and the others show a number.
    const int done = member(QStringLiteral("Готовый"), u, s1, QDate(2024, 3, 3), QDate(2024, 3, 10));
    member(QStringLiteral("Финальный"), u, fin, QDate(2024, 3, 3), QDate(2024, 3, 4));
    const int gone = member(QStringLiteral("Удалённый"), u, s1, QDate(2024, 3, 4), QDate(2024, 3, 5));
    // This period runs from yesterday to tomorrow, outside March 2024, so the contact can appear
    // only in a load that looks at today.
    const int current = member(QStringLiteral("Текущий"), u, s1, QDate::currentDate().addDays(-1), QDate::currentDate().addDays(1));
    run(QStringLiteral("update Contacts set Edit2 = '%1' where id_contacts = %2").arg(city).arg(done));
    // Two reminders on the end day, one at midnight and one at 09:00, show where each kind of load
    // draws its end.
    reminder(done, u, QStringLiteral("'2024-03-10 00:00'"), 0, QStringLiteral("в полночь"));
    reminder(done, u, QStringLiteral("'2024-03-10 09:00'"), 0, QStringLiteral("утром"));
    reminder(open, u, QStringLiteral("'2024-03-03 12:00'"), 1, QStringLiteral("сделано"));
    reminder(gone, u, QStringLiteral("'2024-03-04 12:00'"), 0, QStringLiteral("пропавший"));
    // The contact is deleted after his stage record and reminder were written, which leaves both
    // without a contact. Neither may appear below.
    run(QStringLiteral("delete from Contacts where id_contacts = %1").arg(gone));
    run(QStringLiteral("insert into FieldNameUniqueContacts (id_user, FieldNameEng) values (1, 'Edit2')"));
    // The query runs on conn, so this is the connection that needs the signed-in user; his naming
    // field is Edit2.
    signInAs(conn, 1);

    // One kind of load and the rows it must return, in order. The id is a running number from 0
    // over the whole result and not a key of any table.
    struct Case {
        int type;
        QStringList expected;   // id|Type|TAKE|Adv
    };
    const QString m = QStringLiteral("Москва");
    const QString o = QStringLiteral("№ %1").arg(open), now = QStringLiteral("№ %1").arg(current);
    // Type 0 takes the period: "open" ends on the 12th, after it, and is left out. Type 1 takes
    // the single day given, the 3rd. Type 2 lists the reminder already done and neither of the
    // open ones. Type 3 takes the stage that runs today and the open reminders now past. Type 4
    // takes both March contacts and both open reminders.
    const Case cases[] = {
        {0, {"0|0|Звонок|" + m, "1|1|в полночь|" + m}},
        {1, {"0|0|Звонок|" + m}},
        {2, {"0|0|Звонок|" + o, "1|0|Звонок|" + m, "2|1|сделано|" + o}},
        {3, {"0|0|Звонок|" + now, "1|1|в полночь|" + m, "2|1|утром|" + m}},
        {4, {"0|0|Звонок|" + o, "1|0|Звонок|" + m, "2|1|в полночь|" + m, "3|1|утром|" + m}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // All eight parameters are passed for every type, so each case also shows that values
        // meant for another kind of load do not disturb it.
        db::Query q(conn, QStringLiteral("exec Select_Manager :@Date_Begin, :@DateEnd, :@ddDay, :@curMonth, :@curYear, "
                                         ":@id_user, :@Field, :@Type"));
        q.setParam(QStringLiteral("Date_Begin"), QDateTime(QDate(2024, 3, 1), QTime(15, 0)));
        // The time of day in DateEnd does not count: for type 0 the reminder at midnight on the
        // 10th is listed and the one at 09:00 is not, although 18:00 is passed.
        q.setParam(QStringLiteral("DateEnd"), QDateTime(QDate(2024, 3, 10), QTime(18, 0)));
        q.setParam(QStringLiteral("ddDay"), 3);
        q.setParam(QStringLiteral("curMonth"), 3);
        q.setParam(QStringLiteral("curYear"), 2024);
        q.setParam(QStringLiteral("id_user"), u);
        q.setParam(QStringLiteral("Field"), QStringLiteral("Edit1"));
        q.setParam(QStringLiteral("Type"), c.type);
        q.open();
        QStringList got;
        for (; !q.eof(); q.next())
            got << QStringList{q.fieldByName(QStringLiteral("id")).toString(), q.fieldByName(QStringLiteral("Type")).toString(),
                               q.fieldByName(QStringLiteral("TAKE")).toString(), q.fieldByName(QStringLiteral("Adv")).toString()}
                       .join(QLatin1Char('|'));
        EXPECT_EQ(got, c.expected);
    }
}

// A hand-over list, then the hand-over with its tick rules, its return and
// "keep for good".
class HandOverTest : public CurTakeTest {
protected:
    void SetUp() override
    {
        CurTakeTest::SetUp();
        // The trees of both windows are expected to show the contacts under this field.
        titleField = QStringLiteral("Edit1");
        const int st = state(QStringLiteral("Работа"));
        s1 = stage(st, QStringLiteral("Звонок"), 5);
        stage(st, QStringLiteral("Финал"), 5);
        giver = addUser(QStringLiteral("Даритель"), {2});
        receiver = addUser(QStringLiteral("Приёмщик"), {2});
        stranger = addUser(QStringLiteral("Сторонний"), {2});
        const QDate today = QDate::currentDate();
        // Both contacts start with the giver in a stage that is not the final one. Alpha keeps
        // this single row, while Beta gets more below.
        alpha = member(QStringLiteral("Альфа"), giver, s1, today, today);
        beta = member(QStringLiteral("Бета"), giver, s1, today, today);
        // Beta has a second row of the giver and one of another user.
        run(QStringLiteral("insert into Contact_Responsible (id_contacts, id_user, id_TaskCondition, Flag_Delete) values "
                           "(%1, %2, %3, 0), (%1, %4, %3, 0)").arg(beta).arg(giver).arg(s1).arg(stranger));
        call = reminder(alpha, giver, QStringLiteral("now()"), 0, QStringLiteral("позвонить"));
        // This reminder is marked done. The VTime set on the next line makes it a repeating one,
        // and so it still appears among the work to hand over.
        repeat = reminder(beta, giver, QStringLiteral("now()"), 1, QStringLiteral("повтор"));
        run(QStringLiteral("update UserTask set VTime=7 where id_usertask=%1").arg(repeat));
    }
    // Gives "type|parent|text|tick" for each row. The parent is a row number counted from 1, with
    // 0 for a root: "2|2|позвонить|0" hangs under row 2. Types 1 and 2 are a contact and his
    // reminder under "Task", type 3 a contact under "Contacts".
    QStringList rowsOfTree(HandOverTree* t)
    {
        QStringList out;
        for (const auto& r : t->rows())
            out << QStringLiteral("%1|%2|%3|%4").arg(r.type).arg(r.parent).arg(r.notes).arg(r.move ? 1 : 0);
        return out;
    }
    // Gives the records of work handed over as "reminder|contact|from|to|type", oldest first. Type
    // 2 has the reminder filled and contact 0; type 3 has it the other way round.
    QStringList handOvers()
    {
        QStringList out;
        for (const QVariantList& r : rowsOf(QStringLiteral("select id_usertask, id_contacts, id_usersour, id_userdest, Type "
                                                           "from tRemoveManager order by id"),
                                            {QStringLiteral("id_usertask"), QStringLiteral("id_contacts"),
                                             QStringLiteral("id_usersour"), QStringLiteral("id_userdest"),
                                             QStringLiteral("Type")}))
            out << QStringLiteral("%1|%2|%3|%4|%5").arg(r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString(),
                                                          r[4].toString());
        return out;
    }
    // Gives the users responsible for a contact, one for each row and in row order, so a user with
    // two rows appears twice.
    QString owners(int contact)
    {
        return scalar(QStringLiteral("select string_agg(id_user::text, ',' order by id) from Contact_Responsible "
                                     "where id_contacts=%1").arg(contact)).toString();
    }
    // SetUp fills these with the ids the database gives, so each test sees its own.
    int s1 = 0, giver = 0, receiver = 0, stranger = 0, alpha = 0, beta = 0, call = 0, repeat = 0;
};

TEST_F(HandOverTest, HandOverReturnAndKeep)
{
    auto* move = new HandOverDialog;
    move->show();
    // Giver and receiver are the same on purpose: the tree is filled for the giver, and the first
    // click on the button has to be refused.
    move->chooseUsers(giver, giver);
    const QString a = QStringLiteral("Альфа"), b = QStringLiteral("Бета");
    // The done repeating reminder is listed; Beta's two rows of the giver
    // are two rows under "Contacts".
    EXPECT_EQ(rowsOfTree(move->cdDS), QStringList({"0|0|Task|0", "1|1|" + a + "|0", "1|1|" + b + "|0", "2|2|позвонить|0",
                                                   "2|3|повтор|0", "0|0|Contacts|0", "3|6|" + a + "|0",
                                                   "3|6|" + b + "|0", "3|6|" + b + "|0"}));
    // Every name shows whole, the deepest too.
    auto* tree = move->findChild<QTreeWidget*>(QStringLiteral("tlMenu"));
    ASSERT_NE(tree, nullptr);
    // Closed branches have no visible rectangle, so the tree is opened and the events are run
    // before the widths are measured.
    tree->expandAll();
    QApplication::processEvents();
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const QRect cell = tree->visualItemRect(*it);
        // The cell has to hold the text and the icon beside it.
        EXPECT_GE(cell.width(), tree->fontMetrics().horizontalAdvance((*it)->text(0)) + tree->iconSize().width())
            << (*it)->text(0).toStdString();
    }
    move->btnMoveClick();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Передавать самому себе запрещено.")});
    // The refusal must come before anything is written.
    EXPECT_TRUE(handOvers().isEmpty());

    // Ticking a reminder ticks its contact and the root; unticking the root
    // unticks everything below it.
    move->cdDS->setTicked(4, true);
    EXPECT_EQ(rowsOfTree(move->cdDS).mid(0, 4), QStringList({"0|0|Task|1", "1|1|" + a + "|1", "1|1|" + b + "|0",
                                                             "2|2|позвонить|1"}));
    move->cdDS->setTicked(1, false);
    EXPECT_FALSE(move->cdDS->ticked(2));
    EXPECT_FALSE(move->cdDS->ticked(4));
    // Unticking the root cleared this one, so it is ticked again for the hand-over.
    move->cdDS->setTicked(4, true);
    move->cdDS->setTicked(8, true);   // Beta's first row

    // The receiver is found by the user id kept as item data and not by his name.
    move->lookupUserTo->setCurrentIndex(move->lookupUserTo->findData(receiver));
    dialogs.clear();
    move->btnMoveClick();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Передача осуществлена успешно.")});
    // Two ticked pieces of work give two records: the reminder and Beta. The ticks set on Alpha
    // and on the root by the reminder give none.
    EXPECT_EQ(handOvers(), QStringList({QStringLiteral("%1|0|%2|%3|2").arg(call).arg(giver).arg(receiver),
                                        QStringLiteral("0|%1|%2|%3|3").arg(beta).arg(giver).arg(receiver)}));
    EXPECT_EQ(scalar(QStringLiteral("select id_user from UserTask where id_usertask=%1").arg(call)).toInt(), receiver);
    // Only one of Beta's two rows was ticked, yet both rows of the giver went to the receiver. The
    // stranger's row is left alone.
    EXPECT_EQ(owners(beta), QStringLiteral("%1,%1,%2").arg(receiver).arg(stranger));
    // Handing over a reminder does not hand over its contact: Alpha still belongs to the giver.
    EXPECT_EQ(owners(alpha), QString::number(giver));

    // The return window of the receiver: one pair, Beta once.
    auto* back = new HandBackDialog;
    back->show();
    // The user chosen here is the one who received the work; the list box then shows him and the
    // giver as a pair.
    back->chooseUser(receiver);
    ASSERT_EQ(back->dbListBox->count(), 1);
    EXPECT_EQ(back->dbListBox->item(0)->text(), QStringLiteral("Приёмщик-Даритель"));
    EXPECT_EQ(rowsOfTree(back->cdDS), QStringList({"0|0|Task|0", "1|1|" + a + "|0", "2|2|позвонить|0", "0|0|Contacts|0",
                                                   "3|4|" + b + "|0"}));
    // Row 5 is Beta: Task, Alpha and the reminder are rows 1 to 3, and Contacts is row 4.
    back->cdDS->setTicked(5, true);
    dialogs.clear();
    // The answer must wait in the queue before the click, because the question is asked during it.
    dialogs.queueResult(Answer::Yes);
    back->btnReturnClick();
    EXPECT_EQ(dialogs.texts(), QStringList({QStringLiteral("Вы уверены, что желаете возвратить выделенные пункты?"),
                                            QStringLiteral("Передача осуществлена успешно.")}));
    // The single tick gives back both of Beta's rows, just as they were handed over.
    EXPECT_EQ(owners(beta), QStringLiteral("%1,%1,%2").arg(giver).arg(stranger));
    // The record of what was returned is gone; the reminder, which was not ticked, keeps its own.
    EXPECT_EQ(handOvers(), QStringList{QStringLiteral("%1|0|%2|%3|2").arg(call).arg(giver).arg(receiver)});

    // The reminder kept for good: only its record goes.
    back = new HandBackDialog;
    back->show();
    back->chooseUser(receiver);
    // With Beta returned the reminder is still row 3, under Task and Alpha.
    back->cdDS->setTicked(3, true);
    dialogs.clear();
    dialogs.queueResult(Answer::Yes);
    back->btnKeepClick();
    EXPECT_EQ(dialogs.texts(), QStringList({QStringLiteral("Вы уверены?"), QStringLiteral("Передача осуществлена успешно.")}));
    EXPECT_TRUE(handOvers().isEmpty());
    // The reminder stays with the receiver, and with its record gone there is nothing left by
    // which it could be returned.
    EXPECT_EQ(scalar(QStringLiteral("select id_user from UserTask where id_usertask=%1").arg(call)).toInt(), receiver);

    // Nothing handed over any more.
    back = new HandBackDialog;
    back->show();
    back->chooseUser(receiver);
    dialogs.clear();
    // No answer is queued for these two clicks: with no work handed over, each button only gives
    // its message and asks nothing.
    back->btnReturnClick();
    back->btnKeepClick();
    EXPECT_EQ(dialogs.messages(), QStringList({QStringLiteral("Данные от другого ответственного не передавались."),
                                               QStringLiteral("Данные от другого ответственного не передавались.")}));
}

} // namespace
