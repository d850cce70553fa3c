// The reminder window, its dialogs, the title routines and the due signal.
#include "tests/tasks/ReminderFixture.h"

#include "platform/widgets/GridView.h"
#include "shell/MainMenu.h"
#include "tasks/TaskGrid.h"
#include "tasks/ReminderTitleFieldDialog.h"
#include "tasks/TaskNamesDialog.h"
#include "tasks/ReminderTransferHistoryDialog.h"
#include "tasks/PostponeReminderDialog.h"

#include <QAction>
#include <QComboBox>
#include <QRadioButton>
#include <QDateEdit>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>

namespace {

QStringList keysOf(ReminderDialog* w)
{
    return w->listKeys();
}

} // namespace

// SELECT_VALUE gives what users see: the stored text, the guide text of a
// guide field, null for an empty guide value, the number; an unknown column
// raises, so that callers fall back to the number.
TEST_F(ReminderTest, SelectValueShowsTheUsersTextAndRaisesForUnknownColumns)
{
    const int city = scalar(QStringLiteral("insert into MultiGuide (FieldName, Value) values ('Edit2', 'Москва') returning id")).toInt();
    const int c = addContact(folder, {{QStringLiteral("Edit1"), QStringLiteral("Д'Артаньян")},
                                      {QStringLiteral("Edit2"), QString::number(city)}});
    const int empty = addContact(folder, {{QStringLiteral("Edit2"), QString()}});
    const struct {
        int contact;
        const char* field;
        QVariant expected;
    } cases[] = {
        {c, "Edit1", QStringLiteral("Д'Артаньян")},
        {c, " edit1 ", QStringLiteral("Д'Артаньян")},
        {c, "Edit2", QStringLiteral("Москва")},
        {empty, "Edit2", QVariant()},
        {c, "id_contacts", QString::number(c)},
    };
    for (const auto& k : cases) {
        db::Query q(conn, QStringLiteral("exec SELECT_VALUE :@id_contacts, :@id_user, :@FieldNameEng"));
        q.setParam(QStringLiteral("id_contacts"), k.contact);
        q.setParam(QStringLiteral("id_user"), 1);
        q.setParam(QStringLiteral("FieldNameEng"), QString::fromUtf8(k.field));
        q.open();
        ASSERT_EQ(q.recordCount(), 1) << k.field;
        EXPECT_EQ(q.fieldByName(QStringLiteral("v")).isNull(), k.expected.isNull()) << k.field;
        if (!k.expected.isNull()) {
            EXPECT_EQ(q.fieldByName(QStringLiteral("v")).toString(), k.expected.toString()) << k.field;
        }
    }
    for (const char* bad : {"NoSuchField", "Edit1; drop table Contacts", ""}) {
        db::Query q(conn, QStringLiteral("exec SELECT_VALUE :@id_contacts, 1, :@f"));
        q.setParam(QStringLiteral("id_contacts"), c);
        q.setParam(QStringLiteral("f"), QString::fromUtf8(bad));
        EXPECT_THROW(q.open(), db::DbError) << bad;
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts")), 2);
}

// The reminder window names its contact as every window does (naming field,
// else title field, else the first text field, "№ N" for a contact with
// nothing there) unless the user chose a column for reminders that still
// exists.
TEST_F(ReminderTest, WindowTitleFollowsTheOneTitleRule)
{
    run(QStringLiteral("alter table Contacts add column Nick varchar(250);"
                       "insert into Field_Name (Field, Field_Name, Guide) values ('Nick', 'Прозвище', 0)"));
    const int c = contact(QStringLiteral("Мария"));
    run(QStringLiteral("update Contacts set Nick = 'Маша' where id_contacts = %1").arg(c));
    const struct {
        const char* what;
        const char* setup;
        QString field, shown;
    } cases[] = {
        {"nothing chosen", "", QStringLiteral("edit1"), QStringLiteral("Мария")},
        {"the number as title field", "insert into Field_AppearName (id_user, field_name_eng) values (1, 'id_contacts')",
         QStringLiteral("edit1"), QStringLiteral("Мария")},
        {"a reminder column that is gone", "insert into tFieldsForTask (id_user, EngFieldName) values (1, 'Gone')",
         QStringLiteral("edit1"), QStringLiteral("Мария")},
        {"the naming field before the title field",
         "insert into Field_AppearName (id_user, field_name_eng) values (1, 'Edit1');"
         "insert into FieldNameUniqueContacts (id_user, FieldNameEng) values (1, 'Nick')",
         QStringLiteral("nick"), QStringLiteral("Маша")},
        {"an empty naming field", "insert into FieldNameUniqueContacts (id_user, FieldNameEng) values (1, 'Nick');"
         "update Contacts set Nick = ' '",
         QStringLiteral("nick"), QStringLiteral("№ %1").arg(c)},
        {"the user's reminder column", "insert into FieldNameUniqueContacts (id_user, FieldNameEng) values (1, 'Nick');"
         "insert into tFieldsForTask (id_user, EngFieldName) values (1, ' Edit1 ')",
         QStringLiteral("Edit1"), QStringLiteral("Мария")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        run(QStringLiteral("delete from Field_AppearName where id_user = 1; delete from FieldNameUniqueContacts where id_user = 1;"
                           "delete from tFieldsForTask where id_user = 1;"
                           "update Contacts set Nick = 'Маша' where id_contacts = %1").arg(c));
        if (*k.setup)
            run(QString::fromUtf8(k.setup));
        reminders::createNewTask(c, QString(), false);
        ReminderDialog* w = ReminderDialog::instance();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->titleFieldName, k.field);
        EXPECT_EQ(w->pnlTop->text(), k.shown);
        delete w;
    }
}

// The fields offered as the title: the number first, then the fields the
// user may see; a user without column rights gets the number only.
TEST_F(ReminderTest, TitleFieldsAreTheNumberAndTheVisibleFields)
{
    const int olga = addUser(QStringLiteral("olga"), {2});
    run(QStringLiteral("insert into tColumnRole (id_role, id_column) select 2, id from Field_Name where Field='Edit3'"));
    auto fields = [&](int user) {
        QStringList out;
        for (const QVariantList& r : rowsOf(QStringLiteral("select * from SELECT_FIELD_USERUNIQUE(%1)").arg(user),
                                            {QStringLiteral("field"), QStringLiteral("field_name")}))
            out << r[0].toString() + QLatin1Char('=') + r[1].toString();
        return out;
    };
    EXPECT_EQ(fields(1), (QStringList{QStringLiteral("id_contacts=№"), QStringLiteral("Edit2=Город"),
                                      QStringLiteral("DateEdit1=Дата"), QStringLiteral("Edit1=Имя"),
                                      QStringLiteral("Edit3=Телефон")}));
    EXPECT_EQ(fields(olga), (QStringList{QStringLiteral("id_contacts=№"), QStringLiteral("Edit3=Телефон")}));
}

// Contacts 12, 9 and 12 (and a row that is no contact) give two rows, "12"
// then "9", of one group, each with its audit row and history entry; the
// task, the message and a user name with a quote are stored as typed.
TEST_F(ReminderTest, NewGroupWritesOneRowPerContactInTextOrder)
{
    QList<int> ids;
    while (ids.size() < 12)
        ids << contact(QStringLiteral("К%1").arg(ids.size() + 1));
    ASSERT_EQ(ids[8], 9);
    ASSERT_EQ(ids[11], 12);
    const int oneil = addUser(QStringLiteral("О'Нил"), {1});
    const QString task = QStringLiteral("Звонок д'Артаньяну");
    const QString message = QStringLiteral("Спросить про \"договор\"; it's <b>done</b>");
    ReminderDialog* w = newReminder(9, task);
    w->memo->setPlainText(message);
    w->clearList();
    for (const char* key : {"12", "9", "№", "12"})
        w->addListRow(QString::fromUtf8(key), QString());
    // The reminder is for the user with a quote in his name.
    w->chooseUser(oneil);
    w->bbYes->click();

    const QList<QVariantList> rows = rowsOf(QStringLiteral("select id_contacts, GroupNumber, notes, big_notes, id_user, "
                                                           "IsExecuted from UserTask order by id_usertask"),
                                            {QStringLiteral("id_contacts"), QStringLiteral("GroupNumber"),
                                             QStringLiteral("notes"), QStringLiteral("big_notes"), QStringLiteral("id_user"),
                                             QStringLiteral("IsExecuted")});
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][0].toInt(), 12);
    EXPECT_EQ(rows[1][0].toInt(), 9);
    EXPECT_EQ(rows[0][1], rows[1][1]);
    EXPECT_EQ(rows[0][1].toString().size(), 38);
    EXPECT_TRUE(rows[0][1].toString().startsWith(QLatin1Char('{')));
    for (const QVariantList& r : rows) {
        EXPECT_EQ(r[2].toString(), task);
        EXPECT_EQ(r[3].toString(), message);
        EXPECT_EQ(r[4].toInt(), oneil);
        EXPECT_EQ(r[5].toInt(), 0);
    }
    const QString admin = scalar(QStringLiteral("select name from tUser where id_user=1")).toString();
    const QList<QVariantList> audit = rowsOf(QStringLiteral("select OldValue, NewValue, id_contacts, id_user, operation "
                                                            "from Shadowing_Task order by id"),
                                             {QStringLiteral("OldValue"), QStringLiteral("NewValue"),
                                              QStringLiteral("id_contacts"), QStringLiteral("id_user"),
                                              QStringLiteral("operation")});
    ASSERT_EQ(audit.size(), 2);
    EXPECT_EQ(audit[0][0].toString(), task + QStringLiteral("->") + admin);
    EXPECT_EQ(audit[0][1].toString(), task + QStringLiteral("->О'Нил"));
    EXPECT_EQ(audit[0][2].toInt(), 12);
    EXPECT_EQ(audit[0][3].toInt(), 1);
    EXPECT_EQ(audit[0][4].toString(), QStringLiteral("Task unchecked"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from HistoryContacts h join UserTask u on u.id_usertask=h.id_usertask "
                                   "and u.id_contacts=h.id_contacts where h.message=%1 and h.id_user=%2")
                        .arg(db::Connection::quoteLiteral(message))
                        .arg(oneil)),
              2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from HistoryContacts_Date d join HistoryContacts h on h.id=d.id_history")), 2);
    EXPECT_TRUE(dialogs.messages().contains(strsContSuc));
    EXPECT_EQ(ReminderDialog::instance(), nullptr);

    // The journal opens it again with the same texts.
    reminders::mmListsTaskClick();
    ReminderJournalWindow::instance()->chooseUser(oneil);
    ReminderJournalWindow::instance()->chooseView(1);
    ASSERT_TRUE(ReminderJournalWindow::instance()->locate(scalar(QStringLiteral("select max(id_usertask) from UserTask")).toLongLong()));
    ReminderJournalWindow::instance()->bbYesClick();
    ASSERT_NE(ReminderDialog::instance(), nullptr);
    EXPECT_EQ(ReminderDialog::instance()->edText->text(), task);
    EXPECT_EQ(ReminderDialog::instance()->memo->toPlainText(), message);
    EXPECT_EQ(keysOf(ReminderDialog::instance()), (QStringList{QStringLiteral("12"), QStringLiteral("9")}));
}

// A list without contacts, a missing task and (when required) a missing
// message write nothing and keep the window open with its contents.
TEST_F(ReminderTest, RefusedSavesWriteNothing)
{
    const int c = contact(QStringLiteral("Иван"));
    const struct {
        bool clearList;
        const char* task;
        const char* textOptional;
        QString* message;
    } cases[] = {
        {true, "Звонок", "1", &strsNoCont},
        {false, "  ", "1", &strsTasNo},
        {false, "Звонок", "0", &strsTextNo},
    };
    for (const auto& k : cases) {
        Registry(QStringLiteral("ReopenTask")).writeString(QStringLiteral("bitText"), QString::fromLatin1(k.textOptional));
        ReminderDialog* w = newReminder(c, QString::fromUtf8(k.task));
        if (k.clearList)
            w->clearList();
        dialogs.clear();
        w->bbYes->click();
        EXPECT_EQ(dialogs.messages(), QStringList{*k.message});
        EXPECT_EQ(ReminderDialog::instance(), w);
        EXPECT_EQ(w->edText->text(), QString::fromUtf8(k.task));
        EXPECT_EQ(count(QStringLiteral("select count(*) from UserTask")), 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from HistoryContacts")), 0);
        delete w;
    }
}

// A date before today asks first; "Нет" saves nothing.
TEST_F(ReminderTest, PastDateAsksBeforeSaving)
{
    const int c = contact(QStringLiteral("Иван"));
    ReminderDialog* w = newReminder(c, QStringLiteral("Звонок"));
    w->dtDate->setDate(QDate::currentDate().addDays(-1));
    dialogs.queueResult(Answer::No);
    w->bbYes->click();
    EXPECT_EQ(dialogs.texts().value(0), QStringLiteral("Введенная дата меньше текущей. Продолжить?"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from UserTask")), 0);
    ASSERT_EQ(ReminderDialog::instance(), w);
    dialogs.queueResult(Answer::Yes);
    w->bbYes->click();
    EXPECT_EQ(count(QStringLiteral("select count(*) from UserTask where DateTime < current_date")), 1);
}

// The owner journal: one row (0 -> creator) for a reminder the creator
// writes for himself, and (0 -> creator), (creator -> other) for another
// user; of a group only its last row gets them.
TEST_F(ReminderTest, OwnerJournalNamesTheFirstUserAndTheChange)
{
    const int creator = addUser(QStringLiteral("Пятый"), {1});
    const int other = addUser(QStringLiteral("Седьмой"), {1});
    const int a = contact(QStringLiteral("А"));
    const int b = contact(QStringLiteral("Б"));
    for (bool forOther : {false, true}) {
        run(QStringLiteral("delete from INFO_UserTask; delete from UserTask"));
        currentUserId = creator;
        ReminderDialog* w = newReminder(a, QStringLiteral("Встреча"));
        w->addListRow(QString::number(b), QString());
        w->chooseUser(forOther ? other : creator);
        w->bbYes->click();
        currentUserId = 1;
        const int last = scalar(QStringLiteral("select max(id_usertask) from UserTask")).toInt();
        QList<QVariantList> expected{{last, 0, creator}};
        if (forOther)
            expected << QVariantList{last, creator, other};
        const QList<QVariantList> got = rowsOf(QStringLiteral("select id_usertask, id_user_from, id_user_to from INFO_UserTask order by id"),
                                               {QStringLiteral("id_usertask"), QStringLiteral("id_user_from"),
                                                QStringLiteral("id_user_to")});
        ASSERT_EQ(got.size(), expected.size()) << forOther;
        for (int i = 0; i < got.size(); ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(got[i][j].toInt(), expected[i][j].toInt()) << forOther << i << j;
    }
}

// Completing a reminder with "new reminder on completion" on copies its
// group. With the journal open the window shows the copy and refuses to
// close until it is saved; with the journal closed the copy is written and
// the window closes.
TEST_F(ReminderTest, CompletionOpensTheNextReminder)
{
    run(QStringLiteral("insert into UserTaskCreate (id_user, CreateTask) values (1, 1)"));
    const int a = contact(QStringLiteral("А"));
    const int b = contact(QStringLiteral("Б"));
    for (bool journalOpen : {true, false}) {
        run(QStringLiteral("delete from UserTask"));
        if (journalOpen)
            reminders::mmListsTaskClick();
        ReminderDialog* w = newReminder(a, QStringLiteral("Звонок"));
        w->addListRow(QString::number(b), QString());
        w->memo->setPlainText(QStringLiteral("первый"));
        w->cbIsExecuted->setChecked(true);
        w->bbYes->click();
        const QList<QVariantList> copies = rowsOf(
            QStringLiteral("select id_usertask, id_contacts, GroupNumber from UserTask where IsExecuted=0 and notes='' "
                           "and big_notes='' order by id_usertask"),
            {QStringLiteral("id_usertask"), QStringLiteral("id_contacts"), QStringLiteral("GroupNumber")});
        ASSERT_EQ(copies.size(), 2) << journalOpen;
        EXPECT_EQ(copies[0][2], copies[1][2]);
        EXPECT_EQ(count(QStringLiteral("select count(*) from UserTask where IsExecuted=1 and notes='Звонок'")), 2);
        if (!journalOpen) {
            EXPECT_EQ(ReminderDialog::instance(), nullptr);
            continue;
        }
        ASSERT_EQ(ReminderDialog::instance(), w);
        EXPECT_TRUE(w->mustSaveNew);
        EXPECT_EQ(w->openTaskId, copies[1][0].toLongLong());
        EXPECT_TRUE(w->edText->text().isEmpty());
        EXPECT_TRUE(w->memo->toPlainText().isEmpty());
        EXPECT_FALSE(w->cbIsExecuted->isChecked());
        EXPECT_EQ(keysOf(w).size(), 2);
        dialogs.clear();
        EXPECT_FALSE(w->close());
        EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Вы должны создать новую задачу.")});
        ASSERT_EQ(ReminderDialog::instance(), w);
        w->edText->setText(QStringLiteral("Второй звонок"));
        w->bbYes->click();
        QApplication::processEvents();
        EXPECT_EQ(ReminderDialog::instance(), nullptr);
        // Each contact holds its own next reminder, none is left blank, and
        // every history entry of the copies points at its contact's own one.
        for (const QVariantList& copy : copies) {
            const QString key = copy[0].toString();
            EXPECT_EQ(scalar(QStringLiteral("select id_contacts from UserTask where id_usertask=%1").arg(key)), copy[1]);
            EXPECT_EQ(scalar(QStringLiteral("select notes from UserTask where id_usertask=%1").arg(key)).toString(),
                      QStringLiteral("Второй звонок"));
            EXPECT_EQ(count(QStringLiteral("select count(*) from HistoryContacts where id_usertask=%1 and id_contacts=%2")
                                .arg(key, copy[1].toString())), 1);
        }
        EXPECT_EQ(count(QStringLiteral("select count(*) from UserTask where IsExecuted=0 and notes=''")), 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from HistoryContacts h join UserTask u on u.id_usertask=h.id_usertask "
                                       "where h.id_contacts<>u.id_contacts")), 0);
        ReminderJournalWindow::instance()->close();
    }
}

// A repeating reminder saved as done in edit mode moves to today at the
// chosen time; saved as not done it keeps the chosen date.
TEST_F(ReminderTest, RepeatingReminderSavedDoneMovesToToday)
{
    const int c = contact(QStringLiteral("А"));
    for (bool done : {true, false}) {
        const int key = reminder(c, 1, QStringLiteral("'2020-03-01 08:00'"), 0);
        reminders::updateOldTask(c, QStringLiteral("Звонок"), 1, false, 7, QString(), key, false,
                                 QDateTime(QDate(2031, 5, 6), QTime(10, 15)));
        ReminderDialog::instance()->cbIsExecuted->setChecked(done);
        ReminderDialog::instance()->bbYes->click();
        const QDateTime stored = scalar(QStringLiteral("select DateTime from UserTask where id_usertask=%1").arg(key)).toDateTime();
        EXPECT_EQ(stored, QDateTime(done ? QDate::currentDate() : QDate(2031, 5, 6), QTime(10, 15))) << done;
        EXPECT_EQ(scalar(QStringLiteral("select VTime from UserTask where id_usertask=%1").arg(key)).toInt(), 7);
        EXPECT_EQ(count(QStringLiteral("select count(*) from Shadowing_TaskDate where id_task=%1 and OldDate='2020-03-01 08:00'")
                            .arg(key)),
                  1);
    }
}

// Postponing by "1 час" sets every row of the group to the window's date
// and time plus an hour, with the window's importance and done boxes.
TEST_F(ReminderTest, PostponeMovesTheWholeGroup)
{
    const int a = contact(QStringLiteral("А"));
    const int b = contact(QStringLiteral("Б"));
    const int first = reminder(a, 1, QStringLiteral("'2020-01-01 09:00'"), 1);
    const int second = reminder(b, 1, QStringLiteral("'2021-02-02 18:00'"), 1);
    run(QStringLiteral("update UserTask set GroupNumber=(select GroupNumber from UserTask where id_usertask=%1)").arg(first));
    reminders::updateOldTask(a, QStringLiteral("Звонок"), 1, false, 0, QStringLiteral("текст"), first, true,
                             QDateTime(QDate(2020, 1, 1), QTime(9, 0)));
    ReminderDialog* w = ReminderDialog::instance();
    const QDate day = QDate::currentDate();
    w->showMoment(QDateTime(day, QTime(14, 30)));
    w->cbExcellent->setChecked(true);
    w->cbIsExecuted->setChecked(false);
    auto* dlg = new PostponeReminderDialog(w);
    dlg->reminderGroup = scalar(QStringLiteral("select GroupNumber from UserTask where id_usertask=%1").arg(second)).toString();
    dlg->reload();
    const int hour = dlg->rows->findRow(QStringLiteral("name"), QStringLiteral("1 час"));
    ASSERT_GE(hour, 0);
    dlg->listGrid->setCurrentSourceRow(hour);
    dlg->bbYesClick();
    for (const QVariantList& r : rowsOf(QStringLiteral("select DateTime, bitExcellent, IsExecuted from UserTask"),
                                        {QStringLiteral("DateTime"), QStringLiteral("bitExcellent"), QStringLiteral("IsExecuted")})) {
        EXPECT_EQ(r[0].toDateTime(), QDateTime(day, QTime(15, 30)));
        EXPECT_EQ(r[1].toInt(), 1);
        EXPECT_EQ(r[2].toInt(), 0);
    }
    EXPECT_EQ(scalar(QStringLiteral("select NewValue from Shadowing_Task")).toString(),
              QStringLiteral("New date=%1 15:30:00 Звонок->%2").arg(day.toString(QStringLiteral("dd.MM.yyyy")),
                                                                       w->dbcbUser->currentText()));
    // Without the journal the reminder window stays open.
    EXPECT_EQ(ReminderDialog::instance(), w);
}

// Task names are unique among the tasks in use, compared without regard to
// case; a deleted name may be added again.
TEST_F(ReminderTest, TaskNamesStayUnique)
{
    auto* dlg = new TaskNamesDialog(nullptr);
    dlg->reload();
    auto add = [&](const QString& name) {
        dialogs.clear();
        dialogs.queueInput(name);
        dlg->tbPlusClick();
        return dialogs.messages();
    };
    EXPECT_TRUE(add(QStringLiteral("Звонок")).isEmpty());
    EXPECT_EQ(add(QStringLiteral("звонок  ")), QStringList{strsErr1});
    EXPECT_TRUE(add(QStringLiteral("Встреча")).isEmpty());
    EXPECT_EQ(dlg->currentName(), QStringLiteral("Встреча"));
    const struct {
        const char* newName;
        bool refused;
    } renames[] = {{"Встреча", true}, {"ЗВОНОК", true}, {"ВСТРЕЧА", false}, {"Визит", false}};
    for (const auto& k : renames) {
        dialogs.clear();
        dialogs.queueInput(QString::fromUtf8(k.newName));
        dlg->tbEditClick();
        EXPECT_EQ(dialogs.messages() == QStringList{strsErr2}, k.refused) << k.newName;
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from GuideTask where Name='Визит' and FlagDelete=0")), 1);
    dialogs.clear();
    dialogs.queueResult(Answer::Yes);
    dlg->tbDeleteClick();
    EXPECT_TRUE(add(QStringLiteral("визит")).isEmpty());
    EXPECT_EQ(count(QStringLiteral("select count(*) from GuideTask where lower(Name)='визит'")), 2);
    // "Применить" puts the chosen task into the reminder window.
    const int c = contact(QStringLiteral("А"));
    newReminder(c, QString());
    dlg->bbYesClick();
    EXPECT_EQ(ReminderDialog::instance()->edText->text(), QStringLiteral("визит"));
}

// The due check: the user's open reminders due before the server time plus
// the lead time, of contacts that exist; a found one starts the blink.
TEST_F(ReminderTest, DueCheckUsesTheLeadTimeAndExistingContacts)
{
    const int live = contact(QStringLiteral("А"));
    const int gone = contact(QStringLiteral("Б"));
    const int other = addUser(QStringLiteral("Другой"), {1});
    run(QStringLiteral("delete from Contacts where id_contacts=%1").arg(gone));
    main->reminderLeadMinutes = 15;
    const struct {
        int contact;
        int user;
        int minutesAhead;
        int done;
        bool due;
    } cases[] = {
        {live, 1, 14, 0, true},    // due at 10:10 counts from 09:55
        {live, 1, 16, 0, false},
        {live, 1, -60, 1, false},  // done
        {gone, 1, -60, 0, false},  // its contact was deleted
        {live, other, -60, 0, false},
    };
    for (const auto& k : cases) {
        run(QStringLiteral("delete from UserTask"));
        reminder(k.contact, k.user, QStringLiteral("getdate() + interval '%1 minutes'").arg(k.minutesAhead), k.done);
        reminders::checkDueReminders();
        EXPECT_EQ(reminders::blinking(), k.due) << k.minutesAhead << ' ' << k.contact;
    }
    // Popup mode opens the journal on the reminders to be done, which stops the blink.
    Registry(QStringLiteral("ReopenTask")).deleteValue(QStringLiteral("bitBlick"));
    run(QStringLiteral("delete from UserTask"));
    reminder(live, 1, QStringLiteral("getdate() - interval '1 hour'"), 0);
    reminders::checkDueReminders();
    ASSERT_NE(ReminderJournalWindow::instance(), nullptr);
    EXPECT_FALSE(reminders::blinking());
    EXPECT_EQ(ReminderJournalWindow::instance()->viewMode, 3);
    EXPECT_EQ(ReminderJournalWindow::instance()->rows->rowCount(), 1);
    EXPECT_EQ(Registry(QStringLiteral("ReopenTask")).readString(QStringLiteral("bitBlick")), QStringLiteral("0"));
}

// The reminder check's period and switch come from the workstation's
// settings; no check runs while the reminder window exists, even hidden.
TEST_F(ReminderTest, TimerFollowsTheSettingsAndSkipsWhileTheWindowExists)
{
    const struct {
        const char* fq;
        const char* stopped;
        bool active;
        int interval;
    } cases[] = {{"-1", "0", true, 900000}, {"60", "0", true, 60000}, {"-1", "1", false, -1}};
    for (const auto& k : cases) {
        Registry reg(QStringLiteral("ReopenTask"));
        reg.writeString(QStringLiteral("FQ"), QString::fromLatin1(k.fq));
        reg.writeString(QStringLiteral("bitStopped"), QString::fromLatin1(k.stopped));
        main->tmUserTask->stop();
        main->startupTimers();
        EXPECT_EQ(main->tmUserTask->isActive(), k.active) << k.fq << k.stopped;
        if (k.active) {
            EXPECT_EQ(main->tmUserTask->interval(), k.interval) << k.fq;
        }
    }
    const int c = contact(QStringLiteral("А"));
    reminder(c, 1, QStringLiteral("getdate() - interval '1 hour'"), 0);
    main->userSessionStarted = true;   // the start-up is not run here
    main->show();
    new ReminderDialog(nullptr);
    QMetaObject::invokeMethod(main->tmUserTask, "timeout");
    EXPECT_FALSE(reminders::blinking());
    delete ReminderDialog::instance();
    QMetaObject::invokeMethod(main->tmUserTask, "timeout");
    EXPECT_TRUE(reminders::blinking());
    // The journal opened by its menu item stops the blink.
    main->menuItem(QStringLiteral("mmListsTask"))->trigger();
    EXPECT_FALSE(reminders::blinking());
    ASSERT_NE(ReminderJournalWindow::instance(), nullptr);
    EXPECT_TRUE(ReminderJournalWindow::instance()->isVisible());
}

// A colleague, through an ordinary login of her own, makes a reminder for
// this user: the reminder timer keeps its period, and its next tick finds it.
TEST_F(ReminderTest, ReminderFromAColleagueShowsAtTheNextCheck)
{
    const int c = contact(QStringLiteral("А"));
    const int olga = addUser(QStringLiteral("Ольга"), {2});
    const QString login = QStringLiteral("tx_rem_%1").arg(QCoreApplication::applicationPid());
    testdb::execAdmin(QStringLiteral("DROP ROLE IF EXISTS %1").arg(login));
    testdb::execAdmin(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'pw' IN ROLE tarvix_user").arg(login));
    {
        db::Connection hers;
        hers.open(testdb::loginParams(params, login, QStringLiteral("pw")));
        ASSERT_TRUE(testdb::signInCrmUser(hers, olga, QString()));
        hers.exec(QStringLiteral("insert into UserTask (id_contacts, id_user, notes, DateTime, IsExecuted) "
                                 "values (%1, 1, 'Перезвонить', getdate() - interval '1 minute', 0)").arg(c));
    }
    testdb::execAdmin(QStringLiteral("DROP ROLE %1").arg(login));
    Registry reg(QStringLiteral("ReopenTask"));
    reg.writeString(QStringLiteral("FQ"), QStringLiteral("-1"));
    reg.writeString(QStringLiteral("bitStopped"), QStringLiteral("0"));
    reg.writeString(QStringLiteral("bitBlick"), QStringLiteral("1"));
    main->startupTimers();
    EXPECT_EQ(main->tmUserTask->interval(), 900000);
    main->userSessionStarted = true;   // the start-up is not run here
    main->show();
    EXPECT_FALSE(reminders::blinking());
    QMetaObject::invokeMethod(main->tmUserTask, "timeout");
    EXPECT_TRUE(reminders::blinking());
}

// The grid's popup "Напоминание" takes the selected contacts; a second
// command adds to the same window; while a reminder is edited both refuse.
TEST_F(ReminderTest, GridCommandsFillOneWindow)
{
    const QList<int> ids{contact(QStringLiteral("А")), contact(QStringLiteral("Б")), contact(QStringLiteral("В"))};
    main->refreshTree();
    choose(folder);
    QItemSelectionModel* sel = main->mainDBGrid->view()->selectionModel();
    auto select = [&](QList<int> rows) {
        main->mainDBGrid->view()->setCurrentIndex(
            main->mainDBGrid->gridModel()->indexForSourceRow(main->mainDBGrid->gridModel()->sourceRowAt(rows.first())));
        sel->clearSelection();
        for (int r : rows)
            sel->select(main->mainDBGrid->gridModel()->indexForSourceRow(main->mainDBGrid->gridModel()->sourceRowAt(r)),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    select({0, 1});
    main->menuItem(QStringLiteral("pmmUserTask"))->trigger();
    ASSERT_NE(ReminderDialog::instance(), nullptr);
    EXPECT_EQ(keysOf(ReminderDialog::instance()).size(), 2);
    EXPECT_TRUE(taskFromGrid);
    select({2});
    main->menuItem(QStringLiteral("mmTaskFastCreate"))->trigger();
    QStringList keys = keysOf(ReminderDialog::instance());
    keys.sort();
    QStringList expected;
    for (int id : ids)
        expected << QString::number(id);
    expected.sort();
    EXPECT_EQ(keys, expected);

    delete ReminderDialog::instance();
    const int key = reminder(ids[0], 1, QStringLiteral("getdate()"), 0);
    reminders::updateOldTask(ids[0], QStringLiteral("Звонок"), 1, false, 0, QString(), key, false, QDateTime::currentDateTime());
    dialogs.clear();
    main->menuItem(QStringLiteral("pmmUserTask"))->trigger();
    main->menuItem(QStringLiteral("mmTaskFastCreate"))->trigger();
    EXPECT_EQ(dialogs.messages(), (QStringList{QStringLiteral("Вы уже редактируете напоминание."),
                                               QStringLiteral("Вы уже редактируете напоминание.")}));
    // A reminder of a contact deleted meanwhile does not open.
    delete ReminderDialog::instance();
    run(QStringLiteral("delete from Contacts where id_contacts=%1").arg(ids[0]));
    dialogs.clear();
    reminders::updateOldTask(ids[0], QStringLiteral("Звонок"), 1, false, 0, QString(), key, false, QDateTime::currentDateTime());
    EXPECT_EQ(ReminderDialog::instance(), nullptr);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Контакт удален, поэтому изменения внести невозможно.")});
}

// Saving an edited reminder rewrites the message of its history entries;
// in date mode (SCH.bDateTask) they also take the due moment, with a row of
// the date log.
TEST_F(ReminderTest, EditUpdatesHistoryEntriesByDateMode)
{
    const int c = contact(QStringLiteral("А"));
    run(QStringLiteral("delete from SCH; insert into SCH (id) values (1)"));
    for (int dateMode : {0, 1}) {
        run(QStringLiteral("update SCH set bDateTask=%1 where id=1").arg(dateMode));
        const int key = reminder(c, 1, QStringLiteral("'2030-01-01 09:00'"), 0);
        run(QStringLiteral("insert into HistoryContacts (date, message, id_user, id_contacts, id_usertask) "
                           "values ('2029-12-31 08:00', 'старое', 1, %1, %2)").arg(c).arg(key));
        const QDateTime due(QDate(2030, 2, 3), QTime(11, 45));
        reminders::updateOldTask(c, QStringLiteral("Звонок"), 1, false, 0, QStringLiteral("старое"), key, false,
                                 QDateTime(QDate(2030, 1, 1), QTime(9, 0)));
        ReminderDialog::instance()->showMoment(due);
        ReminderDialog::instance()->memo->setPlainText(QStringLiteral("  новое  "));
        ReminderDialog::instance()->bbYes->click();
        EXPECT_EQ(scalar(QStringLiteral("select message from HistoryContacts where id_usertask=%1").arg(key)).toString(),
                  QStringLiteral("новое"));
        EXPECT_EQ(scalar(QStringLiteral("select date from HistoryContacts where id_usertask=%1").arg(key)).toDateTime(),
                  dateMode ? due : QDateTime(QDate(2029, 12, 31), QTime(8, 0)))
            << dateMode;
        EXPECT_EQ(count(QStringLiteral("select count(*) from HistoryContacts_Date d join HistoryContacts h on h.id=d.id_history "
                                       "where h.id_usertask=%1 and d.DateOld='2029-12-31 08:00'")
                            .arg(key)),
                  dateMode)
            << dateMode;
    }
}

// One save is one transaction: a failure on the second contact leaves
// nothing written and the window open with its contents. Audit texts longer
// than the column are cut.
TEST_F(ReminderTest, FailedSaveWritesNothingAndLongAuditTextsAreCut)
{
    const int a = contact(QStringLiteral("А"));
    const int b = contact(QStringLiteral("Б"));
    run(QStringLiteral("ALTER TABLE Shadowing_Task ADD CONSTRAINT refuse_b CHECK (id_contacts <> %1)").arg(b));
    const QString task(250, QChar(0x0416));
    ReminderDialog* w = newReminder(a, task);
    w->addListRow(QString::number(b), QString());
    w->memo->setPlainText(QStringLiteral("текст"));
    w->bbYes->click();
    EXPECT_EQ(ReminderDialog::instance(), w);
    EXPECT_EQ(w->edText->text(), task);
    EXPECT_EQ(w->memo->toPlainText(), QStringLiteral("текст"));
    for (const char* table : {"UserTask", "Shadowing_Task", "HistoryContacts", "HistoryContacts_Date", "INFO_UserTask"})
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))), 0) << table;

    run(QStringLiteral("ALTER TABLE Shadowing_Task DROP CONSTRAINT refuse_b"));
    w->bbYes->click();
    EXPECT_EQ(ReminderDialog::instance(), nullptr);
    EXPECT_EQ(count(QStringLiteral("select count(*) from UserTask where notes=%1").arg(db::Connection::quoteLiteral(task))), 2);
    for (const QVariantList& r : rowsOf(QStringLiteral("select OldValue, NewValue from Shadowing_Task"),
                                        {QStringLiteral("OldValue"), QStringLiteral("NewValue")})) {
        EXPECT_EQ(r[0].toString(), task);
        EXPECT_EQ(r[1].toString(), task);
    }
}

// A reminder deleted while it is open for editing: the save says so, writes
// nothing and keeps the typed text in the window.
TEST_F(ReminderTest, AnEditOfADeletedReminderIsToldAndStoresNothing)
{
    const int a = contact(QStringLiteral("Анна"));
    const int id = reminder(a, 1, QStringLiteral("'2030-01-01 09:00'"), 0, QStringLiteral("Звонок"));
    reminders::updateOldTask(a, QStringLiteral("Звонок"), 1, false, 0, QString(), id, false,
                             QDateTime(QDate(2030, 1, 1), QTime(9, 0)));
    ReminderDialog* w = ReminderDialog::instance();
    ASSERT_NE(w, nullptr);
    w->edText->setText(QStringLiteral("Встреча"));
    w->memo->setPlainText(QStringLiteral("про договор"));
    run(QStringLiteral("delete from UserTask where id_usertask = %1").arg(id));
    dialogs.clear();
    w->bbYes->click();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Это напоминание уже удалено: изменения не сохранены.")});
    EXPECT_EQ(ReminderDialog::instance(), w);
    EXPECT_EQ(w->edText->text(), QStringLiteral("Встреча"));
    for (const char* table : {"UserTask", "Shadowing_Task", "INFO_UserTask"})
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))), 0) << table;
}

// In edit mode a click on another contact of the group switches the window
// to that contact's row (the user and importance boxes stay); the list
// cannot be changed.
TEST_F(ReminderTest, EditSwitchesToAnotherContactOfTheGroup)
{
    const int a = contact(QStringLiteral("Анна"));
    const int b = contact(QStringLiteral("Борис"));
    const int other = addUser(QStringLiteral("Другой"), {1});
    const int first = reminder(a, 1, QStringLiteral("'2030-01-01 09:00'"), 0, QStringLiteral("Звонок"));
    const int second = reminder(b, 1, QStringLiteral("'2030-01-02 10:30:15'"), 1, QStringLiteral("Встреча"));
    run(QStringLiteral("update UserTask set GroupNumber=(select GroupNumber from UserTask where id_usertask=%1), "
                       "big_notes='про договор', VTime=4 where id_usertask=%2").arg(first).arg(second));
    reminders::updateOldTask(a, QStringLiteral("Звонок"), 1, true, 0, QString(), first, false,
                             QDateTime(QDate(2030, 1, 1), QTime(9, 0)));
    ReminderDialog* w = ReminderDialog::instance();
    // Without a title field chosen, contacts are named by the card's first text field.
    EXPECT_EQ(w->pnlTop->text(), QStringLiteral("Анна"));
    EXPECT_EQ(w->listKeys(), (QStringList{QString::number(a), QString::number(b)}));
    EXPECT_EQ(w->lbNumber->topLevelItem(0)->text(1), QStringLiteral("Анна"));
    EXPECT_EQ(w->lbNumber->topLevelItem(1)->text(1), QStringLiteral("Борис"));
    w->chooseUser(other);
    w->lbNumber->setCurrentItem(w->lbNumber->topLevelItem(1));
    w->lbNumberClick();
    EXPECT_EQ(w->targetContactId, b);
    EXPECT_EQ(w->openTaskId, second);
    EXPECT_EQ(w->edText->text(), QStringLiteral("Встреча"));
    EXPECT_EQ(w->memo->toPlainText(), QStringLiteral("про договор"));
    EXPECT_TRUE(w->cbIsExecuted->isChecked());
    EXPECT_EQ(w->shownMoment(), QDateTime(QDate(2030, 1, 2), QTime(10, 30, 15)));
    EXPECT_TRUE(w->everyDaysButton->isChecked());
    EXPECT_EQ(w->edV->text(), QStringLiteral("4"));
    EXPECT_EQ(w->chosenUser(), other);
    EXPECT_TRUE(w->cbExcellent->isChecked());
    dialogs.clear();
    w->pmDelClick();
    EXPECT_EQ(dialogs.messages(), QStringList{strsStopEdit});
    EXPECT_EQ(w->listKeys().size(), 2);
}

// The title-field dialog stores the user's field and retitles the window;
// the hand-over history of a new reminder shows "*" to its first user, and
// a reminder never handed over says so.
TEST_F(ReminderTest, TitleFieldAndHandOverHistory)
{
    const int c = contact(QStringLiteral("Мария"));
    main->refreshTree();
    choose(folder);
    ReminderDialog* w = newReminder(c, QStringLiteral("Звонок"));
    EXPECT_EQ(w->pnlTop->text(), QStringLiteral("Мария"));
    auto* fields = new ReminderTitleFieldDialog(w);
    fields->reload();
    // The number, chosen as the title, shows the number.
    ASSERT_TRUE(fields->locate(QStringLiteral("id_contacts")));
    fields->bbYesClick();
    EXPECT_EQ(w->pnlTop->text(), QString::number(c));
    fields = new ReminderTitleFieldDialog(w);
    fields->reload();
    ASSERT_TRUE(fields->locate(QStringLiteral("edit1")));
    fields->bbYesClick();
    EXPECT_EQ(scalar(QStringLiteral("select EngFieldName from tFieldsForTask where id_user=1")).toString(), QStringLiteral("Edit1"));
    EXPECT_EQ(w->titleFieldName, QStringLiteral("Edit1"));
    EXPECT_EQ(w->pnlTop->text(), QStringLiteral("Мария"));

    const int key = reminder(c, 1, QStringLiteral("getdate()"), 0);
    reminders::updateOldTask(c, QStringLiteral("Звонок"), 1, false, 0, QString(), key, false, QDateTime::currentDateTime());
    dialogs.clear();
    ReminderDialog::instance()->sbHistoryClick();
    EXPECT_EQ(dialogs.messages(), QStringList{strsNoMove});
    ReminderDialog::instance()->bbYes->click();
    auto* history = new ReminderTransferHistoryDialog(nullptr);
    ASSERT_TRUE(history->reload(key));
    ASSERT_EQ(history->rows->rowCount(), 1);
    EXPECT_EQ(history->rows->value(0, QStringLiteral("Name1")).toString(), QStringLiteral("*"));
    EXPECT_EQ(history->rows->value(0, QStringLiteral("Name2")).toString(),
              scalar(QStringLiteral("select name from tUser where id_user=1")).toString());
    delete history;
}

// The periodic tick opens the MySQL import notices when unread ones wait
// and the menu item is there.
TEST_F(ReminderTest, TickOpensUnreadImportNotices)
{
    static int opened = 0;
    MainWindow::registerWindow(QStringLiteral("MySqlImportResultsWindow"), [] { ++opened; });
    main->userSessionStarted = true;
    main->show();
    QAction* item = main->menuItem(QStringLiteral("mmMySqlMove"));
    const struct {
        bool itemVisible;
        int unread;
        int opens;
    } cases[] = {{true, 0, 0}, {true, 1, 1}, {false, 1, 0}};
    for (const auto& k : cases) {
        opened = 0;
        item->setVisible(k.itemVisible);
        run(QStringLiteral("delete from MySqlHintJourn"));
        for (int i = 0; i < k.unread; ++i)
            run(QStringLiteral("insert into MySqlHintJourn (id_MySqlHint, bitCheck, id_user) values (1, 0, 1)"));
        run(QStringLiteral("insert into MySqlHintJourn (id_MySqlHint, bitCheck, id_user) values (1, 1, 1)"));
        reminders::tmUserTaskTimer();
        EXPECT_EQ(opened, k.opens) << k.itemVisible << k.unread;
    }
    MainWindow::registerWindow(QStringLiteral("MySqlImportResultsWindow"), {});
}
