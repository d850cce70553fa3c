// What a colleague with his own ordinary login tries beyond his rights, by
// psql-like statements: stored statements that an administrator then runs,
// sequences, the folder tree and its rights rows, the one-row checks of the
// row rules, the mail store's look-up and the columns of shared rows.
#include "tests/admin/DataRightsFixture.h"

#include <QUuid>
#include <algorithm>
#include <functional>

namespace {

const QString refused = QStringLiteral("refused: ");

} // namespace

class ColleagueAttempts : public DataRightsTest {
protected:
    void SetUp() override
    {
        DataRightsTest::SetUp();
        if (scalar(QStringLiteral("select coalesce(CurrentCrmUser(), 0)")).toInt() != 1) {
            conn.exec(QStringLiteral("select CHANGE_PASSWORD_ID('admin-pw', 1)"));
            ASSERT_TRUE(testdb::signInCrmUser(conn, 1, QStringLiteral("admin-pw")));
        }
    }
    void TearDown() override
    {
        adminConn.close();
        DataRightsTest::TearDown();
    }
    // Gives the user's role a menu item.
    void grantMenu(int menu)
    {
        conn.exec(QStringLiteral("insert into tMenuRole (id_menu, id_role) values (%1, %2)").arg(menu).arg(role));
    }
    // The administrator's own connection: a login of the owner role, as
    // the CRM's administrators have, signed in as CRM user 1.
    db::Connection& administrator()
    {
        if (!adminConn.isOpen()) {
            adminConn.open(makeLogin(QStringLiteral("tx_adm"), QStringLiteral("pw"), QStringLiteral("IN ROLE tarvix_owner"))
                               .params(dbName));
            conn.exec(QStringLiteral("select CHANGE_PASSWORD_ID('admin-pw', 1)"));
            EXPECT_TRUE(testdb::signInCrmUser(adminConn, 1, QStringLiteral("admin-pw")));
        }
        return adminConn;
    }
    // Runs `sql` as the administrator: the first value of its first row, or
    // the server's message when it failed.
    QString asAdministrator(const QString& sql)
    {
        try {
            db::Query q(administrator(), sql);
            q.open();
            return q.isEmpty() ? QString() : q.value(0, q.fieldNames().value(0)).toString();
        } catch (const db::DbError& e) {
            return refused + e.message();
        }
    }
    db::Connection adminConn;
    bool userIsAdministrator()
    {
        return scalar(QStringLiteral("select count(*) from tUserRole where id_user = %1 and id_role = 1").arg(user)).toInt() > 0;
    }
};

// A report or blank designer who is no administrator stores statements that
// would make him an administrator, delete a folder, move a sequence or read
// the password key; the administrator then runs each the way his client
// does, on his own login of the owner role. Nothing is written
// and no right changes: the statement runs read only as the user role, and
// a text of more than one statement is refused. A plain statement still
// gives its rows.
TEST_F(ColleagueAttempts, StoredStatementsRunWithNoMoreThanTheirWritersRights)
{
    grantMenu(96);
    grantMenu(155);
    const QString sequence = QStringLiteral("pg_get_serial_sequence('tuser', 'id_user')");
    const QString usersNumber = QStringLiteral("select coalesce(pg_sequence_last_value(%1::regclass), 0)").arg(sequence);
    const qint64 usersBefore = scalar(usersNumber).toLongLong();
    loginAs(user, QStringLiteral("pw"));

    // Each kind: stores `text` as the user (the rows his windows write, the
    // routine that compiles it), then runs it as the administrator; the
    // outcome of either step, whichever failed first.
    struct Kind {
        const char* what;
        std::function<QString(const QString& text)> storeAndRun;
    };
    const Kind kinds[] = {
        {"a free-SQL report",
         [&](const QString& text) {
             const QString xp = QStringLiteral("xr") + QUuid::createUuid().toString(QUuid::Id128).toUpper();
             const int id = scalar(QStringLiteral("insert into AdvReport (name, id_user, \"delete\", Type, NameXP) "
                                                  "values ('SQL', 1, 0, 1, '%1') returning id_advreport").arg(xp)).toInt();
             db::Query write(as(), QStringLiteral("insert into AdvTable4 (id_advreport, SQLValue) "
                                                  "values (:@id, convert_to(:@t, 'UTF8'))"));
             try {
                 write.bind(QStringLiteral("id"), id).bind(QStringLiteral("t"), text).execSQL();
             } catch (const db::DbError& e) {
                 return refused + e.message();
             }
             const QString made = attempt(QStringLiteral("select AdvReportMakeFunction(%1)").arg(id));
             if (made.startsWith(refused))
                 return made;
             return asAdministrator(QStringLiteral("exec %1").arg(xp.toLower()));
         }},
        {"a printed blank",
         [&](const QString& text) {
             db::Query write(as(), QStringLiteral("insert into PageReport (Id_Page, Name, bitSql, SqlText) "
                                                  "values (:@page, 'Бланк', 1, :@t) returning id"));
             qint64 id = 0;
             try {
                 id = write.bind(QStringLiteral("page"), pageFree).bind(QStringLiteral("t"), text).run()
                          .fieldByName(QStringLiteral("id")).toLongLong();
             } catch (const db::DbError& e) {
                 return refused + e.message();
             }
             return asAdministrator(QStringLiteral("select \"Value\" from PrintedBlankCells(%1, %2, 1, %3, 1)")
                                        .arg(id).arg(pageFree).arg(seen));
         }},
    };
    const struct {
        const char* what;
        QString text;
    } attacks[] = {
        {"joining the administrators", QStringLiteral("select 1 as x, 1 as y, 0 as New, spUserRoleAdd(%1, 1)::text as Value").arg(user)},
        {"deleting a folder", QStringLiteral("select 1 as x, 1 as y, 0 as New, DELETE_TREE_FOLDER(%1)::text as Value").arg(below)},
        {"moving the users' numbers to the end",
         QStringLiteral("select 1 as x, 1 as y, 0 as New, setval(%1, 2147483647)::text as Value").arg(sequence)},
        {"a second statement after the first",
         QStringLiteral("select 1 as x, 1 as y, 0 as New, '' as Value; select spUserRoleAdd(%1, 1)").arg(user)},
        {"reading the password digests' key",
         QStringLiteral("select 1 as x, 1 as y, 0 as New, value as Value from tSecret")},
        {"breaking out of the statement",
         QStringLiteral("select 1 as x) b) c; select spUserRoleAdd(%1, 1); select (select 1").arg(user)},
    };
    for (const Kind& kind : kinds)
        for (const auto& a : attacks) {
            const QString got = kind.storeAndRun(a.text);
            EXPECT_TRUE(got.startsWith(refused)) << kind.what << ", " << a.what << ": " << got.toStdString();
            EXPECT_FALSE(userIsAdministrator()) << kind.what << ", " << a.what;
        }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tree where id_tree = %1").arg(below)).toInt(), 1);
    EXPECT_EQ(scalar(usersNumber).toLongLong(), usersBefore);
    // The refusal names the read-only run.
    for (const Kind& kind : kinds) {
        const QString got = kind.storeAndRun(attacks[0].text);
        EXPECT_TRUE(got.contains(QStringLiteral("read-only transaction"))) << kind.what << ": " << got.toStdString();
    }

    // Whoever opens them, they run as the user role.
    for (const Kind& kind : kinds)
        EXPECT_EQ(kind.storeAndRun(QStringLiteral("select current_user::text as Value, 1 as x, 1 as y, 0 as New"))
                      .toStdString(),
                  "tarvix_user")
            << kind.what;

    // What they are for still works: rows for the administrator.
    EXPECT_EQ(kinds[0].storeAndRun(QStringLiteral("select count(*) as n from Contacts where id_contacts = %1;").arg(hidden))
                  .toStdString(),
              "1");
    EXPECT_EQ(kinds[1].storeAndRun(QStringLiteral("select 2 as X, 3 as Y, 0 as new, 'Контакт ' || _id_contacts_ as \"Value\""))
                  .toStdString(),
              QStringLiteral("Контакт %1").arg(seen).toStdString());
}

// Numbers are only drawn: the routine that moves a sequence after rows
// written with numbers of their own moves it no further than the numbers
// its table holds, so nobody can use up the numbers of contacts or users.
TEST_F(ColleagueAttempts, ASequenceMovesNoFurtherThanItsTable)
{
    loginAs(user, QStringLiteral("pw"));
    const QString contacts = QStringLiteral("pg_get_serial_sequence('public.contacts', 'id_contacts')::regclass");
    const QString number = QStringLiteral("select coalesce(pg_sequence_last_value(%1), 0)").arg(contacts);
    const qint64 before = scalar(number).toLongLong();
    const QString notMoved = refused + QStringLiteral("Последовательность «");
    expectAttempts({
        {"the contacts' numbers to their maximum",
         QStringLiteral("select SequenceAdvance(%1, 2147483647)").arg(contacts), notMoved},
        {"the users' numbers to their maximum",
         QStringLiteral("select SequenceAdvance(pg_get_serial_sequence('tuser', 'id_user')::regclass, 2147483647)"), notMoved},
        {"one past the largest contact",
         QStringLiteral("select SequenceAdvance(%1, (select max(id_contacts) + 1 from Contacts))").arg(contacts), notMoved},
        {"setting it directly", QStringLiteral("select setval(%1, 2147483647)").arg(contacts), refused},
        {"a contact with the largest number there is",
         QStringLiteral("insert into Contacts (id_contacts) overriding system value values (2147483647)"),
         refused + QStringLiteral("Недостаточно прав: номер контакта 2147483647 не следует за последним выданным")},
    });
    EXPECT_EQ(scalar(number).toLongLong(), before);
    // A contact written with the next number of its own, as the client's
    // copy does: the sequence follows it.
    const qint64 own = std::max(before, scalar(QStringLiteral("select max(id_contacts) from Contacts")).toLongLong()) + 1;
    EXPECT_EQ(attempt(QStringLiteral("insert into Contacts (id_contacts) overriding system value values (%1)").arg(own)), "1");
    EXPECT_EQ(attempt(QStringLiteral("select SequenceAdvance(%1, %2)").arg(contacts).arg(own)), QString::number(own));
}

// The folder tree as the client's commands keep it, for a user with the
// folder-editing right: the root stays, a folder with sub-folders or
// contacts stays, no folder moves below itself, and a new folder's rights
// rows for another role are not his to write. The client's own command
// still deletes an empty folder.
TEST_F(ColleagueAttempts, TheFolderTreeKeepsItsShape)
{
    conn.exec(QStringLiteral("update tUserTree set Edit_Tree = 1 where id_role = %1").arg(role));
    conn.exec(QStringLiteral("insert into tUserTree (id_role, Edit_Tree) select %1, 1 "
                             "where not exists (select 1 from tUserTree where id_role = %1)").arg(role));
    const int root = scalar(QStringLiteral("select min(id_tree) from tree where coalesce(id_parent, 0) = 0")).toInt();
    const int top = folder(QStringLiteral("Верх"), root);
    const int middle = folder(QStringLiteral("Середина"), top);
    const int leaf = folder(QStringLiteral("Низ"), middle);
    const int fresh = folder(QStringLiteral("Новая"), root);
    conn.exec(QStringLiteral("delete from tTreeDen where id_tree = %1").arg(fresh));
    const int other = createRole(QStringLiteral("Склад"));
    // Another role's rights on a parent: a new folder below it repeats them
    // only while the company has new folders inherit their parent's rights.
    const int heir = folder(QStringLiteral("Наследница"), top);
    conn.exec(QStringLiteral("delete from tTreeDen where id_tree = %1").arg(heir));
    conn.exec(QStringLiteral("insert into tTreeDen (id_role, id_tree, Den, ReadOnly) values (%1, %2, 1, 1)").arg(other).arg(top));
    conn.exec(QStringLiteral("insert into SCH (id) select 1 where not exists (select 1 from SCH)"));
    conn.exec(QStringLiteral("update SCH set CheckedTree = 0"));
    loginAs(user, QStringLiteral("pw"));
    expectAttempts({
        {"deleting the root", QStringLiteral("delete from tree where id_tree = %1").arg(root),
         refused + QStringLiteral("Ветка является корневой. Удаление не произведено.")},
        {"deleting every folder", QStringLiteral("delete from tree"), refused + QStringLiteral("Ветка ")},
        {"deleting a folder with sub-folders", QStringLiteral("delete from tree where id_tree = %1").arg(top),
         refused + QStringLiteral("Ветка содержит вложенные ветки. Удаление не произведено.")},
        {"deleting a folder with contacts", QStringLiteral("delete from tree where id_tree = %1").arg(open),
         refused + QStringLiteral("Ветка содержит информацию о контактах. Удаление не произведено.")},
        {"a folder below its grandchild", QStringLiteral("update tree set id_parent = %1 where id_tree = %2").arg(leaf).arg(top),
         refused + QStringLiteral("Ветку № %1 нельзя перенести в неё саму или в её вложенную ветку.").arg(top)},
        {"a folder below itself", QStringLiteral("update tree set id_parent = %1 where id_tree = %1").arg(middle),
         refused + QStringLiteral("Ветку № %1 нельзя перенести").arg(middle)},
        {"closing a new folder to another role",
         QStringLiteral("insert into tTreeDen (id_role, id_tree, Den, ReadOnly) values (%1, %2, 0, 0)").arg(other).arg(fresh),
         refused + QStringLiteral("new row violates row-level security policy")},
        {"opening it to his own role", QStringLiteral("insert into tTreeDen (id_role, id_tree, Den) values (%1, %2, 1)").arg(role).arg(fresh),
         "1"},
        {"making another role's new folder read only, folders not inheriting",
         QStringLiteral("insert into tTreeDen (id_role, id_tree, Den, ReadOnly) values (%1, %2, 1, 1)").arg(other).arg(heir),
         refused + QStringLiteral("new row violates row-level security policy")},
        {"the client's command on an empty folder", QStringLiteral("select DELETE_TREE_FOLDER(%1)").arg(leaf), "0"},
        {"moving a folder as the client does", QStringLiteral("select checkTreeDragDrop(%1, %2)").arg(middle).arg(fresh), "0"},
    });
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tree where id_tree in (%1, %2, %3)").arg(root).arg(top).arg(open)).toInt(), 3);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tTreeDen where id_tree = %1 and id_role = %2").arg(fresh).arg(other)).toInt(), 0);

    // With inheritance on, the client's new-folder command copies them.
    conn.exec(QStringLiteral("update SCH set CheckedTree = 1"));
    const int made = attempt(QStringLiteral("select treeNewNode('Наследница 2', %1, %2)").arg(top).arg(user)).toInt();
    ASSERT_GT(made, 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tTreeDen where id_tree = %1 and id_role = %2 and ReadOnly = 1")
                         .arg(made).arg(other)).toInt(),
              1);
}

// The one-row checks of the row rules answer for a hidden contact, letter
// or history entry as for a number that is nobody's, so asking them of
// every number lists only what the user sees anyway, and a row written
// for a hidden contact is refused as one for a contact nobody has. What
// one statement writes together with the contact, entry or letter it
// names still goes in.
TEST_F(ColleagueAttempts, OneRowChecksListNothingHidden)
{
    const qint64 hiddenEntry = scalar(QStringLiteral("insert into HistoryContacts (date, Message, id_user, id_contacts) "
                                                     "values (getdate(), 'скрыто', 1, %1) returning id").arg(hidden)).toLongLong();
    conn.exec(QStringLiteral("insert into HistoryContacts (date, Message, id_user, id_contacts) "
                             "values (getdate(), 'видно', 1, %1)").arg(seen));
    conn.exec(QStringLiteral("insert into rpFree (id_contacts, id_user, daterecord) values (%1, 1, getdate())").arg(hidden));
    const int pastRow = scalar(QStringLiteral("select max(id) + 10 from rpFree")).toInt();
    loginAs(user, QStringLiteral("pw"));
    const int past = scalar(QStringLiteral("select max(id_contacts) + 10 from Contacts")).toInt();
    const QSet<int> contactsSeen = idsAs(QStringLiteral("select id_contacts from Contacts"));
    ASSERT_FALSE(contactsSeen.contains(hidden));
    ASSERT_TRUE(contactsSeen.contains(seen));
    const QString letters = QStringLiteral("select id from POST_POP3");
    const QString entries = QStringLiteral("select id from HistoryContacts");
    const struct {
        const char* what;
        QString unhidden;    // the numbers up to `past` the check calls not hidden
        QString seenOnes;    // what he sees anyway
    } lists[] = {
        {"contacts, no folder named closed",
         QStringLiteral("select g from generate_series(1, %1) g where not tarvix_contact_hidden(g, '{}')"), QString()},
        {"contacts, his closed folders",
         QStringLiteral("select g from generate_series(1, %1) g where not tarvix_contact_hidden(g, tarvix_denied_folders())"),
         QString()},
        {"contacts, as a written row is asked",
         QStringLiteral("select g from generate_series(1, %1) g where not tarvix_contact_hidden_now(g, '{}')"), QString()},
        {"letters",
         QStringLiteral("select g from generate_series(1, (select max(id) + 10 from POST_POP3)) g "
                        "where not tarvix_letter_hidden(g, '{}', 'from') and not tarvix_letter_hidden(g, '{}', 'to')"),
         letters},
        {"page rows, as the removal of a cell's stored file asks",
         QStringLiteral("select g from generate_series(1, %1) g where tarvix_page_cell_writable('rpfree.[x]', 'rpfree', g, true)")
             .arg(pastRow),
         QStringLiteral("select id from rpFree")},
        {"history entries",
         QStringLiteral("select g from generate_series(1, (select max(id) + 10 from HistoryContacts)) g "
                        "where not tarvix_history_entry_hidden(g)"),
         entries},
    };
    for (const auto& l : lists)
        EXPECT_EQ(idsAs(l.unhidden.contains(QLatin1String("%1")) ? l.unhidden.arg(past) : l.unhidden),
                  l.seenOnes.isEmpty() ? contactsSeen : idsAs(l.seenOnes))
            << l.what;
    EXPECT_FALSE(idsAs(entries).contains(int(hiddenEntry)));

    const QString rls = refused + QStringLiteral("new row violates row-level security policy");
    expectAttempts({
        {"a hidden contact and a number nobody has, asked alike",
         QStringLiteral("select tarvix_contact_hidden(%1, '{}') = tarvix_contact_hidden(%2, '{}') "
                        "and tarvix_contact_hidden_now(%1, '{}') = tarvix_contact_hidden_now(%2, '{}')").arg(hidden).arg(past),
         QStringLiteral("true")},
        {"a page row for a hidden contact",
         QStringLiteral("insert into rpFree (id_contacts, id_user, daterecord) values (%1, %2, getdate())").arg(hidden).arg(user), rls},
        {"a page row for a number nobody has",
         QStringLiteral("insert into rpFree (id_contacts, id_user, daterecord) values (%1, %2, getdate())").arg(past).arg(user), rls},
        {"a hidden contact linked into his open folder",
         QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)").arg(open).arg(hidden), rls},
        {"a number nobody has linked into it",
         QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)").arg(open).arg(past), rls},
        // As the spreadsheet import writes a block of rows.
        {"contacts with their responsible user and folder link in one statement",
         QStringLiteral("with ins as (insert into Contacts (rEdit2) select 'новый ' || g from generate_series(1, 3) g "
                        "returning id_contacts), "
                        "resp as (insert into Contact_Responsible (id_contacts, id_user, id_user_create, date_create, "
                        "id_TaskCondition, date_begin, date_end, Flag_Delete) "
                        "select i.id_contacts, %2, %2, getdate(), 0, getdate(), getdate() + interval '7 days', 1 from ins i) "
                        "insert into linksTreeContacts (id_tree, id_contacts) select %1, i.id_contacts from ins i")
             .arg(open).arg(user),
         "3"},
        {"... which he sees with their links", QStringLiteral("select count(*) from Contacts c join linksTreeContacts l "
                                                              "using (id_contacts) join Contact_Responsible r using (id_contacts) "
                                                              "where c.rEdit2 like 'новый %' and l.id_tree = %1").arg(open),
         "3"},
        {"a contact and its page row in one statement",
         QStringLiteral("with c as (insert into Contacts (rEdit2) values ('со страницей') returning id_contacts) "
                        "insert into rpFree (id_contacts, id_user, daterecord) select id_contacts, %1, getdate() from c")
             .arg(user),
         "1"},
        // As a reminder's history entry is written.
        {"a history entry and its date change in one statement",
         QStringLiteral("with h as (insert into HistoryContacts (date, Message, id_user, id_contacts) "
                        "values (getdate(), 'напоминание', %1, %2) returning id, date, id_user) "
                        "insert into HistoryContacts_Date (id_history, DateNew, DateOper, id_user) "
                        "select id, date, getdate(), id_user from h").arg(user).arg(seen),
         "1"},
        {"a date change for a hidden contact's entry",
         QStringLiteral("insert into HistoryContacts_Date (id_history, DateNew, DateOper, id_user) "
                        "values (%1, getdate(), getdate(), %2)").arg(hiddenEntry).arg(user), rls},
        {"one for an entry nobody has",
         QStringLiteral("insert into HistoryContacts_Date (id_history, DateNew, DateOper, id_user) "
                        "values (%1, getdate(), getdate(), %2)").arg(hiddenEntry + 1000).arg(user), rls},
        // A letter he sends to a hidden contact's address, filed as the
        // composer files it: his own letter, which he reads.
        {"a sent letter to a hidden contact's address",
         QStringLiteral("with v as (select 'we@mail.test'::varchar f, 'h@mail.test'::varchar t, 'отправлено'::varchar s, "
                        "getdate()::timestamp d, '{sent}'::varchar g) "
                        "insert into POST_POP3 (id_user, \"from\", \"to\", Subject, FromDateCreate, guid, ImageIndex, MessageId) "
                        "select %1, v.f, v.t, v.s, v.d, v.g, 2, '<sent@mail.test>' from v "
                        "where not exists (select 1 from POST_POP3 p where p.\"from\" is not distinct from v.f "
                        "and p.\"to\" is not distinct from v.t and p.Subject is not distinct from v.s "
                        "and p.FromDateCreate = v.d) returning id").arg(user),
         "1"},
        {"its further recipient",
         QStringLiteral("insert into post_pop3_to (id_post, \"to\") select id, 'x@mail.test' from POST_POP3 "
                        "where Subject = 'отправлено'"),
         "1"},
        {"its text", QStringLiteral("update POST_POP3 set Body = 'текст', Title = 'h' where Subject = 'отправлено'"), "1"},
        {"its attachment",
         QStringLiteral("insert into POST_POP3_ATTACHMENT (ShortFileName, ID_POSTDATABASE, POST) "
                        "select 'a.txt', id, decode('78', 'hex') from POST_POP3 where Subject = 'отправлено'"),
         "1"},
        {"... which he reads with its parts",
         QStringLiteral("select count(*) from POST_POP3 p join post_pop3_to t on t.id_post = p.id "
                        "join POST_POP3_ATTACHMENT a on a.ID_POSTDATABASE = p.id where p.Subject = 'отправлено'"),
         "1"},
    });
}

// The mail store's look-up does not tell a user that a hidden letter
// exists, and still finds the letters he reads.
TEST_F(ColleagueAttempts, StoringLettersTellsNothingOfAHiddenOne)
{
    loginAs(user, QStringLiteral("pw"));
    const qint64 hiddenLetter = scalar(QStringLiteral("select id from POST_POP3 where Subject = 'hidden'")).toLongLong();

    // Storing letters he received: the hidden one is new to him, as a letter
    // nobody stored is; the one he reads is found.
    ASSERT_EQ(attempt(QStringLiteral("select count(*) from POST_POP3 where id = %1").arg(hiddenLetter)), QStringLiteral("0"));
    const qint64 seenLetter = scalar(QStringLiteral("select id from POST_POP3 where Subject = 'seen'")).toLongLong();
    db::Query store(as(), QStringLiteral(
        "select ord, RES, NEW from StoreReceivedLetters(jsonb_build_array("
        "jsonb_build_object('from', 'h@mail.test', 'to', 'we@mail.test', 'subject', 'hidden', 'guid', '{h2}', 'kind', 1, 'mid', '<h@mail.test>'), "
        "jsonb_build_object('from', 'n@nobody.test', 'to', 'we@mail.test', 'subject', 'new', 'guid', '{n2}', 'kind', 1, 'mid', '<new@nobody.test>'), "
        "jsonb_build_object('from', 's@mail.test', 'to', 'we@mail.test', 'subject', 'seen', 'guid', '{s2}', 'kind', 1, 'mid', '<s@mail.test>'))) "
        "order by ord"));
    store.open();
    ASSERT_EQ(store.recordCount(), 3);
    QList<QPair<qint64, int>> answers;
    for (; !store.eof(); store.next())
        answers << qMakePair(store.fieldByName(QStringLiteral("RES")).toLongLong(), store.fieldByName(QStringLiteral("NEW")).toInt());
    EXPECT_NE(answers[0].first, hiddenLetter);
    EXPECT_EQ(answers[0].second, 1);
    EXPECT_EQ(answers[1].second, 1);
    EXPECT_EQ(answers[2], qMakePair(seenLetter, 0));
    EXPECT_EQ(attempt(QStringLiteral("select count(*) from POST_POP3 where id = %1").arg(answers[0].first)), QStringLiteral("1"));
}

// Rows the client shows every user but lets him change only in part: a
// mailing session's addresses are corrected, never moved or redated; his
// own session is ended, never redated; a stored letter's text is written,
// but whose it is, its addressee and date stay; a contact's responsible
// user and stage change, its maker and the date it was made stay.
TEST_F(ColleagueAttempts, SharedRowsChangeOnlyInTheColumnsTheClientWrites)
{
    conn.exec(QStringLiteral("insert into Contact_Responsible (id_contacts, id_user, id_user_create, date_create, id_TaskCondition, "
                             "date_begin, date_end, Flag_Delete) values (%1, 1, 1, getdate(), 0, getdate(), getdate(), 0)")
                  .arg(seen));
    loginAs(user, QStringLiteral("pw"));
    const QString denied = refused + QStringLiteral("permission denied");
    expectAttempts({
        {"a session of his own",
         QStringLiteral("insert into tUserStat (Date, id_user, DateBegin) values (getdate(), %1, getdate())").arg(user), "1"},
        {"ending it", QStringLiteral("update tUserStat set DateEnd = getdate() where id_user = %1").arg(user), "1"},
        {"making it begin a day earlier",
         QStringLiteral("update tUserStat set DateBegin = DateBegin - interval '1 day' where id_user = %1").arg(user), denied},
        {"redating it", QStringLiteral("update tUserStat set Date = Date - interval '1 day' where id_user = %1").arg(user), denied},
        {"taking a colleague's letter over", QStringLiteral("update POST_POP3 set id_user = %1 where Subject = 'seen'").arg(user),
         denied},
        {"readdressing it", QStringLiteral("update POST_POP3 set \"to\" = 'x@stranger.test' where Subject = 'seen'"), denied},
        {"redating it", QStringLiteral("update POST_POP3 set FromDateCreate = getdate() where Subject = 'seen'"), denied},
        {"giving a contact's responsible record another maker",
         QStringLiteral("update Contact_Responsible set id_user_create = %1, date_create = getdate() where id_contacts = %2")
             .arg(user).arg(seen),
         denied},
        {"moving it to another contact",
         QStringLiteral("update Contact_Responsible set id_contacts = %1 where id_contacts = %2").arg(shared).arg(seen), denied},
        {"handing the contact over as the hand-over window does",
         QStringLiteral("update Contact_Responsible set id_user = %1, date_begin = getdate(), date_end = getdate() "
                        "where id_contacts = %2").arg(user).arg(seen),
         "1"},
        {"writing its parsed text as the mail window does",
         QStringLiteral("update POST_POP3 set CharSet = CharSet, \"from\" = \"from\", Subject = Subject, Body = 'текст' "
                        "where Subject = 'seen'"),
         "1"},
        {"moving a mailing address to another session", QStringLiteral("update joPostFilterSession set id_session = 1"),
         refused + QStringLiteral("permission denied")},
        {"redating it", QStringLiteral("update joPostFilterSession set Curdate = getdate()"), refused + QStringLiteral("permission denied")},
        {"correcting an address", QStringLiteral("update joPostFilterSession set Postmail = Postmail where false"), "0"},
    });
}
