/*
 * Runs the stored procedures that make design pages, their columns and their templates, and checks
 * what they leave in the database. The connections first and second play two users who call the
 * procedures, while conn prepares data and reads back tables, the catalog and query plans. A page
 * is a row in PageName plus a table of its name in lower case, and a column is a row in PageField
 * plus a column of that table, so the tests look at both sides. Results are compared as text, one
 * string a row with fields joined by | and ~ for null. The last two tests also run chosen upgrade
 * steps twice, over tables made by hand as older pages.
 */
#include "tests/design/DesignFixture.h"

#include "sql/installer/UpgradeRunner.h"
#include "sql/installer/UpgradeSteps.h"

#include <QDate>
#include <array>

using db::Query;

namespace {

// Name and caption travel as bound parameters, so quotes in them need no escaping. The fixed
// arguments show up in the first test, which reads back 3 as ImageInt and 1 as bitJourn.
void newPage(db::Connection& c, const QString& name, const QString& caption)
{
    Query q(c, QStringLiteral("exec Insert_New_Page :@n, :@r, 3, 1, 1"));
    q.setParam(QStringLiteral("n"), name);
    q.setParam(QStringLiteral("r"), caption);
    q.execSQL();
}

// The procedure takes field, caption, page, while this helper takes page, field, caption; binding
// by name keeps the two orders apart. The page's table must exist already. A field name the page
// already has makes the call throw db::DbError. Without a guide, a null string is bound.
void newColumn(db::Connection& c, const QString& page, const QString& field, const QString& caption,
               const QString& typeName, const QString& guide = QString())
{
    Query q(c, QStringLiteral("exec INSERT_PAGE_COLUMN :@f, :@r, :@p, :@t, :@g"));
    q.setParam(QStringLiteral("f"), field);
    q.setParam(QStringLiteral("r"), caption);
    q.setParam(QStringLiteral("p"), page);
    q.setParam(QStringLiteral("t"), typeName);
    q.setParam(QStringLiteral("g"), guide);
    q.execSQL();
}

} // namespace

// A page made by one user takes columns another adds; both belong to the
// owner role. Types come from the field types the user picks.
TEST_F(DesignTest, PagesAndTheirColumns)
{
    // The quote, bracket and semicolon would end a string literal if the procedure pasted the
    // caption into SQL text. The caption must come back from PageName unchanged.
    const QString caption = QStringLiteral("Встречи 'клиента'); drop table Contacts; --");
    newPage(*first, QStringLiteral("Page_7"), caption);
    // The catalog is asked for page_7 although the page was named Page_7: the table gets the name
    // in lower case. These four columns are the base that a page starts with before any column is
    // added.
    EXPECT_EQ(rows(conn, QStringLiteral("select column_name from information_schema.columns where table_name = 'page_7' "
                                        "order by ordinal_position")),
              (QStringList{"id", "id_contacts", "id_user", "daterecord"}));
    EXPECT_EQ(rows(conn, QStringLiteral("select NameRus, ImageInt, bitJourn, DeletePages from PageName where Name = 'Page_7'")),
              QStringList{caption + QStringLiteral("|3|1|0")});
    EXPECT_EQ(rows(conn, QStringLiteral("select up.id_role from tUserPage up join PageName p on p.id = up.id_page "
                                        "where p.Name = 'Page_7'")), QStringList{"1"});

    conn.exec(QStringLiteral("insert into field_type (Field_Type_Sql, Field_Type_Name) values ('1', 'текст')"));
    // Each case gives the type name picked, the StringType kept in PageField and the type the real
    // column gets. The last two differ on purpose: a link is stored as "link" yet held as
    // character varying. The code '1' inserted above for "текст" turns into varchar(250), and a
    // name that no field type has, as in f_other, falls back to the same.
    const struct {
        const char* field;
        const char* typeName;
        const char* stored;
        const char* pgType;
    } cols[] = {
        {"f_sum", "целое число", "int", "integer"},
        {"f_note", "текст", "varchar(250)", "character varying"},
        {"f_link", "ссылка", "link", "character varying"},
        {"f_item", "номенклатура", "bigint", "bigint"},
        {"f_when", "дата", "datetime", "timestamp without time zone"},
        {"f_other", "нет такого", "varchar(250)", "character varying"},
    };
    for (const auto& c : cols) {
        SCOPED_TRACE(c.field);
        newColumn(*second, QStringLiteral("Page_7"), QLatin1String(c.field), QStringLiteral("Поле"), QString::fromUtf8(c.typeName));
        // The lookup goes by field name alone, which works because each f_ name is used once in
        // this test.
        EXPECT_EQ(scalarOn(conn, QStringLiteral("select StringType from PageField where Field = :@f"), {{"f", c.field}}).toString(),
                  QLatin1String(c.stored));
        // YES stands for is_nullable: an added column must accept null, since rows already in the
        // page have no value for it.
        EXPECT_EQ(rows(conn, QStringLiteral("select data_type, is_nullable from information_schema.columns "
                                            "where table_name = 'page_7' and column_name = :@f"), {{"f", c.field}}),
                  QStringList{QLatin1String(c.pgType) + QStringLiteral("|YES")});
    }
    EXPECT_EQ(scalar(QStringLiteral("select tableowner from pg_tables where tablename = 'page_7'")).toString(),
              QStringLiteral("tarvix_owner"));

    // A page of a name some object has gets its row only.
    newPage(*first, QStringLiteral("Contacts"), QStringLiteral("x"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from PageName where Name = 'Contacts'")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tUserPage up join PageName p on p.id = up.id_page "
                                    "where p.Name = 'Contacts'")).toInt(), 0);

    // Auto-calculated columns.
    conn.exec(QStringLiteral("update PageField set AutoCalculateField = 1 where Field = 'f_sum'; "
                             "insert into PageField_AutoCalcOper (id, Oper) values (101, '*'); "
                             "insert into PageField_AutoCalc (id_pagefield, id_pagefield1, Oper, Procent) "
                             "select a.id, b.id, 101, 10 from PageField a, PageField b where a.Field = 'f_sum' and b.Field = 'f_sum'"));
    // The page is asked for as page_7 though its columns were added under Page_7, so letter case
    // must not matter. Of the six columns only f_sum has AutoCalculateField set, hence one row.
    EXPECT_EQ(rows(*first, QStringLiteral("select FieldRus, AutoCalculateField, TypeBit from spPageFieldAutoSelect('page_7')")),
              QStringList{"Поле|1|1"});
    const int sum = scalar(QStringLiteral("select id from PageField where Field = 'f_sum'")).toInt();
    // The rule inserted above joins f_sum to itself, so pageName1 is f_sum's own caption "Поле".
    // Operator 101 comes back with its sign * from PageField_AutoCalcOper.
    EXPECT_EQ(rows(*first, QStringLiteral("select Id_Oper, Oper, pageName1, Procent from spPageField_AutoCalc(%1)").arg(sum)),
              QStringList{"101|*|Поле|10"});
}

// The card's rows of a page and the page journal of a period.
TEST_F(DesignTest, PageRows)
{
    newPage(*first, QStringLiteral("Page_8"), QStringLiteral("Сделки"));
    newColumn(*first, QStringLiteral("Page_8"), QStringLiteral("f_kind"), QStringLiteral("Вид"), QStringLiteral("строка"),
              QStringLiteral("Виды"));
    newColumn(*first, QStringLiteral("Page_8"), QStringLiteral("f_pic"), QStringLiteral("Фото"), QStringLiteral("строка"));
    // PostgreSQL has no automatic cast from varchar to bytea, so the change needs a using clause.
    // Null will do because the page has no rows yet.
    conn.exec(QStringLiteral("alter table page_8 alter column f_pic type bytea using null"));
    newColumn(*first, QStringLiteral("Page_8"), QStringLiteral("f_item"), QStringLiteral("Товар"), QStringLiteral("номенклатура"));
    conn.exec(QStringLiteral("alter table Contacts add column Edit1 varchar(250) default ''; "
                             "insert into Field_Name (Field, Field_Name, Guide) values ('Edit1', 'Имя', 0)"));
    const int anna = insertContact({{"Edit1", "Анна"}});
    const int ivan = insertContact({{"Edit1", "Иван"}});
    const int kind = scalar(QStringLiteral("insert into MultiGuide (FieldName, Value) values ('Виды', 'Оптом') returning id")).toInt();
    const int item = scalar(QStringLiteral("insert into nGuide (NamePos) values ('Стол') returning id")).toInt();
    // The rows get ids 1, 2 and 3 in this order: Anna's, Ivan's and one of no contact. f_kind
    // holds the id of a MultiGuide row as text, so Ivan's "не число" tests a value that is no id
    // at all.
    conn.exec(QStringLiteral(
        "insert into page_8 (id_contacts, id_user, daterecord, f_kind, f_pic, f_item) values "
        "(%1, 1, '2024-03-01 10:00:30', '%3', '\\x4142ff', %4), "
        "(%2, 1, '2024-03-02 11:00', 'не число', null, null), "
        "(null, 1, '2024-03-03 12:00', null, null, null)").arg(anna).arg(ivan).arg(kind).arg(item));
    // min(id) ties the file name to row 1, the one row that has a picture.
    conn.exec(QStringLiteral("insert into FilesAttr (TableField, TableName, NameFile, id_page) "
                             "select 'Page_8.[f_pic]', 'Page_8', 'фото.png', min(id) from page_8"));

    // Anna gets her own row and the row without a contact, highest id first. In row 1 the kind's
    // id is replaced by "Оптом", and the bytes 41 42 ff read as AB. In row 3 the missing kind,
    // picture and file name come as empty strings, but the missing item and its name stay null.
    EXPECT_EQ(rows(*first, QStringLiteral("exec SELECT_PAGES 'Page_8', :@c"), {{"c", anna}}),
              (QStringList{"3||||~|~|user", "1|Оптом|AB|фото.png|" + QString::number(item) + "|Стол|user"}));
    // Index 1 is Ivan's row, since row 3, of no contact, comes first. His "не число" must give an
    // empty kind and not an error. If the row were missing, value(1) would return an empty string
    // and the check would fail without a crash.
    EXPECT_EQ(rows(*first, QStringLiteral("exec SELECT_PAGES 'Page_8', :@c"), {{"c", ivan}}).value(1),
              QStringLiteral("2||||~|~|user"));
    // Given a name, the cursor takes it: its rows come in the round trip of
    // the call, the same rows.
    EXPECT_EQ(rows(*first, QStringLiteral("exec SELECT_PAGES 'Page_8', :@c, 'page_rows'"), {{"c", anna}}),
              rows(*first, QStringLiteral("exec SELECT_PAGES 'Page_8', :@c"), {{"c", anna}}));
    // Both statements go in one string because a cursor lives only as long as its transaction. The
    // call answers with the cursor's name and the fetch with its two rows.
    const auto sent = first->execAll(
        QStringLiteral("select SELECT_PAGES('Page_8', %1, 'page_rows'); FETCH ALL FROM page_rows").arg(anna));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]->text(0, 0), QStringLiteral("page_rows"));
    EXPECT_EQ(sent[1]->rowCount(), 2);

    auto period = [&](const QString& from, const QString& to) {
        return rows(*second, QStringLiteral("exec SELECT_PAGES2 'Page_8', 0, 'Edit1', :@b, :@e"), {{"b", from}, {"e", to}});
    };
    // Row 1, at 10:00:30, is found although the period starts at 10:00:50, so the seconds of the
    // start do not shut out a row of the same minute. The end is exclusive: row 2, at exactly
    // 11:00, is left out. The journal adds the contact's id and the asked field Edit1 to the
    // card's columns.
    EXPECT_EQ(period(QStringLiteral("2024-03-01 10:00:50"), QStringLiteral("2024-03-02 11:00")),
              QStringList{"1|Оптом|AB|фото.png|" + QString::number(item) + "|Стол|user|" + QString::number(anna) + "|Анна"});
    // Equal bounds give an empty period, even with row 2 lying exactly on them.
    EXPECT_EQ(period(QStringLiteral("2024-03-02 11:00"), QStringLiteral("2024-03-02 11:00")), QStringList());
    // The row of no contact belongs to the journal too, which makes three.
    EXPECT_EQ(period(QStringLiteral("2024-03-01"), QStringLiteral("2024-04-01")).size(), 3);
    EXPECT_EQ(rows(*second, QStringLiteral("exec SELECT_PAGES2 'Page_8', 0, 'Edit1', '2024-03-01', '2024-04-01', 'period_rows'")),
              period(QStringLiteral("2024-03-01"), QStringLiteral("2024-04-01")));
}

// A page row kept as a template and written into other rows.
TEST_F(DesignTest, PageRowTemplates)
{
    newPage(*first, QStringLiteral("Page_9"), QStringLiteral("Заказы"));
    for (const auto& [f, t] : {std::pair{"f_text", "строка"}, {"f_num", "целое число"}, {"f_when", "дата"}, {"f_kept", "строка"}})
        newColumn(*first, QStringLiteral("Page_9"), QLatin1String(f), QStringLiteral("x"), QString::fromUtf8(t));
    // The picture and the memo are added straight to the table and to PageField with the types
    // image and text, so that the template has columns it must pass over.
    conn.exec(QStringLiteral("alter table page_9 add column f_pic bytea, add column f_memo text; "
                             "insert into PageField (PageName, Field, FieldRus, StringType, DeletePages) values "
                             "('Page_9', 'f_pic', 'Фото', 'image', 0), ('Page_9', 'f_memo', 'Заметка', 'text', 0)"));
    const int src = scalar(QStringLiteral("insert into page_9 (f_text, f_num, f_when, f_kept, f_pic, f_memo) values "
                                          "('O''Brien''); drop table Contacts; --', 42, '2001-02-03 04:05', null, '\\x01', 'm') "
                                          "returning id")).toInt();
    Query(*first, QStringLiteral("exec Insert_SHBTable :@id, 'Page_9', 1")).bind("id", src).execSQL();
    // The template keeps one row a field. The date is stored as the expression getdate(), not as
    // the 2001 value, and an empty field is kept as null. f_pic and f_memo are absent although the
    // source row has both filled.
    EXPECT_EQ(rows(conn, QStringLiteral("select Field, Value from ContactPageInfoForInsert order by id")),
              (QStringList{"f_text|O'Brien'); drop table Contacts; --", "f_num|42", "f_when|getdate()", "f_kept|~"}));

    const int dest = scalar(QStringLiteral("insert into page_9 (f_text, f_num, f_when, f_kept) values "
                                           "('a', 1, '1999-01-01', 'stays') returning id")).toInt();
    Query(*second, QStringLiteral("exec Insert_Contacts_SHBTable :@id, 'Page_9', 1")).bind("id", dest).execSQL();
    // The text arrives as plain data, quote and all, and getdate() is worked out at writing time,
    // so f_when is today; the cast to date leaves the time of day out of the comparison. The
    // template's null for f_kept does not overwrite "stays".
    EXPECT_EQ(rows(conn, QStringLiteral("select f_text, f_num, f_when::date, f_kept from page_9 where id = %1").arg(dest)),
              QStringList{"O'Brien'); drop table Contacts; --|42|" + QDate::currentDate().toString(Qt::ISODate) + "|stays"});

    // A value that does not fit its column leaves the others written; a
    // retired column's template row goes.
    conn.exec(QStringLiteral("update ContactPageInfoForInsert set Value = 'много' where Field = 'f_num'; "
                             "update ContactPageInfoForInsert set Value = 'NULL' where Field = 'f_text'; "
                             "update PageField set DeletePages = 1 where Field = 'f_kept'; "
                             "update ContactPageInfoForInsert set Value = 'gone' where Field = 'f_kept'"));
    // The word NULL as a value clears f_text, unlike a real null, which leaves the target alone.
    // "много" cannot become an integer, so f_num stays 42. f_kept is now retired, so "gone" is not
    // written.
    Query(*second, QStringLiteral("exec Insert_Contacts_SHBTable :@id, 'Page_9', 1")).bind("id", dest).execSQL();
    EXPECT_EQ(rows(conn, QStringLiteral("select f_text, f_num, f_kept from page_9 where id = %1").arg(dest)),
              QStringList{"~|42|stays"});
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ContactPageInfoForInsert where Field = 'f_kept'")).toInt(), 0);
}

// New pages and new columns get numbers nobody else gets, also when two
// administrators ask at the same time; a page and a column are made whole or
// not at all.
TEST_F(DesignTest, PageAndColumnNumbersAreReserved)
{
    // Number is an output parameter, so it can be read only after execSQL has run.
    auto pageNumber = [](db::Connection& c) {
        Query q(c, QStringLiteral("exec PageNumber :@Number output"));
        q.execSQL();
        return q.paramValue(QStringLiteral("Number")).toInt();
    };
    const int a = pageNumber(*first);
    const int b = pageNumber(*second);
    EXPECT_NE(a, b);
    // A number whose table exists already is skipped.
    conn.exec(QStringLiteral("create table pageforcont%1 (id integer)").arg(b + 1));
    // The table made above takes the number right after b, so the next number given has to jump
    // past it.
    EXPECT_GT(pageNumber(*first), b + 1);

    conn.exec(QStringLiteral("insert into field_type (Field_Type_Sql, Field_Type_Name) values "
                             "('int', 'целое число'), ('1', 'справочник')"));
    const struct {
        db::Connection* by;
        int number;
    } makers[] = {{first.get(), a}, {second.get(), b}};
    // Each user builds the page whose number was reserved on that user's own connection.
    for (const auto& m : makers) {
        const QString page = QStringLiteral("PageForCont%1").arg(m.number);
        int field = 0;
        for (const char* type : {"целое число", "справочник", "номенклатура", "нет такого"}) {
            // Here the fields are recorded before newPage makes the page, the reverse of the other
            // tests. The finished table must still have the four base columns first and then 1 to
            // 4 in order.
            Query f(*m.by, QStringLiteral("exec INSERT_PAGE_FIELD :@f, 'x', :@p, :@t, ''"));
            f.setParam(QStringLiteral("f"), QString::number(++field));
            f.setParam(QStringLiteral("p"), page);
            f.setParam(QStringLiteral("t"), QString::fromUtf8(type));
            f.execSQL();
        }
        newPage(*m.by, page, QStringLiteral("Страница %1").arg(m.number));
        EXPECT_EQ(rows(conn, QStringLiteral("select column_name, data_type from information_schema.columns "
                                            "where table_name = :@t order by ordinal_position"),
                       {{"t", page.toLower()}}),
                  (QStringList{"id|integer", "id_contacts|integer", "id_user|integer", "daterecord|timestamp without time zone",
                               "1|integer", "2|character varying", "3|bigint", "4|character varying"}));
        EXPECT_EQ(scalarOn(conn, QStringLiteral("select StringType from PageField where PageName = :@p and Field = '3'"),
                           {{"p", page}}).toString(),
                  QStringLiteral("bigint"));
    }

    // Column numbers: above every number the page had, deleted ones included,
    // and never twice.
    const QString page = QStringLiteral("PageForCont%1").arg(a);
    // With column 4 retired the highest live number is 3, yet the next one must be 5, because a
    // retired column still holds its number.
    conn.exec(QStringLiteral("update PageField set DeletePages = 1 where PageName = '%1' and Field = '4'").arg(page));
    // The procedure returns the first number of a block of count numbers and reserves the whole
    // block.
    auto newColumnNumber = [&](db::Connection& c, int count) {
        Query q(c, QStringLiteral("exec SELECT_NEWPAGECOLUMN :@n, :@Number output, :@k"));
        q.setParam(QStringLiteral("n"), page);
        q.setParam(QStringLiteral("k"), count);
        q.execSQL();
        return q.paramValue(QStringLiteral("Number")).toInt();
    };
    EXPECT_EQ(newColumnNumber(*first, 1), 5);
    // Asking for three from 6 reserves 6, 7 and 8, so the next call gets 9. No column was made
    // with any of these numbers, so the reservation alone must hold them.
    EXPECT_EQ(newColumnNumber(*second, 3), 6);
    EXPECT_EQ(newColumnNumber(*first, 1), 9);

    // A column whose number is taken leaves nothing behind.
    newColumn(*first, page, QStringLiteral("9"), QStringLiteral("Девятая"), QStringLiteral("целое число"));
    EXPECT_THROW(newColumn(*second, page, QStringLiteral("9"), QStringLiteral("Снова"), QStringLiteral("целое число")),
                 db::DbError);
    // The failed second call must not leave its PageField row behind: only the first caption is
    // there.
    EXPECT_EQ(rows(conn, QStringLiteral("select FieldRus from PageField where PageName = :@p and Field = '9'"), {{"p", page}}),
              QStringList{"Девятая"});
}

// A page table is indexed for its reads, one contact's rows and a period's
// rows: a new page when it is made, a page made before by the upgrade, which
// run again adds nothing. One contact's rows of a large page are read through
// the index.
TEST_F(DesignTest, PageTablesAreIndexedForTheirReads)
{
    // Gives the first column of each index on the table, one entry an index, so an index made
    // twice would show as a repeated name. to_regclass yields null for an unknown table, which
    // gives an empty list instead of an error.
    const auto leadingColumns = [&](const QString& table) {
        return rows(conn, QStringLiteral("select a.attname from pg_index i join pg_attribute a "
                                         "on a.attrelid = i.indrelid and a.attnum = i.indkey[0] "
                                         "where i.indrelid = to_regclass(:@t) order by 1"),
                    {{"t", table}});
    };
    const QStringList indexed{"daterecord", "id", "id_contacts"};

    newPage(*first, QStringLiteral("BigPage"), QStringLiteral("Большая"));
    EXPECT_EQ(leadingColumns(QStringLiteral("bigpage")), indexed);

    // A page made before the indexes were, and a page without a record date.
    conn.exec(QStringLiteral("create table oldpage (id integer generated by default as identity primary key, "
                             "id_contacts integer, id_user integer, daterecord timestamp)"));
    conn.exec(QStringLiteral("create table handpage (id integer primary key, id_contacts integer)"));
    // The leading space and mixed case in " handPAGE" check that the upgrade still finds the table
    // handpage. That table has no daterecord, so the upgrade must skip the date index without
    // reporting a failure.
    conn.exec(QStringLiteral("insert into PageName (Name, NameRus, ImageInt, bitJourn, DeletePages) "
                             "values ('OldPage', 'Старая', 0, 0, 0), (' handPAGE', 'Ручная', 0, 0, 0)"));
    QList<schema::Step> steps;
    for (const schema::Step& st : schema::upgradeSteps())
        if (QStringList{"E490", "E491", "E492"}.contains(st.id))
            steps << st;
    // The steps are picked by id, so a renamed or dropped one would silently go untested without
    // this count.
    ASSERT_EQ(steps.size(), 3);
    // The second run meets tables that are already indexed and must leave the same lists, with no
    // failures.
    for (int run = 0; run < 2; ++run) {
        schema::UpgradeRunner upgrade(conn);
        const schema::RunResult r = upgrade.run(steps);
        ASSERT_TRUE(r.ok()) << r.stepId.toStdString() << ": " << r.error.toStdString();
        EXPECT_EQ(upgrade.failures(), QStringList());
        EXPECT_EQ(leadingColumns(QStringLiteral("oldpage")), indexed);
        EXPECT_EQ(leadingColumns(QStringLiteral("handpage")), (QStringList{"id", "id_contacts"}));
        EXPECT_EQ(leadingColumns(QStringLiteral("bigpage")), indexed);
    }

    // 200,000 rows of 20,000 contacts, one of them (17) with 2,000 rows
    // spread over the page; before them the 40,000 rows of contact 20001 (the
    // lowest ids), after them the 40,000 of contact 20002 (the highest), and
    // three rows of no contact among them. One contact's rows, as the card
    // reads them, come through the contact's index, a period's through the
    // date's.
    conn.exec(QStringLiteral("insert into bigpage (id_contacts, id_user, daterecord) "
                             "select 20001, 1, timestamp '2019-01-01' + n * interval '1 minute' "
                             "from generate_series(1, 40000) n"));
    // Every hundredth n goes to contact 17, which is 200,000 / 100 = 2,000 rows, and n % 20000
    // adds ten more (17, 20017 and so on). The null case hits n = 1, 70001 and 140001. The
    // hundreds are tested first, so n % 20000 never yields 0 as a contact.
    conn.exec(QStringLiteral("insert into bigpage (id_contacts, id_user, daterecord) "
                             "select case when n % 100 = 0 then 17 when n % 70000 = 1 then null else n % 20000 end, 1, "
                             "timestamp '2020-01-01' + n * interval '1 minute' "
                             "from generate_series(1, 200000) n"));
    conn.exec(QStringLiteral("insert into bigpage (id_contacts, id_user, daterecord) "
                             "select 20002, 1, timestamp '2021-01-01' + n * interval '1 minute' "
                             "from generate_series(1, 40000) n"));
    // The planner chooses by its statistics, so they must be fresh after the bulk inserts or the
    // plans below would rest on guesses.
    conn.exec(QStringLiteral("analyze bigpage"));
    // SELECT_PAGES as the card calls it, through its cursor: the rows of the
    // contact and those of no contact, newest first, found through the
    // contact's index; not one row of the page read by its key or by a scan
    // of the whole table, wherever the contact's rows lie. The server's
    // counts of this session's reads are taken before and after within one
    // transaction (it reports them between transactions).
    const auto reads = [&] {
        // These functions count only what the current transaction of this session has read. For a
        // table numscans means sequential scans, for an index it means index scans.
        const QStringList counts = rows(conn, QStringLiteral(
            "select pg_stat_get_xact_numscans('bigpage'::regclass) as whole, "
            "pg_stat_get_xact_tuples_returned('bigpage_pkey'::regclass) as by_key, "
            "pg_stat_get_xact_numscans('bigpage_id_contacts_idx'::regclass) as by_contact")).value(0).split(QLatin1Char('|'));
        return std::array<qint64, 3>{counts.value(0).toLongLong(), counts.value(1).toLongLong(),
                                     counts.value(2).toLongLong()};
    };
    for (const int contact : {20001, 17, 20002}) {
        // The expected ids are read before the first count is taken, so this query's own scans do
        // not enter the difference.
        const QStringList expected = rows(conn, QStringLiteral("select id from bigpage where id_contacts = :@c "
                                                               "or id_contacts is null order by id desc"),
                                          {{"c", contact}});
        // Both the cursor and the counts last only within a transaction, so the two counts and the
        // call between them share this one.
        db::Transaction tx(conn);
        const std::array<qint64, 3> before = reads();
        QStringList ids;
        for (const QString& row : rows(conn, QStringLiteral("select SELECT_PAGES('BigPage', %1, 'page_rows'); "
                                                            "FETCH ALL FROM page_rows").arg(contact)))
            ids << row.section(QLatin1Char('|'), 0, 0);
        const std::array<qint64, 3> after = reads();
        EXPECT_EQ(ids, expected) << contact;
        EXPECT_EQ(after[0] - before[0], 0) << "contact " << contact << ": scans of the whole table";
        EXPECT_EQ(after[1] - before[1], 0) << "contact " << contact << ": rows read by the page's key";
        EXPECT_GT(after[2] - before[2], 0) << "contact " << contact << ": scans of the contact's index";
    }
    const auto plan = [&](const QString& sql) {
        return rows(conn, QStringLiteral("explain ") + sql).join(QLatin1Char('\n'));
    };
    const QString contact = plan(QStringLiteral("select * from bigpage p where p.id_contacts = 17 "
                                                "or p.id_contacts is null order by p.id desc"));
    // EXPLAIN writes "Bitmap Index Scan on" before an index name but "Index Scan using" for a
    // plain index scan, so this text matches the bitmap form. That form can join the two lookups,
    // contact 17 and null, from one index.
    EXPECT_TRUE(contact.contains(QStringLiteral("Index Scan on bigpage_id_contacts_idx"))) << contact.toStdString();
    EXPECT_FALSE(contact.contains(QStringLiteral("Seq Scan"))) << contact.toStdString();
    // A month's rows (the all-rows mode, the page journal) come through
    // SELECT_PAGES2's cursor, planned with its routine's own settings: a
    // cursor planned for its first rows would walk the whole page backwards
    // by its key instead.
    const struct {
        const char* routine;
        const char* where;
        const char* index;
    } cursors[] = {
        {"select_pages2", "p.daterecord >= '2020-02-01' and p.daterecord < '2020-03-01'", "bigpage_daterecord_idx"},
    };
    for (const auto& read : cursors) {
        db::Transaction tx(conn);
        // proconfig holds the routine's settings as name=value strings. Each is split at the
        // equals sign and set with true as the last argument, which limits it to this transaction,
        // so the cursor below is planned as inside the routine and later plans are not affected.
        for (const QString& setting : rows(conn, QStringLiteral("select unnest(proconfig) from pg_proc "
                                                                "where proname = '%1'").arg(QLatin1String(read.routine))))
            scalarOn(conn, QStringLiteral("select set_config(split_part(:@s, '=', 1), split_part(:@s, '=', 2), true)"),
                     {{"s", setting}});
        // February 2020 covers 29 * 1440 = 41,760 of the 280,000 rows, one a minute. The order by
        // id is what makes a walk along the key tempting.
        const QString cursor = plan(QStringLiteral("declare c cursor for select * from bigpage p where %1 "
                                                   "order by p.id desc").arg(QLatin1String(read.where)));
        EXPECT_TRUE(cursor.contains(QLatin1String(read.index))) << read.routine << ": " << cursor.toStdString();
        EXPECT_FALSE(cursor.contains(QStringLiteral("bigpage_pkey"))) << read.routine << ": " << cursor.toStdString();
    }
    // One day is 1,440 rows, and this query is planned with the session's ordinary settings.
    const QString period = plan(QStringLiteral("select * from bigpage p where p.daterecord >= '2020-02-01' "
                                               "and p.daterecord < '2020-02-02' order by p.id desc"));
    EXPECT_TRUE(period.contains(QStringLiteral("bigpage_daterecord_idx"))) << period.toStdString();
    EXPECT_FALSE(period.contains(QStringLiteral("Seq Scan"))) << period.toStdString();
}

// A page table leaves half of each heap page free for its rows' new
// versions: a new page's table, and a page's table made before by the
// upgrade, which run again changes nothing; a table that is no page keeps
// its own layout.
TEST_F(DesignTest, PageTablesLeaveRoomForNewRowVersions)
{
    // A table without storage options has null reloptions, which becomes an empty string, while an
    // unknown table gives no row at all. The two cases therefore stay distinct.
    const auto options = [&](const QString& table) {
        return rows(conn, QStringLiteral("select coalesce(array_to_string(reloptions, ','), '') from pg_class "
                                         "where oid = to_regclass(:@t)"),
                    {{"t", table}});
    };
    const QStringList halfFree{"fillfactor=50"};
    newPage(*first, QStringLiteral("RoomyPage"), QStringLiteral("Просторная"));
    // Checked before any upgrade step runs, so the setting must come from making the page.
    EXPECT_EQ(options(QStringLiteral("roomypage")), halfFree);

    conn.exec(QStringLiteral("create table olderpage (id integer generated by default as identity primary key, "
                             "id_contacts integer, id_user integer, daterecord timestamp)"));
    conn.exec(QStringLiteral("create table notapage (id integer primary key)"));
    // Only olderpage is registered, again with a space and mixed case in its name. notapage has no
    // PageName row, and that alone marks it as no page.
    conn.exec(QStringLiteral("insert into PageName (Name, NameRus, ImageInt, bitJourn, DeletePages) "
                             "values (' OlderPAGE', 'Прежняя', 0, 0, 0)"));
    QList<schema::Step> steps;
    for (const schema::Step& st : schema::upgradeSteps())
        if (QStringList{"E721", "E722"}.contains(st.id))
            steps << st;
    ASSERT_EQ(steps.size(), 2);
    for (int run = 0; run < 2; ++run) {
        schema::UpgradeRunner upgrade(conn);
        const schema::RunResult r = upgrade.run(steps);
        ASSERT_TRUE(r.ok()) << r.stepId.toStdString() << ": " << r.error.toStdString();
        EXPECT_EQ(upgrade.failures(), QStringList());
        EXPECT_EQ(options(QStringLiteral("olderpage")), halfFree);
        EXPECT_EQ(options(QStringLiteral("roomypage")), halfFree);
        // One row with an empty string means the table is there and has no options set.
        EXPECT_EQ(options(QStringLiteral("notapage")), QStringList{QString()});
    }
}
