// report_wizard over stored definitions, and the procedures around them.
#include "platform/db/Query.h"
#include "tests/simplereport/SimpleReportFixture.h"

namespace {
using Out = SimpleReportTest::Out;
using Cond = SimpleReportTest::Cond;
// The table names are kept exactly as a stored definition carries them, because outputs and both
// sides of a condition refer to tables by name.
const QString C = QStringLiteral("Contacts");
const QString P = QStringLiteral("PageForCont1");

// Builds one complete condition row on a Contacts field, so a case only has to change the members
// it is about. The link joins this row to the one after it, which is why it makes no difference on
// the last row.
Cond text(const QString& field, int ifing, const QString& value, const QString& link = QStringLiteral("and"))
{
    Cond c;
    c.ltable = C;
    c.lfield = field;
    c.ifing = ifing;
    c.label = QStringLiteral("TEXT");
    // The value is put between apostrophes as it stands and nothing is doubled: O'Brien is stored
    // as 'O'Brien'. The "apostrophe inside" and "text shaped like sql" cases depend on the
    // procedure receiving such raw text, so escaping here would empty them of meaning.
    c.right = QLatin1Char('\'') + value + QLatin1Char('\'');
    c.link = link;
    return c;
}
} // namespace

TEST_F(SimpleReportTest, ReportWizardComposesStoredDefinitions)
{
    // An output is table, field, caption and operation; the empty last member asks for no
    // operation. A fifth member, left out here, is set to true by the guide case.
    const Out name{C, QStringLiteral("Edit1"), QStringLiteral("Имя"), QString()};
    // One stored report and the rows it must give. The text in what serves twice, as the stored
    // report's name and as the message that tells a failing case from the others in the loop.
    struct Case {
        const char* what;
        QList<Out> outs;
        QList<Cond> conds;
        // One string per result row, with the columns joined by a bar, as in "Анна|стол". A tilde
        // stands where a contact has no page row, the single entry ERR means the report must fail,
        // and an empty list means it runs but finds nothing. The lists are compared in order.
        QStringList rows;
    };
    // Together with close1 and the plain Edit3 row this composes to (Edit1 Анна or Edit1 Борис)
    // and Edit3 5. Борис satisfies the bracket but falls out on Edit3, which leaves Анна.
    Cond open1 = text(QStringLiteral("Edit1"), 1, QStringLiteral("Анна"), QStringLiteral("or"));
    open1.lb = QStringLiteral("(");
    Cond close1 = text(QStringLiteral("Edit1"), 1, QStringLiteral("Борис"));
    close1.rb = QStringLiteral(")");
    // The helper's text value is a placeholder here; label and right are replaced below. The
    // literal keeps its apostrophes and is read day first, so 5/3/2009 is 5 March and not 3 May.
    Cond date = text(QStringLiteral("DateEdit1"), 1, QString());
    date.label = QStringLiteral("DATE");
    date.right = QStringLiteral("'5/3/2009'");
    // The right side is a marker in braces without apostrophes, which goes with the GETDATE()
    // label instead of a literal value.
    Cond now = text(QStringLiteral("DateEdit1"), 3, QString());
    now.label = QStringLiteral("GETDATE()");
    now.right = QStringLiteral("{ДатаВремя}");
    // For FIELD the right operand is rtable and rfield, while right keeps only the empty pair of
    // apostrophes from the helper. The match ignores case: Вера is found because her Edit3 holds
    // "вера".
    Cond fields = text(QStringLiteral("Edit1"), 1, QString());
    fields.label = QStringLiteral("FIELD");
    fields.rtable = C;
    fields.rfield = QStringLiteral("Edit3");
    // The condition is written as "синий" and the row comes back as "Синий", so a guide field is
    // compared by its text without regard to case, and not by a stored key.
    Cond guide = text(QStringLiteral("Edit2"), 1, QStringLiteral("синий"));
    guide.lguide = true;
    // Table, comparison and link are blanked explicitly so that the row is empty whatever the
    // defaults of Cond are. It stands first in its case, and the row after it must still apply
    // although nothing links the two.
    Cond empty;
    empty.ltable.clear();
    empty.ifing = 0;
    empty.link.clear();
    // The bracket is opened and never closed, so the report has to end in ERR instead of returning
    // rows.
    Cond unbalanced = text(QStringLiteral("Edit1"), 1, QStringLiteral("Анна"));
    unbalanced.lb = QStringLiteral("(");
    Cond unknown = text(QStringLiteral("no_such_column"), 1, QStringLiteral("x"));
    // Passing an empty link overrides the default "and". Unlike the wholly empty row, this one
    // names a field, so a missing link before the next row is an error and is not skipped.
    Cond blankLink = text(QStringLiteral("Edit1"), 1, QStringLiteral("Анна"), QString());

    // Two cases guard the line between value and query. The text x') or (1=1 would let every
    // contact through if it were spliced in as SQL, so it must find nothing. With comparison 9,
    // "НН" finds Анна inside the name and without regard to case, while "%" must find nothing
    // because it counts as an ordinary character.
    const QList<Case> cases = {
        {"page field, contact condition",
         {name, {P, QStringLiteral("1"), QStringLiteral("Товар"), QString()}},
         {text(QStringLiteral("Edit1"), 1, QStringLiteral("Анна"))},
         {QStringLiteral("Анна|стол"), QStringLiteral("Анна|стул")}},
        {"brackets with or and and", {name}, {open1, close1, text(QStringLiteral("Edit3"), 1, QStringLiteral("5"))},
         {QStringLiteral("Анна")}},
        {"date day first", {name}, {date}, {QStringLiteral("Анна")}},
        {"date function", {name}, {now}, {QStringLiteral("Борис")}},
        {"field against field, any case", {name}, {fields}, {QStringLiteral("Вера")}},
        {"guide compared and shown by text",
         {name, {C, QStringLiteral("Edit2"), QStringLiteral("Город"), QString(), true}}, {guide},
         {QStringLiteral("Анна|Синий")}},
        {"empty first row ignored", {name}, {empty, text(QStringLiteral("Edit1"), 1, QStringLiteral("Вера"))},
         {QStringLiteral("Вера")}},
        {"last link ignored", {name}, {text(QStringLiteral("Edit1"), 1, QStringLiteral("Вера"), QStringLiteral("or"))},
         {QStringLiteral("Вера")}},
        {"apostrophe inside", {name}, {text(QStringLiteral("Edit1"), 1, QStringLiteral("O'Brien"))},
         {QStringLiteral("O'Brien")}},
        {"text shaped like sql", {name}, {text(QStringLiteral("Edit1"), 1, QStringLiteral("x') or (1=1"))}, {}},
        {"contains mask", {name}, {text(QStringLiteral("Edit1"), 9, QStringLiteral("НН"))}, {QStringLiteral("Анна")}},
        {"mask wildcard taken literally", {name}, {text(QStringLiteral("Edit1"), 9, QStringLiteral("%"))}, {}},
        {"unbalanced brackets", {name}, {unbalanced}, {QStringLiteral("ERR")}},
        {"unknown field", {name}, {unknown}, {QStringLiteral("ERR")}},
        {"blank link between rows", {name}, {blankLink, text(QStringLiteral("Edit1"), 1, QStringLiteral("Вера"))},
         {QStringLiteral("ERR")}},
        // A new company's pages and letters are empty: a report of their
        // fields alone shows their rows, not a blank row per contact.
        {"page field only, no condition", {{P, QStringLiteral("1"), QStringLiteral("Товар"), QString()}}, {},
         {QStringLiteral("стол"), QStringLiteral("стул"), QStringLiteral("шкаф")}},
        {"page field only, contact conditions linked by or", {{P, QStringLiteral("1"), QStringLiteral("Товар"), QString()}},
         {text(QStringLiteral("Edit1"), 1, QStringLiteral("Анна"), QStringLiteral("or")),
          text(QStringLiteral("Edit1"), 1, QStringLiteral("Борис"))},
         {QStringLiteral("стол"), QStringLiteral("стул")}},
        {"incoming letter field only, no letters", {{QStringLiteral("Post_Database"), QStringLiteral("Subject"),
                                                     QStringLiteral("Тема письма"), QString()}}, {}, {}},
        {"sent letter field only, no letters", {{QStringLiteral("Outbox"), QStringLiteral("Subject"),
                                                 QStringLiteral("Тема письма"), QString()}}, {}, {}},
        {"contact and page fields, no condition: contacts without a row stay",
         {name, {P, QStringLiteral("1"), QStringLiteral("Товар"), QString()}}, {},
         {QStringLiteral("O'Brien|~"), QStringLiteral("Анна|стол"), QStringLiteral("Анна|стул"), QStringLiteral("Борис|~"),
          QStringLiteral("Вера|шкаф")}},
        {"two other tables", {name, {P, QStringLiteral("1"), QStringLiteral("Товар"), QString()},
                              {QStringLiteral("PageForCont2"), QStringLiteral("1"), QStringLiteral("Цвет"), QString()}},
         {}, {QStringLiteral("ERR")}},
    };
    // Every definition is stored under its own id and run by that id, so reports left by earlier
    // cases do not disturb later ones. EXPECT keeps the loop going after a failure.
    for (const Case& c : cases)
        EXPECT_EQ(runRows(store(QString::fromUtf8(c.what), c.outs, c.conds)), c.rows) << c.what;
}

TEST_F(SimpleReportTest, ResultColumnsOfLongAndRepeatedCaptions)
{
    // Two outputs share this caption, so a caption cannot identify a result column; the test
    // checks that separate column names do.
    const QString longCaption = QString(40, QChar(0x0416));   // 80 bytes
    const int id = store(QStringLiteral("r"),
                         {{C, QStringLiteral("Edit1"), longCaption, QString()},
                          {C, QStringLiteral("Edit3"), longCaption, QString()},
                          {QStringLiteral("Post_Database"), QStringLiteral("Body"), QStringLiteral("Текст письма"), QString()}},
                         {text(QStringLiteral("Edit1"), 1, QStringLiteral("Вера"))});
    // This procedure is the key to the result of report_wizard: for each output it gives the
    // caption to show and the name of the column that holds the data.
    db::Query fields(conn, QStringLiteral("exec SELECT_FIELDS_FORREPORT  :@id"));
    fields.bind(QStringLiteral("id"), id).open();
    QStringList names;
    for (; !fields.eof(); fields.next()) {
        // Records are counted from 0 here: 0 and 1 are the two outputs with the long caption, 2 is
        // the letter body.
        EXPECT_EQ(fields.fieldByName(QStringLiteral("FieldRus")).toString(), fields.recNo() < 2 ? longCaption
                                                                                                 : QStringLiteral("Текст письма"));
        names << fields.fieldByName(QStringLiteral("ColumnName")).toString();
    }
    // Ordinary outputs are numbered f1, f2 in their stored order, while the incoming letter's body
    // has the fixed name TP and not f3.
    EXPECT_EQ(names, (QStringList{QStringLiteral("f1"), QStringLiteral("f2"), QStringLiteral("TP")}));
    db::Query run(conn, QStringLiteral("exec report_wizard :@id"));
    run.bind(QStringLiteral("id"), id).open();
    // The reads below need a current record, so the test stops here if the condition on Вера did
    // not give exactly one.
    ASSERT_EQ(run.recordCount(), 1);
    EXPECT_EQ(run.fieldByName(QStringLiteral("f1")).toString(), QStringLiteral("Вера"));
    // The two fields differ in case only, "Вера" and "вера", which is enough to show a mix-up of
    // f1 and f2.
    EXPECT_EQ(run.fieldByName(QStringLiteral("f2")).toString(), QStringLiteral("вера"));
    // No letter is stored in this test, so the column's presence is checked and not its text.
    EXPECT_TRUE(run.fieldExists(QStringLiteral("TP")));
}

TEST_F(SimpleReportTest, ProceduresKeepAndMarkReports)
{
    // One output and two conditions give both detail tables something to lose when the report is
    // saved again.
    const int id = store(QStringLiteral("Первый"), {{C, QStringLiteral("Edit1"), QStringLiteral("Имя"), QString()}},
                         {text(QStringLiteral("Edit1"), 1, QStringLiteral("a")), text(QStringLiteral("Edit1"), 1, QStringLiteral("b"))});
    // Re-saving removes every old row.
    db::Query re(conn, QStringLiteral("exec REPORT_RESAVE :@name, :@id_reportname, :@comment"));
    // The name is sent with a space at each end, and the check below expects it stored without
    // them.
    re.bind(QStringLiteral("name"), QStringLiteral(" Второй ")).bind(QStringLiteral("id_reportname"), id)
        .bind(QStringLiteral("comment"), QStringLiteral("к"));
    re.execSQL();
    // Saving again only clears the details and updates the heading; new rows would have to be
    // written afterwards. The two tables name the report's key differently, id_reportname here and
    // id_report in the tree table.
    EXPECT_EQ(count(QStringLiteral("select count(*) from report_blanks where id_reportname = %1").arg(id)), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from report_blanks_tree where id_report = %1").arg(id)), 0);
    EXPECT_EQ(scalar(QStringLiteral("select name from report_name where id_report = %1").arg(id)).toString(), QStringLiteral("Второй"));

    // It has one condition and no outputs, so the count of 1 in report_blanks at the end of the
    // test is that condition.
    const int gone = store(QStringLiteral("Удаляемый"), {}, {text(QStringLiteral("Edit1"), 1, QStringLiteral("x"))});
    db::Query del(conn, QStringLiteral("exec REPORT_DELETE :@id_reportname"));
    del.bind(QStringLiteral("id_reportname"), gone).execSQL();
    // Deleting only marks a report: SELECT_REPORT no longer offers it, SELECT_REPORT_CHECK still
    // returns it with its flag, and its condition row stays.
    EXPECT_EQ(count(QStringLiteral("select count(*) from SELECT_REPORT(1) where id_report = %1").arg(gone)), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from SELECT_REPORT(1) where id_report = %1").arg(id)), 1);
    // The query selects the flag itself, so the 1 is the flag's value and not a number of rows.
    EXPECT_EQ(count(QStringLiteral("select flagdelete from SELECT_REPORT_CHECK(1) where id_report = %1").arg(gone)), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from report_blanks where id_reportname = %1").arg(gone)), 1);
}

TEST_F(SimpleReportTest, FieldTreeOffersAllowedTablesAndMarksOutputs)
{
    // Only one field is an output, so exactly one node of the tree may come back marked, together
    // with its operation.
    const int id = store(QStringLiteral("r"), {{P, QStringLiteral("1"), QStringLiteral("Товар"), QStringLiteral("count")}}, {});
    db::Query q(conn, QStringLiteral("exec REPORT_TREE :@Id_user, :@id_report"));
    q.bind(QStringLiteral("Id_user"), 1).bind(QStringLiteral("id_report"), id).open();
    QStringList tables, marked;
    for (; !q.eof(); q.next()) {
        // Nodes with parent 0 are the tables and the rest are their fields. A marked field is
        // noted as caption:operation, for example Товар:count.
        if (q.fieldByName(QStringLiteral("ParentId")).toInt() == 0)
            tables << q.fieldByName(QStringLiteral("FieldEng")).toString();
        else if (q.flag(QStringLiteral("VisibleInReport")))
            marked << q.fieldByName(QStringLiteral("FieldRus")).toString() + QLatin1Char(':')
                          + q.fieldByName(QStringLiteral("Oper_eng")).toString();
    }
    EXPECT_EQ(tables, (QStringList{QStringLiteral("Contacts"), QStringLiteral("PageForCont1"), QStringLiteral("PageForCont2"),
                                   QStringLiteral("Post_Database"), QStringLiteral("Outbox")}));
    EXPECT_EQ(marked, QStringList{QStringLiteral("Товар:count")});
    // A user without page rights sees the contact fields of his roles and the letters only.
    const int plain = addUser(QStringLiteral("plain58"), {2});
    // The tree is read here as a table function without a report id, and the ParentId filter
    // leaves just the table names.
    db::Query p(conn, QStringLiteral("select FieldEng from REPORT_TREE(:@u) where ParentId = 0"));
    p.bind(QStringLiteral("u"), plain).open();
    QStringList seen;
    for (; !p.eof(); p.next())
        seen << p.fieldByName(QStringLiteral("FieldEng")).toString();
    EXPECT_FALSE(seen.contains(QStringLiteral("PageForCont1")));
}
