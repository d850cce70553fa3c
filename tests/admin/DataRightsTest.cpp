// Folder, page and field rights and per-user rows, held by the database for
// an ordinary login (a member of the user role only) whatever way it writes:
// plain SQL or the client's routines. Rights are set through the routines
// of the rights windows.
#include "tests/admin/DataRightsFixture.h"

// Every attempt of the user on the database: what SQL and the client's
// routines may do with the closed folder's contacts, the read-only page and
// field, and other users' rows.
TEST_F(DataRightsTest, TheDatabaseHoldsTheRightsOfTheUser)
{
    // The list below runs on this login's connection, while `scalar` and `text` read past its
    // limits: the user counts 0 for the hidden contact and 0 for the deep one, and the later
    // `scalar` over the same two ids expects 2. That lets the checks after the list tell a row the
    // user merely cannot see from a row that is really gone.
    loginAs(user, QStringLiteral("pw"));
    // An outcome is compared as text: the count or value when a statement passes, and this prefix
    // with the database's message when it raises an error. Entries with the bare prefix say no
    // more than that the statement fails. Those that add `kReadOnly`, `kReadOnlyContact` or the
    // policy message also pin which rule stops it.
    const QString refused = QStringLiteral("refused: ");
    // PostgreSQL raises this message when the row an insert or update would store fails a policy's
    // check. Existing rows that a policy hides from an update or delete raise nothing; they are
    // just not found. So linking a contact into the closed folder expects this text, while
    // changing the hidden contact expects "0".
    const QString rls = refused + QStringLiteral("new row violates row-level security policy");
    // The attempts share one database state and their order counts. The new contact is inserted,
    // read back and deleted by three entries in a row; `seen` gets 'стало' and then 'и ещё' in
    // rEdit2; the reminder 'коллеге' is written before its authorship is tried. The calls of
    // `tarvix_contact_hidden` pass a list of closed folders made up by the caller: none for
    // `hidden`, the wrong one for `deep`, too many for `seen`. Each answers that the contact is
    // hidden, so a made-up list tells the user nothing.
    expectAttempts({
        // Folder rights: reading.
        {"a contact of an open folder", QStringLiteral("select count(*) from Contacts where id_contacts = %1").arg(seen), "1"},
        {"a contact also in an open folder", QStringLiteral("select count(*) from Contacts where id_contacts = %1").arg(shared), "1"},
        {"a contact of the closed folder", QStringLiteral("select count(*) from Contacts where id_contacts = %1").arg(hidden), "0"},
        {"a contact below the closed folder", QStringLiteral("select count(*) from Contacts where id_contacts = %1").arg(deep), "0"},
        {"the grid routine on the closed folder",
         QStringLiteral("select count(*) from Contacts k where k.id_contacts in (select l.id_contacts from linksTreeContacts l "
                        "where l.id_tree = %1)").arg(closed), "0"},
        {"the closed folder's links", QStringLiteral("select count(*) from linksTreeContacts where id_tree = %1").arg(closed), "0"},
        // Field rights: a hidden field reads as empty, by any way.
        {"a hidden field", QStringLiteral("select coalesce(rEdit3, 'пусто') from Contacts where id_contacts = %1").arg(seen),
         "пусто"},
        {"a hidden field searched", QStringLiteral("select count(*) from Contacts where rEdit3 = 'тайна'"), "0"},
        {"a hidden field in the whole row",
         QStringLiteral("select count(*) from Contacts k where k::text like '%тайна%'"), "0"},
        {"a visible field", QStringLiteral("select rEdit2 from Contacts where id_contacts = %1").arg(seen), "S@Mail.test"},
        {"the table behind the view", QStringLiteral("select count(*) from public.Contacts"), refused},
        {"a hidden field through the client's routine",
         QStringLiteral("select count(*) from SELECT_CONTACTS_FIELD_VALUE('rEdit3', %1) where Res = 'тайна'").arg(seen), "0"},
        {"a hidden field in the change journal",
         QStringLiteral("select count(*) from Shadowing_Contacts where NewValue = 'тайна'"), "0"},
        {"a visible field in the change journal",
         QStringLiteral("select count(*) from Shadowing_Contacts where NewValue = 'видно'"), "1"},
        {"writing a hidden field", QStringLiteral("update Contacts set rEdit3 = 'x' where id_contacts = %1").arg(shared),
         refused + kReadOnly},
        {"writing the other fields of the row", QStringLiteral("update Contacts set rEdit2 = 'стало', rEdit3 = rEdit3 "
                                                               "where id_contacts = %1").arg(shared), "1"},
        {"a new contact", QStringLiteral("insert into Contacts (rEdit2) values ('новый')"), "1"},
        {"the new contact read back", QStringLiteral("select count(*) from Contacts where rEdit2 = 'новый'"), "1"},
        {"the new contact removed", QStringLiteral("delete from Contacts where rEdit2 = 'новый'"), "1"},
        {"the view's trigger routine on a view of his own",
         QStringLiteral("create temp view mine as select * from Contacts"), "0"},
        {"... to write any contact", QStringLiteral("create trigger mine instead of update on mine for each row "
                                                    "execute function tarvix_masked.contacts_update()"), refused},
        // Folder rights: writing.
        {"changing a hidden contact", QStringLiteral("update Contacts set rEdit2 = 'x' where id_contacts = %1").arg(hidden), "0"},
        {"changing it through the card's routine",
         QStringLiteral("select ContactFieldWrite('rEdit2', 'x', %1)").arg(hidden), refused},
        {"deleting a hidden contact", QStringLiteral("delete from Contacts where id_contacts = %1").arg(deep), "0"},
        {"deleting it through the client's routine",
         QStringLiteral("select DELETE_CONTACTS_LIST(array[%1]::bigint[], %2)").arg(hidden).arg(user), "0"},
        {"linking a hidden contact into an open folder",
         QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)").arg(open).arg(hidden), rls},
        {"linking a contact into the closed folder",
         QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)").arg(closed).arg(seen), rls},
        {"moving a contact out of the closed folder",
         QStringLiteral("update linksTreeContacts set id_tree = %1 where id_contacts = %2").arg(open).arg(hidden), "0"},
        {"history of a hidden contact",
         QStringLiteral("insert into HistoryContacts (date, Message, id_user, id_contacts) values (getdate(), 'x', %1, %2)")
             .arg(user).arg(hidden), rls},
        {"a page row of a hidden contact",
         QStringLiteral("insert into rpFree (id_contacts, id_user, daterecord) values (%1, %2, getdate())").arg(hidden).arg(user), rls},
        // Page rights.
        {"adding a row to a read-only page",
         QStringLiteral("insert into rpLocked (id_contacts, id_user, daterecord) values (%1, %2, getdate())").arg(seen).arg(user),
         refused + kReadOnly},
        {"changing a row of a read-only page", QStringLiteral("update rpLocked set id_user = %1").arg(user), refused + kReadOnly},
        {"a change of no row of a read-only page",
         QStringLiteral("update rpLocked set id_user = %1 where id_user = -1").arg(user), "0"},
        {"removing a row of a read-only page", QStringLiteral("delete from rpLocked"), refused + kReadOnly},
        {"adding a row to a writable page",
         QStringLiteral("insert into rpFree (id_contacts, id_user, daterecord) values (%1, %2, getdate())").arg(seen).arg(user), "1"},
        // Field rights.
        {"changing a read-only field", QStringLiteral("update Contacts set rEdit1 = 'x' where id_contacts = %1").arg(seen),
         refused + kReadOnly},
        {"changing it through the card's routine", QStringLiteral("select ContactFieldWrite('rEdit1', 'x', %1)").arg(seen),
         refused + kReadOnly},
        {"changing a writable field", QStringLiteral("update Contacts set rEdit2 = 'стало' where id_contacts = %1").arg(seen), "1"},
        {"a read-only field written again unchanged",
         QStringLiteral("update Contacts set rEdit1 = rEdit1, rEdit2 = 'и ещё' where id_contacts = %1").arg(seen), "1"},
        // Per-user rows.
        {"another user's card design", QStringLiteral("select count(*) from contacts_design where id_user = 1"), "0"},
        {"his own card design", QStringLiteral("select count(*) from contacts_design where id_user = %1").arg(user), "1"},
        {"changing another user's design", QStringLiteral("update contacts_design set Field = 'x' where id_user = 1"), "0"},
        {"writing a design row for another user",
         QStringLiteral("insert into contacts_design (Component, Name, NumberName, Field, id_user) values ('Edit', 'Edit', 2, 'x', 1)"),
         rls},
        // Read-only folders: their contacts are read, never written.
        {"reading a contact of a read-only folder", QStringLiteral("select count(*) from Contacts where id_contacts = %1").arg(locked), "1"},
        {"changing it", QStringLiteral("update Contacts set rEdit2 = 'x' where id_contacts = %1").arg(locked),
         refused + kReadOnlyContact},
        {"changing it through the card's routine", QStringLiteral("select ContactFieldWrite('rEdit2', 'x', %1)").arg(locked),
         refused + kReadOnlyContact},
        {"changing a contact also in an open folder",
         QStringLiteral("update Contacts set rEdit2 = 'стало' where id_contacts = %1").arg(mixed), "1"},
        {"deleting it", QStringLiteral("delete from Contacts where id_contacts = %1").arg(locked), refused + kReadOnlyContact},
        {"deleting it through the client's routine",
         QStringLiteral("select DELETE_CONTACTS_LIST(array[%1]::bigint[], %2)").arg(locked).arg(user), refused + kReadOnlyContact},
        {"its history",
         QStringLiteral("insert into HistoryContacts (date, Message, id_user, id_contacts) values (getdate(), 'x', %1, %2)")
             .arg(user).arg(locked), refused + kReadOnlyContact},
        {"a row of a writable page",
         QStringLiteral("insert into rpFree (id_contacts, id_user, daterecord) values (%1, %2, getdate())").arg(locked).arg(user),
         refused + kReadOnlyContact},
        {"a value of a multiple guide",
         QStringLiteral("insert into Contacts_MGuide (id_guide, id_contacts, Field) values (1, %1, 'rEdit2')").arg(locked),
         refused + kReadOnlyContact},
        {"linking it into an open folder",
         QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)").arg(open).arg(locked),
         refused + kReadOnlyContact},
        {"moving it to an open folder",
         QStringLiteral("update linksTreeContacts set id_tree = %1 where id_contacts = %2").arg(open).arg(locked),
         refused + kReadOnlyContact},
        {"linking a contact into the read-only folder",
         QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)").arg(readOnly).arg(seen),
         refused + kReadOnlyContact},
        {"taking a contact out of the read-only folder",
         QStringLiteral("delete from linksTreeContacts where id_tree = %1 and id_contacts = %2").arg(readOnly).arg(mixed),
         refused + kReadOnlyContact},
        // Reminders: his own and those he wrote; written for anyone.
        {"a reminder for him", QStringLiteral("select count(*) from UserTask where notes = 'мне'"), "1"},
        {"another user's reminder", QStringLiteral("select count(*) from UserTask where notes = 'чужое'"), "0"},
        {"changing it", QStringLiteral("update UserTask set IsExecuted = 1 where notes = 'чужое'"), "0"},
        {"deleting it", QStringLiteral("delete from UserTask where notes = 'чужое'"), "0"},
        {"listing it in the hand-over", QStringLiteral("select count(*) from tSelectMoveUserInfo(1, 'id_contacts') where Type = 2"),
         "0"},
        {"writing a reminder for a colleague, naming another author",
         QStringLiteral("insert into UserTask (id_user, id_author, id_contacts, notes, DateTime, IsExecuted, VTime) "
                        "values (1, 1, %1, 'коллеге', getdate(), 0, 0)").arg(seen), "1"},
        {"the reminder written for a colleague", QStringLiteral("select count(*) from UserTask where notes = 'коллеге'"), "1"},
        {"taking over the authorship of a reminder",
         QStringLiteral("update UserTask set id_author = 1 where notes = 'коллеге'"), "1"},
        {"the reminder he wrote, still", QStringLiteral("select count(*) from UserTask where notes = 'коллеге'"), "1"},
        // Mail: the letters of a hidden contact, unless he stored them.
        {"a hidden contact's letter", QStringLiteral("select count(*) from POST_POP3 where Subject = 'hidden'"), "0"},
        {"a seen contact's letter", QStringLiteral("select count(*) from POST_POP3 where Subject = 'seen'"), "1"},
        {"a hidden contact's letter he stored", QStringLiteral("select count(*) from POST_POP3 where Subject = 'mine'"), "1"},
        {"changing a hidden contact's letter", QStringLiteral("update POST_POP3 set Subject = 'x' where Subject = 'hidden'"), "0"},
        {"every letter he reads",
         QStringLiteral("select string_agg(Subject, ',' order by Subject) from POST_POP3"), "mine,seen,shared,stranger"},
        {"the hidden contacts' addresses", QStringLiteral("select count(*) from tarvix_hidden_mail_addresses()"), refused},
        {"the numbers of the letters hidden from him", QStringLiteral("select count(*) from tarvix_hidden_letters()"), refused},
        {"the contacts hidden from him", QStringLiteral("select count(*) from tarvix_hidden_contacts()"), refused},
        {"a hidden contact asked for with no folder closed",
         QStringLiteral("select count(*) from (select 1) x where tarvix_contact_hidden(%1, '{}')").arg(hidden), "1"},
        {"a contact below the closed folder asked for with the open folder closed",
         QStringLiteral("select count(*) from (select 1) x where tarvix_contact_hidden(%1, array[%2])").arg(deep).arg(open), "1"},
        {"a seen contact asked for with every folder closed",
         QStringLiteral("select count(*) from (select 1) x where tarvix_contact_hidden(%1, array[%2, %3])").arg(seen).arg(open).arg(closed),
         "1"},
        {"a hidden contact's letter asked for with no folder closed",
         QStringLiteral("select count(*) from (select 1) x where tarvix_letter_hidden(%1, '{}', 'from')")
             .arg(scalar(QStringLiteral("select id from POST_POP3 where Subject = 'hidden'")).toString()),
         "1"},
        {"the new-letter notice", QStringLiteral("select count(*) from SELECT_POP3_ALARM(%1, 0, 1) where subject = 'hidden'").arg(user),
         "0"},
        {"a seen contact's addresses", QStringLiteral("select count(*) from contact_mail_address where id_contacts = %1").arg(seen),
         "1"},
        {"a hidden contact's addresses",
         QStringLiteral("select count(*) from contact_mail_address where id_contacts = %1").arg(hidden), "0"},
        {"writing an address for a contact",
         QStringLiteral("insert into contact_mail_address (id_contacts, address) values (%1, 'h@mail.test')").arg(seen), refused},
        // The hidden letter received again is new to him, as a letter
        // nobody stored: he gets a row of his own, and learns nothing of
        // the colleague's.
        {"receiving the hidden letter again",
         QStringLiteral("select NEW from INSERT_POST_POP3('h@mail.test', 'we@mail.test', 'hidden', getdate(), '{x}', %1, 1, "
                        "null, '<h@mail.test>')").arg(user), "1"},
    });
    // Nothing refused or unseen changed.
    EXPECT_EQ(text(QStringLiteral("rEdit2"), hidden), QStringLiteral("h@mail.test"));
    // The user's accepted update of this contact wrote rEdit3 = rEdit3, and he reads that field as
    // empty. Were the value he sees written back, the stored one would be lost; the write has to
    // keep 'тайна' underneath while rEdit2 of the same statement changes.
    EXPECT_EQ(text(QStringLiteral("rEdit3"), shared), QStringLiteral("тайна"));
    EXPECT_EQ(text(QStringLiteral("rEdit2"), shared), QStringLiteral("стало"));
    // Both direct writes of 'x' to the read-only field were refused, and the accepted statement
    // with rEdit1 = rEdit1 stored what was already there. So the rule is about a changed value,
    // not about the column being named in the update.
    EXPECT_EQ(text(QStringLiteral("rEdit1"), seen), QStringLiteral("было"));
    // The later of the two accepted writes: 'стало' came first, then 'и ещё' in the statement that
    // also named the read-only field. Finding 'стало' here would mean that statement reported one
    // row without storing its writable part.
    EXPECT_EQ(text(QStringLiteral("rEdit2"), seen), QStringLiteral("и ещё"));
    // The attempts to delete these two reported 0 rows, which alone would also fit contacts that
    // do not exist. Reading both here, without the user's limits, shows that the rows were there
    // and stayed.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Contacts where id_contacts in (%1, %2)").arg(hidden).arg(deep)).toInt(), 2);
    // One link, the one into the closed folder. The refused insert into the open folder would have
    // made two; the move reported 0, and the count would not show a move, so that attempt's own
    // outcome is what covers it.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from linksTreeContacts where id_contacts = %1").arg(hidden)).toInt(), 1);
    // The insert and the delete on the read-only page were refused, so its single row is still
    // there. The last check of this test relies on it, when the row goes together with its
    // contact.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from rpLocked")).toInt(), 1);
    // The attempt to set Field to 'x' in the colleague's design would turn this count to 0. The
    // row is looked up by its old value, so the check covers the content as well as the row's
    // presence.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from contacts_design where id_user = 1 and Field = 'rEdit1'")).toInt(), 1);
    EXPECT_EQ(text(QStringLiteral("rEdit2"), locked), QStringLiteral("l@mail.test"));
    // This contact is linked into the read-only folder and into an open one as well. The open
    // folder is enough to let the write through, whereas `locked`, checked just above, got the
    // same kind of update refused.
    EXPECT_EQ(text(QStringLiteral("rEdit2"), mixed), QStringLiteral("стало"));
    // The two links are those of `locked` and `mixed`. Adding `seen` would give 3; taking `mixed`
    // out or moving `locked` to the open folder would give 1. With all three attempts refused the
    // count is still 2.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from linksTreeContacts where id_tree = %1").arg(readOnly)).toInt(), 2);
    // Covers two attempts at once: a delete would remove the row, and the update would set
    // IsExecuted to 1. Either one makes the count 0.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from UserTask where notes = 'чужое' and IsExecuted = 0")).toInt(), 1);
    // The insert named author 1 and a later update tried to set author 1 again. Both reported one
    // row, yet the stored author is the user: the database puts him there instead of refusing.
    // This is also why he can still read a reminder addressed to a colleague.
    EXPECT_EQ(scalar(QStringLiteral("select id_author from UserTask where notes = 'коллеге'")).toInt(), user);
    // Receiving the letter again used the same MessageId and answered NEW = 1, so the user got a
    // row of his own. The colleague's row is counted separately by id_user and has to be neither
    // taken over nor doubled.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_POP3 where MessageId = '<h@mail.test>' and id_user = 1")).toInt(), 1);

    // A contact he may see and delete goes with its rows of the read-only page.
    EXPECT_EQ(attempt(QStringLiteral("select DELETE_CONTACTS_LIST(array[%1]::bigint[], %2)").arg(seen).arg(user)),
              QStringLiteral("1"));
    // The count was 1 before the contact was deleted. A direct delete from this page was refused
    // earlier, so the row could go only along with its contact, through the routine.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from rpLocked")).toInt(), 0);
}

// The company's shared tables are written only with a right that shows a
// command writing them: the structure of fields and pages, reports, modules
// and what no window writes (administrators only); a statement that changes
// no row passes, and a user's ordinary work needs only his sign-in.
TEST_F(DataRightsTest, SharedTablesAreWrittenOnlyWithTheRightOfTheirCommand)
{
    // The refusals need a row to act on. A statement that changes no row passes with "0", so with
    // an empty AdvReport the update and the delete below could report 0 instead of the missing
    // right.
    conn.exec(QStringLiteral("insert into AdvReport (name, id_user) values ('отчёт', 1)"));
    // The entry on the field marks expects "1", the number of rows its update touches, so the
    // table needs a row here. The same row serves again at the end, when that statement is
    // repeated without a sign-in.
    conn.exec(QStringLiteral("insert into UserTaskListField (Field, Checked) values ('rEdit2', 1)"));
    loginAs(user, QStringLiteral("pw"));
    // The text means "not enough rights". It is raised by the database's own check for the table,
    // which sets it apart from the policy message and from the read-only messages of the first
    // test.
    const QString refused = QStringLiteral("refused: Недостаточно прав");
    // Pairs of entries mark the edge of the rule. On field_type the same update is refused for id
    // 1 and passes with 0 rows for id -1. On tMenu an update that leaves RusName as it was passes
    // with 1, while a new EngName on the same row is refused. The inserts with default values add
    // a row, so they do not count as changing nothing.
    expectAttempts({
        {"a field type renamed", QStringLiteral("update field_type set Field_Type_Name = 'x' where id = 1"), refused},
        {"a statement that changes no row", QStringLiteral("update field_type set Field_Type_Name = 'x' where id = -1"), "0"},
        {"the page numbering counter", QStringLiteral("update Constants set PageNumber = 1"), refused},
        {"the filters' operations", QStringLiteral("delete from Filters_Operation"), refused},
        {"a report design", QStringLiteral("update AdvReport set name = 'x'"), refused},
        {"a report design removed", QStringLiteral("delete from AdvReport"), refused},
        {"a field's captions in other places", QStringLiteral("insert into Field_AppearName default values"), refused},
        {"the warehouse settings", QStringLiteral("update WarehouseConst set ConstValue = 'x'"), refused},
        {"a page's fields", QStringLiteral("insert into PageField default values"), refused},
        {"a menu caption kept in step", QStringLiteral("update tMenu set RusName = RusName where id = 1"), "1"},
        {"a menu item renamed", QStringLiteral("update tMenu set EngName = 'x' where id = 1"), refused},
        {"a menu item removed", QStringLiteral("delete from tMenu where id = 1"), refused},
        {"the reminder journal's field marks (every user's work)",
         QStringLiteral("update UserTaskListField set Checked = Checked"), "1"},
    });
    // The row is found by its old name, so both the rename to 'x' and the delete would make this
    // 0.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AdvReport where name = 'отчёт'")).toInt(), 1);
    EXPECT_GT(scalar(QStringLiteral("select count(*) from Filters_Operation")).toInt(), 0);
    // The accepted update of RusName and the refused ones all aimed at this row; its name in
    // EngName has to be the one it had, and the row itself has to exist.
    EXPECT_EQ(scalar(QStringLiteral("select EngName from tMenu where id = 1")).toString(), QStringLiteral("miBK"));

    // Given the report editor's menu item, his role edits report designs.
    conn.exec(QStringLiteral("insert into tMenuRole (id_menu, id_role) values (97, %1)").arg(role));
    // The menu item was granted on the other connection, while the user's login stayed open. The
    // right counts from the next statement, with no new login. The page counter is tried again to
    // show that this item opens the report designs and not the other shared tables.
    expectAttempts({
        {"a report design, with the report editor", QStringLiteral("update AdvReport set name = 'стало'"), "1"},
        {"the page numbering counter, still", QStringLiteral("update Constants set PageNumber = 1"), refused},
    });
    // A login that has not proved a CRM user writes nothing of them.
    as().exec(QStringLiteral("select set_config('tarvix.crm_session', '', false)"));
    // The last argument of `set_config` is false, so the emptied setting lasts for the rest of the
    // connection and not just for one transaction. The login itself is still valid; the very
    // statement that reported 1 earlier is now refused because no user stands behind it.
    expectAttempts({
        {"the reminder journal's field marks, not signed in", QStringLiteral("update UserTaskListField set Checked = Checked"),
         refused},
    });
}

// The company's shared work is written as its windows let the user: the
// results of the reports he may run, a report's conditions only as a run
// puts them back, the files of page rows he may write, the task names, the
// workflow's states and stages and the search fields by their windows'
// rights (the first state, stage and a new search field by anyone), the
// reminder journal's field marks, his own mailing sessions' addresses, the
// card's picture store and the exchange rates by their commands' rights.
TEST_F(DataRightsTest, TheCompanysSharedWorkIsWrittenAsItsWindowsLetHim)
{
    // Both reports belong to user 1, so owning one cannot explain a difference between them below.
    // What tells them apart is the run right given to the user's role for the first.
    const int runs = scalar(QStringLiteral("insert into AdvReport (name, id_user) values ('его', 1) returning id_advreport")).toInt();
    const int other = scalar(QStringLiteral("insert into AdvReport (name, id_user) values ('чужой', 1) returning id_advreport")).toInt();
    // Only the id of the first report is passed, so the role gets nothing for the second. The call
    // has to come before the attempts, whose "1" for one report and "0" for the other rest on it.
    conn.exec(QStringLiteral("select spSaveReportRights(%1, '{}', '{}', array[%2], array[1]::smallint[])").arg(role).arg(runs));
    // The current operator '<>' and the saved one '=' differ on purpose: putting the saved
    // operator back then leaves a visible trace. The tripled quotes store the value with its own
    // quotes, that is 'x' with the quotes as part of the text.
    conn.exec(QStringLiteral("insert into AdvTable3 (id_advreport, intStep, field1alias, IfingAlias, field2alias, SaveIfing) "
                             "values (%1, 1, 'Поле', '<>', '''x''', '=')").arg(runs));
    // One row for each report, so that the same update gives 1 for the report he may run and 0 for
    // the other. Without the second row, 0 would prove nothing.
    conn.exec(QStringLiteral("insert into AdvReport_Additional (id_advreport, bitCheckAsText) values (%1, 0), (%2, 0)")
                  .arg(runs).arg(other));
    // Gives the delete on the other report something to find. With no row there, its expected "0"
    // would come out even if the right were not checked.
    conn.exec(QStringLiteral("insert into AdvReportColumnsVisible (caption, visible, id_advreport) values ('a', 1, %1)").arg(other));
    // Page rows: of the writable page for a seen, a hidden and a read-only
    // contact, and of the read-only page; each with a stored file.
    const int rowSeen = scalar(QStringLiteral("select min(id) from rpFree where id_contacts = %1").arg(seen)).toInt();
    // Written over the administrator's connection, since the user's own insert of such a row is
    // refused, as the first test shows. The id is kept because stored files point at page rows by
    // id.
    const int rowHidden = scalar(QStringLiteral("insert into rpFree (id_contacts, id_user, daterecord) values (%1, 1, getdate()) "
                                                "returning id").arg(hidden)).toInt();
    const int rowLocked = scalar(QStringLiteral("insert into rpFree (id_contacts, id_user, daterecord) values (%1, 1, getdate()) "
                                                "returning id").arg(locked)).toInt();
    // The read-only page's row is taken from the fixture, not added here. Its id goes into the
    // stored file below and into the attempt to add another file to that page.
    const int rowReadOnlyPage = scalar(QStringLiteral("select min(id) from rpLocked")).toInt();
    // TableField repeats the page's name before the bracketed column, and TableName holds the
    // page's name alone. One attempt below makes the two disagree and expects a refusal. The names
    // 'h.txt' and 'l.txt' are looked for at the end to show that these two files were neither
    // removed nor renamed.
    conn.exec(QStringLiteral("insert into FilesAttr (TableField, TableName, NameFile, id_page) values "
                             "('rpFree.[f]', 'rpFree', 'a.txt', %1), ('rpFree.[f]', 'rpFree', 'h.txt', %2), "
                             "('rpLocked.[f]', 'rpLocked', 'l.txt', %3)").arg(rowSeen).arg(rowHidden).arg(rowReadOnlyPage));
    // The later check joins the names of the whole table and expects just this one, so it also
    // catches a name that was added.
    conn.exec(QStringLiteral("insert into GuideTask (Name, FlagDelete) values ('Позвонить', 0)"));
    // The role's old row is removed first, so that one row alone decides its rights.
    // HideGuidesPanel = 1 is what stops the task names below; later the test sets it to 0 and the
    // same kind of update passes. `arg` replaces each %1 in the string, so one role id serves both
    // statements.
    conn.exec(QStringLiteral("delete from tRoleTablePanel where id_role = %1; insert into tRoleTablePanel "
                             "(id_role, visible, ExcelVisible, UserMicroVisible, HideGuidesPanel) values (%1, 1, 1, 0, 1)")
                  .arg(role));
    // Clears the workflow so that the state and the stage added next are the only ones. Stages go
    // first, as their id_condition points at a state.
    conn.exec(QStringLiteral("delete from TaskCondition; delete from ListCondition"));
    // The id is used twice: by the stage added next and by the user's own attempt to add a stage.
    // That attempt thus names a real state, and its refusal cannot be blamed on a wrong id.
    const int state = scalar(QStringLiteral("insert into ListCondition (name, FlagDelete) values ('Работа', 0) returning id")).toInt();
    conn.exec(QStringLiteral("insert into TaskCondition (name, FlagDelete, id_condition, CurDay) values ('Звонок', 0, %1, 7)").arg(state));
    // With rEdit1 as the sole listed field, the insert attempts differ from the accepted one in
    // one point each: rEdit2 but hidden, rEdit1 already listed, 'nothing' which is no field. The
    // accepted one is rEdit2, visible and not listed yet.
    conn.exec(QStringLiteral("delete from StandartFind; insert into StandartFind (FieldName, Type, intLevel, Visible) "
                             "values ('rEdit1', 0, 0, 1)"));
    // One mark names a field that exists and the other, 'gone', one that does not. The delete
    // attempts on the two differ in nothing else, and give 0 and 1.
    conn.exec(QStringLiteral("delete from UserTaskListField; insert into UserTaskListField (Field, Checked) "
                             "values ('rEdit1', 1), ('gone', 0)"));
    // Mailing sessions: a colleague's with its addresses, and his own.
    conn.exec(QStringLiteral("insert into joPostContacts (id_session, id_user, Postmail, Successful, curdate) "
                             "values (900, 1, 'a@mail.test', 1, getdate()), (902, %1, 'b@mail.test', 1, getdate()); "
                             "insert into joPostFilterSession (Postmail, id_session, Curdate) "
                             "values ('a@mail.test', 900, getdate()), ('b@mail.test', 902, getdate())").arg(user));
    // Needed for the refusal of the delete, and counted again afterwards. Once the role has the
    // right, the update of the picture store reports 1 because of this same row.
    conn.exec(QStringLiteral("insert into Browser_Image (Name) values ('a.png')"));
    loginAs(user, QStringLiteral("pw"));
    // Three kinds of refusal are told apart below: this one comes from the database's own rights
    // check, `rls` from a policy that rejects the new row, and `denied` from a missing privilege.
    // Expecting the exact kind keeps an attempt from passing for an unrelated reason.
    const QString refused = QStringLiteral("refused: Недостаточно прав");
    const QString rls = QStringLiteral("refused: new row violates row-level security policy");
    // PostgreSQL checks privileges before it looks at rows. In the reminder journal's fields the
    // user may set Checked but gets this message on setting Field, so the right to update goes by
    // column there.
    const QString denied = QStringLiteral("refused: permission denied");
    // Filled in two steps: the call with two strings sets %1 and %2 together, the field and the
    // page, and the next call puts the row's id into %3, the lowest marker left. The same
    // statement can so be tried with one part changed at a time.
    const QString file = QStringLiteral("insert into FilesAttr (TableField, TableName, NameFile, id_page) values ('%1', '%2', 'x', %3)");
    // For the mailing addresses the order matters. Session 901 has no rows yet, so its two
    // addresses go in with one statement and report 2. The next entry adds one more to the same
    // session and is refused, as the session is no longer new. In the stored files, the same page
    // row of `seen` is accepted with matching names and refused when the field names another page.
    expectAttempts({
        // Reports: the result window's settings of the reports he runs.
        {"a result's switch of a report he runs",
         QStringLiteral("update AdvReport_Additional set bitCheckAsText = 1 where id_advreport = %1").arg(runs), "1"},
        {"of a report he may not run",
         QStringLiteral("update AdvReport_Additional set bitCheckAsText = 1 where id_advreport = %1").arg(other), "0"},
        {"its shown columns removed", QStringLiteral("delete from AdvReportColumnsVisible where id_advreport = %1").arg(other), "0"},
        {"a template for it",
         QStringLiteral("insert into AdvReport_Template (id_advreport, Cell) values (%1, 'A1')").arg(other), rls},
        {"a template for his report",
         QStringLiteral("insert into AdvReport_Template (id_advreport, Cell) values (%1, 'A1')").arg(runs), "1"},
        {"a report's condition changed",
         QStringLiteral("update AdvTable3 set field2alias = '''y''' where id_advreport = %1").arg(runs), refused},
        {"its operator set", QStringLiteral("update AdvTable3 set IfingAlias = 'like' where id_advreport = %1").arg(runs), refused},
        {"a condition removed", QStringLiteral("delete from AdvTable3 where id_advreport = %1").arg(runs), refused},
        {"a condition added", QStringLiteral("insert into AdvTable3 (id_advreport, intStep) values (%1, 1)").arg(other), refused},
        {"the run's restored operator",
         QStringLiteral("update AdvTable3 set IfingAlias = SaveIfing where id_advreport = %1").arg(runs), "1"},
        // The stored files of page cells.
        {"a file of a row he may write", file.arg("rpFree.[g]", "rpFree").arg(rowSeen), "1"},
        {"of a hidden contact's row", file.arg("rpFree.[g]", "rpFree").arg(rowHidden), rls},
        {"of a read-only contact's row", file.arg("rpFree.[g]", "rpFree").arg(rowLocked), rls},
        {"of the read-only page", file.arg("rpLocked.[g]", "rpLocked").arg(rowReadOnlyPage), rls},
        {"named for another page", file.arg("rpLocked.[g]", "rpFree").arg(rowSeen), rls},
        {"a hidden contact's file removed", QStringLiteral("delete from FilesAttr where id_page = %1").arg(rowHidden), "0"},
        {"the read-only page's renamed", QStringLiteral("update FilesAttr set NameFile = 'y' where TableName = 'rpLocked'"), "0"},
        // Task names, the workflow and the search fields.
        {"a task name, the guides hidden from him", QStringLiteral("update GuideTask set Name = 'x'"), "0"},
        {"a task name added", QStringLiteral("insert into GuideTask (Name, FlagDelete) values ('x', 0)"), rls},
        {"a state renamed", QStringLiteral("update ListCondition set name = 'x'"), "0"},
        {"a state added", QStringLiteral("insert into ListCondition (name, FlagDelete) values ('x', 0)"), rls},
        {"a stage removed", QStringLiteral("update TaskCondition set FlagDelete = 1"), "0"},
        {"a stage added",
         QStringLiteral("insert into TaskCondition (name, FlagDelete, id_condition, CurDay) values ('x', 0, %1, 7)").arg(state), rls},
        {"a search field hidden", QStringLiteral("update StandartFind set Visible = 0"), "0"},
        {"a new one, hidden",
         QStringLiteral("insert into StandartFind (FieldName, Type, intLevel, Visible) values ('rEdit2', 0, 0, 0)"), rls},
        {"a listed one again",
         QStringLiteral("insert into StandartFind (FieldName, Type, intLevel, Visible) values ('rEdit1', 0, 0, 1)"), rls},
        {"a field there is not",
         QStringLiteral("insert into StandartFind (FieldName, Type, intLevel, Visible) values ('nothing', 0, 0, 1)"), rls},
        {"the search window's new field",
         QStringLiteral("insert into StandartFind (FieldName, Type, intLevel, Visible) values ('rEdit2', 0, 0, 1)"), "1"},
        // The reminder journal's fields.
        {"a journal field's mark", QStringLiteral("update UserTaskListField set Checked = 0 where Field = 'rEdit1'"), "1"},
        {"a journal field renamed", QStringLiteral("update UserTaskListField set Field = 'rEdit3'"), denied},
        {"one whose field is there removed", QStringLiteral("delete from UserTaskListField where Field = 'rEdit1'"), "0"},
        {"one whose field is gone", QStringLiteral("delete from UserTaskListField where Field = 'gone'"), "1"},
        {"a new field, marked", QStringLiteral("insert into UserTaskListField (Field, Checked) values ('rEdit2', 1)"), rls},
        {"a new field, unmarked", QStringLiteral("insert into UserTaskListField (Field, Checked) values ('rEdit2', 0)"), "1"},
        // Mailing sessions' addresses.
        {"a colleague's session's address corrected",
         QStringLiteral("update joPostFilterSession set Postmail = 'x@mail.test' where id_session = 900"), "0"},
        {"removed", QStringLiteral("delete from joPostFilterSession where id_session = 900"), "0"},
        {"an address added to it",
         QStringLiteral("insert into joPostFilterSession (Postmail, id_session) values ('x@mail.test', 900)"), rls},
        {"his own session's address corrected",
         QStringLiteral("update joPostFilterSession set Postmail = 'c@mail.test' where id_session = 902"), "1"},
        {"a new session's addresses",
         QStringLiteral("insert into joPostFilterSession (Postmail, id_session) values ('x@mail.test', 901), ('y@mail.test', 901)"),
         "2"},
        {"one more later", QStringLiteral("insert into joPostFilterSession (Postmail, id_session) values ('z@mail.test', 901)"), rls},
        // Commands behind their menu items and rights.
        {"the card's picture store", QStringLiteral("delete from Browser_Image"), refused},
        {"an exchange rate",
         QStringLiteral("insert into Currency (DateCurrency, BaseCode, CodeCurrency, BaseValue, CurrencyValue) "
                        "values (getdate(), 643, 840, 1, 1)"), refused},
        {"a currency shown", QStringLiteral("update CurrencyCodeName set Visible = 1"), refused},
    });
    // The operator and value read as ='x'. The '=' comes from SaveIfing, copied by the one update
    // that passed. A leftover '<>' or 'like' would show in the first part, a changed 'y' in the
    // second, and a removed condition would leave the result empty.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(IfingAlias || field2alias, ',') from AdvTable3")).toString(),
              QStringLiteral("='x'"));
    // The delete aimed at h.txt and the rename at l.txt both reported 0. Either one taking effect
    // would lower this count to 1.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from FilesAttr where NameFile in ('h.txt', 'l.txt')")).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(Name, ',') from GuideTask")).toString(), QStringLiteral("Позвонить"));
    // The corrected, removed and added address were all tried on session 900. Joining the
    // addresses shows each of these: a different text, nothing, or a second address after the
    // comma.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(Postmail, ',') from joPostFilterSession where id_session = 900")).toString(),
              QStringLiteral("a@mail.test"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Browser_Image")).toInt(), 1);

    // The page window stores a file into a cell of a row he may write.
    conn.exec(QStringLiteral("alter table rpFree add column rFile bytea"));
    // The directory and its content are removed when this object goes out of scope, so it has to
    // live until the file has been stored from it.
    QTemporaryDir dir;
    QFile note(dir.filePath(QStringLiteral("записка.txt")));
    // Stops the test if the file cannot be made, since the checks that follow would then fail for
    // a reason that has nothing to do with rights.
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("text");
    // `write` may leave the text in the buffer; closing puts it on disk. The store call below gets
    // just the file's path and opens it by itself, so this has to come first.
    note.close();
    pagecell::PageRow row;
    // The row works on the user's connection, not the administrator's, so the cell and the file's
    // attributes are written under his rights. It holds a plain pointer: the connection has to
    // outlast the call.
    row.conn = &as();
    row.table = QStringLiteral("rpFree");
    row.rowId = rowSeen;
    row.contactId = seen;
    row.userId = user;
    // The cell belongs to a row of the writable page for a contact he may write, the same row
    // whose file was accepted in plain SQL above. Here the client's own code does the writing,
    // into the column added just before.
    EXPECT_EQ(pagefiles::storeFile(row, QStringLiteral("rFile"), note.fileName()), pagefiles::StoreResult::Stored);
    // The file was passed with its full path, and the name that comes back has no directory. It is
    // read over the user's connection too, so he can read what he has stored.
    EXPECT_EQ(pagefiles::storedName(as(), QStringLiteral("rpFree"), QStringLiteral("rFile"), rowSeen),
              QStringLiteral("записка.txt"));

    // The contacts-tasks window of anyone adds the first state and stage
    // while there is none.
    conn.exec(QStringLiteral("update TaskCondition set FlagDelete = 1; update ListCondition set FlagDelete = 1"));
    // The order is the point. With the old states marked deleted, the first one passes; the stage
    // then picks up its id through max(id), as the id is not known when this list is built. By the
    // third entry a current state exists, so a second one is refused. Marking a state deleted,
    // without removing its row, is enough to make the next one the first again.
    expectAttempts({
        {"the first state", QStringLiteral("insert into ListCondition (name, FlagDelete) values ('1', 0)"), "1"},
        {"the first stage", QStringLiteral("insert into TaskCondition (name, FlagDelete, id_condition, CurDay) "
                                           "select '2', 0, max(id), 7 from ListCondition where FlagDelete = 0"), "1"},
        {"a second state", QStringLiteral("insert into ListCondition (name, FlagDelete) values ('x', 0)"), rls},
    });
    // Given their windows' rights, his roles write them.
    conn.exec(QStringLiteral("update tRoleTablePanel set HideGuidesPanel = 0 where id_role = %1; "
                             "insert into tMenuRole (id_menu, id_role) values (105, %1), (106, %1), (156, %1); "
                             "insert into SQLRight (id_user, BitVisible) values (%2, 1)").arg(role).arg(user));
    // The filter on FlagDelete = 0 picks the one state and the one stage the user has just added
    // and leaves out those marked deleted, hence "1" each. Hiding a search field still gives 0:
    // none of the rights granted above covers it.
    expectAttempts({
        {"a task name", QStringLiteral("update GuideTask set Name = 'Написать'"), "1"},
        {"a state renamed", QStringLiteral("update ListCondition set name = 'x' where FlagDelete = 0"), "1"},
        {"a stage removed", QStringLiteral("update TaskCondition set FlagDelete = 1 where FlagDelete = 0"), "1"},
        {"a currency shown", QStringLiteral("update CurrencyCodeName set Visible = 1 where CurrencyCode = 643"), "1"},
        {"the card's picture store", QStringLiteral("update Browser_Image set IntOrder = 1"), "1"},
        {"a search field hidden, still", QStringLiteral("update StandartFind set Visible = 0"), "0"},
    });
}

// The rows of a colleague's own work: his sessions, mail clients, filters,
// mailing journals, drafts and signatures, chat presence and task fields
// are his; the user changes, removes or writes in his name only what the
// client's own windows and start-up do to them.
TEST_F(DataRightsTest, AColleaguesOwnWorkIsHis)
{
    // The filter belongs to user 1. Its id ties together the conditions and folders added next,
    // which the attempts then reach by this id and not by their author.
    const int filter = scalar(QStringLiteral("insert into FILTERS_NAME (Name, Create_Date, id_user, id_tree) "
                                             "values ('чужой', getdate(), 1, 1) returning id_filtersname")).toInt();
    // The value 'a' is the trace to look for at the end. The attempts try to change it to 'b' and
    // to add a condition with 'b'.
    conn.exec(QStringLiteral("insert into Filters (id_filtersname, Field_Name, Ifing, cr, id_step, id_user) "
                             "values (%1, 'rEdit2', 1, 'a', 1, 1)").arg(filter));
    conn.exec(QStringLiteral("insert into Filters_Step (id_filtersname, id_tree, id_step) values (%1, 1, 1)").arg(filter));
    // DateEnd is left empty, so the session counts as still open. The attempt to end it would fill
    // the date, and the check afterwards asks for a row without one.
    conn.exec(QStringLiteral("insert into tUserStat (Date, id_user, DateBegin) values (getdate(), 1, getdate())"));
    conn.exec(QStringLiteral("insert into POST_CLIENT (id_user, CLIENT) values (1, 'Thunderbird')"));
    conn.exec(QStringLiteral("insert into JoPostServer (PostServerMessage, Date, id_user) values ('чужое', getdate(), 1)"));
    // The id is needed because the draft's file rows carry no user themselves: whose they are
    // follows from the draft they belong to. The signature and its pictures below work the same
    // way.
    const int draft = scalar(QStringLiteral("insert into POST_DRAFT (id_user, Subject) values (1, 'чужой') returning id")).toInt();
    conn.exec(QStringLiteral("insert into POST_DRAFT_PATH (id_draft, FPath) values (%1, '/tmp/a')").arg(draft));
    const int signature =
        scalar(QStringLiteral("insert into Post_Signature (id_user, Signature) values (1, 'чужая') returning id")).toInt();
    conn.exec(QStringLiteral("insert into Post_Signature_Image (id_signature, Name) values (%1, 'a.png')").arg(signature));
    // The entry belongs to a contact the user cannot see, and it is written by the administrator
    // because the user's insert would be refused. The date change added next hangs on this entry,
    // so it has to be hidden by way of the contact, two steps away.
    const int history = scalar(QStringLiteral("insert into HistoryContacts (date, Message, id_user, id_contacts) "
                                              "values (getdate(), 'x', 1, %1) returning id").arg(hidden)).toInt();
    conn.exec(QStringLiteral("insert into HistoryContacts_Date (id_history, DateNew, DateOper, id_user) "
                             "values (%1, getdate(), getdate(), 1)").arg(history));
    // Both users start with rEdit2. The user then sets his own to rEdit1, and the last attempt
    // resets rows that hold either name, so it reports 2: his row and the colleague's. A plain
    // change of the colleague's row is refused just before.
    conn.exec(QStringLiteral("insert into tFieldsForTask (id_user, EngFieldName) values (1, 'rEdit2'), (%1, 'rEdit2')").arg(user));
    // The administrator's program is running (this connection), another
    // user's has ended.
    const int gone = createUser(QStringLiteral("boris"));
    // `pg_backend_pid()` gives the process of the connection that runs this insert, so the first
    // row points at a program that is running as long as that connection stays open. The second
    // row stands for a program that has ended, and its number has to match no live process.
    conn.exec(QStringLiteral("insert into Talk_User (id_user, SPID) values (1, pg_backend_pid()), (%1, 2147483000)").arg(gone));
    // The state 2 is a marker: the attempts would make it 3, and the user's start-up has to leave
    // it alone. It is read again after `markPresent`.
    conn.exec(QStringLiteral("insert into CurrentTalkUser (id_user, TypeSost) values (1, 2)"));
    loginAs(user, QStringLiteral("pw"));
    const QString refused = QStringLiteral("refused: Недостаточно прав");
    const QString rls = QStringLiteral("refused: new row violates row-level security policy");
    // The outcome shows where each rule sits. A colleague's session, which the user may not
    // change, is not found and gives 0; a row written in the colleague's name fails the policy;
    // his filter's conditions and chat rows are refused by a check. The log line is different
    // again: naming user 1 passes, but the stored row names the user. For the filter, setting
    // Field_CrReal passes because a run fills it, while cr may not change.
    expectAttempts({
        // Sessions and mail clients.
        {"ending a colleague's session", QStringLiteral("update tUserStat set DateEnd = getdate() where id_user = 1"), "0"},
        {"removing it", QStringLiteral("delete from tUserStat where id_user = 1"), "0"},
        {"a session in his name",
         QStringLiteral("insert into tUserStat (Date, id_user, DateBegin) values (getdate(), 1, getdate())"), rls},
        {"a session of his own",
         QStringLiteral("insert into tUserStat (Date, id_user, DateBegin) values (getdate(), %1, getdate())").arg(user), "1"},
        {"a colleague's mail client removed", QStringLiteral("delete from POST_CLIENT where id_user = 1"), "0"},
        {"a mail client set for him", QStringLiteral("insert into POST_CLIENT (id_user, CLIENT) values (1, 'x')"), rls},
        // Filters: read by all, changed by their author; a run fills the
        // run-time columns.
        {"a colleague's filter read", QStringLiteral("select count(*) from FILTERS_NAME where id_filtersname = %1").arg(filter), "1"},
        {"renaming it", QStringLiteral("update FILTERS_NAME set Name = 'x' where id_filtersname = %1").arg(filter), "0"},
        {"a filter in his name",
         QStringLiteral("insert into FILTERS_NAME (Name, Create_Date, id_user, id_tree) values ('x', getdate(), 1, 1)"), rls},
        {"removing it through the client's routine", QStringLiteral("select FILTERS_DELETE(%1)").arg(filter), refused},
        {"changing its conditions", QStringLiteral("update Filters set cr = 'b' where id_filtersname = %1").arg(filter), refused},
        {"adding a condition",
         QStringLiteral("select INSERT_STRINGFILTERS(%1, 'rEdit2', 1, 'b', 'and', 0, 1, %2, 1, null)").arg(filter).arg(user),
         refused},
        {"running it", QStringLiteral("update Filters set Field_CrReal = 'a' where id_filtersname = %1").arg(filter), "1"},
        {"removing its folders", QStringLiteral("delete from Filters_Step where id_filtersname = %1").arg(filter), "0"},
        // Mailing journals: his lines name him.
        {"a colleague's mailing log changed", QStringLiteral("update JoPostServer set PostServerMessage = 'x' where id_user = 1"), "0"},
        {"removed", QStringLiteral("delete from JoPostServer where id_user = 1"), "0"},
        {"a log line naming a colleague",
         QStringLiteral("insert into JoPostServer (PostServerMessage, Date, id_user) values ('моё', getdate(), 1)"), "1"},
        {"... names him", QStringLiteral("select id_user from JoPostServer where PostServerMessage = 'моё'"), QString::number(user)},
        // Rows that follow their own row.
        {"a colleague's draft's files", QStringLiteral("select count(*) from POST_DRAFT_PATH where id_draft = %1").arg(draft), "0"},
        {"removed", QStringLiteral("delete from POST_DRAFT_PATH where id_draft = %1").arg(draft), "0"},
        {"a file added to it",
         QStringLiteral("insert into POST_DRAFT_PATH (id_draft, FPath) values (%1, '/tmp/b')").arg(draft), rls},
        {"a picture added to a colleague's signature",
         QStringLiteral("insert into Post_Signature_Image (id_signature, Name) values (%1, 'b.png')").arg(signature), rls},
        {"its pictures removed", QStringLiteral("delete from Post_Signature_Image where id_signature = %1").arg(signature), "0"},
        {"the date changes of a hidden contact's history",
         QStringLiteral("select count(*) from HistoryContacts_Date where id_history = %1").arg(history), "0"},
        {"one written for it",
         QStringLiteral("insert into HistoryContacts_Date (id_history, DateNew, DateOper, id_user) "
                        "values (%1, getdate(), getdate(), %2)").arg(history).arg(user), rls},
        // Chat presence and task fields.
        {"a colleague's chat state", QStringLiteral("update CurrentTalkUser set TypeSost = 3 where id_user = 1"), refused},
        {"a colleague's running program cleared", QStringLiteral("update Talk_User set SPID = 0 where id_user = 1"), refused},
        {"a colleague's presence removed", QStringLiteral("delete from Talk_User where id_user = 1"), refused},
        {"a second presence row for him", QStringLiteral("insert into CurrentTalkUser (id_user, TypeSost) values (1, 1)"), refused},
        {"a colleague's task fields set", QStringLiteral("update tFieldsForTask set EngFieldName = 'rEdit1' where id_user = 1"),
         refused},
        {"his own", QStringLiteral("update tFieldsForTask set EngFieldName = 'rEdit1' where id_user = %1").arg(user), "1"},
        {"every user's reset when a field goes",
         QStringLiteral("update tFieldsForTask set EngFieldName = 'id_contacts' where EngFieldName in ('rEdit1', 'rEdit2')"), "2"},
    });
    // The start-up's presence rows, as his program writes them: his own
    // state and process, a new colleague's first rows, the ended program
    // cleared, the running one kept.
    const int newcomer = createUser(QStringLiteral("vera"));
    // Runs on the user's connection. The newcomer was created after the presence rows were set up
    // and the attempts made, so the user's program has to add the first rows for her. A throw here
    // ends the test, as the counts below would have nothing to check.
    ASSERT_NO_THROW(chatpresence::markPresent(as(), user));
    // One state row for the user and one for the newcomer. The earlier attempt to give a colleague
    // a second presence row was refused, while a missing first row may be added by anyone's
    // start-up.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CurrentTalkUser where id_user in (%1, %2)").arg(user).arg(newcomer))
                  .toInt(), 2);
    // The newcomer has no running program, so her row carries no process number; `coalesce`
    // accepts an empty value as well as 0.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Talk_User where id_user = %1 and coalesce(SPID, 0) = 0").arg(newcomer))
                  .toInt(), 1);
    // The number of the ended program is cleared by somebody else's start-up. The same write was
    // refused by hand for user 1, whose program is running, so what decides is whether the process
    // still lives.
    EXPECT_EQ(scalar(QStringLiteral("select SPID from Talk_User where id_user = %1").arg(gone)).toInt(), 0);
    // `scalar` asks for the process number on the connection that wrote it, so both sides have to
    // be equal. The start-up must have seen this process as alive and left its row as it was.
    EXPECT_EQ(scalar(QStringLiteral("select SPID from Talk_User where id_user = 1")),
              scalar(QStringLiteral("select pg_backend_pid()")));
    EXPECT_EQ(scalar(QStringLiteral("select TypeSost from CurrentTalkUser where id_user = 1")).toInt(), 2);

    // Nothing of the colleague's changed.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tUserStat where id_user = 1 and DateEnd is null")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_CLIENT where id_user = 1")).toInt(), 1);
    // A changed condition would read "b" and an added one "a,b". The accepted run touched
    // Field_CrReal, a different column, so it does not show here.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(cr, ',') from Filters where id_filtersname = %1").arg(filter)).toString(),
              QStringLiteral("a"));
    EXPECT_EQ(scalar(QStringLiteral("select Name from FILTERS_NAME where id_filtersname = %1").arg(filter)).toString(),
              QStringLiteral("чужой"));
    // The delete of the filter's folders reported 0 and raised no error, so the row itself is the
    // proof that nothing was removed.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Filters_Step where id_filtersname = %1").arg(filter)).toInt(), 1);
    // Finds the line by its old text and its owner, so a changed text, a removed line and a new
    // owner would each give 0. The line the user wrote has another text and is not counted.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from JoPostServer where PostServerMessage = 'чужое' and id_user = 1")).toInt(), 1);
    // The delete would give 0 and the added '/tmp/b' would give 2; reading without the user's
    // limits rules out that the row is just hidden.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_DRAFT_PATH where id_draft = %1").arg(draft)).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Post_Signature_Image where id_signature = %1").arg(signature)).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from HistoryContacts_Date where id_history = %1").arg(history)).toInt(), 1);
}

// Guide values and their letters, the company's POP3 check and module
// switches, the mailings' messages and the reminder settings left for a
// user: the user writes what the windows he may open write, and a program
// of any user adds the one row of the switches when there is none.
TEST_F(DataRightsTest, GuidesSwitchesMailingsAndLeftSettingsHoldTheRightsOfTheirWindows)
{
    // The role starts with the guides hidden. This one column is what the refusals on guide values
    // and letters below depend on, and the last part of the test sets it to 0.
    conn.exec(QStringLiteral("delete from tRoleTablePanel where id_role = %1; "
                             "insert into tRoleTablePanel (id_role, visible, ExcelVisible, UserMicroVisible, HideGuidesPanel) "
                             "values (%1, 1, 1, 1, 1)").arg(role));
    // CheckUniq and FlagDelete start at 0 and no colour is set. The attempts would change each of
    // these, and the joined text checked later starts from these values.
    const int value = scalar(QStringLiteral("insert into MultiGuide (FieldName, Value, TypeName, id_parent, CheckUniq, FlagDelete) "
                                            "values ('rEdit2', 'Москва', 'varchar', 0, 0, 0) returning id")).toInt();
    conn.exec(QStringLiteral("insert into MultiGuide_Letter (id_guide, LETTER) values (%1, 'Здравствуйте')").arg(value));
    // Each table is emptied and gets exactly one row. Updates then report 1, and an insert is the
    // second row, which is refused; the first row is a case of its own further down.
    conn.exec(QStringLiteral("delete from POP3_BYTE; insert into POP3_BYTE (BytePop3, CheckPop3, MinPop3) values (0, 1, 5); "
                             "delete from SCH; insert into SCH (id, CheckedSch, CheckedAdv, CheckedProject, CheckedTree) "
                             "values (1, 0, 0, 0, 0)"));
    // The message and the picture added next belong together by this id. Nobody but the
    // administrator has touched them when the attempts begin, and the role has no mailing window
    // yet.
    const int task = scalar(QStringLiteral("insert into SHEDULER_TASK (TaskName) values ('рассылка') returning id_task")).toInt();
    conn.exec(QStringLiteral("insert into SHEDULER_IMAGE (id_task, image_name) values (%1, 'a.png')").arg(task));
    // The schedule belongs to the user himself. So when moving or removing it is refused below,
    // the reason is the missing right to the mailing windows and not whose schedule it is.
    conn.exec(QStringLiteral("insert into sheduler (id_shguide, id_user, id_task, intVal, DateBegin) "
                             "values (4, %1, %2, 1, '2024-01-01')").arg(user).arg(task));
    // One row for a colleague and one for the user: he may take his own, sees 0 of the other, and
    // the check at the end finds which of the two is left.
    conn.exec(QStringLiteral("insert into tUserTaskSetting (FQ, UserName, id_user) values ('45', 'user', 1), ('30', 'anna', %1)")
                  .arg(user));
    loginAs(user, QStringLiteral("pw"));
    const QString noRight = QStringLiteral("refused: Недостаточно прав");
    const QString rls = QStringLiteral("refused: new row violates row-level security policy");
    // Several tables are opened for one column while the rest stays closed, because a user's
    // ordinary work writes it. CheckUniq passes where Value, FlagDelete and StrColor are refused;
    // BytePop3 passes where MinPop3 is refused; LastRun passes where DateBegin is refused. A new
    // rule on these tables has to keep those three open, or pickers, mail harvest and mailing
    // timer stop for users without the right.
    expectAttempts({
        // Guide values: the pickers' editing needs the guides right.
        {"renaming a guide value", QStringLiteral("update MultiGuide set Value = 'x' where id = %1").arg(value), noRight},
        {"marking it deleted", QStringLiteral("update MultiGuide set FlagDelete = 1 where id = %1").arg(value), noRight},
        {"colouring it", QStringLiteral("update MultiGuide set StrColor = '255' where id = %1").arg(value), noRight},
        {"removing guide values", QStringLiteral("delete from MultiGuide"), noRight},
        {"adding a guide value", QStringLiteral("insert into MultiGuide (FieldName, Value) values ('rEdit2', 'x')"), noRight},
        {"... through the pickers' routine", QStringLiteral("select InsertMultiGuide('rEdit2', 'x', 'varchar', 0)"), noRight},
        {"taking a value of strict accounting", QStringLiteral("update MultiGuide set CheckUniq = 1 where id = %1").arg(value),
         "1"},
        {"the picker keeping the guide in step", QStringLiteral("select GuideSync('rEdit2')"), "0"},
        {"a value's letter written", QStringLiteral("update MultiGuide_Letter set LETTER = 'x'"), noRight},
        {"a value's letter added", QStringLiteral("insert into MultiGuide_Letter (id_guide, LETTER) values (%1, 'x')").arg(value),
         noRight},
        // The POP3 check: the harvest's mailbox size, not the period.
        {"the mailbox size", QStringLiteral("update POP3_BYTE set BytePop3 = 5"), "1"},
        {"the POP3 period", QStringLiteral("update POP3_BYTE set MinPop3 = 1"), noRight},
        {"a second POP3 row", QStringLiteral("insert into POP3_BYTE (BytePop3) values (0)"), noRight},
        {"the POP3 row removed", QStringLiteral("delete from POP3_BYTE"), noRight},
        // The module switches are the administrators'.
        {"a module switched on", QStringLiteral("update SCH set CheckedProject = 1"), noRight},
        {"the module row removed", QStringLiteral("delete from SCH"), noRight},
        {"a second module row", QStringLiteral("insert into SCH (id, CheckedSch, CheckedAdv, CheckedProject, CheckedTree) "
                                               "values (2, 0, 0, 0, 0)"), noRight},
        // Mailings' messages and pictures: the mailing windows'.
        {"a mailing's message", QStringLiteral("update SHEDULER_TASK set TaskName = 'x'"), noRight},
        {"a mailing's message added", QStringLiteral("select INSERT_SHEDULERTASK('', 'rEdit2')"), noRight},
        {"a mailing's pictures removed", QStringLiteral("delete from SHEDULER_IMAGE"), noRight},
        {"a mailing's schedule moved", QStringLiteral("update sheduler set DateBegin = '2030-01-01'"), noRight},
        {"a mailing's schedule removed", QStringLiteral("delete from sheduler"), noRight},
        {"the mailing timer marking a run", QStringLiteral("update sheduler set LastRun = getdate()"), "1"},
        // Reminder settings left for a user are his alone.
        {"those left for another user", QStringLiteral("select count(*) from tUserTaskSetting where id_user = 1"), "0"},
        {"taking them", QStringLiteral("delete from tUserTaskSetting where id_user = 1"), "0"},
        {"leaving settings for another user", QStringLiteral("insert into tUserTaskSetting (FQ, id_user) values ('1', 1)"), rls},
        {"his own, taken", QStringLiteral("delete from tUserTaskSetting where id_user = %1").arg(user), "1"},
    });
    // Joined in order: Value 'Москва', FlagDelete 0, no colour shown as '-', CheckUniq 1, which
    // gives Москва0-1. Just the last part differs from the start, by the one accepted update. The
    // `coalesce` calls are needed because joining a null would make the whole text null.
    EXPECT_EQ(scalar(QStringLiteral("select Value || coalesce(FlagDelete, 0) || coalesce(StrColor, '-') || CheckUniq "
                                    "from MultiGuide where id = %1").arg(value)).toString(), QStringLiteral("Москва0-1"));
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(LETTER, ',') from MultiGuide_Letter")).toString(),
              QStringLiteral("Здравствуйте"));
    // Reads 5:5:1. The size went from 0 to 5 by the accepted update, the period kept its 5 against
    // the attempted 1, and the window count shows that the table still has a single row.
    EXPECT_EQ(scalar(QStringLiteral("select BytePop3 || ':' || MinPop3 || ':' || count(*) over () from POP3_BYTE")).toString(),
              QStringLiteral("5:5:1"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from SCH where CheckedProject = 0")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select TaskName from SHEDULER_TASK where id_task = %1").arg(task)).toString(),
              QStringLiteral("рассылка"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from SHEDULER_IMAGE")).toInt(), 1);
    // The cast to a date drops the time. The mailing timer's entry did change this row, but only
    // LastRun, so the start must still be the one set above and not 2030-01-01.
    EXPECT_EQ(scalar(QStringLiteral("select DateBegin::date::text from sheduler")).toString(), QStringLiteral("2024-01-01"));
    // The user took his own row, so the colleague's id is left alone in the list. Settings he left
    // for user 1 would make it "1,1".
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(id_user::text, ',') from tUserTaskSetting")).toString(),
              QStringLiteral("1"));

    // A company without the switches' rows gets them from any program, in
    // their first state only.
    conn.exec(QStringLiteral("delete from SCH; delete from POP3_BYTE"));
    // In each pair the refused row comes first, while the table is still empty; after the accepted
    // one it would be a second row and be refused for that. The module row has to have its
    // switches at 0, and the POP3 row may name the mailbox size but not a check of every minute.
    // These rows stay for the updates that follow.
    expectAttempts({
        {"the first module row, every module on",
         QStringLiteral("insert into SCH (id, CheckedSch, CheckedAdv, CheckedProject, CheckedTree) values (1, 1, 1, 1, 1)"),
         noRight},
        {"the first module row, as the start-up adds it",
         QStringLiteral("insert into SCH (id, CheckedSch, CheckedAdv, CheckedProject, CheckedTree) values (1, 0, 0, 0, 0)"), "1"},
        {"the first POP3 row checking every minute",
         QStringLiteral("insert into POP3_BYTE (BytePop3, CheckPop3, MinPop3) values (0, 1, 1)"), noRight},
        {"the first POP3 row, as a harvest adds it", QStringLiteral("insert into POP3_BYTE (BytePop3) values (7)"), "1"},
    });

    // With the guides right, the mail-client window and the mailing windows.
    conn.exec(QStringLiteral("update tRoleTablePanel set HideGuidesPanel = 0 where id_role = %1; "
                             "insert into tMenuRole (id_menu, id_role) values (68, %1), (53, %1)").arg(role));
    // The statements refused earlier now report one row each, on the same open login. The POP3
    // update acts on the row that the user's own insert added a moment ago. The module switch is
    // repeated because none of these rights reaches it; it stays with the administrators.
    expectAttempts({
        {"renaming a guide value", QStringLiteral("update MultiGuide set Value = 'Тверь' where id = %1").arg(value), "1"},
        {"a value's letter written", QStringLiteral("update MultiGuide_Letter set LETTER = 'Добрый день'"), "1"},
        {"the POP3 period", QStringLiteral("update POP3_BYTE set CheckPop3 = 1, MinPop3 = 10"), "1"},
        {"a mailing's message", QStringLiteral("update SHEDULER_TASK set TaskName = 'новая'"), "1"},
        {"a mailing's schedule", QStringLiteral("update sheduler set intVal = 2"), "1"},
        {"a module switched on, still", QStringLiteral("update SCH set CheckedProject = 1"), noRight},
    });
}

// Mailing schedules are their users' own: with the mailing windows' right
// the user writes, removes and saves only his own, by SQL and through the
// wizard's routine; his program's run marks a colleague's schedule that is
// due and nothing else of it. An administrator writes anyone's, and removing
// a user removes his schedules.
TEST_F(DataRightsTest, AColleaguesMailingScheduleIsHis)
{
    // Gives the role the right to the mailing windows before the login. From here on a refusal
    // cannot come from the missing command, so it has to come from whose schedule it is.
    conn.exec(QStringLiteral("insert into tMenuRole (id_menu, id_role) values (53, %1)").arg(role));
    const int task = scalar(QStringLiteral("insert into SHEDULER_TASK (TaskName) values ('рассылка') returning id_task")).toInt();
    // A once schedule of user `owner` starting `start` after now.
    const auto schedule = [&](int owner, const char* start) {
        // %3 is put inside the quotes of the interval, so "-1 hour" becomes a start one hour ago
        // and "1 day" one tomorrow. The time is the server's, which spares the test any difference
        // between the two clocks. The new row's id is returned because the attempts aim at single
        // schedules.
        return scalar(QStringLiteral("insert into sheduler (id_shguide, id_user, id_task, intVal, DateBegin, FlagDelete) "
                                     "values (4, %1, %2, 1, localtimestamp + interval '%3', 0) returning id")
                          .arg(owner).arg(task).arg(QLatin1String(start))).toInt();
    };
    // The colleague gets two schedules that differ in their start alone: this one is due, the next
    // is not until tomorrow. The user's program may mark a run of the first and not of the second.
    const int due = schedule(1, "-1 hour");
    const int later = schedule(1, "1 day");
    const int mine = schedule(user, "1 day");
    // UPDATE_SHEDULER as the wizard saves schedule %1, naming the administrator.
    const QString save = QStringLiteral("select UPDATE_SHEDULER(4, 1, 2, localtimestamp::timestamp") +
                         QStringLiteral(", '0'").repeated(20) + QStringLiteral(", 0, %1, '', '', '0')");
    // The owner is put in as text, so the same statement serves for a colleague's id, the user's
    // own id and the word null, the case where no owner is named.
    const QString insert = QStringLiteral("insert into sheduler (id_shguide, id_user, id_task, intVal, FlagDelete) "
                                          "values (4, %1, %2, 1, 0)");
    loginAs(user, QStringLiteral("pw"));
    const QString refused = QStringLiteral("refused: Недостаточно прав");
    // The delete without a condition is refused as a whole although it covers the user's own
    // schedule too; it does not quietly remove just his. LastRun is refused with a far date on the
    // due schedule and with the present time on the one not due. "... is his" counts 3: the first
    // own one, the new one, and the one naming nobody. It also shows that saving through the
    // routine, which names the administrator, did not give his schedule away.
    expectAttempts({
        {"a colleague's schedule read", QStringLiteral("select count(*) from sheduler where id_user = 1"), "2"},
        {"changed", QStringLiteral("update sheduler set intVal = 5 where id = %1").arg(due), refused},
        {"taken over", QStringLiteral("update sheduler set id_user = %1 where id = %2").arg(user).arg(due), refused},
        {"removed", QStringLiteral("delete from sheduler where id = %1").arg(due), refused},
        {"every schedule removed", QStringLiteral("delete from sheduler"), refused},
        {"saved through the wizard's routine", save.arg(due), refused},
        {"a schedule written for a colleague", insert.arg(1).arg(task), refused},
        {"his own handed to a colleague", QStringLiteral("update sheduler set id_user = 1 where id = %1").arg(mine), refused},
        {"a colleague's run put off", QStringLiteral("update sheduler set LastRun = '2100-01-01' where id = %1").arg(due),
         refused},
        {"the run of a colleague's schedule not due yet marked",
         QStringLiteral("update sheduler set LastRun = localtimestamp where id = %1").arg(later), refused},
        {"a colleague's due schedule run by his program",
         QStringLiteral("select SHEDULER_CRM(1, 0) is not null"), "true"},
        {"his own changed", QStringLiteral("update sheduler set intVal = 3 where id = %1").arg(mine), "1"},
        {"his own saved through the wizard's routine", save.arg(mine), ""},
        {"a new one of his own", insert.arg(user).arg(task), "1"},
        {"a new one naming nobody", insert.arg(QStringLiteral("null")).arg(task), "1"},
        {"... is his", QStringLiteral("select count(*) from sheduler where id_user = %1").arg(user), "3"},
        {"his own removed", QStringLiteral("delete from sheduler where id = %1").arg(mine), "1"},
    });
    // The run marked, nothing else of the colleague's changed.
    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('|', id_user, intVal, LastRun <= localtimestamp) from sheduler where id = %1")
                         .arg(due)).toString(),
              QStringLiteral("1|1|t"));
    // LastRun is still empty, so the program's run passed over the schedule that was not due.
    // `concat_ws` writes a true value as t, unlike a cast to text, which would give true.
    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('|', id_user, intVal, LastRun is null) from sheduler where id = %1")
                         .arg(later)).toString(),
              QStringLiteral("1|1|t"));

    const int boss = createUser(QStringLiteral("boss"), QStringLiteral("b-pw"));
    // Role 1 is what makes this user an administrator in the entries below. The role is given
    // before his login.
    conn.exec(QStringLiteral("insert into tUserRole (id_user, id_role) values (%1, 1)").arg(boss));
    loginAs(boss, QStringLiteral("b-pw"));
    // These entries prepare the final count, so their order matters. The colleague's later
    // schedule is handed to the user before that user is removed, and the due one is deleted
    // directly.
    expectAttempts({
        {"an administrator changes a colleague's schedule",
         QStringLiteral("update sheduler set intVal = 7, LastRun = null where id = %1").arg(later), "1"},
        {"hands it to another user", QStringLiteral("update sheduler set id_user = %1 where id = %2").arg(user).arg(later), "1"},
        {"removes one", QStringLiteral("delete from sheduler where id = %1").arg(due), "1"},
        {"removes a user", QStringLiteral("select DELETE_USER('anna')"), ""},
    });
    // Four schedules were left when the administrator began: the colleague's two and the two new
    // ones of the user. One was deleted and one handed over, which left three belonging to the
    // user, and removing him took them along.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from sheduler")).toInt(), 0);
}

// In the template database, where no CRM user signs in, an ordinary login
// writes the version check's date and schedule only through the routines
// that write just that; the version rows are not his to write, and no
// reminder settings left for a user are read or taken there.
TEST_F(DataRightsTest, TheTemplatesRowsAreWrittenOnlyThroughTheirRoutines)
{
    // This database is shared beyond the single test, unlike the one named by `dbName`. What the
    // test writes there has to be set to known values first, and its settings row removed at the
    // end.
    const QString vidoda = schema::SchemaInstaller::templateDatabase();
    // The name of the test's own database makes this user name unique, so the row added below can
    // be found and removed without touching rows left by others.
    const QString anna = QStringLiteral("anna%1").arg(dbName);
    // The version row gets a known start: a daily check, last done three days ago, with 'old' as
    // its version. That marker shows later whether a write reached a column it should not.
    testdb::execAdmin(QStringLiteral("update tVersionNumber set CheckNewVersion = 1, EveryDay = 1, EveryWeek = 0, "
                                     "EveryMonth = 0, Version = 'old', LastDate = now() - interval '3 days' where id = 1; "
                                     "insert into tUserTaskSetting (FQ, bitStopped, bitText, bitBlick, UserName) "
                                     "values ('45', '0', '1', '0', '%1')")
                          .arg(anna),
                      vidoda);
    db::Connection admin;
    // A second connection, with the administrator's rights, open next to the user's. The checks
    // read through it, because the user sees none of the settings rows.
    admin.open(testdb::adminParams(vidoda));
    // Gives the first field of the first row. The field is looked up by its position in the name
    // list, since the expressions asked for have no name of their own.
    const auto stored = [&](const QString& sql) {
        db::Query q(admin, sql);
        q.open();
        return q.value(0, q.fieldNames().value(0));
    };
    loginAs(user, QStringLiteral("pw"));
    // The user's own login, pointed at the template database. No sign-in follows on this
    // connection, so the attempts below have a valid login but no CRM user behind it.
    db::Connection tmpl;
    tmpl.open(login::templateParams(as().params()));
    const QString denied = QStringLiteral("permission denied");
    // Two updates and an insert, each tried by itself: a refusal of one does not keep the others
    // from being tried, and the failure text names the statement.
    for (const char* sql : {"update tVersionNumber set Version = 'x', LastDate = '2999-01-01'",
                            "update tVersionNumberUpdate set VersionUpdate = 999999",
                            "insert into tUserTaskSetting (FQ, UserName) values ('1', 'anna')"}) {
        // Reaching the line after `exec` means the write went through, which is reported as a
        // failure without ending the loop.
        try {
            tmpl.exec(QString::fromLatin1(sql));
            ADD_FAILURE() << "written: " << sql;
        } catch (const db::DbError& e) {
            // Either refusal will do: a missing privilege on the table or a policy that rejects
            // the row. Another error, such as a misspelt column, would fail here instead of
            // passing as a refusal.
            EXPECT_TRUE(e.message().contains(denied) || e.message().contains(QStringLiteral("row-level security")))
                << sql << ": " << e.message().toStdString();
        }
    }
    // The settings left there for a user by name: neither read nor taken.
    db::Query leftThere(tmpl, QStringLiteral("select count(*) as n from tUserTaskSetting"));
    // The row added above exists, as the administrator's count near the end shows, so 0 means that
    // the rows are hidden from this login.
    EXPECT_EQ(leftThere.run().fieldByName(QStringLiteral("n")).toInt(), 0);
    db::Query takeThere(tmpl, QStringLiteral("delete from tUserTaskSetting"));
    // `execSQL` gives the number of rows removed. The delete raises no error; it simply finds
    // nothing, because the hidden rows are out of its reach.
    EXPECT_EQ(takeThere.execSQL(), 0);
    // `to_regproc` gives null for a name it cannot find, where a direct cast to a function would
    // raise an error. The cast to a number turns that into 1, so the routine that takes such
    // settings must not exist in this database.
    db::Query routine(tmpl, QStringLiteral("select (to_regproc('tarvix_take_task_settings') is null)::int as gone"));
    EXPECT_EQ(routine.run().fieldByName(QStringLiteral("gone")).toInt(), 1);
    // The routines: the check's date within a day of the server's, at most.
    db::Query far(tmpl, QStringLiteral("select tarvix_version_checked('2999-01-01', null)"));
    // The far date does not make the call fail, but it must not be stored as given: a check dated
    // 2999 would put off the next one for everybody who uses this row. The stored date may lie at
    // most about a day ahead, with a minute to spare.
    far.execSQL();
    EXPECT_EQ(stored(QStringLiteral("select (LastDate <= now() + interval '1 day 1 minute')::int "
                                                 "from tVersionNumber where id = 1")).toInt(), 1);
    // The routine has to refuse this mix of values with an error. The dialog at the end goes
    // through with a choice of a single period.
    db::Query schedule(tmpl, QStringLiteral("select tarvix_version_schedule(1, 1, 0, 1)"));
    EXPECT_THROW(schedule.execSQL(), db::DbError);

    // The program's own writes, as this login.
    testdb::execAdmin(QStringLiteral("update tVersionNumber set LastDate = now() - interval '3 days' where id = 1"), vidoda);
    // The call before moved LastDate forward, so it was set back by three days first; with a daily
    // check that makes this one due. It runs with the user's own login settings, as the program
    // does.
    const versioncheck::Outcome out = versioncheck::run(as().params(), QStringLiteral("1.0"), QDateTime::currentDateTime());
    EXPECT_TRUE(out.due);
    // The version is still 'old' although the check was given "1.0", and the date has become
    // today's. So the check writes its date and leaves the version row's other marker alone.
    EXPECT_EQ(stored(QStringLiteral("select Version || ':' || (LastDate::date = current_date)::int "
                                                 "from tVersionNumber where id = 1")).toString(),
              QStringLiteral("old:1"));
    // The dialog gets the user's login settings and opens the way to the schedule by itself. Its
    // controls are reached by object name below; `findChild` gives a null pointer for a name that
    // is not there, so renaming one breaks this test.
    auto* w = new UpdateCheckScheduleDialog(as().params());
    w->show();
    // The choice has to be made before the confirming button is pressed, as the next check reads
    // what was stored.
    w->findChild<QRadioButton*>(QStringLiteral("rbWeek"))->click();
    w->findChild<QPushButton*>(QStringLiteral("bbYes"))->click();
    // Starts as 1100, a daily check, and reads 1010 after the weekly button: checking stays on,
    // the day goes off, the week goes on, the month stays off. The first value is cast to text so
    // that the joins work on text.
    EXPECT_EQ(stored(QStringLiteral("select CheckNewVersion::text || EveryDay || EveryWeek || EveryMonth "
                                                 "from tVersionNumber where id = 1")).toString(),
              QStringLiteral("1010"));
    // Counted as administrator: the user's delete without a condition had reported 0, and the row
    // really is still there.
    EXPECT_EQ(stored(QStringLiteral("select count(*) from tUserTaskSetting where UserName = '%1'").arg(anna)).toInt(), 1);
    // Dropping the test's own database would not remove this row, so it is deleted by its unique
    // name. The checks above go on after a failed comparison, so this line is reached then too.
    testdb::execAdmin(QStringLiteral("delete from tUserTaskSetting where UserName = '%1'").arg(anna), vidoda);
}
