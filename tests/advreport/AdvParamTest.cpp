// The parameter dialogs of advanced reports: their fields and lists, the
// answers of a run, the remembered values and the export box.
#include "platform/db/Query.h"
#include "reports/AdvReportRun.h"
#include "reports/ReportParametersDialog.h"
#include "shell/Session.h"
#include "tests/advreport/AdvReportFixture.h"
#include "tests/support/ScriptedDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLineEdit>
#include <QSpinBox>

namespace {

// Writes report definitions straight into the database, opens their parameter dialogs and checks
// what these offer, refuse, hand over and remember. Condition rows of a wizard report become
// numbered fields and come back as conditions; parameter rows of a free-SQL report become typed
// arguments of a database function made for it. A test prepares a dialog, fills its fields, calls
// bbSaveClick and passes answers() on to the run. The current user, englishDates() and
// reportParams() are shared by all dialogs, so the first two are set before a dialog is opened and
// the last is read right after it.
class AdvParam : public AdvReportTest {
protected:
    void SetUp() override
    {
        AdvReportTest::SetUp();
        currentUserId = 1;
        // englishDates() hands out a reference to a shared setting, so it is reset here in case a
        // test that switched it on stopped early.
        advreport::englishDates() = false;
        // The doubled name and the entry marked deleted are there for the list checks: "Звонок"
        // must appear once and "Старое" not at all.
        conn.exec(QStringLiteral("insert into GuideTask (Name, FlagDelete) values ('Звонок', 0), ('Звонок', 0), ('Встреча', 0), "
                                 "('Старое', 1)"));
        // A second value for guide g1, next to the "Синий" the contacts bring, so that its list
        // has something to sort.
        conn.exec(QStringLiteral("insert into MultiGuide (FieldName, Value) values ('g1', 'Красный')"));
    }
    // A wizard report on Contacts showing "Имя", "Дата", "Цвет" (a guide),
    // with one condition row per (field, operator, value, kind, guide).
    int wizardReport(const QList<QStringList>& conditions)
    {
        const int id = scalar(QStringLiteral("insert into AdvReport (name, \"delete\", Type) values ('Параметры', 0, 0) "
                                             "returning id_advreport")).toInt();
        conn.exec(QStringLiteral("insert into AdvReportTable (id_advreport, Name, NameRus, Type) values (%1, 'Contacts', 'Контакты', 1)").arg(id));
        // Each column is stored twice: as a field shown in the report and as an alias that
        // conditions refer to. A condition on "Имя" thus reaches edit1.
        for (const auto& [field, caption, guide] : {std::tuple{"edit1", "Имя", 0}, std::tuple{"dt1", "Дата", 0}, std::tuple{"g1", "Цвет", 1}}) {
            conn.exec(QStringLiteral("insert into AdvReportFieldCheck (id_advreport, RealTable, TableName, RealField, Field, Type, guide) "
                                     "values (%1, 'Contacts', 'Контакты', '%2', '%3', 1, %4)").arg(id).arg(QLatin1String(field), QString::fromUtf8(caption)).arg(guide));
            conn.exec(QStringLiteral("insert into AdvTableField (id_advreport, PageName, PageNameRus, FieldName, FieldNameRus, AliasName) "
                                     "values (%1, 'Contacts', 'Контакты', '%2', '%3', '%3')").arg(id).arg(QLatin1String(field), QString::fromUtf8(caption)));
        }
        for (const QStringList& c : conditions) {
            // Values are bound because they carry their own quotes, such as 'x'. The operator goes
            // into both IfingAlias and SaveIfing, so the definition starts with the two equal.
            db::Query q(conn, QStringLiteral("insert into AdvTable3 (id_advreport, intStep, field1alias, IfingAlias, field2alias, Links, "
                                             "CheckParam, CheckParamType, CheckGuideName, SaveIfing) "
                                             "values (:@id, 1, :@f, :@op, :@v, 'И', :@p, :@t, :@g, :@op)"));
            q.setParam(QStringLiteral("id"), id);
            q.setParam(QStringLiteral("f"), c[0]);
            q.setParam(QStringLiteral("op"), c[1]);
            q.setParam(QStringLiteral("v"), c[2]);
            // An empty kind makes a fixed condition, one the user is not asked about.
            q.setParam(QStringLiteral("p"), c[3].isEmpty() ? 0 : 1);
            q.setParam(QStringLiteral("t"), c[3]);
            q.setParam(QStringLiteral("g"), c[4]);
            q.execSQL();
        }
        return id;
    }
    // A free-SQL report: its statement and (name, caption, type, guide) parameters, its function made.
    int freeSqlReport(const QString& statement, const QList<QStringList>& params)
    {
        // The function name is "xr" followed by a fresh UUID without its dashes, so two reports of
        // one test get two functions.
        const int id = scalar(QStringLiteral("insert into AdvReport (name, \"delete\", Type, NameXP) values ('Свободный', 0, 1, "
                                             "'xr' || upper(replace(gen_random_uuid()::text, '-', ''))) returning id_advreport")).toInt();
        // The statement is stored as UTF-8 bytes, not as text, hence convert_to.
        db::Query q(conn, QStringLiteral("insert into AdvTable4 (id_advreport, SQLValue) values (:@id, convert_to(:@sql, 'UTF8'))"));
        q.setParam(QStringLiteral("id"), id);
        q.setParam(QStringLiteral("sql"), statement);
        q.execSQL();
        for (const QStringList& p : params) {
            db::Query ins(conn, QStringLiteral("insert into AdvParSql (Par, ParName, ParType, id_advreport, CheckGuideName) "
                                               "values (:@a, :@b, :@c, :@id, :@d)"));
            ins.setParam(QStringLiteral("a"), p[0]);
            ins.setParam(QStringLiteral("b"), p[1]);
            ins.setParam(QStringLiteral("c"), p[2]);
            ins.setParam(QStringLiteral("id"), id);
            ins.setParam(QStringLiteral("d"), p[3]);
            ins.execSQL();
        }
        // The function is made last, when the statement and its parameters are in the tables.
        scalar(QStringLiteral("select AdvReportMakeFunction(%1)").arg(id));
        return id;
    }
    template <class D> std::unique_ptr<D> dialog(int reportId, db::Connection* c = nullptr)
    {
        auto d = std::make_unique<D>();
        d->dbConnection = c ? c : first.get();
        d->openReportId = reportId;
        // The fields are built here from the report's rows, so the connection and the report id
        // must be set before.
        d->prepareOnShow();
        return d;
    }
    static QStringList items(QWidget* w)
    {
        QStringList out;
        // A widget that is no combo box gives an empty list, which is what the cases with a line
        // edit expect.
        if (auto* box = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < box->count(); ++i)
                out << box->itemText(i);
        return out;
    }
    static void type(QWidget* w, const QString& text)
    {
        // Other widgets are left untouched without a word, so date and number fields of the
        // free-SQL dialog are set directly by the tests.
        if (auto* e = qobject_cast<QLineEdit*>(w))
            e->setText(text);
        else if (auto* c = qobject_cast<QComboBox*>(w))
            c->setCurrentText(text);
    }

    ScriptedDialogs dialogs;
};

} // namespace

TEST_F(AdvParam, WizardKindsAndLists)
{
    // The guide chooses the field: empty gives a line edit, -1 the tasks, -2 the users, -3 the
    // pair 1 and 0, and a name the values of that guide. "G1 " must find g1 in spite of its case
    // and trailing blank. Each list starts with "Выбрать всё".
    struct Case {
        const char* guide;
        const char* kind;
        const char* widget;
        QStringList items;
    } cases[] = {
        {"", "varchar", "QLineEdit", {}},
        {"-1", "varchar", "QComboBox", {"Выбрать всё", "Встреча", "Звонок"}},
        {"-2", "varchar", "QComboBox", {"Выбрать всё", adminName}},
        {"-3", "varchar", "QComboBox", {"Выбрать всё", "1", "0"}},
        {"G1 ", "varchar", "QComboBox", {"Выбрать всё", "Красный", "Синий"}},
        {"", "date", "QLineEdit", {}},
    };
    QList<QStringList> conditions;
    for (const Case& c : cases)
        conditions << QStringList{"Имя", "=", "'x'", QString::fromUtf8(c.kind), QString::fromUtf8(c.guide)};
    auto d = dialog<WizardReportParametersDialog>(wizardReport(conditions));
    // The loop below indexes cases by field number, so a different count has to stop the test
    // here.
    ASSERT_EQ(d->fieldCount(), int(std::size(cases)));
    for (int i = 0; i < d->fieldCount(); ++i) {
        // Fields are numbered from 1 and cases from 0: the case at index 0 belongs to
        // valueField(1), named "ed1".
        EXPECT_STREQ(d->valueField(i + 1)->metaObject()->className(), cases[i].widget) << i;
        EXPECT_EQ(items(d->valueField(i + 1)), cases[i].items) << i;
        EXPECT_EQ(d->valueField(i + 1)->objectName(), QStringLiteral("ed%1").arg(i + 1));
    }
    EXPECT_EQ(d->captionField(1)->text(), QStringLiteral("Имя") + QString(6, QLatin1Char(' ')) + QStringLiteral("="));
    // The stored value is 'x' with its quotes; the field shows it without them.
    EXPECT_EQ(qobject_cast<QLineEdit*>(d->valueField(1))->text(), QStringLiteral("x"));
    // A stored value that is no date opens as today; a typed one is refused.
    auto* date = qobject_cast<QLineEdit*>(d->valueField(6));
    EXPECT_EQ(date->text(), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
    // 31 February has the form of a date but does not exist. The refusal also puts today back into
    // the field, so the next save would start from a valid date.
    date->setText(QStringLiteral("31.02.2024"));
    EXPECT_FALSE(d->bbSaveClick());
    EXPECT_EQ(dialogs.messages(), QStringList{"Вы неверно ввели дату."});
    EXPECT_EQ(date->text(), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
    date->setText(QStringLiteral("5.3.2024"));
    type(d->valueField(2), QStringLiteral("Выбрать всё"));
    ASSERT_TRUE(d->bbSaveClick());
    const advreport::RunAnswers& a = d->answers();
    ASSERT_EQ(a.conditions.size(), 6);
    // "5.3.2024" was accepted without leading zeros and is handed over in the full form,
    // 05.03.2024.
    EXPECT_EQ(a.conditions[5].value, QStringLiteral("05.03.2024"));
    // "Выбрать всё" is passed on as a flag of its condition, while the other conditions keep
    // theirs off.
    EXPECT_TRUE(a.conditions[1].selectAll);
    EXPECT_FALSE(a.conditions[0].selectAll);
    // Six values make five commas, so the condition answered with "Выбрать всё" still has its
    // place in the text.
    EXPECT_EQ(advreport::reportParams().advReportParamText.count(QLatin1Char(',')), 5);
}

// A long caption (the column name and the operator) is shown whole, from its
// start, with the value field right of it.
TEST_F(AdvParam, LongCaptionsAreReadWhole)
{
    const QString field = QStringLiteral("Контакт Имя и фамилия полностью");
    // The long name is no column of the report; that does not matter here, as the dialog is opened
    // but the report is not run.
    auto d = dialog<WizardReportParametersDialog>(wizardReport({{field, "содержит", "'x'", "varchar", ""}, {"Имя", "=", "'y'", "varchar", ""}}));
    ASSERT_EQ(d->fieldCount(), 2);
    for (int n : {1, 2}) {
        QLineEdit* caption = d->captionField(n);
        EXPECT_GT(caption->width(), caption->fontMetrics().horizontalAdvance(caption->text())) << n;
        // A line edit scrolls to its cursor, so a cursor at 0 is what keeps the start of the
        // caption in view.
        EXPECT_EQ(caption->cursorPosition(), 0) << n;
        EXPECT_GT(d->valueField(n)->x(), caption->geometry().right()) << n;
    }
    EXPECT_EQ(d->valueField(1)->x(), d->valueField(2)->x());
    EXPECT_TRUE(d->captionField(1)->text().startsWith(field));
}

// Two users run one report at once with their own answers: each gets its
// rows, the definition stays as saved, and each is offered its own last answer.
TEST_F(AdvParam, AnswersBelongToTheRun)
{
    const int id = wizardReport({{"Имя", "=", "'Анна'", "varchar", ""}, {"Цвет", "=", "'Синий'", "varchar", "g1"},
                                 {"Дата", ">", "'01.01.2000'", "date", ""}});
    // The definition is noted before the first run and compared after the last, in case an answer
    // or a "Выбрать всё" were written into it.
    const QStringList stored = rows(conn, QStringLiteral("select field1alias, IfingAlias, field2alias from AdvTable3 order by id"));
    struct Run { db::Connection* conn; int user; const char* name; const char* colour; int expected; };
    // Anna has "Синий" and gives 1 row. Vera has no colour, so "Выбрать всё" gives 1 row and
    // "Синий" gives 0, which shows that the second run really dropped the colour condition. Both
    // dates lie after 01.01.2000.
    const Run runs[] = {{first.get(), 1, "Анна", "Синий", 1}, {second.get(), 2, "Вера", "Выбрать всё", 1}, {second.get(), 2, "Вера", "Синий", 0}};
    for (const Run& r : runs) {
        currentUserId = r.user;
        auto d = dialog<WizardReportParametersDialog>(id, r.conn);
        type(d->valueField(1), QString::fromUtf8(r.name));
        type(d->valueField(2), QString::fromUtf8(r.colour));
        ASSERT_TRUE(d->bbSaveClick());
        // The answers are copied out, because the run takes place after the dialog has been
        // accepted.
        const advreport::RunAnswers answers = d->answers();
        d->accept();
        const advreport::RunResult out = advreport::runReport(*r.conn, id, answers);
        ASSERT_EQ(out.outcome, advreport::RunResult::Outcome::Shown) << out.message.toStdString();
        EXPECT_EQ(out.rows->rowCount(), r.expected) << r.name << " " << r.colour;
    }
    EXPECT_EQ(rows(conn, QStringLiteral("select field1alias, IfingAlias, field2alias from AdvTable3 order by id")), stored);
    for (const auto& [user, name] : {std::pair{1, "Анна"}, std::pair{2, "Вера"}}) {
        currentUserId = user;
        // Both users are asked over the first connection here, so the remembered value must follow
        // the user and not the connection it was entered on.
        auto d = dialog<WizardReportParametersDialog>(id);
        EXPECT_EQ(qobject_cast<QLineEdit*>(d->valueField(1))->text(), QString::fromUtf8(name));
    }
}

TEST_F(AdvParam, FreeSqlArgumentsAreTyped)
{
    // The five parameters cover one kind of field each: number, date, text, whole number and a
    // list. Their order is the order of the fields and of the arguments.
    const int id = freeSqlReport(QStringLiteral("select @a as a, @b as b, @c as c, @d as d, @e as e"),
                                 {{"@a", "Число", "float", ""}, {"@b", "С даты", "datetime", ""}, {"@c", "Текст", "varchar(250)", ""},
                                  {"@d", "Штук", "int", ""}, {"@e", "Задача", "varchar(250)", "-1"}});
    auto d = dialog<FreeSqlReportParametersDialog>(id);
    ASSERT_EQ(d->fieldCount(), 5);
    // A number field opens with a decimal comma, and a date field with today.
    EXPECT_EQ(qobject_cast<QLineEdit*>(d->valueField(1))->text(), QStringLiteral("0,0"));
    EXPECT_EQ(qobject_cast<QDateEdit*>(d->valueField(2))->date(), QDate::currentDate());
    EXPECT_EQ(items(d->valueField(5)), QStringList({"Выбрать всё", "Встреча", "Звонок"}));
    type(d->valueField(1), QStringLiteral("1,5x"));
    // The trailing letter makes the whole entry invalid; it is not cut down to 1,5. The message
    // names the field by its caption and repeats the entry.
    EXPECT_FALSE(d->bbSaveClick()) << "no number";
    EXPECT_EQ(dialogs.messages(), QStringList{"В поле «Число» не число: «1,5x». Введите число, например 1 234,5."});
    type(d->valueField(1), QStringLiteral("1 234,5"));
    qobject_cast<QDateEdit*>(d->valueField(2))->setDate(QDate(2024, 3, 5));
    // A text with a quote and a semicolon must arrive as a plain value.
    type(d->valueField(3), QStringLiteral("'); drop table Contacts; --"));
    qobject_cast<QSpinBox*>(d->valueField(4))->setValue(7);
    type(d->valueField(5), QStringLiteral("Звонок"));
    ASSERT_TRUE(d->bbSaveClick());
    // The text form has each value in quotes, joined by commas: "1 234,5" becomes 1234.5, the date
    // dd.MM.yyyy, and a quote inside a value is doubled. The arguments keep the value itself, with
    // a single quote.
    EXPECT_EQ(advreport::reportParams().advReportParamText,
              QStringLiteral("'1234.5','05.03.2024',''); drop table Contacts; --','7','Звонок'"));
    EXPECT_FALSE(advreport::reportParams().reportParamCancelled);
    const advreport::RunAnswers a = d->answers();
    d->accept();
    ASSERT_EQ(a.arguments.size(), 5);
    db::ResultPtr r = advreport::callFreeSqlReport(*first, id, a.arguments);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->rowCount(), 1);
    // The function returns its arguments unchanged, so each column shows the type and value it
    // received.
    EXPECT_DOUBLE_EQ(r->value(0, 0).toDouble(), 1234.5);
    EXPECT_EQ(r->value(0, 1).toDateTime().date(), QDate(2024, 3, 5));
    EXPECT_EQ(r->value(0, 2).toString(), QStringLiteral("'); drop table Contacts; --"));
    EXPECT_EQ(r->value(0, 3).toInt(), 7);
    EXPECT_EQ(r->value(0, 4).toString(), QStringLiteral("Звонок"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Contacts")).toInt(), 3);
}

TEST_F(AdvParam, CloseBoxCancelsButRemembersAndExcelBoxPerReport)
{
    // Both reports use the same parameter name and caption, so the report id alone can keep their
    // remembered values apart.
    const int one = freeSqlReport(QStringLiteral("select @a as a"), {{"@a", "Текст", "varchar(250)", ""}});
    const int two = freeSqlReport(QStringLiteral("select @a as a"), {{"@a", "Текст", "varchar(250)", ""}});
    auto d = dialog<FreeSqlReportParametersDialog>(one);
    EXPECT_FALSE(d->cbParam->isChecked());
    type(d->valueField(1), QStringLiteral("запомнить"));
    d->cbParam->setChecked(true);
    // The dialog is shown first so that close() runs the course of a user closing an open window.
    d->show();
    d->close();   // the close box
    EXPECT_TRUE(advreport::reportParams().reportParamCancelled);
    // Cancelling hands over no arguments, although the typed value and the ticked box are kept for
    // the next opening.
    EXPECT_TRUE(d->answers().arguments.isEmpty());

    auto again = dialog<FreeSqlReportParametersDialog>(one);
    EXPECT_EQ(qobject_cast<QLineEdit*>(again->valueField(1))->text(), QStringLiteral("запомнить"));
    EXPECT_TRUE(again->cbParam->isChecked());
    again->reject();
    auto other = dialog<FreeSqlReportParametersDialog>(two);
    EXPECT_FALSE(other->cbParam->isChecked()) << "the box is kept per report";
    EXPECT_TRUE(qobject_cast<QLineEdit*>(other->valueField(1))->text().isEmpty());
    // The same report under another user must open without the first user's text.
    currentUserId = 2;
    auto stranger = dialog<FreeSqlReportParametersDialog>(one);
    EXPECT_TRUE(qobject_cast<QLineEdit*>(stranger->valueField(1))->text().isEmpty()) << "values are kept per user";
}

TEST_F(AdvParam, ReportsWithoutParametersAskNothing)
{
    const int wizard = wizardReport({{"Имя", "=", "'Анна'", "", ""}});
    const int sql = freeSqlReport(QStringLiteral("select 1 as x"), {});
    for (int id : {wizard, sql}) {
        const advreport::RunAnswers a = advreport::askReportParameters(*first, id, nullptr);
        // Empty answers also follow a closed dialog, so the cancelled flag is what tells "nothing
        // to ask" from "do not run".
        EXPECT_FALSE(a.cancelled) << id;
        EXPECT_TRUE(a.conditions.isEmpty() && a.arguments.isEmpty()) << id;
    }
}

// Under English the date field shows "/" separators: the exported text has
// "." in their place and the argument stays the date itself.
TEST_F(AdvParam, SlashDatesPassWithPoints)
{
    const int id = freeSqlReport(QStringLiteral("select @b as b"), {{"@b", "С даты", "datetime", ""}});
    // Switched on before the dialog is opened, so that its date field is built with the English
    // format.
    advreport::englishDates() = true;
    auto d = dialog<FreeSqlReportParametersDialog>(id);
    auto* date = qobject_cast<QDateEdit*>(d->valueField(1));
    date->setDate(QDate(2024, 3, 5));
    EXPECT_EQ(date->text(), QStringLiteral("03/05/2024"));
    ASSERT_TRUE(d->bbSaveClick());
    // Put back before the checks below, as the setting outlives the dialog.
    advreport::englishDates() = false;
    // The text keeps the order of the field, month first: 5 March is 03/05/2024 on screen and
    // 03.05.2024 here. The argument is a date and does not depend on that order.
    EXPECT_EQ(advreport::reportParams().advReportParamText, QStringLiteral("'03.05.2024'"));
    EXPECT_EQ(d->answers().arguments.value(0).value.toDateTime().date(), QDate(2024, 3, 5));
}
