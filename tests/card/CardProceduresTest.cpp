#include "tests/card/CardFixture.h"

#include "platform/db/Query.h"

// The value rows: numbered in order, floats with six decimals, dates as
// m/d/yyyy h:n:s, guide ids as their text, and Grid, LinkGrid and SqlLabel
// rows once more at the end.
TEST_F(CardTest, ValueRowsOfTheFillProcedure)
{
    addField("Edit1", "double precision NOT NULL DEFAULT 0", "Сумма");
    addField("Edit2", "varchar(250) NOT NULL DEFAULT ''", "Город", true);
    addField("DateEdit1", "timestamp NOT NULL DEFAULT '1900-01-01'", "Дата");
    run("insert into MultiGuide (id, FieldName, Value) values (5, 'Edit2', 'Тверь')");
    addElement("Edit", 1, "Edit1", {0, 0, 10, 10});
    addElement("Edit", 2, "Edit2", {0, 0, 10, 10});
    addElement("DateEdit", 3, "DateEdit1", {0, 0, 10, 10});
    addElement("Grid", 4, "Edit2", {0, 0, 10, 10});
    addElement("SqlLabel", 5, "", {0, 0, 10, 10});
    addElement("Label", 6, "Просто текст", {0, 0, 10, 10});
    const int a = addContact({{"Edit1", 12.5}, {"Edit2", "5"}, {"DateEdit1", "2024-03-07 09:05:00"}});
    const int b = addContact({{"Edit2", "999"}});

    db::Query q(conn, "exec fsSELECT_ShowBlanc :@id_user, :@id_contacts");
    auto rows = [&](int id) {
        q.setParam("id_user", 1);
        q.setParam("id_contacts", id);
        q.open();
        QStringList out;
        for (; !q.eof(); q.next())
            out << QStringLiteral("%1 %2 %3 %4 %5 %6")
                       .arg(q.fieldByName("key").toInt())
                       .arg(q.fieldByName("ComponentName").toString())
                       .arg(q.fieldByName("ShowButton").toInt())
                       .arg(q.fieldByName("OnlyRead").toInt())
                       .arg(q.fieldByName("CurrentValue").isNull() ? QStringLiteral("<null>")
                                                                    : q.fieldByName("CurrentValue").toString())
                       .arg(q.fieldByName("CurType").toString());
        return out;
    };
    EXPECT_EQ(rows(a), (QStringList{"0 Edit1 0 0 12.500000 float", "1 Edit2 1 0 Тверь varchar",
                                    "2 DateEdit3 0 0 3/7/2024 9:5:0 datetime", "3 Grid4 1 0 <null> varchar",
                                    "4 Grid4 0 0 <null> varchar", "5 SqlLabel5 0 0 <null> varchar"}));
    EXPECT_EQ(rows(b).value(1), QStringLiteral("1 Edit2 1 0 <null> varchar"));
}

// The design rows: fields outside the user's roles are left out, missing
// sizes and colours get their defaults, rows come by kind and by name
// descending.
TEST_F(CardTest, DesignRowsOfTheLayoutProcedure)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addField("Edit2", "varchar(250) NOT NULL DEFAULT ''", "Тайна");
    run("insert into tRole (id_role, name) values (2, 'Менеджеры')");
    run("insert into tUser (id_user, name, password, \"delete\") values (2, 'manager', '', 0)");
    run("insert into tUserRole (id_user, id_role) values (2, 2)");
    run("insert into tColumnRole (id_role, id_column, OnlyRead) select 2, id, 0 from Field_Name where Field = 'Edit1'");
    for (int user : {1, 2}) {
        addElement("Edit", user * 10 + 1, "Edit1", {5, 6, 0, 0}, look({{"noPosition", true}, {"ColumnWidth", 150}}), user);
        addElement("Edit", user * 10 + 9, "Edit2", {1, 2, 30, 40}, look({{"Color", -1}, {"TabNumber", 3}}), user);
        addElement("Label", user * 10 + 2, "Текст", {7, 8, 50, 0}, look({{"Color", 255}}), user);
    }
    db::Query q(conn, "exec SELECT_FIELD_COMPONENT2 :@id_user");
    auto rows = [&](int user) {
        q.setParam("id_user", user);
        q.open();
        QStringList out;
        for (; !q.eof(); q.next())
            out << QStringLiteral("%1 %2,%3 %4x%5 %6 %7")
                       .arg(q.fieldByName("Name").toString())
                       .arg(q.fieldByName("X").toInt()).arg(q.fieldByName("Y").toInt())
                       .arg(q.fieldByName("Width").toInt()).arg(q.fieldByName("Height").toInt())
                       .arg(q.fieldByName("Color").toInt()).arg(q.fieldByName("Field_Name").toString());
        return out;
    };
    EXPECT_EQ(rows(1), (QStringList{"Edit19 1,2 30x40 8454143 Тайна", "Edit11 5,6 150x21 8454143 Имя",
                                    "Label12 7,8 50x21 255 "}));
    EXPECT_EQ(rows(2), (QStringList{"Edit21 5,6 150x21 8454143 Имя", "Label22 7,8 50x21 255 "}));
    EXPECT_TRUE(q.fieldExists("TabNumber"));
    EXPECT_TRUE(q.fieldExists("shapeX2"));
}

// Where the design rows take place, look and caption from when an element
// has several rows: X and Y from the user's own first place row (a column
// left empty there from the design), else from the design; the look from the
// user's own row, else another user's; the caption and the guide flag from
// the field's first Field_Name row, however a later one is written.
TEST_F(CardTest, DesignRowsPickTheUsersOwnPlaceAndTheFirstCaption)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addField("Edit2", "varchar(250) NOT NULL DEFAULT ''", "Город", true);
    run("insert into Field_Name (Field, Field_Name, Guide) values (' EDIT1 ', 'Другое', 0), ('edit2', 'Ещё', 0)");
    run("insert into tUser (id_user, name, password, \"delete\") values (2, 'other', '', 0)");
    const int own = addElement("Edit", 1, "Edit1", {5, 6, 70, 22});
    run(QStringLiteral("insert into component_position (id_user, id_component, X, Y, Width, Height) "
                       "values (1, %1, 50, 60, 90, 30)").arg(own));
    const int other = addElement("Edit", 2, "Edit2", {1, 2, 0, 0}, look({{"noPosition", true}}));
    run(QStringLiteral("insert into component_position (id_user, id_component, X, Y, Width, Height) "
                       "values (2, %1, 300, 400, 33, 44)").arg(other));
    const int emptyX = addElement("Label", 3, "Текст", {7, 8, 40, 20});
    run(QStringLiteral("update component_position set X = null where id_component = %1").arg(emptyX));
    addElement("Edit", 4, "edit1 ", {9, 9, 0, 0}, look({{"noPosition", true}, {"ColumnWidth", 120}}));

    db::Query q(conn, "exec SELECT_FIELD_COMPONENT2 :@id_user");
    q.setParam("id_user", 1);
    q.open();
    QStringList rows;
    for (; !q.eof(); q.next())
        rows << QStringLiteral("%1 %2,%3 %4x%5 %6")
                    .arg(q.fieldByName("Name").toString())
                    .arg(q.fieldByName("X").toInt()).arg(q.fieldByName("Y").toInt())
                    .arg(q.fieldByName("Width").toInt()).arg(q.fieldByName("Height").toInt())
                    .arg(q.fieldByName("Field_Name").toString());
    EXPECT_EQ(rows, (QStringList{"Edit4 9,9 120x21 Имя", "Edit2 1,2 33x44 Город", "Edit1 5,6 70x22 Имя",
                                 "Label3 7,8 40x20 "}));

    const int contact = addContact({{"Edit1", "Пётр"}});
    db::Query values(conn, "exec fsSELECT_ShowBlanc :@id_user, :@id_contacts");
    values.setParam("id_user", 1);
    values.setParam("id_contacts", contact);
    values.open();
    QStringList buttons;
    for (; !values.eof(); values.next())
        buttons << QStringLiteral("%1 %2").arg(values.fieldByName("ComponentName").toString())
                       .arg(values.fieldByName("ShowButton").toInt());
    EXPECT_EQ(buttons, (QStringList{"Edit1 0", "Edit2 1", "Edit4 0"}));
}

// Saving an element's place inserts its row once and then updates it; a
// label keeps its new text and a guide field gets its button back.
TEST_F(CardTest, SavingAnElementsPlaceAndLook)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Город", true);
    const int edit = addElement("Edit", 1, "Edit1", {0, 0, 0, 0}, look({{"noPosition", true}}));
    const int label = addElement("Label", 2, "Старый", {0, 0, 0, 0}, look({{"noPosition", true}}));
    db::Query save(conn, "exec SAVE_POSITION_COMPONENT :@n, :@x, :@y, 1, :@w, 21, 0, 0, 1, 0, 1, 0, 10, 1, 0, 0, 0, "
                         "255, 4, 0, 'Arial', :@text, 0, 0, 0, 0, 0, 0, 0");
    for (const auto& [name, x, text] : {std::tuple{"Edit1", 10, QVariant()}, std::tuple{"Edit1", 20, QVariant()},
                                        std::tuple{"Label2", 30, QVariant("Новый")}}) {
        save.setParam("n", name);
        save.setParam("x", x);
        save.setParam("y", x + 1);
        save.setParam("w", 100);
        save.setParam("text", text);
        save.execSQL();
    }
    db::Query cp(conn, "select id_component, X, Y, Width, TabNumber, FontName from component_position order by id");
    cp.open();
    ASSERT_EQ(cp.recordCount(), 2);
    EXPECT_EQ(cp.fieldByName("id_component").toInt(), edit);
    EXPECT_EQ(cp.fieldByName("X").toInt(), 20);
    EXPECT_EQ(cp.fieldByName("FontName").toString(), QStringLiteral("Arial"));
    db::Query cd(conn, "select id, Field, ShowButton from contacts_design order by id");
    cd.open();
    EXPECT_EQ(cd.fieldByName("ShowButton").toInt(), 1);   // saved with 0, the guide field wins
    cd.next();
    EXPECT_EQ(cd.fieldByName("id").toInt(), label);
    EXPECT_EQ(cd.fieldByName("Field").toString(), QStringLiteral("Новый"));
}

// Saving a typed value and a date through an element: the journal gets one
// row per real change, with guide texts for a guide field and hour:minute
// for a time alone.
TEST_F(CardTest, SavingValuesJournalsRealChanges)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addField("Edit2", "integer NOT NULL DEFAULT 0", "Количество");
    addField("Edit3", "varchar(250) NOT NULL DEFAULT ''", "Город", true);
    addField("DateEdit1", "timestamp NOT NULL DEFAULT '1900-01-01'", "Дата");
    run("insert into MultiGuide (id, FieldName, Value) values (1, 'Edit3', 'Тверь'), (2, 'Edit3', 'Пермь')");
    addElement("Edit", 1, "Edit1", {});
    addElement("Edit", 2, "Edit2", {});
    addElement("Edit", 3, "Edit3", {});
    addElement("DateEdit", 4, "DateEdit1", {});
    const int id = addContact({{"Edit3", "1"}});

    db::Query save(conn, "exec UPDATE_EDIT :@v, :@n, :@id, 1");
    db::Query date(conn, "exec UPDATE_EDIT_Date :@y, :@m, :@d, :@h, :@mi, 30, 500, 'DateEdit4', :@id, 1");
    save.setParam("id", id);
    date.setParam("id", id);
    for (const auto& [value, element] : {std::pair{"д'Артаньян", "Edit1"}, {"д'Артаньян", "Edit1"}, {"42", "Edit2"},
                                         {"", "Edit2"}, {"2", "Edit3"}, {"x", "Edit99"}}) {
        save.setParam("v", QString::fromUtf8(value));
        save.setParam("n", element);
        save.execSQL();
    }
    for (const auto& [y, m, d, h, mi] : {std::tuple{1899, 12, 30, 9, 5}, std::tuple{2024, 3, 7, 14, 7}}) {
        date.setParam("y", y); date.setParam("m", m); date.setParam("d", d);
        date.setParam("h", h); date.setParam("mi", mi);
        date.execSQL();
    }
    db::Query journal(conn, "select Field, OldValue, NewValue from Shadowing_Contacts order by date, ctid");
    journal.open();
    QStringList rows;
    for (; !journal.eof(); journal.next())
        rows << journal.fieldByName("Field").toString() + ": " + journal.fieldByName("OldValue").toString() + " -> "
                    + journal.fieldByName("NewValue").toString();
    EXPECT_EQ(rows, (QStringList{"Edit1:  -> д'Артаньян", "Edit2: 0 -> 42", "Edit2: 42 -> ", "Edit3: Тверь -> Пермь",
                                 "DateEdit1: 0:0 -> 9:5", "DateEdit1: 9:5 -> Mar  7 2024  2:07PM"}));

    db::Query old(conn, "exec SELECT_OLD_VALUE :@id, 'DateEdit4', 1");
    old.setParam("id", id);
    old.open();
    EXPECT_EQ(old.fieldByName("FIELD_VALUE").toDateTime(), QDateTime(QDate(2024, 3, 7), QTime(14, 7)));
    db::Query none(conn, "exec SELECT_OLD_VALUE :@id, 'DateEdit4', 2");
    none.setParam("id", id);
    none.open();
    EXPECT_TRUE(none.isEmpty());
}

// The field-value list: the user's list rows are created on first use and
// numbered in list order; values as the list shows them.
TEST_F(CardTest, FieldValueListAndSmallCardQueries)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addField("Edit2", "double precision NOT NULL DEFAULT 0", "Сумма");
    addField("DateEdit1", "timestamp NOT NULL DEFAULT '1900-01-01'", "Дата");
    addElement("Edit", 1, "Edit1", {});
    addElement("Edit", 2, "Edit2", {});
    addElement("DateEdit", 3, "DateEdit1", {});
    run("update contacts_design set PositionInInspector = case Field when 'Edit2' then 1 when 'Edit1' then 2 else 3 end");
    const int id = addContact({{"Edit1", "Оля"}, {"Edit2", 1234.6}, {"DateEdit1", "2024-03-07"}});
    auto listed = [&](int contact) {
        db::Query q(conn, "exec SELECT_FIELDS_VALUE :@id, 1");
        q.setParam("id", contact);
        q.open();
        QStringList rows;
        for (; !q.eof(); q.next())
            rows << QStringLiteral("%1 %2=%3").arg(q.fieldByName("Number").toInt())
                        .arg(q.fieldByName("Field_Name").toString(), q.fieldByName("FIELD_VALUE").toString());
        return rows;
    };
    EXPECT_EQ(listed(id), (QStringList{"1 Сумма=1235", "2 Имя=Оля", "3 Дата=7/3/2024"}));
    // Called again in the session, and twice in one transaction, the list
    // holds the values of that call only.
    const int other = addContact({{"Edit1", "Катя"}, {"Edit2", 7.2}, {"DateEdit1", "2023-12-31"}});
    EXPECT_EQ(listed(other), (QStringList{"1 Сумма=7", "2 Имя=Катя", "3 Дата=31/12/2023"}));
    conn.beginTrans();
    EXPECT_EQ(listed(id), (QStringList{"1 Сумма=1235", "2 Имя=Оля", "3 Дата=7/3/2024"}));
    EXPECT_EQ(listed(other), (QStringList{"1 Сумма=7", "2 Имя=Катя", "3 Дата=31/12/2023"}));
    conn.commitTrans();
    db::Query pt(conn, "select count(*) as n from Position_Table where id_user = 1");
    pt.open();
    EXPECT_EQ(pt.fieldByName("n").toInt(), 3);

    run("insert into FIELDS_CHECK (id_field, \"check\") select id, 1 from Field_Name where Field = 'Edit1'");
    db::Query check(conn, "exec SELECT_FIELD_CHECK 'Edit1', 1");
    check.open();
    EXPECT_EQ(check.fieldByName("FieldName").toString(), QStringLiteral("Edit1"));
    EXPECT_EQ(check.fieldByName("FieldCheck").toInt(), 1);
    db::Query visible(conn, "exec fsVisibleBeStart 1");
    visible.open();
    EXPECT_EQ(visible.fieldByName("R").toInt(), 1);
    EXPECT_EQ(visible.fieldByName("P").toInt(), 0);
}

namespace {

QString designStamp(db::Connection& c)
{
    return db::Query(c, "select stamp from tarvix_design_stamp").run().fieldByName("stamp").toString();
}

} // namespace

// The design stamp moves with every statement that changes a table the
// design is read from, and only then: a statement that writes no row, or
// writes rows back as they were (as the header line's list does with its
// positions), leaves it.
TEST_F(CardTest, DesignStampMovesWhenTheDesignChanges)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    const int edit = addElement("Edit", 1, "Edit1", {5, 6, 70, 22});
    const int other = addUser("manager", {2});
    struct Case { const char* what; QString sql; bool moves; };
    const Case cases[] = {
        {"a place moved", QStringLiteral("update component_position set X = X + 1 where id_component = %1").arg(edit), true},
        {"a place written back", QStringLiteral("update component_position set X = X where id_component = %1").arg(edit), false},
        {"positions written back", "update contacts_design set PositionInInspector = PositionInInspector", false},
        {"an update of no row", "update contacts_design set X = 1 where id = -1", false},
        {"an insert of no row", "insert into tColumnRole (id_role, id_column) select 1, 1 where false", false},
        {"a delete of no row", "delete from Field_Name where id = -1", false},
        {"an element added", "insert into contacts_design (Component, Name, NumberName, Field, X, Y, id_user) "
                             "values ('Label', 'Label', 2, 'Текст', 1, 1, 1)", true},
        {"an element removed", "delete from contacts_design where Component = 'Label'", true},
        {"a caption renamed", "update Field_Name set Field_Name = 'Имя клиента' where Field = 'Edit1'", true},
        {"a column right given", "insert into tColumnRole (id_role, id_column, OnlyRead) "
                                 "select 2, id, 0 from Field_Name where Field = 'Edit1'", true},
        {"a user's roles changed", QStringLiteral("delete from tUserRole where id_user = %1").arg(other), true},
        {"the places emptied", "truncate component_position", true},
    };
    for (const Case& c : cases) {
        const QString before = designStamp(conn);
        run(c.sql);
        EXPECT_EQ(designStamp(conn) != before, c.moves) << c.what;
    }
}

// The card's design read: the elements with the stamp of their reading,
// unless the stamp named is still the database's; then one row that says so.
TEST_F(CardTest, CardDesignReadSendsTheElementsOnlyWhenTheStampNamedIsOld)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addElement("Edit", 1, "Edit1", {5, 6, 70, 22});
    addElement("Label", 2, "Текст", {7, 8, 50, 20});
    const QString now = designStamp(conn);
    db::Query q(conn, "exec SELECT_CARD_DESIGN :@id_user, :@known");
    q.setParam("id_user", 1);
    for (const QVariant& known : {QVariant(QMetaType::fromType<QString>()), QVariant("старая"), QVariant(now)}) {
        q.setParam("known", known);
        q.open();
        QStringList rows;
        for (; !q.eof(); q.next())
            rows << (q.fieldExists("design_unchanged") ? QStringLiteral("unchanged")
                                                       : q.fieldByName("Name").toString() + QLatin1Char(' ')
                                                             + (q.fieldByName("design_stamp").toString() == now
                                                                    ? QStringLiteral("now") : QStringLiteral("other")));
        const QStringList expected = known.toString() == now ? QStringList{"unchanged"}
                                                             : QStringList{"Edit1 now", "Label2 now"};
        EXPECT_EQ(rows, expected) << known.toString().toStdString();
    }
}

// An ordinary login, signed in as a colleague outside the administrators'
// role, reads the stamp and cannot write it; his change of his own card's
// design moves it all the same.
TEST_F(CardTest, DesignStampUnderAnOrdinaryLogin)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    const int colleague = addUser(QStringLiteral("Коллега"), {2});
    const int edit = addElement("Edit", 1, "Edit1", {5, 6, 70, 22}, {}, colleague);
    const testdb::TestLogin& login = makeLogin(QStringLiteral("tx_stamp"));
    db::Connection user;
    user.open(testdb::loginParams(params, login.name(), login.password()));
    signInAs(user, colleague);
    const QString before = designStamp(user);
    EXPECT_EQ(before, designStamp(conn));
    EXPECT_THROW(user.exec("update tarvix_design_stamp set stamp = 'x'"), db::DbError);
    EXPECT_EQ(designStamp(conn), before);
    user.exec(QStringLiteral("update component_position set X = 40 where id_component = %1 and id_user = %2")
                  .arg(edit).arg(colleague));
    EXPECT_NE(designStamp(conn), before);
}

// A save done again after its connection broke, which finds its own value
// already stored, is no colleague's change and journals nothing more, also
// where the column stores the value in another form than it was typed (a
// number with decimals, an empty text in a number or date column); a
// colleague's other value still raises the conflict.
TEST_F(CardTest, ASaveRepeatedOverItsOwnStoredValueIsNoConflict)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    addField("Edit2", "numeric(19,4) NOT NULL DEFAULT 0", "Сумма");
    addField("Edit3", "integer NOT NULL DEFAULT 0", "Количество");
    addField("DateEdit1", "timestamp NOT NULL DEFAULT '1900-01-01'", "Дата");
    addElement("Edit", 1, "Edit1", {0, 0, 10, 10});
    addElement("Edit", 2, "Edit2", {0, 0, 10, 10});
    addElement("Edit", 3, "Edit3", {0, 0, 10, 10});
    addElement("DateEdit", 4, "DateEdit1", {0, 0, 10, 10});
    const struct {
        const char* element;
        const char* column;
        QVariant before;        // stored when the card read the contact
        const char* typed;      // the save, run twice with the same expected value
        const char* colleague;  // stored instead of the first save, or null
        const char* stored;     // the column's text afterwards
        bool conflict;
    } cases[] = {
        {"Edit1", "Edit1", "Анна", "Мария", nullptr, "Мария", false},
        {"Edit2", "Edit2", 5, "12.5", nullptr, "12.5000", false},
        {"Edit2", "Edit2", 5, "", nullptr, "0.0000", false},
        {"Edit3", "Edit3", 7, "", nullptr, "0", false},
        {"DateEdit4", "DateEdit1", "2024-03-07 09:05:00", "", nullptr, "1900-01-01 00:00:00", false},
        {"Edit2", "Edit2", 5, "12.5", "13", "13.0000", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.element) + " " + c.typed);
        const int id = addContact({{c.column, c.before}});
        // The column's text, as the card reads it.
        auto text = [&] {
            return db::Query(conn, QStringLiteral("select %1::text as v from Contacts where id_contacts = %2").arg(c.column).arg(id))
                .run()
                .fieldByName("v")
                .toString();
        };
        const QString expected = text();
        run(QStringLiteral("delete from Shadowing_Contacts where id_contacts = %1").arg(id));
        auto save = [&] {
            db::Query q(conn, QStringLiteral("exec UPDATE_EDIT :@v, :@e, :@id, 1, :@x, :@check"));
            q.setParam("v", QString::fromUtf8(c.typed));
            q.setParam("e", QString::fromLatin1(c.element));
            q.setParam("id", id);
            q.setParam("x", expected);
            q.setParam("check", 1);
            q.execSQL();
        };
        if (c.colleague)
            run(QStringLiteral("update Contacts set %1 = '%2' where id_contacts = %3").arg(c.column, c.colleague).arg(id));
        else
            save();
        const int journalled = db::Query(conn, QStringLiteral("select count(*) as n from Shadowing_Contacts "
                                                              "where id_contacts = %1").arg(id))
                                   .run()
                                   .fieldByName("n")
                                   .toInt();
        QString state;
        try {
            save();
        } catch (const db::DbError& e) {
            state = e.sqlState();
        }
        EXPECT_EQ(state, c.conflict ? QStringLiteral("TXC02") : QString());
        EXPECT_EQ(text(), QString::fromUtf8(c.stored));
        EXPECT_EQ(db::Query(conn, QStringLiteral("select count(*) as n from Shadowing_Contacts where id_contacts = %1").arg(id))
                      .run()
                      .fieldByName("n")
                      .toInt(),
                  journalled);
    }
}
