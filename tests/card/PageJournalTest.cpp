/*
 * Drives the page journal window and the contact picker through their own widgets and compares
 * what they show with what the database holds. The fixture builds a page with eight typed columns
 * and one contact in folder 1; tests add rows by SQL, open the journal, then type, click or
 * double-click. Two replaceable hooks, PageJournalWindow::runDialog and pagefiles::fileChooser,
 * stand in for modal dialogs, while `dialogs` records messages and supplies queued answers. Hooks,
 * single-instance windows and registry settings are shared state, so SetUp and TearDown reset them
 * around the tests. Data must be in place before the window opens or reloads, because the checks
 * compare its loaded rows.
 */
#include "tests/card/CardFixture.h"

#include "card/PageFiles.h"
#include "card/PageJournalWindow.h"
#include "card/ContactPickerDialog.h"
#include "guides/LongTextEditorDialog.h"
#include "guides/PageGuidePickerDialog.h"
#include "guides/DateEntryDialog.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/TreeList.h"
#include "shell/Session.h"
#include "shell/MainWindow.h"
#include "tests/support/Waits.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

namespace {

// Sees the files the desktop would open.
class JournalUrlCatcher : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by the slot name given as a string, so the class needs Q_OBJECT and a
    // slot called exactly "open"; a rename would still compile.
    JournalUrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // Qt keeps a plain pointer to the handler, so it has to be withdrawn before this object dies,
    // or a later openUrl would call into a destroyed object.
    ~JournalUrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// Columns of the test page: 1 text, 2 int, 3 float, 4 date, 5 long text,
// 6 file, 7 guide, 8 nomenclature item (no journal column).
constexpr const char* kJournPage = "PageForCont1";

// Goes through the cell editor as a user would. Returns false when the cell has no in-place editor
// or the editor is not a line edit; otherwise the result is that of the commit.
bool typeIntoJournalCell(GridView* grid, int sourceRow, int column, const QString& text)
{
    if (!grid->editCell(sourceRow, column))
        return false;
    auto* edit = qobject_cast<QLineEdit*>(grid->cellEditor());
    if (!edit)
        return false;
    // Replaces the whole content, so an empty text empties the cell rather than leaving the old
    // value.
    edit->setText(text);
    return grid->commitCellEditor();
}

// Searches the descendants recursively and returns null unless both the object name and the type W
// match, so the names used in the tests must equal the window's object names.
template <typename W>
W* child(QWidget* w, const char* name)
{
    return w->findChild<W*>(QLatin1String(name));
}

} // namespace

// Holds the ids of a fresh page and contact for each test, with helpers that act on the window
// (focus, setPeriod) and helpers that read the tables past it (cell, scalar, pageHistory).
// Comparing the two sides is how a test tells a stored change from one that is merely displayed.
class PageJournal : public CardTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the statements below already need the database
        // connection.
        CardTest::SetUp();
        // Registry settings are not part of the test data and could survive an earlier test; the
        // period test, for one, expects the default begin date at its first opening.
        Registry().deleteKey(QStringLiteral("frmPageJourn"));
        Registry().deleteKey(QStringLiteral("frmProjectsCont"));
        // The types and the guide go in before makePage, whose columns 5, 6 and 7 name them.
        run(QStringLiteral("insert into field_type (Field_Type_Sql, Field_Type_Name) values ('text', 'текст'), "
                           "('image', 'картинка'), ('1', 'справочник')"));
        run(QStringLiteral("insert into Field_Name (Field, Field_Name, Guide) values ('vid', 'Виды', 1)"));
        page = makePage(QStringLiteral("PageForCont1"), QStringLiteral("Заказы"));
        // The administrators' folder rights, as the main window's start writes them.
        run(QStringLiteral("insert into tTreeDen (id_role, id_tree, Den) select 1, id_tree, 1 from tree"));
        // The contact gets no field values, which is why the tests see it as "№ N" until one of
        // them gives it a name.
        contact = addContact({});
        // The link to folder 1 is what makes the contact appear when a test calls selectFolder(1)
        // in the picker.
        run(QStringLiteral("insert into linkstreecontacts (id_tree, id_contacts) values (1, %1)").arg(contact));
        PageJournalWindow::runDialog = [](QDialog* d) { return d->exec(); };
    }
    void TearDown() override
    {
        // Deleting null does nothing, so this also holds for tests that never opened a window. The
        // windows go before the base class tears down what they work on.
        delete PageJournalWindow::instance();
        delete ContactPickerDialog::instance();
        // Tests install lambdas that capture their locals by reference. Those locals are gone by
        // now, so both hooks must be replaced before anything calls them again.
        PageJournalWindow::runDialog = [](QDialog* d) { return d->exec(); };
        pagefiles::fileChooser = [](QWidget* parent, const QString& caption) {
            return QFileDialog::getOpenFileName(parent, caption);
        };
        CardTest::TearDown();
    }

    // Creates the page and its eight columns through server functions and returns the page's id,
    // looked up by name. Names and captions are pasted into the SQL text, so they must not contain
    // apostrophes.
    int makePage(const QString& name, const QString& caption)
    {
        run(QStringLiteral("select Insert_New_Page('%1', '%2', 0, 1, 1)").arg(name, caption));
        // Field name, caption, type and guide for each column; only column 7 has a guide. The
        // Cyrillic parts need fromUtf8 below, while the field names are plain digits.
        const char* columns[][4] = {{"1", "Имя", "строка", ""},          {"2", "Штук", "целое число", ""},
                                    {"3", "Сумма", "дробное число", ""}, {"4", "Срок", "дата", ""},
                                    {"5", "Описание", "текст", ""},      {"6", "Файл", "картинка", ""},
                                    {"7", "Вид", "справочник", "Виды"},  {"8", "Товар", "номенклатура", ""}};
        for (const auto& c : columns)
            run(QStringLiteral("select INSERT_PAGE_COLUMN('%1', '%2', '%3', '%4', '%5')")
                    .arg(QLatin1String(c[0]), QString::fromUtf8(c[1]), name, QString::fromUtf8(c[2]),
                         QString::fromUtf8(c[3])));
        db::Query q(conn, QStringLiteral("select id from pagename where name = :@n"));
        q.setParam(QStringLiteral("n"), name);
        q.open();
        return q.fieldByName(QStringLiteral("id")).toInt();
    }

    // A page row of `who` recorded `daysAgo` days ago.
    qint64 addRow(int who, int daysAgo = 0, const QString& text = QString())
    {
        // Dates the row by the server's clock at the present time of day, moved back by whole
        // days. The statement returns the new id, so it is opened like a select.
        db::Query q(conn, QStringLiteral("insert into pageforcont1 (id_contacts, id_user, daterecord, \"1\") "
                                         "values (:@c, 1, getdate() - make_interval(days => :@d), :@t) returning id"));
        // A `who` of 0 stores NULL, which gives a row that belongs to no contact.
        q.setParam(QStringLiteral("c"), who > 0 ? QVariant(who) : QVariant());
        q.setParam(QStringLiteral("d"), daysAgo);
        // An empty text is stored as NULL, not as an empty string.
        q.setParam(QStringLiteral("t"), text.isEmpty() ? QVariant() : QVariant(text));
        q.open();
        return q.fieldByName(QStringLiteral("id")).toLongLong();
    }
    // Reads the value from the table rather than from the grid. The table is fixed to
    // PageForCont1, so rows of a second page cannot be checked with it.
    QVariant cell(qint64 id, const QString& column)
    {
        return pagecell::storedValue(conn, QString::fromLatin1(kJournPage), column, id);
    }
    // Gives the first field of the first row, or an invalid QVariant when there is none, which
    // toInt turns into 0. It also serves for inserts with a returning clause.
    QVariant scalar(const QString& sql)
    {
        db::Query q(conn, sql);
        q.open();
        return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().at(0));
    }
    // The page history as "Field: old -> new @contact" lines, oldest first.
    QStringList pageHistory()
    {
        // A NULL reads as an empty text here, so a cleared value leaves two spaces in a row:
        // "id_contacts: № 5 ->  @5".
        QStringList out;
        db::Query q(conn, QStringLiteral("select Field, OldValue, NewValue, id_contacts from Shadowing_Page order by id"));
        q.open();
        for (; !q.eof(); q.next())
            out << QStringLiteral("%1: %2 -> %3 @%4")
                       .arg(q.fieldByName(QStringLiteral("Field")).toString(),
                            q.fieldByName(QStringLiteral("OldValue")).toString(),
                            q.fieldByName(QStringLiteral("NewValue")).toString(),
                            q.fieldByName(QStringLiteral("id_contacts")).toString());
        return out;
    }
    // A pageId of 0 stands for the fixture's page. Pending events are processed before returning
    // so that queued work is done when the checks start.
    PageJournalWindow* openJournal(int pageId = 0)
    {
        PageJournalWindow* j = PageJournalWindow::openWindow(pageId ? pageId : page);
        QApplication::processEvents();
        return j;
    }
    // Takes the data field ("1", "PPZ"), not the grid's own column name ("_1_", "_PPZ_"). Returns
    // -1 when the page shows no such column.
    int gridColumn(PageJournalWindow* j, const QString& dataField)
    {
        const PageColumn* c = j->column(dataField);
        return c ? c->gridColumn : -1;
    }
    // Lists the ids in the order of the loaded rows, so comparing the list checks the sorting as
    // well as the selection.
    QList<qint64> shownIds(PageJournalWindow* j)
    {
        QList<qint64> ids;
        for (int r = 0; r < j->rows()->rowCount(); ++r)
            ids << j->cellValue(r, QStringLiteral("id")).toLongLong();
        return ids;
    }
    // Selects the row first and then moves sideways to the column, because double-click and the
    // tool buttons act on the focused cell. A failing ASSERT leaves only this helper, not the
    // calling test.
    void focus(PageJournalWindow* j, qint64 id, const QString& dataField)
    {
        ASSERT_TRUE(j->setCurrentRowId(id));
        QTreeView* v = j->grid()->view();
        // The current index's parent is passed on so that the position stays right if the row is
        // nested in the tree view.
        const QModelIndex at = v->model()->index(v->currentIndex().row(), gridColumn(j, dataField),
                                                 v->currentIndex().parent());
        v->setCurrentIndex(at);
        ASSERT_EQ(j->grid()->focusedColumn(), gridColumn(j, dataField));
    }
    // Both texts must be in place before the click, since the button applies them together.
    void setPeriod(PageJournalWindow* j, const QString& begin, const QString& end)
    {
        child<QLineEdit>(j, "jvDeBegin")->setText(begin);
        child<QLineEdit>(j, "jvDeEnd")->setText(end);
        child<QPushButton>(j, "bbSave")->click();
    }

    int page = 0;
    int contact = 0;
};

// The period: newest first, the end day excluded; begin equal to end shows
// nothing without a word; begin after end keeps the rows and says so;
// unreadable texts fall back to the defaults; the period applied comes back.
TEST_F(PageJournal, PeriodOfRecordDates)
{
    // Ten, two and zero days ago: with a limit five days back, the first row falls outside the
    // period and the second inside.
    const qint64 old = addRow(contact, 10), recent = addRow(contact, 2), today = addRow(contact, 0);
    PageJournalWindow* j = openJournal();
    EXPECT_EQ(child<QLineEdit>(j, "jvDeBegin")->text(), QStringLiteral("01.01.2000"));
    // The end day is excluded, so the default end has to be tomorrow for today's rows to show.
    EXPECT_EQ(child<QLineEdit>(j, "jvDeEnd")->text(), QDate::currentDate().addDays(1).toString("dd.MM.yyyy"));
    EXPECT_EQ(shownIds(j), (QList<qint64>{today, recent, old}));
    EXPECT_EQ(child<QLabel>(j, "pnlTop")->text(), QStringLiteral("Закладка: Заказы"));

    // Five days ago. With `t` as the end, the period runs from that day up to but not including
    // today, which admits only `recent`.
    const QString d = [](int days) { return QDate::currentDate().addDays(-days).toString("dd.MM.yyyy"); }(5);
    const QString t = QDate::currentDate().toString("dd.MM.yyyy");
    // The cases run in order on one window and the third depends on the second: t..t empties the
    // list, and the refused t..d then keeps that empty list. The fourth gives a day that does not
    // exist and a blank date mask, so both ends fall back and the three rows return.
    struct Case {
        QString begin, end;
        QList<qint64> rows;
        QStringList messages;
    } cases[] = {
        {d, t, {recent}, {}},                                             // today excluded
        {t, t, {}, {}},                                                   // equal: nothing, no message
        {t, d, {}, {QStringLiteral("Дата начала должна быть меньше даты окончания. ")}},   // rows kept
        {QStringLiteral("31.02.2020"), QStringLiteral("  .  .    "), {today, recent, old}, {}},   // defaults
    };
    for (const Case& c : cases) {
        // Messages pile up across cases, so the list is emptied to compare only those of the
        // current one.
        dialogs.clear();
        setPeriod(j, c.begin, c.end);
        EXPECT_EQ(shownIds(j), c.rows) << c.begin.toStdString() << " " << c.end.toStdString();
        EXPECT_EQ(dialogs.messages(), c.messages) << c.begin.toStdString();
    }
    // The unreadable text is also replaced in the edit itself, not just ignored in the filter.
    EXPECT_EQ(child<QLineEdit>(j, "jvDeBegin")->text(), QStringLiteral("01.01.2000"));

    setPeriod(j, d, t);
    child<QPushButton>(j, "bbNone")->click();
    QApplication::processEvents();
    // The old window must really be gone; otherwise the dates checked below could simply be the
    // ones still standing in its edits.
    ASSERT_EQ(PageJournalWindow::instance(), nullptr);
    j = openJournal();
    EXPECT_EQ(child<QLineEdit>(j, "jvDeBegin")->text(), d);
    EXPECT_EQ(child<QLineEdit>(j, "jvDeEnd")->text(), t);
    EXPECT_EQ(shownIds(j), QList<qint64>{recent});
}

// Columns by the page's types: the file column with its name column, the
// contact column last, no column for a nomenclature item; an auto-calculated
// column is coloured and never edited in place.
TEST_F(PageJournal, ColumnsFollowTheTypes)
{
    run("update pagefield set AutoCalculateField = 1 where pagename = 'PageForCont1' and field = '3'");
    // The style hook below is asked about source row 0, so one row has to exist.
    addRow(contact);
    PageJournalWindow* j = openJournal();
    QStringList names;
    for (int c = 0; c < j->grid()->sourceModel()->columnCount(); ++c)
        names << j->grid()->columnName(c);
    // Eight page columns give nine here: column 8 is left out, the file column brings a second one
    // for the name, and the contact column is added.
    EXPECT_EQ(names, QStringList({"_1_", "_2_", "_3_", "_4_", "_5_", "_6_", "_6files_", "_7_", "_PPZ_"}));
    // Column 3 has no editor only because it was marked auto-calculated above; the in-place test
    // types into it. The others without one are set through dialogs opened by double-click.
    const struct {
        const char* field;
        GridEditorKind editor;
    } editors[] = {{"1", GridEditorKind::Text},  {"2", GridEditorKind::Integer}, {"3", GridEditorKind::None},
                   {"4", GridEditorKind::None},  {"5", GridEditorKind::None},    {"6", GridEditorKind::None},
                   {"7", GridEditorKind::None},  {"PPZ", GridEditorKind::None}};
    for (const auto& e : editors)
        EXPECT_EQ(j->grid()->columnEditor(gridColumn(j, e.field)), e.editor) << e.field;
    // The hook is called directly with a hand-made cell, so the colour can be checked without
    // painting the grid.
    GridView::CellStyle style;
    style.sourceRow = 0;
    style.column = gridColumn(j, "3");
    j->grid()->cellStyleHook()(style);
    EXPECT_EQ(style.background, QColor(233, 233, 237));
}

// In-place edits store what was typed: text as typed (apostrophes too),
// numbers only when they are numbers, an emptied number as NULL; nothing
// else runs and no history row is written.
TEST_F(PageJournal, InPlaceEditsStoreTypedValues)
{
    const qint64 id = addRow(contact);
    // Starts from real numbers so that a refused input can be told from a cleared one: the first
    // would leave 5, the second NULL.
    run(QStringLiteral("update pageforcont1 set \"2\" = 5, \"3\" = 1.5 where id = %1").arg(id));
    PageJournalWindow* j = openJournal();
    // The cases share one row and build on each other. Column 2 goes from 5, kept when the
    // non-number is refused, to NULL and then 42; column 3 goes from 1.5 to 2.5, typed with a
    // comma, and then to NULL.
    const struct {
        const char* field;
        QString typed;
        QVariant stored;
    } cases[] = {
        {"1", QStringLiteral("O'Brien's"), QStringLiteral("O'Brien's")},
        {"2", QStringLiteral("1; delete from pageforcont1"), 5},
        {"3", QStringLiteral("2,5"), 2.5},
        {"2", QString(), QVariant()},
        {"3", QString(), QVariant()},
        {"2", QStringLiteral("42"), 42},
    };
    for (const auto& c : cases) {
        const int row = j->rows()->rowCount() ? 0 : -1;
        ASSERT_EQ(row, 0);
        // The result is ignored on purpose, because some inputs are meant to be refused; the
        // stored value decides.
        typeIntoJournalCell(j->grid(), row, gridColumn(j, c.field), c.typed);
        const QVariant now = cell(id, c.field);
        // NULL is compared separately, since as text it would equal an empty string. The values
        // are compared as text because the column's type may differ from the literal's.
        EXPECT_EQ(now.isNull(), c.stored.isNull()) << c.typed.toStdString();
        if (!c.stored.isNull()) {
            EXPECT_EQ(now.toString(), c.stored.toString()) << c.typed.toStdString();
        }
    }
    // The row is still there, so the typed "delete" was treated as cell text and not run as SQL.
    EXPECT_EQ(scalar("select count(*) from pageforcont1").toInt(), 1);
    EXPECT_EQ(pageHistory(), QStringList());
}

// A guide cell needs the row's contact; with one the journal's guide window
// opens on the page row, its guide, the stored value and the contact.
TEST_F(PageJournal, GuideCellNeedsTheContact)
{
    const qint64 orphan = addRow(0);
    const qint64 owned = addRow(contact);
    run(QStringLiteral("update pageforcont1 set \"7\" = '12' where id = %1").arg(owned));
    QList<QStringList> asked;
    // Notes what the guide dialog was given and rejects it without showing it, so nothing is
    // chosen or stored. A dialog of another type is rejected unrecorded.
    PageJournalWindow::runDialog = [&](QDialog* d) {
        if (auto* g = qobject_cast<PageGuidePickerDialog*>(d))
            asked << QStringList{d->objectName(), g->pageTable, g->pageField, g->columnGuideName, g->guideKeyField,
                                 QString::number(g->currentValueId), QString::number(g->writtenRowId),
                                 QString::number(g->targetContactId)};
        return int(QDialog::Rejected);
    };
    PageJournalWindow* j = openJournal();
    focus(j, orphan, "7");
    dialogs.clear();
    j->curDbGridDblClick();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Вы не установили контакт для данной записи.")});
    // The missing contact is noticed before the guide dialog is run, not after a choice has been
    // made.
    EXPECT_TRUE(asked.isEmpty());

    focus(j, owned, "7");
    dialogs.clear();
    j->curDbGridDblClick();
    EXPECT_TRUE(dialogs.messages().isEmpty());
    ASSERT_EQ(asked.size(), 1);
    // "vid" comes from the Field_Name row that SetUp inserts for the guide "Виды", and 12 is the
    // stored cell text read as a number.
    EXPECT_EQ(asked[0], (QStringList{"frmPageJournGuide", kJournPage, "7", QStringLiteral("Виды"), "vid", "12",
                                     QString::number(owned), QString::number(contact)}));
}

// The contact cell: the picker's choice is stored and shown; clearing the
// cell unlinks the row, writes a history row with the old contact's text,
// and the row then shows on every contact's card.
TEST_F(PageJournal, ContactCellChosenAndCleared)
{
    const qint64 id = addRow(0);
    // Plays the user inside the picker: opens a folder, takes the first contact and presses save.
    // The picker is shown first because showing it resets the previous choice; its result then
    // goes back to the journal as exec would return it.
    PageJournalWindow::runDialog = [&](QDialog* d) {
        auto* picker = qobject_cast<ContactPickerDialog*>(d);
        if (!picker)
            return int(QDialog::Rejected);
        picker->show();
        EXPECT_TRUE(picker->selectFolder(1));
        picker->grid()->setCurrentSourceRow(0);
        child<QPushButton>(picker, "bbSave")->click();
        return picker->result();
    };
    PageJournalWindow* j = openJournal();
    focus(j, id, "PPZ");
    j->curDbGridDblClick();
    EXPECT_EQ(cell(id, "id_contacts").toInt(), contact);
    // The contact column holds the displayed name, while "PIC" carries the contact's id for the
    // same row.
    EXPECT_EQ(j->cellValue(0, "PPZ").toString(), QStringLiteral("№ %1").arg(contact));
    EXPECT_EQ(j->cellValue(0, "PIC").toInt(), contact);

    // The clear button works on the focused cell, so the contact cell is focused again before the
    // click.
    focus(j, id, "PPZ");
    child<QToolButton>(j, "tbClear")->click();
    EXPECT_TRUE(cell(id, "id_contacts").isNull());
    EXPECT_EQ(pageHistory(), QStringList{QStringLiteral("id_contacts: № %1 ->  @%1").arg(contact)});
    // This contact is created after the row was unlinked and was never tied to it, so finding the
    // row on its card shows that rows without a contact appear there too.
    const int other = addContact({});
    db::Query card(conn, QStringLiteral("exec SELECT_PAGES 'PageForCont1', :@c"));
    card.setParam(QStringLiteral("c"), other);
    card.open();
    ASSERT_EQ(card.recordCount(), 1);
    EXPECT_EQ(card.fieldByName(QStringLiteral("id")).toLongLong(), id);
}

// The contact column names each row's contact as every list does: the
// user's naming field before his title field, else the first text field, a
// guide field by its text, "№ N" for a contact with nothing there.
TEST_F(PageJournal, ContactColumnFollowsTheOneTitleRule)
{
    // The order matters: Nick is added first and so is the first text field, which the case with
    // nothing chosen relies on. City is a guide field, and the contact below stores the id of its
    // MultiGuide row.
    addField(QStringLiteral("Nick"), QStringLiteral("varchar(250)"), QStringLiteral("Прозвище"));
    addField(QStringLiteral("Edit1"), QStringLiteral("varchar(250)"), QStringLiteral("Имя"));
    addField(QStringLiteral("City"), QStringLiteral("varchar(250)"), QStringLiteral("Город"), true);
    const int moscow = scalar(QStringLiteral("insert into MultiGuide (FieldName, Value) values ('City', 'Москва') returning id")).toInt();
    const int masha = addContact({{QStringLiteral("Nick"), QStringLiteral("Маша")}, {QStringLiteral("Edit1"), QStringLiteral("Мария")},
                                  {QStringLiteral("City"), QString::number(moscow)}});
    // The dates fix the order: the unnamed contact's row from today is row 0 and the named one
    // from yesterday is row 1.
    const qint64 named = addRow(masha, 1), unnamed = addRow(contact, 0);
    signInAs(MainWindow::instance()->mainADOConnection, 1);
    // The same contact gives three names: "Маша" from the first text field, "Мария" once a title
    // field is set, and "Москва" once a naming field is set as well. The last is the guide's text
    // rather than the id stored in the contact.
    const struct {
        const char* what;
        const char* setup;
        QString shown;
    } cases[] = {
        {"nothing chosen", "", QStringLiteral("Маша")},
        {"the title field", "insert into Field_AppearName (id_user, field_name_eng) values (1, 'Edit1')", QStringLiteral("Мария")},
        {"the naming field before the title field",
         "insert into Field_AppearName (id_user, field_name_eng) values (1, 'Edit1');"
         "insert into FieldNameUniqueContacts (id_user, FieldNameEng) values (1, 'City')",
         QStringLiteral("Москва")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Both choices are wiped for each case so that one case's settings do not leak into the
        // next.
        run(QStringLiteral("delete from Field_AppearName; delete from FieldNameUniqueContacts"));
        if (*k.setup)
            run(QString::fromUtf8(k.setup));
        // An open journal would be handed back by openWindow, so it is deleted to make the next
        // one start with the new settings.
        delete PageJournalWindow::instance();
        PageJournalWindow* j = openJournal();
        ASSERT_EQ(shownIds(j), (QList<qint64>{unnamed, named}));
        EXPECT_EQ(j->cellValue(1, "PPZ").toString(), k.shown);
        EXPECT_EQ(j->cellValue(0, "PPZ").toString(), QStringLiteral("№ %1").arg(contact));
    }
}

// Files: 5 MiB are stored under the name without its folders, one byte more
// is refused with both lines; opening writes into a fresh temporary folder.
TEST_F(PageJournal, FilesAttachedAndOpened)
{
    const qint64 id = addRow(contact);
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("sub"));
    const QString fits = dir.filePath("sub/отчёт.bin"), over = dir.filePath("sub/big.bin");
    // One file exactly at the limit and one a single byte over it. Each QFile is closed at the end
    // of its round, so the content is on disk before the journal reads it.
    for (const auto& [path, size] : {std::pair{fits, pagefiles::maxFileSize}, std::pair{over, pagefiles::maxFileSize + 1}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    }
    PageJournalWindow* j = openJournal();
    QString chosen;
    // Captures `chosen` by reference, so assigning the variable later changes the next answer
    // without installing the hook again.
    pagefiles::fileChooser = [&](QWidget*, const QString&) { return chosen; };

    // The oversized file is tried while the cell is still empty, so a NULL afterwards shows that
    // nothing was written.
    chosen = over;
    focus(j, id, "6");
    dialogs.clear();
    j->curDbGridDblClick();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Данный файл превышает допустимый размер и не будет "
                                                             "сохранен.\nПрикрепленный  файл не должен превышать размер - 5 Мб")});
    EXPECT_TRUE(cell(id, "6").isNull());

    chosen = fits;
    focus(j, id, "6");
    j->curDbGridDblClick();
    EXPECT_EQ(cell(id, "6").toByteArray().size(), pagefiles::maxFileSize);
    // The file was picked from the folder "sub", yet only its last path part is kept as the name.
    EXPECT_EQ(j->cellValue(0, "6files").toString(), QStringLiteral("отчёт.bin"));

    JournalUrlCatcher opened;
    // The answer is queued before the double-click because the question is asked, and must be
    // answered, inside that call.
    dialogs.queueResult(Answer::Yes);
    focus(j, id, "6files");
    j->curDbGridDblClick();
    ASSERT_EQ(opened.urls.size(), 1);
    const QFileInfo file(opened.urls[0].toLocalFile());
    EXPECT_EQ(file.fileName(), QStringLiteral("отчёт.bin"));
    EXPECT_EQ(file.size(), pagefiles::maxFileSize);
    // The copy must lie below the temporary folder but not directly in it, because the clean-up
    // below removes the file's whole parent folder.
    EXPECT_TRUE(file.absolutePath().startsWith(QStandardPaths::writableLocation(QStandardPaths::TempLocation)));
    EXPECT_NE(file.absolutePath(), QStandardPaths::writableLocation(QStandardPaths::TempLocation));
    QDir(file.absolutePath()).removeRecursively();
}

// A read-only page: nothing is edited in place and the long-text editor is
// read-only, while dates and files are still set.
TEST_F(PageJournal, ReadOnlyPageKeepsTheActions)
{
    // Together the two statements set the flag in either case: the update covers existing rights
    // rows for the page, and the insert adds one for role 1 only when there is none.
    run(QStringLiteral("update tUserPage set OnlyRead = 1 where id_page = %1").arg(page));
    run(QStringLiteral("insert into tUserPage (id_role, id_page, OnlyRead) select 1, %1, 1 "
                       "where not exists (select 1 from tUserPage where id_page = %1)").arg(page));
    const qint64 id = addRow(contact);
    PageJournalWindow* j = openJournal();
    ASSERT_TRUE(j->readOnlyPage);
    for (const PageColumn& c : j->columns())
        EXPECT_EQ(j->grid()->columnEditor(c.gridColumn), GridEditorKind::None) << c.dataField.toStdString();
    EXPECT_FALSE(j->grid()->editCell(0, gridColumn(j, "1")));

    bool memoReadOnly = false;
    // Answers by kind of dialog: a long-text editor only has its read-only state noted and is
    // rejected, while the date dialog is filled in and saved.
    PageJournalWindow::runDialog = [&](QDialog* d) {
        d->show();
        if (auto* memo = d->findChild<QPlainTextEdit*>("Memo"))
            memoReadOnly = memo->isReadOnly();
        if (auto* date = qobject_cast<DateEntryDialog*>(d)) {
            // A child of a hidden window never counts as visible, so this check means something
            // only because the dialog was shown above.
            EXPECT_FALSE(child<QWidget>(d, "pnlG")->isVisible());
            date->dateEdit()->setText("15.03.2024");
            child<QPushButton>(d, "bbSave")->click();
        } else {
            d->reject();
        }
        return d->result();
    };
    focus(j, id, "5");
    j->curDbGridDblClick();
    EXPECT_TRUE(memoReadOnly);

    focus(j, id, "4");
    j->curDbGridDblClick();
    EXPECT_EQ(cell(id, "4").toDate(), QDate(2024, 3, 15));
    // A date set through the dialog leaves a history row, with an empty old value here; in-place
    // edits leave none.
    EXPECT_EQ(pageHistory(), QStringList{QStringLiteral("4:  -> 15.03.2024 @%1").arg(contact)});

    QTemporaryDir dir;
    QFile f(dir.filePath("a.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc");
    // Closing flushes the three bytes to disk before the journal reads the file; fileName still
    // returns the path afterwards.
    f.close();
    pagefiles::fileChooser = [&](QWidget*, const QString&) { return f.fileName(); };
    focus(j, id, "6");
    j->curDbGridDblClick();
    EXPECT_EQ(cell(id, "6").toByteArray(), QByteArray("abc"));
}

// Rows added and deleted through the tool bar, with their history rows; the
// grid's own keys change nothing stored, and reopening shows the stored rows.
TEST_F(PageJournal, RowsAddedAndDeleted)
{
    const qint64 first = addRow(contact);
    PageJournalWindow* j = openJournal();
    child<QToolButton>(j, "tbAddHistory")->click();
    // Ids grow with each insert, so the highest one belongs to the row the button just added.
    const qint64 added = scalar("select max(id) from pageforcont1").toLongLong();
    ASSERT_GT(added, first);
    EXPECT_EQ(j->currentRowId(), added);
    // The added row has no contact yet, so the value reads as 0, and its history line below ends
    // in "@0".
    EXPECT_EQ(cell(added, "id_contacts").toInt(), 0);

    // The same deletion is tried twice: "No" must leave both rows, "Yes" must remove only the
    // focused one. The row is focused before each click because the button acts on the current
    // row.
    dialogs.queueResult(Answer::No);
    focus(j, first, "1");
    child<QToolButton>(j, "tbDeleteHistory")->click();
    EXPECT_EQ(scalar("select count(*) from pageforcont1").toInt(), 2);
    dialogs.queueResult(Answer::Yes);
    focus(j, first, "1");
    child<QToolButton>(j, "tbDeleteHistory")->click();
    EXPECT_EQ(shownIds(j), QList<qint64>{added});
    // Adding and deleting a row are both recorded under field "0"; the deletion keeps the id of
    // the contact the row belonged to.
    EXPECT_EQ(pageHistory(), QStringList({QStringLiteral("0:  -> New String @0"),
                                          QStringLiteral("0:  -> Delete String @%1").arg(contact)}));

    for (int key : {Qt::Key_Insert, Qt::Key_Delete}) {
        QKeyEvent press(QEvent::KeyPress, key, key == Qt::Key_Delete ? Qt::ControlModifier : Qt::NoModifier);
        // sendEvent delivers the key at once, so the row count can be checked right after the
        // loop.
        QApplication::sendEvent(j->grid()->view(), &press);
    }
    EXPECT_EQ(scalar("select count(*) from pageforcont1").toInt(), 1);
    // Applying the period loads the rows again, which would bring to light a row the keys had
    // changed only in the grid.
    setPeriod(j, "01.01.2000", QDate::currentDate().addDays(1).toString("dd.MM.yyyy"));
    EXPECT_EQ(shownIds(j), QList<qint64>{added});

    // An empty journal: deleting asks nothing.
    run("delete from pageforcont1");
    // The rows were deleted behind the window's back, so the journal has to reload before it can
    // know that it is empty.
    setPeriod(j, "01.01.2000", QDate::currentDate().addDays(1).toString("dd.MM.yyyy"));
    dialogs.clear();
    child<QToolButton>(j, "tbDeleteHistory")->click();
    EXPECT_TRUE(dialogs.requests().isEmpty());
}

// Choosing another page's journal while one is open shows the page asked
// for; each page keeps its own grid layout.
TEST_F(PageJournal, AnotherPageReplacesTheShownOne)
{
    // Both pages have the same eight columns, so column "1" can be measured on either.
    const int second = makePage(QStringLiteral("PageForCont2"), QStringLiteral("Звонки"));
    PageJournalWindow* j = openJournal();
    EXPECT_EQ(j->pageTable, kJournPage);
    j->grid()->setUserColumnWidth(gridColumn(j, "1"), 250);
    // The open window is reused rather than a second one created, so `j` stays valid across the
    // switches below.
    EXPECT_EQ(openJournal(second), j);
    EXPECT_EQ(j->pageTable, QStringLiteral("PageForCont2"));
    EXPECT_EQ(child<QLabel>(j, "pnlTop")->text(), QStringLiteral("Закладка: Звонки"));
    // The 250 set on the first page must not carry over: the second page still has 100, and
    // returning to the first brings 250 back.
    EXPECT_EQ(j->grid()->columnWidth(gridColumn(j, "1")), 100);
    openJournal(page);
    EXPECT_EQ(j->grid()->columnWidth(gridColumn(j, "1")), 250);
    // Leaves the second page on show, so that opening the first one through the main window has
    // something to change.
    openJournal(second);

    // The journal menu's item opens it through the main window's registry.
    installPageJournal();
    ASSERT_TRUE(MainWindow::itemWindowAvailable("PageJournalWindow"));
    ASSERT_TRUE(MainWindow::instance()->openItemWindow("PageJournalWindow", page));
    EXPECT_EQ(PageJournalWindow::instance(), j);
    EXPECT_EQ(j->pageTable, kJournPage);
}

// The picker names the chosen contact by the one title rule (the first text
// field, the naming field before it, "№ N" for a contact with nothing there); a denied folder lists nothing; "Выход" after a choice is a
// cancel; a user hiding every column still sees the number column.
TEST_F(PageJournal, ContactPicker)
{
    addField("surname", "varchar(250)", QStringLiteral("Фамилия"));
    run(QStringLiteral("update contacts set surname = 'Иванов' where id_contacts = %1").arg(contact));
    ContactPickerDialog* p = ContactPickerDialog::shared();
    p->show();
    ASSERT_TRUE(p->selectFolder(1));
    ASSERT_EQ(p->contacts()->rowCount(), 1);
    // The save button takes the grid's current row, so a row is selected before the click.
    p->grid()->setCurrentSourceRow(0);
    child<QPushButton>(p, "bbSave")->click();
    EXPECT_EQ(p->result(), int(QDialog::Accepted));
    EXPECT_EQ(p->targetContactId, contact);
    EXPECT_EQ(p->contactName, QStringLiteral("Иванов"));

    addField("nick", "varchar(250)", QStringLiteral("Прозвище"));
    run("insert into FieldNameUniqueContacts (id_user, FieldNameEng) values (1, 'nick')");
    // The naming field is now "nick", which this contact has not filled in. The result is "№ N"
    // and not the surname: an empty naming field does not fall back to the first text field.
    EXPECT_EQ(ContactPickerDialog::contactDisplayName(conn, 1, contact), QStringLiteral("№ %1").arg(contact));
    run(QStringLiteral("update contacts set nick = 'Ваня' where id_contacts = %1").arg(contact));
    EXPECT_EQ(ContactPickerDialog::contactDisplayName(conn, 1, contact), QStringLiteral("Ваня"));

    p->show();
    // Showing the picker again forgets the earlier choice, so a cancel cannot hand back the
    // previous contact.
    EXPECT_EQ(p->targetContactId, 0);
    child<QPushButton>(p, "bbClose")->click();
    EXPECT_EQ(p->result(), int(QDialog::Rejected));
    EXPECT_EQ(p->targetContactId, 0);

    // A folder denied to the user's role lists no contacts.
    const int clerk = addUser(QStringLiteral("Клерк"), {2});
    const int denied = scalar("insert into tree (name, id_parent) values ('Закрытая', 1) returning id_tree").toInt();
    // The same contact is linked to both folders, so listing it in one and not in the other comes
    // from the rights and not from missing links.
    run(QStringLiteral("insert into linkstreecontacts (id_tree, id_contacts) values (%1, %2)").arg(denied).arg(contact));
    // Role 2 gets folder 1 with Den 1 and the new folder with Den 0; the counts below follow these
    // values.
    run(QStringLiteral("insert into tTreeDen (id_role, id_tree, Den) values (2, 1, 1), (2, %1, 0)").arg(denied));
    // The user is switched before the picker is shown again, so its lists are built for the clerk;
    // the end of the test puts user 1 back.
    currentUserId = clerk;
    p->show();
    ASSERT_TRUE(p->selectFolder(denied));
    EXPECT_EQ(p->contacts()->rowCount(), 0);
    ASSERT_TRUE(p->selectFolder(1));
    EXPECT_EQ(p->contacts()->rowCount(), 1);
    p->hide();

    // Every column hidden: the number column shows.
    run(QStringLiteral("insert into IdContactsWidth (id_user, W, ColIndex, Visible) values (%1, 0, 0, 0)").arg(clerk));
    p->buildColumns();
    // Ends up as a column index only if exactly one column is visible: it stays -1 with none and
    // turns to -2 at the second, where it remains.
    int visible = -1;
    for (int c = 0; c < p->grid()->sourceModel()->columnCount(); ++c)
        if (p->grid()->isColumnVisible(c))
            visible = visible == -1 ? c : -2;
    ASSERT_GE(visible, 0);
    EXPECT_EQ(p->grid()->columnName(visible), QStringLiteral("mainDBGridReseveid_contacts"));
    EXPECT_EQ(p->grid()->columnWidth(visible), 50);
    currentUserId = 1;
}

// A colleague (an ordinary login) works in the journal: rows, edits, the picker.
TEST_F(PageJournal, OrdinaryLoginWorksInTheJournal)
{
    const QString login = makeLogin(QStringLiteral("tx_journ")).name();
    addRow(contact);
    const db::ConnectParams pr = testdb::loginParams(params, login, QStringLiteral("pw"));
    // Only the main window's connection is reopened under the ordinary login. The fixture's own
    // connection stays as it was and is used to check what was stored.
    MainWindow::instance()->mainADOConnection.close();
    MainWindow::instance()->mainADOConnection.open(pr);
    // Logged in as the CRM user, as the login dialog does: the server's rights
    // of that user hold on the connection.
    ASSERT_TRUE(testdb::signInCrmUser(MainWindow::instance()->mainADOConnection, currentUserId, QString()));
    // Makes sure the connection really changed hands; under the old login the rest would pass
    // without testing the ordinary one.
    ASSERT_EQ(MainWindow::instance()->mainADOConnection.userName(), login);
    signInAs(MainWindow::instance()->mainADOConnection, currentUserId);

    PageJournalWindow* j = openJournal();
    child<QToolButton>(j, "tbAddHistory")->click();
    ASSERT_EQ(j->rows()->rowCount(), 2);
    const qint64 added = j->currentRowId();
    // The added row is the current one, so the text goes into that row and is then looked up by
    // its id.
    typeIntoJournalCell(j->grid(), j->grid()->currentSourceRow(), gridColumn(j, "1"), QStringLiteral("звонок"));
    EXPECT_EQ(cell(added, "1").toString(), QStringLiteral("звонок"));
    ContactPickerDialog* p = ContactPickerDialog::shared();
    p->show();
    ASSERT_TRUE(p->selectFolder(1));
    EXPECT_EQ(p->contacts()->rowCount(), 1);
    p->hide();
}

#include "PageJournalTest.moc"

// The journal drops the rows of a contact a colleague deleted and a column
// an administrator deleted, on the notices that reach it; a cell typed
// into a column deleted meanwhile is not saved, and the user is told so.
TEST_F(PageJournal, DropsTheContactsAndColumnsColleaguesDelete)
{
    const int another = addContact({});
    const qint64 kept = addRow(contact, 0, QStringLiteral("моя"));
    addRow(another, 0, QStringLiteral("чужая"));
    PageJournalWindow* j = openJournal();
    // The grid's own model is watched because rows are dropped from display there, while the
    // loaded rows may still contain them.
    GridModel* shown = j->grid()->gridModel();
    ASSERT_EQ(shown->displayRowCount(), 2);
    const int admin = addUser(QStringLiteral("Ольга"), {1});
    // The colleague works over a connection of his own, so the journal can learn of the change
    // only through a notice and not from its own call.
    db::Connection other;
    other.open(params);
    signInAs(other, admin);
    db::Query(other, QStringLiteral("select DELETE_CONTACTS_LIST(:@ids::bigint[], :@u)"))
        .bind(QStringLiteral("ids"), QStringLiteral("{%1}").arg(another)).bind(QStringLiteral("u"), admin).run();
    // Notices arrive through the event loop, which qWaitFor keeps running. The wait ends as soon
    // as the row is gone; the time given is just the upper bound.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->displayRowCount() == 1; }, testwait::hungMs));
    // A negative display position means a hidden row, so each loaded row must be shown exactly
    // when it is the kept one.
    for (int r = 0; r < j->rows()->rowCount(); ++r)
        EXPECT_EQ(shown->displayPosition(r) >= 0, j->cellValue(r, QStringLiteral("id")).toLongLong() == kept);

    // The index is taken while the column is still visible; hiding the column does not change it,
    // so the wait below can go on using it.
    const int count = gridColumn(j, "2");
    ASSERT_TRUE(j->grid()->isColumnVisible(count));
    db::Query(other, QStringLiteral("update PageField set DeletePages = 1 where PageName = 'PageForCont1' and Field = '2'"))
        .execSQL();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !j->grid()->isColumnVisible(count); }, testwait::hungMs));

    // Deleted without the journal hearing it yet: the save tells.
    db::Query(conn, QStringLiteral("update PageField set DeletePages = 1 where PageName = 'PageForCont1' and Field = '1'"))
        .execSQL();
    // No events are processed between the deletion above and the typing below, so the journal
    // still shows the column as editable. A wait placed here would let the notice in first and
    // bypass the check made on saving.
    dialogs.clear();
    ASSERT_TRUE(j->setCurrentRowId(kept));
    typeIntoJournalCell(j->grid(), j->grid()->currentSourceRow(), gridColumn(j, "1"), QStringLiteral("новая"));
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Поле «Имя» удалено администратором. Значение не сохранено.")});
    // The old text is still stored, and the refused save also makes the journal hide the column
    // without waiting for the notice.
    EXPECT_EQ(cell(kept, "1").toString(), QStringLiteral("моя"));
    EXPECT_FALSE(j->grid()->isColumnVisible(gridColumn(j, "1")));
}
