/*
 * Runs the card designer's database routines on a real company database and compares what they
 * return or leave behind with expected text lines. The routines are called through `first` and
 * `second`, while `conn` prepares data and reads the tables back. Expected numbers and counts
 * follow from what the same test inserted earlier, so the order of steps within a test matters.
 * Where two sessions must overlap, one of them works in a thread that is joined before the results
 * are compared.
 */
#include "tests/design/DesignFixture.h"

#include <thread>

using db::Query;

// Two users adding an element at the same moment get consecutive numbers;
// two adding one new caption get one column between them; the column is
// typed, NOT NULL with its type's empty value, and belongs to the owner role.
TEST_F(DesignTest, NewElementsNumbersAndColumns)
{
    // Numbers 1 to 6 are taken, so the next two elements must become Edit7 and Edit8. The rows
    // name no field, which leaves the column numbers free: the first new column is still Edit1.
    // Element and column numbers are counted apart.
    for (int n = 1; n <= 6; ++n)
        designRow(QStringLiteral("Edit"), n, QString(), 1);
    const int other = addUser(QStringLiteral("other"), {1});
    // The contact is older than the columns added below, so it shows what a new column holds on
    // existing rows.
    const int c1 = insertContact({});

    // The first user's element is not committed yet when the second asks.
    int secondId = 0;
    {
        // The transaction stays open after the first insert, so its locks are still held when the
        // second session asks for a number and a column.
        db::Transaction tr(*first);
        addElement(*first, QStringLiteral("Edit"), QStringLiteral("Город"), QString(), 1);
        std::atomic<bool> finished = false;
        // The thread works on `second` alone, while this thread keeps `first` and `conn`, so no
        // connection is used from two threads at once. `finished` is set after the call returns,
        // which tells the lock check that there is nothing left to wait for.
        std::thread t([&] {
            secondId = addElement(*second, QStringLiteral("Edit"), QStringLiteral("город  "), QString(), other);
            finished = true;
        });
        // The wait has to be observed before the commit, which ends it. The commit in turn has to
        // come before the join: the other way round, this thread would wait for a thread that is
        // itself waiting for this transaction's lock. The result is kept and checked once the
        // thread is over.
        const bool waited = secondWaitsForFirst(finished);
        tr.commit();
        t.join();
        EXPECT_TRUE(waited);
    }
    // Both rows name Edit1, although the second caption was written in lower case with two
    // trailing blanks: captions are matched without regard to either. The filter above 6 leaves
    // out the prepared rows.
    EXPECT_EQ(rows(conn, QStringLiteral("select Name || NumberName, Field, id_user, ItIsNewElement, ColumnWidth from "
                                        "contacts_design where NumberName > 6 order by NumberName")),
              (QStringList{QStringLiteral("Edit7|Edit1|1|1|150"), QStringLiteral("Edit8|Edit1|%1|1|150").arg(other)}));
    EXPECT_EQ(scalar(QStringLiteral("select id_user from contacts_design where id = %1").arg(secondId)).toInt(), other);
    // One field row remains for both calls, with the spelling of the caption that came first.
    EXPECT_EQ(rows(conn, QStringLiteral("select Field, Field_Name, Guide from Field_Name where Field_Name ilike '%город%'")),
              QStringList{QStringLiteral("Edit1|Город|0")});
    // A new column reads its empty value on every existing row, and belongs to
    // the owner of Contacts whoever added it.
    EXPECT_EQ(scalar(QStringLiteral("select Edit1 from Contacts where id_contacts = %1").arg(c1)).toString(), QString());
    EXPECT_EQ(scalar(QStringLiteral("select c.relowner::regrole::text from pg_class c where c.relname = 'contacts'")).toString(),
              QStringLiteral("tarvix_owner"));

    // An existing caption adds the design and inspector rows only.
    const int columns = scalar(QStringLiteral("select count(*) from information_schema.columns where table_schema = 'public' and table_name = 'contacts'")).toInt();
    // Both counts are taken just before the next call, so the checks measure what that call adds
    // and don't depend on the rows a new database or user starts with.
    const int inspector = scalar(QStringLiteral("select count(*) from Position_Table where id_user = %1").arg(other)).toInt();
    // The type word `int` has no effect here, since the caption already has its text column: the
    // column count stays the same, and the inspector gains one row.
    addElement(*first, QStringLiteral("Edit"), QStringLiteral("ГОРОД"), QStringLiteral("int"), other);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from information_schema.columns where table_schema = 'public' and table_name = 'contacts'")).toInt(), columns);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Position_Table where id_user = %1").arg(other)).toInt(), inspector + 1);

    // Types as the designer stores them; anything else is refused and adds nothing.
    struct Case {
        // The element kind and the type word go to the routine; the other two are what the server
        // must then report, as the column's data type and as the text of its value on the existing
        // contact.
        const char* kind;
        const char* type;
        const char* pgType;
        const char* emptyValue;
    } cases[] = {
        {"Edit", "int", "integer", "0"},
        {"Edit", "float", "double precision", "0"},
        {"DateEdit", "datetime", "timestamp without time zone", "1900-01-01 00:00:00"},
        {"LinkEdit", "link", "character varying", ""},
        {"Edit", "varchar(100)", "character varying", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The quotes and the semicolon must come back as plain caption text. The running number
        // makes the five captions differ; with equal ones, the later cases would reuse the first
        // case's column and its type.
        const QString caption = QStringLiteral("Поле '%1'); drop table Contacts; --").arg(++n);
        const int id = addElement(*second, QLatin1String(c.kind), caption, QLatin1String(c.type), other);
        const QString field = scalar(QStringLiteral("select Field from contacts_design where id = %1").arg(id)).toString();
        // The number depends on the columns already there, so the check covers the kind as prefix,
        // and the real name is used in the queries below.
        EXPECT_TRUE(field.startsWith(QLatin1String(c.kind)));
        EXPECT_EQ(scalarOn(conn, QStringLiteral("select Field_Name from Field_Name where Field = :@f"), {{"f", field}}).toString(),
                  caption);
        // PostgreSQL folds unquoted names to lower case, hence lower() around the field name. The
        // data type is reported without a length, so varchar(100) shows as "character varying".
        EXPECT_EQ(rows(conn, QStringLiteral("select data_type, is_nullable from information_schema.columns "
                                            "where table_schema = 'public' and table_name = 'contacts' and column_name = lower(:@f)"), {{"f", field}}),
                  QStringList{QLatin1String(c.pgType) + QStringLiteral("|NO")});
        // The cast to text lets one comparison serve numbers, timestamps and strings.
        EXPECT_EQ(scalar(QStringLiteral("select %1::text from Contacts where id_contacts = %2").arg(field).arg(c1)).toString(),
                  QLatin1String(c.emptyValue));
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Field_Name where Field_Name like 'Поле%'")).toInt(), 5);
    // The exception is caught by hand because its SQLSTATE matters too: 22023 is PostgreSQL's code
    // for an invalid parameter value, so a failure of another sort doesn't pass for the refusal.
    try {
        addElement(*first, QStringLiteral("Edit"), QStringLiteral("Плохой"), QStringLiteral("int; drop table Contacts"), 1);
        ADD_FAILURE() << "a type word that is no type was taken";
    } catch (const db::DbError& e) {
        EXPECT_EQ(e.sqlState(), QStringLiteral("22023"));
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Field_Name where Field_Name = 'Плохой'")).toInt(), 0);

    // Labels keep their text, panels none; other kinds add nothing.
    const int label = addElement(*first, QStringLiteral("Label"), QStringLiteral("Адрес: 'дом'"), QString(), 1);
    const int shape = addElement(*first, QStringLiteral("Shape"), QStringLiteral("x"), QString(), 1);
    // A label has no column, so its Field holds the caption itself. The shape's caption "x" is
    // dropped, which leaves the last cell empty rather than "~".
    EXPECT_EQ(rows(conn, QStringLiteral("select Component, NumberName, Field from contacts_design where id in (%1, %2) order by id")
                             .arg(label).arg(shape)),
              (QStringList{QStringLiteral("Label|1|Адрес: 'дом'"), QStringLiteral("Shape|1|")}));
    // No design row is made for this kind, and the output id reads as 0.
    EXPECT_EQ(addElement(*first, QStringLiteral("Button"), QStringLiteral("x"), QString(), 1), 0);
}

// The column number of a new field skips every column of the kind, whatever
// its case, and every field row naming one.
TEST_F(DesignTest, NextColumnNumber)
{
    // The quoted "Edit3" keeps its capital letter in the catalogue, while the unquoted names are
    // stored in lower case, so both spellings are present.
    conn.exec(QStringLiteral("alter table Contacts add column \"Edit3\" integer, add column edit12 integer, "
                             "add column dateedit40 integer"));
    // EDIT15 is a field row without a column. With columns 3 and 12 beside it, the highest Edit
    // number is 15 and the next is 16; the gaps below are not filled. DateEdit goes from 40 to 41
    // and is not counted as Edit, and TimeEdit, which has none, starts at 1.
    conn.exec(QStringLiteral("insert into Field_Name (Field, Field_Name) values ('EDIT15', 'Старое')"));
    const QString sql = QStringLiteral("exec FIND_NEXT_COLUMN :@k, 1, :@n OUTPUT");
    for (const auto& [kind, expected] : {std::pair{"Edit", 16}, {"DateEdit", 41}, {"TimeEdit", 1}}) {
        Query q(*first, sql);
        q.setParam(QStringLiteral("k"), QLatin1String(kind));
        q.setParam(QStringLiteral("n"), QVariant());
        q.execSQL();
        EXPECT_EQ(q.paramValue(QStringLiteral("n")).toInt(), expected) << kind;
    }
}

// A column is deleted by its caption, together with the rows that refer to it, or not at all. The
// test takes snapshots of row counts and compares them before and after each attempt.
TEST_F(DesignTest, DeleteColumn)
{
    const int other = addUser(QStringLiteral("other"), {1});
    const int guideId = addElement(*first, QStringLiteral("Edit"), QStringLiteral("Отрасль"), QString(), 1);
    const QString field = scalar(QStringLiteral("select Field from contacts_design where id = %1").arg(guideId)).toString();
    // A second user's card shows the same column, so a complete deletion has to remove two design
    // rows, not just those of one user.
    designRow(QStringLiteral("Edit"), 90, field, other);
    // This gives each design row a position row, so the two counts must fall together.
    conn.exec(QStringLiteral("insert into component_position (id_user, id_component) select id_user, id from contacts_design"));
    // One guide value and one page field now hang on the column. The page field starts with
    // DeletePages 0, because the deletion marks it instead of removing it.
    conn.exec(QStringLiteral("update Field_Name set Guide = 1 where Field = '%1'; "
                             "insert into MultiGuide (FieldName, Value) values ('%1', 'Связь');"
                             "insert into PageField (PageName, Field, FieldRus, StringType, GuideName, DeletePages) "
                             "values ('page_a', 'f1', 'Отрасль', 'int', 'Отрасль', 0)").arg(field));
    // The contact number's field row "№" comes with every database.
    ASSERT_EQ(scalar(QStringLiteral("select count(*) from Field_Name where Field = 'id_contacts'")).toInt(), 1);
    // Edit99 has neither a column nor a field row. Its disappearance is the sign that
    // INSERT_FIRSTNUMBER ran, even when nothing was deleted.
    conn.exec(QStringLiteral("insert into Position_Table (Number, Field, visible, id_user) values (50, 'Edit99', 1, 1)"));
    // Takes seven counts in one statement and returns them as a single line "a|b|c|d|e|f|g", whose
    // last part is the Edit99 row.
    auto state = [&] {
        return rows(conn, QStringLiteral(
            "select (select count(*) from contacts_design) as a, (select count(*) from component_position) as b, "
            "(select count(*) from MultiGuide) as c, (select count(*) from Field_Name) as d, "
            "(select count(*) from PageField where DeletePages = 1) as e, "
            "(select count(*) from information_schema.columns where table_schema = 'public' and table_name = 'contacts') as f, "
            "(select count(*) from Position_Table where Field = 'Edit99') as g"));
    };
    const QStringList before = state();
    auto del = [&](db::Connection& c, const QString& caption) {
        Query q(c, QStringLiteral("exec DeleteColumn :@f"));
        q.setParam(QStringLiteral("f"), caption);
        q.execSQL();
    };

    // id_contacts and an unknown caption delete nothing, but INSERT_FIRSTNUMBER runs.
    del(*second, QStringLiteral("№"));
    del(*second, QStringLiteral("Нет такого"));
    // Sections 0 to 5 are the six counts that must not change; the seventh is checked apart, since
    // it drops to 0.
    EXPECT_EQ(state().value(0).section(QLatin1Char('|'), 0, 5), before.value(0).section(QLatin1Char('|'), 0, 5));
    EXPECT_EQ(state().value(0).section(QLatin1Char('|'), 6), QStringLiteral("0"));

    // A drop the server refuses (a view uses the column) leaves every row.
    conn.exec(QStringLiteral("create view user_view as select %1 from Contacts").arg(field));
    // This snapshot is taken after the Edit99 row has gone, so it serves as the baseline for both
    // the refused deletion and the successful one.
    const QStringList kept = state();
    // PostgreSQL won't drop a column a view depends on unless told to cascade. The equal snapshot
    // afterwards shows that the dependent rows were not removed ahead of the failed drop.
    EXPECT_THROW(del(*second, QStringLiteral("Отрасль")), db::DbError);
    EXPECT_EQ(state(), kept);
    conn.exec(QStringLiteral("drop view user_view"));

    // The other user deletes the column the first one added, with all that refers to it.
    del(*second, QStringLiteral("ОТРАСЛЬ  "));
    // Against the baseline, two design rows and their two positions go, then one guide value, one
    // field row and one column; one more page field is marked as deleted. The Edit99 count stays
    // as it was. The caption is again found despite its capitals and trailing blanks.
    const QStringList k = kept.value(0).split(QLatin1Char('|'));
    EXPECT_EQ(state().value(0).split(QLatin1Char('|')),
              (QStringList{QString::number(k[0].toInt() - 2), QString::number(k[1].toInt() - 2),
                           QString::number(k[2].toInt() - 1), QString::number(k[3].toInt() - 1),
                           QString::number(k[4].toInt() + 1), QString::number(k[5].toInt() - 1), k[6]}));
}

TEST_F(DesignTest, FieldLists)
{
    // This user is in role 2 alone, which is given two fields through tColumnRole below: Имя and
    // Отрасль.
    const int manager = addUser(QStringLiteral("manager"), {2});
    // Two fields are special: Edit9 is a guide field with no column in Contacts, and Edit4 has a
    // guide value while its Guide flag is still 0.
    conn.exec(QStringLiteral(
        "alter table Contacts add column Edit1 varchar(250), add column Edit2 integer, add column Edit3 bytea, "
        "add column DateEdit1 timestamp, add column Edit4 varchar(250), add column Edit5 double precision;"
        "insert into Field_Name (Field, Field_Name, Guide) values ('Edit1', 'Имя', 0), ('Edit2', 'Возраст', 0), "
        "('Edit3', 'Фото', 0), ('DateEdit1', 'Визит', 0), ('Edit4', 'Регион', 0), ('Edit5', 'Сумма', 0), "
        "('Edit9', 'Отрасль', 1);"
        "insert into MultiGuide (FieldName, Value) values ('Edit4', 'Север');"
        "insert into tColumnRole (id_role, id_column) select 2, id from Field_Name where Field in ('Edit1', 'Edit9')"));

    // Регион is still listed as a plain string with Guide 0. This check must come before the call
    // of SELECT_WithoutImage, which changes that flag.
    EXPECT_EQ(rows(*first, QStringLiteral("select Field_name, xtype, nametype, Guide from SELECT_FIELDANDGUIDE(1) order by key")),
              (QStringList{"Визит|61|Дата|0", "Возраст|127|Целое число|0", "Имя|167|Строка|0", "Отрасль|999|Справочник|1",
                           "Регион|167|Строка|0", "Сумма|62|Дробное число|0", "Фото|34|Изображение|0",
                           "№|127|Целое число|0"}));
    // The contact number is missing too, since the role was not given its field row.
    EXPECT_EQ(rows(*first, QStringLiteral("select Field_name from SELECT_FIELDANDGUIDE(%1)").arg(manager)),
              (QStringList{"Имя", "Отрасль"}));
    // The date, the guide field and the contact number are left out. So is Регион, although its
    // flag is 0: what sets it apart from Имя, also varchar(250), is its row in MultiGuide. The
    // keys count the remaining rows from 0.
    EXPECT_EQ(rows(*first, QStringLiteral("select key, Field_Name from SELECT_FIELD_OnlyEdit(1)")),
              (QStringList{"0|Возраст", "1|Имя", "2|Сумма", "3|Фото"}));

    // Without pictures; a field with guide values becomes a guide field.
    EXPECT_EQ(rows(*second, QStringLiteral("select Field_Name, ShowButton, Guide from SELECT_WithoutImage(1)")),
              (QStringList{"Визит||0", "Возраст||0", "Имя||0", "Отрасль|Справочник|1", "Регион|Справочник|1",
                           "Сумма||0", "№||0"}));
    // The listing writes as well as reads: it has set the stored flag from 0 to 1.
    EXPECT_EQ(scalar(QStringLiteral("select Guide from Field_Name where Field = 'Edit4'")).toInt(), 1);

    // Guide fields with their use-once flag: GuideUniq rows are added once,
    // also when two users ask at the same moment.
    std::thread t([&] { rows(*second, QStringLiteral("select * from SELECT_GUIDEUSER_CHECK(1)")); });
    // Runs while the thread makes the same call on the other connection, so both may find
    // GuideUniq without the rows for Edit9 and Edit4.
    rows(*first, QStringLiteral("select * from SELECT_GUIDEUSER_CHECK(1)"));
    // Once joined, neither call can still be adding rows when the flag is updated.
    t.join();
    conn.exec(QStringLiteral("update GuideUniq set bitCheck = 1 where Field = 'Edit9'"));
    EXPECT_EQ(rows(*first, QStringLiteral("select Field, RusName, Type, CheckUniq from SELECT_GUIDEUSER_CHECK(1)")),
              (QStringList{"Edit9|Отрасль|1|1", "Edit4|Регион|1|0"}));
    // Three calls for two guide fields leave two rows, not four or six.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from GuideUniq")).toInt(), 2);

    // Input checks.
    const int age = scalar(QStringLiteral("select id from Field_Name where Field = 'Edit2'")).toInt();
    // The check is switched on and then off again, so the second call meets a setting that already
    // exists and has to change it.
    for (int check : {1, 0})
        Query(*first, QStringLiteral("exec INSERT_CheckFields :@id, :@c, 1")).bind("id", age).bind("c", check).execSQL();
    // Возраст ends with its check at 0 but CheckAsVisible at 1, while the untouched Имя shows 0
    // for both. Отрасль is asked for and not returned, being a guide field.
    EXPECT_EQ(rows(*first, QStringLiteral("select Field_Name, \"check\", CheckAsVisible, xusertype from SELECT_CHECK_FIELD() "
                                          "where Field_Name in ('Возраст', 'Имя', 'Отрасль')")),
              (QStringList{"Имя|0|0|167", "Возраст|0|1|56"}));
}

TEST_F(DesignTest, ReportWizardTables)
{
    // A user without roles still gets the full fixed list of tables.
    const int nobody = addUser(QStringLiteral("nobody"), {});
    const QStringList fixed = {"-1|Contacts", "-6|Contacts_AdditionalInfo", "-5|Contacts_mGuide",
                               "-2|historycontacts", "-4|shadowing_contacts", "-3|UserTask",
                               "-7|PROJECTS", "-8|PROJECTS_Stage", "-9|PROJECTS_Payment"};
    EXPECT_EQ(rows(*first, QStringLiteral("select id, Name from SelectTableName(0, %1) order by id_key").arg(nobody)), fixed);

    conn.exec(QStringLiteral("insert into AdvReportTable (id_advreport, Name, NameRus, Type) values (5, 'Contacts', 'Мои', 0), "
                             "(5, 'page_b', 'Встречи', 0)"));
    const QStringList report = rows(*first, QStringLiteral("select Name, NameRus from SelectTableName(5, 1) order by id_key"));
    // The nine fixed tables and page_b make ten. The report's own Contacts row adds no second
    // entry; it replaces the caption of the fixed one with "Мои".
    EXPECT_EQ(report.size(), 10);
    EXPECT_EQ(report.mid(0, 3), (QStringList{"Contacts|Мои", "Contacts_AdditionalInfo|Связанные таблицы", "Contacts_mGuide|Многострочный справочник"}));
    EXPECT_TRUE(report.contains(QStringLiteral("page_b|Встречи")));

    // An unknown table name gives an empty list, not an error.
    EXPECT_EQ(rows(*first, QStringLiteral("select * from SELECT_FIELDS('no_such_table', 1)")), QStringList());
    EXPECT_EQ(rows(*first, QStringLiteral("select id, Field, FieldRus, PageRus, Guide from SELECT_FIELDS('UserTask', 1)")).value(0),
              QStringLiteral("1|id_user|Пользователь|Напоминания|1"));
    // The card's fields of the user that the user may see, then the number.
    conn.exec(QStringLiteral("alter table Contacts add column Edit1 varchar(250); "
                             "insert into Field_Name (Field, Field_Name, Guide) values ('Edit1', 'Имя', 0)"));
    designRow(QStringLiteral("Edit"), 1, QStringLiteral("Edit1"), 1);
    // The label names Edit1 too, but its Field is only text, so it must not add a second line for
    // the column.
    designRow(QStringLiteral("Label"), 1, QStringLiteral("Edit1"), 1);
    // The lower-case table name is accepted, and the ids number the lines from 1.
    EXPECT_EQ(rows(*first, QStringLiteral("select id, Field, FieldRus, PageRus from SELECT_FIELDS('contacts', 1)")),
              (QStringList{"1|Edit1|Имя|Контакт", "2|id_contacts|№|Контакт"}));
}

// Copying card layouts between users.
TEST_F(DesignTest, CardTemplateCopy)
{
    const int target = addUser(QStringLiteral("target"), {1});
    conn.exec(QStringLiteral("alter table Contacts add column Edit1 varchar(250), add column DateEdit1 timestamp; "
                             "insert into Field_Name (Field, Field_Name) values ('Edit1', 'Имя'), ('DateEdit1', 'Визит')"));
    // The element numbers start above 1 for some kinds, so a copy shows whether it takes the next
    // number of its kind: Edit4 leads to Edit5 and Edit6, LinkGrid2 to LinkGrid3.
    const int edit = designRow(QStringLiteral("Edit"), 4, QStringLiteral("Edit1"), 1);
    const int grid = designRow(QStringLiteral("LinkGrid"), 2, QString(), 1);
    designRow(QStringLiteral("DateEdit"), 1, QStringLiteral("DateEdit1"), 1);
    designRow(QStringLiteral("LinkEdit"), 1, QStringLiteral("Edit1"), 1);
    designRow(QStringLiteral("SqlLabel"), 1, QStringLiteral("select 1"), 1);
    designRow(QStringLiteral("Label"), 3, QStringLiteral("Адрес"), 1);
    designRow(QStringLiteral("Shape"), 2, QString(), 1);
    // Of the seven elements, the edit field alone gets a position row; the grid copied later has
    // none.
    conn.exec(QStringLiteral("insert into component_position (id_user, id_component, X, Width, FontName) values (1, %1, 5, 80, 'Arial')").arg(edit));
    // LinkGrid2 belongs to the grid on user 1's card, while LinkGrid77 matches no design row.
    conn.exec(QStringLiteral("insert into LinkGridGuide (ComponentName, FieldGuide, LinkGridColumn) values "
                             "('LinkGrid2', 'Edit1', 'c1'), ('LinkGrid77', 'Edit1', 'c1')"));

    EXPECT_EQ(rows(*first, QStringLiteral("select intMyId, FName, Name || NumberName, TYPE from SELECT_BLANC_NC(1)")),
              (QStringList{"0|Поле: Имя|Edit4|1", "1|Sql Метка|SqlLabel1|1", "2|Метка: Адрес|Label3|1", "3|Панель 2|Shape2|1",
                           "4|Ссылка 1|LinkEdit1|1", "5|Связанная таблица 2|LinkGrid2|1", "6|Дата: Визит|DateEdit1|1"}));
    // This list leaves out the panel and the linked table, and it names the link and the date by
    // their field's caption, where the list above used "Ссылка 1" and "Дата: Визит".
    EXPECT_EQ(rows(*first, QStringLiteral("select FName, Name || NumberName from SELECT_BLANC(1)")),
              (QStringList{"Поле: Имя|Edit4", "Поле: Визит|DateEdit1", "Поле: Имя|LinkEdit1", "Метка: select 1|SqlLabel1",
                           "Метка: Адрес|Label3"}));

    // Copying one element twice: consecutive numbers on the same field, with
    // place and look; an element without them copies its design row only.
    for (int i = 0; i < 2; ++i)
        Query(*second, QStringLiteral("exec BLANC_MOVE_ELEMENT :@id, :@u")).bind("id", edit).bind("u", target).execSQL();
    Query(*second, QStringLiteral("exec BLANC_MOVE_ELEMENT :@id, :@u")).bind("id", grid).bind("u", target).execSQL();
    // The left join keeps the copied grid in the result although it has no position; its three
    // joined cells read "~".
    EXPECT_EQ(rows(conn, QStringLiteral("select cd.Name || cd.NumberName, cd.Field, cp.X, cp.Width, cp.FontName, cd.LinkGridName8 "
                                        "from contacts_design cd left join component_position cp on cp.id_component = cd.id "
                                        "where cd.id_user = %1 order by cd.id").arg(target)),
              (QStringList{"Edit5|Edit1|5|80|Arial|", "Edit6|Edit1|5|80|Arial|", "LinkGrid3||~|~|~|"}));
    // Copying the grid also copied its binding, under the new element's name. The unmatched
    // LinkGrid77 is left alone at this stage.
    EXPECT_EQ(rows(conn, QStringLiteral("select ComponentName from LinkGridGuide order by id")),
              (QStringList{"LinkGrid2", "LinkGrid77", "LinkGrid3"}));

    // Window placement.
    conn.exec(QStringLiteral("insert into POSITION_FORMS (FormName, X, Width, id_user, intID_Contacts) values "
                             "('frmContacts', 7, 300, 1, 55), ('frmContacts', 1, 1, %1, 9), ('frmMain', 2, 2, 1, 0)").arg(target));
    // The form name is matched without regard to case. The target's earlier placement is replaced,
    // not doubled, the contact number 55 becomes 0 in the copy, and frmMain is not copied.
    Query(*first, QStringLiteral("exec SAVE_POSITION_BLANC 1, :@t, 'FRMCONTACTS'")).bind("t", target).execSQL();
    EXPECT_EQ(rows(conn, QStringLiteral("select FormName, X, Width, intID_Contacts from POSITION_FORMS where id_user = %1").arg(target)),
              QStringList{"frmContacts|7|300|0"});

    // Clearing a layout takes the bindings nobody carries any more.
    Query(*second, QStringLiteral("exec BLANC_DELETE :@u")).bind("u", target).execSQL();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from contacts_design where id_user = %1").arg(target)).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from component_position where id_user = %1").arg(target)).toInt(), 0);
    // LinkGrid3 went with its one design row, and LinkGrid77 had none to begin with. LinkGrid2
    // stays because user 1's card still has that grid.
    EXPECT_EQ(rows(conn, QStringLiteral("select ComponentName from LinkGridGuide order by id")), QStringList{"LinkGrid2"});
}
