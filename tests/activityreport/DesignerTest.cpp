/*
 * Drives the blank designer as a user would, from the page list through the blank list and the
 * template page to the cells and SQL page, then reads the result back with plain SQL. Blanks are
 * mostly inserted straight into PageReport, so a test begins with a known row, and the handlers
 * are called directly to walk the wizard. Message boxes and text prompts are answered from queues
 * in `dialogs`, which also records what was shown. Edits live in the window until "Готово";
 * PageReport holds the query and the template, PageReportWizard the cells.
 */
#include "tests/activityreport/ActivityFixture.h"

#include "platform/db/Query.h"
#include "platform/widgets/GridView.h"
#include "reports/PrintedBlankDesignerWindow.h"
#include "reports/BlankFieldPickerDialog.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Two card pages (the second with a deleted field) and the designer on the
// first one.
class Designer : public ActivityReportTest {
protected:
    void SetUp() override
    {
        ActivityReportTest::SetUp();
        // A fatal assertion leaves only the function it stands in, so a failed base set-up still
        // returns here; the inserts below must not run on a database that was not prepared.
        if (HasFatalFailure())
            return;
        // The deleted page and the deleted field are there to be missed: the page list must show
        // two names, and the field list must offer "Заметка" without "Старое". Both fields belong
        // to PageForCont1, so PageForCont2 has no fields of its own.
        run("insert into PageName (Name, NameRus, DeletePages) values ('PageForCont1', 'Звонки', 0), "
            "('PageForCont2', 'Договоры', 0), ('PageForCont3', 'Удалённая', 1);"
            "insert into PageField (PageName, Field, FieldRus, StringType, DeletePages) values "
            "('PageForCont1', 'Note', 'Заметка', 'varchar', 0), ('PageForCont1', 'Old', 'Старое', 'varchar', 1)");
        // count returns the number the query yields, which here is an id and not a number of rows.
        // The ids are looked up by name because the insert does not return them.
        calls = count("select id from PageName where Name = 'PageForCont1'");
        deals = count("select id from PageName where Name = 'PageForCont2'");
    }

    // Returns null when the designer refuses to open, as it does when there are no pages.
    PrintedBlankDesignerWindow* open()
    {
        PrintedBlankDesignerWindow::mmPageReportClick();
        return PrintedBlankDesignerWindow::instance();
    }
    // The designer on the blank list of a page.
    PrintedBlankDesignerWindow* onBlanks(int page)
    {
        PrintedBlankDesignerWindow* w = open();
        // EXPECT and not ASSERT, because ASSERT can be used only in a function that returns void.
        // If the page is not found the helper carries on, and the test fails later as well.
        EXPECT_TRUE(w->setCurrentPage(page));
        w->bbNextClick();
        return w;
    }
    // Writes the blank past the wizard, so none of its name checks apply. Each blank starts with
    // the query 'select 1', which later tests compare with to see whether anything was saved.
    qint64 blank(int page, const QString& name, const QString& templateName = QString())
    {
        db::Query q(conn, QStringLiteral("insert into PageReport (id_page, Name, TemplateName, Template, SqlText) "
                                         "values (:@p, :@n, :@t, :@b, 'select 1') returning id"));
        q.setParam(QStringLiteral("p"), page);
        q.setParam(QStringLiteral("n"), name);
        q.setParam(QStringLiteral("t"), templateName);
        // The template bytes go with the name: a named template holds "old bytes", an unnamed one
        // NULL.
        q.setParam(QStringLiteral("b"), templateName.isEmpty() ? QVariant() : QVariant(QByteArray("old bytes")));
        return q.run().fieldByName(QStringLiteral("id")).toLongLong();
    }
    QString page(PrintedBlankDesignerWindow* w) const { return w->pageControl->currentWidget()->objectName(); }
    // From the blank list to the last page, keeping the template.
    void toLastPage(PrintedBlankDesignerWindow* w, qint64 id)
    {
        // A failure here ends only this helper, not the test that called it. The first Next leads
        // from the blank list to the template page, the second on to the SQL page, which works
        // without a file because the template choice is left as it was loaded.
        ASSERT_TRUE(w->setCurrentBlank(id));
        w->bbNextClick();
        w->bbNextClick();
        ASSERT_EQ(page(w), "pageSqlText");
    }
    // "Выбор" on a cell row, answered in the field list with `fieldDb`;
    // the list's rows as "table|field" when `listed` is given.
    void pick(PrintedBlankDesignerWindow* w, int row, const QString& fieldDb, QStringList* listed = nullptr)
    {
        // The timer is armed before chooseField because the answer has to be given while that call
        // is still running the list. The lambda captures the parameters by reference, so it must
        // run before pick returns.
        QTimer::singleShot(0, [&] {
            BlankFieldPickerDialog* list = BlankFieldPickerDialog::instance();
            if (!list)
                return;
            if (listed)
                *listed = shownRows(list->listGrid, {"CurTable", "Field_Name"});
            // The field is chosen by its database name, such as [Contacts].[Edit2], while the rows
            // copied to `listed` carry the captions seen on screen.
            EXPECT_TRUE(list->setCurrentField(fieldDb)) << fieldDb.toStdString();
            list->bbApplyClick();
            // A list that stays open after the choice is rejected, so that chooseField can return
            // and a failed pick does not hang the test.
            if (list->isVisible())
                list->reject();
        });
        w->chooseField(row);
    }
    // The stored cells, one string each, in the order they were inserted: X 1, Y 5 and field
    // [Contacts].[Edit2] give "1,5 [Contacts].[Edit2] Контакты.Город". This reads the table and
    // not the window's model, so unsaved edits do not show.
    QStringList cellRows(qint64 id)
    {
        QStringList out;
        db::Query q(conn, QStringLiteral("select X, Y, FieldDb, FieldScreen from PageReportWizard where id_pagereport = %1 "
                                         "order by id").arg(id));
        for (q.open(); !q.eof(); q.next())
            out << QStringLiteral("%1,%2 %3 %4").arg(q.fieldByName("X").toString(), q.fieldByName("Y").toString(),
                                                     q.fieldByName("FieldDb").toString(), q.fieldByName("FieldScreen").toString());
        return out;
    }

    int calls = 0, deals = 0;
};

} // namespace

// No page at all: the message, and no designer is left behind.
TEST_F(ActivityReportTest, PageReportWithoutPagesShowsTheMessage)
{
    PrintedBlankDesignerWindow::mmPageReportClick();
    EXPECT_EQ(PrintedBlankDesignerWindow::instance(), nullptr);
    EXPECT_EQ(dialogs.messages(), QStringList({"В карточке не найдено ни одной закладки."}));
}

// The page list (deleted pages left out), a page without blanks keeps the
// wizard on its list; the buttons follow the page.
TEST_F(Designer, PagesAndAnEmptyBlankList)
{
    PrintedBlankDesignerWindow* w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(shownRows(w->gridPage, {"NameRus"}), QStringList({"Звонки", "Договоры"}));
    // isHidden reads the button's own state; isVisible would also be false whenever a parent is
    // not shown.
    EXPECT_TRUE(w->bbBack->isHidden());
    EXPECT_TRUE(w->bbFinish->isHidden());
    w->bbNextClick();
    EXPECT_EQ(page(w), "pageNameReport");
    EXPECT_FALSE(w->bbBack->isHidden());
    w->bbNextClick();
    EXPECT_EQ(page(w), "pageNameReport");
    EXPECT_EQ(dialogs.messages(), QStringList({"Создайте новый отчет."}));
}

// Names: empty and taken names are refused on adding and on renaming; the
// same name on another page, and the blank's own name, are accepted.
TEST_F(Designer, BlankNamesAreUniquePerPage)
{
    blank(deals, "Счёт");
    PrintedBlankDesignerWindow* w = onBlanks(calls);
    // One prompt is taken per click, in this order. "  Счёт " is trimmed and accepted, as only the
    // other page has that name; "Акт" is accepted; " акт" is trimmed and matches "Акт" regardless
    // of case, so it is refused; the empty name gets the second message. That leaves two blanks
    // and two messages.
    for (const char* name : {"  Счёт ", "Акт", " акт", ""})
        dialogs.queueInput(QString::fromUtf8(name));
    for (int i = 0; i < 4; ++i)
        w->tbAddBlankClick();
    EXPECT_EQ(dialogs.messages(), QStringList({"Бланк с таким наименованием уже существует.", "Введите наименование бланка."}));
    EXPECT_EQ(shownRows(w->gridBlank, {"Name"}), QStringList({"Счёт", "Акт"}));   // by name, descending
    EXPECT_EQ(count(QStringLiteral("select count(*) from PageReport where id_page = %1").arg(calls)), 2);

    dialogs.clear();
    const qint64 act = scalar(QStringLiteral("select id from PageReport where id_page = %1 and Name = 'Акт'").arg(calls)).toLongLong();
    ASSERT_TRUE(w->setCurrentBlank(act));
    // "СЧЁТ" clashes with "Счёт" regardless of case, and " " is empty once trimmed. "Акт" is the
    // blank's own name and passes silently, and "Акт сверки " is stored without its trailing
    // space. Every click works on the current blank, so a refused or accepted rename must leave it
    // selected.
    for (const char* name : {"СЧЁТ", " ", "Акт", "Акт сверки "})
        dialogs.queueInput(QString::fromUtf8(name));
    for (int i = 0; i < 4; ++i)
        w->tbEditBlankClick();
    EXPECT_EQ(dialogs.messages(), QStringList({"Бланк с таким наименованием уже существует.", "Введите наименование бланка."}));
    EXPECT_EQ(scalar(QStringLiteral("select Name from PageReport where id = %1").arg(act)).toString(), "Акт сверки");
    EXPECT_EQ(w->currentBlankId(), act);
}

// A stored template is offered and kept untouched; a new one given in
// double quotes replaces it; a missing file stops the wizard on its page.
TEST_F(Designer, TemplateIsKeptOrReplaced)
{
    const qint64 id = blank(calls, "Договор", "old.xlsx");
    PrintedBlankDesignerWindow* w = onBlanks(calls);
    ASSERT_TRUE(w->setCurrentBlank(id));
    w->bbNextClick();
    EXPECT_EQ(page(w), "pageTemplate");
    EXPECT_TRUE(w->rbCurrentTemplate->isChecked());
    EXPECT_EQ(w->rbCurrentTemplate->text(), "Текущий шаблон <old.xlsx>");
    EXPECT_FALSE(w->rbCurrentTemplate->isHidden());
    EXPECT_FALSE(w->rbNewTemplate->isHidden());
    EXPECT_TRUE(w->lblNewTemplate->isHidden());
    EXPECT_TRUE(w->edFileName->isReadOnly());
    w->bbNextClick();
    w->bbFinishClick();
    // encode with 'escape' turns the stored bytes back into readable text, so one string checks
    // both the content and the name.
    EXPECT_EQ(scalar(QStringLiteral("select encode(Template, 'escape') || '/' || TemplateName from PageReport where id = %1")
                         .arg(id)).toString(), "old bytes/old.xlsx");
    EXPECT_EQ(dialogs.messages().last(), "Отчет \"Договор\" успешно сохранен.");
    settle();
    EXPECT_EQ(PrintedBlankDesignerWindow::instance(), nullptr);   // closed

    QTemporaryDir dir;
    const QString file = dir.filePath("новый бланк.xlsx");
    {
        // The inner block closes the file, which puts its bytes on disk before the wizard reads
        // it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("new bytes");
    }
    dialogs.clear();
    w = onBlanks(calls);
    ASSERT_TRUE(w->setCurrentBlank(id));
    w->bbNextClick();
    w->rbNewTemplate->click();
    EXPECT_FALSE(w->edFileName->isReadOnly());
    w->edFileName->setText(dir.filePath("нет такого.xlsx"));
    w->bbNextClick();
    EXPECT_EQ(page(w), "pageTemplate");
    EXPECT_EQ(dialogs.messages(), QStringList({"Файл с шаблоном не найден."}));
    // The quotes are stripped before the file is looked up, and only the file's name, without its
    // folder, ends up in TemplateName.
    w->edFileName->setText("\"" + file + "\"");
    w->bbNextClick();
    ASSERT_EQ(page(w), "pageSqlText");
    w->bbFinishClick();
    EXPECT_EQ(scalar(QStringLiteral("select encode(Template, 'escape') || '/' || TemplateName from PageReport where id = %1")
                         .arg(id)).toString(), "new bytes/новый бланк.xlsx");
}

// "Готово" with a template file that went missing after its page writes
// nothing; an empty new-template name keeps the stored template.
TEST_F(Designer, FinishChecksTheTemplateBeforeWriting)
{
    const qint64 id = blank(calls, "Договор", "old.xlsx");
    run(QStringLiteral("insert into PageReportWizard (id_pagereport, X, Y, FieldDb) values (%1, 1, 1, '[Contacts].[Edit1]')").arg(id));
    QTemporaryDir dir;
    const QString file = dir.filePath("t.xlsx");
    // An empty file is enough, since it only has to exist when Next leaves the template page.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    PrintedBlankDesignerWindow* w = onBlanks(calls);
    ASSERT_TRUE(w->setCurrentBlank(id));
    w->bbNextClick();
    w->rbNewTemplate->click();
    w->edFileName->setText(file);
    w->bbNextClick();
    ASSERT_EQ(page(w), "pageSqlText");
    // The query and the cells are both changed before the file disappears, so a save that wrote
    // either one before checking the template would show up below.
    w->memoSql->setPlainText("select 2");
    w->tbAddRowClick();
    QFile::remove(file);
    w->bbFinishClick();
    EXPECT_EQ(dialogs.messages(), QStringList({"Файл с шаблоном не найден."}));
    // The same window must still be open, with the edits in it, because the second "Готово" saves
    // them.
    EXPECT_EQ(PrintedBlankDesignerWindow::instance(), w);
    EXPECT_EQ(scalar(QStringLiteral("select SqlText || '/' || TemplateName from PageReport where id = %1").arg(id)).toString(),
              "select 1/old.xlsx");
    EXPECT_EQ(cellRows(id).size(), 1);

    // The new-template choice is still on, but with no name there is no file to check. The save
    // goes through with 'select 2' and the added cell, and leaves the old name and bytes alone.
    w->edFileName->clear();
    w->bbFinishClick();
    EXPECT_EQ(scalar(QStringLiteral("select SqlText || '/' || TemplateName || '/' || encode(Template, 'escape') "
                                    "from PageReport where id = %1").arg(id)).toString(), "select 2/old.xlsx/old bytes");
    EXPECT_EQ(cellRows(id).size(), 2);
}

// Cells picked from the field list (contact fields and the page's live
// fields) and typed coordinates; an SQL blank stores its cells too, a
// wizard blank its text.
TEST_F(Designer, CellsAndQueryAreStoredWhateverTheKind)
{
    const qint64 id = blank(calls, "Договор");
    PrintedBlankDesignerWindow* w = onBlanks(calls);
    toLastPage(w, id);
    EXPECT_TRUE(w->rbWizard->isChecked());
    EXPECT_FALSE(w->bbFinish->isHidden());
    EXPECT_TRUE(w->bbNext->isHidden());
    w->tbAddRowClick();
    w->tbAddRowClick();
    // Rows not yet saved carry negative ids, -2 for the second one, which keeps them apart from
    // the ids the database hands out.
    EXPECT_EQ(w->cellsModel->cells().at(1).id, -2);
    QStringList listed;
    const QStringList picks{"[Contacts].[Edit2]", "[PageForCont1].[Note]"};
    for (int row = 0; row < 2; ++row) {
        pick(w, row, picks.at(row), row == 0 ? &listed : nullptr);
        // X follows the row and Y is fixed, so the two cells become "1,5" and "2,5".
        w->cellsModel->setCoordinate(row, BlankCellsModel::ColX, row + 1);
        w->cellsModel->setCoordinate(row, BlankCellsModel::ColY, 5);
    }
    EXPECT_EQ(listed.filter("Контакты|"), QStringList({"Контакты|№", "Контакты|Имя", "Контакты|Город", "Контакты|Телефон", "Контакты|Дата"}));
    EXPECT_EQ(listed.filter("Звонки|"), QStringList({"Звонки|Заметка"}));
    // The page's own fields come after the contact fields.
    EXPECT_EQ(listed.last(), "Звонки|Заметка");
    // The kind is switched after the cells are filled in, to show that choosing SQL does not
    // discard them on saving.
    w->rbSql->click();
    w->memoSql->setPlainText("select 1 as x, 1 as y, 'a' as Value, 0 as New");
    w->bbFinishClick();
    settle();
    EXPECT_EQ(cellRows(id), QStringList({"1,5 [Contacts].[Edit2] Контакты.Город", "2,5 [PageForCont1].[Note] Звонки.Заметка"}));
    // The first character is the kind, 1 for SQL and 0 for the wizard, and the query text follows
    // it directly.
    EXPECT_EQ(scalar(QStringLiteral("select bitSql || SqlText from PageReport where id = %1").arg(id)).toString(),
              "1select 1 as x, 1 as y, 'a' as Value, 0 as New");

    w = onBlanks(calls);
    toLastPage(w, id);
    EXPECT_TRUE(w->rbSql->isChecked());
    EXPECT_EQ(w->memoSql->toPlainText(), "select 1 as x, 1 as y, 'a' as Value, 0 as New");
    w->rbWizard->click();
    w->memoSql->setPlainText("-- kept");
    // Row 0 is the "1,5" cell, so only "2,5" may be left after saving.
    w->gridCells->setCurrentSourceRow(0);
    w->tbDeleteRowClick();
    w->bbFinishClick();
    EXPECT_EQ(cellRows(id), QStringList({"2,5 [PageForCont1].[Note] Звонки.Заметка"}));
    EXPECT_EQ(scalar(QStringLiteral("select bitSql || SqlText from PageReport where id = %1").arg(id)).toString(), "0-- kept");
}

// Back and forward again reads the blank anew: unsaved edits are gone and
// nothing was written.
TEST_F(Designer, GoingBackDropsUnsavedEdits)
{
    const qint64 id = blank(calls, "Договор");
    run(QStringLiteral("insert into PageReportWizard (id_pagereport, X, Y, FieldDb, FieldScreen) values "
                       "(%1, 3, 4, '[Contacts].[Edit1]', 'Контакты.Имя')").arg(id));
    PrintedBlankDesignerWindow* w = onBlanks(calls);
    toLastPage(w, id);
    ASSERT_EQ(w->cellsModel->rowCount(), 1);
    // Each part of the blank is altered: a row is added, X goes from 3 to 9, and the text and the
    // kind change. Any of them surviving the way back would fail a check below.
    w->tbAddRowClick();
    w->cellsModel->setCoordinate(0, BlankCellsModel::ColX, 9);
    w->memoSql->setPlainText("changed");
    w->rbSql->click();
    w->bbBackClick();
    EXPECT_EQ(page(w), "pageTemplate");
    EXPECT_FALSE(w->bbNext->isHidden());
    EXPECT_TRUE(w->bbFinish->isHidden());
    w->bbNextClick();
    EXPECT_EQ(w->cellsModel->rowCount(), 1);
    EXPECT_EQ(w->cellsModel->cells().at(0).x, 3);
    EXPECT_EQ(w->memoSql->toPlainText(), "select 1");
    EXPECT_TRUE(w->rbWizard->isChecked());
    w->close();
    EXPECT_EQ(cellRows(id), QStringList({"3,4 [Contacts].[Edit1] Контакты.Имя"}));
}

// Deleting a blank takes its cells with it; "Нет" keeps both.
TEST_F(Designer, DeletedBlankLeavesNoCells)
{
    const qint64 id = blank(calls, "Договор");
    const qint64 other = blank(calls, "Акт");
    run(QStringLiteral("insert into PageReportWizard (id_pagereport, X, Y) values (%1, 1, 1), (%1, 1, 2), (%2, 1, 1)")
            .arg(id).arg(other));
    PrintedBlankDesignerWindow* w = onBlanks(calls);
    ASSERT_TRUE(w->setCurrentBlank(id));
    // Only the first question has a queued answer. The second click relies on the answer given
    // when the queue is empty, which has to count as consent.
    dialogs.queueResult(Answer::Cancel);
    w->tbDeleteBlankClick();
    EXPECT_EQ(w->blankCount(), 2);
    w->tbDeleteBlankClick();
    EXPECT_EQ(dialogs.texts(), QStringList({"Вы уверены, что жедаете удалить бланк?", "Вы уверены, что жедаете удалить бланк?"}));
    EXPECT_EQ(w->blankCount(), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from PageReport where id = %1").arg(id)), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from PageReportWizard where id_pagereport = %1").arg(id)), 0);
    // The other blank's cell shows that the delete is limited to the chosen blank.
    EXPECT_EQ(count(QStringLiteral("select count(*) from PageReportWizard where id_pagereport = %1").arg(other)), 1);
}

// A blank of three cells designed here is what the card's printing reads:
// the procedure gives each cell its contact's or page row's value.
TEST_F(Designer, DesignedCellsPrintTheirValues)
{
    // The set-up only registers the page in PageName and PageField. Printing reads real values, so
    // the table named after the page has to exist, with a row that belongs to the contact.
    run("CREATE TABLE PageForCont1 (id integer GENERATED BY DEFAULT AS IDENTITY, id_contacts integer, Note varchar(250))");
    const int anna = insertContact({{"Edit1", "Анна"}, {"Edit3", "555-12"}});
    const int row = scalar(QStringLiteral("insert into PageForCont1 (id_contacts, Note) values (%1, 'перезвонить') "
                                          "returning id").arg(anna)).toInt();
    const qint64 id = blank(calls, "Карточка звонка");
    PrintedBlankDesignerWindow* w = onBlanks(calls);
    toLastPage(w, id);
    const QStringList fields{"[Contacts].[Edit1]", "[Contacts].[Edit3]", "[PageForCont1].[Note]"};
    for (int i = 0; i < fields.size(); ++i) {
        w->tbAddRowClick();
        pick(w, i, fields.at(i));
        // All cells share X 2 and take Y from 1 to 3, so the third field, the page's note, is
        // expected as "2,3=перезвонить".
        w->cellsModel->setCoordinate(i, BlankCellsModel::ColX, 2);
        w->cellsModel->setCoordinate(i, BlankCellsModel::ColY, i + 1);
    }
    w->bbFinishClick();
    // The arguments are the blank, the contact and the page row. The cells must be saved first, as
    // the procedure works from the stored blank and not from the window.
    db::Query q(conn, QStringLiteral("exec ReportPageMasterOpen %1, %2, %3").arg(id).arg(anna).arg(row));
    QStringList printed;
    for (q.open(); !q.eof(); q.next())
        printed << QStringLiteral("%1,%2=%3").arg(q.fieldByName("X").toString(), q.fieldByName("Y").toString(),
                                                 q.fieldByName("Value").toString());
    EXPECT_EQ(printed, QStringList({"2,1=Анна", "2,2=555-12", "2,3=перезвонить"}));
}
