// The fields editor of the projects module: adding, renaming, retyping and
// deleting user fields, the currency rule, the parent field and the apply
// that is all or nothing.
#include "tests/projects/ProjectsFixture.h"

#include "projects/ProjectFieldsDialog.h"

#include <QCheckBox>
#include <QTableWidget>

// Drives the fields editor as a user would and then checks the result in the database itself. Each
// test opens a dialog through `editor`, queues answers for its prompts, edits rows and calls
// `bbAppleClick`. Then `catalogue` tells which field rows exist, and `columnType` tells which real
// columns stand behind them. The two are tied by the id: a field's column is named by the digits
// of its id in PROJECTS_FIELDS. Ending the program is replaced by a counter, `exits`, so a test
// can tell an apply that went through from one that was refused.
class ProjectFieldsTest : public ProjectsTest {
protected:
    void SetUp() override
    {
        ProjectsTest::SetUp();
        // The hook is static and shared by every dialog, so it is set again for each test.
        // Counting instead of quitting lets a test go on after a successful apply.
        ProjectFieldsDialog::exitProgram = [this] { ++exits; };
    }
    void TearDown() override
    {
        // Tests may leave their last editor open, and this removes it; deleting a null pointer
        // does nothing. The hook must then be replaced too, because its lambda captured `this` and
        // would point to a destroyed fixture.
        delete ProjectFieldsDialog::instance();
        ProjectFieldsDialog::exitProgram = [] {};
        ProjectsTest::TearDown();
    }
    ProjectFieldsDialog* editor(int kind)
    {
        auto* w = new ProjectFieldsDialog;
        // The level picks the table whose fields are edited: in these tests 0 goes with PROJECTS
        // and 1 with Stage. It is set before `prepareOnShow` so that the rows are loaded for the
        // right table.
        w->tableLevel = kind;
        w->prepareOnShow();
        return w;
    }
    QString columnType(const QString& table, qint64 id)
    {
        // An empty string means that there is no such column, which the tests use to prove a drop
        // or a rollback. PostgreSQL keeps a row in pg_attribute for a dropped column, hence the
        // attisdropped condition. format_type gives the type with its length, as in "character
        // varying(250)".
        db::Query q(conn, QStringLiteral("select format_type(atttypid, atttypmod) as t from pg_attribute "
                                         "where attrelid = lower(:@t)::regclass and attname = :@c and not attisdropped"));
        q.setParam(QStringLiteral("t"), table);
        q.setParam(QStringLiteral("c"), QString::number(id));
        q.open();
        return q.valueOrNull(QStringLiteral("t")).toString();
    }
    QList<qint64> catalogue(const QString& kind)
    {
        QList<qint64> out;
        // Sorted by id, so the result can be compared with a literal list in the order in which
        // the fields were created.
        db::Query q(conn, QStringLiteral("select id from PROJECTS_FIELDS where TableName = :@k order by id"));
        q.setParam(QStringLiteral("k"), kind);
        q.open();
        for (q.first(); !q.eof(); q.next())
            out << q.fieldByName(QStringLiteral("id")).toLongLong();
        return out;
    }
    static int rowOf(ProjectFieldsDialog* w, qint64 id)
    {
        // Looks the row up by field id, so tests don't depend on the order in which the editor
        // lists the fields. The result is -1 when the field isn't shown.
        for (int r = 0; r < w->rowCount(); ++r)
            if (w->rowId(r) == id)
                return r;
        return -1;
    }
    // The window's connection becomes one of `login` (password "pw").
    void loginAs(const QString& login)
    {
        main->mainADOConnection.close();
        main->mainADOConnection.open(testdb::loginParams(params, login, QStringLiteral("pw")));
    }
    const QString closing = QStringLiteral("Так как были изменены столбцы, программа Tarvix Crm будет выключена для сохранения параметров.");
    int exits = 0;
};

TEST_F(ProjectFieldsTest, ANewTextFieldGetsItsRowAndColumnAndEndsTheProgram)
{
    ProjectFieldsDialog* w = editor(0);
    dialogs.queueInput(QStringLiteral("Адрес"));
    w->tbAddClick();
    ASSERT_EQ(w->rowCount(), 1);
    // A new row starts as text without any choice by the user. After the apply this becomes the
    // type name "строка", the code 1 and a column of 250 characters.
    EXPECT_EQ(w->rowType(0), QStringLiteral("строка"));
    ASSERT_TRUE(w->bbAppleClick());
    const QList<qint64> ids = catalogue(QStringLiteral("PROJECTS"));
    ASSERT_EQ(ids.size(), 1);
    db::Query q(conn, QStringLiteral("select Field, StringType, Type_Field from PROJECTS_FIELDS"));
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("Field")).toString(), QStringLiteral("Адрес"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("StringType")).toString(), QStringLiteral("строка"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("Type_Field")).toInt(), 1);
    EXPECT_EQ(columnType(QStringLiteral("PROJECTS"), ids.first()), QStringLiteral("character varying(250)"));
    EXPECT_EQ(dialogs.messages().last(), closing);
    EXPECT_EQ(exits, 1);

    // Applying without a change still ends the program.
    delete w;
    w = editor(0);
    dialogs.clear();
    EXPECT_TRUE(w->bbAppleClick());
    EXPECT_EQ(dialogs.messages(), QStringList{closing});
    EXPECT_EQ(exits, 2);
}

TEST_F(ProjectFieldsTest, RenameKeepsValuesRetypeAsksAndLosesThem)
{
    const int c = contact(QStringLiteral("Иванов"));
    const int name = field(QStringLiteral("PROJECTS"), QStringLiteral("Имя"), 1);
    // The editor's type name is stored beside the numeric code, so it is filled in here to agree
    // with the code 1 given to `field`.
    run(QStringLiteral("update PROJECTS_FIELDS set StringType = 'строка'"));
    // The column name is the field's id and begins with a digit, so it needs double quotes in SQL:
    // id 7 gives "7". The value carries its own single quotes because it goes in as an SQL
    // literal.
    const int p = project(c, QStringLiteral("\"%1\"").arg(name), QStringLiteral("'значение'"));

    ProjectFieldsDialog* w = editor(0);
    w->setRowField(0, QStringLiteral("Название"));
    ASSERT_TRUE(w->bbAppleClick());
    // A rename changes only the caption in the catalogue. The id stays, so the column named after
    // it stays too, along with the stored values.
    EXPECT_EQ(catalogue(QStringLiteral("PROJECTS")), QList<qint64>{name});
    db::Query v(conn, QStringLiteral("select \"%1\" as v from PROJECTS where id = %2").arg(name).arg(p));
    v.open();
    EXPECT_EQ(v.fieldByName(QStringLiteral("v")).toString(), QStringLiteral("значение"));

    // "Нет" changes nothing; "Да" gives a new id without the old values.
    for (int answer : {Answer::No, Answer::Yes}) {
        delete w;
        w = editor(0);
        w->typeChosen(0, QStringLiteral("целое число"));
        dialogs.clear();
        dialogs.queueResult(answer);
        EXPECT_EQ(w->bbAppleClick(), answer == Answer::Yes);
        ASSERT_FALSE(dialogs.texts().isEmpty());
        EXPECT_TRUE(dialogs.texts().first().contains(QStringLiteral("будут потеряны")));
    }
    const QList<qint64> ids = catalogue(QStringLiteral("PROJECTS"));
    ASSERT_EQ(ids.size(), 1);
    // Retyping is a replacement: the old id loses its column, and a field with a fresh id gets an
    // integer one.
    EXPECT_NE(ids.first(), name);
    EXPECT_TRUE(columnType(QStringLiteral("PROJECTS"), name).isEmpty());
    EXPECT_EQ(columnType(QStringLiteral("PROJECTS"), ids.first()), QStringLiteral("integer"));
}

TEST_F(ProjectFieldsTest, CurrencyOnlyOnNumbersAndOneParentField)
{
    const int text = field(QStringLiteral("Stage"), QStringLiteral("Текст"), 1);
    const int number = field(QStringLiteral("Stage"), QStringLiteral("Сумма"), 2);
    // Gives both Stage fields a type name that matches their code, since the currency rule below
    // depends on whether the field is text or a number.
    run(QStringLiteral("update PROJECTS_FIELDS set StringType = case when Type_Field = 1 then 'строка' else 'целое число' end"));
    const int first = field(QStringLiteral("PROJECTS"), QStringLiteral("Первое"), 1, QString(), 0, 1);
    const int second = field(QStringLiteral("PROJECTS"), QStringLiteral("Второе"), 1);
    ProjectFieldsDialog* w = editor(1);
    // The mark is requested for both rows, but the text row drops it at once, before any apply.
    w->setRowCurrency(rowOf(w, text), true);
    w->setRowCurrency(rowOf(w, number), true);
    EXPECT_FALSE(w->rowCurrency(rowOf(w, text)));
    EXPECT_TRUE(w->rowCurrency(rowOf(w, number)));
    EXPECT_TRUE(w->cbEt->isChecked());
    EXPECT_EQ(w->cbEt->text(), QStringLiteral("Поле из таблицы проектов:"));
    // The box is already ticked for the existing parent field. Choosing another one must move the
    // flag, not add a second: ExtField ends as 0 for `first` and 1 for `second`.
    w->lcEt->setCurrentIndex(w->lcEt->findData(qint64(second)));
    ASSERT_TRUE(w->bbAppleClick());
    db::Query q(conn, QStringLiteral("select id, coalesce(ExtField, 0) as e, coalesce(bitCurrency, 0) as c from PROJECTS_FIELDS order by id"));
    q.open();
    // Each pair holds ExtField and then bitCurrency, so (0, 1) is a currency field and (1, 0) is
    // the parent field.
    QMap<int, QPair<int, int>> flags;
    for (q.first(); !q.eof(); q.next())
        flags[q.fieldByName(QStringLiteral("id")).toInt()] = {q.fieldByName(QStringLiteral("e")).toInt(), q.fieldByName(QStringLiteral("c")).toInt()};
    EXPECT_EQ(flags.value(text), qMakePair(0, 0));
    EXPECT_EQ(flags.value(number), qMakePair(0, 1));
    EXPECT_EQ(flags.value(first), qMakePair(0, 0));
    EXPECT_EQ(flags.value(second), qMakePair(1, 0));
}

TEST_F(ProjectFieldsTest, AFailingApplyOrAFormulaOperandChangesNothing)
{
    const int a = field(QStringLiteral("PROJECTS"), QStringLiteral("Цена"), 2);
    const int total = field(QStringLiteral("PROJECTS"), QStringLiteral("Итого"), 2);
    // Makes "Цена" an operand in the formula of "Итого": Id_Field is the operand, id_ParentField
    // the field being calculated.
    run(QStringLiteral("update PROJECTS_FIELDS set StringType = 'целое число'; "
                       "insert into Projects_AutoCalc (Id_Field, Op, id_ParentField) values (%1, '+', %2)").arg(a).arg(total));

    // An operand of a formula is not deleted.
    ProjectFieldsDialog* w = editor(0);
    w->gridProjects->setCurrentCell(rowOf(w, a), 0);
    // Removing the row only marks the intent; the refusal comes from the apply, and its message
    // names the formula's field.
    w->tbDeleteClick();
    EXPECT_FALSE(w->bbAppleClick());
    EXPECT_TRUE(dialogs.messages().last().contains(QStringLiteral("\"Итого\"")));
    EXPECT_EQ(catalogue(QStringLiteral("PROJECTS")), (QList<qint64>{a, total}));

    // A column in the way of the second new field: the whole apply is undone.
    delete w;
    w = editor(0);
    // A sequence never gives a number back, so the value read here is used up and the new fields
    // take the next two. With fields 1 and 2 present, this reads 3, "Первое" gets 4 and "Второе"
    // gets 5. The column put in the way is 3 + 2 = 5, so the first field succeeds and only the
    // second one fails.
    db::Query next(conn, QStringLiteral("select nextval(pg_get_serial_sequence('projects_fields', 'id')) as n"));
    next.open();
    const qint64 blocked = next.fieldByName(QStringLiteral("n")).toLongLong() + 2;
    run(QStringLiteral("alter table PROJECTS add column \"%1\" integer").arg(blocked));
    // A rename joins the same apply, so the check below also covers the undoing of a change to an
    // existing row.
    w->setRowField(rowOf(w, a), QStringLiteral("Новая цена"));
    for (const char* name : {"Первое", "Второе"}) {
        // The name must be queued before the click, because the click asks for it.
        dialogs.queueInput(QString::fromUtf8(name));
        w->tbAddClick();
    }
    dialogs.clear();
    EXPECT_FALSE(w->bbAppleClick());
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages().first().startsWith(QStringLiteral("Не смогли создать поле [Второе]. Операция прервана\r")))
        << dialogs.messages().first().toStdString();
    EXPECT_EQ(catalogue(QStringLiteral("PROJECTS")), (QList<qint64>{a, total}));
    // This is the column of the first new field, which had been created before the failure.
    // PostgreSQL can roll back a change of table structure, so it must be gone as well as the
    // catalogue row.
    EXPECT_TRUE(columnType(QStringLiteral("PROJECTS"), blocked - 1).isEmpty());
    db::Query n(conn, QStringLiteral("select Field from PROJECTS_FIELDS where id = %1").arg(a));
    n.open();
    EXPECT_EQ(n.fieldByName(QStringLiteral("Field")).toString(), QStringLiteral("Цена"));
    EXPECT_EQ(exits, 0);
}

// Columns belong to the tables' owner role: a field one login adds, another drops.
TEST_F(ProjectFieldsTest, AFieldAddedUnderOneLoginIsDroppedUnderAnother)
{
    // PostgreSQL lets a member of the owning role alter a table. Both logins get that membership,
    // so neither depends on having created the column itself.
    const QString owner = QStringLiteral("IN ROLE tarvix_owner");
    const QStringList logins{makeLogin(QStringLiteral("tx_prj_fields_a"), QStringLiteral("pw"), owner).name(),
                             makeLogin(QStringLiteral("tx_prj_fields_b"), QStringLiteral("pw"), owner).name()};
    loginAs(logins.at(0));
    ProjectFieldsDialog* w = editor(0);
    dialogs.queueInput(QStringLiteral("Адрес"));
    w->tbAddClick();
    ASSERT_TRUE(w->bbAppleClick());
    const QList<qint64> ids = catalogue(QStringLiteral("PROJECTS"));
    ASSERT_EQ(ids.size(), 1);
    EXPECT_FALSE(columnType(QStringLiteral("PROJECTS"), ids.first()).isEmpty());

    // The editor goes before the connection is switched, so the next one is built and loaded under
    // the second login.
    delete w;
    loginAs(logins.at(1));
    w = editor(0);
    w->gridProjects->setCurrentCell(0, 0);
    w->tbDeleteClick();
    EXPECT_TRUE(w->bbAppleClick());
    EXPECT_TRUE(catalogue(QStringLiteral("PROJECTS")).isEmpty());
    EXPECT_TRUE(columnType(QStringLiteral("PROJECTS"), ids.first()).isEmpty());

    main->mainADOConnection.close();
    main->mainADOConnection.open(params);
}

// Project fields are an administrator's (the projects window shows their
// buttons to role 1 only). An ordinary login (a member of the user role) is
// refused the field editor's apply, before any CRM sign-in and signed in as
// a colleague outside the administrators' role alike: he is told why and
// nothing of the apply is left.
TEST_F(ProjectFieldsTest, AColleagueOnAnOrdinaryLoginIsRefusedTheFields)
{
    const int colleague = teamUser(QStringLiteral("tarvix_user"), {});
    loginAs(makeLogin(QStringLiteral("tx_prj_fields_u")).name());
    // The order matters: both passes share one connection, so the pass without a sign-in has to
    // run before the sign-in is made.
    for (const bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn ? "signed in as the colleague" : "not signed in");
        if (signedIn) {
            // The sign-in is made on the connection and the program's own current user is set to
            // match, so both sides agree on who is working.
            signInAs(main->mainADOConnection, colleague);
            currentUserId = colleague;
        }
        ProjectFieldsDialog* w = editor(1);
        dialogs.queueInput(QStringLiteral("Срок"));
        w->tbAddClick();
        w->typeChosen(0, QStringLiteral("целое число"));
        dialogs.clear();
        EXPECT_FALSE(w->bbAppleClick());
        ASSERT_EQ(dialogs.messages().size(), 1);
        const QString told = dialogs.messages().first();
        // The fixed beginning names the field that failed, and the reason follows after the
        // carriage return. Both parts are checked, because the user must learn that rights are the
        // cause.
        EXPECT_TRUE(told.startsWith(QStringLiteral("Не смогли создать поле [Срок]. Операция прервана\r"))
                    && told.contains(QStringLiteral("Недостаточно прав")))
            << told.toStdString();
        EXPECT_TRUE(catalogue(QStringLiteral("Stage")).isEmpty());
        EXPECT_EQ(exits, 0);
        delete w;
    }
    main->mainADOConnection.close();
    main->mainADOConnection.open(params);
}

// The program ends after a field change without closing the projects window:
// a footer total chosen in this session is stored before the columns are
// rebuilt, and the rebuilt grid shows it again.
TEST_F(ProjectFieldsTest, AFooterTotalChosenBeforeAFieldChangeIsKept)
{
    const int sum = field(QStringLiteral("PROJECTS"), QStringLiteral("Сумма"), 2);
    run(QStringLiteral("update PROJECTS_FIELDS set StringType = 'целое число'"));
    const int c = contact(QStringLiteral("Иванов"));
    showContacts(c);
    ProjectsWindow* w = open();
    ASSERT_NE(w, nullptr);
    // Grid columns are found by the field's id written as text. The total is set on the grid's
    // model only, so at this point nothing in the test has stored it explicitly.
    w->projects.grid->gridModel()->setFooterSummary(w->projects.columnOf(QString::number(sum)), SummaryKind::Sum);

    ProjectFieldsDialog* e = editor(0);
    dialogs.queueInput(QStringLiteral("Адрес"));
    e->tbAddClick();
    ASSERT_TRUE(e->bbAppleClick());
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(scalar(QStringLiteral("select FieldType from PROJECTS_SUMMARY_TYPE where TableName = 'gridProjects' and FieldName = '%1'")
                         .arg(sum))
                  .toString()
                  .trimmed(),
              QStringLiteral("cstSum"));
    // The column position is looked up again instead of being reused, because the rebuilt grid has
    // one more field and positions may have shifted.
    EXPECT_EQ(w->projects.grid->gridModel()->footerSummary(w->projects.columnOf(QString::number(sum))), SummaryKind::Sum);
}
