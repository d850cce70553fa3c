// Compiling wizard-report definitions into the session's work table, run by
// an ordinary login over a small fixture database.
#include "reports/AdvReportCompiler.h"
#include "tests/advreport/AdvReportFixture.h"

using namespace advreport;

namespace {

FieldRow arcField(const QString& table, const QString& column, const QString& alias, bool guide = false)
{
    return FieldRow{table, column, alias, guide};
}

class AdvReportCompiler : public AdvReportTest {
protected:
    // The work table's rows, every column as text ("~" for null), sorted.
    QStringList workRows(const Result& r)
    {
        QStringList cols;
        for (const Column& c : r.columns)
            cols << c.name + QStringLiteral("::text");
        QStringList out = rows(*first, QStringLiteral("select %1 from %2").arg(cols.join(QLatin1Char(',')), QString::fromLatin1(workTable)));
        out.sort();
        return out;
    }
};

} // namespace

// One table of definitions, each with the rows it must give.
TEST_F(AdvReportCompiler, DefinitionsGiveTheirRows)
{
    const QString A = QStringLiteral("Анна"), V = QStringLiteral("Вера");
    const QString name = QStringLiteral("Имя"), num = QStringLiteral("Число");
    const QList<FieldRow> nameAndNumber = {arcField("Contacts", "edit1", name), arcField("Contacts", "num1", num)};
    auto gt = [&](int cycle, const QString& value, const QString& link = QStringLiteral("И")) {
        return LogicRow{cycle, num, QStringLiteral(">"), value, link};
    };
    struct Case {
        const char* what;
        Definition def;
        QStringList expected;
    } cases[] = {
        {"a page field alone joins the page to every contact",
         {{arcField("PageForCont1", "1", "Товар")}, {}, {}, {}, {}},
         {"", "стол", "стул", "шкаф"}},
        {"payments alone join projects and stages without deleted rows",
         {{arcField("Contacts", "id_contacts", "№"), arcField("PROJECTS_Payment", "id", "Оплата")}, {}, {}, {}, {}},
         {QStringLiteral("%1|%2").arg(anna).arg(livePayment), QStringLiteral("%1|~").arg(boris), QStringLiteral("%1|~").arg(vera)}},
        {"history rows are the created contacts only, users by name",
         {{arcField("shadowing_contacts", "id_contacts", "№"), arcField("shadowing_contacts", "user", "Кто")}, {}, {}, {}, {}},
         {QStringLiteral("%1|%2").arg(anna).arg(adminName), QStringLiteral("%1|%2").arg(boris).arg(adminName)}},
        {"id_user as a name, a guide field as its text",
         {{arcField("PageForCont1", "id_user", "Кто"), arcField("Contacts", "g1", "Цвет", true)}, {}, {}, {}, {}},
         {"|", QStringLiteral("%1|").arg(adminName), QStringLiteral("%1|Синий").arg(adminName),
          QStringLiteral("%1|Синий").arg(adminName)}},
        {"like takes a literal, letter case aside",
         {nameAndNumber, {}, {}, {}, {LogicRow{1, name, QStringLiteral("содержит"), QStringLiteral("'АН'"), QStringLiteral("И")}}},
         {A + "|10"}},
        {"AND then OR, the last connective dropped",
         {nameAndNumber, {}, {}, {}, {gt(1, "'6'"), LogicRow{1, num, "<", "'9'", QStringLiteral("ИЛИ")}}},
         {V + "|7"}},
        {"grouping on two columns with a count",
         {{arcField("Contacts", "edit1", name), arcField("Contacts", "num1", num), arcField("PageForCont1", "1", "Товар")},
          {}, {},
          {GroupRow{1, name, QStringLiteral("Группировка"), "И"}, GroupRow{1, num, QStringLiteral("Группировка"), "Ч"},
           GroupRow{1, "Товар", QStringLiteral("Количество"), "N"}},
          {}},
         {"|5|1", A + "|10|2", V + "|7|1"}},
        {"cycles 1 and 3 run only 1", {nameAndNumber, {}, {}, {}, {gt(1, "'6'"), gt(3, "'8'")}}, {A + "|10", V + "|7"}},
        {"cycles 2 and 3 both run", {nameAndNumber, {}, {}, {}, {gt(2, "'6'"), gt(3, "'8'")}}, {A + "|10"}},
        {"a typed value is taken literally",
         {{arcField("Contacts", "edit1", "Имя 'клиента'")}, {}, {}, {},
          {LogicRow{1, "Имя 'клиента'", "=", "'x') or (1=1'", ""}}},
         {}},
        {"arithmetic: numbers, texts, a date plus days",
         {{arcField("Contacts", "edit1", name), arcField("Contacts", "num1", num), arcField("Contacts", "dt1", "Дата")},
          {},
          {SumRow{1, num, "+", num, "Дважды"}, SumRow{1, name, "+", name, "ИмяИмя"}, SumRow{1, "Дата", "+", num, "Позже"}},
          {}, {LogicRow{2, num, "=", "'10'", ""}}},
         {A + "|10|2024-03-05 14:30:00|20|" + A + A + "|2024-03-15 14:30:00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = compile(*first, c.def);
        ASSERT_TRUE(r.ok) << r.error.toStdString() << "\n" << r.statements.join(QLatin1Char('\n')).toStdString();
        QStringList expected = c.expected;
        expected.sort();
        EXPECT_EQ(workRows(r), expected);
    }
}

// The work table keeps a date's time of day, yet a grouping by a date gives
// one group per day: two contacts of one day at different hours are one group.
TEST_F(AdvReportCompiler, GroupingByADateGroupsByDay)
{
    conn.exec(QStringLiteral("update Contacts set dt1 = '2024-03-05 09:00' where id_contacts = %1").arg(vera));
    Definition def;
    def.fields = {arcField("Contacts", "edit1", QStringLiteral("Имя")), arcField("Contacts", "dt1", QStringLiteral("Дата"))};
    def.groups = {GroupRow{1, QStringLiteral("Дата"), QStringLiteral("Группировка"), QStringLiteral("День")},
                  GroupRow{1, QStringLiteral("Имя"), QStringLiteral("Количество"), QStringLiteral("Сколько")}};
    const Result r = compile(*first, def);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(workRows(r), QStringList({"2024-03-05 00:00:00|2", "~|1"}));
}

// Joins in their order; texts lose their NULLs; dates keep their time of day
// (a condition on them asks as every other way of asking) and their emptiness.
TEST_F(AdvReportCompiler, FirstStatementNormalises)
{
    Definition def;
    def.fields = {arcField("PROJECTS_Payment", "id", "П"), arcField("PageForCont1", "1", "Т"), arcField("Contacts", "dt1", "Д")};
    EXPECT_EQ(joinedTables(def, {}), QStringList({"Contacts", "PageForCont1", "PROJECTS", "PROJECTS_Stage", "PROJECTS_Payment"}));
    def.fields = {arcField("Contacts", "edit1", "Имя"), arcField("Contacts", "dt1", "Д")};
    const Result r = compile(*first, def);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(rows(*first, QStringLiteral("select c1, coalesce(c2::text, 'NULL') from prom_advreportstep1 order by 2")),
              QStringList({"Вера|2024-01-02 09:00:00", "Анна|2024-03-05 14:30:00", "|NULL"}));
    // The report menu's runner keeps an empty date empty as well.
    const Result r2 = compile(*first, def, Options::runner());
    ASSERT_TRUE(r2.ok) << r2.error.toStdString();
    EXPECT_EQ(r2.columns.last().name, QStringLiteral("numberrpop"));
    EXPECT_EQ(scalarOn(*first, QStringLiteral("select count(*) from prom_advreportstep1 where c2 is null")).toInt(), 1);
}

// Long Cyrillic names and names alike but for case stay apart: only
// generated names reach the statements.
TEST_F(AdvReportCompiler, CaptionsStayBesideGeneratedNames)
{
    const QString stem = QString(35, QChar(0x0416));   // 35 × "Ж"
    Definition def;
    def.fields = {arcField("Contacts", "edit1", stem + "АААААА"), arcField("Contacts", "num1", stem + "ББББББ")};
    def.sums = {SumRow{1, stem + "ББББББ", "+", stem + "ББББББ", "сумма"}, SumRow{1, stem + "ББББББ", "-", stem + "ББББББ", "Сумма"}};
    const Result r = compile(*first, def);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    QStringList captions;
    for (const Column& c : r.columns)
        captions << c.caption;
    EXPECT_EQ(captions, QStringList({stem + "АААААА", stem + "ББББББ", "сумма", "Сумма"}));
    EXPECT_EQ(captionOf(r, r.columns[3].name), QStringLiteral("Сумма"));
    for (const QString& s : r.statements)
        EXPECT_FALSE(s.contains(stem)) << s.toStdString();
}

// Only the result is stored, by one statement: each cycle reads the one
// before as a subquery (a report over a million journal rows would otherwise
// write them all to a table to read them back once); a report without
// cycles stores the joined rows as they are.
TEST_F(AdvReportCompiler, JoinedRowsAreStoredOnce)
{
    const QString name = QStringLiteral("Имя"), num = QStringLiteral("Число");
    const QList<FieldRow> fields = {arcField("Contacts", "edit1", name), arcField("Contacts", "num1", num)};
    struct Case {
        const char* what;
        Definition def;
        int tables;   // statements that make a table
    } cases[] = {
        {"no cycles", {fields, {}, {}, {}, {}}, 1},
        {"a grouping", {fields, {}, {}, {GroupRow{1, name, QStringLiteral("Количество"), "N"}}, {}}, 1},
        {"a grouping, then a logic cycle",
         {fields, {}, {}, {GroupRow{1, name, QStringLiteral("Количество"), "N"}}, {LogicRow{2, "N", ">", "'0'", ""}}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = compile(*first, c.def);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        int tables = 0;
        for (const QString& s : r.statements)
            tables += s.startsWith(QLatin1String("create temp table"), Qt::CaseInsensitive) ? 1 : 0;
        EXPECT_EQ(tables, c.tables) << r.statements.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(scalarOn(*first, QStringLiteral("select count(*) from pg_class where relname = '%1' and relpersistence = 't'")
                                       .arg(QString::fromLatin1(stepTable))).toInt(), 0);
    }
}

// What the compiler refuses, each with one message naming the place; the
// first failing statement ends the compilation.
TEST_F(AdvReportCompiler, RefusalsNameTheirPlace)
{
    const QList<FieldRow> fields = {arcField("Contacts", "edit1", "Имя"), arcField("Contacts", "num1", "Число")};
    struct Case {
        Definition def;
        const char* message;
    } cases[] = {
        {{{arcField("pg_authid", "rolname", "x")}, {}, {}, {}, {}}, "Таблица \"pg_authid\" не найдена."},
        {{{arcField("Contacts", "nope", "x")}, {}, {}, {}, {}}, "Поле 1: поле \"nope\" таблицы \"Contacts\" не найдено."},
        {{fields, {}, {SumRow{1, "Имя", "-", "Число", "Р"}}, {}, {}},
         "Цикл 1, сложение и вычитание, строка 1: столбцы \"Имя\" и \"Число\" нельзя соединить операцией \"-\"."},
        {{fields, {}, {}, {}, {LogicRow{1, "Имя", "; drop table x", "'a'", ""}}},
         "Цикл 1, логические операции, строка 1: неизвестная операция \"; drop table x\"."},
        {{fields, {}, {}, {}, {LogicRow{1, "Нет", "=", "'a'", ""}}},
         "Цикл 1, логические операции, строка 1: столбец \"Нет\" не найден."},
        {{fields, {}, {}, {GroupRow{1, "Имя", "Группировка", "А"}, GroupRow{1, "Число", "Сумма", "а"}}, {}},
         "Необходимо изменить одинаковые наименования полей."},
        {{fields, {}, {}, {}, {LogicRow{1, "Число", "=", "'abc'", ""}}}, nullptr},   // the server's own message
    };
    for (const Case& c : cases) {
        const Result r = compile(*first, c.def);
        EXPECT_FALSE(r.ok);
        if (c.message)
            EXPECT_EQ(r.error, QString::fromUtf8(c.message));
        else
            EXPECT_FALSE(r.error.isEmpty());
    }
}
