#include "tests/procedures/ProceduresFixture.h"

#include "platform/db/ResultModel.h"

#include <QSet>
#include <QThread>

namespace {

// The contacts of a result, "id_contacts/id_tree" per row, in result order.
QStringList hits(db::Query& q)
{
    QStringList out;
    for (q.first(); !q.eof(); q.next())
        out << QStringLiteral("%1/%2").arg(q.fieldByName("id_contacts").toInt()).arg(q.fieldByName("id_tree").toInt());
    return out;
}

// Every row of a result, each a line of its columns' texts, in result order.
QStringList lines(const db::ResultSet& r)
{
    QStringList out;
    for (int row = 0; row < r.rowCount(); ++row) {
        QStringList line;
        for (int c = 0; c < r.columnCount(); ++c)
            line << r.columnNames().value(c) + QLatin1Char('=') + (r.isNull(row, c) ? QStringLiteral("-") : r.text(row, c));
        out << line.join(QLatin1Char(' '));
    }
    return out;
}

// The all-field search of `user` on `conn` read whole, and read as a cursor
// held past its transaction a row at a time (each row a block of its own):
// the two as lines.
QPair<QStringList, QStringList> wholeAndInBlocks(db::Connection& conn, int user, const QString& value)
{
    db::Query whole(conn, QStringLiteral("exec SELECT_FULLFIND :@u, :@v"));
    whole.setParam(QStringLiteral("u"), user);
    whole.setParam(QStringLiteral("v"), value);
    whole.open();
    db::HeldCursor cursor(conn);
    QStringList blocks;
    for (db::ResultPtr block = cursor.openDeclared(QStringLiteral("select SELECT_FULLFIND(:@u, :@v, false, '%1')")
                                                       .arg(db::HeldCursor::cursorName()),
                                                   {{QStringLiteral("u"), user}, {QStringLiteral("v"), value}}, 1);
         block && block->rowCount() > 0; block = cursor.next())
        blocks << lines(*block);
    cursor.close();
    return {lines(*whole.result()), blocks};
}

} // namespace

// Contacts with a text, a number, a date and a guide field on user 1's card,
// each in the root folder.
class Search : public ProceduresTest {
protected:
    void SetUp() override
    {
        ProceduresTest::SetUp();
        addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
        addField("Edit2", "double precision NOT NULL DEFAULT 0", "Сумма");
        addField("Edit3", "varchar(250) NOT NULL DEFAULT ''", "Город", true);
        addField("DateEdit1", "timestamp NOT NULL DEFAULT '1900-01-01'", "Дата");
        addField("Image1", "bytea", "Фото");
        addElement("Edit", 1, "Edit1");
        addElement("Edit", 2, "Edit2");
        const int guideEl = addElement("Edit", 3, "Edit3");
        run(QStringLiteral("update contacts_design set ShowButton = 1 where id = %1").arg(guideEl));
        addElement("DateEdit", 4, "DateEdit1");
        addElement("Edit", 5, "Image1");
        run("insert into MultiGuide (id, FieldName, Value) values (501, 'Edit3', 'Москва'), (502, 'Edit3', 'Тверь')");
    }

    int contact(const QString& name, double sum = 0, const QString& city = QString())
    {
        const int id = insertContact({{"Edit1", name}, {"Edit2", sum}, {"Edit3", city}});
        link(id, 1);
        return id;
    }
    void link(int idContacts, int idTree)
    {
        run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)").arg(idTree).arg(idContacts));
    }
    int folder(const QString& name)
    {
        return scalar(QStringLiteral("insert into tree (name, id_parent, id_user) values ('%1', 1, 1) returning id_tree")
                          .arg(name))
            .toInt();
    }
    QSet<int> found(const QString& statement, const QVariantMap& params) { return found(conn, statement, params); }
    QSet<int> found(db::Connection& c, const QString& statement, const QVariantMap& params)
    {
        db::Query q(c, statement);
        for (auto it = params.begin(); it != params.end(); ++it)
            q.setParam(it.key(), it.value());
        q.open();
        QSet<int> ids;
        for (; !q.eof(); q.next())
            ids << q.fieldByName("id_contacts").toInt();
        return ids;
    }
    QSet<int> contactsFull(int user, const QString& field, const QString& value, bool guide = false)
    {
        return found("exec SELECT_CONTACTSFULL :@id_user, :@Field, :@Value, :@Guide",
                     {{"id_user", user}, {"Field", field}, {"Value", value}, {"Guide", guide}});
    }
    QSet<int> fullFind(int user, const QString& value)
    {
        return found("exec SELECT_FULLFIND :@id_user, :@Value", {{"id_user", user}, {"Value", value}});
    }
    QSet<int> uniqueFull(const QString& field, const QString& value, bool guide = false)
    {
        return found("exec SELECT_CONTACTSUNIQUEFULL 1, :@Field, :@Value, :@Guide",
                     {{"Field", field}, {"Value", value}, {"Guide", guide}});
    }
    // Drops the indexes the contacts grid sorts text fields by. The plan
    // checks keep the server off the table (it is too small to be read
    // otherwise), and a whole pass over one of those indexes would then
    // stand in for the pass over the table that a big table gets.
    void dropSortIndexes()
    {
        db::Query q(conn, "select string_agg(indexname, ', ') as names from pg_indexes "
                          "where tablename = 'contacts' and indexname like 'contacts_order_%'");
        q.open();
        const QString names = q.fieldByName("names").toString();
        if (!names.isEmpty())
            run("drop index " + names);
    }
};

// The masks of a field search, letter case, trailing blanks, Cyrillic, and
// texts with apostrophes or SQL in them, through the one-field, the key-only
// and the all-field search alike.
TEST_F(Search, MasksMatchAsTheUserTypesThem)
{
    const int abc = contact("abc");
    const int xab = contact("xab");
    const int ab = contact("AB  ");
    const int ivanov = contact("Иванов");
    const int obrien = contact("O'Brien");
    const int pct = contact("100%_x\\");
    struct Case {
        const char* value;
        QSet<int> full;      // SELECT_CONTACTSFULL: "*" at an end means LIKE, else equality
        QSet<int> anyField;  // SELECT_FULLFIND and SELECT_CONTACTSUNIQUEFULL: always LIKE
    };
    const Case cases[] = {
        {"*ab*", {abc, xab, ab}, {abc, xab, ab}},
        {"ab", {ab}, {ab}},
        {"*ab", {xab, ab}, {xab, ab}},
        {"ab*", {abc, ab}, {abc, ab}},
        {"иВАНОВ", {ivanov}, {ivanov}},
        {"*ВАН*", {ivanov}, {ivanov}},
        {"o'brien", {obrien}, {obrien}},
        {"x' OR '1'='1", {}, {}},
        {"'; DROP TABLE Contacts; --", {}, {}},
        {"100%_x\\", {pct}, {pct}},          // "%", "_" and a backslash are characters
        {"*0!_*", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(contactsFull(1, "Edit1", c.value), c.full);
        EXPECT_EQ(uniqueFull("Edit1", c.value), c.anyField);
        EXPECT_EQ(fullFind(1, c.value), c.anyField);
    }
    EXPECT_EQ(count("select count(*) from Contacts"), 6);
}

// Numbers are searched as users type them (a comma or a point, no rounding),
// guide fields through the guide value's text; the all-field result shows
// every searchable field (a guide field as "#" + field) and numbers the rows
// from 0.
TEST_F(Search, NumbersAndGuidesAreSearchedThroughTheirText)
{
    const int a = contact("a", 12.6, "501");
    const int b = contact("b", 7, "502");
    EXPECT_EQ(fullFind(1, "12,6"), QSet<int>{a});
    EXPECT_EQ(fullFind(1, "12.6"), QSet<int>{a});
    EXPECT_EQ(fullFind(1, "13"), QSet<int>{});
    EXPECT_EQ(uniqueFull("Edit2", "12,6"), QSet<int>{a});
    EXPECT_EQ(uniqueFull("Edit2", "13"), QSet<int>{});
    EXPECT_EQ(fullFind(1, "*ТВЕР*"), QSet<int>{b});
    EXPECT_EQ(uniqueFull("Edit3", "москва", true), QSet<int>{a});
    EXPECT_EQ(uniqueFull("Edit3", "501", false), QSet<int>{a});
    EXPECT_EQ(contactsFull(1, "Edit3", "тверь", true), QSet<int>{b});
    EXPECT_EQ(contactsFull(1, "Edit2", "7"), QSet<int>{b});

    db::Query q(conn, "exec SELECT_FULLFIND 1, '*'");
    q.open();
    ASSERT_EQ(q.recordCount(), 2);
    // Caption order: Город, Дата, Имя, Сумма.
    EXPECT_EQ(q.fieldNames(), (QStringList{"#Edit3", "DateEdit1", "Edit1", "Edit2", "id", "id_key", "id_contacts",
                                           "id_tree"}));
    EXPECT_EQ(q.value(0, "id").toInt(), 0);
    EXPECT_EQ(q.value(1, "id").toInt(), 1);
    EXPECT_EQ(q.value(0, "#Edit3").toString(), "Москва");

    // SELECT_StandartFind lists the picture column too.
    db::Query s(conn, "exec SELECT_StandartFind 1, '*'");
    s.open();
    EXPECT_TRUE(s.fieldExists("Image1"));
    EXPECT_EQ(s.recordCount(), 2);

    // The one-field search: guide texts of the card, then the keys, then the contact.
    db::Query f(conn, "exec SELECT_CONTACTSFULL 1, 'Edit1', 'a', 0");
    f.open();
    ASSERT_EQ(f.recordCount(), 1);
    EXPECT_EQ(f.fieldNames().mid(0, 5), (QStringList{"#Edit3", "id_key", "id_contacts", "id_tree", "id_contacts"}));
    EXPECT_EQ(f.fieldByName("#Edit3").toString(), "Москва");
    EXPECT_EQ(f.fieldByName("Edit1").toString(), "a");
}

// The all-field search's rows come in the order of the contacts and their
// folders, numbered from 0, each with its own guide text; a guide field's
// text stays right beside a field whose name the routine could take for
// the guide's key.
TEST_F(Search, RowsInTheOrderOfContactsAndFolders)
{
    addField("guide1", "varchar(250) NOT NULL DEFAULT ''", "Ключ");
    addElement("Edit", 6, "guide1");
    const int second = folder("Вторая");
    const int a = contact("искомый a", 0, "502");
    const int b = contact("искомый b", 0, "501");
    link(a, second);
    run(QStringLiteral("update Contacts set guide1 = 'свой ' || id_contacts"));

    db::Query q(conn, "exec SELECT_FULLFIND 1, '*искомый*'");
    q.open();
    QStringList rows;
    for (; !q.eof(); q.next())
        rows << QStringLiteral("%1 %2/%3 %4 %5").arg(q.fieldByName("id").toInt()).arg(q.fieldByName("id_contacts").toInt())
                    .arg(q.fieldByName("id_tree").toInt()).arg(q.fieldByName("#Edit3").toString(),
                                                               q.fieldByName("guide1").toString());
    EXPECT_EQ(rows, (QStringList{QStringLiteral("0 %1/1 Тверь свой %1").arg(a),
                                 QStringLiteral("1 %1/%2 Тверь свой %1").arg(a).arg(second),
                                 QStringLiteral("2 %1/1 Москва свой %1").arg(b)}));
    // Read a block at a time, the same rows and values in the same order.
    const auto [whole, inBlocks] = wholeAndInBlocks(conn, 1, QStringLiteral("*искомый*"));
    EXPECT_EQ(whole.size(), 3);
    EXPECT_EQ(inBlocks, whole);

    // The rows asked for directly, the guide field first.
    conn.beginTrans();
    const QString cursor = scalar(QStringLiteral("select ContactSearchRows(array['Edit3', 'guide1'], array[1, 0], "
                                                 "'свой %1', 1)::text").arg(b)).toString();
    db::Query rowsOfB(conn, QStringLiteral("FETCH ALL FROM \"%1\"").arg(cursor));
    rowsOfB.open();
    ASSERT_EQ(rowsOfB.recordCount(), 1);
    EXPECT_EQ(rowsOfB.fieldByName("#Edit3").toString(), "Москва");
    EXPECT_EQ(rowsOfB.fieldByName("guide1").toString(), QStringLiteral("свой %1").arg(b));
    conn.commitTrans();
}

// A date the card saved is found by its date, typed as the user types it, and
// its journal text is the server's default date text.
TEST_F(Search, ADateSavedByTheCardIsFoundByItsDate)
{
    const int id = contact("a");
    const int other = contact("b");
    run(QStringLiteral("select UPDATE_EDIT_Date(2010, 3, 5, 0, 0, 0, 0, 'DateEdit4', %1, 1)").arg(id));
    run(QStringLiteral("select UPDATE_EDIT_Date(2011, 12, 25, 14, 7, 0, 0, 'DateEdit4', %1, 1)").arg(other));
    EXPECT_EQ(journal(id, "DateEdit1"), QStringList{"0:0 -> Mar  5 2010 12:00AM"});
    EXPECT_EQ(journal(other, "DateEdit1"), QStringList{"0:0 -> Dec 25 2011  2:07PM"});

    struct Case { const char* value; QSet<int> expected; };
    const Case cases[] = {
        {"05.03.2010", {id}},
        {"*05.03.2010*", {id}},
        {"*25.12.2011*", {other}},         // a date typed is the whole day
        {"Mar  5 2010 12:00AM", {}},       // no date as users type one: the field's search refuses it
        {"*14:07", {other}},               // not a date: the date's text, day first
        {"*2:07PM", {}},
        {"*2011*", {other}},
        {"today", {}},
    };
    // The session's date style never decides how a typed date reads.
    for (const char* style : {"ISO, DMY", "ISO, MDY"}) {
        run(QStringLiteral("set DateStyle = '%1'").arg(QLatin1String(style)));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.value) + " " + style);
            EXPECT_EQ(uniqueFull("DateEdit1", c.value), c.expected);
            EXPECT_EQ(fullFind(1, c.value), c.expected);
        }
        // The one-field search compares a date with a date (the whole day); a
        // text that is no date is refused, naming the field and the value.
        EXPECT_EQ(contactsFull(1, "DateEdit1", "05.03.2010"), QSet<int>{id}) << style;
        EXPECT_EQ(failureOf([&] { contactsFull(1, "DateEdit1", "не дата"); }), "TXV01");
    }

    // A contact stored as the user's template keeps the same text.
    run(QStringLiteral("select Insert_SHB(%1, 1)").arg(other));
    EXPECT_EQ(scalar("select Value from ContactInfoForInsert where id_user = 1 and Field = 'DateEdit1'").toString(),
              "Dec 25 2011  2:07PM");
}

// Field names come only from the dictionary: any other name, or a column
// dropped meanwhile, gives the row (0, 0, 0); the all-field search drops it.
TEST_F(Search, AFieldThatIsNoDictionaryColumnGivesTheEmptyRow)
{
    contact("a");
    run("ALTER TABLE Contacts ADD COLUMN Secret varchar(50) DEFAULT 'a'");
    for (const char* field : {"Secret", "Edit1) OR (1=1", "NoSuchField"}) {
        SCOPED_TRACE(field);
        db::Query q(conn, "exec SELECT_CONTACTSFULL 1, :@f, 'a', 0");
        q.setParam("f", field);
        q.open();
        EXPECT_EQ(hits(q), QStringList{"0/0"});
        db::Query u(conn, "exec SELECT_CONTACTSUNIQUEFULL 1, :@f, 'a', 0");
        u.setParam("f", field);
        u.open();
        EXPECT_EQ(hits(u), QStringList{"0/0"});
    }
    run("ALTER TABLE Contacts DROP COLUMN Edit2");
    EXPECT_EQ(fullFind(1, "a").size(), 1);
}

// The searchable fields: pictures left out, numbered without gaps, OnlyRead 0
// for administrators and the strictest mark of the roles for others; no
// field at all gives the contact number.
TEST_F(Search, SearchableFieldsFollowTheCardAndTheRoles)
{
    const int reader = addUser("reader", {5, 6});
    for (const char* f : {"Edit1", "Edit2", "Edit3", "DateEdit1", "Image1"})
        addElement(QString(f).startsWith("Date") ? "DateEdit" : "Edit", 10, f, reader);
    const int edit1 = scalar("select id from Field_Name where Field = 'Edit1'").toInt();
    const int edit2 = scalar("select id from Field_Name where Field = 'Edit2'").toInt();
    run(QStringLiteral("insert into tColumnRole (id_role, id_column, OnlyRead) values (5, %1, 0), (6, %1, 1), (5, %2, 0)")
            .arg(edit1).arg(edit2));
    run(QStringLiteral("insert into tColumnRole (id_role, id_column, OnlyRead) values (1, %1, 1)").arg(edit1));

    auto rows = [&](int user) {
        db::Query q(conn, "exec SELECT_FIND_FIELD :@id_user");
        q.setParam("id_user", user);
        q.open();
        QStringList out;
        for (; !q.eof(); q.next())
            out << QStringLiteral("%1 %2 %3 %4").arg(q.fieldByName("key").toInt()).arg(q.fieldByName("Field").toString(),
                                                                                        q.fieldByName("Guide").toString(),
                                                                                        q.fieldByName("OnlyRead").toString());
        return out;
    };
    // Caption order: Город, Дата, Имя, Сумма (Фото is a picture).
    EXPECT_EQ(rows(1), (QStringList{"0 Edit3 1 0", "1 DateEdit1 0 0", "2 Edit1 0 0", "3 Edit2 0 0"}));
    EXPECT_EQ(rows(reader), (QStringList{"0 Edit1 0 1", "1 Edit2 0 0"}));
    const int nobody = addUser("nobody", {7});
    EXPECT_EQ(rows(nobody), QStringList{"0 id_contacts 0 0"});
}

// The administrator's list of searchable fields: every field visible while
// StandartFind is empty, then only those it marks, by field and level.
TEST_F(Search, TheAdministratorsFieldListFollowsStandartFind)
{
    run("insert into Contacts_AdditionalInfoDesign (id, intLevel, Field, CurName, GuideName) values "
        "(1, 0, 'Name', 'Адрес', NULL), (2, 1, 'Name', 'Квартира', 'Тип')");
    auto rows = [&] {
        db::Query q(conn, "exec Select_StandartFindAdm");
        q.open();
        QStringList out;
        for (; !q.eof(); q.next())
            out << QStringLiteral("%1 %2 %3 %4 %5").arg(q.fieldByName("id").toInt()).arg(q.fieldByName("CurName").toString(),
                                                                                         q.fieldByName("GuideName").toString(),
                                                                                         q.fieldByName("F").toString(),
                                                                                         q.fieldByName("Visible").toString());
        return out;
    };
    EXPECT_EQ(rows(), (QStringList{"1 Адрес  10 1", "2 Город Edit3 00 1", "3 Дата  00 1", "4 Имя  00 1",
                                   "5 Квартира Тип 11 1", "6 Сумма  00 1", "7 Фото  00 1", "8 №  00 1"}));
    run("insert into StandartFind (FieldName, Type, intLevel, Visible) values ('Name', 1, 1, 1), ('Edit1', 0, 0, 1), "
        "('Edit2', 0, 0, 0)");
    EXPECT_EQ(rows(), (QStringList{"1 Адрес  10 0", "2 Город Edit3 00 0", "3 Дата  00 0", "4 Имя  00 1",
                                   "5 Квартира Тип 11 1", "6 Сумма  00 0", "7 Фото  00 0", "8 №  00 0"}));
}

// Two folder rules: the field searches drop only folders that the user's
// roles deny (rows for his roles, none allowing); the page and linked-table
// searches and SelectDenTree keep only folders that one of his roles allows
// or that nobody has rows for.
TEST_F(Search, FolderRulesForRolesAndTheirFolderRows)
{
    const int user = addUser("u", {5, 6});
    addElement("Edit", 10, "Edit1", user);
    run("insert into tColumnRole (id_role, id_column) select 5, id from Field_Name where Field = 'Edit1'");
    run("CREATE TABLE PageCalls (id integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, id_contacts integer, "
        "Note varchar(250));"
        "INSERT INTO PageName (Name, NameRus, DeletePages) VALUES ('PageCalls', 'Звонки', 0);"
        "INSERT INTO PageField (PageName, Field, FieldRus, StringType, DeletePages) "
        "VALUES ('PageCalls', 'Note', 'Заметка', 'varchar', 0)");
    struct Case {
        const char* rows;        // tTreeDen rows of the folder: role:den
        bool fieldSearch;        // SELECT_FULLFIND / SELECT_CONTACTSFULL show the second link
        bool pageSearch;         // SELECT_PAGES_FIND / SELECT_PAGES_LINKGRID / SelectDenTree show it
    };
    const Case cases[] = {
        {"", true, true},
        {"5:0", false, false},
        {"5:0 6:1", true, true},
        {"5:0 6:0", false, false},
        {"7:0", true, false},
        {"7:1", true, false},
        {"5:1", true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        const QString name = QStringLiteral("zz%1").arg(++n);
        // The contact stands in the root folder (open to role 5) and in the folder under test.
        run("insert into tTreeDen (id_role, id_tree, Den) values (5, 1, 1)");
        const int id = contact(name);
        const int f = folder(name);
        link(id, f);
        for (const QString& r : QString(c.rows).split(' ', Qt::SkipEmptyParts))
            run(QStringLiteral("insert into tTreeDen (id_role, id_tree, Den) values (%1, %2, %3)")
                    .arg(r.section(':', 0, 0), QString::number(f), r.section(':', 1, 1)));
        run(QStringLiteral("insert into PageCalls (id_contacts, Note) values (%1, '%2')").arg(id).arg(name));
        run(QStringLiteral("insert into Contacts_AdditionalInfo (id_parent, name, id_contacts) values (0, '%1', %2)")
                .arg(name).arg(id));
        const QStringList both{QStringLiteral("%1/1").arg(id), QStringLiteral("%1/%2").arg(id).arg(f)};
        const QStringList rootOnly{QStringLiteral("%1/1").arg(id)};

        db::Query ff(conn, QStringLiteral("exec SELECT_FULLFIND %1, '%2'").arg(user).arg(name));
        ff.open();
        EXPECT_EQ(hits(ff), c.fieldSearch ? both : rootOnly);
        db::Query cf(conn, QStringLiteral("exec SELECT_CONTACTSFULL %1, 'Edit1', '%2', 0").arg(user).arg(name));
        cf.open();
        EXPECT_EQ(hits(cf), c.fieldSearch ? both : rootOnly);

        db::Query dt(conn, QStringLiteral("exec SelectDenTree %1, %2").arg(user).arg(id));
        dt.open();
        EXPECT_EQ(hits(dt), c.pageSearch ? both : rootOnly);
        db::Query lg(conn, QStringLiteral("exec SELECT_PAGES_LINKGRID '%1', %2").arg(name).arg(user));
        lg.open();
        EXPECT_EQ(hits(lg), c.pageSearch ? both : rootOnly);
        db::Query pf(conn, QStringLiteral("exec SELECT_PAGES_FIND 'PageCalls', '%1', %2").arg(name).arg(user));
        pf.open();
        EXPECT_EQ(pf.recordCount(), 1);   // the root folder is allowed: the row shows once
        run(QStringLiteral("delete from tTreeDen where id_tree in (1, %1)").arg(f));
        run("insert into tTreeDen (id_role, id_tree, Den) values (1, 1, 1)");
    }
    // A contact only in a folder its roles do not open is not found in pages.
    const int hidden = contact("hidden");
    const int f = folder("closed");
    run(QStringLiteral("delete from linksTreeContacts where id_contacts = %1").arg(hidden));
    link(hidden, f);
    run(QStringLiteral("insert into tTreeDen (id_role, id_tree, Den) values (7, %1, 1)").arg(f));
    run(QStringLiteral("insert into PageCalls (id_contacts, Note) values (%1, 'hidden')").arg(hidden));
    db::Query pf(conn, QStringLiteral("exec SELECT_PAGES_FIND 'PageCalls', 'hidden', %1").arg(user));
    pf.open();
    EXPECT_TRUE(pf.isEmpty());
}

// The page search: guide columns through their text, pictures shown but not
// searched, deleted columns left out; a name that is no page gives no rows.
TEST_F(Search, PageSearchReadsGuidesAndPictures)
{
    run("CREATE TABLE PageOrders (id integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, id_contacts integer, "
        "Item varchar(250), City varchar(250), Scan bytea, Old varchar(250));"
        "INSERT INTO PageName (Name, NameRus, DeletePages) VALUES ('PageOrders', 'Заказы', 0);"
        "INSERT INTO PageField (PageName, Field, FieldRus, StringType, DeletePages, GuideName) VALUES "
        "('PageOrders', 'Item', 'Товар', 'varchar', 0, ''), ('PageOrders', 'City', 'Город', 'varchar', 0, 'Город'), "
        "('PageOrders', 'Scan', 'Скан', 'image', 0, NULL), ('PageOrders', 'Old', 'Старое', 'varchar', 1, '')");
    const int a = contact("a");
    run(QStringLiteral("insert into PageOrders (id_contacts, Item, City, Scan, Old) values "
                       "(%1, 'Стол', '501', '\\x4142ff'::bytea, 'стол'), (%1, 'Стул', '502', NULL, 'x')").arg(a));
    run("insert into FilesAttr (TableField, TableName, NameFile, id_page) values ('PageOrders.[Scan]', 'PageOrders', "
        "'скан.png', 1)");
    auto rows = [&](const QString& page, const QString& mask) {
        db::Query q(conn, "exec SELECT_PAGES_FIND :@p, :@m, 1");
        q.setParam("p", page);
        q.setParam("m", mask);
        q.open();
        return q.recordCount();
    };
    EXPECT_EQ(rows("PageOrders", "стол"), 1);
    EXPECT_EQ(rows("PageOrders", "%МОСК%"), 1);
    EXPECT_EQ(rows("PageOrders", "*"), 0);       // no "*" is replaced
    EXPECT_EQ(rows("PageOrders", "%4142%"), 0);  // pictures are not searched
    EXPECT_EQ(rows("PageOrders", "x"), 0);       // deleted columns are not searched
    EXPECT_EQ(rows("PageOrders", "%"), 2);
    EXPECT_EQ(rows("Contacts", "%"), 0);
    EXPECT_EQ(rows("PageOrders; drop table Contacts", "%"), 0);

    db::Query q(conn, "exec SELECT_PAGES_FIND 'PageOrders', 'Стол', 1");
    q.open();
    EXPECT_EQ(q.fieldNames(), (QStringList{"id", "id_contacts", "Item", "City", "Scan", "Scanfiles"}));
    EXPECT_EQ(q.fieldByName("City").toString(), "Москва");
    EXPECT_EQ(q.fieldByName("Scan").toString(), "4142");
    EXPECT_EQ(q.fieldByName("Scanfiles").toString(), "скан.png");
}

// Two page searches of one user at once each see their own rows.
TEST_F(Search, TwoPageSearchesOfOneUserAtOnce)
{
    run("CREATE TABLE PageNotes (id integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, id_contacts integer, "
        "Note varchar(250));"
        "INSERT INTO PageName (Name, NameRus, DeletePages) VALUES ('PageNotes', 'Заметки', 0);"
        "INSERT INTO PageField (PageName, Field, FieldRus, StringType, DeletePages) "
        "VALUES ('PageNotes', 'Note', 'Заметка', 'varchar', 0)");
    const int a = contact("a");
    run(QStringLiteral("insert into PageNotes (id_contacts, Note) values (%1, 'first'), (%1, 'second'), "
                       "(%1, 'second too')").arg(a));
    auto other = session();
    // Both cursors are opened before either is read.
    conn.beginTrans();
    other->beginTrans();
    const QString c1 = scalar("select SELECT_PAGES_FIND('PageNotes', 'first', 1)::text").toString();
    db::Query q2(*other, "select SELECT_PAGES_FIND('PageNotes', 'second%', 1)::text as c");
    q2.open();
    const QString c2 = q2.fieldByName("c").toString();
    db::Query r2(*other, QStringLiteral("FETCH ALL FROM \"%1\"").arg(c2));
    r2.open();
    db::Query r1(conn, QStringLiteral("FETCH ALL FROM \"%1\"").arg(c1));
    r1.open();
    EXPECT_EQ(r1.recordCount(), 1);
    EXPECT_EQ(r2.recordCount(), 2);
    conn.commitTrans();
    other->commitTrans();
}

// Linked tables and multi-value guides: guide selections first, then
// first-level rows, then second-level rows under their contact.
TEST_F(Search, LinkedTablesAndGuideSelections)
{
    const int a = contact("a");
    const int b = contact("b");
    run(QStringLiteral("insert into Contacts_MGuide (id_guide, id_contacts, Field) values (501, %1, 'Edit3')").arg(a));
    const int top = scalar(QStringLiteral("insert into Contacts_AdditionalInfo (id_parent, name, comment3, id_contacts) "
                                          "values (0, 'офис', 'Москва-Сити', %1) returning id").arg(b))
                        .toInt();
    run(QStringLiteral("insert into Contacts_AdditionalInfo (id_parent, name, comment5) values (%1, 'кв', 'москва')")
            .arg(top));
    db::Query q(conn, "exec SELECT_PAGES_LINKGRID '*МОСКВА*', 1");
    q.open();
    QStringList rows;
    for (; !q.eof(); q.next())
        rows << QStringLiteral("%1 %2 %3 %4 %5").arg(q.fieldByName("id").toInt()).arg(q.fieldByName("Elements").toString())
                    .arg(q.fieldByName("id_contacts").toInt()).arg(q.fieldByName("Value1").toString(),
                                                                   q.fieldByName("id_tree").toString());
    EXPECT_EQ(rows, (QStringList{QStringLiteral("1 Город %1 Москва 1").arg(a), QStringLiteral("2 LinkGrid %1 офис 1").arg(b),
                                 QStringLiteral("3 LinkGrid %1 кв 1").arg(b)}));
}

// Contacts with an empty field, by the field's type.
TEST_F(Search, EmptyFieldsByType)
{
    run("ALTER TABLE Contacts ADD COLUMN Edit4 integer; INSERT INTO Field_Name (Field, Field_Name) VALUES ('Edit4', 'Кол')");
    run("ALTER TABLE Contacts ALTER COLUMN Edit1 DROP NOT NULL, ALTER COLUMN DateEdit1 DROP NOT NULL");
    struct Case { const char* field; const char* value; bool empty; };
    const Case cases[] = {
        {"DateEdit1", "'1900-01-01'", true},
        {"DateEdit1", "'1909-12-31 23:59'", true},
        {"DateEdit1", "'1910-01-01'", false},
        {"DateEdit1", "NULL", true},
        {"Edit4", "0", true},
        {"Edit4", "NULL", true},
        {"Edit4", "3", false},
        {"Edit2", "0", true},
        {"Edit2", "0.5", false},
        {"Edit1", "''", true},
        {"Edit1", "'  '", true},
        {"Edit1", "NULL", true},
        {"Edit1", "'x'", false},
        {"Image1", "''::bytea", true},
        {"Image1", "NULL", false},
        {"Image1", "'\\x00'::bytea", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 = %2").arg(c.field, c.value).toStdString());
        run("delete from linksTreeContacts; delete from Contacts");
        const int id = contact("названный");
        run(QStringLiteral("update Contacts set Edit2 = 1 where id_contacts = %1").arg(id));
        run(QStringLiteral("update Contacts set %1 = %2 where id_contacts = %3").arg(c.field, c.value).arg(id));
        db::Query q(conn, "exec  SELECT_NULL  :@id, :@Field, :@PageEngName, :@FieldVsName");
        q.setParam("id", 0);
        q.setParam("Field", c.field);
        q.setParam("PageEngName", "Contacts");
        q.setParam("FieldVsName", "id_contacts");
        q.open();
        EXPECT_EQ(q.recordCount(), c.empty ? 1 : 0);
        if (c.empty && !q.isEmpty()) {
            EXPECT_EQ(q.fieldByName("id_contacts").toInt(), id);
            EXPECT_EQ(q.fieldByName("id_tree").toInt(), 1);
            // Named by the first text field, "№ N" where it is empty.
            EXPECT_EQ(q.fieldByName("T").toString(),
                      QLatin1String(c.field) == QLatin1String("Edit1") ? QStringLiteral("№ %1").arg(id) : QStringLiteral("названный"));
        }
    }
    // The user's naming field through its guide text, whatever field the
    // caller passes; a contact in no folder has no folder.
    run("delete from linksTreeContacts; delete from Contacts");
    run("insert into FieldNameUniqueContacts (id_user, FieldNameEng) values (1, 'Edit3')");
    signInAs(conn, 1);
    insertContact({{"Edit1", "x"}, {"Edit3", "502"}, {"Edit2", 0}});
    db::Query g(conn, "exec SELECT_NULL 0, 'Edit2', 'Contacts', 'Edit1'");
    g.open();
    ASSERT_EQ(g.recordCount(), 1);
    EXPECT_EQ(g.fieldByName("T").toString(), "Тверь");
    EXPECT_TRUE(g.fieldByName("id_tree").isNull());
}

// The trigram indexes of the text fields change which rows a search reads,
// never what it finds: every search text and every "contains" value gives
// the same contacts read through the indexes (sequential scans switched
// off) as without them, on texts with letter case, ё, "%", "_", "\", blanks
// at the end, and on texts too short for a trigram.
TEST_F(Search, TheSearchIndexesNeverChangeWhatIsFound)
{
    run("select tarvix_contact_search_index()");
    EXPECT_EQ(count("select count(*) from pg_indexes where tablename = 'contacts' and indexname = 'contacts_search_edit1'"), 1);
    EXPECT_EQ(count("select count(*) from pg_indexes where tablename = 'contacts' and indexname in "
                    "('contacts_search_edit2', 'contacts_search_dateedit1', 'contacts_search_image1')"), 0);

    dropSortIndexes();
    const int yolka = contact("Ёлка", 0, "501");
    const int elka = contact("елка");
    const int upper = contact("ЁЛКА  ");
    const int pike = contact("щУКа\t");
    const int pct = contact("100%");
    const int pctText = contact("100 процентов", 777);
    const int under = contact("a_b");
    const int axb = contact("axb");
    const int path = contact("C:\\путь");
    const int empty = contact("");
    const int ab = contact("Ab", 0, "502");
    for (int i = 0; i < 40; ++i)   // rows the indexes pass over
        contact(QStringLiteral("Прочий %1").arg(i));
    run("analyze Contacts");

    struct Case {
        const char* value;
        QSet<int> found;   // by the all-field search, the "contains" filter on the name aside
    };
    const Case searches[] = {
        {"*ёлк*", {yolka, upper}},
        {"*ЕЛК*", {elka}},
        {"*щук*", {pike}},
        {"щука", {pike}},
        {"*%*", {pct}},
        {"*_*", {under}},
        {"*\\*", {path}},
        {"*:\\пу*", {path}},
        {"*b*", {under, axb, ab}},
        {"*ab*", {ab}},
        {"*москв*", {yolka}},
        {"*0 п*", {pctText}},
        {"*777*", {pctText}},
        {"*путь", {path}},
        {"100*", {pct, pctText}},
        {"*абв*", {}},
    };
    auto searchAll = [&] {
        QList<QSet<int>> out;
        for (const Case& c : searches)
            out << fullFind(1, c.value);
        return out;
    };
    // The filters' "contains" test of the name field, as their conditions are built.
    auto containsAll = [&] {
        QList<QSet<int>> out;
        for (const char* v : {"ёлк", "ЕЛК", "%", "_", "\\", "", " ", "a", "ab", "елка  ", "прочий 1"})
            out << found(scalar(QStringLiteral("select 'select id_contacts from Contacts k where ' || "
                                               "tarvix_value_test('k.edit1', 'S', 'contains', %1)")
                                    .arg(db::Connection::quoteLiteral(QString::fromUtf8(v))))
                             .toString(),
                         {});
        return out;
    };

    // Only bitmap scans: they need an index the condition can use, so the
    // plan names one exactly when the condition is served by an index (a full
    // scan of the primary key would otherwise compete by cost, as the table's
    // pages change with vacuuming).
    run("set enable_seqscan = off");
    run("set enable_indexscan = off");
    auto planOf = [&](const QString& sql) {
        QString plan;
        db::Query explain(conn, QStringLiteral("explain ") + sql);
        for (explain.open(); !explain.eof(); explain.next())
            plan += explain.fieldByName("QUERY PLAN").toString() + '\n';
        return plan;
    };
    const QString plan = planOf("select 1 from Contacts k where tarvix_text_key(k.edit1::text) like '%щук%'");
    EXPECT_TRUE(plan.contains("contacts_search_edit1")) << plan.toStdString();
    // A guide field's test as the search writes it.
    const QString guidePlan = planOf(QStringLiteral("select 1 from Contacts k where ")
                                     + scalar("select cond from ContactSearchTest('Edit3', 1, '*москв*')").toString());
    EXPECT_TRUE(guidePlan.contains("contacts_guide_edit3")) << guidePlan.toStdString();
    const QList<QSet<int>> indexed = searchAll();
    const QList<QSet<int>> indexedContains = containsAll();
    run("reset enable_seqscan");
    run("reset enable_indexscan");
    run("drop index contacts_search_edit1, contacts_search_edit3, contacts_guide_edit3");
    const QList<QSet<int>> scanned = searchAll();
    const QList<QSet<int>> scannedContains = containsAll();

    for (int i = 0; i < int(std::size(searches)); ++i) {
        SCOPED_TRACE(searches[i].value);
        EXPECT_EQ(indexed[i], scanned[i]);
        EXPECT_EQ(indexed[i], searches[i].found);
    }
    EXPECT_EQ(indexedContains, scannedContains);
    EXPECT_EQ(indexedContains.value(0), (QSet<int>{yolka, upper}));
    EXPECT_EQ(indexedContains.value(5).size(), 50);   // an empty value: every name that is not empty
    EXPECT_FALSE(indexedContains.value(5).contains(empty));
}

// A field made later gets its index from the routine that makes it; a
// database without the trigram module still makes fields and searches, only
// without the indexes.
TEST_F(Search, NewFieldsAreIndexedAndTheModuleMayBeMissing)
{
    auto indexes = [&] {
        return count("select count(*) from pg_indexes where tablename = 'contacts' and indexname like 'contacts_search_%'");
    };
    const int before = indexes();
    const QString made = scalar("select RealName from INSERT_COLUMN_MOVE('Edit', 'Отзыв', 'varchar(250)', 0::smallint, 1)")
                             .toString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from pg_indexes where tablename = 'contacts' and indexname = %1")
                        .arg(db::Connection::quoteLiteral(QStringLiteral("contacts_search_") + made.toLower()))),
              1);
    EXPECT_EQ(indexes(), before + 1);
    scalar("select INSERT_COLUMN_MOVE('DateEdit', 'Визит', 'datetime', 0::smallint, 1)");
    EXPECT_EQ(indexes(), before + 1);

    run("drop extension pg_trgm cascade");
    EXPECT_EQ(indexes(), 0);
    run("select tarvix_contact_search_index()");
    scalar("select INSERT_COLUMN_MOVE('Edit', 'Примечание', 'varchar(250)', 0::smallint, 1)");
    EXPECT_EQ(indexes(), 0);
    const int pike = contact("Щука");
    contact("Окунь");
    EXPECT_EQ(fullFind(1, "*щук*"), QSet<int>{pike});
}

// An ordinary login (a member of the user role, signed in as a CRM user
// whose role hides a field and closes a folder) searches on the fields'
// indexes as the administrator does, and finds nothing through the hidden
// field and no contact of the closed folder, whichever routine he calls.
TEST_F(Search, AnOrdinaryLoginSearchesOnTheIndexesWithinHisRights)
{
    addField("Edit4", "varchar(250) NOT NULL DEFAULT ''", "Секрет");
    // The indexes first, as a field gets them when it is made: an index built
    // over rows changed since they were written may serve only transactions
    // newer than itself, which other sessions of a busy server hold back.
    run("select tarvix_contact_search_index()");
    dropSortIndexes();
    const int user = addUser("u", {5});
    addElement("Edit", 10, "Edit1", user);
    addElement("Edit", 11, "Edit4", user);
    run("insert into tColumnRole (id_role, id_column) select 5, id from Field_Name where Field = 'Edit1'");
    const int closed = folder("Закрытая");
    run(QStringLiteral("insert into tTreeDen (id_role, id_tree, Den) values (5, 1, 1), (5, %1, 0)").arg(closed));
    const int seen = contact("Иванов");
    link(seen, closed);
    const int unseen = insertContact({{"Edit1", "Иванова"}});
    link(unseen, closed);
    const int secret = contact("Петров");
    run(QStringLiteral("update Contacts set Edit4 = 'тайна' where id_contacts = %1").arg(secret));
    for (int i = 0; i < 40; ++i)   // rows the indexes pass over
        contact(QStringLiteral("Прочий %1").arg(i));
    run("analyze Contacts");

    db::Connection ordinary;
    ordinary.open(makeLogin(QStringLiteral("tx_search")).params(dbName));
    signInAs(ordinary, user);
    ordinary.exec(QStringLiteral("set enable_seqscan = off"));

    const QString hitsOf = QStringLiteral("select unnest(ContactSearchHits(array['Edit4', 'Edit1'], array[0, 0], :@v)) "
                                          "as id_contacts");
    EXPECT_EQ(fullFind(1, "*иванов*"), (QSet<int>{seen, unseen}));
    EXPECT_EQ(found(hitsOf, {{"v", "*а*"}}), (QSet<int>{seen, unseen, secret}));
    struct Case {
        const char* statement;
        const char* value;
        QSet<int> found;
    };
    const Case cases[] = {
        {"exec SELECT_FULLFIND :@u, :@v", "*иванов*", {seen}},
        {"exec SELECT_CONTACTSFULL :@u, 'Edit1', :@v, 0", "*иванов*", {seen}},
        {"exec SELECT_FULLFIND :@u, :@v", "*тайна*", {}},
        {"exec SELECT_CONTACTSFULL :@u, 'Edit4', :@v, 0", "*тайна*", {}},
        {"exec SELECT_CONTACTSFULL :@u, 'Edit4', :@v, 0", "", {}},   // not "every contact with it empty"
        {"select unnest(ContactSearchHits(array['Edit4', 'Edit1'], array[0, 0], :@v)) as id_contacts", "*а*", {seen}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.statement) + " " + c.value);
        QVariantMap params{{"v", QString::fromUtf8(c.value)}};
        if (QString::fromUtf8(c.statement).contains(":@u"))
            params.insert("u", user);
        EXPECT_EQ(found(ordinary, QString::fromUtf8(c.statement), params), c.found);
    }

    // His search reads the name's trigram index and the contacts by their
    // key, never the whole table.
    // A cursor a routine returns, fetched whole inside the transaction.
    auto fetched = [&](const QString& call) {
        const QString cursor = db::Query(ordinary, QStringLiteral("select %1::text as c").arg(call))
                                   .run()
                                   .fieldByName("c")
                                   .toString();
        auto rows = std::make_unique<db::Query>(ordinary, QStringLiteral("FETCH ALL FROM \"%1\"").arg(cursor));
        rows->open();
        return rows;
    };
    ordinary.beginTrans();
    EXPECT_EQ(fetched(QStringLiteral("SELECT_FULLFIND(%1, '*иванов*')").arg(user))->recordCount(), 1);
    db::Query reads(ordinary, "select pg_stat_get_xact_numscans('public.contacts_search_edit1'::regclass) as indexed, "
                              "(select seq_scan from pg_stat_xact_user_tables "
                              " where relid = 'public.contacts'::regclass) as scanned");
    reads.open();
    const QString settings = db::Query(ordinary, QStringLiteral("select current_setting('enable_seqscan') || ' ' || "
                                                                 "(select count(*) from pg_indexes where indexname "
                                                                 "= 'contacts_search_edit1') as s"))
                                 .run()
                                 .fieldByName("s")
                                 .toString();
    EXPECT_GT(reads.fieldByName("indexed").toInt(), 0) << settings.toStdString();
    EXPECT_EQ(reads.fieldByName("scanned").toInt(), 0) << settings.toStdString();

    // The rows routine asked directly, naming the administrator (whose
    // roles close no folder) as the searching user: the rights of the
    // login's own CRM user hold all the same. The hidden field is neither
    // searched nor shown; the contact of the closed folder is not found, and
    // a contact found is shown through its open folder only.
    EXPECT_EQ(fetched(QStringLiteral("ContactSearchRows(array['Edit4', 'Edit1'], array[0, 0], '*тайна*', 1)"))
                  ->recordCount(), 0);
    const auto shown = fetched(QStringLiteral("ContactSearchRows(array['Edit4', 'Edit1'], array[0, 0], '*ов*', 1)"));
    EXPECT_EQ(hits(*shown), (QStringList{QStringLiteral("%1/1").arg(seen), QStringLiteral("%1/1").arg(secret)}));
    QStringList values;
    for (shown->first(); !shown->eof(); shown->next())
        values << QStringLiteral("%1 %2 %3").arg(shown->fieldByName("id").toInt())
                      .arg(shown->fieldByName("Edit1").toString())
                      .arg(shown->fieldByName("Edit4").isNull() ? "-" : "shown");
    EXPECT_EQ(values, (QStringList{"0 Иванов -", "1 Петров -"}));
    ordinary.commitTrans();

    // His search read a block at a time: his rows, his hidden field empty.
    const auto [whole, inBlocks] = wholeAndInBlocks(ordinary, user, QStringLiteral("*ов*"));
    EXPECT_EQ(whole.size(), 2);
    EXPECT_EQ(inBlocks, whole);
}

// A search for one date or one number compares the column on its own index;
// the empty date is no date, so no search text finds it, and a mask of the
// time finds the dates that have it.
TEST_F(Search, OneDateOrNumberIsReadFromTheColumnsIndex)
{
    // The indexes first, as a field gets them when it is made: an index built
    // over rows changed since they were written may serve only transactions
    // newer than itself, which other sessions of a busy server hold back.
    run("select tarvix_contact_search_index()");
    const int id = contact("a", 12.5);
    const int other = contact("b", -7);
    const int empty = contact("c", 13.49);
    run(QStringLiteral("select UPDATE_EDIT_Date(2010, 3, 5, 0, 0, 0, 0, 'DateEdit4', %1, 1)").arg(id));
    run(QStringLiteral("select UPDATE_EDIT_Date(2011, 12, 25, 14, 7, 0, 0, 'DateEdit4', %1, 1)").arg(other));
    run(QStringLiteral("update Contacts set DateEdit1 = '1899-12-30' where id_contacts = %1").arg(empty));
    for (int i = 0; i < 40; ++i)   // rows the indexes pass over, their date empty
        contact(QStringLiteral("Прочий %1").arg(i), 1000 + i);
    run("analyze Contacts");

    struct Case { const char* value; QSet<int> found; };
    const Case cases[] = {
        {"Jan  1 1900 12:00AM", {}},
        {"01.01.1900", {}},
        {"*30.12.1899*", {}},
        {"*1900*", {}},
        {"*Jan  1*", {}},
        {"*12:00AM", {}},
        {"05.03.2010", {id}},
        {"*25.12.2011 14:07*", {other}},
        {"13", {}},
        {"12,5", {id}},
        {"13.49", {empty}},
        {"-7", {other}},
        {"12", {}},
        {"*-7*", {other}},
    };
    auto searchAll = [&](int field) {
        QList<QSet<int>> out;
        for (const Case& c : cases)
            out << (field == 0 ? fullFind(1, c.value) : uniqueFull(field == 1 ? "DateEdit1" : "Edit2", c.value));
        return out;
    };
    // Only bitmap scans: they need an index the condition can use, so the
    // plan names one exactly when the condition is served by an index (a full
    // scan of the primary key would otherwise compete by cost, as the table's
    // pages change with vacuuming).
    run("set enable_seqscan = off");
    run("set enable_indexscan = off");
    auto planOf = [&](const char* field, const char* value) {
        QString plan;
        db::Query explain(conn, QStringLiteral("explain select 1 from Contacts k where ")
                                    + scalar(QStringLiteral("select cond from ContactSearchTest('%1', 0, '%2')")
                                                 .arg(QLatin1String(field), QLatin1String(value)))
                                          .toString());
        for (explain.open(); !explain.eof(); explain.next())
            plan += explain.fieldByName("QUERY PLAN").toString() + '\n';
        return plan;
    };
    const QString datePlan = planOf("DateEdit1", "*05.03.2010*"), numberPlan = planOf("Edit2", "12,5");
    EXPECT_TRUE(datePlan.contains("contacts_value_dateedit1")) << datePlan.toStdString();
    EXPECT_TRUE(numberPlan.contains("contacts_value_edit2")) << numberPlan.toStdString();
    const QList<QSet<int>> all = searchAll(0), dates = searchAll(1), numbers = searchAll(2);
    run("reset enable_seqscan");
    run("reset enable_indexscan");
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].value);
        EXPECT_EQ(all[i], cases[i].found);
        EXPECT_EQ(dates[i] + numbers[i], cases[i].found);
    }
}

// A field turned into a guide gets the index of its guide ids at once, and
// loses it when turned back; its searches find the same contacts meanwhile.
TEST_F(Search, ConvertedFieldsGetTheIndexesOfTheirNewKind)
{
    const int moscow = contact("Москва");
    contact("Тверь");
    auto guideIndex = [&] {
        return count("select count(*) from pg_indexes where tablename = 'contacts' and indexname = 'contacts_guide_edit1'");
    };
    run("select tarvix_contact_search_index()");
    EXPECT_EQ(guideIndex(), 0);
    run("select ConvertFieldToGuide('Edit1')");
    EXPECT_EQ(guideIndex(), 1);
    EXPECT_EQ(fullFind(1, "*моск*"), QSet<int>{moscow});
    run("select ConvertGuideToField('Edit1')");
    EXPECT_EQ(guideIndex(), 0);
    EXPECT_EQ(count("select count(*) from pg_indexes where tablename = 'contacts' and indexname = 'contacts_search_edit1'"), 1);
    EXPECT_EQ(fullFind(1, "*моск*"), QSet<int>{moscow});
}
