// The simple report wizard: ticking, saving, running, handing over; its pickers.
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/spreadsheet/Workbook.h"
#include "reports/SimpleReportResultDialog.h"
#include "reports/SimpleReportWizardWindow.h"
#include "reports/SimpleReportListWindows.h"
#include "reports/ReportConditionPickers.h"
#include "reports/ReportMenu.h"
#include "reports/AdvReportGuideValueDialogs.h"
#include "shell/Abort.h"
#include "tests/simplereport/SimpleReportFixture.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QFile>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTreeWidget>

namespace {

// Gives a test a wizard that no earlier test or loop round has touched. The instance is asked for
// again after close(), so if the window has already gone by then, the delete acts on null and does
// nothing. reportSaved is a global and outlives the window, so it is set back to true before
// openWindow, which asks about unsaved changes when the flag is false.
SimpleReportWizardWindow* freshWizard(int id = -1)
{
    if (SimpleReportWizardWindow::instance()) {
        SimpleReportWizardWindow::instance()->close();
        delete SimpleReportWizardWindow::instance();
    }
    reportSaved = true;
    SimpleReportWizardWindow* w = SimpleReportWizardWindow::openWindow(id);
    // Lets events posted while the window opened be delivered before a test reads its rows.
    QApplication::processEvents();
    return w;
}

// Finds the index in w->treeRows for a table and field by their English names, ignoring case. An
// empty field asks for the table's own row, so ("Contacts", "") gives the table and ("Contacts",
// "Edit1") one of its fields. Returns -1 when nothing matches; callers use the result as an index,
// so the names must exist in the fixture.
int treeRow(const SimpleReportWizardWindow* w, const QString& table, const QString& field)
{
    for (int i = 0; i < w->treeRows.size(); ++i) {
        const ReportFieldTreeRow& r = w->treeRows[i];
        // The isTable() test on both branches keeps a table row from answering for a field, and a
        // field row from answering for its table.
        if (r.pageNameEng.compare(table, Qt::CaseInsensitive) == 0
            && (field.isEmpty() ? r.isTable() : (!r.isTable() && r.fieldEng.compare(field, Qt::CaseInsensitive) == 0)))
            return i;
    }
    return -1;
}

// Builds a complete condition that compares a field with the text 'x' and is joined to the next by
// "and". Tests that care about the operand or the link overwrite those members afterwards.
ReportConditionRow cond(const QString& table, const QString& field, const QString& op = QStringLiteral("="))
{
    ReportConditionRow c;
    c.leftTable = table;
    c.leftField = field;
    // The left caption is simply the English field name here, where the field picker would write a
    // caption such as "Товар".
    c.leftOperation = field;
    c.operation = op;
    c.rightOperation = QStringLiteral("'x'");
    c.sqlLabel = QStringLiteral("TEXT");
    c.linksOperation = simplereport::linkAnd;
    return c;
}

// Finds an item at any depth by its exact text in the first column, and returns null when there is
// none. Without MatchRecursive only top-level items would be searched, and the fields under a page
// would not be found. With equal texts the first match wins.
QTreeWidgetItem* findItem(QTreeWidget* tree, const QString& text)
{
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace

// Runs a table of cases through saveReportInBase(), each in a new wizard. It checks three things:
// whether the save went through, the exact message, and the output fields that ended up in
// Report_Blanks_Tree.
TEST_F(SimpleReportTest, SaveChecksTicksAndConditions)
{
    const QString C = QStringLiteral("Contacts"), P1 = QStringLiteral("PageForCont1"), P2 = QStringLiteral("PageForCont2");
    const QString wrong = QStringLiteral("Не верно создан отчет.\nПроверьте левую часть со столбцами для показа "
                                         "и правую часть с перечнем условий.");
    struct Case {
        const char* what;
        QList<QPair<QString, QString>> ticks;   // table, field ("" = the table row)
        QList<QPair<QString, QString>> conds;
        QString name;
        QString message;                        // empty: saved
        QStringList mustShow;                   // among the stored output fields
    };
    // The ticks and conditions may name different tables, and the save then either adds the other
    // table's fields or refuses. Ticking field 1 of PageForCont1 with a condition on Contacts
    // stores "Товар" together with the contact's "Имя" and "Дата". Ticking the Contacts table row
    // with a page condition is refused, while ticking only its field Edit1 with a page condition
    // is saved with the page's fields added.
    const QList<Case> cases = {
        {"page field ticked, contact conditions: the contact table is added", {{P1, QStringLiteral("1")}},
         {{C, QStringLiteral("Edit1")}}, QStringLiteral("a"), QString(),
         {QStringLiteral("Товар"), QStringLiteral("Имя"), QStringLiteral("Дата")}},
        {"two page tables without ticks", {}, {{P1, QStringLiteral("1")}, {P2, QStringLiteral("1")}}, QStringLiteral("b"), wrong, {}},
        {"contact table ticked, page condition", {{C, QString()}}, {{P1, QStringLiteral("1")}}, QStringLiteral("c"), wrong, {}},
        {"contact fields ticked, page condition: the page is added", {{C, QStringLiteral("Edit1")}},
         {{P1, QStringLiteral("2")}}, QStringLiteral("d"), QString(),
         {QStringLiteral("Имя"), QStringLiteral("Товар"), QStringLiteral("Сумма")}},
        {"nothing ticked comes before the name", {}, {}, QString(), QStringLiteral("Не отмечены столбцы для показа."), {}},
        {"no name", {{C, QStringLiteral("Edit1")}}, {}, QStringLiteral("  "), QStringLiteral("Вы забыли внести имя отчета"), {}},
    };
    for (const Case& c : cases) {
        SimpleReportWizardWindow* w = freshWizard();
        w->edName->setText(c.name);
        for (const auto& [table, field] : c.ticks)
            w->setTick(treeRow(w, table, field), true);
        // A new wizard starts with one empty condition row; without this it would stand before the
        // rows of the case.
        w->conditionRows.clear();
        for (const auto& [table, field] : c.conds)
            w->conditionRows << cond(table, field);
        // Drops what earlier cases left in the recorder, since the check below compares the whole
        // list of messages.
        dialogs.clear();
        const bool saved = w->saveReportInBase();
        // An empty message in the case stands for success, so one member drives both checks: a
        // save must return true and say nothing, and a refusal must return false and give exactly
        // that one message.
        EXPECT_EQ(saved, c.message.isEmpty()) << c.what;
        EXPECT_EQ(dialogs.messages(), c.message.isEmpty() ? QStringList() : QStringList{c.message}) << c.what;
        if (!saved)
            continue;
        // Reads the captions back from the database and not from the wizard, so the check covers
        // what was really stored.
        const QString stored = scalar(QStringLiteral("select string_agg(FieldRus, ',' order by id) from Report_Blanks_Tree "
                                                     "where id_report = %1").arg(w->openReportId)).toString();
        // Whole captions are compared after splitting at the commas, so a longer caption
        // containing the wanted one does not count. Further stored fields do not fail the case.
        for (const QString& f : c.mustShow)
            EXPECT_TRUE(stored.split(QLatin1Char(',')).contains(f)) << c.what << " " << stored.toStdString();
    }
}

// The message counts rows from 1 and includes the empty one: the bad operator is at index 1,
// behind an empty row, and is reported as row 2. The empty row itself draws no complaint.
TEST_F(SimpleReportTest, UnknownOperatorRefusesTheSaveByRow)
{
    SimpleReportWizardWindow* w = freshWizard();
    w->edName->setText(QStringLiteral("Операции"));
    w->setTick(treeRow(w, QStringLiteral("Contacts"), QStringLiteral("Edit1")), true);
    w->conditionRows = {ReportConditionRow(), cond(QStringLiteral("Contacts"), QStringLiteral("Edit1"), QStringLiteral("примерно"))};
    EXPECT_FALSE(w->saveReportInBase());
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Строка условия 2: операция \"примерно\" не из списка операций.")});
    // The refusal must come before anything is written, so not even the report's name may be in
    // the table.
    EXPECT_EQ(count(QStringLiteral("select count(*) from report_name")), 0);
}

// Running a new report saves it first; running it again unchanged must show the result without
// writing it a second time.
TEST_F(SimpleReportTest, RunTwiceSavesOnceAndShowsTheResult)
{
    SimpleReportWizardWindow* w = freshWizard();
    w->edName->setText(QStringLiteral("Анна"));
    w->setTick(treeRow(w, QStringLiteral("Contacts"), QStringLiteral("Edit1")), true);
    ReportConditionRow c = cond(QStringLiteral("Contacts"), QStringLiteral("Edit1"));
    c.rightOperation = QStringLiteral("'Анна'");
    // The last condition has nothing to be joined to, so its link is cleared. The checks on
    // SQL_Links below rely on this.
    c.linksOperation.clear();
    w->conditionRows = {c};
    int shownRows = -1;
    // Two different failures stay apart in shownRows: -1 means that no modal window ever opened,
    // -2 that one opened but it was not the result dialog. The handler is set before
    // btnRunClick(), because the modal window opens inside that call.
    whenModal([&] { shownRows = SimpleReportResultDialog::instance() ? SimpleReportResultDialog::instance()->model()->rowCount() : -2; });
    w->btnRunClick();
    EXPECT_EQ(shownRows, 1);
    const int id = w->openReportId;
    ASSERT_GT(id, 0);
    // Remembers the highest condition id as a mark: if the second run stored the conditions again
    // under new ids, the maximum would rise.
    const int lastRow = count(QStringLiteral("select max(id) from report_blanks"));
    EXPECT_EQ(scalar(QStringLiteral("select SQL_Links from report_blanks where id = %1").arg(lastRow)).toString(), QString());
    // A null also turns into an empty string in toString(), so the line above would pass for it
    // too. This one proves that the cleared link is stored as an empty string and not as null.
    EXPECT_FALSE(scalar(QStringLiteral("select SQL_Links from report_blanks where id = %1").arg(lastRow)).isNull());
    // The second run opens the result window again. This handler does nothing itself, but
    // whenModal closes the window so that btnRunClick() can return.
    whenModal([] {});
    w->btnRunClick();
    EXPECT_EQ(w->openReportId, id);
    EXPECT_EQ(count(QStringLiteral("select max(id) from report_blanks")), lastRow);
    EXPECT_EQ(count(QStringLiteral("select count(*) from report_name")), 1);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

// A report with no condition, as the wizard leaves a new one (its one empty
// condition row), shows every contact, and its workbook holds them all: on
// either login of a team server.
TEST_F(SimpleReportTest, ReportWithoutConditionShowsAndExportsEveryContact)
{
    SimpleReportWizardWindow* w = freshWizard();
    // The test is about this single empty row: it has to stay in the report that gets saved, so it
    // is checked and not cleared.
    ASSERT_EQ(w->conditionRows.size(), 1);
    w->edName->setText(QStringLiteral("Все"));
    // An empty field name picks the table's own row, and that tick brings in the contact's
    // columns, among them "Имя", which both searches below need.
    w->setTick(treeRow(w, QStringLiteral("Contacts"), QString()), true);
    ASSERT_TRUE(w->saveReportInBase());
    const int id = w->openReportId;
    // The saved report has to be reached by its id from the menu of each login, not through the
    // window it was made in.
    w->close();
    QApplication::processEvents();

    const QStringList all{QStringLiteral("Анна"), QStringLiteral("Борис"), QStringLiteral("Вера"), QStringLiteral("O'Brien")};
    for (const QString& role : teamLoginRoles()) {
        SCOPED_TRACE(role.toStdString());
        startAsLogin(teamUser(role, {58, 93, 95}), role);
        // The report menus joined to this login's main window, as at start-up.
        advreport::installReportMenu();
        installSimpleReportWindows();
        QTemporaryDir dir;
        // Declared inside the loop, so one login's names cannot make up for missing names of the
        // next.
        QStringList shown, exported;
        dialogs.clear();
        // An ASSERT in this handler leaves only the handler, not the test. The test then goes on
        // with empty or partial lists, and the comparisons at the end of the round fail as well.
        whenModal([&] {
            SimpleReportResultDialog* r = SimpleReportResultDialog::instance();
            ASSERT_TRUE(r);
            int name = -1;
            for (int c = 0; c < r->model()->columnCount(); ++c)
                if (r->model()->headerData(c, Qt::Horizontal).toString() == QStringLiteral("Имя"))
                    name = c;
            // The ticked table gives several columns, so the name column is looked up by its
            // caption; -1 means that it is not among them.
            ASSERT_GE(name, 0);
            for (int row = 0; row < r->model()->rowCount(); ++row)
                shown << r->model()->index(row, name).data().toString();
            // The workbook is written while the dialog is open and read back from the returned
            // path. Sheet::value takes the column first and the row second: the captions are
            // looked for in row 4, and the contacts are read from row 5 to the end.
            const sheet::Sheet s = sheet::readWorkbook(r->exportDbGrid(dir.filePath(QStringLiteral("all.xlsx")), false)).sheets.first();
            int sheetName = -1;
            for (int c = 0; c < r->model()->columnCount(); ++c)
                if (s.value(c, 4).toString() == QStringLiteral("Имя"))
                    sheetName = c;
            ASSERT_GE(sheetName, 0);
            for (int row = 5; row < s.rowCount(); ++row)
                exported << s.value(sheetName, row).toString();
        });
        // From the run menu, refilled as the "Отчеты" menu opens.
        emit main->menuItem(QStringLiteral("miReports"))->menu()->aboutToShow();
        // Menu entries carry the report's id in data(), so the entry is found by id and does not
        // depend on its text or position. The menu must have been refilled first, or a report
        // saved since would not be in it.
        QAction* item = nullptr;
        for (QAction* a : main->menuItem(QStringLiteral("mmRunReport"))->menu()->actions())
            if (a->data().toInt() == id)
                item = a;
        ASSERT_TRUE(item);
        item->trigger();
        QApplication::processEvents();
        EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('|').toStdString();
        // The lists are compared as sets because the report promises no order of rows.
        EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()), QSet<QString>(all.begin(), all.end()));
        EXPECT_EQ(QSet<QString>(exported.begin(), exported.end()), QSet<QString>(all.begin(), all.end()));
        // A set hides repeats: "Анна" exported twice would still give an equal set, but five rows
        // against four names fails here.
        EXPECT_EQ(exported.size(), all.size());
    }
}

// Goes through three saves of the same report: the first one asks nothing, the second asks nothing
// because the list stands on the same report, and the third asks because no list is open.
TEST_F(SimpleReportTest, ResavingAsksUnlessTheListShowsTheSameHeader)
{
    SimpleReportWizardWindow* w = freshWizard();
    w->edName->setText(QStringLiteral("Отчет"));
    w->setTick(treeRow(w, QStringLiteral("Contacts"), QString()), true);
    ASSERT_TRUE(w->saveReportInBase());
    EXPECT_TRUE(dialogs.texts().isEmpty());
    // The list open on the same name and comment: an unchanged report is not written.
    SimpleReportListWindow* list = SimpleReportListWindow::openWindow();
    // The list must stand on this very report; having the window open on another row would not be
    // the case under test.
    ASSERT_TRUE(list->setCurrentReport(w->openReportId));
    EXPECT_TRUE(w->saveReportInBase());
    EXPECT_TRUE(dialogs.texts().isEmpty());
    // No list window: saving an existing report always asks; "Нет" stops.
    list->close();
    QApplication::processEvents();
    // The third save depends on the list being gone, so this is a precondition and stops the test
    // if it fails.
    ASSERT_EQ(SimpleReportListWindow::lastOpened(), nullptr);
    // The answer is queued before the call, since the question is asked inside saveReportInBase().
    // A refusal here does not come back as false but as EAbort, after a second text has been
    // shown.
    dialogs.queueResult(Answer::Cancel);
    EXPECT_THROW(w->saveReportInBase(), EAbort);
    EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("Вы уверены, что желаете пересохранить отчет?"),
                                            QStringLiteral("Отчет не выполнен.")}));
}

// One wizard window serves all reports: openWindow with another id first settles the unsaved
// changes of the report in it, then loads the new one into the same window, so `w` stays valid.
TEST_F(SimpleReportTest, AnotherReportHandedToTheOpenWizard)
{
    // Both reports are stored without conditions, so any row found for the first one at the end
    // can only come from the row added below.
    const int first = store(QStringLiteral("Первый"), {{QStringLiteral("Contacts"), QStringLiteral("Edit1"), QStringLiteral("Имя"), {}}},
                            {});
    const int second = store(QStringLiteral("Второй"), {{QStringLiteral("Contacts"), QStringLiteral("Edit3"), QStringLiteral("Телефон"), {}}},
                             {});
    SimpleReportWizardWindow* w = SimpleReportWizardWindow::openWindow(first, QStringLiteral("Первый"));
    QApplication::processEvents();
    w->btnAddRowClick();
    // Adding a row must mark the report as changed; otherwise openWindow would have no reason to
    // ask.
    ASSERT_FALSE(reportSaved);
    dialogs.queueResult(Answer::Cancel);   // "Нет": the changes are dropped
    SimpleReportWizardWindow::openWindow(second, QStringLiteral("Второй"));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Сохранить изменения в отчете \"Первый\"?")});
    EXPECT_EQ(w->openReportId, second);
    EXPECT_EQ(w->edName->text(), QStringLiteral("Второй"));
    // The ticks of the second report were loaded too, not just its name: its only output field,
    // Edit3, has visible set to 1.
    EXPECT_EQ(w->treeRows[treeRow(w, QStringLiteral("Contacts"), QStringLiteral("Edit3"))].visible, 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from report_blanks where id_reportname = %1").arg(first)), 0);
}

TEST_F(SimpleReportTest, LeftFieldPickerAddsAndReplaces)
{
    SimpleReportWizardWindow* w = freshWizard();
    w->conditionRows.clear();
    w->showConditions();
    // Opens the picker, selects items by caption and applies them. leftFieldReplace is a global
    // that sets the mode, so it is written before every run: false adds condition rows, true
    // changes the left side of the current one.
    auto pick = [&](const QStringList& texts, bool replace) {
        leftFieldReplace = replace;
        whenModal([&] {
            QTreeWidget* tree = ConditionFieldPickerDialog::instance()->fieldTree;
            tree->clearSelection();
            for (const QString& t : texts) {
                QTreeWidgetItem* item = findItem(tree, t);
                ASSERT_TRUE(item) << t.toStdString();
                item->setSelected(true);
                // Making an item current would normally replace the selection. The Select flag
                // adds to it, so several items stay selected together.
                tree->setCurrentItem(item, 0, QItemSelectionModel::Select);
            }
            ConditionFieldPickerDialog::instance()->btnApplyClick();
        });
        ConditionFieldPickerDialog::run(w);
    };
    // A page picked together with one of its fields counts as that field only: one row is added,
    // not one for each field of the page.
    pick({QStringLiteral("Заказы"), QStringLiteral("Товар")}, false);
    ASSERT_EQ(w->conditionRows.size(), 1);
    EXPECT_EQ(w->conditionRows[0].leftOperation, QStringLiteral("Товар"));
    // A new row starts by comparing the field with itself: the right side is also field 1 of
    // PageForCont1, marked FIELD, until an operand is chosen.
    EXPECT_EQ(w->conditionRows[0].rightField, QStringLiteral("1"));
    EXPECT_EQ(w->conditionRows[0].sqlLabel, QStringLiteral("FIELD"));
    EXPECT_EQ(w->conditionRows[0].operation, QStringLiteral("="));
    // The page alone adds a row for each of its two fields: 1 row before plus 2 makes 3, and the
    // last is "Сумма".
    pick({QStringLiteral("Заказы")}, false);
    ASSERT_EQ(w->conditionRows.size(), 3);
    EXPECT_EQ(w->conditionRows[2].leftOperation, QStringLiteral("Сумма"));
    // Replace mode: a table row writes nothing, a field row the left field only.
    w->setCurrentCondition(0);
    pick({QStringLiteral("Цвета")}, true);
    EXPECT_EQ(w->conditionRows[0].leftOperation, QStringLiteral("Товар"));
    pick({QStringLiteral("Цвет")}, true);
    EXPECT_EQ(w->conditionRows[0].leftTable, QStringLiteral("PageForCont2"));
    // The right side must not follow the left: after the change the row compares a field of
    // PageForCont2 with the old one of PageForCont1.
    EXPECT_EQ(w->conditionRows[0].rightField, QStringLiteral("1"));
    EXPECT_EQ(w->conditionRows[0].rightTable, QStringLiteral("PageForCont1"));
}

// Chooses each kind of right operand for the same row 0, so every step must also overwrite what
// the step before left there. The handler is set before rightKindChosen(), which opens the picker
// and returns once it is closed.
TEST_F(SimpleReportTest, RightOperandPickers)
{
    SimpleReportWizardWindow* w = freshWizard();
    whenModal([] {
        ReportCalendarDialog::instance()->calendar->setSelectedDate(QDate(2009, 3, 5));
        ReportCalendarDialog::instance()->btnOkClick();
    });
    w->rightKindChosen(0, QStringLiteral("Дата"));
    // The date becomes a quoted day/month/year without leading zeros: 2009-03-05 gives '5/3/2009'.
    EXPECT_EQ(w->conditionRows[0].rightOperation, QStringLiteral("'5/3/2009'"));
    EXPECT_EQ(w->conditionRows[0].sqlLabel, QStringLiteral("DATE"));

    whenModal([] {
        ValueFieldPickerDialog::instance()->fieldTree->setCurrentItem(findItem(ValueFieldPickerDialog::instance()->fieldTree, QStringLiteral("Контакты")));
        ValueFieldPickerDialog::instance()->btnApplyClick();   // a table row: nothing
        // Applying a table row leaves the picker open, so the same dialog can still take a proper
        // field.
        ValueFieldPickerDialog::instance()->fieldTree->setCurrentItem(findItem(ValueFieldPickerDialog::instance()->fieldTree, QStringLiteral("Город")));
        ValueFieldPickerDialog::instance()->btnApplyClick();
    });
    w->rightKindChosen(0, QStringLiteral("Поля"));
    // A field tied to a guide is marked twice: with "[" before its caption and with rightGuide set
    // to 1.
    EXPECT_EQ(w->conditionRows[0].rightOperation, QStringLiteral("[Город"));
    EXPECT_EQ(w->conditionRows[0].rightGuide, 1);

    dialogs.queueInput(QStringLiteral("O'Brien"));
    w->rightKindChosen(0, QStringLiteral("Текст"));
    EXPECT_EQ(w->conditionRows[0].rightOperation, QStringLiteral("'O'Brien'"));

    // A group value of a guide can be picked.
    whenModal([] {
        ConditionGuideListDialog::instance()->guides()->setCurrentItem(ConditionGuideListDialog::instance()->guides()->findItems(QStringLiteral("Город"), Qt::MatchExactly).first());
        // The value dialog opens on top of the guide list, from inside btnOpenClick(). Its handler
        // can therefore be set only now, while the first dialog's handler is running.
        whenModal([] {
            ConditionGuideValueDialog::instance()->values()->setCurrentItem(findItem(ConditionGuideValueDialog::instance()->values(), QStringLiteral("Синий")));
            ConditionGuideValueDialog::instance()->btnApplyClick();
        });
        ConditionGuideListDialog::instance()->btnOpenClick();
    });
    w->rightKindChosen(0, QStringLiteral("Значение из справочника"));
    EXPECT_EQ(w->conditionRows[0].rightOperation, QStringLiteral("'Синий'"));
    EXPECT_EQ(w->conditionRows[0].sqlLabel, QStringLiteral("TEXT"));
    // The chosen value is stored as plain text, so the 1 left by the guide field above has to be
    // cleared again.
    EXPECT_EQ(w->conditionRows[0].rightGuide, 0);
}

// At its first, narrowest size the wizard shows its whole toolbar: the
// button that opens the field tree must not hide in the overflow.
TEST_F(SimpleReportTest, ToolbarFitsTheFirstSize)
{
    // The window's size is kept in the registry; without removing it the wizard would open at the
    // size some earlier run left, which may be wide enough to hide the problem.
    for (const char* key : {"WidthForm", "HeightForm"})
        Registry(QStringLiteral("frmReport")).deleteValue(QLatin1String(key));
    SimpleReportWizardWindow* w = freshWizard();
    w->show();
    QApplication::processEvents();
    // A button moved into the toolbar's overflow is hidden, so isVisible() tells whether it fits.
    // That needs the window shown and its layout events processed first.
    for (const char* name : {"tbAddRow", "tbDeleteRow", "tbAddField", "tbShowTree"})
        EXPECT_TRUE(w->findChild<QWidget*>(QLatin1String(name))->isVisible()) << name;
    // With the tree closed only ">>" offers it; opened, only "<<" closes it.
    EXPECT_FALSE(w->findChild<QWidget*>(QStringLiteral("tbHideTree"))->isVisible());
    w->setTreePanelVisible(true);
    QApplication::processEvents();
    EXPECT_TRUE(w->findChild<QWidget*>(QStringLiteral("tbHideTree"))->isVisible());
    EXPECT_FALSE(w->findChild<QWidget*>(QStringLiteral("tbShowTree"))->isVisible());
    w->close();
    QApplication::processEvents();
}

// Walks one report through its whole life as a user would: made from the menu, run, exported,
// opened again from the list and deleted. Each part uses the report left by the one before.
TEST_F(SimpleReportTest, NewUserFlowFromTheMenuToDeletion)
{
    // "Новый простой отчет", the page ticked in the tree, two conditions.
    main->menuItem(QStringLiteral("mnNewReport"))->trigger();
    QApplication::processEvents();
    SimpleReportWizardWindow* w = SimpleReportWizardWindow::instance();
    ASSERT_TRUE(w);
    w->edName->setText(QStringLiteral("Заказы Анны"));
    // The tick is set on the tree item itself and not through setTick, so the handling of a user's
    // click is tested too. The page's tick must spread to its fields.
    findItem(w->structureTree, QStringLiteral("Заказы"))->setCheckState(1, Qt::Checked);
    QApplication::processEvents();
    EXPECT_EQ(findItem(w->structureTree, QStringLiteral("Сумма"))->checkState(1), Qt::Checked);
    w->conditionRows.clear();
    w->showConditions();
    whenModal([] {
        QTreeWidget* tree = ConditionFieldPickerDialog::instance()->fieldTree;
        // One contact field and one page field are applied at once and give two rows, "Имя" as row
        // 0 and "Сумма" as row 1.
        findItem(tree, QStringLiteral("Имя"))->setSelected(true);
        findItem(tree, QStringLiteral("Сумма"))->setSelected(true);
        ConditionFieldPickerDialog::instance()->btnApplyClick();
    });
    w->tbAddFieldClick();
    ASSERT_EQ(w->conditionRows.size(), 2);
    // Typed in lower case while the contact is stored as "Анна"; the order found below shows that
    // this condition ignores case.
    dialogs.queueInput(QStringLiteral("анна"));
    w->rightKindChosen(0, QStringLiteral("Текст"));
    // Column 2 of a condition row is its operation, as the value read back at the end shows.
    w->setConditionText(1, 2, QStringLiteral(">"));
    dialogs.queueInput(QStringLiteral("15"));
    w->rightKindChosen(1, QStringLiteral("Текст"));
    w->setConditionText(1, 5, QString());

    // "Выполнить": the result shows the one order over 15, and exports.
    QTemporaryDir dir;
    QString exported;
    QStringList shown;
    whenModal([&] {
        auto* model = SimpleReportResultDialog::instance()->model();
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->headerData(c, Qt::Horizontal).toString() == QStringLiteral("Товар"))
                shown << model->index(0, c).data().toString();
        exported = SimpleReportResultDialog::instance()->exportDbGrid(dir.filePath(QStringLiteral("a.xlsx")), false);
    });
    w->btnRunClick();
    // Of Anna's two orders, стол at 10.5 fails "over 15" and стул at 20 passes.
    EXPECT_EQ(shown, QStringList{QStringLiteral("стул")});
    EXPECT_TRUE(QFile::exists(exported));
    const int id = w->openReportId;
    w->close();
    QApplication::processEvents();

    // Edited from the list: the wizard reads the report back.
    main->menuItem(QStringLiteral("mmEditReport"))->trigger();
    // tbEditClick() works on the list's current report, so the row is chosen by id first.
    ASSERT_TRUE(SimpleReportListWindow::lastOpened() && SimpleReportListWindow::lastOpened()->setCurrentReport(id));
    SimpleReportListWindow::lastOpened()->tbEditClick();
    QApplication::processEvents();
    ASSERT_TRUE(SimpleReportWizardWindow::instance());
    EXPECT_EQ(SimpleReportWizardWindow::instance()->edName->text(), QStringLiteral("Заказы Анны"));
    ASSERT_EQ(SimpleReportWizardWindow::instance()->conditionRows.size(), 2);
    // The wizard was closed in between, so these values come from the database. The operand keeps
    // the quotes it was given, and the page's own tick is back as well.
    EXPECT_EQ(SimpleReportWizardWindow::instance()->conditionRows[1].operation, QStringLiteral(">"));
    EXPECT_EQ(SimpleReportWizardWindow::instance()->conditionRows[1].rightOperation, QStringLiteral("'15'"));
    EXPECT_EQ(SimpleReportWizardWindow::instance()->treeRows[treeRow(SimpleReportWizardWindow::instance(), QStringLiteral("PageForCont1"), QString())].visible, 1);
    SimpleReportWizardWindow::instance()->close();
    QApplication::processEvents();

    // Deleted.
    dialogs.queueResult(Answer::Ok);
    SimpleReportListWindow::lastOpened()->tbDeleteClick();
    // This was the only report stored, so the open list must be empty without being opened again.
    EXPECT_EQ(SimpleReportListWindow::lastOpened()->rowCount(), 0);
}
