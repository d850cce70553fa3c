/*
 * Runs the server's task and mail procedures on small sets of inserted rows and compares what
 * comes back, as text, with exact expected lists. Two fixtures on top of FilterTest hold the
 * shared state: their SetUp inserts contacts and keeps the generated ids in members, from which
 * the tests build their expected strings. A test may insert or change further rows, then calls a
 * procedure through a query or a fixture helper and checks content and order together. Steps
 * inside a test depend on one another, since later checks see the rows that earlier steps wrote.
 */
#include "tests/filters/FilterFixture.h"

#include <QDateTime>

namespace {

QDateTime at(const char* text)
{
    // The text must match this pattern in full, seconds included. A text without the time, such as
    // "2024-03-01", raises no error but gives an invalid QDateTime, which would then be bound as
    // the value.
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Two contacts of a manager, states (the highest non-deleted one final),
// responsibilities and reminders.
class Tasks : public FilterTest {
protected:
    void SetUp() override
    {
        FilterTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so it has to be asked for
        // here. Otherwise the inserts below would run on a fixture that was not prepared.
        if (HasFatalFailure())
            return;
        addField("Edit1", "varchar(250)", "Имя");
        alpha = insertContact({{"Edit1", "Альфа"}});
        beta = insertContact({{"Edit1", "Бета"}});
        manager = addUser("Менеджер", {2});
        other = addUser("Другой", {2});
        // State 4 has the highest id but is deleted, so state 3 is the final one. This shows that
        // the final state is looked for among the rows with FlagDelete 0.
        run("insert into TaskCondition (id, name, FlagDelete) values (1, 'Звонок', 0), (2, 'Встреча', 0), "
            "(3, 'Финал', 0), (4, 'Удалённое', 1)");
        auto resp = [&](int contact, int state, const char* begin, const char* end, int deleted = 0) {
            db::Query q(conn, "insert into Contact_Responsible (id_contacts, id_user, id_TaskCondition, Date_Begin, "
                              "Date_End, Flag_Delete) values (:@c, :@u, :@s, :@b, :@e, :@d)");
            q.bind("c", contact).bind("u", manager).bind("s", state).bind("b", at(begin)).bind("d", deleted);
            // A null pointer for the end stands for an open responsibility and is bound as SQL
            // null. Passing it through at() would give an invalid date instead of a plain null.
            q.bind("e", end ? QVariant(at(end)) : QVariant());
            q.execSQL();
        };
        resp(alpha, 1, "2024-03-01 09:00:00", "2024-03-10 00:00:00");
        resp(beta, 2, "2024-03-05 10:00:00", nullptr);
        // This responsibility is in the final state: the manager's lists leave it out, but the
        // hand-over tree still counts it, which is why alpha appears there twice.
        resp(alpha, 3, "2024-03-02 00:00:00", "2024-03-03 00:00:00");
        resp(beta, 1, "2024-03-05 11:00:00", "2024-03-31 00:00:00");
        // The only deleted responsibility. Beta would have a third row in the hand-over tree, and
        // a second "Звонок" in the period lists, if Flag_Delete were ignored.
        resp(beta, 1, "2024-03-06 11:00:00", "2024-03-07 00:00:00", 1);
        auto task = [&](int contact, const char* notes, const char* when, int done, int vtime = 0) {
            db::Query q(conn, "insert into UserTask (id_user, id_contacts, notes, DateTime, IsExecuted, VTime) "
                              "values (:@u, :@c, :@n, :@w, :@d, :@v) returning id_usertask");
            q.bind("u", manager).bind("c", contact).bind("n", notes).bind("w", at(when)).bind("d", done).bind("v", vtime);
            // The insert has a "returning" clause and so yields a row. It is opened like a select
            // to read the new id, which the expected trees need.
            q.open();
            return q.fieldByName("id_usertask").toInt();
        };
        call = task(alpha, "позвонить", "2024-03-10 00:00:00", 0);
        letter = task(beta, "письмо", "2024-03-10 09:00:00", 0);
        task(alpha, "сделано", "2024-03-05 00:00:00", 1);
        // Done, but with a VTime of 7, unlike the done reminder above it, whose VTime is 0. The
        // hand-over tree lists this one and drops the other.
        repeat = task(beta, "повтор", "2024-03-07 00:00:00", 1, 7);
        // No contact has the id 9999, so this open reminder must appear in none of the lists,
        // although its date, 5 March, lies inside the period asked for.
        task(9999, "без контакта", "2024-03-05 00:00:00", 0);
    }

    QStringList tree(const QString& sql)
    {
        // The rows come back as "name=value" pairs joined by ";", in the order of the columns
        // given below, so the expected strings must keep that order too.
        db::Query q(conn, sql);
        q.open();
        return rows(q, {"id", "id_contacts", "Type", "id_parent", "id_usertask", "notes", "bitMove"});
    }

    int alpha = 0, beta = 0, manager = 0, other = 0, call = 0, letter = 0, repeat = 0;
};

} // namespace

// The current-tasks list for each kind of period: responsibilities first,
// then reminders, the final state and vanished contacts never.
TEST_F(Tasks, ManagerListsForEveryKindOfPeriod)
{
    struct Case { int type; QStringList expected; };
    // Each expected row reads id|Type|TAKE|Adv: a running number from 0, then 0 for a
    // responsibility or 1 for a reminder, then the state or the reminder's notes, then the
    // contact's Edit1. In kind 2, for example, "3|1|сделано|Альфа" is the fourth row, a done
    // reminder of alpha. Kind 2 shows the done reminders, while kinds 3 and 4 show the open ones.
    const QList<Case> cases = {
        {0, {"0|0|Звонок|Альфа", "1|1|позвонить|Альфа"}},
        {1, {"0|0|Встреча|Бета", "1|0|Звонок|Бета"}},
        {2, {"0|0|Звонок|Альфа", "1|0|Встреча|Бета", "2|0|Звонок|Бета", "3|1|сделано|Альфа", "4|1|повтор|Бета"}},
        {3, {"0|0|Встреча|Бета", "1|1|позвонить|Альфа", "2|1|письмо|Бета"}},
        {4, {"0|0|Звонок|Альфа", "1|0|Встреча|Бета", "2|0|Звонок|Бета", "3|1|позвонить|Альфа", "4|1|письмо|Бета"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        db::Query q(conn, "exec Select_Manager :@Date_Begin, :@DateEnd, :@ddDay, :@curMonth, :@curYear, :@id_user, "
                          ":@Field, :@Type");
        // Every case gets the same dates, day, month and year, so a difference between the lists
        // comes from Type alone. The times of day, 15:00 and 18:00, are deliberately not midnight:
        // kind 4 must still list alpha's responsibility, which began at 09:00 on the first day.
        q.bind("Date_Begin", at("2024-03-01 15:00:00")).bind("DateEnd", at("2024-03-10 18:00:00"));
        q.bind("ddDay", 5).bind("curMonth", 3).bind("curYear", 2024).bind("id_user", manager).bind("Field", "Edit1");
        q.bind("Type", c.type);
        q.open();
        QStringList got;
        for (; !q.eof(); q.next())
            got << QStringList{q.fieldByName("id").toString(), q.fieldByName("Type").toString(),
                               q.fieldByName("TAKE").toString(), q.fieldByName("Adv").toString()}.join('|');
        EXPECT_EQ(got, c.expected);
    }
}

// Handing over: the list of what can go (a done repeating reminder is still
// open, two responsibilities for one contact are two rows), then, after a
// reminder and a contact went to another user, what is left and what the
// undo list shows.
TEST_F(Tasks, HandOverListsAndItsUndo)
{
    const QString move = QStringLiteral("exec tSelectMoveUserInfo %1, 'Edit1'").arg(manager);
    const auto a = QString::number(alpha), b = QString::number(beta);
    // The tree is flat: id numbers the rows and id_parent points to an earlier id, with 0 for the
    // two headings. Type 1 is a contact under "Task", Type 2 a reminder below it, Type 3 a contact
    // under "Contacts". Rows 8 to 11 are the four responsibilities that are not deleted, so alpha
    // and beta come twice. Rows 4 to 6 are the reminders that are open or repeating.
    EXPECT_EQ(tree(move), QStringList({
        "id=1;id_contacts=-1;Type=0;id_parent=0;id_usertask=-1;notes=Task;bitMove=0",
        "id=2;id_contacts=" + a + ";Type=1;id_parent=1;id_usertask=-1;notes=Альфа;bitMove=0",
        "id=3;id_contacts=" + b + ";Type=1;id_parent=1;id_usertask=-1;notes=Бета;bitMove=0",
        "id=4;id_contacts=0;Type=2;id_parent=2;id_usertask=" + QString::number(call) + ";notes=позвонить;bitMove=0",
        "id=5;id_contacts=0;Type=2;id_parent=3;id_usertask=" + QString::number(letter) + ";notes=письмо;bitMove=0",
        "id=6;id_contacts=0;Type=2;id_parent=3;id_usertask=" + QString::number(repeat) + ";notes=повтор;bitMove=0",
        "id=7;id_contacts=0;Type=0;id_parent=0;id_usertask=-1;notes=Contacts;bitMove=0",
        "id=8;id_contacts=" + a + ";Type=3;id_parent=7;id_usertask=-1;notes=Альфа;bitMove=0",
        "id=9;id_contacts=" + b + ";Type=3;id_parent=7;id_usertask=-1;notes=Бета;bitMove=0",
        "id=10;id_contacts=" + a + ";Type=3;id_parent=7;id_usertask=-1;notes=Альфа;bitMove=0",
        "id=11;id_contacts=" + b + ";Type=3;id_parent=7;id_usertask=-1;notes=Бета;bitMove=0"}));

    // Recorded as the tree rows show them: a reminder without its contact, a
    // contact without a reminder.
    run(QStringLiteral("insert into tRemoveManager (id_usertask, id_contacts, id_usersour, id_userdest, Type) values "
                       "(%1, 0, %2, %3, 2), (-1, %4, %2, %3, 3)").arg(letter).arg(manager).arg(other).arg(alpha));
    // The rows in tRemoveManager only record the move; the test changes the owners itself here and
    // in the next statement. Both are needed, as the move list is checked against the owners and
    // the undo list against the record.
    run(QStringLiteral("update UserTask set id_user = %1 where id_usertask = %2").arg(other).arg(letter));
    // The condition is the contact alone, so both of alpha's responsibilities change hands. The
    // reminder "позвонить" for alpha stays with the manager.
    run(QStringLiteral("update Contact_Responsible set id_user = %1 where id_contacts = %2").arg(other).arg(alpha));

    // Numbering starts afresh, so without the letter the "Contacts" heading moves from 7 to 6 and
    // its children point to 6. Alpha is gone from that branch but remains under "Task", because
    // its reminder was not handed over.
    EXPECT_EQ(tree(move), QStringList({
        "id=1;id_contacts=-1;Type=0;id_parent=0;id_usertask=-1;notes=Task;bitMove=0",
        "id=2;id_contacts=" + a + ";Type=1;id_parent=1;id_usertask=-1;notes=Альфа;bitMove=0",
        "id=3;id_contacts=" + b + ";Type=1;id_parent=1;id_usertask=-1;notes=Бета;bitMove=0",
        "id=4;id_contacts=0;Type=2;id_parent=2;id_usertask=" + QString::number(call) + ";notes=позвонить;bitMove=0",
        "id=5;id_contacts=0;Type=2;id_parent=3;id_usertask=" + QString::number(repeat) + ";notes=повтор;bitMove=0",
        "id=6;id_contacts=0;Type=0;id_parent=0;id_usertask=-1;notes=Contacts;bitMove=0",
        "id=7;id_contacts=" + b + ";Type=3;id_parent=6;id_usertask=-1;notes=Бета;bitMove=0",
        "id=8;id_contacts=" + b + ";Type=3;id_parent=6;id_usertask=-1;notes=Бета;bitMove=0"}));
    // The recorded reminder has contact 0, yet it is shown under beta, the contact of the reminder
    // itself. Alpha comes once although two of its responsibilities moved, since one record was
    // written for it.
    EXPECT_EQ(tree(QStringLiteral("exec tSelectRemoveUserInfo %1, %2, 'Edit1'").arg(manager).arg(other)), QStringList({
        "id=1;id_contacts=-1;Type=0;id_parent=0;id_usertask=-1;notes=Task;bitMove=0",
        "id=2;id_contacts=" + b + ";Type=1;id_parent=1;id_usertask=-1;notes=Бета;bitMove=0",
        "id=3;id_contacts=0;Type=2;id_parent=2;id_usertask=" + QString::number(letter) + ";notes=письмо;bitMove=0",
        "id=4;id_contacts=0;Type=0;id_parent=0;id_usertask=-1;notes=Contacts;bitMove=0",
        "id=5;id_contacts=" + a + ";Type=3;id_parent=4;id_usertask=-1;notes=Альфа;bitMove=0"}));
}

namespace {

// Contacts with address lists in the column POST_FIELD names.
class Mail : public FilterTest {
protected:
    void SetUp() override
    {
        FilterTest::SetUp();
        if (HasFatalFailure())
            return;
        addField("Edit5", "varchar(250)", "E-mail");
        // The table is emptied first so that Edit5 is the one column named as holding addresses.
        run("delete from POST_FIELD; insert into POST_FIELD (Field) values ('Edit5')");
        semicolon = insertContact({{"Edit5", "a@x.ru; b@y.ru"}});
        comma = insertContact({{"Edit5", "a@x.ru, c@z.ru"}});
        longer = insertContact({{"Edit5", "ba@x.ru"}});
        none = insertContact({{"Edit5", ""}});
        // User 1's own address. The history compares filed letters with it, so a letter to some
        // other address stays out even when it is filed with the contact.
        run("insert into POST_USER_SMTP (id_user, smtp_post_address) values (1, 'me@corp.ru')");
    }

    // The contacts a letter was filed with; checks the returned rows.
    QList<int> file(const char* procedure, const char* when, const QString& from, const QString& to,
                    const QString& body)
    {
        // The procedure name cannot be a bound parameter and is put into the text; the letter's
        // values are bound, so quotes in them stay data.
        db::Query q(conn, QStringLiteral("exec %1 :@DateCreate, :@From, :@To, :@Subject, :@id_user, :@Body, :@Post, "
                                         ":@AllPost").arg(QLatin1String(procedure)));
        q.bind("DateCreate", at(when)).bind("From", from).bind("To", to).bind("Subject", "Привет").bind("id_user", 1);
        q.bind("Body", body).bind("Post", "").bind("AllPost", 0);
        q.open();
        QList<int> contacts;
        for (int i = 0; !q.eof(); q.next(), ++i) {
            // The returned ids must run 0, 1, 2 without a gap. EXPECT is used because a fatal
            // assertion needs a function that returns void.
            EXPECT_EQ(q.fieldByName("id").toInt(), i);
            EXPECT_EQ(q.fieldByName("boolcheck").toInt(), 0);
            EXPECT_EQ(q.fieldByName("id_user").toInt(), 1);
            // The procedure returns the id of the filed letter, not of its contact, so the contact
            // is read from the stored row. This also proves that the letter was really written.
            contacts << scalar(QStringLiteral("select id_contacts from POST_DATABASE where id = %1")
                                   .arg(q.fieldByName("id_posttable").toInt())).toInt();
        }
        return contacts;
    }

    QStringList history(int contact)
    {
        // The two date arguments are left out here, so the procedure runs with its defaults.
        db::Query q(conn, "exec SELECT_HISTORY_OUTBOX :@id_user, :@id_contacts");
        q.bind("id_user", 1).bind("id_contacts", contact);
        q.open();
        return rows(q, {"bitPop3", "ImageIndex", "From", "To", "Body"});
    }

    int semicolon = 0, comma = 0, longer = 0, none = 0;
};

} // namespace

// Filing: whole addresses of the ";" list, without regard to case; one letter
// harvested twice within a minute is filed once, another text again; address
// texts are data.
TEST_F(Mail, LettersAreFiledWithContactsOfTheWholeAddress)
{
    struct Case { const char* name; const char* procedure; const char* when; QString from, to, body; QList<int> filed; };
    const QList<Case> cases = {
        {"received", "POST_INSERT_INBOX", "2024-03-01 10:00:15", " A@X.ru ", "me@corp.ru", "Текст [1]", {semicolon}},
        {"same letter again", "POST_INSERT_INBOX", "2024-03-01 10:00:45", "a@x.ru", "me@corp.ru ", "Текст [1]", {}},
        {"another text", "POST_INSERT_INBOX", "2024-03-01 10:00:50", "a@x.ru", "me@corp.ru", "Другой", {semicolon}},
        {"sent", "POST_INSERT_SENTBOX", "2024-03-01 11:00:00", "me@corp.ru", "b@y.ru", "Ответ", {semicolon}},
        {"only a tail", "POST_INSERT_INBOX", "2024-03-01 12:00:00", "x.ru", "me@corp.ru", "1", {}},
        {"statement text", "POST_INSERT_INBOX", "2024-03-01 13:00:00", "a@x.ru'; delete from Contacts; --",
         "me@corp.ru", "2", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file(c.procedure, c.when, c.from, c.to, c.body), c.filed);
    }
    // Still the four contacts of SetUp: the delete statement typed as a sender was compared as
    // text and not run.
    EXPECT_EQ(count("select count(*) from Contacts"), 4);
    // The stored time is cut to the minute, so 10:00:15 and 10:00:50 both read 10:00:00. Three
    // rows are left of the six letters offered.
    EXPECT_EQ(scalar("select string_agg(to_char(FromDateCreate, 'HH24:MI:SS') || ' ' || Body, ',' order by id) "
                     "from POST_DATABASE").toString(),
              "10:00:00 Текст [1],10:00:00 Другой,11:00:00 Ответ");
}

// The history lists a contact's POP3 letters by ","-list, its filed letters
// at the user's own addresses and nothing for a contact without addresses.
TEST_F(Mail, HistoryAlarmAndUnsortedListsReadTheCommaList)
{
    file("POST_INSERT_SENTBOX", "2024-03-01 11:00:00", "me@corp.ru", "b@y.ru", "Ответ");
    // Filed directly with the contact that has no address. The history of that contact must stay
    // empty all the same.
    run(QStringLiteral("insert into POST_DATABASE (id_user, id_contacts, \"from\", \"to\", Subject, Body, "
                       "FromDateCreate, ImageIndex) values (1, %1, 'q@q', 'me@corp.ru', 's', 'Лишнее', "
                       "'2024-03-01', 1)").arg(none));
    run("insert into POST_POP3 (id, id_user, \"from\", \"to\", Subject, Body, FromDateCreate, guid, ImageIndex) values "
        "(1, 1, 'C@z.ru', 'me@corp.ru', 's', 'pop-from', '2024-03-02', 'g1', 1),"
        "(2, 1, 'other@q.ru', 'a@x.ru', 's', 'pop-to', '2024-03-03', 'g2', 1),"
        "(3, 1, 'zzz@q.ru', 'me@corp.ru', 's', 'pop-copy', '2024-03-04', 'g3', 1),"
        "(4, 1, 'c@z.ru', 'me@corp.ru', 's', 'pop-hidden', '2024-03-05', 'g4', 3),"
        "(5, 1, 'stranger@q.ru', 'nobody@q.ru', 's', 'pop-stray', '2024-03-06', 'g5', 1);"
        "insert into POST_POP3_TO (\"to\", id_post) values ('c@z.ru', 3)");
    // Newest first. The contact is found in three places: as the sender in letter 1, as the
    // recipient in letter 2 and in POST_POP3_TO for letter 3. Letter 4 has a matching sender but
    // ImageIndex 3 and is left out.
    EXPECT_EQ(history(comma), QStringList({
        "bitPop3=1;ImageIndex=1;From=zzz@q.ru;To=me@corp.ru;Body=pop-copy",
        "bitPop3=1;ImageIndex=1;From=other@q.ru;To=a@x.ru;Body=pop-to",
        "bitPop3=1;ImageIndex=1;From=C@z.ru;To=me@corp.ru;Body=pop-from"}));
    // The ";" list is one address to the lists: only the letter filed with it.
    EXPECT_EQ(history(semicolon), QStringList({"bitPop3=0;ImageIndex=2;From=me@corp.ru;To=b@y.ru;Body=Ответ"}));
    EXPECT_EQ(history(none), QStringList());

    // With 0 the alarm lists unread letters whose sender is a contact's address; with 1 it adds
    // those of unknown senders, with a null contact. Letter 4 is missing from both.
    auto alarm = [&](int withAll) {
        db::Query q(conn, QStringLiteral("exec SELECT_POP3_ALARM 1, 0, %1").arg(withAll));
        q.open();
        return rows(q, {"id", "id_contacts"});
    };
    EXPECT_EQ(alarm(0), QStringList({"id=1;id_contacts=" + QString::number(comma)}));
    EXPECT_EQ(alarm(1), QStringList({"id=1;id_contacts=" + QString::number(comma), "id=2;id_contacts=null",
                                     "id=3;id_contacts=null", "id=5;id_contacts=null"}));
    // Read marks refer to a letter by its guid, not by its id. Marking g1 removes the only letter
    // of a known sender.
    run("insert into POST_POP3_READ (id_user, guid) values (1, 'g1')");
    EXPECT_EQ(alarm(0), QStringList());

    db::Query unsorted(conn, "exec SELECT_POP3_NoSort '2024-01-01', '2024-12-31', 1");
    unsorted.open();
    EXPECT_EQ(rows(unsorted, {"id", "bitread"}), QStringList({"id=5;bitread=0", "id=3;bitread=0"}));
}

// Every column of the history: attachments and the multipart flag mark a
// letter once however many rows there are, read marks count for their own
// user only, each mailing letter comes once however often it was linked, and
// the dates bound all three parts.
TEST_F(Mail, HistoryColumnsOfAttachmentsReadMarksAndMailings)
{
    // Letter 11 has two attachments and two equal read marks and must still come once. Letter 12
    // belongs to user 2, has a blank inside the address and is multipart without attachment rows.
    // Letter 13 reaches the contact through two copy addresses, and its read mark is user 2's.
    // Letter 14 lies a day before the period.
    run("insert into POST_POP3 (id, id_user, \"from\", \"to\", Subject, Body, FromDateCreate, guid, ImageIndex, "
        "BitMultiPart) values "
        "(11, 1, 'c@z.ru', 'me@corp.ru', 'p-att', 'two files', '2024-03-02 10:00:00', 'g11', 1, 0),"
        "(12, 2, 'me@corp.ru', 'A @X.ru', 'p-multi', 'parts', '2024-03-03 10:00:00', 'g12', 2, 1),"
        "(13, 1, 'zzz@q.ru', 'me@corp.ru', 'p-copy', 'копия', '2024-03-04 10:00:00', 'g13', 1, null),"
        "(14, 1, 'c@z.ru', 'me@corp.ru', 'p-old', 'old', '2023-12-31 10:00:00', 'g14', 1, 0);"
        "insert into POST_POP3_TO (\"to\", id_post) values ('c@z.ru', 13), ('a@x.ru', 13);"
        "insert into POST_POP3_ATTACHMENT (ID_POSTDATABASE, ShortFileName) values (11, 'a.txt'), (11, 'b.txt');"
        "insert into POST_POP3_READ (id_user, guid) values (1, 'g11'), (1, 'g11'), (2, 'g13'), (1, 'h1'), "
        "(1, 'm1');");
    const QString c = QString::number(comma), s = QString::number(semicolon);
    run(QStringLiteral(
        "insert into POST_DATABASE (id, id_user, id_contacts, \"from\", \"to\", Subject, Body, FromDateCreate, "
        "ImageIndex, guid) values "
        "(21, 1, %1, 'q@q.ru', ' me@corp.ru', 'f-in', 'filed in', '2024-03-05 10:00:00', 1, 'h1'),"
        "(22, 1, %1, 'me@corp.ru ', 'b@y.ru', 'f-out', 'filed out', '2024-03-06 10:00:00', 2, 'h2'),"
        "(23, 1, %1, 'q@q.ru', 'other@corp.ru', 'f-foreign', 'x', '2024-03-06 11:00:00', 1, 'h3'),"
        "(24, 2, %1, 'q@q.ru', 'me@corp.ru', 'f-colleague', 'x', '2024-03-06 12:00:00', 1, 'h4');"
        "insert into POST_ATTACHMENT (id_postdatabase, shortfilename) values (21, 'c.txt');"
        "insert into OUTBOX (id, post, ShortFileName, id_user, datetime, UsFrom, UsTo, Subject, Body, guid) values "
        "(1, 'PDF', 'a.pdf', 1, '2024-03-07 10:00:00', 'me@corp.ru', 'c@z.ru', 'm-1', 'mass', 'm1'),"
        "(2, null, '', 1, '2024-03-07 11:00:00', 'me@corp.ru', 'a@x.ru', 'm-other-contact', 'x', 'm2'),"
        "(3, null, '', 2, '2024-03-07 12:00:00', 'boss@corp.ru', 'c@z.ru', 'm-colleague', 'x', 'm3'),"
        "(4, null, '', 1, '2023-06-01 10:00:00', 'me@corp.ru', 'c@z.ru', 'm-old', 'old mass', 'm4');"
        "insert into OUTBOX_HISTORY (id_user, id_contacts, id_outbox) values "
        "(1, %1, 1), (1, %1, 1), (1, %2, 2), (2, %1, 3), (1, %1, 4);").arg(c, s));

    const QStringList columns{"id", "id_user", "From", "To", "Subject", "FromDateCreate", "id_contacts", "Size", "guid",
                              "Body", "POST_ATTACHMENT", "ResAt", "ShortFileName", "BigAttachment", "ImageIndex",
                              "bitPop3", "id_post_pop3", "BitRead"};
    // Hides the fixture's helper of the same name; this one passes both date bounds and reads
    // every column.
    auto history = [&](const QVariant& begin, const QVariant& end) {
        db::Query q(conn, "exec SELECT_HISTORY_OUTBOX :@id_user, :@id_contacts, :@DateBegin, :@DateEnd");
        q.bind("id_user", 1).bind("id_contacts", comma).bind("DateBegin", begin).bind("DateEnd", end);
        q.open();
        return rows(q, columns);
    };
    const QString contact = "id_contacts=" + c;
    // The rows are sorted by date over all three parts, but id counts within each part: 1 for the
    // mailing, 1 and 2 for the filed letters, 1 to 3 for the POP3 letters. Size is the length of
    // the body in bytes, so "копия", five Cyrillic letters of two bytes each, gives 10.
    const QStringList inMarch = {
        "id=1;id_user=1;From=me@corp.ru;To=c@z.ru;Subject=m-1;FromDateCreate=2024-03-07T10:00:00.000;" + contact
            + ";Size=4;guid=m1;Body=mass;POST_ATTACHMENT=PDF;ResAt=1;ShortFileName=a.pdf;BigAttachment=0;ImageIndex=3;"
              "bitPop3=0;id_post_pop3=0;BitRead=1",
        "id=1;id_user=1;From=me@corp.ru ;To=b@y.ru;Subject=f-out;FromDateCreate=2024-03-06T10:00:00.000;" + contact
            + ";Size=9;guid=h2;Body=filed out;POST_ATTACHMENT=;ResAt=0;ShortFileName=null;BigAttachment=0;"
              "ImageIndex=2;bitPop3=0;id_post_pop3=0;BitRead=0",
        "id=2;id_user=1;From=q@q.ru;To= me@corp.ru;Subject=f-in;FromDateCreate=2024-03-05T10:00:00.000;" + contact
            + ";Size=8;guid=h1;Body=filed in;POST_ATTACHMENT=;ResAt=0;ShortFileName=null;BigAttachment=1;"
              "ImageIndex=1;bitPop3=0;id_post_pop3=0;BitRead=1",
        "id=1;id_user=1;From=zzz@q.ru;To=me@corp.ru;Subject=p-copy;FromDateCreate=2024-03-04T10:00:00.000;" + contact
            + ";Size=10;guid=g13;Body=копия;POST_ATTACHMENT=;ResAt=0;ShortFileName=null;BigAttachment=0;"
              "ImageIndex=1;bitPop3=1;id_post_pop3=13;BitRead=0",
        "id=2;id_user=2;From=me@corp.ru;To=A @X.ru;Subject=p-multi;FromDateCreate=2024-03-03T10:00:00.000;" + contact
            + ";Size=5;guid=g12;Body=parts;POST_ATTACHMENT=;ResAt=1;ShortFileName=null;BigAttachment=1;"
              "ImageIndex=2;bitPop3=1;id_post_pop3=12;BitRead=0",
        "id=3;id_user=1;From=c@z.ru;To=me@corp.ru;Subject=p-att;FromDateCreate=2024-03-02T10:00:00.000;" + contact
            + ";Size=9;guid=g11;Body=two files;POST_ATTACHMENT=;ResAt=1;ShortFileName=null;BigAttachment=1;"
              "ImageIndex=1;bitPop3=1;id_post_pop3=11;BitRead=1"};
    EXPECT_EQ(history(QDateTime(QDate(2024, 1, 1), QTime(0, 0)), QDateTime(QDate(2025, 1, 1), QTime(0, 0))), inMarch);

    // Without dates the older letter and mailing come too, each last in its part.
    QStringList whole = inMarch;
    // Appended in this order because the newest still comes first: the letter of December 2023
    // stands before the mailing of June 2023. Their ids, 4 and 2, go on from the last number of
    // their own part.
    whole.append("id=4;id_user=1;From=c@z.ru;To=me@corp.ru;Subject=p-old;FromDateCreate=2023-12-31T10:00:00.000;"
                 + contact + ";Size=3;guid=g14;Body=old;POST_ATTACHMENT=;ResAt=0;ShortFileName=null;BigAttachment=0;"
                             "ImageIndex=1;bitPop3=1;id_post_pop3=14;BitRead=0");
    whole.append("id=2;id_user=1;From=me@corp.ru;To=c@z.ru;Subject=m-old;FromDateCreate=2023-06-01T10:00:00.000;"
                 + contact + ";Size=8;guid=m4;Body=old mass;POST_ATTACHMENT=;ResAt=1;ShortFileName=;BigAttachment=0;"
                             "ImageIndex=3;bitPop3=0;id_post_pop3=0;BitRead=0");
    EXPECT_EQ(history(QVariant(), QVariant()), whole);
}

// The views follow every change of the addresses at once: a contact's
// address written, its contact deleted, a new contact, another e-mail field
// named and Contacts emptied.
TEST_F(Mail, UnsortedAndAlarmFollowAddressChanges)
{
    run("insert into POST_POP3 (id, id_user, \"from\", \"to\", Subject, Body, FromDateCreate, guid, ImageIndex) values "
        "(1, 1, 'New@q.ru', 'me@corp.ru', 's', 'a', '2024-03-02', 'g1', 1),"
        "(2, 1, 'c@z.ru', 'me@corp.ru', 's', 'b', '2024-03-03', 'g2', 1)");
    // Runs the query anew at each call, so each check sees the change made just before it. No rows
    // give an empty string.
    auto unsorted = [&] {
        db::Query q(conn, "exec SELECT_POP3_NoSort '2024-01-01', '2024-12-31', 1");
        q.open();
        return rows(q, {"id"}).join(QLatin1Char(' '));
    };
    auto alarm = [&] {
        db::Query q(conn, "exec SELECT_POP3_ALARM 1, 0, 0");
        q.open();
        return rows(q, {"id", "id_contacts"}).join(QLatin1Char(' '));
    };
    const QString c = QString::number(comma), l = QString::number(longer);
    EXPECT_EQ(unsorted(), "id=1");
    EXPECT_EQ(alarm(), "id=2;id_contacts=" + c);

    run(QStringLiteral("update Contacts set Edit5 = 'ba@x.ru, new@q.ru ' where id_contacts = %1").arg(longer));
    EXPECT_EQ(unsorted(), "");
    EXPECT_EQ(alarm(), "id=1;id_contacts=" + l + " id=2;id_contacts=" + c);

    run(QStringLiteral("delete from Contacts where id_contacts = %1").arg(comma));
    EXPECT_EQ(unsorted(), "id=2");
    EXPECT_EQ(alarm(), "id=1;id_contacts=" + l);

    // The address of the deleted contact comes back in capitals under a new id, so letter 2 must
    // be shown with that id and not the old one.
    const int added = insertContact({{"Edit5", "C@Z.ru"}});
    EXPECT_EQ(alarm(), "id=1;id_contacts=" + l + " id=2;id_contacts=" + QString::number(added));

    addField("Edit6", "varchar(250)", "Почта");
    run(QStringLiteral("update Contacts set Edit6 = 'c@z.ru' where id_contacts = %1").arg(longer));
    run("update POST_FIELD set Field = 'Edit6'");
    EXPECT_EQ(unsorted(), "id=1");
    EXPECT_EQ(alarm(), "id=2;id_contacts=" + l);

    // With no column named, no letter can belong to a contact, although contacts with addresses
    // still exist. Both letters become unsorted, newest first, and the alarm is empty.
    run("delete from POST_FIELD");
    EXPECT_EQ(unsorted(), "id=2 id=1");
    EXPECT_EQ(alarm(), "");
}

// The mailing journal of a session: failed addresses, then untried ones;
// FlagError marks an address no contact has.
TEST_F(Mail, UnservedAddressesOfAMailing)
{
    run("insert into joPostContacts (id_session, id_user, curdate, postmail, Successful) values "
        "(5, 2, '2024-03-01', 'a@x.ru', 0), (5, 2, '2024-03-01', 'q@q.ru', 0), (5, 2, '2024-03-01', 'ok@x.ru', 1),"
        "(6, 2, '2024-03-01', 'b@y.ru', 0);"
        "insert into joPostFilterSession (Postmail, id_session, Curdate) values ('C@z.ru ', 5, '2024-03-02'), "
        "('ok@x.ru', 5, '2024-03-02')");
    db::Query q(conn, "exec SELECT_JOURNAL_NOSEND 5, 9");
    q.open();
    EXPECT_EQ(rows(q, {"id", "id_user", "postmail", "FlagError"}),
              QStringList({"id=1;id_user=2;postmail=a@x.ru;FlagError=0", "id=2;id_user=2;postmail=q@q.ru;FlagError=1",
                           "id=3;id_user=9;postmail=C@z.ru ;FlagError=null"}));
}

// The settings journal: an update of serverPort alone writes the old and the new
// row with one time, -1 without the session table, and never the password.
TEST_F(Mail, SettingsJournalLeavesThePasswordOut)
{
    run("insert into CONSTANTS_SENDING (id_user, PostMail, Port, UserName, Password) values (3, 'a@x', '25', 'u', 'секрет')");
    // The insert before this leaves no journal row, since exactly two rows are expected below,
    // both from this update.
    run("update CONSTANTS_SENDING set Port = '587' where id_user = 3");
    db::Query q(conn, "select id_user_oper, oper, Port, Password, date_oper from LOG_CONSTANTS_SENDING order by id_oper");
    q.open();
    EXPECT_EQ(rows(q, {"id_user_oper", "oper", "Port", "Password"}),
              QStringList({"id_user_oper=-1;oper=OLD_VALUE;Port=25;Password=null",
                           "id_user_oper=-1;oper=NEW_VALUE;Port=587;Password=null"}));
    // Equal times are what tie the old and the new row together as one change.
    EXPECT_EQ(count("select count(distinct date_oper) from LOG_CONSTANTS_SENDING"), 1);
}
