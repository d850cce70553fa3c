/*
 * Runs the contact stored procedures through the query layer against the database that DbTest
 * supplies, and checks number allocation, grid rows and grid columns. Each test first builds its
 * own columns and rows through the fixture's connection, then calls a procedure and compares the
 * output with literal values. The expected ids count from 1, so the tests need a Contacts table
 * with no rows and an unused identity, and one that lacks the Edit columns they add.
 */
#include "platform/db/Query.h"
#include "tests/support/PgFixture.h"

#include <QSet>
#include <thread>

using ContactProcedures = DbTest;

// Two sessions creating contacts at the same time never get the same number.
TEST_F(ContactProcedures, ConcurrentNewContactsGetDistinctNumbers)
{
    conn.exec(QStringLiteral("ALTER TABLE Contacts ADD COLUMN Edit1 varchar(250);"
                             "INSERT INTO Field_Name (Field, Field_Name) VALUES ('Edit1', 'Имя')"));
    constexpr int kEach = 40;
    QList<int> got[2];
    // Each thread opens its own connection, so the calls really run in separate sessions. A worker
    // appends only to its own slot and the lists are read after both joins, so no lock is needed.
    auto worker = [&](int slot) {
        db::Connection c;
        c.open(params);
        db::Query q(c, QStringLiteral("exec INSERT_NEW_CONTACT2 :@id_tree, :@id_user, :@Flag_Delete, :@new_id output"));
        for (int i = 0; i < kEach; ++i) {
            q.setParam(QStringLiteral("id_tree"), 1);
            q.setParam(QStringLiteral("id_user"), 1);
            q.setParam(QStringLiteral("Flag_Delete"), 0);
            // Cleared on each pass because the result is read back under the same name, and the
            // previous number should not go in as input.
            q.setParam(QStringLiteral("new_id"), QVariant());
            q.execSQL();
            got[slot] << q.paramValue(QStringLiteral("new_id")).toInt();
        }
    };
    std::thread t1(worker, 0), t2(worker, 1);
    t1.join();
    t2.join();
    QSet<int> all;
    for (const auto& list : got)
        for (int id : list)
            all.insert(id);
    // The set drops duplicates, so 80 entries mean that no number repeated within a thread or
    // between the two. A single -1 would still count as a distinct entry, hence the separate
    // check.
    EXPECT_EQ(all.size(), 2 * kEach);
    EXPECT_FALSE(all.contains(-1));
    // Later rows that take the identity continue after them.
    db::Query q(conn, QStringLiteral("insert into Contacts default values returning id_contacts"));
    // After 80 calls the identity must hand out 81, so the procedure has to leave it neither
    // behind nor ahead of the numbers it gave.
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("id_contacts")).toInt(), 2 * kEach + 1);
}

// The grid's rows: every contact column, the guide texts of the user's guide
// fields, the colour mark; field names that need quoting stay names.
TEST_F(ContactProcedures, GridRowsOfAFolder)
{
    // Edit2 holds a guide id as text. Row a points at an existing guide entry, while the 'x' of
    // row b matches none and must give an empty text instead of losing the row.
    conn.exec(QStringLiteral(
        "ALTER TABLE Contacts ADD COLUMN Edit1 varchar(250); ALTER TABLE Contacts ADD COLUMN Edit2 varchar(250);"
        "INSERT INTO MultiGuide (FieldName, Value) VALUES ('Edit2', 'Тверь');"
        "INSERT INTO contacts_design (Component, Name, NumberName, Field, id_user, ShowButton) VALUES "
        "('Edit', 'Edit', 2, 'Edit2', 1, 1), ('Edit', 'Edit', 9, 'Gone\"; drop table tree; --', 1, 1);"
        "INSERT INTO Contacts (Edit1, Edit2) VALUES ('a', (SELECT max(id)::text FROM MultiGuide)), ('b', 'x');"
        "INSERT INTO linksTreeContacts (id_tree, id_contacts) SELECT 1, id_contacts FROM Contacts;"
        "SELECT InsertUserColor(1, '65280')"));
    db::Query q(conn, QStringLiteral("exec SELECT_CONTACTS :@id_tree, :@id_user"));
    q.setParam(QStringLiteral("id_tree"), 1);
    q.setParam(QStringLiteral("id_user"), 1);
    q.open();
    ASSERT_EQ(q.recordCount(), 2);
    // The guide text arrives as an extra column, #Edit2, beside the raw value. The design row
    // whose field is no real column adds nothing.
    EXPECT_EQ(q.fieldNames(), (QStringList{"id_contacts", "edit1", "edit2", "#Edit2", "usercolor"}));
    QStringList rows;
    for (q.first(); !q.eof(); q.next())
        rows << q.fieldByName(QStringLiteral("edit1")).toString() + QLatin1Char(':')
                    + q.fieldByName(QStringLiteral("#edit2")).toString() + QLatin1Char(':')
                    + q.fieldByName(QStringLiteral("usercolor")).toString();
    // Sorted here so that the check does not depend on the order in which the procedure returns
    // rows.
    rows.sort();
    EXPECT_EQ(rows, (QStringList{"a:Тверь:65280", "b::0"}));

    db::Query one(conn, QStringLiteral("exec SELECT_CONTACTS_ONE :@id_contacts, :@id_user"));
    // Row b was inserted second, so its id is 2.
    one.setParam(QStringLiteral("id_contacts"), 2);
    one.setParam(QStringLiteral("id_user"), 1);
    one.open();
    ASSERT_EQ(one.recordCount(), 1);
    EXPECT_EQ(one.fieldByName(QStringLiteral("edit1")).toString(), QStringLiteral("b"));
}

TEST_F(ContactProcedures, GridColumnsOfAUserFollowTheColumnRights)
{
    // Both users get identical design rows, so any difference in fields comes from the rights:
    // role 2 is granted TimeEdit1 alone. Only user 1 has a number column row, whose 33, 2, 0 come
    // back as id_contacts:Edit:33:2:0.
    conn.exec(QStringLiteral(
        "ALTER TABLE Contacts ADD COLUMN Edit1 varchar(250); ALTER TABLE Contacts ADD COLUMN TimeEdit1 timestamp;"
        "INSERT INTO Field_Name (Field, Field_Name) VALUES ('Edit1', 'Имя'), ('TimeEdit1', 'Время');"
        "INSERT INTO tUser (name, password) VALUES ('u2', '');"
        "INSERT INTO tRole (id_role, name) VALUES (2, 'r2');"
        "INSERT INTO tUserRole (id_user, id_role) SELECT id_user, 2 FROM tUser WHERE name = 'u2';"
        "INSERT INTO tColumnRole (id_role, id_column) SELECT 2, id FROM Field_Name WHERE Field = 'TimeEdit1';"
        "INSERT INTO contacts_design (Component, Name, NumberName, Field, id_user, ColumnWidth, ColumnIndex, ColumnVisible) "
        "SELECT k, k, 1, f, u.id_user, 70, 1, 1 FROM (VALUES ('Edit', 'Edit1'), ('TimeEdit', 'TimeEdit1')) d(k, f), tUser u "
        "WHERE u.name IN ('u2') OR u.id_user = 1;"
        "INSERT INTO IdContactsWidth (id_user, W, ColIndex, Visible) VALUES (1, 33, 2, 0)"));
    auto columns = [&](const QString& userSql) {
        // The inner parentheses turn the given select into a scalar argument. The outer select is
        // there because PostgreSQL does not accept an output alias inside an ORDER BY expression,
        // and the C collation puts upper case before lower, so id_contacts comes last.
        db::Query q(conn, QStringLiteral("select c from (select f.field || ':' || f.ColumnType || ':' || f.ColumnWidth "
                                         "|| ':' || f.ColumnIndex || ':' || f.ColumnVisible as c "
                                         "from SELECT_FIELDS_USER((%1)) f) s order by c collate \"C\"")
                              .arg(userSql));
        q.open();
        QStringList out;
        for (; !q.eof(); q.next())
            out << q.fieldByName(QStringLiteral("c")).toString();
        return out;
    };
    // Administrators see every field; the number column takes the user's own settings.
    EXPECT_EQ(columns(QStringLiteral("select 1")),
              (QStringList{"Edit1:Edit:70:1:1", "TimeEdit1:DateEdit:70:1:1", "id_contacts:Edit:33:2:0"}));
    // Others see the fields their roles may see, and the default number column.
    EXPECT_EQ(columns(QStringLiteral("select id_user from tUser where name = 'u2'")),
              (QStringList{"TimeEdit1:DateEdit:70:1:1", "id_contacts:Edit:50:0:1"}));
}
