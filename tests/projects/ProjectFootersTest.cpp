// Footer totals of the project grids: computed by the server over the
// grid's scope, operations between totals and their dialog.
#include "tests/projects/ProjectsFixture.h"

#include "platform/db/ResultSet.h"
#include "projects/FooterOperationsDialog.h"

#include <QTableWidget>

class ProjectFootersTest : public ProjectsTest {
protected:
    void SetUp() override
    {
        ProjectsTest::SetUp();
        c = contact(QStringLiteral("Иванов"));
    }
    static void kind(ProjectGrid& g, int field, SummaryKind k)
    {
        g.grid->gridModel()->setFooterSummary(g.columnOf(QString::number(field)), k);
    }
    static QString footer(const ProjectGrid& g, int field)
    {
        return g.grid->gridModel()->footerCell(g.columnOf(QString::number(field))).text;
    }
    QVariant stored(const QString& sql) { return scalar(sql); }

    int c = 0;
};

TEST_F(ProjectFootersTest, TotalsFollowTheScopeNotTheRowsShown)
{
    const int a = field(QStringLiteral("PROJECTS"), QStringLiteral("Сумма"), 2);
    const int b = field(QStringLiteral("PROJECTS"), QStringLiteral("Кол"), 2);
    const int r = field(QStringLiteral("PROJECTS"), QStringLiteral("Итог"), 2);
    const QString cols = QStringLiteral("\"%1\", \"%2\"").arg(a).arg(b);
    project(c, cols, QStringLiteral("5, null"));
    project(c, cols, QStringLiteral("7, 1"));
    const int gone = project(c, cols, QStringLiteral("100, 100"));
    run(QStringLiteral("update PROJECTS set FlagDelete = 1 where id = %1").arg(gone));
    project(contact(QStringLiteral("Петров")), cols, QStringLiteral("1000, 1"));
    showContacts(c);
    ProjectsWindow* w = open();

    // No kind: no statement, and the grid's own totals stay.
    EXPECT_FALSE(w->refreshSummaryFooter(w->projects));
    EXPECT_EQ(w->projects.summResult, nullptr);
    EXPECT_TRUE(w->projects.summStatement.isEmpty());

    kind(w->projects, a, SummaryKind::Sum);
    kind(w->projects, b, SummaryKind::Count);
    EXPECT_TRUE(w->refreshSummaryFooter(w->projects));
    EXPECT_EQ(footer(w->projects, a), QStringLiteral("12"));
    EXPECT_EQ(footer(w->projects, b), QStringLiteral("2"));   // rows, a null included

    // An operation stands first and wins over the column's own kind.
    run(QStringLiteral("insert into PROJECTS_SUMMARY_ITOG (id_parent, id_field, Op) values (%1, %2, '+'), (%1, %3, '')").arg(r).arg(a).arg(b));
    run(QStringLiteral("insert into PROJECTS_SUMMARY_TYPE (TableName, FieldName, FieldType, FlagITOG) values ('gridProjects', '%1', 'cstCount', 1)").arg(r));
    w->loadFooterOperations();
    kind(w->projects, r, SummaryKind::Count);
    w->refreshSummaryFooter(w->projects);
    EXPECT_EQ(footer(w->projects, r), QStringLiteral("14"));

    // A statement the server refuses leaves the grid's own totals.
    run(QStringLiteral("update PROJECTS_SUMMARY_ITOG set Op = '+' where id_field = %1").arg(b));
    w->loadFooterOperations();
    EXPECT_TRUE(w->refreshSummaryFooter(w->projects));
    EXPECT_EQ(w->projects.summResult, nullptr);
    EXPECT_EQ(footer(w->projects, b), QStringLiteral("2"));
}

TEST_F(ProjectFootersTest, StageAndPaymentScopes)
{
    const int s = field(QStringLiteral("Stage"), QStringLiteral("Цена"), 2);
    const int pf = field(QStringLiteral("Payment"), QStringLiteral("Оплата"), 2);
    const int p = project(c);
    stage(p, QStringLiteral("\"%1\"").arg(s), QStringLiteral("null"));
    stage(p, QStringLiteral("\"%1\"").arg(s), QStringLiteral("5"));
    const int gone = stage(p);
    const int live = stage(p);
    run(QStringLiteral("update PROJECTS_STAGE set FlagDelete = 1 where id = %1").arg(gone));
    payment(gone);
    payment(live);
    payment(live);
    showContacts(c);
    ProjectsWindow* w = open();

    // The minimum of NULL and 5 is 5; an average over the values present.
    kind(w->stages, s, SummaryKind::Min);
    w->refreshSummaryFooter(w->stages);
    EXPECT_EQ(footer(w->stages, s), QStringLiteral("5"));
    kind(w->stages, s, SummaryKind::Avg);
    w->refreshSummaryFooter(w->stages);
    EXPECT_EQ(footer(w->stages, s), QStringLiteral("5"));

    // Mode 1 counts the payments of every stage of the project, deleted stages included.
    w->stages.grid->setCurrentSourceRow(w->stages.rowOfId(live));
    kind(w->payments, pf, SummaryKind::Count);
    w->cbPayment->setCurrentIndex(0);
    w->refreshSummaryFooter(w->payments);
    EXPECT_EQ(footer(w->payments, pf), QStringLiteral("2"));
    w->cbPayment->setCurrentIndex(1);
    w->refreshSummaryFooter(w->payments);
    EXPECT_EQ(footer(w->payments, pf), QStringLiteral("3"));

    // Without a current project the stage footer counts nothing.
    const int lonely = contact(QStringLiteral("Сидоров"));
    w->targetContactId = lonely;
    w->applyProjectFilter(lonely, -1);
    kind(w->stages, s, SummaryKind::Count);
    w->refreshSummaryFooter(w->stages);
    EXPECT_EQ(footer(w->stages, s), QStringLiteral("0"));

    // Releasing "Панель итогов" hides the footer and sends nothing.
    w->tbSumStage->click();
    EXPECT_FALSE(w->stages.grid->isFooterVisible());
    w->tbSumStage->click();
    EXPECT_TRUE(w->stages.grid->isFooterVisible());
}

TEST_F(ProjectFootersTest, OperationsDialogAndTheFooterMenu)
{
    const int a = field(QStringLiteral("PROJECTS"), QStringLiteral("Сумма"), 2);
    const int b = field(QStringLiteral("PROJECTS"), QStringLiteral("Кол"), 2);
    const int r = field(QStringLiteral("PROJECTS"), QStringLiteral("Итог"), 2);
    project(c, QStringLiteral("\"%1\", \"%2\"").arg(a).arg(b), QStringLiteral("4, 6"));
    showContacts(c);
    ProjectsWindow* w = open();
    const int rc = w->projects.columnOf(QString::number(r));

    // Without any kind the dialog does not open.
    w->footerOperationsChosen(w->projects, rc);
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("Не найдено групп строк, между которыми можно проводить арифметические операции.")});
    EXPECT_EQ(FooterOperationsDialog::instance(), nullptr);

    kind(w->projects, a, SummaryKind::Sum);
    kind(w->projects, b, SummaryKind::Sum);
    QStringList offered;
    projectsRunModal = [&](QDialog* d) {
        auto* f = qobject_cast<FooterOperationsDialog*>(d);
        f->prepareOnShow();
        offered = f->fieldCaptions;
        f->tbAddClick();
        f->tbAddClick();
        // A row without a field stops before anything is stored.
        dialogs.clear();
        EXPECT_FALSE(f->bbAppleClick());
        EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Не во всех строках внесены имена полей.")});
        f->setRowField(0, a);
        f->setRowOp(0, QStringLiteral("*"));
        f->setRowField(1, b);
        EXPECT_TRUE(f->bbAppleClick());
        delete f;
        return int(QDialog::Accepted);
    };
    w->footerOperationsChosen(w->projects, rc);
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Кол"), QStringLiteral("Сумма")}));
    // The result column had no row: it gets one with the count and the flag.
    EXPECT_EQ(scalar(QStringLiteral("select FieldType || '/' || FlagItog from PROJECTS_SUMMARY_TYPE where FieldName = '%1'").arg(r)).toString(),
              QStringLiteral("cstCount/1"));
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(id_field || trim(Op), ',' order by id) from PROJECTS_SUMMARY_ITOG where id_parent = %1").arg(r)).toString(),
              QStringLiteral("%1*,%2").arg(a).arg(b));
    EXPECT_EQ(footer(w->projects, r), QStringLiteral("24"));

    // "Ничего" on the result column asks first; "Нет" keeps the kind.
    dialogs.clear();
    dialogs.queueResult(Answer::Cancel);
    bool allow = true;
    w->footerKindChosen(w->projects, rc, SummaryKind::None, &allow);
    EXPECT_FALSE(allow);
    ASSERT_EQ(dialogs.requests().size(), 1);
    EXPECT_EQ(dialogs.requests().first().caption, QStringLiteral("Удаление"));
    EXPECT_EQ(w->projects.grid->gridModel()->footerSummary(rc), SummaryKind::Count);

    // Applying no rows removes the operation and clears the flag; the kind stays.
    projectsRunModal = [&](QDialog* d) {
        auto* f = qobject_cast<FooterOperationsDialog*>(d);
        f->prepareOnShow();
        EXPECT_EQ(f->rowCount(), 2);
        EXPECT_EQ(f->rowField(0), a);
        f->gridProjects->setCurrentCell(0, 0);
        f->tbDeleteClick();
        f->tbDeleteClick();
        EXPECT_TRUE(f->bbAppleClick());
        delete f;
        return int(QDialog::Accepted);
    };
    w->footerOperationsChosen(w->projects, rc);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from PROJECTS_SUMMARY_ITOG")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select FieldType || '/' || FlagItog from PROJECTS_SUMMARY_TYPE where FieldName = '%1'").arg(r)).toString(),
              QStringLiteral("cstCount/0"));
}
