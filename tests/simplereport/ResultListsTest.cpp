// The result window with its workbook, and the report lists and run menu.
#include "platform/spreadsheet/Workbook.h"
#include "platform/widgets/GridModel.h"
#include "platform/widgets/GridView.h"
#include "reports/SimpleReportResultDialog.h"
#include "reports/SimpleReportListWindows.h"
#include "shell/Session.h"
#include "tests/simplereport/SimpleReportFixture.h"

#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>

namespace {
const QString rlC = QStringLiteral("Contacts");
const QString rlP = QStringLiteral("PageForCont1");

// Sets no comparison and no link, so both come from the defaults of Cond. A test that needs a
// faulty condition changes the returned row.
SimpleReportTest::Cond nameIs(const QString& value)
{
    SimpleReportTest::Cond c;
    c.ltable = rlC;
    c.lfield = QStringLiteral("Edit1");
    c.label = QStringLiteral("TEXT");
    c.right = QLatin1Char('\'') + value + QLatin1Char('\'');
    return c;
}

// Owns the dialog for the length of a test, so it is destroyed even when a failed ASSERT leaves
// the test early. Report id and name are filled in at construction because openReport takes no
// arguments; the test calls it itself and checks its result.
struct ResultWindow {
    SimpleReportResultDialog* w = new SimpleReportResultDialog;
    ResultWindow(int id, const QString& name)
    {
        w->openReportId = id;
        w->openReportName = name;
    }
    ~ResultWindow() { delete w; }
};
} // namespace

TEST_F(SimpleReportTest, ResultGridFootersAndWorkbook)
{
    // The export prints this name in the third row of the sheet, so it has to be set before the
    // workbook is written.
    currentUserName = QStringLiteral("user");
    // Puts a line break and a tab into a phone. In the workbook each must become a single space,
    // the CR and LF pair counting as one: "a b c".
    run(QStringLiteral("update Contacts set Edit3 = 'a' || chr(13) || chr(10) || 'b' || chr(9) || 'c' where id_contacts = %1").arg(anna));
    // The count and sum operations affect the footers only. The rows are not grouped, so the grid
    // still shows every contact and page row.
    const int id = store(QStringLiteral("Заказы"),
                         {{rlC, QStringLiteral("Edit1"), QStringLiteral("Имя"), QString()},
                          {rlC, QStringLiteral("Edit3"), QStringLiteral("Телефон"), QString()},
                          {rlP, QStringLiteral("1"), QStringLiteral("Товар"), QStringLiteral("count")},
                          {rlP, QStringLiteral("2"), QStringLiteral("Сумма"), QStringLiteral("sum")}},
                         {});
    ResultWindow r(id, QStringLiteral("Заказы"));
    ASSERT_TRUE(r.w->openReport());
    EXPECT_EQ(r.w->model()->rowCount(), 5);
    EXPECT_EQ(r.w->listGrid->columnCaption(3), QStringLiteral("Сумма"));
    // 20 + 10.5 + 7 = 37.5, shown with a comma and two decimals.
    EXPECT_EQ(r.w->footerText(3), QStringLiteral("Сумма=37,50"));
    // All five rows are counted, including those of the two contacts who have no page row and so
    // no value in this column.
    EXPECT_EQ(r.w->footerText(2), QStringLiteral("Кол.=5"));
    EXPECT_EQ(r.w->footerText(0), QString());

    QTemporaryDir dir;
    const QString path = r.w->exportDbGrid(dir.filePath(QStringLiteral("r.xlsx")), false);
    // Cells are addressed by column first, then row, both from 0. Rows 0 to 2 hold title, date and
    // user, row 4 the captions, rows 5 to 9 the five records and row 10 the footers, which makes
    // 11 rows.
    const sheet::Sheet s = sheet::readWorkbook(path).sheets.first();
    EXPECT_EQ(s.name, QStringLiteral("Report Data"));
    EXPECT_EQ(s.value(0, 0).toString(), QStringLiteral("Отчет: \"Заказы\""));
    // The date depends on when the test runs, so only its label is compared.
    EXPECT_TRUE(s.value(0, 1).toString().startsWith(QStringLiteral("Дата: ")));
    EXPECT_EQ(s.value(0, 2).toString(), QStringLiteral("Пользователь: user"));
    EXPECT_EQ(s.value(0, 4).toString(), QStringLiteral("Имя"));
    EXPECT_EQ(s.value(3, 4).toString(), QStringLiteral("Сумма"));
    // The values are collected and then searched, so this part does not depend on the order of the
    // records.
    QStringList phones, sums;
    for (int row = 5; row < 10; ++row) {
        phones << s.value(1, row).toString();
        sums << s.value(3, row).toString();
    }
    EXPECT_TRUE(phones.contains(QStringLiteral("a b c")));
    // The amount in a record reads back with a point, unlike the footer text, which has a comma.
    EXPECT_TRUE(sums.contains(QStringLiteral("10.5")));
    EXPECT_EQ(s.value(3, 10).toString(), QStringLiteral("Сумма=37,50"));
    EXPECT_EQ(s.value(2, 10).toString(), QStringLiteral("Кол.=5"));
    EXPECT_EQ(s.rowCount(), 11);

    // What the grid shows: sorted by the sum downwards, without the phone.
    r.w->listGrid->gridModel()->sortByColumn(3, Qt::DescendingOrder);
    // Hiding column 1 must close the gap in the workbook: Товар moves from column 2 to 1 and Сумма
    // from 3 to 2.
    r.w->listGrid->setColumnVisible(1, false);
    const sheet::Sheet shown = sheet::readWorkbook(r.w->exportDbGrid(dir.filePath(QStringLiteral("shown.xlsx")), false)).sheets.first();
    EXPECT_EQ(shown.value(1, 4).toString(), QStringLiteral("Товар"));
    EXPECT_EQ(shown.value(2, 4).toString(), QStringLiteral("Сумма"));
    QList<double> shownSums;
    for (int row = 5; row < 10; ++row)
        if (!shown.value(2, row).toString().isEmpty())
            shownSums << shown.value(2, row).toDouble();
    EXPECT_EQ(shownSums, (QList<double>{20, 10.5, 7}));
    EXPECT_EQ(shown.value(2, 10).toString(), QStringLiteral("Сумма=37,50"));
}

TEST_F(SimpleReportTest, WorkbookOfManyColumnsAnEmptyResultAndLetterBodies)
{
    // Twenty-seven columns go one past Z: index 26 is spreadsheet column AA, the first with two
    // letters. The same field can be repeated because the captions tell the outputs apart.
    QList<Out> outs;
    for (int i = 1; i <= 27; ++i)
        outs << Out{rlC, QStringLiteral("Edit1"), QStringLiteral("Поле %1").arg(i), QString()};
    ResultWindow wide(store(QStringLiteral("Широкий"), outs, {nameIs(QStringLiteral("Вера"))}), QStringLiteral("Широкий"));
    ASSERT_TRUE(wide.w->openReport());
    QTemporaryDir dir;
    // The workbook is kept in a variable because the sheet below is a reference into it and the
    // cell's format is looked up through it.
    const sheet::Workbook book = sheet::readWorkbook(wide.w->exportDbGrid(dir.filePath(QStringLiteral("w.xlsx")), false));
    const sheet::Sheet& s = book.sheets.first();
    EXPECT_EQ(s.value(26, 4).toString(), QStringLiteral("Поле 27"));
    EXPECT_EQ(s.value(26, 5).toString(), QStringLiteral("Вера"));
    // The cell is reached through a pointer that the next check dereferences, so a missing cell
    // has to stop the test here.
    ASSERT_TRUE(s.cell(26, 4));
    EXPECT_TRUE(book.format(*s.cell(26, 4)).background.isValid());
    EXPECT_GT(s.columnWidth(26), 0);

    // No contact matches, yet the report opens and can be exported. With no records the footer
    // comes straight after the captions, row 5 after row 4, which gives six rows and a count of 0.
    ResultWindow empty(store(QStringLiteral("Пусто"), {{rlC, QStringLiteral("Edit1"), QStringLiteral("Имя"), QStringLiteral("count")}},
                             {nameIs(QStringLiteral("никто"))}),
                       QStringLiteral("Пусто"));
    ASSERT_TRUE(empty.w->openReport());
    const sheet::Sheet e = sheet::readWorkbook(empty.w->exportDbGrid(dir.filePath(QStringLiteral("e.xlsx")), false)).sheets.first();
    EXPECT_EQ(e.value(0, 4).toString(), QStringLiteral("Имя"));
    EXPECT_EQ(e.value(0, 5).toString(), QStringLiteral("Кол.=0"));
    EXPECT_EQ(e.rowCount(), 6);

    // An incoming letter names its contact directly. A sent one is linked through OUTBOX_HISTORY,
    // so its new id has to be fetched before the link can be written.
    run(QStringLiteral("insert into POST_DATABASE (id_contacts, Body, Subject) values (%1, 'входящее', 'т')").arg(vera));
    const int out = scalar(QStringLiteral("insert into OUTBOX (Body) values ('исходящее') returning id")).toInt();
    run(QStringLiteral("insert into OUTBOX_HISTORY (id_contacts, id_outbox) values (%1, %2)").arg(vera).arg(out));
    // The body of an incoming letter arrives in column TP and that of a sent one in TR. The field
    // is given as "body" in lower case and must still be recognised, and the user sees the
    // caption, not these names.
    for (const auto& [table, column, text] : {std::tuple{QStringLiteral("Post_Database"), QStringLiteral("TP"), QStringLiteral("входящее")},
                                              std::tuple{QStringLiteral("Outbox"), QStringLiteral("TR"), QStringLiteral("исходящее")}}) {
        ResultWindow letters(store(table, {{table, QStringLiteral("body"), QStringLiteral("Текст письма"), QString()}},
                                   {nameIs(QStringLiteral("Вера"))}),
                             table);
        ASSERT_TRUE(letters.w->openReport());
        EXPECT_EQ(letters.w->listGrid->columnName(0), column);
        EXPECT_EQ(letters.w->listGrid->columnCaption(0), QStringLiteral("Текст письма"));
        EXPECT_EQ(letters.w->model()->index(0, 0).data().toString(), text);
    }
}

TEST_F(SimpleReportTest, ConditionErrorKeepsTheWindowClosed)
{
    // An opened bracket without its partner makes the condition impossible to compose.
    Cond bad = nameIs(QStringLiteral("Вера"));
    bad.lb = QStringLiteral("(");
    const int id = store(QStringLiteral("Скобка"), {{rlC, QStringLiteral("Edit1"), QStringLiteral("Имя"), QString()}}, {bad});
    // Goes through the function that runs a report, not through ResultWindow, because the point is
    // that no dialog is left behind when opening fails.
    runSimpleReport(id, QStringLiteral("Скобка"));
    // Comparing with a one-element list also proves that the user is told once and not twice.
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral(
        "Не могу составить условие (см. правую часть отчета). Проверьте поля отчета на правильность.")});
    EXPECT_EQ(SimpleReportResultDialog::instance(), nullptr);
}

TEST_F(SimpleReportTest, DeletedReportLeavesListAndMenuButStaysInThePast)
{
    // Removes messages recorded so far, so the list compared below holds only what opening the
    // history produces.
    dialogs.clear();
    EXPECT_FALSE(ReportHistoryWindow::openWindow());
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Вы не имеете доступных к исполнению отчетов.")});
    // Lets pending events run before checking that no window instance is left.
    QApplication::processEvents();
    EXPECT_EQ(ReportHistoryWindow::instance(), nullptr);

    const int keep = store(QStringLiteral("Остается"), {{rlC, QStringLiteral("Edit1"), QStringLiteral("Имя"), QString()}}, {});
    // This report gets a condition and the other does not; its composition is opened at the end of
    // the test, after it has been deleted.
    const int gone = store(QStringLiteral("Удаляется"), {{rlC, QStringLiteral("Edit1"), QStringLiteral("Имя"), QString()}},
                           {nameIs(QStringLiteral("Анна"))});
    // The run menu is refilled whenever the "Отчеты" menu opens.
    QMenu& menu = *main->menuItem(QStringLiteral("mmRunReport"))->menu();
    // The signal is sent by hand because the test never shows the menu. It belongs to the parent
    // menu, while the entries appear in the run submenu.
    emit main->menuItem(QStringLiteral("miReports"))->menu()->aboutToShow();
    ASSERT_EQ(menu.actions().size(), 2);

    SimpleReportListWindow* list = SimpleReportListWindow::openWindow();
    ASSERT_TRUE(list->setCurrentReport(gone));
    dialogs.clear();
    // The answer has to be queued before the click, since the deletion asks for confirmation while
    // it runs.
    dialogs.queueResult(Answer::Ok);
    list->tbDeleteClick();
    EXPECT_EQ(dialogs.texts().value(0), QStringLiteral("Вы уверены, что желаете удалить отчет?"));
    EXPECT_EQ(list->rowCount(), 1);
    // With the deleted row gone, the selection must rest on the remaining report and not on the
    // old id.
    EXPECT_EQ(list->currentReportId(), keep);
    // The submenu changes only when it is refilled, so the signal is sent again before its entries
    // are counted.
    emit main->menuItem(QStringLiteral("miReports"))->menu()->aboutToShow();
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions().first()->text(), QStringLiteral("Остается"));

    ASSERT_TRUE(ReportHistoryWindow::openWindow());
    // The history still lists both reports, the deleted one included, and marks that one as
    // deleted.
    EXPECT_EQ(ReportHistoryWindow::instance()->rowCount(), 2);
    ASSERT_TRUE(ReportHistoryWindow::instance()->setCurrentReport(gone));
    EXPECT_TRUE(ReportHistoryWindow::instance()->currentDeleted());
    // The start value tells failures apart: -1 means that no modal window ever appeared, -2 that
    // one did but it was not the composition dialog.
    int planRows = -1;
    // Registered before the double click, because the modal dialog holds up that call until it is
    // closed and its rows can be read only while it is open.
    whenModal([&] { planRows = ReportCompositionDialog::instance() ? ReportCompositionDialog::instance()->rowCount() : -2; });
    ReportHistoryWindow::instance()->listGridDoubleClicked();
    EXPECT_EQ(planRows, 1);
}
