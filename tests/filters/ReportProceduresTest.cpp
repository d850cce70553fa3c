/*
 * Seeds change journals for a contact and two users, runs the server's report and list procedures,
 * and compares the rows they return as joined text. The fixture supplies the contact, the second
 * user and the journal rows; tests add the tables, settings and templates they need on top.
 * Expected rows and counts are tied to the seeded times and ids, so a new journal row can change
 * the totals of the activity report.
 */
#include "tests/filters/FilterFixture.h"

#include "platform/widgets/DateCodec.h"

namespace {

// Journals of two users about two contacts (one deleted since), a page with
// one column, an advanced report's design and a printed-form template.
class Reports : public FilterTest {
protected:
    void SetUp() override
    {
        FilterTest::SetUp();
        // A fatal assertion leaves only the function it stands in, so a failed base SetUp still
        // returns here; going on would run the seed on a fixture that isn't ready.
        if (HasFatalFailure())
            return;
        addField("Edit1", "varchar(250)", "Имя");
        addField("DateEdit2", "timestamp", "Дата договора");
        addField("Edit3", "varchar(250)", "Статус", true);
        // Edit3 holds a guide id, not text: the contact stores this row's id as a string, and the
        // tests expect "Новый" wherever the field is shown.
        const int status = scalar("insert into MultiGuide (FieldName, Value) values ('Edit3', 'Новый') returning id").toInt();
        contact = insertContact({{"Edit1", "Альфа"}, {"DateEdit2", QDateTime(QDate(2024, 3, 5), QTime(14, 30))},
                                 {"Edit3", QString::number(status)}});
        peter = addUser("Пётр", {2});
        // Here %1 is the contact and %2 is peter. Three Edit1 rows are well formed; the other
        // three each break one link (user 77, field 'Nothing', contact 9999) and must not reach
        // the report. The page row whose Field is '0' names no column, so it is expected under the
        // page title alone. Adding rows here changes the counts in
        // ActivityReportSectionsTotalsAndCounts.
        run(QStringLiteral(
                "insert into Shadowing_Contacts (Field, \"user\", OldValue, NewValue, id_contacts, date) values "
                "('Edit1', 1, 'а', 'б', %1, '2024-03-01 10:00'), ('Edit1', %2, 'б', 'в', %1, '2024-03-01 23:59:00'),"
                "('Edit1', %2, 'в', 'г', %1, '2024-03-01 23:59:30'), ('Edit1', 77, 'x', 'y', %1, '2024-03-01 11:00'),"
                "('Nothing', 1, 'x', 'y', %1, '2024-03-01 11:00'), ('Edit1', 1, 'x', 'y', 9999, '2024-03-01 11:00');"
                "insert into Shadowing_Task (id_task, OldValue, NewValue, id_contacts, id_user, operation, Date) values "
                "(1, 'старое', 'новое', %1, %2, 'update', '2024-03-01 12:00');"
                "insert into Shadowing_History (Date, id_user, id_contacts, Message) values ('2024-03-01 13:00', %2, %1, 'звонок');"
                "insert into JOURNAL_TASK (id_user, id_contacts, old_value, new_value, date_operation, operation) values "
                "(%2, %1, 'Звонок', 'Встреча', '2024-03-01 14:00', 'move');"
                "insert into PageName (Name, NameRus, DeletePages) values ('PageForCont1', 'Звонки', 0);"
                "insert into PageField (PageName, Field, FieldRus, StringType) values ('PageForCont1', 'Note', 'Заметка', 'varchar');"
                "insert into Shadowing_Page (Page, Field, id_user, OldValue, NewValue, id_contacts, Date) values "
                "('PageForCont1', 'Note', %2, '1', '2', %1, '2024-03-01 15:00'),"
                "('PageForCont1', '0', %2, NULL, 'строка добавлена', %1, '2024-03-01 09:00')")
                .arg(contact).arg(peter));
    }

    // Runs the activity report; rows as "strtype|field_name|OldValue|NewValue|operation|VP", counts in `sums`.
    QStringList report(int user, int contacts, int history, int sp, int page, QList<int>* sums)
    {
        // The five counts come back through OUTPUT parameters, so they are read by name after
        // open(), apart from the rows.
        db::Query q(conn, "exec REPORT_CONTACT_USER :@id_user, :@Date1, :@Date2, :@biContact, :@bitHistory, :@bitSP, "
                          ":@bitPage, :@FieldVsName, :@SumContact OUTPUT, :@SumCS OUTPUT, :@SumH OUTPUT, :@SumT OUTPUT, "
                          ":@SumPg OUTPUT");
        q.bind("id_user", user).bind("Date1", QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
        // The seed has changes at 23:59:00 and 23:59:30; with this end the first is expected in
        // the report and the second is not.
        q.bind("Date2", QDateTime(QDate(2024, 3, 1), QTime(23, 59, 59))).bind("biContact", contacts);
        q.bind("bitHistory", history).bind("bitSP", sp).bind("bitPage", page).bind("FieldVsName", "Edit1");
        q.open();
        sums->clear();
        // This order fixes the positions in sums and differs from the order of the report's
        // sections: contacts, planner moves, history, tasks, pages. In {2, -1, 0, 0, -1} the third
        // number is therefore history and the fourth tasks.
        for (const char* name : {"SumContact", "SumCS", "SumH", "SumT", "SumPg"})
            *sums << q.paramValue(QLatin1String(name)).toInt();
        QStringList out;
        for (int i = 0; !q.eof(); q.next(), ++i) {
            // Row ids must run 0, 1, 2 and so on across all sections, total rows included.
            EXPECT_EQ(q.fieldByName("id").toInt(), i);
            QStringList cells;
            // An empty value leaves an empty cell, so the separators keep their places:
            // "SumContact||||2|" is a total row with its count in operation and nothing in VP.
            for (const char* c : {"strtype", "field_name", "OldValue", "NewValue", "operation", "VP"})
                cells << q.fieldByName(QLatin1String(c)).toString();
            out << cells.join('|');
        }
        return out;
    }

    int contact = 0, peter = 0;
};

} // namespace

// The activity report: sections as asked, totals and counts; nothing asked
// gives no rows and five -1; user 0 lists every known user's contact changes
// only; a change at 23:59:30 lies outside a window ending 23:59:59.
TEST_F(Reports, ActivityReportSectionsTotalsAndCounts)
{
    QList<int> sums;
    // With every section flag at 0 even a user who has journal rows gets nothing back, not even
    // total rows.
    EXPECT_EQ(report(peter, 0, 0, 0, 0, &sums), QStringList());
    EXPECT_EQ(sums, QList<int>({-1, -1, -1, -1, -1}));

    // One history flag turns on both tasks and history. For user 0 both give a total of 0 although
    // peter has a row in each, while sections not asked for stay at -1; 0 and -1 are thus
    // different answers.
    EXPECT_EQ(report(0, 1, 1, 0, 0, &sums), QStringList({
        "Contact|Имя|а|б||Альфа", "Contact|Имя|б|в||Альфа", "SumContact||||2|", "SumT||||0|", "SumH||||0|"}));
    EXPECT_EQ(sums, QList<int>({2, -1, 0, 0, -1}));

    // Sections fill the shared columns differently: a planner move puts its old value in
    // field_name and leaves OldValue empty, and a history message sits in OldValue. The page row
    // from 15:00 is expected before the one from 09:00, while contact changes run from earlier to
    // later.
    EXPECT_EQ(report(peter, 1, 1, 1, 1, &sums), QStringList({
        "Contact|Имя|б|в||Альфа", "SumContact||||1|",
        "Task||старое|новое|update|Альфа", "SumT||||1|",
        "History||звонок|||Альфа", "SumH||||1|",
        "CSHEMA|Звонок||Встреча|move|Альфа", "SumCS||||1|",
        "Page|Звонки Заметка|1|2||Альфа", "Page|Звонки||строка добавлена||Альфа", "SumPg||||2|"}));
    EXPECT_EQ(sums, QList<int>({1, 1, 1, 1, 2}));
}

// Every list the server builds names a contact by one rule, whatever field
// its caller passes: the user's naming field, else his title field, else the
// first text field; a guide field as its guide text; a contact with nothing
// there by "№" and its number. The activity report, the hand-over tree, the
// reminder journal and the current-tasks list each name the contact as the
// card's title does.
TEST_F(Reports, ListsNameAContactByOneRule)
{
    run(QStringLiteral("insert into UserTask (id_user, id_contacts, notes, DateTime, IsExecuted) "
                       "values (%1, %2, 'позвонить', '2024-03-01 12:00', 0)").arg(peter).arg(contact));
    // The settings below are stored for peter, and utlCreateSql2 takes no user argument, so the
    // session itself has to be his.
    signInAs(conn, peter);
    const QString number = QStringLiteral("№ %1").arg(contact);
    struct Case {
        const char* what;
        const char* setup;
        QString expected;
    } cases[] = {
        {"the first text field", "", QStringLiteral("Альфа")},
        {"the naming field, a guide's text", "insert into FieldNameUniqueContacts (id_user, FieldNameEng) values (%1, 'Edit3')",
         QStringLiteral("Новый")},
        {"the title field without a naming field", "insert into Field_AppearName (id_user, field_name_eng) values (%1, 'Edit3')",
         QStringLiteral("Новый")},
        {"the number where the field is empty", "update Contacts set Edit1 = '' where id_contacts = %2", number},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same state: no naming settings and a filled Edit1. Otherwise
        // the naming field of the second case would still be in force in the third, which tests
        // the title field alone.
        run("delete from FieldNameUniqueContacts; delete from Field_AppearName; update Contacts set Edit1 = 'Альфа'");
        // QString::arg fills the lowest marker present, so arg(peter).arg(contact) would put
        // peter's id into the last case, which holds only %2. Replacing by name avoids that.
        if (*c.setup)
            run(QString::fromUtf8(c.setup).replace(QLatin1String("%1"), QString::number(peter)).replace(QLatin1String("%2"), QString::number(contact)));
        QList<int> sums;
        const QStringList activity = report(peter, 0, 1, 0, 0, &sums);
        // first() must not be called on an empty list, so this has to be a fatal check.
        ASSERT_FALSE(activity.isEmpty());
        // Only the history flag is set, so the first row is peter's task change; section 5 is its
        // sixth cell, VP.
        EXPECT_EQ(activity.first().section('|', 5), c.expected);

        // 'Edit1' is passed here and in the calls around it, even in the cases that expect Edit3's
        // text, which shows that the caller's field doesn't decide the name.
        db::Query tree(conn, QStringLiteral("select notes from tSelectMoveUserInfo(%1, 'Edit1') where Type = 1").arg(peter));
        tree.open();
        EXPECT_EQ(tree.valueOrNull("notes").toString(), c.expected);

        // The function returns the text of a query, which is then run as a second query with its
        // own parameters.
        db::Query text(conn, "select Res from utlCreateSql2('Edit1', cast(0 as smallint))");
        db::Query journal(conn, text.run().fieldByName("Res").toString());
        journal.bind("id_user", peter).bind("NotIsExecuted1", 0).bind("NotIsExecuted2", 0);
        journal.bind("DateTime", QDateTime(QDate(2049, 1, 1), QTime(0, 0)));
        journal.open();
        EXPECT_EQ(journal.valueOrNull("UserVsValue").toString(), c.expected);

        db::Query current(conn, QStringLiteral("select Adv from Select_Manager(now()::timestamp, now()::timestamp, 0, 0, 0, "
                                               "%1, 'Edit1', 3) where Type = 1").arg(peter));
        current.open();
        EXPECT_EQ(current.valueOrNull("Adv").toString(), c.expected);
    }
}

// The advanced-report helpers: parameters with their kinds, conditions
// numbered from 1, and the design delete that keeps the report row.
TEST_F(Reports, AdvancedReportHelpers)
{
    // Report 6 is the control: its rows must stay out of report 5's results and survive its
    // deletion. Parameter @c belongs to report 5 but has the type 'xml', and it is expected to be
    // left out.
    run("insert into FIELD_TYPE (id, Field_Type_Sql, Field_Type_Name) values (7, '1', 'справочник');"
        "insert into AdvReport (id_advreport, name) values (5, 'Отчёт');"
        "insert into AdvParSql (Par, ParName, ParType, id_advreport, CheckGuideName) values "
        "('@a', 'Город', 'varchar(250)', 5, ''), ('@b', 'Статус', 'int', 5, 'Статусы'), ('@c', 'Непонятный', 'xml', 5, NULL),"
        "('@d', 'Чужой', 'int', 6, NULL);"
        "insert into AdvTable3 (id, id_advreport, intStep, field1alias, IfingAlias) values (40, 5, 1, 'Город', '='), "
        "(41, 5, 1, 'Сумма', '>'), (42, 6, 1, 'x', '=');"
        "insert into AdvTableField (id_advreport) values (5), (6); insert into AdvTable4 (id_advreport) values (5);");
    db::Query pars(conn, "exec spAdvParSQL 5");
    pars.open();
    EXPECT_EQ(rows(pars, {"Par", "ParType", "GuidName"}),
              QStringList({"Par=@a;ParType=строка;GuidName=", "Par=@b;ParType=справочник;GuidName=Статусы"}));
    // A GUID is 36 characters with its hyphens; the enclosing braces make 38.
    EXPECT_EQ(pars.fieldByName("Guid").toString().size(), 38);

    db::Query conditions(conn, "exec AdvSelectFieldIfing 5");
    conditions.open();
    // The stored ids 40 and 41 come back as 1 and 2, so a returned id can't be used to find the
    // row in AdvTable3.
    EXPECT_EQ(rows(conditions, {"id", "funcId", "field1alias", "field1eng"}),
              QStringList({"id=1;funcId=1;field1alias=Город;field1eng=null", "id=2;funcId=2;field1alias=Сумма;field1eng=null"}));
    db::Query none(conn, "exec AdvSelectFieldIfing 0");
    none.open();
    EXPECT_TRUE(none.isEmpty());
    // Without any conditions the result must still carry its columns, newguid among them.
    EXPECT_TRUE(none.fieldExists("newguid"));

    run("select AdvReportRealDelete(5)");
    EXPECT_EQ(count("select count(*) from AdvReport where id_advreport = 5"), 1);
    for (const char* table : {"AdvParSql", "AdvTable3", "AdvTableField", "AdvTable4"}) {
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where id_advreport = 5").arg(table)), 0) << table;
        // AdvTable4 was seeded for report 5 only, hence 0 there; the other tables keep their one
        // row of report 6.
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where id_advreport = 6").arg(table)),
                  QByteArray(table) == "AdvTable4" ? 0 : 1) << table;
    }
}

// Printed-form cells: contact values (guide text, dates as the program
// shows them), a page row's nomenclature item by its name, and empty cells
// for what does not exist.
TEST_F(Reports, PrintedFormCellsReadContactAndPageValues)
{
    // Note gets no PageField row, unlike Item and Signed, and its text is still expected in the
    // printed cell.
    run("CREATE TABLE PageForCont2 (id integer GENERATED BY DEFAULT AS IDENTITY, id_contacts integer, Item bigint,"
        " Signed timestamp, Note varchar(250));"
        "insert into PageField (PageName, Field, FieldRus, StringType) values ('PageForCont2', 'Item', 'Товар', 'bigint'),"
        "('PageForCont2', 'Signed', 'Подписан', 'datetime');");
    const int item = scalar("insert into nGuide (NamePos, id_parent) values ('Кирпич', 0) returning id").toInt();
    const int row = scalar(QStringLiteral("insert into PageForCont2 (id_contacts, Item, Signed, Note) values "
                                          "(%1, %2, '2024-03-07 10:00', 'заметка') returning id").arg(contact).arg(item)).toInt();
    // Template 3 mixes good cells with an unknown page and an unknown column, which must give
    // empty values and not an error. The cell of template 4 must not appear.
    run("insert into PageReportWizard (id_pagereport, X, Y, FieldDb) values "
        "(3, 1, 1, '[Contacts].[Edit1]'), (3, 1, 2, '[Contacts].[Edit3]'), (3, 1, 3, '[Contacts].[DateEdit2]'),"
        "(3, 2, 1, '[PageForCont2].[Item]'), (3, 2, 2, '[PageForCont2].[Signed]'), (3, 2, 3, '[PageForCont2].[Note]'),"
        "(3, 3, 1, '[NoSuchPage].[Note]'), (3, 3, 2, '[Contacts].[NoSuchColumn]'), (4, 9, 9, '[Contacts].[Edit1]')");
    db::Query q(conn, QStringLiteral("exec ReportPageMasterOpen 3, %1, %2").arg(contact).arg(row));
    q.open();
    // Both timestamps carry a time, 14:30 and 10:00, but the cells show the date alone.
    EXPECT_EQ(rows(q, {"id", "X", "Y", "Value", "New"}),
              QStringList({"id=1;X=1;Y=1;Value=Альфа;New=0", "id=2;X=1;Y=2;Value=Новый;New=0",
                           "id=3;X=1;Y=3;Value=05.03.2024;New=0", "id=4;X=2;Y=1;Value=Кирпич;New=0",
                           "id=5;X=2;Y=2;Value=07.03.2024;New=0", "id=6;X=2;Y=3;Value=заметка;New=0",
                           "id=7;X=3;Y=1;Value=;New=0", "id=8;X=3;Y=2;Value=;New=0"}));
}

// Pages the server writes as text show each value as the program's own
// formatter does.
TEST_F(Reports, ServerWritesValuesAsTheProgramShowsThem)
{
    // Each SQL literal is paired with the same value in C++, and the expected text comes from
    // datecodec::displayText, so a change to either formatter needs its match in the other.
    // 1250.5000 is paired with the double 1250.5, which has no scale, so the server's text can't
    // depend on the trailing zeros.
    const struct {
        const char* sql;
        QVariant value;
    } cases[] = {
        {"150000.5::float8", 150000.5},
        {"1250.5000::numeric(19,4)", 1250.5},
        {"-0.25::float8", -0.25},
        {"1e-7::float8", 1e-7},
        {"5e-7::float8", 5e-7},
        {"1234567890.1234567::float8", 1234567890.1234567},
        {"123456789012.3456::numeric", 123456789012.3456},
        {"12500::numeric", 12500.0},
        {"0::float8", 0.0},
        {"'2026-03-05 14:30'::timestamp", QDateTime(QDate(2026, 3, 5), QTime(14, 30))},
        {"'2026-03-05 14:30:05'::timestamp", QDateTime(QDate(2026, 3, 5), QTime(14, 30, 5))},
        {"'2026-12-20'::timestamp", QDateTime(QDate(2026, 12, 20), QTime(0, 0))},
        {"'1900-01-01'::timestamp", QDateTime(QDate(1900, 1, 1), QTime(0, 0))},
        {"'1899-12-30 09:05'::timestamp", QDateTime(QDate(1899, 12, 30), QTime(9, 5))},
        {"'2026-12-20'::date", QDate(2026, 12, 20)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scalar(QStringLiteral("select ShownText(%1)").arg(QString::fromLatin1(c.sql))).toString(),
                  datecodec::displayText(c.value))
            << c.sql;
}
