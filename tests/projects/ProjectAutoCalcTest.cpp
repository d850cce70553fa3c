// The auto-calculation dialog: result fields, the refusals of its ticks,
// formulas stored by field id and applied to every row.
#include "tests/projects/ProjectsFixture.h"

#include "projects/ProjectAutoCalcDialog.h"

#include <QTableWidget>

// Event scripts write into a table of the test's own, whose serial id keeps their order, so a test
// reads from its rows which events fired and when.
class ProjectAutoCalcTest : public ProjectsTest {
protected:
    void SetUp() override
    {
        ProjectsTest::SetUp();
        run(QStringLiteral("create table prj_log (id serial, txt text)"));
        for (const char* e : {"AfterAutoCalcProjects", "AfterAutoCalcStage", "AfterAutoCalcPayment"})
            event(QLatin1String(e), QStringLiteral("insert into prj_log (txt) values ('%1')").arg(QLatin1String(e)));
        c = contact(QStringLiteral("Иванов"));
    }
    // Rows exist only after loadFields(). A field that is not listed gives -1, so pass only fields
    // of the dialog's grid.
    int row(ProjectAutoCalcDialog* d, int field)
    {
        for (int r = 0; r < d->fieldCount(); ++r)
            if (d->fieldId(r) == field)
                return r;
        return -1;
    }
    // Opens the dialog of the stages, sets the formula of `target` and applies it.
    void apply(ProjectsWindow* w, int target, const QList<QPair<int, QString>>& operands)
    {
        // The hook stands in for the modal run, and the click below makes the window call it with
        // its dialog. It captures the parameters by reference, so it is valid only during this
        // call, and every apply() installs a new one.
        projectsRunModal = [&](QDialog* dialog) {
            auto* d = qobject_cast<ProjectAutoCalcDialog*>(dialog);
            d->loadFields();
            d->setTicked(row(d, target), true);
            EXPECT_TRUE(d->enterOperations());
            for (int i = 0; i < operands.size(); ++i) {
                // Rows are added first and then filled by index from 0. This holds only while the
                // target has no stored formula, since enterOperations() brings stored operands
                // back as rows.
                d->tbAddClick();
                d->setOperand(i, operands.at(i).first, operands.at(i).second);
            }
            EXPECT_TRUE(d->bbApplyClick());
            delete d;
            return int(QDialog::Accepted);
        };
        w->tbAutoCalcClick(w->stages);
    }
    QVariant value(int stageId, int field)
    {
        // The column of a field is named by the field's id, hence the quotes: a bare number would
        // be read as a constant and not as a column.
        return scalar(QStringLiteral("select \"%1\" from PROJECTS_STAGE where id = %2").arg(field).arg(stageId));
    }

    int c = 0;
};

TEST_F(ProjectAutoCalcTest, FormulasApplyToEveryRow)
{
    const int a = field(QStringLiteral("Stage"), QStringLiteral("A"), 2);
    const int b = field(QStringLiteral("Stage"), QStringLiteral("B"), 2);
    const int bf = field(QStringLiteral("Stage"), QStringLiteral("B дробное"), 3);
    const int cc = field(QStringLiteral("Stage"), QStringLiteral("C"), 2);
    const int ri = field(QStringLiteral("Stage"), QStringLiteral("Целое"), 2);
    const int rf = field(QStringLiteral("Stage"), QStringLiteral("Дробное"), 3);
    const int rs = field(QStringLiteral("Stage"), QStringLiteral("Сложное"), 2);
    const QString cols = QStringLiteral("\"%1\", \"%2\", \"%3\", \"%4\"").arg(a).arg(b).arg(bf).arg(cc);
    const int p = project(c);
    // s1 has all four operands, s2 lacks both divisors and s3 has zero in them, so one formula
    // meets the normal case and both cases without a result.
    const int s1 = stage(p, cols, QStringLiteral("7, 2, 2.0, 3"));
    const int s2 = stage(p, cols, QStringLiteral("7, null, null, 3"));
    const int s3 = stage(p, cols, QStringLiteral("7, 0, 0, 3"));
    showContacts(c);
    ProjectsWindow* w = open();

    apply(w, ri, {{a, QStringLiteral(":")}, {b, QString()}});
    // Only a stage formula was applied, yet the project and payment events fire too, once each.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(txt, ',' order by id) from prj_log")).toString(),
              QStringLiteral("AfterAutoCalcProjects,AfterAutoCalcStage,AfterAutoCalcPayment"));
    EXPECT_EQ(value(s1, ri).toInt(), 3);
    EXPECT_TRUE(value(s2, ri).isNull());   // an empty divisor
    EXPECT_TRUE(value(s3, ri).isNull());   // a zero divisor
    // The result column is computed and read-only in the rebuilt grid.
    EXPECT_EQ(w->stages.column(QString::number(ri))->tag, 1);

    apply(w, rf, {{a, QStringLiteral(":")}, {b, QString()}});
    EXPECT_EQ(value(s1, rf).toDouble(), 3.0);   // integers divide as integers
    // The stored formula has to go first: its two operands would otherwise return as rows 0 and 1,
    // ahead of the added ones.
    run(QStringLiteral("delete from Projects_AutoCalc where id_ParentField = %1").arg(rf));
    apply(w, rf, {{a, QStringLiteral(":")}, {bf, QString()}});
    EXPECT_EQ(value(s1, rf).toDouble(), 3.5);

    apply(w, rs, {{a, QStringLiteral("+")}, {b, QStringLiteral("*")}, {cc, QString()}});
    // 7 + 2 * 3 is 13 by the usual precedence; working from left to right would give 27.
    EXPECT_EQ(value(s1, rs).toInt(), 13);
    EXPECT_EQ(value(s2, rs).toInt(), 7);   // an empty operand counts 0
    // Operands are kept by the id chosen, in the order of the rows.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(Id_Field || Op, ',' order by id) from Projects_AutoCalc where id_ParentField = %1").arg(rs)).toString(),
              QStringLiteral("%1+,%2*,%3").arg(a).arg(b).arg(cc));
}

TEST_F(ProjectAutoCalcTest, TicksRefuseOperandsAndClearingDeletesTheFormula)
{
    const int a = field(QStringLiteral("Stage"), QStringLiteral("A"), 2);
    const int r = field(QStringLiteral("Stage"), QStringLiteral("R"), 2);
    const int other = field(QStringLiteral("Stage"), QStringLiteral("Другое"), 2);
    // R becomes A + A, written straight into the table before the dialog loads, so that A is an
    // argument and R a result field from the start.
    run(QStringLiteral("insert into Projects_AutoCalc (Id_Field, Op, id_ParentField) values (%1, '+', %2), (%1, '', %2)").arg(a).arg(r));
    showContacts(c);
    ProjectsWindow* w = open();
    auto* d = new ProjectAutoCalcDialog(w);
    // The dialog is built directly here and not through tbAutoCalcClick(), so the test names the
    // grid itself before the fields are loaded.
    d->gridName = QStringLiteral("gridStage");
    d->loadFields();
    EXPECT_TRUE(d->fieldTicked(row(d, r)));

    d->setTicked(row(d, a), true);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral(
        "Поле входит в автовычисляемые поля как аргумент, а потому не может стать автовычисляемым полем.")});
    EXPECT_FALSE(d->fieldTicked(row(d, a)));

    // The operations page of an unticked field is refused.
    d->gridFields->setCurrentCell(row(d, other), 0);
    dialogs.clear();
    EXPECT_FALSE(d->enterOperations());
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Поле не имеет отметки \"Автовычисления\".")});

    // The candidates leave out result fields and the field itself.
    d->gridFields->setCurrentCell(row(d, r), 0);
    ASSERT_TRUE(d->enterOperations());
    QStringList offered = d->candidateCaptions();
    offered.sort();
    EXPECT_EQ(offered, (QStringList{QStringLiteral("A"), QStringLiteral("Другое")}));
    // The same field used twice counts as two operands.
    EXPECT_EQ(d->operandCount(), 2);

    // "Нет" keeps the tick; "Да" deletes the formula at once.
    dialogs.queueResult(Answer::Cancel);
    // This untick takes the queued refusal. The next one has no queued answer and goes through on
    // the default, which deletes both operand rows.
    d->setTicked(row(d, r), false);
    EXPECT_TRUE(d->fieldTicked(row(d, r)));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Projects_AutoCalc")).toInt(), 2);
    d->setTicked(row(d, r), false);
    EXPECT_FALSE(d->fieldTicked(row(d, r)));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Projects_AutoCalc")).toInt(), 0);
    delete d;
}
