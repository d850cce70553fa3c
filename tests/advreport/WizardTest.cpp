// The advanced report wizard on an ordinary login: its steps and checks, the
// preview and its double click, and the saving of reports.
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "reports/AdvReportWizardDialog.h"
#include "shell/Session.h"
#include "tests/advreport/AdvReportFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/WindowChecks.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>

namespace {

// The tests move a wizard through its pages with the Next and Prior handlers, fill the grids as a
// user would, and compare pages, row lists, messages and database rows. open() starts a new or a
// stored report, onAliases() brings a new one to page 4, and logicCycle() runs from the kind page
// through one condition and back to it. Pages are counted from 1: name, tables, fields, aliases
// and kind are 1 to 5, grouping is 7 and free SQL is 9. Answers are queued before the step that
// asks, and the dialogs are cleared before a step whose messages are checked.
class AdvReportWizard : public AdvReportTest {
protected:
    void SetUp() override
    {
        AdvReportTest::SetUp();
        currentUserId = 1;
    }

    // Id 0 means a new report and a positive id opens a stored one for editing. Without a
    // connection the first one is used; the wizard gets only a raw pointer, so the connection has
    // to outlive it.
    std::unique_ptr<AdvReportWizardDialog> open(int reportId = 0, db::Connection* c = nullptr)
    {
        auto w = std::make_unique<AdvReportWizardDialog>();
        w->dbConnection = c ? c : first.get();
        w->editMode = reportId > 0;
        w->openReportId = reportId;
        w->load();
        return w;
    }
    // The type and the object name must both match, since findChild gives null otherwise and the
    // callers use the result straight away.
    template <class T> static T* child(AdvReportWizardDialog& w, const char* name)
    {
        return w.findChild<T*>(QString::fromLatin1(name));
    }
    // The stack counts its pages from 0, so index 4 is reported as page 5.
    static int pageShown(AdvReportWizardDialog& w) { return child<QStackedWidget>(w, "Notebook")->currentIndex() + 1; }
    static void tick(AdvReportWizardDialog& w, const QString& table)
    {
        // The tick goes through setTableChosen and not straight into the row, so that linked
        // tables follow it, as projects follow payments. A name that is not in the list changes
        // nothing.
        for (int i = 0; i < w.tableRows.size(); ++i)
            if (w.tableRows[i].name == table)
                w.setTableChosen(i, true);
    }
    // Shows the fields (RealField) on the fields page.
    static void showFields(AdvReportWizardDialog& w, const QStringList& fields, bool on = true)
    {
        auto* g = child<QTableWidget>(w, "GridName");
        // Grid lines and fieldRows share their index. A field is named by its real table and field
        // joined with a dot, such as "Contacts.id_contacts", and its tick sits in column 2.
        for (int i = 0; i < w.fieldRows.size(); ++i)
            if (fields.contains(w.fieldRows[i].realTable + QLatin1Char('.') + w.fieldRows[i].realField))
                g->item(i, 2)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    // Setting the text raises the table's change signal, so the wizard hears it as an edit. The
    // cell must already have an item, which is why cycle rows are added before they are filled.
    static void setCell(AdvReportWizardDialog& w, const char* grid, int row, int col, const QString& text)
    {
        child<QTableWidget>(w, grid)->item(row, col)->setText(text);
    }
    // A new report named `name` on its aliases page: Contacts' "№" and the
    // history's message shown, named "№" and "Текст".
    std::unique_ptr<AdvReportWizardDialog> onAliases(const QString& name)
    {
        auto w = open();
        child<QLineEdit>(*w, "edName")->setText(name);
        w->bbNextClick();
        tick(*w, QStringLiteral("Contacts"));
        tick(*w, QStringLiteral("historycontacts"));
        w->bbNextClick();
        showFields(*w, {"Contacts.id_contacts", "historycontacts.Message"});
        w->bbNextClick();
        // Alias rows stand in the order of the shown fields: row 0 belongs to the contact's id and
        // row 1 to the message, with the alias in column 2.
        setCell(*w, "dxDBGrid", 0, 2, QStringLiteral("№"));
        setCell(*w, "dxDBGrid", 1, 2, QStringLiteral("Текст"));
        return w;
    }
    // From the kind page: a logic cycle of one condition "№ > value".
    static void logicCycle(AdvReportWizardDialog& w, const QString& value)
    {
        // The first Next opens the condition page and the last one returns to the kind page, so
        // calls can follow each other to build several cycles.
        child<QRadioButton>(w, "rbLogic")->setChecked(true);
        w.bbNextClick();
        w.addCycleRow();
        // Row 0 is right for a later cycle too, because the grid shows the current cycle's
        // conditions while logicRows keeps those of all cycles.
        setCell(w, "dxDBGridCicle3", 0, 0, QStringLiteral("№"));
        setCell(w, "dxDBGridCicle3", 0, 1, QStringLiteral(">"));
        setCell(w, "dxDBGridCicle3", 0, 2, value);
        w.bbNextClick();
    }
    // Gives one "table=count" entry for each detail table. Two equal lists therefore mean equal
    // numbers of rows, not equal contents.
    QStringList detail(int id)
    {
        QStringList out;
        for (const char* t : {"AdvTableField", "AdvReportTable", "AdvReportFieldCheck", "AdvTable1", "AdvTable2", "AdvTable3"})
            out << QStringLiteral("%1=%2").arg(QLatin1String(t)).arg(
                       scalar(QStringLiteral("select count(*) from %1 where id_advreport = %2").arg(QLatin1String(t)).arg(id)).toInt());
        return out;
    }

    ScriptedDialogs dialogs;
};

} // namespace

// Next is tried on the name, tables and fields pages in turn. A refusal leaves the page as it is
// and shows one message.
TEST_F(AdvReportWizard, NameTablesAndFieldsAreChecked)
{
    // The column name is quoted because DELETE is an SQL keyword. The two reports differ in this
    // flag: one is live, the other marked as deleted.
    conn.exec(QStringLiteral("insert into AdvReport (name, \"delete\") values ('Живой', 0), ('Удаленный', 1)"));
    // "живой " matches the live report in spite of its small letter and trailing space. The name
    // of a deleted report is free again, so that case moves on to page 2.
    for (const auto& [name, refused] : {std::pair{"живой ", true}, std::pair{"Удаленный", false}}) {
        auto w = open();
        child<QLineEdit>(*w, "edName")->setText(QString::fromUtf8(name));
        dialogs.clear();
        w->bbNextClick();
        EXPECT_EQ(pageShown(*w), refused ? 1 : 2) << name;
        EXPECT_EQ(dialogs.messages(), refused ? QStringList{"Отчет с таким именем уже существует."} : QStringList()) << name;
    }

    auto w = open();
    // No name is typed here, and the first Next still leaves page 1: the second one already
    // complains about the tables.
    w->bbNextClick();
    dialogs.clear();
    w->bbNextClick();
    EXPECT_EQ(pageShown(*w), 2);
    EXPECT_EQ(dialogs.messages(), QStringList{"Вы должны выбрать таблицы для отчета."});
    tick(*w, QStringLiteral("PROJECTS_Payment"));
    // Projects is found by its place, third from the end of the table list, so a table added
    // behind it would shift this index.
    EXPECT_TRUE(w->tableRows[w->tableRows.size() - 3].chosen) << "ticking payments ticks projects";
    tick(*w, QStringLiteral("Contacts"));
    w->bbNextClick();
    EXPECT_EQ(pageShown(*w), 3);
    dialogs.clear();
    w->bbNextClick();
    EXPECT_EQ(pageShown(*w), 3);
    EXPECT_EQ(dialogs.messages(), QStringList{"Вы должны выбрать поля для отчета."});
}

// First come the two alias checks, then what happens to typed aliases when the choice of fields
// changes.
TEST_F(AdvReportWizard, AliasesAndTheirRows)
{
    auto w = onAliases(QStringLiteral("Псевдонимы"));
    ASSERT_EQ(pageShown(*w), 4);
    ASSERT_EQ(w->aliasRows.size(), 2);
    for (const auto& [alias, message] : {std::pair{"ТЕКСТ", "Обнаружены одинаковые наименования полей для отчета."},
                                         std::pair{"Текст: полный", "В наименовании полей не должно быть знака \":\""}}) {
        // Row 0 holds "текст" in both passes. "ТЕКСТ" equals it when case is ignored, while
        // "Текст: полный" differs from it, so only the colon can be the reason for the second
        // refusal.
        setCell(*w, "dxDBGrid", 0, 2, QStringLiteral("текст"));
        setCell(*w, "dxDBGrid", 1, 2, QString::fromUtf8(alias));
        dialogs.clear();
        w->bbNextClick();
        EXPECT_EQ(pageShown(*w), 4);
        EXPECT_EQ(dialogs.messages(), QStringList{QString::fromUtf8(message)});
    }
    // Back to the fields: un-showing the first shown field drops its alias row.
    setCell(*w, "dxDBGrid", 1, 2, QStringLiteral("Текст"));
    // The two aliases are "текст" and "Текст" at this moment, a pair that Next would refuse. Going
    // back is allowed all the same.
    w->bbPriorClick();
    EXPECT_EQ(pageShown(*w), 3);
    showFields(*w, {"Contacts.id_contacts"}, false);
    w->bbNextClick();
    ASSERT_EQ(w->aliasRows.size(), 1);
    // The remaining row keeps the alias typed earlier and is not named afresh.
    EXPECT_EQ(w->aliasRows[0].alias, QStringLiteral("Текст"));
}

// Follows cycleNo through a grouping cycle, back out of it, forward again and into a second cycle.
TEST_F(AdvReportWizard, CyclesAndKinds)
{
    auto w = onAliases(QStringLiteral("Циклы"));
    w->bbNextClick();
    ASSERT_EQ(pageShown(*w), 5);
    // The kind page does not open a cycle yet; the number rises when Next leaves it.
    EXPECT_EQ(w->cycleNo, 0);
    // A grouping cycle whose new names are missing or alike cannot be left.
    child<QRadioButton>(*w, "rbGroup")->setChecked(true);
    w->bbNextClick();
    ASSERT_EQ(pageShown(*w), 7);
    EXPECT_EQ(w->cycleNo, 1);
    // These are the columns the cycle may work on. For the first cycle they are the aliases.
    EXPECT_EQ(w->columnNames, QStringList({"№", "Текст"}));
    w->addCycleRow();
    w->addCycleRow();
    setCell(*w, "dxDBGridCicle2", 0, 0, QStringLiteral("№"));
    setCell(*w, "dxDBGridCicle2", 0, 1, QStringLiteral("Группировка"));
    setCell(*w, "dxDBGridCicle2", 1, 0, QStringLiteral("Текст"));
    setCell(*w, "dxDBGridCicle2", 1, 1, QStringLiteral("Количество"));
    // The first pair leaves one name empty, and the second gives "Н" and "н", which count as the
    // same name because case is ignored.
    for (const auto& [a, b, message] : {std::tuple{"", "Н", "Обнаружены незаполненные поля для отчета. Заполните их"},
                                        std::tuple{"Н", "н", "Необходимо изменить одинаковые наименования полей."}}) {
        setCell(*w, "dxDBGridCicle2", 0, 2, QString::fromUtf8(a));
        setCell(*w, "dxDBGridCicle2", 1, 2, QString::fromUtf8(b));
        dialogs.clear();
        w->bbNextClick();
        EXPECT_EQ(dialogs.messages(), QStringList{QString::fromUtf8(message)});
    }
    // Only row 1 is corrected. Row 0 still holds "Н" from the last pass, so the cycle ends with
    // the names "Н" and "Сколько".
    setCell(*w, "dxDBGridCicle2", 1, 2, QStringLiteral("Сколько"));
    w->bbNextClick();
    // A finished cycle leads back to the kind page, where the kind just used stays selected.
    EXPECT_EQ(pageShown(*w), 5);
    EXPECT_TRUE(child<QRadioButton>(*w, "rbGroup")->isChecked());
    // "Назад" from the first cycle's page and from its kind page.
    w->bbPriorClick();
    EXPECT_EQ(pageShown(*w), 7);
    w->bbPriorClick();
    EXPECT_EQ(pageShown(*w), 5);
    // The first Prior reopens the grouping page of cycle 1. The second leaves that cycle, which
    // takes the number back to 0.
    EXPECT_EQ(w->cycleNo, 0);
    w->bbNextClick();   // the grouping kind is preset
    ASSERT_EQ(pageShown(*w), 7);
    // The rows outlived the way back, so the names pass the check again without being typed a
    // second time.
    w->bbNextClick();

    // The next cycle sees the new names only.
    child<QRadioButton>(*w, "rbLogic")->setChecked(true);
    w->bbNextClick();
    EXPECT_EQ(w->cycleNo, 2);
    EXPECT_EQ(w->columnNames, QStringList({"Н", "Сколько"}));
    EXPECT_EQ(child<QLabel>(*w, "pnlTop")->text(), QStringLiteral("Шаг №8  Цикл повторений №2"));
}

// A logic cycle's grid shows its column titles whole ("Поле или значение"
// among them).
TEST_F(AdvReportWizard, LogicCycleShowsItsTitlesWhole)
{
    auto w = onAliases(QStringLiteral("Заголовки"));
    w->bbNextClick();
    child<QRadioButton>(*w, "rbLogic")->setChecked(true);
    w->bbNextClick();
    w->show();
    // A widget counts as visible only when its window is shown and its page is the current one, so
    // this also proves that the captions checked next are on screen.
    ASSERT_TRUE(child<QTableWidget>(*w, "dxDBGridCicle3")->isVisible());
    EXPECT_EQ(windowchecks::cutCaptions(w.get()), QStringList());
}

// checkOldStep: the kind chosen, the rows the cycle has, the answer.
TEST_F(AdvReportWizard, CheckOldStepAsksAndDrops)
{
    // A case reads as the kind asked for, which row lists get one row, the queued answer, the
    // expected return value, and how many rows are left. For example, {3, true, false, false, Yes,
    // true, 0, 0, 0} asks for kind 3 with one sum row; after Yes the call succeeds and the sum row
    // is gone.
    struct Case {
        int kind;
        bool sums, groups, logic;
        int answer;
        bool result;
        // Success does not have to mean empty lists: kind 1 with a group row returns true and
        // keeps that row, and kind 1 with a logic row returns true even with No queued.
        int sumsLeft, groupsLeft, logicLeft;
    } cases[] = {
        {1, false, true, false, Answer::Yes, true, 0, 1, 0},  {1, true, false, false, Answer::Yes, true, 0, 0, 0},
        {1, false, true, false, Answer::No, false, 0, 1, 0},  {2, false, true, false, Answer::Yes, true, 0, 1, 0},
        {2, false, false, true, Answer::Yes, true, 0, 0, 0},  {2, false, false, true, Answer::No, false, 0, 0, 1},
        {3, false, false, true, Answer::Yes, true, 0, 0, 0},  {3, true, false, false, Answer::Yes, true, 0, 0, 0},
        {3, true, false, false, Answer::No, false, 1, 0, 0},  {1, false, false, true, Answer::No, true, 0, 0, 1},
    };
    for (const Case& c : cases) {
        // checkOldStep changes the row lists and the cycle number, so a case gets a wizard of its
        // own.
        auto w = open();
        w->cycleNo = 1;
        if (c.sums)
            w->sumRows << AdvReportWizardDialog::SumRow{"s", 1, "a", "+", "b", "c"};
        if (c.groups)
            w->groupRows << AdvReportWizardDialog::GroupRow{"g", 1, "a", "Сумма", "n"};
        if (c.logic)
            w->logicRows << AdvReportWizardDialog::LogicRow{"l", 1, 1, "a", "=", "'1'", "", "И", false, "", ""};
        dialogs.clear();
        dialogs.queueResult(c.answer);
        EXPECT_EQ(w->checkOldStep(c.kind), c.result) << c.kind;
        // A refusal also takes the wizard back one cycle, here from 1 to 0.
        EXPECT_EQ(w->cycleNo, c.result ? 1 : 0);
        EXPECT_EQ(w->sumRows.size(), c.sumsLeft);
        EXPECT_EQ(w->groupRows.size(), c.groupsLeft);
        EXPECT_EQ(w->logicRows.size(), c.logicLeft);
    }
}

// A report of two cycles: preview, double click, save, reopen, save again.
TEST_F(AdvReportWizard, TwoCyclesPreviewSaveReopen)
{
    // Anna is put into a folder and Vera is not, so the double click below meets a contact without
    // one.
    conn.exec(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (1, %1)").arg(anna));
    auto w = onAliases(QStringLiteral("Два цикла"));
    w->bbNextClick();
    logicCycle(*w, QStringLiteral("'%1'").arg(anna));   // № > anna: boris and vera
    logicCycle(*w, QStringLiteral("'%1'").arg(boris));  // № > boris: vera
    w->bbShowClick();
    ASSERT_TRUE(w->lastPreview().ok) << w->lastPreview().error.toStdString();
    db::ResultModel* m = w->previewModel();
    ASSERT_EQ(m->rowCount(), 1);
    EXPECT_EQ(m->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("№"));
    // The second cycle works on the result of the first: Boris and Vera pass it, and only Vera
    // passes both.
    EXPECT_EQ(m->text(0, 0).toInt(), vera);

    // Vera is in no folder; a "№" that is no number leads nowhere either.
    auto* grid = child<QTableView>(*w, "DBGridResultat");
    // The handler works from the grid's current cell, so this must be set before it is called.
    grid->setCurrentIndex(m->index(0, 0));
    dialogs.clear();
    w->resultGridDoubleClicked();
    EXPECT_EQ(dialogs.messages(), QStringList{"Нет привязки к карточке."});

    dialogs.clear();
    ASSERT_TRUE(w->saveReport());
    EXPECT_EQ(dialogs.messages(), QStringList{"Отчет 'Два цикла' успешно сохранен."});
    // Saving a new report puts its id here; until then the wizard held 0. The id is copied because
    // "Сохр. как" changes the member later.
    const int id = w->openReportId;
    // Type 0 marks a report built in steps; a free SQL report is stored with type 1.
    EXPECT_EQ(scalar(QStringLiteral("select Type from AdvReport where id_advreport = %1").arg(id)).toInt(), 0);
    // The menu row's id is the report's id with the sign turned, so report 12 would be menu item
    // -12.
    EXPECT_EQ(scalar(QStringLiteral("select item from menu_item where id = %1").arg(-id)).toString(), QStringLiteral("Два цикла"));
    const QStringList rowsFirst = detail(id);
    // There is one condition from each of the two cycles. The "=" in the filter makes it match the
    // whole table name.
    EXPECT_EQ(rowsFirst.filter(QStringLiteral("AdvTable3=")), QStringList{"AdvTable3=2"});
    EXPECT_EQ(rowsFirst.filter(QStringLiteral("AdvTableField=")), QStringList{"AdvTableField=2"});

    // Reopened, renamed and saved again: the same rows, the menu row renamed.
    auto again = open(id);
    EXPECT_EQ(again->logicRows.size(), 2);
    EXPECT_EQ(again->aliasRows.size(), 2);
    child<QLineEdit>(*again, "edName")->setText(QStringLiteral("Два цикла, новый"));
    ASSERT_TRUE(again->saveReport());
    // A second save has to replace the detail rows. Adding to them would give "AdvTable3=4" here.
    EXPECT_EQ(detail(id), rowsFirst);
    EXPECT_EQ(scalar(QStringLiteral("select item from menu_item where id = %1").arg(-id)).toString(), QStringLiteral("Два цикла, новый"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from menu_item where id = %1").arg(-id)).toInt(), 1);
    again->bbShowClick();
    ASSERT_TRUE(again->lastPreview().ok);
    // The same single row comes out of the stored definition, so the save lost no condition that
    // matters to the result.
    EXPECT_EQ(again->previewModel()->rowCount(), 1);

    // "Сохр. как" under a new name makes a second report; the first stays.
    again->saveMode = 1;
    child<QLineEdit>(*again, "edName")->setText(QStringLiteral("Копия"));
    ASSERT_TRUE(again->saveReport());
    // The wizard now works on the copy, while id still names the first report and is used below to
    // see that its name did not change.
    EXPECT_NE(again->openReportId, id);
    EXPECT_EQ(detail(again->openReportId), rowsFirst);
    EXPECT_EQ(scalar(QStringLiteral("select name from AdvReport where id_advreport = %1").arg(id)).toString(), QStringLiteral("Два цикла, новый"));
}

// Table and field names are shown whole on the pages where they are chosen.
TEST_F(AdvReportWizard, NamesAreReadWhole)
{
    // A stored layout would bring back old column widths, so it is removed to let the wizard work
    // the widths out itself.
    for (const char* grid : {"GridBegin", "GridName"})
        Registry(QStringLiteral("frmAdvReport") + QLatin1String(grid)).deleteValue(QStringLiteral("Layout"));
    // The widest text of a column.
    auto widest = [](const QTableWidget* g, int col) {
        // Cells without an item are skipped, and a column without any text gives 0. The result is
        // the bare text width, so the column must be strictly wider to leave room around it.
        int w = 0;
        for (int r = 0; r < g->rowCount(); ++r)
            if (g->item(r, col))
                w = qMax(w, g->fontMetrics().horizontalAdvance(g->item(r, col)->text()));
        return w;
    };
    auto w = open();
    w->show();
    child<QLineEdit>(*w, "edName")->setText(QStringLiteral("Ширина"));
    w->bbNextClick();
    auto* tables = child<QTableWidget>(*w, "GridBegin");
    // Layout work may still be waiting in the event queue; the widths are read after it has run.
    QCoreApplication::processEvents();
    EXPECT_GT(tables->columnWidth(0), widest(tables, 0));
    tick(*w, QStringLiteral("Contacts"));
    tick(*w, QStringLiteral("historycontacts"));
    w->bbNextClick();
    auto* fields = child<QTableWidget>(*w, "GridName");
    QCoreApplication::processEvents();
    // The name columns are the ones compared; column 2 holds the tick for showing a field.
    for (int c : {0, 1})
        EXPECT_GT(fields->columnWidth(c), widest(fields, c)) << c;
}

// Choosing "Текст" in the value cell, as a user does after picking the field
// and the operator in the same row, keeps the field and the operator.
TEST_F(AdvReportWizard, ValueEntryKeepsTheRowTypedSoFar)
{
    auto w = onAliases(QStringLiteral("Значение"));
    w->bbNextClick();
    child<QRadioButton>(*w, "rbLogic")->setChecked(true);
    w->bbNextClick();
    w->addCycleRow();
    setCell(*w, "dxDBGridCicle3", 0, 0, QStringLiteral("№"));
    setCell(*w, "dxDBGridCicle3", 0, 1, QStringLiteral("содержит"));
    dialogs.clear();
    // The answer must be queued before the cell is set, because choosing the entry opens the input
    // box.
    dialogs.queueInput(QStringLiteral("iv"));
    setCell(*w, "dxDBGridCicle3", 0, 2, QStringLiteral("Текст"));   // the pick list's first entry
    // Lets work the edit has posted finish first, so the checks see the row in its final state.
    QCoreApplication::processEvents();
    auto* g = child<QTableWidget>(*w, "dxDBGridCicle3");
    // The cells are looked up again by position and not kept from before, so the check holds even
    // if the edit rebuilt the grid's items.
    EXPECT_EQ(g->item(0, 0)->text(), QStringLiteral("№"));
    EXPECT_EQ(g->item(0, 1)->text(), QStringLiteral("содержит"));
    // The typed text is stored as a quoted literal, and the entry "Текст" itself does not stay in
    // the cell.
    EXPECT_EQ(g->item(0, 2)->text(), QStringLiteral("'iv'"));
    ASSERT_EQ(w->logicRows.size(), 1);
    EXPECT_EQ(w->logicRows[0].field1, QStringLiteral("№"));
    EXPECT_EQ(w->logicRows[0].op, QStringLiteral("содержит"));
}

// The double click reads the contact from the "№" column: a text there
// leads nowhere.
TEST_F(AdvReportWizard, DoubleClickNeedsANumber)
{
    conn.exec(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (1, %1)").arg(anna));
    auto w = onAliases(QStringLiteral("Щелчок"));
    // The names are swapped on purpose: the contact's id is now called "Клиент" and the message is
    // called "№". The double click goes by the column's title, so it finds a message text where it
    // needs an id.
    setCell(*w, "dxDBGrid", 0, 2, QStringLiteral("Клиент"));
    setCell(*w, "dxDBGrid", 1, 2, QStringLiteral("№"));
    w->bbNextClick();
    w->bbShowClick();
    ASSERT_TRUE(w->lastPreview().ok) << w->lastPreview().error.toStdString();
    auto* grid = child<QTableView>(*w, "DBGridResultat");
    grid->setCurrentIndex(w->previewModel()->index(0, 0));
    dialogs.clear();
    w->resultGridDoubleClicked();
    EXPECT_EQ(dialogs.messages(), QStringList{"Нет привязки к карточке."});
}

// Saves a hand-written statement as a report, runs it, fails to replace it, replaces it from
// another connection, and finally tries a second report under its name.
TEST_F(AdvReportWizard, FreeSqlReports)
{
    auto w = open();
    child<QLineEdit>(*w, "edName")->setText(QStringLiteral("Свободный"));
    w->bbNextClick();
    // Choosing free SQL opens page 9 at once, without Next.
    child<QRadioButton>(*w, "rbSQLValue")->click();
    EXPECT_EQ(pageShown(*w), 9);
    // The statement is awkward on purpose: the parameter is in capitals, one string looks like a
    // dollar quote, another contains the parameter's name as plain text, and a comment without a
    // line end would swallow anything appended to it.
    child<QPlainTextEdit>(*w, "memoSQL")->setPlainText(
        QStringLiteral("select edit1 as \"Имя\" from Contacts\nwhere num1 > @P1 and '$xr$' <> '@p1' -- конец"));
    // The name is cleaned on saving: " p 1" loses its spaces and gains the sign, giving "@p1", and
    // the type's caption becomes "int".
    w->params << AdvReportWizardDialog::ParamRow{QStringLiteral(" p 1"), QStringLiteral("Больше"), QStringLiteral("целое число"), {}};
    w->silentSave = true;   // the save "Просмотр" makes before it runs the report
    ASSERT_TRUE(w->saveSqlReport());
    w->silentSave = false;
    const int id = w->sqlReportId;
    ASSERT_GT(id, 0);
    EXPECT_EQ(scalar(QStringLiteral("select Par || '|' || ParType from AdvParSql where id_advreport = %1").arg(id)).toString(),
              QStringLiteral("@p1|int"));
    EXPECT_EQ(scalar(QStringLiteral("select Type from AdvReport where id_advreport = %1").arg(id)).toInt(), 1);
    const QString xp = scalar(QStringLiteral("select NameXP from AdvReport where id_advreport = %1").arg(id)).toString();
    // The stored name is "xr" followed by 32 capital hexadecimal digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^xr[0-9A-F]{32}$")).match(xp).hasMatch()) << xp.toStdString();
    // The function runs with its parameter bound.
    db::Query run(*second, QStringLiteral("exec %1 6").arg(xp));
    run.open();
    EXPECT_EQ(run.recordCount(), 2);

    // A statement that does not parse: the message, and the previous definition stays whole.
    child<QPlainTextEdit>(*w, "memoSQL")->setPlainText(QStringLiteral("selec oops"));
    dialogs.clear();
    EXPECT_FALSE(w->saveSqlReport());
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].startsWith(QStringLiteral("Не могу создать хранимую процедуру для отчета.")));
    // The text is stored as bytes and has to be decoded. Finding @P1 in it shows that the failed
    // save did not overwrite the earlier statement.
    EXPECT_TRUE(scalar(QStringLiteral("select convert_from(SQLValue, 'UTF8') from AdvTable4 where id_advreport = %1").arg(id))
                    .toString().contains(QStringLiteral("@P1")));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AdvParSql where id_advreport = %1").arg(id)).toInt(), 1);

    // Another login saves it again; another report of that name is refused.
    auto other = open(id, second.get());
    ASSERT_TRUE(other->rbSQLValueChecked());
    child<QPlainTextEdit>(*other, "memoSQL")->setPlainText(QStringLiteral("select 1 as x where @p1 > 0"));
    ASSERT_TRUE(other->saveSqlReport());
    // Still one row, so saving again replaces the stored text. The function keeps its name as
    // well: the call below uses the old one and gets the single row of the new statement.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AdvTable4 where id_advreport = %1").arg(id)).toInt(), 1);
    db::Query again(*first, QStringLiteral("exec %1 1").arg(xp));
    again.open();
    EXPECT_EQ(again.recordCount(), 1);
    auto clash = open();
    child<QLineEdit>(*clash, "edName")->setText(QStringLiteral("свободный"));
    dialogs.clear();
    // The save is called without Next on the name page, so it has to check the name itself, and it
    // ignores case as that page does.
    EXPECT_FALSE(clash->saveSqlReport());
    EXPECT_EQ(dialogs.messages(), QStringList{"Отчет с таким именем уже существует."});
}
