// What an ordinary login reads: letters and mail views by the hidden e-mail
// field, the client's grids and tree against what the database lets him
// read, further connections, and the design tables, chat, journals and
// sequences he may not write.
#include "tests/admin/DataRightsFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// An e-mail field hidden from the user's roles gives him no address through
// the index of addresses, nor a contact for a letter; the index itself is
// kept whole for the administrators and the mail routines.
TEST_F(DataRightsTest, AHiddenEmailFieldGivesNoAddresses)
{
    conn.exec(QStringLiteral("select INSERT_POST_FIELD('rEdit3')"));
    loginAs(user, QStringLiteral("pw"));
    const struct {
        const char* what;
        QString sql;
    } cases[] = {
        {"the hidden field's addresses", QStringLiteral("select count(*) from contact_mail_address")},
        {"a seen contact's address", QStringLiteral("select count(*) from contact_mail_address where id_contacts = %1").arg(seen)},
        {"a letter's contact", QStringLiteral("select count(*) from contact_mail_address m join Contacts k "
                                              "on k.id_contacts = m.id_contacts where m.address = 'тайна'")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(attempt(c.sql), QStringLiteral("0")) << c.what;
    EXPECT_GE(scalar(QStringLiteral("select count(*) from contact_mail_address where address = 'тайна'")).toInt(), 6);

    // Given to his role, the field's addresses are his to read again.
    const int emailField = scalar(QStringLiteral("select id from Field_Name where Field = 'rEdit3'")).toInt();
    conn.exec(QStringLiteral("select spSaveColumnRights(%1, array[%2, %3, %4], array[1, 1, 1]::smallint[], "
                             "array[1, 0, 0]::smallint[], array[0, 0, 0]::smallint[], array[0, 0, 0]::smallint[])")
                  .arg(role).arg(fieldLocked).arg(fieldFree).arg(emailField));
    EXPECT_EQ(attempt(QStringLiteral("select count(*) from contact_mail_address where id_contacts = %1").arg(seen)),
              QStringLiteral("1"));
}

// With the e-mail field hidden from him, so that the index of addresses
// shows him none, he reads the very letters he reads with the field given
// to him: those of an address that only hidden contacts have stay hidden,
// those of an address a contact he sees shares stay his. His unsorted
// letters are those of no contact he sees: with the field his own letter
// from the hidden contact besides the stranger's, without it every letter
// he reads.
TEST_F(DataRightsTest, AHiddenEmailFieldHidesTheSameLetters)
{
    const QString everyLetter = QStringLiteral("select string_agg(Subject, ',' order by Subject) from POST_POP3");
    const QString unsorted = QStringLiteral("select string_agg(subject, ',' order by subject) "
                                            "from SELECT_POP3_NoSort('1900-01-01', '2100-01-01', %1)").arg(user);
    conn.exec(QStringLiteral("update POST_POP3 set FromDateCreate = '2024-03-01'"));
    loginAs(user, QStringLiteral("pw"));
    EXPECT_EQ(attempt(everyLetter), QStringLiteral("mine,seen,shared,stranger"));
    EXPECT_EQ(attempt(unsorted), QStringLiteral("mine,stranger"));
    conn.exec(QStringLiteral("select spSaveColumnRights(%1, array[%2], array[0]::smallint[], array[0]::smallint[], "
                             "array[0]::smallint[], array[0]::smallint[])").arg(role).arg(fieldFree));
    EXPECT_EQ(attempt(QStringLiteral("select count(*) from contact_mail_address")), QStringLiteral("0"));
    EXPECT_EQ(attempt(everyLetter), QStringLiteral("mine,seen,shared,stranger"));
    EXPECT_EQ(attempt(unsorted), QStringLiteral("mine,seen,shared,stranger"));
}

// The mail views and the letters hidden from the user give what their plain
// definitions give, for the user and for an administrator: an address's
// key is lower(trim()) of it, whatever its case and alphabet, and a letter
// is hidden when it is another user's (or no one's) and its sender or
// addressee is an address that only contacts hidden from the user have.
TEST_F(DataRightsTest, MailViewsGiveWhatTheirDefinitionsGive)
{
    const int cyrillic = contact({closed}), greek = contact({open}), list = contact({closed}), sharer = contact({open});
    conn.exec(QStringLiteral("update Contacts set rEdit2 = case id_contacts when %1 then 'Иван@Почта.рф' "
                             "when %2 then 'ΟΔΟΣ@Mail.test' when %3 then 'A@List.test, b@list.test' "
                             "else ' B@LIST.test,x@y.test' end where id_contacts in (%1, %2, %3, %4)")
                  .arg(cyrillic).arg(greek).arg(list).arg(sharer));
    // Letters from and to the hidden Cyrillic contact in other cases, the
    // visible Greek one, the hidden whole list and its first address, the
    // address the hidden list shares with a visible contact, the hidden
    // list's letters of no user and of the user himself, letters to the
    // Cyrillic and the Greek contact written in yet other cases (an
    // addressee's answer holds for its key, not for its spelling), and
    // strangers: two of one date (newest first means the later one first),
    // one at the first moment of the period, one just before it, one after
    // it and one without guid.
    conn.exec(QStringLiteral(
        "insert into POST_POP3 (id_user, \"from\", \"to\", Subject, guid, ImageIndex, FromDateCreate) values "
        "(1, ' иван@ПОЧТА.рф ', 'we@mail.test', 'c1', '{c1}', 1, '2024-03-01'), "
        "(1, 'we@mail.test', 'ИВАН@почта.РФ', 'c2', '{c2}', 1, '2024-03-02'), "
        "(1, 'οδος@mail.test', 'we@mail.test', 'g1', '{g1}', 1, '2024-03-03'), "
        "(1, 'ΟΔΟΣ@MAIL.TEST', 'we@mail.test', 'g2', '{g2}', 1, '2024-03-04'), "
        "(1, 'a@list.test, b@list.test', 'we@mail.test', 'w1', '{w1}', 1, '2024-03-05'), "
        "(1, 'x@stranger.test', 'A@LIST.TEST', 'a1', '{a1}', 1, '2024-03-06'), "
        "(1, 'b@list.test', 'we@mail.test', 'b1', '{b1}', 1, '2024-03-07'), "
        "(null, 'A@list.test', 'we@mail.test', 'n1', '{n1}', 1, '2024-03-08'), "
        "(%1, 'a@list.test', 'we@mail.test', 'u1', '{u1}', 1, '2024-03-09'), "
        "(1, 'H@MAIL.TEST', null, 'h1', '{h1}', 1, '2024-03-10'), "
        "(1, null, 'S@mail.test', 's1', '{s1}', 1, '2024-03-11'), "
        "(1, 'Mixed.Case@Stranger.test', 'we@mail.test', 'm1', '{m1}', 1, '2024-03-12'), "
        "(1, 'x@stranger.test', 'we@mail.test', 't1', '{t1}', 1, '2024-03-13 10:00'), "
        "(1, 'y@stranger.test', 'we@mail.test', 't2', '{t2}', 1, '2024-03-13 10:00'), "
        "(1, 'z@stranger.test', 'we@mail.test', 'p1', '{p1}', 1, '2024-01-01'), "
        "(1, 'z@stranger.test', 'we@mail.test', 'p0', '{p0}', 1, '2023-12-31 23:59:59'), "
        "(1, 'z@stranger.test', 'we@mail.test', 'p2', '{p2}', 1, '2025-01-01'), "
        "(1, 'z@stranger.test', 'we@mail.test', 'ng', null, 1, '2024-03-14'), "
        "(1, 'x@stranger.test', 'Иван@Почта.РФ ', 'c3', '{c3}', 1, '2024-03-15'), "
        "(1, 'x@stranger.test', ' ΟΔΟΣ@mail.TEST', 'g3', '{g3}', 1, '2024-03-16')").arg(user));
    conn.exec(QStringLiteral("insert into POST_POP3_READ (id_user, guid) values (%1, '{g1}')").arg(user));
    const auto rowsOn = [](db::Connection& c, const QString& sql) {
        QStringList out;
        db::Query q(c, sql);
        q.open();
        for (; !q.eof(); q.next()) {
            QStringList cells;
            for (const QString& f : q.fieldNames())
                cells << (q.fieldByName(f).isNull() ? QStringLiteral("null") : q.fieldByName(f).toString());
            out << cells.join(QLatin1Char(';'));
        }
        return out;
    };
    const auto text = [](const QStringList& rows) { return rows.join(QStringLiteral(" | ")).toStdString(); };
    const QString read = QStringLiteral("select r.guid from POST_POP3_READ r where r.id_user = %1 and r.guid is not null")
                             .arg(user);
    const QString alarmDefined = QStringLiteral(
        "select p.id, a.id_contacts from POST_POP3 p "
        "left join contact_mail_address a on a.address = lower(trim(p.\"from\")) COLLATE \"C\" and a.whole = 0 "
        "where p.ImageIndex = 1 and coalesce(p.bitSeparate, 0) = 0 and p.guid is not null and p.guid not in (%2) "
        "and lower(trim(coalesce(p.\"from\", ''))) <> coalesce((select lower(trim(s.UserName)) from CONSTANTS_SMTP s "
        "where s.id_user = %1), 'unknown') order by p.id, a.id_contacts").arg(user).arg(read);
    const QString unsortedDefined = QStringLiteral(
        "select p.id, (p.guid in (%1))::int as bitread from POST_POP3 p "
        "where p.FromDateCreate between '2024-01-01' and '2024-12-31' and p.guid is not null "
        "and not exists (select 1 from contact_mail_address a where a.address in "
        "(lower(trim(coalesce(p.\"from\", ''))) COLLATE \"C\", lower(trim(coalesce(p.\"to\", ''))) COLLATE \"C\")) "
        "order by p.FromDateCreate desc, p.id desc").arg(read);
    const QString alarm = QStringLiteral("select id, id_contacts from SELECT_POP3_ALARM(%1, 0, 1)").arg(user);
    const QString unsorted =
        QStringLiteral("select id, bitread from SELECT_POP3_NoSort('2024-01-01', '2024-12-31', %1)").arg(user);
    const auto letter = [&](const char* subject) {
        return scalar(QStringLiteral("select id from POST_POP3 where Subject = '%1'").arg(subject)).toString();
    };

    // The administrator: every letter, the Greek letters and the Cyrillic
    // ones with their contacts.
    const QStringList adminAlarm = rowsOn(conn, alarm);
    EXPECT_EQ(text(adminAlarm), text(rowsOn(conn, alarmDefined)));
    EXPECT_TRUE(adminAlarm.contains(letter("c1") + ';' + QString::number(cyrillic)));
    EXPECT_TRUE(adminAlarm.contains(letter("g2") + ';' + QString::number(greek)));
    const QStringList adminUnsorted = rowsOn(conn, unsorted);
    EXPECT_EQ(text(adminUnsorted), text(rowsOn(conn, unsortedDefined)));
    EXPECT_TRUE(adminUnsorted.contains(letter("t1") + QStringLiteral(";0")));
    EXPECT_FALSE(adminUnsorted.contains(letter("g3") + QStringLiteral(";0")));

    loginAs(user, QStringLiteral("pw"));
    // What the row rules leave out of his reading.
    const auto unseen = [&](const QString& sql) {
        const QStringList seenByHim = rowsOn(as(), sql);
        QStringList out;
        for (const QString& id : rowsOn(conn, sql))
            if (!seenByHim.contains(id))
                out << id;
        return out.join(',');
    };
    const QString hiddenContacts = unseen(QStringLiteral("select id_contacts from Contacts order by 1"));
    const QString hidden = unseen(QStringLiteral("select id from POST_POP3 order by 1"));
    EXPECT_EQ(hidden.toStdString(), rowsOn(conn, QStringLiteral(
        "select p.id from POST_POP3 p where p.id_user is distinct from %1 and exists (select 1 "
        "from contact_mail_address c where c.id_contacts in (%2) and c.address in "
        "(lower(btrim(coalesce(p.\"from\", ''))) COLLATE \"C\", lower(btrim(coalesce(p.\"to\", ''))) COLLATE \"C\") "
        "and not exists (select 1 from contact_mail_address o where o.address = c.address and o.id_contacts not in (%2))) "
        "order by p.id").arg(user).arg(hiddenContacts)).join(',').toStdString());
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(Subject, ',' order by Subject) from POST_POP3 where id in (%1)")
                         .arg(hidden)).toString().toStdString(),
              "a1,c1,c2,c3,h1,hidden,n1,to hidden,w1");
    EXPECT_EQ(text(rowsOn(as(), alarm)), text(rowsOn(as(), alarmDefined)));
    EXPECT_EQ(text(rowsOn(as(), unsorted)), text(rowsOn(as(), unsortedDefined)));

    // A letter's keys follow its addresses wherever they are written: one
    // the user stores himself with a plain insert (as his sending does), a
    // stranger's letter whose sender becomes the hidden Cyrillic contact,
    // and one whose addressee stops being the Greek contact.
    EXPECT_EQ(attempt(QStringLiteral("insert into POST_POP3 (id_user, \"from\", \"to\", Subject, guid, ImageIndex, "
                                     "FromDateCreate) values (%1, ' ΟΔΟΣ@Mail.TEST ', 'we@mail.test', 'k1', '{k1}', 1, "
                                     "'2024-03-17')").arg(user)),
              QStringLiteral("1"));
    // Whether a letter is a contact's is kept by the database: what a user
    // writes into it is replaced (k1 would otherwise be unsorted).
    attempt(QStringLiteral("update POST_POP3 set from_contact = false, to_contact = false where Subject = 'k1'"));
    conn.exec(QStringLiteral("update POST_POP3 set \"from\" = 'ИВАН@Почта.рф' where Subject = 't1'"));
    conn.exec(QStringLiteral("update POST_POP3 set \"to\" = 'we@mail.test' where Subject = 'g3'"));
    const QStringList alarmAfter = rowsOn(conn, alarm);
    EXPECT_EQ(text(alarmAfter), text(rowsOn(conn, alarmDefined)));
    EXPECT_TRUE(alarmAfter.contains(letter("t1") + ';' + QString::number(cyrillic)));
    EXPECT_TRUE(alarmAfter.contains(letter("k1") + ';' + QString::number(greek)));
    const QStringList unsortedAfter = rowsOn(conn, unsorted);
    EXPECT_EQ(text(unsortedAfter), text(rowsOn(conn, unsortedDefined)));
    EXPECT_FALSE(unsortedAfter.contains(letter("t1") + QStringLiteral(";0")));
    EXPECT_TRUE(unsortedAfter.contains(letter("g3") + QStringLiteral(";0")));
    EXPECT_EQ(text(rowsOn(as(), alarm)), text(rowsOn(as(), alarmDefined)));
    EXPECT_EQ(text(rowsOn(as(), unsorted)), text(rowsOn(as(), unsortedDefined)));
    EXPECT_EQ(attempt(QStringLiteral("select count(*) from POST_POP3 where Subject = 't1'")), QStringLiteral("0"));

    // With the e-mail field hidden from him the index of addresses shows
    // him none, and the same letters stay hidden: the store's rule then
    // compares the addresses with the owner's rights. The numbers of the
    // letters it lets him read, read by hand, are of letters he reads.
    const QString hiddenWithField = unseen(QStringLiteral("select id from POST_POP3 order by 1"));
    conn.exec(QStringLiteral("select spSaveColumnRights(%1, array[%2], array[0]::smallint[], array[0]::smallint[], "
                             "array[0]::smallint[], array[0]::smallint[])").arg(role).arg(fieldFree));
    EXPECT_EQ(attempt(QStringLiteral("select count(*) from contact_mail_address")), QStringLiteral("0"));
    EXPECT_EQ(unseen(QStringLiteral("select id from POST_POP3 order by 1")).toStdString(), hiddenWithField.toStdString());
    const QStringList listed = rowsOn(as(), QStringLiteral("select id from tarvix_mail_letters_read order by 1"));
    EXPECT_FALSE(listed.isEmpty());
    const QStringList his = rowsOn(as(), QStringLiteral("select id from POST_POP3 order by 1"));
    for (const QString& id : listed)
        EXPECT_TRUE(his.contains(id)) << id.toStdString();
    EXPECT_TRUE(listed.contains(letter("g2")));
}

// Whether a contact is in any folder follows his links however they
// change, so that a letter of his address is hidden exactly while every
// folder he is in is closed to the user, and one in no folder is seen.
TEST_F(DataRightsTest, LettersFollowTheirContactIntoAndOutOfFolders)
{
    const int mover = contact({});
    conn.exec(QStringLiteral("update Contacts set rEdit2 = 'Mover@Mail.test' where id_contacts = %1").arg(mover));
    conn.exec(QStringLiteral("insert into POST_POP3 (id_user, \"from\", \"to\", Subject, guid, ImageIndex, FromDateCreate) "
                             "values (1, 'mover@mail.test', 'we@mail.test', 'mv', '{mv}', 1, '2024-03-01')"));
    loginAs(user, QStringLiteral("pw"));
    // :c the contact, :o the open folder, :x the closed one, :b the one below it.
    const auto links = [&](const char* sql) {
        return QString::fromUtf8(sql)
            .replace(QLatin1String(":c"), QString::number(mover))
            .replace(QLatin1String(":o"), QString::number(open))
            .replace(QLatin1String(":x"), QString::number(closed))
            .replace(QLatin1String(":b"), QString::number(below));
    };
    const struct {
        const char* step;
        QString change;
        const char* seen;
    } steps[] = {
        {"in no folder", {}, "1"},
        {"linked into the closed folder", links("insert into linksTreeContacts (id_contacts, id_tree) values (:c, :x)"), "0"},
        {"linked into the open one besides", links("insert into linksTreeContacts (id_contacts, id_tree) values (:c, :o)"),
         "1"},
        {"the open link removed", links("delete from linksTreeContacts where id_contacts = :c and id_tree = :o"), "0"},
        {"the closed link moved to the open folder",
         links("update linksTreeContacts set id_tree = :o where id_contacts = :c and id_tree = :x"), "1"},
        {"moved below the closed folder", links("update linksTreeContacts set id_tree = :b where id_contacts = :c"), "0"},
        {"unlinked", links("delete from linksTreeContacts where id_contacts = :c"), "1"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        if (!s.change.isEmpty())
            conn.exec(s.change);
        EXPECT_EQ(attempt(QStringLiteral("select count(*) from POST_POP3 where Subject = 'mv'")), QLatin1String(s.seen));
        EXPECT_EQ(attempt(QStringLiteral("select count(*) from contact_mail_address where id_contacts = %1").arg(mover)),
                  QLatin1String(s.seen));
        EXPECT_EQ(attempt(QStringLiteral("select count(*) from SELECT_POP3_ALARM(%1, 0, 0) where id_contacts = %2")
                              .arg(user).arg(mover)),
                  QLatin1String(s.seen));
    }
}

// The edit time of pages: a row older than the user's limit is neither
// changed nor removed, unless the page is free of the limit for him.
TEST_F(DataRightsTest, EditTimeOfPageRowsHolds)
{
    conn.exec(QStringLiteral("select spTimeReadOnlyRows()"));
    conn.exec(QStringLiteral("select * from SELECT_NoCheckTime(%1)").arg(user));
    conn.exec(QStringLiteral("select spSaveTimeReadOnly(%1, 30, array[]::bigint[], array[]::smallint[])").arg(user));
    loginAs(user, QStringLiteral("pw"));
    const QString old = QStringLiteral("daterecord < getdate() - interval '1 hour'");
    // One statement over a fresh and an old row is refused whole.
    EXPECT_EQ(attempt(QStringLiteral("update rpFree set id_user = %1").arg(user)), QStringLiteral("refused: ") + kTimeOver);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from rpFree where id_user = %1").arg(user)).toInt(), 0);
    EXPECT_EQ(attempt(QStringLiteral("update rpFree set id_user = %1 where not (%2)").arg(user).arg(old)), QStringLiteral("1"));
    EXPECT_EQ(attempt(QStringLiteral("update rpFree set id_user = %1 where %2").arg(user).arg(old)),
              QStringLiteral("refused: ") + kTimeOver);
    EXPECT_EQ(attempt(QStringLiteral("delete from rpFree where %1").arg(old)), QStringLiteral("refused: ") + kTimeOver);

    const qint64 freeRow = scalar(QStringLiteral("select id from tNoCheckTime where id_user = %1 and id_page = %2")
                                      .arg(user).arg(pageFree)).toLongLong();
    conn.exec(QStringLiteral("select spSaveTimeReadOnly(%1, 30, array[%2]::bigint[], array[1]::smallint[])").arg(user).arg(freeRow));
    EXPECT_EQ(attempt(QStringLiteral("delete from rpFree where %1").arg(old)), QStringLiteral("1"));
}

// The main window shows the user exactly the contacts that SQL lets him
// read, folder by folder, the folder below the closed one included.
TEST_F(DataRightsTest, TheClientShowsWhatTheDatabaseLetsRead)
{
    loginAs(user, QStringLiteral("pw"));
    main->restructureTable();
    main->refreshTree();
    auto* tree = main->findChild<TreeList*>(QStringLiteral("leftTreeList"));
    ASSERT_NE(tree, nullptr);
    // A folder under the closed one shows closed, as the closed one does,
    // and choosing it leaves the grid's commands off.
    const auto picture = [&](int f) { return tree->findNode(0, QString::number(f))->icon(0).pixmap(16, 16).toImage(); };
    ASSERT_NE(tree->findNode(0, QString::number(below)), nullptr);
    ASSERT_NE(tree->findNode(0, QString::number(closed)), nullptr);
    for (int f : {open, closed, below, readOnly}) {
        SCOPED_TRACE(f);
        const bool closedHere = f == closed || f == below;
        tree->setCurrentItem(tree->findNode(0, QString::number(f)));
        QCoreApplication::processEvents();
        EXPECT_EQ(picture(f) == picture(closed), closedHere);
        EXPECT_EQ(main->tbMainGrid->isEnabled(), !closedHere);
    }
    for (int f : {open, closed, below, readOnly}) {
        const QSet<int> readable = idsAs(QStringLiteral("select k.id_contacts from Contacts k join linksTreeContacts l "
                                                       "on l.id_contacts = k.id_contacts where l.id_tree = %1").arg(f));
        QTreeWidgetItem* node = tree->findNode(0, QString::number(f));
        if (!node) {
            EXPECT_TRUE(readable.isEmpty()) << "folder " << f;
            continue;
        }
        tree->setCurrentItem(node);
        QCoreApplication::processEvents();
        QSet<int> shown;
        const auto* model = main->mainDBGrid->gridModel();
        const int idCol = main->mainGridModel->columnIndex(QStringLiteral("id_contacts"));
        for (int r = 0; r < model->rowCount(); ++r)
            shown.insert(model->index(r, idCol).data().toInt());
        EXPECT_EQ(shown, readable) << "folder " << f;
    }
    EXPECT_EQ(idsAs(QStringLiteral("select id_contacts from Contacts where id_contacts in (%1, %2, %3, %4)")
                        .arg(seen).arg(shared).arg(hidden).arg(deep)),
              (QSet<int>{seen, shared}));
}

// A CRM administrator on an ordinary login reaches every contact and every
// user's rows; a login that has not signed in reaches no filed contact.
TEST_F(DataRightsTest, AdministratorsSeeEverythingAndStrangersNothing)
{
    const int boss = createUser(QStringLiteral("boss"));
    conn.exec(QStringLiteral("insert into tUserRole (id_user, id_role) select %1, 1 "
                             "where not exists (select 1 from tUserRole where id_user = %1 and id_role = 1)").arg(boss));
    loginAs(boss, QStringLiteral("pw"));
    EXPECT_EQ(attempt(QStringLiteral("select count(*) from Contacts where id_contacts in (%1, %2, %3, %4)")
                          .arg(seen).arg(shared).arg(hidden).arg(deep)), QStringLiteral("4"));
    EXPECT_EQ(attempt(QStringLiteral("select count(*) from contacts_design where id_user = %1").arg(user)), QStringLiteral("1"));
    EXPECT_EQ(attempt(QStringLiteral("select rEdit3 from Contacts where id_contacts = %1").arg(seen)), QStringLiteral("тайна"));
    EXPECT_EQ(attempt(QStringLiteral("update Contacts set rEdit1 = 'x' where id_contacts = %1").arg(seen)), QStringLiteral("1"));
    EXPECT_EQ(attempt(QStringLiteral("update Contacts set rEdit2 = 'x' where id_contacts = %1").arg(locked)), QStringLiteral("1"));
    EXPECT_EQ(attempt(QStringLiteral("select count(*) from UserTask where notes in ('чужое', 'мне')")), QStringLiteral("2"));
    EXPECT_EQ(attempt(QStringLiteral("select count(*) from POST_POP3 where Subject = 'hidden'")), QStringLiteral("1"));

    // The same login on a connection of its own that has not signed in.
    db::Connection stranger;
    stranger.open(testdb::loginParams(params, loginName, QStringLiteral("pw")));
    db::Query q(stranger, QStringLiteral("select count(*) as n from Contacts where id_contacts in (%1, %2, %3, %4)")
                              .arg(seen).arg(shared).arg(hidden).arg(deep));
    EXPECT_EQ(q.run().fieldByName(QStringLiteral("n")).toInt(), 0);
}

// A further connection of the program (a mail or mailing worker) carries
// the logged-in user: it reaches what he reaches. His session token is of
// no use to another login.
TEST_F(DataRightsTest, FurtherConnectionsCarryTheLoggedInUser)
{
    loginAs(user, QStringLiteral("pw"));
    const QString count = QStringLiteral("select count(*) as n from Contacts where id_contacts in (%1, %2)").arg(seen).arg(hidden);
    db::Connection worker;
    worker.open(testdb::loginParams(params, loginName, QStringLiteral("pw")));
    MainWindow::initWorkerSession(worker);
    EXPECT_EQ(db::Query(worker, count).run().fieldByName(QStringLiteral("n")).toInt(), 1);

    db::Query token(as(), QStringLiteral("select current_setting('tarvix.crm_session', true) as t"));
    const QString secret = token.run().fieldByName(QStringLiteral("t")).toString();
    ASSERT_FALSE(secret.isEmpty());
    const QString other = makeLogin(QStringLiteral("tx_other")).name();
    db::Connection stranger;
    stranger.open(testdb::loginParams(params, other, QStringLiteral("pw")));
    db::Query join(stranger, QStringLiteral("select tarvix_join_crm_session(:@t) as j"));
    join.setParam(QStringLiteral("t"), secret);
    EXPECT_FALSE(join.run().fieldByName(QStringLiteral("j")).toBool());
    EXPECT_EQ(db::Query(stranger, count).run().fieldByName(QStringLiteral("n")).toInt(), 0);
}

// What the design tables, the folder tree, the letters, the chat, the
// journals and the sequences let the user do: the fields' identities and
// the closed folders stay as the administrator set them, and he writes only
// in his own name about what he sees.
TEST_F(DataRightsTest, TheDesignTablesChatJournalsAndSequencesHoldTheRightsOfTheUser)
{
    conn.exec(QStringLiteral("insert into contacts_design (Component, Name, NumberName, Field, id_user) values "
                             "('Edit', 'Edit', 2, 'rEdit3', %1), ('Memo', 'Memo', 3, 'rEdit2', %1), "
                             "('Edit', 'Edit', 4, 'rEdit4', %1)").arg(user));
    conn.exec(QStringLiteral("insert into talk_message (id_user_sour, id_user_dest, message, ReadMessage) "
                             "values (1, 1, 'чужое', 0)"));
    loginAs(user, QStringLiteral("pw"));
    const QString refused = QStringLiteral("refused: ");
    const QString denied = refused + QStringLiteral("permission denied");
    const QString rls = refused + QStringLiteral("new row violates row-level security policy");
    const QString noRight = refused + QStringLiteral("Недостаточно прав");
    expectAttempts({
        // Fields: what is hidden or read only hangs on Field_Name.Field.
        {"removing the hidden field's row", QStringLiteral("delete from Field_Name where Field = 'rEdit3'"), denied},
        {"renaming the hidden field's column", QStringLiteral("update Field_Name set Field = 'rEditX' where Field = 'rEdit3'"),
         denied},
        {"renaming the read-only field's column", QStringLiteral("update Field_Name set Field = 'x' where Field = 'rEdit1'"),
         denied},
        {"a field row of his own", QStringLiteral("insert into Field_Name (Field, Field_Name) values ('rEdit3', 'Моё')"), denied},
        {"a field's caption without the field editor's right",
         QStringLiteral("update Field_Name set Field_Name = 'x' where Field = 'rEdit2'"), noRight},
        {"the hidden field afterwards", QStringLiteral("select coalesce(rEdit3, 'пусто') from Contacts where id_contacts = %1").arg(seen),
         "пусто"},
        // Folders: the closed one and those below it stay as they are.
        {"moving the folder below the closed one to an open parent",
         QStringLiteral("update tree set id_parent = %1 where id_tree = %2").arg(open).arg(below), "0"},
        {"renaming the closed folder", QStringLiteral("update tree set name = 'x' where id_tree = %1").arg(closed), "0"},
        {"deleting the closed folder", QStringLiteral("delete from tree where id_tree = %1").arg(closed), "0"},
        {"deleting the folder below it", QStringLiteral("delete from tree where id_tree = %1").arg(below), "0"},
        {"a folder inside the closed one", QStringLiteral("insert into tree (name, id_parent) values ('x', %1)").arg(closed),
         noRight},
        {"a folder in an open one without the folder right",
         QStringLiteral("insert into tree (name, id_parent) values ('x', %1)").arg(open), noRight},
        {"renaming an open folder without the folder right",
         QStringLiteral("update tree set name = 'x' where id_tree = %1").arg(open), noRight},
        {"the contact below the closed folder afterwards",
         QStringLiteral("select count(*) from Contacts where id_contacts = %1").arg(deep), "0"},
        // Pages.
        {"hiding a page from everyone", QStringLiteral("update PageName set DeletePages = 1"), noRight},
        {"renaming a page", QStringLiteral("update PageName set NameRus = 'x'"), noRight},
        {"a page's name", QStringLiteral("update PageName set Name = 'x'"), denied},
        // Letters he may not read are not changed or removed either.
        {"changing every letter", QStringLiteral("update POST_POP3 set Subject = Subject"), "4"},
        {"deleting the hidden contact's letters",
         QStringLiteral("delete from POST_POP3 where Subject in ('hidden', 'to hidden')"), "0"},
        // The chat: his own conversations, in his own name.
        {"a message in the administrator's name",
         QStringLiteral("insert into talk_message (id_user_sour, id_user_dest, message) values (1, 1, 'x')"), "1"},
        {"whose it is", QStringLiteral("select id_user_sour from talk_message where message = 'x'"), QString::number(user)},
        {"a message of his own",
         QStringLiteral("insert into talk_message (id_user_sour, id_user_dest, message) values (%1, 1, 'привет')").arg(user),
         "1"},
        {"other users' conversations", QStringLiteral("select count(*) from talk_message where message = 'чужое'"), "0"},
        {"marking them read", QStringLiteral("update talk_message set ReadMessage = 1 where message = 'чужое'"), "0"},
        {"removing messages", QStringLiteral("delete from talk_message"), denied},
        // Journals: about what he sees, in his own name.
        {"a journal row about a hidden contact",
         QStringLiteral("select JournalWrite('shadowing_contacts', jsonb_build_object('field', 'rEdit2', 'newvalue', 'x', "
                        "'id_contacts', %1))").arg(hidden), noRight},
        {"a journal row about a hidden field",
         QStringLiteral("select JournalWrite('shadowing_contacts', jsonb_build_object('field', 'rEdit3', 'newvalue', 'x', "
                        "'id_contacts', %1))").arg(seen), noRight},
        {"a journal row about a contact below the closed folder",
         QStringLiteral("select JournalWrite('shadowing_contacts', jsonb_build_object('field', 'rEdit2', 'newvalue', 'x', "
                        "'id_contacts', %1))").arg(deep), noRight},
        {"a journal row about a hidden contact, its number written with leading zeros",
         QStringLiteral("select JournalWrite('shadowing_contacts', jsonb_build_object('field', 'rEdit2', 'newvalue', 'x', "
                        "'id_contacts', ' 00' || %1))").arg(hidden), noRight},
        {"a journal row about a contact also in an open folder",
         QStringLiteral("select JournalWrite('shadowing_contacts', jsonb_build_object('field', 'rEdit2', 'newvalue', 'x', "
                        "'id_contacts', %1))").arg(shared), "1"},
        {"a journal row in another user's name",
         QStringLiteral("select JournalWrite('shadowing_contacts', jsonb_build_object('field', 'rEdit2', 'newvalue', 'моё', "
                        "'id_contacts', %1, 'user', 1))").arg(seen), "1"},
        {"whose it is", QStringLiteral("select \"user\" from Shadowing_Contacts where NewValue = 'моё'"), QString::number(user)},
        // Sequences are drawn from, never set.
        {"resetting the users' numbers", QStringLiteral("select setval(pg_get_serial_sequence('tuser', 'id_user'), 1)"), denied},
        {"moving the contacts' numbers back through the routine",
         QStringLiteral("select (SequenceAdvance(pg_get_serial_sequence('public.contacts', 'id_contacts')::regclass, 1) > 1)::int"), "1"},
        // The card's saves say why they are refused.
        {"saving into a read-only field", QStringLiteral("select UPDATE_EDIT('x', 'Edit1', %1, %2)").arg(seen).arg(user),
         refused + QStringLiteral("Поле «Закрыто» доступно Вам только для чтения.")},
        {"saving into a hidden field", QStringLiteral("select UPDATE_EDIT('x', 'Edit2', %1, %2)").arg(seen).arg(user),
         refused + QStringLiteral("Поле «Скрыто» скрыто от Вас")},
        {"saving into a hidden contact", QStringLiteral("select UPDATE_EDIT_Memo('x', 'Memo3', %1, %2)").arg(hidden).arg(user),
         refused + QStringLiteral("Контакт № %1 Вам недоступен").arg(hidden)},
        {"saving into a dropped field", QStringLiteral("select UPDATE_EDIT('x', 'Edit4', %1, %2)").arg(seen).arg(user),
         refused + QStringLiteral("Поле «rEdit4» удалено администратором.")},
        {"saving into a visible field", QStringLiteral("select UPDATE_EDIT_Memo('стало', 'Memo3', %1, %2)").arg(seen).arg(user),
         ""},
    });
    // With the folder right he edits folders, but none closed to him; the
    // administrators see his new folder at once.
    conn.exec(QStringLiteral("insert into tUserTree (id_role, Edit_Tree) select %1, 1 "
                             "where not exists (select 1 from tUserTree where id_role = %1);"
                             "update tUserTree set Edit_Tree = 1 where id_role = %1").arg(role));
    expectAttempts({
        {"a folder inside the closed one", QStringLiteral("insert into tree (name, id_parent) values ('x', %1)").arg(closed), rls},
        {"... through the client's routine", QStringLiteral("select p_newid_tree from treeNewNode('x', %1, %2)").arg(closed).arg(user),
         noRight},
        {"moving an open folder below the closed one",
         QStringLiteral("update tree set id_parent = %1 where id_tree = %2").arg(closed).arg(readOnly), rls},
        {"moving the folder below the closed one", QStringLiteral("update tree set id_parent = %1 where id_tree = %2").arg(open).arg(below),
         "0"},
        {"renaming an open folder", QStringLiteral("update tree set name = 'Открытая' where id_tree = %1").arg(open), "1"},
        {"a folder of his own", QStringLiteral("select count(*) from treeNewNode('Новая', %1, 1)").arg(open), "1"},
        {"its author", QStringLiteral("select id_user from tree where name = 'Новая'"), QString::number(user)},
        {"the administrators' right on it",
         QStringLiteral("select Den from tTreeDen d join tree t on t.id_tree = d.id_tree where t.name = 'Новая' and d.id_role = 1"),
         "1"},
    });
    // Nothing of it reached the rows.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Field_Name where Field in ('rEdit1', 'rEdit2', 'rEdit3')")).toInt(), 3);
    EXPECT_EQ(scalar(QStringLiteral("select id_parent from tree where id_tree = %1").arg(below)).toInt(), closed);
    EXPECT_EQ(scalar(QStringLiteral("select name from tree where id_tree = %1").arg(closed)).toString(), QStringLiteral("Закрыта"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tree where id_parent = %1").arg(closed)).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from PageName where coalesce(DeletePages, 0) = 1")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_POP3 where Subject in ('hidden', 'to hidden')")).toInt(), 2);
    EXPECT_EQ(scalar(QStringLiteral("select ReadMessage from talk_message where message = 'чужое'")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Shadowing_Contacts where id_contacts = %1").arg(hidden)).toInt(), 0);
    EXPECT_EQ(text(QStringLiteral("rEdit2"), seen), QStringLiteral("стало"));
    EXPECT_EQ(text(QStringLiteral("rEdit1"), seen), QStringLiteral("было"));
    EXPECT_GT(scalar(QStringLiteral("select last_value from tuser_id_user_seq")).toInt(), 1);
    // The administrators' folder tree shows his new folder open, with its
    // rights rows or without them.
    const QString adminsView =
        QStringLiteral("select count(*) from fsSelectVer2(%1, 1) where name = 'Новая' and Den = 1").arg(open);
    EXPECT_EQ(scalar(adminsView).toInt(), 1);
    conn.exec(QStringLiteral("delete from tTreeDen d using tree t where t.id_tree = d.id_tree and t.name = 'Новая'"));
    EXPECT_EQ(scalar(adminsView).toInt(), 1);
}

// Read-only marks on folders bind ordinary users only: the administrators'
// folder tree shows a folder their own role marks read only as writable,
// as the database lets them write it, while the user's tree shows his.
TEST_F(DataRightsTest, AnAdministratorsTreeShowsNoReadOnlyFolder)
{
    conn.exec(QStringLiteral("insert into tTreeDen (id_tree, id_role, Den, ReadOnly) select %1, 1, 1, 1 "
                             "where not exists (select 1 from tTreeDen where id_tree = %1 and id_role = 1)").arg(readOnly));
    conn.exec(QStringLiteral("update tTreeDen set Den = 1, ReadOnly = 1 where id_tree = %1 and id_role = 1").arg(readOnly));
    const QString marks = QStringLiteral("select ReadOnly from fsSelectVer2(null, %1) where id_tree = %2");
    EXPECT_EQ(scalar(marks.arg(1).arg(readOnly)).toInt(), 0);
    EXPECT_EQ(scalar(marks.arg(user).arg(readOnly)).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select ReadOnly from fsSelectVer2(null, 1) where id_tree = %1").arg(open)).toInt(), 0);
}

// A contact's row costs the user his own few links, however many contacts
// the folders closed to him hold: the card's reading of one contact walks
// the indexes by its number (no pass over the table, no list of the closed
// folders' links), and so does a save through the card's routine, its check
// of the contact's folders and its journal row included, whether the
// contact is his or hidden from him.
TEST_F(DataRightsTest, OneContactCostsItsOwnLinksNotTheClosedFolders)
{
    constexpr int closedContacts = 3000;
    conn.exec(QStringLiteral("with c as (insert into Contacts (rEdit2) select 'закрыто ' || g from generate_series(1, %1) g "
                             "returning id_contacts) insert into linksTreeContacts (id_tree, id_contacts) "
                             "select %2, id_contacts from c").arg(closedContacts).arg(closed));
    conn.exec(QStringLiteral("insert into contacts_design (Component, Name, NumberName, Field, id_user) "
                             "values ('Edit', 'Edit', 2, 'rEdit2', %1)").arg(user));
    conn.exec(QStringLiteral("analyze Contacts; analyze linksTreeContacts"));
    loginAs(user, QStringLiteral("pw"));

    // The card's statement, as the server plans it for this user.
    for (const int contact : {seen, shared, hidden}) {
        SCOPED_TRACE(contact);
        db::Query explain(as(), QStringLiteral("explain (format json) select * from contacts where id_contacts = %1").arg(contact));
        explain.open();
        const QString text = explain.value(0, explain.fieldNames().value(0)).toString();
        const QJsonArray top = QJsonDocument::fromJson(text.toUtf8()).array();
        ASSERT_FALSE(top.isEmpty()) << text.toStdString();
        QList<QJsonObject> nodes{top.first().toObject().value(QStringLiteral("Plan")).toObject()};
        int scans = 0;
        while (!nodes.isEmpty()) {
            const QJsonObject node = nodes.takeFirst();
            for (const QJsonValue child : node.value(QStringLiteral("Plans")).toArray())
                nodes << child.toObject();
            const QString relation = node.value(QStringLiteral("Relation Name")).toString();
            if (relation != QLatin1String("contacts") && relation != QLatin1String("linkstreecontacts"))
                continue;
            ++scans;
            const QString by = node.value(QStringLiteral("Index Cond")).toString()
                               + node.value(QStringLiteral("Recheck Cond")).toString();
            EXPECT_TRUE(by.contains(QLatin1String("id_contacts ="))) << relation.toStdString() << ": " << text.toStdString();
        }
        EXPECT_GE(scans, 2) << text.toStdString();
    }

    // What each statement reads of the folder links, the table and its
    // indexes, counted by the server for this transaction.
    const QString linksRead = QStringLiteral(
        "select sum(pg_stat_get_xact_tuples_returned(c.oid) + pg_stat_get_xact_tuples_fetched(c.oid))::int from pg_class c "
        "where c.oid = 'linkstreecontacts'::regclass "
        "or c.oid in (select i.indexrelid from pg_index i where i.indrelid = 'linkstreecontacts'::regclass)");
    const auto readLinks = [&] {
        db::Query q(as(), linksRead);
        q.open();
        return q.value(0, q.fieldNames().value(0)).toInt();
    };
    const QString saved = QStringLiteral("select UPDATE_EDIT('стало', 'Edit2', %1, %2, 'было', 1::smallint)");
    const struct {
        const char* what;
        QString sql;
        QString outcome;     // the first value, or the start of the refusal
    } statements[] = {
        {"the card's row of his contact", QStringLiteral("select id_contacts from contacts where id_contacts = %1").arg(seen),
         QString::number(seen)},
        {"the card's row of a contact also in the closed folder",
         QStringLiteral("select id_contacts from contacts where id_contacts = %1").arg(shared), QString::number(shared)},
        {"the card's row of a hidden contact",
         QStringLiteral("select count(*) from contacts where id_contacts = %1").arg(hidden), QStringLiteral("0")},
        {"the save's locked reading", QStringLiteral("select rEdit2::text from Contacts where id_contacts = %1 for update").arg(shared),
         QStringLiteral("было")},
        {"a save through the card's routine", saved.arg(shared).arg(user), QString()},
        {"... stored and journalled",
         QStringLiteral("select count(*) from Shadowing_Contacts where id_contacts = %1 and NewValue = 'стало'").arg(shared),
         QStringLiteral("1")},
        {"a save into a hidden contact", saved.arg(hidden).arg(user),
         QStringLiteral("refused: Контакт № %1 Вам недоступен").arg(hidden)},
    };
    db::Transaction transaction(as());
    for (const auto& st : statements) {
        SCOPED_TRACE(st.what);
        const int before = readLinks();
        as().exec(QStringLiteral("savepoint step"));
        QString got;
        try {
            db::Query q(as(), st.sql);
            q.open();
            got = q.isEmpty() ? QString() : q.value(0, q.fieldNames().value(0)).toString();
        } catch (const db::DbError& e) {
            got = QStringLiteral("refused: ") + e.message();
            as().exec(QStringLiteral("rollback to savepoint step"));
        }
        if (st.outcome.startsWith(QLatin1String("refused: ")))
            EXPECT_TRUE(got.startsWith(st.outcome)) << got.toStdString();
        else
            EXPECT_EQ(got, st.outcome);
        EXPECT_LT(readLinks() - before, 100) << "of " << closedContacts << " links in the closed folder";
    }
}

// A folder of his read whole, as the grid reads it: its rows are those his
// view of the contacts gives for it, the hidden field empty, and reaching
// them costs the folder's own contacts, not every contact he may see.
TEST_F(DataRightsTest, AFolderReadWholeCostsItsOwnContacts)
{
    constexpr int otherContacts = 3000;
    conn.exec(QStringLiteral("with c as (insert into Contacts (rEdit2) select 'другая ' || g from generate_series(1, %1) g "
                             "returning id_contacts) insert into linksTreeContacts (id_tree, id_contacts) "
                             "select %2, id_contacts from c").arg(otherContacts).arg(readOnly));
    conn.exec(QStringLiteral("update Contacts set rEdit3 = 'тайна ' || id_contacts, rEdit2 = 'открыто ' || id_contacts "
                             "where id_contacts in (%1, %2, %3)").arg(seen).arg(shared).arg(mixed));
    conn.exec(QStringLiteral("analyze Contacts; analyze linksTreeContacts"));
    loginAs(user, QStringLiteral("pw"));

    const auto rowsOf = [](db::Query& q) {
        QStringList rows;
        for (q.open(); !q.eof(); q.next()) {
            QStringList values;
            for (const QString& name : q.fieldNames())
                values << name + QLatin1Char('=') + q.fieldByName(name).toString();
            rows << values.join(QLatin1Char('|'));
        }
        rows.sort();
        return rows;
    };
    const QString contactsRead = QStringLiteral(
        "select sum(pg_stat_get_xact_tuples_returned(c.oid) + pg_stat_get_xact_tuples_fetched(c.oid))::int from pg_class c "
        "where c.oid = 'public.contacts'::regclass "
        "or c.oid in (select i.indexrelid from pg_index i where i.indrelid = 'public.contacts'::regclass)");
    db::Transaction transaction(as());
    const int before = db::Query(as(), contactsRead).run().value(0, QStringLiteral("sum")).toInt();
    db::Query grid(as(), QStringLiteral("exec SELECT_CONTACTS :@id_tree, :@id_user"));
    grid.setParam(QStringLiteral("id_tree"), open);
    grid.setParam(QStringLiteral("id_user"), user);
    const QStringList got = rowsOf(grid);
    EXPECT_LT(db::Query(as(), contactsRead).run().value(0, QStringLiteral("sum")).toInt() - before, 100)
        << "of " << otherContacts << " contacts in another folder of his";

    db::Query view(as(), QStringLiteral("select sql from (select ContactsGridSql(%1) as sql) s").arg(user));
    db::Query expected(as(), view.run().value(0, QStringLiteral("sql")).toString()
                                 + QStringLiteral(" WHERE k.id_contacts IN (SELECT l.id_contacts FROM linksTreeContacts l "
                                                  "WHERE l.id_tree = %1)").arg(open));
    const QStringList wanted = rowsOf(expected);
    EXPECT_EQ(got, wanted);
    ASSERT_EQ(got.size(), 3);
    for (const QString& row : got) {
        EXPECT_TRUE(row.contains(QLatin1String("|redit3=|"))) << row.toStdString();
        EXPECT_TRUE(row.contains(QStringLiteral("|redit2=открыто "))) << row.toStdString();
    }
}
