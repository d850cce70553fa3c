#include "tests/procedures/ProceduresFixture.h"

using Rights = ProceduresTest;

namespace {

// Every row of a query as "a|b|c" lines, in the query's order.
QStringList lines(db::Connection& conn, const QString& sql)
{
    db::Query q(conn, sql);
    q.open();
    QStringList out;
    const QStringList names = q.fieldNames();
    for (; !q.eof(); q.next()) {
        QStringList row;
        for (const QString& n : names)
            row << q.fieldByName(n).toString();
        out << row.join('|');
    }
    return out;
}

} // namespace

// A cloned role has the source's rows in all nine rights tables, its comment,
// the new name and no members; the copy is one transaction.
TEST_F(Rights, ACloneHasTheSourcesRightsAndNoMembers)
{
    run("SELECT setval(pg_get_serial_sequence('trole', 'id_role'), 100)");
    addUser("member", {50});
    run("update tRole set comment = 'отдел продаж' where id_role = 50");
    run("insert into tUserTree (id_role, Edit_Tree) values (50, 1);"
        "insert into tUserPage (id_role, id_page, OnlyRead, WithoutTime) values (50, 3, 1, 0), (50, -1, 0, 1);"
        "insert into tTreeDen (id_role, id_tree, Den, ReadOnly) values (50, 1, 0, 1);"
        "insert into tRoleTablePanel (id_role, visible, ExcelVisible, UserMicroVisible, HideGuidesPanel, VisibleUserPage,"
        " AddInfoReadOnly, AdditionalMenu, PostQuery, InvisiblePay) values (50, 1, 0, 1, 0, 1, 0, 1, 0, 1);"
        "insert into tRoleCardEdit (id_role, visible) values (50, 0);"
        "insert into tReportRole (id_report, id_role) values (7, 50), (8, 50);"
        "insert into tMenuRole (id_role, id_menu) values (50, 12), (50, 14);"
        "insert into tColumnRole (id_role, id_column, OnlyRead, ControlExit, StopExit) values (50, 1, 1, 0, 1);"
        "insert into tAdvReportRole (id_role, id_advreport) values (50, 4)");
    const int clone = scalar("select Res from spCloneRole(50, 'Копия')").toInt();
    EXPECT_GT(clone, 100);
    EXPECT_EQ(lines(conn, QStringLiteral("select name, comment from tRole where id_role = %1").arg(clone)),
              QStringList{"Копия|отдел продаж"});
    const QStringList tables[] = {
        {"tUserTree", "Edit_Tree"},
        {"tUserPage", "id_page, OnlyRead, WithoutTime"},
        {"tTreeDen", "id_tree, Den, ReadOnly"},
        {"tRoleTablePanel", "visible, ExcelVisible, UserMicroVisible, HideGuidesPanel, VisibleUserPage, AddInfoReadOnly, "
                            "AdditionalMenu, PostQuery, InvisiblePay"},
        {"tRoleCardEdit", "visible"},
        {"tReportRole", "id_report"},
        {"tMenuRole", "id_menu"},
        {"tColumnRole", "id_column, OnlyRead, ControlExit, StopExit"},
        {"tAdvReportRole", "id_advreport"},
    };
    for (const QStringList& t : tables) {
        SCOPED_TRACE(t[0].toStdString());
        const QString sql = QStringLiteral("select %1 from %2 where id_role = %3 order by %1");
        const QStringList source = lines(conn, sql.arg(t[1], t[0]).arg(50));
        EXPECT_FALSE(source.isEmpty());
        EXPECT_EQ(lines(conn, sql.arg(t[1], t[0]).arg(clone)), source);
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from tUserRole where id_role = %1").arg(clone)), 0);

    // A source that cannot be copied leaves no half role behind.
    run("ALTER TABLE tAdvReportRole ADD CONSTRAINT one_adv CHECK (id_role <> 200)");
    run("SELECT setval(pg_get_serial_sequence('trole', 'id_role'), 199)");
    EXPECT_EQ(failureOf([&] { run("select * from spCloneRole(50, 'Сбой')"); }), "23514");
    EXPECT_EQ(count("select count(*) from tRole where name = 'Сбой'"), 0);
    EXPECT_EQ(count("select count(*) from tMenuRole where id_role = 200"), 0);
}

// Role 1 sees every menu item and field ticked but keeps its own exit flags;
// other roles see what they were given; the menu follows its display order.
TEST_F(Rights, MenuAndFieldRightsOfTheAdministratorsAndOthers)
{
    run("update tMenu set intOrder = NULL; update tMenu set visible = 0 where id > 3;"
        "update tMenu set visible = 1, intOrder = 30 - id where id <= 2; update tMenu set visible = 1 where id = 3");
    run("insert into tMenuRole (id_role, id_menu) values (60, 2)");
    EXPECT_EQ(lines(conn, "select id, \"TYPE\" from SELECT_MENU(1)"), (QStringList{"2|1", "1|1", "3|1"}));
    EXPECT_EQ(lines(conn, "select id, \"TYPE\" from SELECT_MENU(60)"), (QStringList{"2|1", "1|0", "3|0"}));

    addField("Edit1", "varchar(250)", "Имя");
    addField("Edit2", "varchar(250)", "Город");
    run("insert into tColumnRole (id_role, id_column, OnlyRead, ControlExit, StopExit) "
        "select 1, id, 1, 1, 0 from Field_Name where Field = 'Edit2';"
        "insert into tColumnRole (id_role, id_column, OnlyRead, ControlExit, StopExit) "
        "select 60, id, 1, 0, 1 from Field_Name where Field = 'Edit1'");
    const QString sql = "select EngName, \"TYPE\", OnlyRead, ControlExit, StopExit from SELECT_ACCESSCOLUMN(%1)";
    EXPECT_EQ(lines(conn, sql.arg(1)), (QStringList{"id_contacts|1|0|0|0", "Edit1|1|0|0|0", "Edit2|1|0|1|0"}));
    EXPECT_EQ(lines(conn, sql.arg(60)), (QStringList{"id_contacts|0|0|0|0", "Edit1|1|1|0|1", "Edit2|0|0|0|0"}));

    // Ticks: add with flags, change the flags, take away.
    const int edit2 = scalar("select id from Field_Name where Field = 'Edit2'").toInt();
    run(QStringLiteral("select ACCESS_COLUMNCHECK(60, %1, 1, 0, 1, 1)").arg(edit2));
    run(QStringLiteral("select ACCESS_COLUMNCHECK(60, %1, 1, 1, 0, 1)").arg(edit2));
    EXPECT_EQ(lines(conn, sql.arg(60)).last(), "Edit2|1|1|0|1");
    EXPECT_EQ(count(QStringLiteral("select count(*) from tColumnRole where id_role = 60 and id_column = %1").arg(edit2)), 1);
    run(QStringLiteral("select ACCESS_COLUMNCHECK(60, %1, 0, 0, 0, 0)").arg(edit2));
    EXPECT_EQ(lines(conn, sql.arg(60)).last(), "Edit2|0|0|0|0");
}

// Opening the page rights makes the role's contact-history row once and
// lists the history last, ticked; the ticks add, change and take away rows.
TEST_F(Rights, PageRightsListTheHistoryTicked)
{
    run("delete from PageName; insert into PageName (id, Name, NameRus, DeletePages) values "
        "(11, 'PageA', 'Звонки', 0), (12, 'PageB', 'Договоры', 0), (13, 'PageC', 'Старое', 1)");
    run("insert into tUserPage (id_role, id_page, OnlyRead, WithoutTime) values (60, 12, 1, 0)");
    const QString sql = "select id, EngName, RusName, \"TYPE\", OnlyRead, WithoutTime from SELECT_ACCESSPAGE(60)";
    const QStringList expected{"12|PageB|Договоры|1|1|0", "11|PageA|Звонки|0|0|0", "-1|Comment|История контакта|1|0|0"};
    EXPECT_EQ(lines(conn, sql), expected);
    EXPECT_EQ(lines(conn, sql), expected);
    EXPECT_EQ(count("select count(*) from tUserPage where id_role = 60 and id_page = -1"), 1);

    run("select ACCESS_PAGECHECK_NC(60, 11, 1, 0, 1)");
    run("select ACCESS_PAGECHECK_NC(60, -1, 1, 1, 1)");
    run("select ACCESS_PAGECHECK_NC(60, 12, 0, 0, 0)");
    run("select ACCESS_PAGECHECK_NC(60, 0, 1, 1, 1)");
    EXPECT_EQ(lines(conn, sql), (QStringList{"11|PageA|Звонки|1|0|1", "12|PageB|Договоры|0|0|0",
                                             "-1|Comment|История контакта|1|1|1"}));
    EXPECT_EQ(count("select count(*) from tUserPage where id_page = 0"), 0);

    // The user's edit-time exceptions: one row per live page and the history.
    const int user = addUser("u", {60});
    run(QStringLiteral("insert into tNoCheckTime (id_page, id_user, NoCheckTime) values (13, %1, 1), (11, %1, 1)").arg(user));
    const QString nc = QStringLiteral("select id_page, NameRus, NoCheckTime from SELECT_NoCheckTime(%1)").arg(user);
    const QStringList ncRows{"11|Звонки|1", "12|Договоры|0", "-1|История контакта|0"};
    EXPECT_EQ(lines(conn, nc), ncRows);
    EXPECT_EQ(lines(conn, nc), ncRows);
    EXPECT_EQ(count("select count(*) from tNoCheckTime where id_page = 13"), 0);
}

// The folder rights of a role: a new folder listed allowed, the rows of a
// deleted folder gone, role 1 allowed everything, the top folder named after
// the database; SelectDenTree opens folders nobody has rows for.
TEST_F(Rights, FolderRightsFollowTheTree)
{
    const int a = scalar("insert into tree (name, id_parent, id_user) values ('Клиенты', 1, 1) returning id_tree").toInt();
    const int gone = scalar("insert into tree (name, id_parent, id_user) values ('Старые', 1, 1) returning id_tree").toInt();
    run(QStringLiteral("insert into tTreeDen (id_role, id_tree, Den, ReadOnly) values (60, 1, 0, NULL), (60, %1, 1, 0), "
                       "(1, %1, 0, 1)").arg(gone));
    run(QStringLiteral("delete from tree where id_tree = %1").arg(gone));
    const QString sql = "select id_tree, Den, ReadOnly, name, id_parent from SELECT_TREEROLE(%1)";
    EXPECT_EQ(lines(conn, sql.arg(60)), (QStringList{QStringLiteral("1|0|0|%1|0").arg(baseName),
                                                       QStringLiteral("%1|1|0|Клиенты|1").arg(a)}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tTreeDen where id_tree = %1").arg(gone)), 0);
    run("update tTreeDen set Den = 0, ReadOnly = 1 where id_role = 1");
    EXPECT_EQ(lines(conn, sql.arg(1)), (QStringList{QStringLiteral("1|1|0|%1|0").arg(baseName),
                                                      QStringLiteral("%1|1|0|Клиенты|1").arg(a)}));
    EXPECT_EQ(lines(conn, sql.arg(60)).size(), 2);   // listed once, also the second time

    // A folder no role has rows for is open to everybody.
    const int open = scalar("insert into tree (name, id_parent, id_user) values ('Новые', 1, 1) returning id_tree").toInt();
    const int user = addUser("u", {61});
    const int c = insertContact({});
    run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %3), (%2, %3)")
            .arg(open).arg(a).arg(c));
    EXPECT_EQ(lines(conn, QStringLiteral("select id_tree from SelectDenTree(%1, %2)").arg(user).arg(c)),
              QStringList{QString::number(open)});
}

// Pages a user may open: read-only wins over the roles; the journal list
// keeps the pages with a journal.
TEST_F(Rights, PagesOfAUserReadOnlyWins)
{
    run("delete from PageName; insert into PageName (id, Name, NameRus, ImageInt, DeletePages, bitAllShow, bitJourn) "
        "values (11, 'PageA', 'Звонки', 2, 0, 1, 1), (12, 'PageB', 'Договоры', 3, 0, NULL, 0), "
        "(13, 'PageC', 'Старое', 4, 1, 0, 1), (14, 'PageD', 'Чужое', 5, 0, 0, 1)");
    const int user = addUser("u", {60, 61});
    run("insert into tUserPage (id_role, id_page, OnlyRead) values (60, 11, 0), (61, 11, 1), (60, 12, NULL), "
        "(61, 12, 0), (60, 13, 0), (62, 14, 0)");
    EXPECT_EQ(lines(conn, QStringLiteral("select id, name, NameRus, ImageInt, deletepages, OnlyRead, bitAllShow "
                                         "from fsPageFromRole(%1)").arg(user)),
              (QStringList{"11|PageA|Звонки|2|0|1|1", "12|PageB|Договоры|3|0|0|0"}));
    EXPECT_EQ(lines(conn, QStringLiteral("select id, OnlyRead from fsPageFromRoleJourn(%1)").arg(user)),
              QStringList{"11|1"});
}

// The card's start-up rights: every role gets its design row once, also when
// two cards open at once; R and Res follow the user's roles and rows.
TEST_F(Rights, CardStartRightsAddTheDesignRowOnce)
{
    const int plain = addUser("plain", {60});
    const int designer = addUser("designer", {61, 62});
    run("insert into tRoleCardEdit (id_role, visible) values (60, 0), (61, 0)");
    run(QStringLiteral("insert into SQLRight (id_user, BitVisible) values (%1, 1)").arg(designer));

    // A second session asks while the first has not committed yet.
    auto other = session();
    conn.beginTrans();
    EXPECT_EQ(lines(conn, QStringLiteral("select R, Res from fsRightBeStart(%1)").arg(plain)), QStringList{"0|0"});
    auto second = runBlocked(*other, conn, [&](db::Connection& c) {
        db::Query q(c, QStringLiteral("exec fsRightBeStart %1").arg(designer));
        q.open();
        EXPECT_EQ(q.fieldByName("R").toInt(), 1);   // role 62's new row allows design
        EXPECT_EQ(q.fieldByName("Res").toInt(), 1);
    });
    conn.commitTrans();
    EXPECT_EQ(second.get(), "");
    EXPECT_EQ(count("select count(*) from (select id_role from tRoleCardEdit group by id_role having count(*) > 1) d"), 0);
    EXPECT_EQ(count("select count(*) from tRoleCardEdit where id_role = 62 and visible = 1"), 1);
    EXPECT_EQ(lines(conn, "select R, Res from fsRightBeStart(999)"), QStringList{"0|0"});
}
