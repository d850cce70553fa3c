// Free-SQL reports: the call of the report's function with the answers
// bound as typed arguments, the run from the menu, and the wizard's page
// (guide type, preview).
#include "platform/widgets/GridView.h"
#include "reports/AdvReportWizardDialog.h"
#include "reports/AdvReportGuideDialog.h"
#include "reports/AdvReportFreeSqlPage.h"
#include "tests/advreport/AdvRunFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

using advreport::RunResult;
using advreport::SqlArgument;

namespace {

using AdvFreeSql = AdvRunTest;

TEST_F(AdvFreeSql, WithoutParametersItRunsAtOnce)
{
    const int id = freeSqlReport(QStringLiteral("select id_contacts as \"№\", Edit1 as \"Имя\" from Contacts order by id_contacts"));
    const RunResult r = advreport::runAdvReport(id, QStringLiteral("Контакты"));
    ASSERT_EQ(r.outcome, RunResult::Outcome::Shown) << r.message.toStdString();
    EXPECT_TRUE(dialogs.requests().isEmpty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_NE(AdvReportResultWindow::instance(), nullptr);
    EXPECT_EQ(resultRows(r), (QStringList{QStringLiteral("%1|Анна").arg(anna), QStringLiteral("%1|Борис").arg(boris),
                                          QStringLiteral("%1|Вера").arg(vera)}));
    EXPECT_EQ(captions(r), (QStringList{"№", "Имя"}));
    EXPECT_FALSE(AdvReportResultWindow::instance()->resultGrid->isFooterVisible());
    // "№" names the contact column of a free-SQL result.
    AdvReportResultWindow::instance()->resultGrid->setCurrentSourceRow(1);
    AdvReportResultWindow::instance()->pmCartClick();
    EXPECT_EQ(main->gridContactId(), boris);
}

// Typed arguments: each answer is one bound value of its type; a text that
// looks like SQL stays a text and the contacts stay.
TEST_F(AdvFreeSql, AnswersArriveAsBoundTypedValues)
{
    const int id = freeSqlReport(QStringLiteral("select @txt as t, @n + 1 as n, @f * 2 as f, @d + interval '1 day' as d, "
                                                "(select count(*) from Contacts where Edit1 = @txt) as same"),
                                 {{"@txt", "Текст", "varchar(250)"}, {"@n", "Число", "int"}, {"@f", "Дробь", "float"},
                                  {"@d", "Дата", "datetime"}});
    const QString evil = QStringLiteral("'); drop table Contacts; --");
    advreport::RunAnswers answers;
    answers.arguments = {SqlArgument{"Текст", "varchar(250)", evil, evil}, SqlArgument{"Число", "int", qlonglong(41), "41"},
                         SqlArgument{"Дробь", "float", 1.25, "1.25"},
                         SqlArgument{"Дата", "datetime", QDateTime(QDate(2024, 2, 28), QTime(0, 0)), "28.02.2024"}};
    const RunResult r = advreport::runReport(main->mainADOConnection, id, answers);
    ASSERT_EQ(r.outcome, RunResult::Outcome::Shown) << r.message.toStdString();
    EXPECT_EQ(resultRows(r), QStringList{evil + QStringLiteral("|42|2.5|2024-02-29 00:00:00|0")});
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Contacts")).toInt(), 3);

    // An empty number is NULL; a missing answer too.
    answers.arguments = {SqlArgument{"Текст", "varchar(250)", QString(), QString()}, SqlArgument{"Число", "int", QString(), QString()}};
    const RunResult empty = advreport::runReport(main->mainADOConnection, id, answers);
    ASSERT_EQ(empty.outcome, RunResult::Outcome::Shown) << empty.message.toStdString();
    EXPECT_EQ(resultRows(empty), QStringList{QStringLiteral("|~|~|~|0")});
}

// The server's refusal of the report's statement is told in the user's words.
TEST_F(AdvFreeSql, AFailingCallSaysWhy)
{
    const int id = freeSqlReport(QStringLiteral("select 1 / (select count(*) - 3 from Contacts) as x"));
    const RunResult r = advreport::runAdvReport(id, QStringLiteral("Ошибка"));
    EXPECT_EQ(r.outcome, RunResult::Outcome::Failed);
    ASSERT_EQ(dialogs.requests().size(), 1);
    EXPECT_EQ(dialogs.requests().first().kind, DialogRequest::Kind::Message);
    EXPECT_EQ(dialogs.requests().first().text, QStringLiteral("Сервер базы данных не выполнил действие: деление на ноль."));
}

class AdvFreeSqlPage : public AdvRunTest {
protected:
    std::unique_ptr<AdvReportWizardDialog> wizard(int reportId = 0)
    {
        auto w = std::make_unique<AdvReportWizardDialog>();
        w->dbConnection = &main->mainADOConnection;
        w->editMode = reportId > 0;
        w->openReportId = reportId;
        w->load();
        w->findChild<QRadioButton*>(QStringLiteral("rbSQLValue"))->setChecked(true);
        return w;
    }
    static QTableWidget* params(AdvReportWizardDialog& w) { return w.findChild<QTableWidget*>(QStringLiteral("GridParams")); }
};

// The guide type asks the guide and stores its field with the type
// "varchar(250)"; Cancel keeps the guide; another type clears it.
TEST_F(AdvFreeSqlPage, TheGuideTypeStoresItsGuide)
{
    auto w = wizard();
    w->findChild<QLineEdit*>(QStringLiteral("edName"))->setText(QStringLiteral("Город"));
    w->findChild<QPlainTextEdit*>(QStringLiteral("memoSQL"))->setPlainText(QStringLiteral("select Edit1 from Contacts where Edit2 = @g"));
    w->findChild<QPushButton*>(QStringLiteral("btnAddPar"))->click();
    QTableWidget* g = params(*w);
    ASSERT_EQ(g->rowCount(), 1);
    g->item(0, 0)->setText(QStringLiteral("@g"));
    g->item(0, 1)->setText(QStringLiteral("Город"));

    // Through the type's pick list: the fifth entry, then the guide chosen.
    g->setCurrentCell(0, 2);
    g->editItem(g->item(0, 2));
    auto* box = g->findChild<QComboBox*>();
    ASSERT_NE(box, nullptr);
    ASSERT_GE(box->count(), 5);
    box->setCurrentIndex(4);
    const QString guideType = box->itemText(4);
    whenModal([](QWidget* modal) {
        auto* guide = qobject_cast<AdvReportGuideDialog*>(modal);
        ASSERT_NE(guide, nullptr);
        EXPECT_EQ(guide->windowTitle(), QStringLiteral("Справочники"));
        ASSERT_EQ(guide->guidesGrid->sourceModel()->rowCount(), 1);
        guide->guidesGrid->setCurrentSourceRow(0);
        guide->findChild<QPushButton*>(QStringLiteral("bbSave"))->click();
    });
    QTest::keyClick(box, Qt::Key_Return);
    for (int i = 0; i < 5 && g->item(0, 3)->text().isEmpty(); ++i)
        QApplication::processEvents();
    EXPECT_EQ(g->item(0, 2)->text(), guideType);
    EXPECT_EQ(g->item(0, 3)->text(), QStringLiteral("Edit2"));

    // Cancel keeps the guide.
    whenModal([](QWidget* modal) { modal->findChild<QPushButton*>(QStringLiteral("bbNone"))->click(); });
    advreport::freeSqlTypePicked(w.get(), 0, 4);
    EXPECT_EQ(g->item(0, 3)->text(), QStringLiteral("Edit2"));

    ASSERT_TRUE(w->saveSqlReport());
    EXPECT_EQ(rows(QStringLiteral("select ParType || '|' || CheckGuideName from AdvParSql where id_advreport = %1").arg(w->sqlReportId)),
              QStringList{"varchar(250)|Edit2"});

    advreport::freeSqlTypePicked(w.get(), 0, 0);
    EXPECT_EQ(g->item(0, 3)->text(), QString());
}

// The preview saves first (after the question), runs at once without
// parameters, and stays as it was when the parameters are cancelled.
TEST_F(AdvFreeSqlPage, PreviewRunsAtOnceAndCancelLeavesThePanel)
{
    auto w = wizard();
    w->findChild<QLineEdit*>(QStringLiteral("edName"))->setText(QStringLiteral("Имена"));
    w->findChild<QPlainTextEdit*>(QStringLiteral("memoSQL"))->setPlainText(QStringLiteral("select Edit1 as \"Имя\" from Contacts order by 1"));
    dialogs.queueResult(Answer::Yes);
    w->bbShowClick();
    auto* pnlS = w->findChild<QWidget*>(QStringLiteral("pnlS"));
    auto* grid = w->findChild<QTableView*>(QStringLiteral("DBGridResultat"));
    EXPECT_FALSE(pnlS->isHidden());
    ASSERT_NE(grid->model(), nullptr);
    EXPECT_EQ(grid->model()->rowCount(), 3);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AdvReport where name = 'Имена' and Type = 1")).toInt(), 1);

    // "Нет" to the question stops before anything.
    w->sbCloseClick();
    dialogs.queueResult(Answer::No);
    w->bbShowClick();
    EXPECT_TRUE(pnlS->isHidden());

    // With a parameter, closing its window cancels: the panel stays hidden.
    w->findChild<QPushButton*>(QStringLiteral("btnAddPar"))->click();
    params(*w)->item(0, 0)->setText(QStringLiteral("@n"));
    params(*w)->item(0, 1)->setText(QStringLiteral("Имя"));
    w->findChild<QPlainTextEdit*>(QStringLiteral("memoSQL"))->setPlainText(QStringLiteral("select Edit1 from Contacts where Edit1 = @n"));
    dialogs.queueResult(Answer::Yes);
    bool asked = false;
    whenModal([&](QWidget* modal) { asked = modal != nullptr; });
    w->bbShowClick();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(pnlS->isHidden());
}

} // namespace
