// Running stored advanced reports from the report menu: the wizard path
// through the shared compiler (chosen tables joined, numbering, totals) and
// the hand-over to the result window or the funnel.
#include "platform/widgets/DateCodec.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/WindowThread.h"
#include "tests/advreport/AdvRunFixture.h"

#include <QElapsedTimer>
#include <QLabel>

using advreport::RunResult;

namespace {

using AdvRun = AdvRunTest;

TEST(AdvRunNumbers, StrictNumberTest)
{
    for (const char* yes : {"1", "-10", "+2.5", "0.25", ".5", " 7 ", "10."})
        EXPECT_TRUE(advreport::isStrictNumber(QString::fromLatin1(yes))) << yes;
    for (const char* no : {"1e5", "$", "$1", "1,5", "", "-", ".", "1 2", "0x10", "NaN", "Infinity"})
        EXPECT_FALSE(advreport::isStrictNumber(QString::fromLatin1(no))) << no;
}

TEST_F(AdvRun, NoChosenTableIsRefusedWithItsMessage)
{
    const int id = wizardReport({}, {{"Contacts", "Edit1", "Имя"}});
    const RunResult r = advreport::runAdvReport(id, QStringLiteral("Отчет"));
    EXPECT_EQ(r.outcome, RunResult::Outcome::Refused);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Не выбраны поля отчета.")});
    EXPECT_EQ(AdvReportResultWindow::instance(), nullptr);
}

TEST_F(AdvRun, APageTableAloneListsEveryContactNumbered)
{
    const int id = wizardReport({"PageForCont1"}, {{"PageForCont1", "1", "Товар"}, {"Contacts", "Edit1", "Имя"}});
    const RunResult r = advreport::runAdvReport(id, QStringLiteral("&Товары"));
    ASSERT_EQ(r.outcome, RunResult::Outcome::Shown) << r.message.toStdString();
    EXPECT_EQ(captions(r), (QStringList{"№ п/п", "Товар", "Имя"}));
    QStringList rows = resultRows(r);
    for (QString& row : rows)
        row = row.section(QLatin1Char('|'), 1);   // the numbering aside
    rows.sort();
    EXPECT_EQ(rows, (QStringList{"|Борис", "стол|Анна", "стул|Анна", "шкаф|Вера"}));
    for (int i = 0; i < r.rows->rowCount(); ++i)
        EXPECT_EQ(r.rows->text(i, 0), QString::number(i + 1));
    ASSERT_NE(AdvReportResultWindow::instance(), nullptr);
    EXPECT_TRUE(AdvReportResultWindow::instance()->isVisible());
    EXPECT_EQ(AdvReportResultWindow::instance()->pnlReportName->text(), QStringLiteral("Товары"));
    EXPECT_EQ(AdvReportResultWindow::instance()->openReportId, id);
    EXPECT_EQ(AdvReportResultWindow::instance()->resultGrid->sourceModel()->rowCount(), 4);
}

// Footers: only columns whose every value is a strict number and whose sum
// is not 0; a date column never; the totals list holds one entry per field
// and a closing "0".
TEST_F(AdvRun, FootersOnlyForColumnsOfNumbersNotSummingToZero)
{
    run(QStringLiteral("update Contacts set Edit3 = case id_contacts when %1 then '1.5' when %2 then '2' else '1e5' end;"
                       "alter table Contacts add column Edit4 varchar(250), add column Edit5 varchar(250);"
                       "update Contacts set Edit4 = case id_contacts when %1 then '3' when %2 then '$' else '4' end, "
                       "Edit5 = case id_contacts when %1 then '1' when %2 then '-1' else '0' end")
            .arg(anna)
            .arg(boris));
    const int id = wizardReport({"Contacts"}, {{"Contacts", "num1", "Число"}, {"Contacts", "Edit1", "Имя"}, {"Contacts", "Edit3", "Текст"},
                                               {"Contacts", "Edit4", "Деньги"}, {"Contacts", "Edit5", "Ноль"},
                                               {"Contacts", "DateEdit1", "Дата"}},
                                {}, {{1, "Имя", "<>", "''", "И"}});
    const RunResult r = advreport::runReport(main->mainADOConnection, id, {});
    ASSERT_EQ(r.outcome, RunResult::Outcome::Shown) << r.message.toStdString();
    QStringList footers;
    for (const advreport::ResultColumn& c : r.columns)
        footers << QStringLiteral("%1:%2%3").arg(c.caption).arg(c.footer ? "sum" : "-").arg(c.date ? " date" : "");
    EXPECT_EQ(footers, (QStringList{"№ п/п:-", "Число:sum", "Имя:-", "Текст:-", "Деньги:-", "Ноль:-", "Дата:- date"}));
    EXPECT_EQ(r.totals, (QStringList{"7", "0", "3,5", "7", "0", "0", "0"}));
    // The window's footer draws the server's totals by field.
    AdvReportResultWindow* w = AdvReportResultWindow::showResult(r, QStringLiteral("Отчет"), id);
    EXPECT_TRUE(w->resultGrid->isFooterVisible());
    EXPECT_EQ(w->resultGrid->gridModel()->footerSummary(1), SummaryKind::Sum);
    EXPECT_EQ(w->resultGrid->gridModel()->footerCell(1).text, QStringLiteral("7"));
    EXPECT_EQ(w->resultGrid->gridModel()->footerSummary(3), SummaryKind::None);
    // A column without a footer shows no total (not "0", nor the sum of its numbers).
    for (int c : {2, 3, 4, 5, 6})
        EXPECT_EQ(w->resultGrid->gridModel()->footerCell(c).text, QString()) << c;
}

// A page of sales: the position column holds a nomenclature id, the product
// column a guide value id, the amount a number. The result names the position
// and the product (whether or not the report was saved knowing the guide),
// and only the amount is totalled, written as the grid writes its cells.
TEST_F(AdvRun, PositionsAndGuideValuesShowTheirNamesAndOnlyAmountsAreTotalled)
{
    const int table = scalar(QStringLiteral("insert into nGuide (NamePos) values ('Стол письменный') returning id")).toInt();
    const int chair = scalar(QStringLiteral("insert into nGuide (NamePos) values ('Стул') returning id")).toInt();
    const int laptop = scalar(QStringLiteral("insert into MultiGuide (FieldName, Value) values ('g7', 'Ноутбук') returning id")).toInt();
    run(QStringLiteral("create table pageforcont2 (id integer generated by default as identity, id_contacts integer, \"1\" bigint, "
                       "\"2\" varchar(250), \"3\" numeric(19,4));"
                       "insert into PageName (Name, NameRus, DeletePages) values ('PageForCont2', 'Продажи', 0);"
                       "insert into PageField (PageName, Field, FieldRus, StringType, DeletePages, GuideName) values "
                       "('PageForCont2', '1', 'Позиция', 'bigint', 0, ''), ('PageForCont2', '2', 'Товар', 'varchar', 0, 'g7'), "
                       "('PageForCont2', '3', 'Сумма', 'money', 0, '');"
                       "insert into pageforcont2 (id_contacts, \"1\", \"2\", \"3\") values "
                       "(%1, %3, '%5', 12500.75), (%2, %4, '%5', 1000)")
            .arg(anna)
            .arg(vera)
            .arg(table)
            .arg(chair)
            .arg(laptop));
    for (const bool storedGuide : {true, false}) {
        SCOPED_TRACE(storedGuide ? "saved as a guide" : "saved before the field became a guide");
        const int id = wizardReport({"PageForCont2"}, {{"PageForCont2", "id_contacts", "№ контакта"}, {"PageForCont2", "1", "Позиция"},
                                                       {"PageForCont2", "2", "Товар", storedGuide}, {"PageForCont2", "3", "Сумма"}});
        const RunResult r = advreport::runReport(main->mainADOConnection, id, {});
        ASSERT_EQ(r.outcome, RunResult::Outcome::Shown) << r.message.toStdString();
        QStringList rows = resultRows(r);
        for (QString& row : rows)
            row = row.section(QLatin1Char('|'), 2);   // the numbering and the contact aside
        rows.sort();
        EXPECT_EQ(rows, (QStringList{"||~", "Стол письменный|Ноутбук|12500.7500", "Стул|Ноутбук|1000.0000"}));   // Борис has no sale
        QStringList footers;
        for (const advreport::ResultColumn& c : r.columns)
            footers << QStringLiteral("%1:%2").arg(c.caption, c.footer ? "sum" : "-");
        EXPECT_EQ(footers, (QStringList{"№ п/п:-", "№ контакта:-", "Позиция:-", "Товар:-", "Сумма:sum"}));

        AdvReportResultWindow* w = AdvReportResultWindow::showResult(r, QStringLiteral("Продажи"), id);
        GridModel* grid = w->resultGrid->gridModel();
        EXPECT_EQ(grid->footerCell(4).text, QStringLiteral("13\u00A0500,75"));
        for (int c : {1, 2, 3})
            EXPECT_EQ(grid->footerCell(c).text, QString()) << c;
        // The footer and the cells write numbers alike.
        int row = 0;
        while (row < r.rows->rowCount() && r.rows->text(row, 2) != QStringLiteral("Стол письменный"))
            ++row;
        EXPECT_EQ(datecodec::displayText(w->resultGrid->sourceModel()->index(row, 4).data()), QStringLiteral("12\u00A0500,75"));
    }
}

TEST_F(AdvRun, NullDatesStayEmpty)
{
    const int id = wizardReport({"Contacts"}, {{"Contacts", "Edit1", "Имя"}, {"Contacts", "DateEdit1", "Дата"}});
    const RunResult r = advreport::runReport(main->mainADOConnection, id, {});
    ASSERT_EQ(r.outcome, RunResult::Outcome::Shown) << r.message.toStdString();
    QStringList rows = resultRows(r);
    for (QString& row : rows)
        row = row.section(QLatin1Char('|'), 1);
    rows.sort();
    EXPECT_EQ(rows, (QStringList{"Анна|2024-03-05 00:00:00", "Борис|~", "Вера|2024-01-02 00:00:00"}));
}

// A grouping cycle and a logic cycle; the captions come from the report,
// an unknown operator refuses the run naming its row.
TEST_F(AdvRun, CyclesRunAndAnUnknownOperatorNamesItsRow)
{
    const int id = wizardReport({"Contacts", "PageForCont1"}, {{"Contacts", "Edit1", "Имя"}, {"PageForCont1", "1", "Товар"}},
                                {{1, "Имя", "Группировка", "Клиент"}, {1, "Товар", "Количество", "Штук"}},
                                {{2, "Штук", ">", "'1'", "И"}});
    RunResult r = advreport::runReport(main->mainADOConnection, id, {});
    ASSERT_EQ(r.outcome, RunResult::Outcome::Shown) << r.message.toStdString();
    EXPECT_EQ(captions(r), (QStringList{"№ п/п", "Клиент", "Штук"}));
    EXPECT_EQ(resultRows(r), QStringList{"1|Анна|2"});

    run(QStringLiteral("update AdvTable3 set IfingAlias = 'больше чем', SaveIfing = NULL where id_advreport = %1").arg(id));
    r = advreport::runAdvReport(id, QStringLiteral("Отчет"));
    EXPECT_EQ(r.outcome, RunResult::Outcome::Failed);
    ASSERT_EQ(dialogs.requests().size(), 1);
    EXPECT_EQ(dialogs.requests().first().kind, DialogRequest::Kind::Message);
    EXPECT_TRUE(dialogs.requests().first().text.contains(QStringLiteral("Цикл 2"))) << dialogs.requests().first().text.toStdString();
    EXPECT_TRUE(dialogs.requests().first().text.contains(QStringLiteral("больше чем")));
}

TEST_F(AdvRun, TheFunnelFlagShowsNoWindow)
{
    const int id = wizardReport({"Contacts"}, {{"Contacts", "Edit1", "Имя"}});
    int handed = 0, rows = 0;
    advreport::setFunnelReceiver([&](const RunResult& r) {
        ++handed;
        rows = r.rows ? r.rows->rowCount() : -1;
    });
    advreport::reportForFunnel() = true;
    const RunResult r = advreport::runAdvReport(id, QStringLiteral("Отчет"));
    EXPECT_EQ(r.outcome, RunResult::Outcome::Shown);
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(AdvReportResultWindow::instance(), nullptr);
    // A folder item runs nothing.
    EXPECT_EQ(advreport::runAdvReport(-5, QStringLiteral("Папка")).outcome, RunResult::Outcome::Refused);
    EXPECT_EQ(handed, 1);
}

// A run already shown is refilled in place by the next one.
TEST_F(AdvRun, ASecondRunRefillsTheOpenWindow)
{
    const int one = wizardReport({"Contacts"}, {{"Contacts", "Edit1", "Имя"}});
    const int two = wizardReport({"Contacts"}, {{"Contacts", "num1", "Число"}}, {}, {{1, "Число", ">", "'0'", "И"}});
    advreport::runAdvReport(one, QStringLiteral("Один"));
    AdvReportResultWindow* window = AdvReportResultWindow::instance();
    ASSERT_NE(window, nullptr);
    advreport::runAdvReport(two, QStringLiteral("Два"));
    EXPECT_EQ(AdvReportResultWindow::instance(), window);
    EXPECT_EQ(window->openReportId, two);
    EXPECT_EQ(window->resultGrid->sourceModel()->rowCount(), 2);
    EXPECT_EQ(window->resultGrid->sourceModel()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Число"));
}

// Cancelling the wait window cancels the statement running on the shared
// connection and ends the run silently; the connection stays usable.
TEST_F(AdvRun, CancellingTheWaitWindowCancelsTheStatement)
{
    const int id = freeSqlReport(QStringLiteral("select pg_sleep(20) as s"));
    QTimer cancel;
    cancel.setInterval(100);
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* wait = qobject_cast<ThreadWindow*>(w); wait && wait->isVisible()) {
                wait->cancelClicked();
                cancel.stop();
            }
    });
    cancel.start();
    QElapsedTimer t;
    t.start();
    const RunResult r = advreport::runAdvReport(id, QStringLiteral("Долго"));
    EXPECT_EQ(r.outcome, RunResult::Outcome::Cancelled) << r.message.toStdString();
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_TRUE(dialogs.requests().isEmpty());
    EXPECT_EQ(AdvReportResultWindow::instance(), nullptr);
    EXPECT_EQ(scalar(QStringLiteral("select 1")).toInt(), 1);
    db::Query q(main->mainADOConnection, QStringLiteral("select current_setting('statement_timeout') as T"));
    EXPECT_EQ(q.run().fieldByName(QStringLiteral("T")).toString(), QStringLiteral("0"));
}

} // namespace
