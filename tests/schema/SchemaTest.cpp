/*
 * Checks an installed PostgreSQL schema from the outside, by querying its catalogs and seed rows
 * over the fixture's connection. Most checks reduce to one integer fetched by scalar and compared
 * with an exact count or a minimum, while the column check walks requiredColumns and gathers what
 * is absent. The repeat-install check turns the database into text with snapshot before and after
 * running the installer again, then compares the two line by line. The tests expect conn to reach
 * a database that is already installed and seeded, and some of them insert rows of their own.
 */
#include "platform/db/Query.h"
#include "tests/support/PgFixture.h"
#include "sql/installer/SchemaInstaller.h"

using db::Query;

namespace {

// What the rest of the system reads and writes by name: table and column.
const char* const requiredColumns[][2] = {
    {"tUser", "id_user"}, {"tUser", "name"}, {"tUser", "password"}, {"tUser", "delete"}, {"tUser", "edWrite"},
    {"tRole", "id_role"}, {"tRole", "name"}, {"tUserRole", "id_user"}, {"tUserRole", "id_role"},
    {"tMenu", "id"}, {"tMenu", "EngName"}, {"tMenu", "RusName"}, {"tMenu", "id_parent"}, {"tMenu", "visible"},
    {"tMenuRole", "id_menu"}, {"tMenuRole", "id_role"}, {"tColumnRole", "id_column"}, {"tColumnRole", "id_role"},
    {"tUserPage", "id_page"}, {"tUserTree", "Edit_Tree"}, {"tTreeDen", "Den"}, {"tTreeDen", "ReadOnly"},
    {"tree", "id_tree"}, {"tree", "name"}, {"tree", "id_parent"}, {"tree", "id_user"},
    {"linksTreeContacts", "id_key"}, {"linksTreeContacts", "id_tree"}, {"linksTreeContacts", "id_contacts"},
    {"Contacts", "id_contacts"}, {"contacts_links", "intID_Contacts"}, {"Contacts_Lincs_Tree", "id"},
    {"Field_Name", "Field"}, {"Field_Name", "Field_Name"}, {"Field_Name", "Guide"},
    {"field_type", "Field_Type_Sql"}, {"field_type", "Field_Type_Name"},
    {"contacts_design", "component"}, {"contacts_design", "Name"}, {"contacts_design", "NumberName"},
    {"contacts_design", "Field"}, {"contacts_design", "ShowButton"}, {"contacts_design", "id_user"},
    {"component_position", "id_component"}, {"component_position", "Width"}, {"component_position", "FontName"},
    {"POSITION_FORMS", "FormName"}, {"POSITION_FORMS", "intID_Contacts"}, {"POSITION_FORMS", "TreeListColumnId"},
    {"MultiGuide", "id"}, {"MultiGuide", "Value"}, {"PageName", "NameRus"}, {"PageField", "FieldRus"},
    {"HistoryContacts", "id_contacts"}, {"Shadowing_Contacts", "NewValue"},
    {"usertask", "id_usertask"}, {"usertask", "DateTime"}, {"usertask", "IsExecuted"},
    {"USER_CONSTANTS", "TopPanel"}, {"Contact_Responsible", "Flag_Delete"}, {"TaskCondition", "id"},
    {"POST_DATABASE", "id_user"}, {"CONSTANTS_SENDING", "IP_DNS"}, {"OUTBOX", "ShortFileName"},
    {"FILTERS_NAME", "id_filtersname"}, {"FILTERS_IFING", "ifing"}, {"FILTERS_OPERATION", "operation"},
    {"REPORT_NAME", "id_report"}, {"AdvReport", "id_advreport"}, {"ADV_GUIDE_GROUP", "GroupOp"},
    {"Orders", "id_contacts"}, {"MySqlSettings", "id"}, {"Constants", "id"}, {"tVersionNumber", "CheckNewVersion"}, {"sheduler_user", "id_sheduler"},
};

// Reads the first column of the first row, whatever its name, so callers need no alias. An empty
// result gives 0, and so does a value that toInt can't convert. A count(*) query without grouping
// yields one row even when nothing matches, so there 0 is a real count.
int scalar(db::Connection& c, const QString& sql)
{
    Query q(c, sql);
    q.open();
    return q.isEmpty() ? 0 : q.value(0, q.fieldNames().value(0)).toInt();
}

// Columns with their types and defaults, and every table's rows, as one text.
QString snapshot(db::Connection& c)
{
    QString out;
    // The default is part of each line, so a changed default shows up as well as a changed type.
    // coalesce is needed because joining text with null in SQL gives null, which would wipe out
    // the whole line for a column without a default.
    Query cols(c, QStringLiteral("select table_name || '.' || column_name || ' ' || data_type || ' ' || "
                                 "coalesce(column_default, '') as d from information_schema.columns "
                                 "where table_schema = 'public' order by table_name, column_name"));
    cols.open();
    QStringList tables;
    for (; !cols.eof(); cols.next())
        out += cols.fieldByName(QStringLiteral("d")).toString() + QLatin1Char('\n');
    Query t(c, QStringLiteral("select table_name from information_schema.tables where table_schema = 'public' "
                              "and table_type = 'BASE TABLE' order by 1"));
    t.open();
    for (; !t.eof(); t.next()) {
        const QString name = t.fieldByName(QStringLiteral("table_name")).toString();
        // Rows are sorted by their own text before hashing, so the hash depends on content and not
        // on physical order. string_agg over an empty table gives null, which coalesce turns into
        // empty text beside a count of 0. The name comes from the catalog as stored, so it is
        // quoted to keep its case and to allow reserved words.
        Query rows(c, QStringLiteral("select count(*) as n, coalesce(md5(string_agg(x::text, ',' order by x::text)), '') as h "
                                     "from %1 x").arg(db::Connection::quoteIdent(name)));
        rows.open();
        out += name + QLatin1Char(' ') + rows.fieldByName(QStringLiteral("n")).toString() + QLatin1Char(' ')
               + rows.fieldByName(QStringLiteral("h")).toString() + QLatin1Char('\n');
    }
    // Functions enter the text only as a number: replacing one in place leaves this line the same,
    // while adding or dropping one changes it.
    Query fn(c, QStringLiteral("select count(*) as n from pg_proc p join pg_namespace n on n.oid = p.pronamespace "
                               "where n.nspname = 'public'"));
    fn.open();
    return out + QStringLiteral("routines ") + fn.fieldByName(QStringLiteral("n")).toString();
}

} // namespace

// Adds nothing to DbTest; it gives these tests a suite name of their own.
class Schema : public DbTest {};

TEST_F(Schema, TablesTheSystemUsesExistWithTheirColumns)
{
    QStringList missing;
    for (const auto& pair : requiredColumns) {
        // PostgreSQL folds unquoted identifiers to lower case, so the mixed-case pairs are lowered
        // before the lookup: tUser and edWrite are searched as tuser and edwrite. A column created
        // under a quoted name with capitals would therefore count as missing.
        Query q(conn, QStringLiteral("select 1 from information_schema.columns where table_schema = 'public' "
                                     "and table_name = lower(:@t) and column_name = lower(:@c)"));
        q.setParam(QStringLiteral("t"), QString::fromLatin1(pair[0]));
        q.setParam(QStringLiteral("c"), QString::fromLatin1(pair[1]));
        q.open();
        // Misses are collected rather than failing at once, so a single run names every absent
        // column.
        if (q.isEmpty())
            missing << QStringLiteral("%1.%2").arg(QString::fromLatin1(pair[0]), QString::fromLatin1(pair[1]));
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(", ")).toStdString();
}

TEST_F(Schema, SeedRowsAWorkingDatabaseNeeds)
{
    EXPECT_EQ(scalar(conn, QStringLiteral("select count(*) from tUser where id_user = 1 and name = 'user' "
                                          "and coalesce(password, '') = '' and \"delete\" = 0")), 1);
    EXPECT_EQ(scalar(conn, QStringLiteral("select count(*) from tUserRole where id_user = 1 and id_role = 1")), 1);
    EXPECT_EQ(scalar(conn, QStringLiteral("select count(*) from tRole where id_role = 1")), 1);
    EXPECT_GE(scalar(conn, QStringLiteral("select count(*) from tree where id_parent = 0")), 1);
    // Ids and types are matched as pairs, so the numbering matters too: if id 2 held 'float', only
    // three pairs would match.
    EXPECT_EQ(scalar(conn, QStringLiteral("select count(*) from field_type where (id, lower(Field_Type_Sql)) in "
                                          "((1, 'varchar(250)'), (2, 'int'), (3, 'float'), (4, 'datetime'))")), 4);
    // Every menu item of the program below id 112, each with its parent present.
    EXPECT_GE(scalar(conn, QStringLiteral("select count(*) from tMenu where id between 1 and 111")), 80);
    // Looks for orphans. Top-level items (id_parent 0) and items whose parent lies above 111 are
    // left out, so an item 50 under parent 40 fails the test only when row 40 is absent.
    EXPECT_EQ(scalar(conn, QStringLiteral("select count(*) from tMenu m where id <= 111 and id_parent <> 0 and "
                                          "id_parent <= 111 and not exists (select 1 from tMenu p where p.id = m.id_parent)")), 0);
    EXPECT_EQ(scalar(conn, QStringLiteral("select count(*) from tMenu where EngName in ('miBK', 'miNewCont', 'miShowContacts')")), 3);
    EXPECT_GE(scalar(conn, QStringLiteral("select count(*) from FILTERS_IFING")), 9);
    EXPECT_EQ(scalar(conn, QStringLiteral("select count(*) from FILTERS_OPERATION")), 2);
    EXPECT_EQ(scalar(conn, QStringLiteral("select count(*) from Constants")), 1);
}

TEST_F(Schema, IdentitiesContinueAfterSeededIds)
{
    // No ids are given, so the database must generate them. field_type already holds ids 1 to 4,
    // and a generator still starting at 1 would hand out a used id instead of 5 or more.
    conn.exec(QStringLiteral("insert into tUser (name, password, \"delete\") values ('second', '', 0);"
                             "insert into tRole (name) values ('Менеджеры');"
                             "insert into tree (name, id_parent) values ('Клиенты', 1);"
                             "insert into field_type (Field_Type_Sql, Field_Type_Name) values ('link', 'ссылка')"));
    EXPECT_GT(scalar(conn, QStringLiteral("select max(id) from field_type")), 4);
    EXPECT_GT(scalar(conn, QStringLiteral("select max(id_user) from tUser")), 1);
    EXPECT_GT(scalar(conn, QStringLiteral("select max(id_role) from tRole")), 1);
    EXPECT_GT(scalar(conn, QStringLiteral("select max(id_tree) from tree")), 1);
}

TEST_F(Schema, ASecondInstallChangesNothing)
{
    const QStringList before = snapshot(conn).split(QLatin1Char('\n'));
    schema::SchemaInstaller::install(conn);
    const QStringList after = snapshot(conn).split(QLatin1Char('\n'));
    QStringList changed;
    // Compares in both directions, since one pass finds only new lines and the other only lost
    // ones. A table whose content changed appears twice: its new count and hash, then the old ones
    // after "was: ".
    for (const QString& line : after)
        if (!before.contains(line))
            changed << line;
    for (const QString& line : before)
        if (!after.contains(line))
            changed << QStringLiteral("was: ") + line;
    EXPECT_TRUE(changed.isEmpty()) << changed.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Schema, TextComparesAsRussianUsersExpect)
{
    EXPECT_EQ(scalar(conn, QStringLiteral("select count(*) from tRole where lower(name) = lower('АДМИНИСТРАТОРЫ')")), 1);
    // Each comparison is false under plain code point order, where ё comes after я, capital Б
    // before small а, and Ё before д. The result is 1 only if the database's collation sorts by
    // Russian rules.
    EXPECT_EQ(scalar(conn, QStringLiteral("select case when 'ёлка' < 'яблоко' and 'арбуз' < 'Банан' and 'Ёж' > 'дом' then 1 else 0 end")), 1);
}

TEST_F(Schema, ACopiedCompanyDatabaseIsIndependentOfTheTemplate)
{
    conn.exec(QStringLiteral("insert into tree (name, id_parent) values ('Только в копии', 1)"));
    // Keep this connection local to the test: PostgreSQL refuses to clone a database while other
    // sessions are connected to it.
    db::Connection tmpl;
    tmpl.open(testdb::adminParams(testdb::templateName()));
    EXPECT_EQ(scalar(tmpl, QStringLiteral("select count(*) from tree where name = 'Только в копии'")), 0);
}
