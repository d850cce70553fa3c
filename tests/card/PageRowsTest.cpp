/*
 * Exercises the work on page rows against a live database: typing, dates, long texts, files,
 * pictures, links, the tool bar, and changes made by colleagues. The fixture makes one page of
 * eight columns and a contact; tests insert rows by SQL and then act through the open tab and
 * PageCommands, or call pagecell and pagefiles directly with a PageRow. Results are read back from
 * the table and the page journal, often from the tab's model too. A row inserted while the tab is
 * open needs a reload before it can be found there. Answers to questions are queued before the
 * action, and dialogs go through the replaceable PageCommands::runDialog.
 */
#include "tests/card/CardFixture.h"
#include "tests/support/Waits.h"
#include "tests/card/StatementCounter.h"

#include "card/CardPageTab.h"
#include "card/PageCellEdit.h"
#include "card/PageFiles.h"
#include "card/PageCommands.h"
#include "card/PictureStrip.h"
#include "guides/LongTextEditorDialog.h"
#include "guides/DateEntryDialog.h"
#include "mail/phone/SoftphoneDialler.h"
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "shell/ColleagueChanges.h"
#include "shell/Session.h"
#include "shell/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

namespace {

// Sees what the desktop would open for the schemes it watches.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Takes over the given schemes for the whole process, so links are recorded here and no
    // browser, mail program or telephone starts. A scheme left out of the list would still reach
    // the desktop.
    explicit UrlCatcher(const QStringList& schemes) : m_schemes(schemes)
    {
        for (const QString& s : m_schemes)
            QDesktopServices::setUrlHandler(s, this, "open");
    }
    ~UrlCatcher() override
    {
        for (const QString& s : m_schemes)
            QDesktopServices::unsetUrlHandler(s);
    }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
private:
    QStringList m_schemes;
};

// Types a text into a grid cell's editor and closes it as Enter does.
bool typeIntoCell(GridView* grid, int sourceRow, int column, const QString& text)
{
    // The grid refuses to open an editor on a cell that may not change, and this false is what the
    // edit-time test reads.
    if (!grid->editCell(sourceRow, column))
        return false;
    auto* edit = qobject_cast<QLineEdit*>(grid->cellEditor());
    if (!edit)
        return false;
    edit->setText(text);
    // True says only that the editor was closed. The value may still have been refused: typing
    // "abc" into a whole-number cell returns true and leaves the old number.
    return grid->commitCellEditor();
}

// Columns of the test page: 1 text, 2 int, 3 float, 4 date, 5 long text,
// 6 picture, 7 link, 8 nomenclature item.
constexpr const char* kPage = "PageForCont1";

} // namespace

// Each test starts with an empty page PageForCont1 of eight columns and one contact. The helpers
// fall into three groups: addRow(), cell(), count() and pageJournal() go straight to the database,
// row() builds the argument for calls without a window, and openPage(), focus() and gridColumn()
// drive the tab.
class PageRows : public CardTest {
protected:
    void SetUp() override
    {
        CardTest::SetUp();
        // The edit limit in minutes is global; 0 means no limit. It is reset here and in TearDown,
        // so a test that ends early cannot lock the rows of the next.
        timeReadOnly = 0;
        run(QStringLiteral("insert into field_type (Field_Type_Sql, Field_Type_Name) values ('text', 'текст'), "
                           "('image', 'картинка')"));
        // The page must exist before columns are added to it. INSERT_PAGE_COLUMN names each column
        // by its number, which is why SQL in these tests writes "1" in double quotes.
        run(QStringLiteral("select Insert_New_Page('PageForCont1', 'Заказы', 0, 0, 1)"));
        const char* columns[][3] = {{"1", "Имя", "строка"},        {"2", "Штук", "целое число"},
                                    {"3", "Сумма", "дробное число"}, {"4", "Срок", "дата"},
                                    {"5", "Описание", "текст"},      {"6", "Файл", "картинка"},
                                    {"7", "Сайт", "ссылка"},         {"8", "Товар", "номенклатура"}};
        for (const auto& c : columns)
            run(QStringLiteral("select INSERT_PAGE_COLUMN('%1', '%2', 'PageForCont1', '%3', '')")
                    .arg(QLatin1String(c[0]), QString::fromUtf8(c[1]), QString::fromUtf8(c[2])));
        contact = addContact({});
        // Drops whatever was shown during set-up, so tests can compare the whole list of messages.
        forgetDialogs();
        // The real exec() would wait for a user. Tests that reach a dialog put their own function
        // here, usually one capturing their locals, so the plain one is restored after each test
        // as well.
        PageCommands::runDialog = [](QDialog* d) { return d->exec(); };
    }
    void TearDown() override
    {
        timeReadOnly = 0;
        PageCommands::runDialog = [](QDialog* d) { return d->exec(); };
        CardTest::TearDown();
    }
    void forgetDialogs() { dialogs.clear(); }

    // A page row of the contact written `minutesAgo` minutes ago (server clock).
    qint64 addRow(const QVariantMap& values = {}, int minutesAgo = 0)
    {
        // Names and parameter marks are built side by side, so the two lists stay in step. Values
        // are bound and not pasted into the statement, which lets dates, bytes and texts with
        // quotes pass unchanged.
        QStringList cols{QStringLiteral("id_contacts"), QStringLiteral("id_user"), QStringLiteral("daterecord")};
        QStringList marks{QStringLiteral(":@c"), QStringLiteral("1"),
                          QStringLiteral("getdate() - make_interval(mins => :@age)")};
        for (auto it = values.begin(); it != values.end(); ++it) {
            // A column named by a digit is no valid bare identifier, so it has to be quoted.
            cols << QStringLiteral("\"%1\"").arg(it.key());
            marks << QStringLiteral(":@v") + it.key();
        }
        db::Query q(conn, QStringLiteral("insert into pageforcont1 (%1) values (%2) returning id")
                              .arg(cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
        q.setParam(QStringLiteral("c"), contact);
        q.setParam(QStringLiteral("age"), minutesAgo);
        for (auto it = values.begin(); it != values.end(); ++it)
            q.setParam(QStringLiteral("v") + it.key(), it.value());
        // Opened as a query, since "returning id" gives back the new row's id.
        q.open();
        return q.fieldByName(QStringLiteral("id")).toLongLong();
    }
    // Reads the stored value from the table on the test's own connection, past the tab. What the
    // tab shows has to be checked separately through its model.
    QVariant cell(qint64 id, const QString& column)
    {
        return pagecell::storedValue(conn, QString::fromLatin1(kPage), column, id);
    }
    // The first field of the first row as a number; it also serves for max(id) and for a single
    // flag.
    int count(const QString& sql)
    {
        db::Query q(conn, sql);
        q.open();
        return q.value(0, q.fieldNames().at(0)).toInt();
    }
    // The page journal as "Field: old -> new" lines, oldest first.
    QStringList pageJournal()
    {
        QStringList out;
        // Ids grow with each write, so ordering by them gives the order of the changes. An empty
        // old or new value leaves its side of the arrow blank.
        db::Query q(conn, QStringLiteral("select Field, OldValue, NewValue from Shadowing_Page order by id"));
        q.open();
        for (; !q.eof(); q.next())
            out << q.fieldByName(QStringLiteral("Field")).toString() + QStringLiteral(": ")
                       + q.fieldByName(QStringLiteral("OldValue")).toString() + QStringLiteral(" -> ")
                       + q.fieldByName(QStringLiteral("NewValue")).toString();
        return out;
    }
    // The page row as user 1 on the test's connection, for saves made without a tab. Such a save
    // leaves an open tab's model as it was.
    pagecell::PageRow row(qint64 id)
    {
        pagecell::PageRow r;
        r.conn = &conn;
        r.table = QString::fromLatin1(kPage);
        r.rowId = id;
        r.contactId = contact;
        r.userId = 1;
        return r;
    }
    // The card open on the contact with the page tab shown.
    CardPageTab* openPage()
    {
        // The tab is found by its object name, which equals the page's table name. A missing tab
        // only records a failure here, since a function with a result cannot use ASSERT; callers
        // check for null themselves.
        ContactCardWindow* card = ContactCardWindow::openCard(contact);
        card->showPage(QString::fromLatin1(kPage));
        card->showUserMakePage();
        auto* tab = card->findChild<CardPageTab*>(QString::fromLatin1(kPage));
        EXPECT_NE(tab, nullptr);
        return tab;
    }
    // Focuses a cell of the page row `id` in column `field` (a data field).
    void focus(CardPageTab* tab, qint64 id, const QString& dataField)
    {
        // Selects the row first and then moves to the column within it. The ASSERTs leave only
        // this helper, not the calling test, so a failed focus is reported but the test goes on.
        ASSERT_TRUE(tab->setCurrentRowId(id));
        const PageColumn* c = tab->column(dataField);
        ASSERT_NE(c, nullptr);
        QTreeView* view = tab->grid()->view();
        // The index comes from the view's own model, whose row numbers may differ from the source
        // rows when the grid sorts or groups.
        view->setCurrentIndex(view->model()->index(view->currentIndex().row(), c->gridColumn));
        ASSERT_EQ(tab->grid()->focusedColumn(), c->gridColumn);
    }
    int gridColumn(CardPageTab* tab, const QString& field) { return tab->column(field)->gridColumn; }

    int contact = 0;
};

// ---------------------------------------------------------------- edit time

// The administrator's limit, counted on the server's clock: typing and the
// date cell's double click follow it; a long text always opens, to be read
// when the row is locked.
TEST_F(PageRows, EditTimeLimitDecidesWhatMayChange)
{
    // The first two cases sit on either side of the limit: at 60 minutes the row may still change,
    // at 61 it is locked. The last is the locked row again, opened by an exemption for this page
    // and user.
    const struct {
        const char* name;
        int limit;
        int age;
        bool noCheckTime;
        bool editable;
    } cases[] = {
        {"60 minutes old, limit 60", 60, 60, false, true},
        {"61 minutes old, limit 60", 60, 61, false, false},
        {"no limit", 0, 100000, false, true},
        {"page free of the limit for the user", 60, 61, true, true},
    };
    CardPageTab* tab = openPage();
    ASSERT_NE(tab, nullptr);
    db::Query pageId(conn, QStringLiteral("select id from PageName where Name = 'PageForCont1'"));
    pageId.open();
    const int page = pageId.fieldByName(QStringLiteral("id")).toInt();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Exemptions of an earlier case are removed, or they would open the rows of the next one.
        run(QStringLiteral("delete from tNoCheckTime"));
        if (c.noCheckTime)
            run(QStringLiteral("insert into tNoCheckTime (id_page, id_user, NoCheckTime) values (%1, 1, 1)").arg(page));
        timeReadOnly = c.limit;
        // Every case adds a row and leaves it on the page, so the position is looked up by id
        // after the reload and not assumed.
        const qint64 id = addRow({{"1", "a"}, {"4", QDate(2024, 1, 2).startOfDay()}, {"5", "long"}}, c.age);
        tab->reload();
        const int sourceRow = tab->rowOfId(id);
        EXPECT_EQ(PageCommands::cellEditable(tab, sourceRow, gridColumn(tab, "1")), c.editable);

        // Typing: the grid opens its editor only on a row that may change,
        // and the save refuses a locked row whatever reaches it.
        EXPECT_EQ(typeIntoCell(tab->grid(), sourceRow, gridColumn(tab, "1"), QStringLiteral("b")), c.editable);
        // Calls the save past the grid, to check that it has a guard of its own. The text is "c"
        // because "b" was just stored in an open row, and the same text again would come back
        // Unchanged and not Stored.
        const auto saved = PageCommands::gridPageEdited(tab, tab->rowOfId(id), gridColumn(tab, "1"), QStringLiteral("c"));
        EXPECT_EQ(saved.status == pagecell::SaveResult::Stored, c.editable);
        EXPECT_EQ(cell(id, "1").toString(), c.editable ? "c" : "a");

        // The date cell's double click opens the dialog only on a row that may change.
        QStringList opened;
        bool memoReadOnly = false;
        // Records the dialog and rejects it without showing it, so nothing waits and no cell
        // changes. It refers to variables of this pass; the next pass replaces it, and TearDown
        // puts exec() back.
        PageCommands::runDialog = [&](QDialog* d) {
            opened << d->objectName();
            // A disabled save button is taken as the sign that the text was opened for reading
            // only.
            if (auto* save = d->findChild<QPushButton*>(QStringLiteral("bbSave")); save && d->objectName() == "frmMemo")
                memoReadOnly = !save->isEnabled();
            return int(QDialog::Rejected);
        };
        focus(tab, id, "4");
        PageCommands::gridCheckClick(tab);
        focus(tab, id, "5");
        PageCommands::gridCheckClick(tab);
        // On a locked row the date cell opens nothing, while the long text still opens. The order
        // in the list is the order of the two clicks.
        EXPECT_EQ(opened, c.editable ? QStringList({"frmValueGuideDate", "frmMemo"}) : QStringList({"frmMemo"}));
        EXPECT_EQ(memoReadOnly, !c.editable);
    }
}

// ---------------------------------------------------------------- saving cells

TEST_F(PageRows, TypedValuesAreStoredAsTypedAndJournaledOncePerChange)
{
    const qint64 id = addRow({{"1", "old"}, {"2", 7}, {"3", 1.5}, {"4", QDate(2024, 5, 6).startOfDay()}});
    // The cases run in order on one row, so each change of a column starts from the value the
    // previous one left. A group space and a decimal comma are accepted in numbers: "1 234,5" is
    // stored as 1234.5. A null value empties the cell.
    const struct {
        const char* column;
        pagecell::CellKind kind;
        QVariant typed;
        QVariant stored;
    } cases[] = {
        {"3", pagecell::CellKind::Float, QStringLiteral("1 234,5"), 1234.5},
        {"1", pagecell::CellKind::Text, QStringLiteral("O'Brien"), QStringLiteral("O'Brien")},
        {"1", pagecell::CellKind::Text, QStringLiteral("'); drop table x; --"), QStringLiteral("'); drop table x; --")},
        {"4", pagecell::CellKind::DateTime, QVariant(), QVariant()},
        {"4", pagecell::CellKind::DateTime, QStringLiteral("31.12.2024"), QDate(2024, 12, 31).startOfDay()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.column + QStringLiteral(" <- ") + c.typed.toString()).toStdString());
        const auto r = pagecell::saveCell(row(id), QString::fromLatin1(c.column), c.kind, c.typed);
        EXPECT_EQ(r.status, pagecell::SaveResult::Stored);
        // NULL is checked by itself, since a null value read from the table may still carry a type
        // that an empty QVariant lacks.
        if (c.stored.isNull())
            EXPECT_TRUE(cell(id, c.column).isNull());
        else
            EXPECT_EQ(cell(id, c.column), c.stored);
    }
    // The journal writes values as the user reads them: a decimal comma, a no-break space between
    // thousands, day.month.year. An emptied cell leaves the right side blank, and the next change
    // starts from a blank left side.
    EXPECT_EQ(pageJournal(), QStringList({"3: 1,5 -> 1\u00A0234,5", "1: old -> O'Brien",
                                          "1: O'Brien -> '); drop table x; --", "4: 06.05.2024 -> ",
                                          "4:  -> 31.12.2024"}));

    // The same text again writes nothing; a word is no number.
    EXPECT_EQ(pagecell::saveCell(row(id), "1", pagecell::CellKind::Text, QStringLiteral("'); drop table x; --")).status,
              pagecell::SaveResult::Unchanged);
    // Numbers are compared by value and not by text: "1234,50" equals the stored 1234.5, so
    // nothing is written.
    EXPECT_EQ(pagecell::saveCell(row(id), "3", pagecell::CellKind::Float, QStringLiteral("1234,50")).status,
              pagecell::SaveResult::Unchanged);
    EXPECT_EQ(pagecell::saveCell(row(id), "2", pagecell::CellKind::Integer, QStringLiteral("abc")).status,
              pagecell::SaveResult::Refused);
    EXPECT_EQ(cell(id, "2"), 7);
    // Five changes above, five lines: neither the unchanged values nor the refused word added one.
    EXPECT_EQ(pageJournal().size(), 5);
}

// Through the grid: letters in a whole-number cell keep the old value, the
// editor's text is what validation leaves.
TEST_F(PageRows, GridEditsKeepTheOldValueOfARefusedNumber)
{
    // Returns the typed text when it fits the kind, otherwise the old text given last. So "12x"
    // becomes "7", while "1 234,5" passes as typed and is not normalised here. Two decimal commas
    // make no number.
    EXPECT_EQ(pagecell::validateTyped(pagecell::CellKind::Integer, "12x", "7"), "7");
    EXPECT_EQ(pagecell::validateTyped(pagecell::CellKind::Float, "1 234,5", "7"), "1 234,5");
    EXPECT_EQ(pagecell::validateTyped(pagecell::CellKind::Float, "1,2,3", "7"), "7");
    const qint64 id = addRow({{"2", 7}});
    CardPageTab* tab = openPage();
    ASSERT_NE(tab, nullptr);
    // The editor closes normally; the refusal shows only in the value, which stays 7 both in the
    // table and in the model.
    EXPECT_TRUE(typeIntoCell(tab->grid(), tab->rowOfId(id), gridColumn(tab, "2"), QStringLiteral("abc")));
    EXPECT_EQ(cell(id, "2"), 7);
    EXPECT_EQ(tab->model()->value(tab->rowOfId(id), QStringLiteral("2")).toInt(), 7);
    EXPECT_TRUE(typeIntoCell(tab->grid(), tab->rowOfId(id), gridColumn(tab, "2"), QStringLiteral("12")));
    EXPECT_EQ(cell(id, "2"), 12);
    EXPECT_EQ(tab->model()->value(tab->rowOfId(id), QStringLiteral("2")).toInt(), 12);
    // Only the accepted edit is journaled.
    EXPECT_EQ(pageJournal(), QStringList({"2: 7 -> 12"}));
}

// A number the column cannot hold is refused in the user's words, naming
// the number and the column as he sees it; the cell keeps its value.
TEST_F(PageRows, ANumberTheColumnCannotHoldIsRefusedNamingItAndTheColumn)
{
    const qint64 id = addRow({{"2", 7}});
    pagecell::SaveSteps steps;
    // The caption in the message is the one the caller passes, not one looked up for the column:
    // the fixture titles column 2 "Штук", yet the text below says "Сумма".
    steps.caption = QStringLiteral("Сумма");
    // A proper whole number, so it passes the check on typing, but it is far above 2147483647, the
    // largest value of a four-byte integer. The server rejects it, and the result is Failed where
    // a mere word gives Refused.
    const auto r = pagecell::saveCell(row(id), "2", pagecell::CellKind::Integer, QStringLiteral("1000000000000000"), steps);
    EXPECT_EQ(r.status, pagecell::SaveResult::Failed);
    EXPECT_EQ(r.error.toStdString(), "Ячейка «Сумма» не сохранена. Сервер базы данных не выполнил действие: число "
                                     "«1000000000000000» вне пределов поля.");
    EXPECT_EQ(cell(id, "2"), 7);
    EXPECT_TRUE(pageJournal().isEmpty());
}

// A recompute that fails undoes the edit and writes no journal row.
TEST_F(PageRows, AFailingRecomputeLeavesTheRowAsItWas)
{
    // The number is chosen so that its square overflows: 100000 times 100000 is 10000000000,
    // beyond a four-byte integer.
    const qint64 id = addRow({{"2", 100000}, {"3", 1.0}});
    pagecell::SaveSteps steps;
    // Runs inside the save, on the same connection and row. When its statement fails, the new
    // value of column 3 must be undone with it.
    steps.recompute = [](const pagecell::PageRow& r) {
        // The product of the row's numbers does not fit the whole-number column.
        db::Query q(*r.conn, QStringLiteral("update pageforcont1 set \"2\" = \"2\" * \"2\" where id = :@id"));
        q.setParam(QStringLiteral("id"), r.rowId);
        q.execSQL();
    };
    const auto r = pagecell::saveCell(row(id), "3", pagecell::CellKind::Float, QStringLiteral("2,5"), steps);
    EXPECT_EQ(r.status, pagecell::SaveResult::Failed);
    EXPECT_EQ(cell(id, "3"), 1.0);
    EXPECT_EQ(cell(id, "2"), 100000);
    EXPECT_TRUE(pageJournal().isEmpty());
    // A script that fails does not stop the save.
    steps.recompute = {};
    // Dividing by zero makes the script's statement fail. Unlike a failed recompute, this must not
    // undo the value already typed.
    steps.scripts = [](const pagecell::PageRow& r, const QString&) { r.conn->exec(QStringLiteral("select 1/0")); };
    // The same text as in the failed attempt. Stored, and not Unchanged, confirms that the earlier
    // attempt left 1.0 in the cell.
    EXPECT_EQ(pagecell::saveCell(row(id), "3", pagecell::CellKind::Float, QStringLiteral("2,5"), steps).status,
              pagecell::SaveResult::Stored);
    EXPECT_EQ(cell(id, "3"), 2.5);
}

// On the card: a computed column that overflows undoes the typed value; a
// value that fits is stored with its computed column.
TEST_F(PageRows, AFailingRecomputeOnTheCardLeavesTheRowAsItWas)
{
    run(QStringLiteral("select INSERT_PAGE_COLUMN('9', 'Квадрат', 'PageForCont1', 'целое число', '')"));
    // The flag makes column 9 a computed one; the operands are listed in PageField_AutoCalc next.
    run(QStringLiteral("update PageField set AutoCalculateField = 1 where Field = '9'"));
    // Both operands point at column 2, and with these operation codes column 9 becomes its square:
    // 10 gives 100 and 20 gives 400.
    run(QStringLiteral("insert into PageField_AutoCalc (id_pagefield, id_pagefield1, Oper) "
                       "select r.id, o.id, k.oper from PageField r, PageField o, (values (1, 3), (2, 0)) k(n, oper) "
                       "where r.Field = '9' and o.Field = '2' order by k.n"));
    // The starting pair already agrees, 10 and its square, so a changed 100 could come only from
    // the recompute.
    const qint64 id = addRow({{"2", 10}, {"9", 100}});
    CardPageTab* tab = openPage();
    ASSERT_NE(tab, nullptr);
    // The square of 100000 does not fit column 9. The typed number itself would fit column 2, so
    // only the failed recompute can be what sends it back to 10.
    EXPECT_TRUE(typeIntoCell(tab->grid(), tab->rowOfId(id), gridColumn(tab, "2"), QStringLiteral("100000")));
    EXPECT_EQ(cell(id, "2").toInt(), 10);
    EXPECT_EQ(cell(id, "9").toInt(), 100);
    EXPECT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(pageJournal().isEmpty());
    EXPECT_TRUE(typeIntoCell(tab->grid(), tab->rowOfId(id), gridColumn(tab, "2"), QStringLiteral("20")));
    EXPECT_EQ(cell(id, "2").toInt(), 20);
    EXPECT_EQ(cell(id, "9").toInt(), 400);
    // The grid's own copy of the computed cell has to follow too, not just the table.
    EXPECT_EQ(tab->model()->value(tab->rowOfId(id), QStringLiteral("9")).toInt(), 400);
    // Only the typed column is journaled; the recomputed one gets no line of its own.
    EXPECT_EQ(pageJournal(), QStringList({"2: 10 -> 20"}));
}

// ---------------------------------------------------------------- files

TEST_F(PageRows, FilesUpToFiveMebibytesAreKeptAndOpenedFromAFreshFolder)
{
    const qint64 id = addRow();
    QTemporaryDir dir;
    // One file exactly at the limit and one a single byte above it, to fix on which side the limit
    // itself lies.
    const QString limit = dir.filePath("limit.bin");
    const QString over = dir.filePath("over.bin");
    {
        // The block closes both files before they are stored, so their whole content is on disk
        // when their size is taken.
        QFile f(limit);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(pagefiles::maxFileSize, 'x'));
        QFile g(over);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write(QByteArray(pagefiles::maxFileSize + 1, 'y'));
    }
    // The file above the limit goes first: the cell is still empty then, so an empty cell
    // afterwards shows that nothing was kept.
    EXPECT_EQ(pagefiles::storeFile(row(id), "6", over), pagefiles::StoreResult::TooLarge);
    EXPECT_EQ(dialogs.messages(),
              QStringList({"Данный файл превышает допустимый размер и не будет сохранен.\n"
                           "Прикрепленный  файл не должен превышать размер - 5 Мб"}));
    EXPECT_TRUE(cell(id, "6").isNull());
    EXPECT_EQ(pagefiles::storeFile(row(id), "6", limit), pagefiles::StoreResult::Stored);
    EXPECT_EQ(cell(id, "6").toByteArray().size(), pagefiles::maxFileSize);
    EXPECT_EQ(pagefiles::storedName(conn, kPage, "6", id), "limit.bin");
    // A file is journaled by its name and not its bytes, under the table and column together,
    // unlike a typed cell, which gives the column alone.
    EXPECT_EQ(pageJournal(), QStringList({"PageForCont1.[6]:  -> limit.bin"}));

    // A kept name with folders in it is written inside a new folder of its own.
    run(QStringLiteral("update FilesAttr set NameFile = '../../.bashrc'"));
    // Content and name are replaced directly in the tables, so what is opened below can come only
    // from there and not from the file chosen earlier.
    run(QStringLiteral("update pageforcont1 set \"6\" = 'echo hi'::bytea"));
    UrlCatcher catcher({QStringLiteral("file")});
    // Each opening asks the user first, so one answer is queued before each call.
    dialogs.queueResult(Answer::Yes);
    const QString first = pagefiles::openFile(conn, kPage, "6", id);
    dialogs.queueResult(Answer::Yes);
    const QString second = pagefiles::openFile(conn, kPage, "6", id);
    // The canonical form resolves symbolic links; otherwise the comparison with the start of the
    // path could fail on a linked temporary folder.
    const QString temp = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).canonicalPath();
    for (const QString& path : {first, second}) {
        const QFileInfo fi(path);
        // Of the kept name only the last part is used; the "../.." in front of it must not lead
        // the file out of its folder.
        EXPECT_EQ(fi.fileName(), ".bashrc");
        EXPECT_TRUE(QDir(fi.absolutePath()).canonicalPath().startsWith(temp + "/tarvix-file-")) << path.toStdString();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "echo hi");
    }
    // The second opening gets a folder of its own, so a file still open from the first is not
    // overwritten.
    EXPECT_NE(QFileInfo(first).absolutePath(), QFileInfo(second).absolutePath());
    ASSERT_EQ(catcher.urls.size(), 2);
    EXPECT_EQ(catcher.urls.at(0), QUrl::fromLocalFile(first));
    // The folders stay after openFile(), since the program showing the file needs them; the test
    // removes its own.
    for (const QString& path : {first, second})
        QDir(QFileInfo(path).absolutePath()).removeRecursively();

    // "Нет" opens nothing.
    dialogs.queueResult(Answer::No);
    EXPECT_TRUE(pagefiles::openFile(conn, kPage, "6", id).isEmpty());
    EXPECT_EQ(catcher.urls.size(), 2);
}

// ---------------------------------------------------------------- tool bar

TEST_F(PageRows, AddingARowFillsTheTemplateAndFollowsTheBeforeScript)
{
    // Has a text, a number, a date and a long text, because each kind is treated differently when
    // the row serves as a template.
    const qint64 model = addRow({{"1", "шаблон"}, {"2", 3}, {"4", QDate(2020, 1, 1).startOfDay()}, {"5", "long"}});
    CardPageTab* tab = openPage();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tab->setCurrentRowId(model));
    // The answer is queued before the click: saving the current row as the template asks first and
    // reports success afterwards.
    dialogs.queueResult(Answer::Yes);
    PageCommands::tbShbNewTBButtonClick(tab);
    EXPECT_EQ(dialogs.messages().last(), strsChangeQuestSuccTable);

    PageCommands::tbAddNewTBButtonClick(tab);
    // Ids only grow, so the largest belongs to the row just added.
    const int newId = count("select max(id) from pageforcont1");
    ASSERT_GT(newId, model);
    EXPECT_EQ(cell(newId, "1").toString(), "шаблон");
    EXPECT_EQ(cell(newId, "2").toInt(), 3);
    // The template does not carry the date 01.01.2020 over: a date column filled in the template
    // becomes today at midnight in the new row. The long text is left out altogether.
    EXPECT_EQ(cell(newId, "4").toDateTime(), QDate::currentDate().startOfDay());
    EXPECT_TRUE(cell(newId, "5").isNull());
    // The new row becomes the current one, so a command that follows works on it and not on the
    // template row.
    EXPECT_EQ(tab->currentRowId(), newId);
    // Field "0" stands for the row as a whole. The values filled from the template are not
    // journaled one by one.
    EXPECT_EQ(pageJournal(), QStringList({"0:  -> New String"}));

    // A before-script that answers "1" with "STOP PROCESS" adds nothing.
    run(QStringLiteral("insert into Contacts_SqlScript (Event, SQL_SCRIPT) values ('tbAdd_Before_Level0PageForCont1', "
                       "'select ''1'', ''Нельзя'', null, null, ''STOP PROCESS''')"));
    // The event name used above joins the moment, the level and the page, so the script belongs to
    // this page's add button. Its quotes are doubled because the script is itself a text inside an
    // SQL statement.
    dialogs.clear();
    PageCommands::tbAddNewTBButtonClick(tab);
    EXPECT_EQ(dialogs.messages(), QStringList({"Нельзя"}));
    // The template row and the first added one; the stopped attempt left no row and, below, no
    // journal line.
    EXPECT_EQ(count("select count(*) from pageforcont1"), 2);
    EXPECT_EQ(pageJournal().size(), 1);
}

// The template procedures: a NULL value leaves the cell, the text "NULL"
// empties it, "getdate()" is today at 00:00; long texts and pictures are
// never part of a template; retired columns leave it.
TEST_F(PageRows, TemplateProceduresKeepAndApplyValues)
{
    // Columns 3 and 8 are left empty so that the kept template contains NULL values as well.
    const qint64 model = addRow({{"1", "x"}, {"2", 5}, {"4", QDate(2020, 1, 1).startOfDay()}, {"5", "long"},
                                 {"6", QByteArray("pic")}, {"7", "https://a"}});
    // Keeps the row as the template of user 1 for this page, one record for each column that can
    // take part.
    run(QStringLiteral("select Insert_SHBTable(%1, 'PageForCont1', 1)").arg(model));
    QStringList kept;
    db::Query q(conn, QStringLiteral("select Field, coalesce(Value, '<null>') as V from ContactPageInfoForInsert "
                                     "where id_user = 1 order by id"));
    q.open();
    for (; !q.eof(); q.next())
        kept << q.fieldByName("Field").toString() + "=" + q.fieldByName("V").toString();
    // Columns 5 and 6, the long text and the picture, have no record at all. The empty 3 and 8 do,
    // with NULL. The date is kept as "getdate()", to be worked out when the template is applied.
    EXPECT_EQ(kept, QStringList({"1=x", "2=5", "3=<null>", "4=getdate()", "7=https://a", "8=<null>"}));

    run(QStringLiteral("update ContactPageInfoForInsert set Value = 'NULL' where Field = '7'"));
    // Lower case on purpose: only the exact "NULL" empties a cell, while "null" is an ordinary
    // text and is expected in the cell as such.
    run(QStringLiteral("update ContactPageInfoForInsert set Value = 'null' where Field = '1'"));
    // Retires column 8 after the template was kept. Applying the template then has to drop its
    // record and leave the cell alone.
    run(QStringLiteral("update PageField set DeletePages = 1 where Field = '8'"));
    // Its values differ from the template's, so each check tells an applied value from one left in
    // place: 3 keeps 2.5 because the template holds NULL there, and 8 keeps 4 because its column
    // is retired.
    const qint64 target = addRow({{"1", "y"}, {"3", 2.5}, {"7", "https://b"}, {"8", 4}});
    run(QStringLiteral("select Insert_Contacts_SHBTable(%1, 'PageForCont1', 1)").arg(target));
    EXPECT_EQ(cell(target, "1").toString(), "null");
    EXPECT_EQ(cell(target, "2").toInt(), 5);
    EXPECT_EQ(cell(target, "3").toDouble(), 2.5);
    EXPECT_EQ(cell(target, "4").toDateTime(), QDate::currentDate().startOfDay());
    EXPECT_TRUE(cell(target, "7").isNull());
    EXPECT_EQ(cell(target, "8").toInt(), 4);
    EXPECT_EQ(count("select count(*) from ContactPageInfoForInsert where Field = '8'"), 0);
}

// A nested row copies the grouping values of the current row and takes no
// template; the entry window opens as its switch says.
TEST_F(PageRows, NestedRowsCopyTheGroupAndTheEntryWindowFollowsItsSwitch)
{
    const qint64 first = addRow({{"1", "группа"}, {"2", 1}});
    CardPageTab* tab = openPage();
    ASSERT_NE(tab, nullptr);
    int entryWindows = 0;
    // Replaces the opening of the entry window with a counter. It is a global hook holding a
    // reference to a local, so it has to be emptied before the test returns.
    PageCommands::openRowEntry = [&](CardPageTab*) { ++entryWindows; };
    // The switch is kept in the registry under the page's name: "0" adds a row without opening the
    // entry window, "1" opens it.
    Registry(QStringLiteral("frmAddLinesPages\\PageForCont1")).writeString("CheckAutoCalc", "0");
    PageCommands::tbAddNewTBButtonClick(tab);
    EXPECT_EQ(entryWindows, 0);

    tab->grid()->gridModel()->groupByColumn(gridColumn(tab, "1"));
    // The source row is chosen again after the grouping, since the values to copy come from the
    // current row.
    ASSERT_TRUE(tab->setCurrentRowId(first));
    // The menu entry turns nested adding on; it stays on for the additions after it.
    tab->addMenu()->findChild<QAction*>("pmTbAddInputString")->trigger();
    ASSERT_TRUE(tab->addNested());
    PageCommands::tbAddNewTBButtonClick(tab);
    const int nested = count("select max(id) from pageforcont1");
    // Only the grouped column is copied. Column 2 held 1 in the source row and stays empty in the
    // new one.
    EXPECT_EQ(cell(nested, "1").toString(), "группа");
    EXPECT_TRUE(cell(nested, "2").isNull());
    EXPECT_EQ(entryWindows, 0);
    Registry(QStringLiteral("frmAddLinesPages\\PageForCont1")).writeString("CheckAutoCalc", "1");
    // Adding makes the new row current, so the original one is selected again before the second
    // addition.
    ASSERT_TRUE(tab->setCurrentRowId(first));
    PageCommands::tbAddNewTBButtonClick(tab);
    EXPECT_EQ(entryWindows, 1);
    PageCommands::openRowEntry = {};
}

// Clearing a cell and deleting a row go through the tool bar, each on the focused cell's row. The
// deletion is first declined and then confirmed, and the journal at the end must show one line for
// the clearing and one for the whole deleted row.
TEST_F(PageRows, DeletingAndClearingWriteOneJournalRowEach)
{
    const qint64 keep = addRow({{"1", "stay"}});
    const qint64 gone = addRow({{"1", "gone"}});
    CardPageTab* tab = openPage();
    ASSERT_NE(tab, nullptr);

    // The clear button acts on the focused cell, so the column matters here as much as the row.
    focus(tab, keep, "1");
    PageCommands::tbClearNewTBButtonClick(tab);
    EXPECT_TRUE(cell(keep, "1").isNull());

    focus(tab, gone, "1");
    // Declining must leave both rows; the journal compared below would also betray a deletion
    // written too early.
    dialogs.queueResult(Answer::No);
    PageCommands::tbDeleteNewTBButtonClick(tab);
    EXPECT_EQ(count("select count(*) from pageforcont1"), 2);
    focus(tab, gone, "1");
    dialogs.queueResult(Answer::Yes);
    PageCommands::tbDeleteNewTBButtonClick(tab);
    EXPECT_EQ(count("select count(*) from pageforcont1"), 1);
    // The clearing keeps the old text in the journal. The deletion is a single line under field
    // "0" and does not list the cells the row held.
    EXPECT_EQ(pageJournal(), QStringList({"1: stay -> ", "0:  -> Delete String"}));
    EXPECT_EQ(tab->model()->rowCount(), 1);

    focus(tab, keep, "1");
    // Changes the row in the table only. After the reload the copy must give the new text, from
    // the same cell focused before it.
    run(QStringLiteral("update pageforcont1 set \"1\" = 'copy me'"));
    tab->reload();
    PageCommands::tbCopyClipboardButtonClick(tab);
    EXPECT_EQ(QApplication::clipboard()->text(), "copy me");
}

// The all-rows switch is the page's, for every user; a period that ends
// before it begins keeps the rows shown.
TEST_F(PageRows, AllRowsModeIsSharedAndAWrongPeriodKeepsTheRows)
{
    addRow({{"1", "mine"}});
    CardPageTab* tab = openPage();
    ASSERT_NE(tab, nullptr);
    // The switch is written to the page's own record, which is why a second user meets it below.
    PageCommands::tbAllShowClick(tab);
    EXPECT_TRUE(tab->allRows());
    EXPECT_EQ(count("select bitAllShow from PageName where Name = 'PageForCont1'"), 1);

    // Another user's card opens the page in all-rows mode.
    ContactCardWindow::freeCard(false);
    const int other = addUser(QStringLiteral("Петров"), {1});
    // The card is opened for whoever is the current user, so this has to change before openPage().
    currentUserId = other;
    CardPageTab* again = openPage();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->allRows());
    const int rows = again->model()->rowCount();
    EXPECT_EQ(rows, 1);

    // Begins five days after it ends. The refusal must come before anything is read, so the row
    // count stays the same.
    again->dateBegin()->setDate(QDate::currentDate().addDays(5));
    again->dateEnd()->setDate(QDate::currentDate());
    dialogs.clear();
    PageCommands::allButtonClick(again);
    EXPECT_EQ(dialogs.messages(), QStringList({strsWrongRange}));
    EXPECT_EQ(again->model()->rowCount(), rows);

    // Switched off by the second user, to show that either of them changes the one shared flag.
    PageCommands::tbAllShowClick(again);
    EXPECT_FALSE(again->allRows());
    EXPECT_EQ(count("select bitAllShow from PageName where Name = 'PageForCont1'"), 0);
}

// ---------------------------------------------------------------- date dialog

TEST_F(PageRows, DateDialogServesOnlyItsOpener)
{
    const qint64 id = addRow();
    // Recognisable starting values, so that an untouched variable differs from one set to an empty
    // string. The journal pair is not given to the card's opener and must stay as it is while the
    // card's dialogs run.
    QString cardSql = QStringLiteral("-1"), cardText = QStringLiteral("untouched");
    QString journalSql = QStringLiteral("-1"), journalText = QStringLiteral("journal");
    DateDialogOpener opener;
    // For a card the dialog only fills the two strings through the pointers; they must outlive it.
    // The page, column and row identify the check script and its parameters.
    opener.kind = DateDialogOpener::Kind::Card;
    opener.conn = &conn;
    opener.pickedSql = &cardSql;
    opener.pickedText = &cardText;
    opener.pageTable = QString::fromLatin1(kPage);
    opener.pageColumn = QStringLiteral("4");
    opener.pageRowId = id;
    opener.userId = 1;

    // "Отмена" changes nothing.
    {
        // Shown and not executed, so the test can press the buttons itself without a nested event
        // loop.
        DateEntryDialog d(opener);
        d.show();
        d.dateEdit()->setText(QStringLiteral("01.02.2025"));
        d.findChild<QPushButton*>(QStringLiteral("bbClose"))->click();
        EXPECT_EQ(cardSql, "-1");
        EXPECT_EQ(cardText, "untouched");
    }
    // A check script answering ("1", text) keeps the dialog open with its text.
    run(QStringLiteral("insert into Contacts_SqlScript (Event, SQL_SCRIPT) values ('ValueGuideDatePageForCont1_4', "
                       "'select case when _DATE1_ < ''20250101'' then ''1'' else ''0'' end, ''Слишком рано'' "
                       "where _ID_PAGE_NUMBER_ > 0')"));
    {
        DateEntryDialog d(opener);
        d.show();
        // The script compares dates written as year, month, day: 20241231 is less than 20250101,
        // so it answers "1" and the dialog stays. Dates in this form sort as plain text in
        // calendar order.
        d.dateEdit()->setText(QStringLiteral("31.12.2024"));
        d.findChild<QPushButton*>(QStringLiteral("bbSave"))->click();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(dialogs.messages(), QStringList({"Слишком рано"}));
        EXPECT_EQ(cardSql, "-1");
        // Corrected in the same open dialog: a refusal must not prevent a second attempt.
        d.dateEdit()->setText(QStringLiteral("01.02.2025"));
        d.findChild<QPushButton*>(QStringLiteral("bbSave"))->click();
        EXPECT_FALSE(d.isVisible());
        // The picked date comes back twice, as 20250201 for SQL and as the text the user sees.
        EXPECT_EQ(cardSql, "20250201");
        EXPECT_EQ(cardText, "01.02.2025");
    }
    EXPECT_EQ(journalSql, "-1");
    EXPECT_EQ(journalText, "journal");

    // The column's script button: administrators (role 1) only; it keeps a
    // row for the column and hands its script to the editor.
    QStringList edited;
    // Stands in for the script editor and notes what it was given. It is a global hook referring
    // to a local list, so it is emptied when the block below is done.
    DateEntryDialog::openColumnScriptEditor = [&](const QString& t, const QString& c, const QString& script) {
        edited << t + " " + c + " " + script;
    };
    {
        DateEntryDialog d(opener);
        d.show();
        auto* button = d.findChild<QToolButton*>(QStringLiteral("btnSqlScript"));
        ASSERT_TRUE(button->isVisible());
        button->click();
        // Set between the two clicks: the first must hand over an empty script from the row it has
        // just made, the second the text now stored. The count of 1 below shows that the row was
        // reused.
        run(QStringLiteral("update Page_SqlScript set SQL_SCRIPT = 'select 1'"));
        button->click();
    }
    DateEntryDialog::openColumnScriptEditor = {};
    EXPECT_EQ(edited, QStringList({"PageForCont1 [4] ", "PageForCont1 [4] select 1"}));
    EXPECT_EQ(count("select count(*) from Page_SqlScript"), 1);
    // A user with role 2 and not 1, for whom the script button must stay hidden.
    opener.userId = addUser(QStringLiteral("Сидоров"), {2});
    {
        DateEntryDialog d(opener);
        d.show();
        EXPECT_FALSE(d.findChild<QToolButton*>(QStringLiteral("btnSqlScript"))->isVisible());
    }
    opener.userId = 1;

    // Journal mode: an empty edit clears the journal's own fields.
    DateDialogOpener journal;
    // Has no connection and no page, as a journal filter belongs to no cell; there is thus no
    // column script to edit and the button is hidden.
    journal.kind = DateDialogOpener::Kind::Journal;
    journal.pickedSql = &journalSql;
    journal.pickedText = &journalText;
    {
        DateEntryDialog d(journal);
        d.show();
        EXPECT_FALSE(d.findChild<QWidget*>(QStringLiteral("btnSqlScript"))->isVisible());
        d.findChild<QPushButton*>(QStringLiteral("bbSave"))->click();
        // Saving an empty date gives empty strings, which the journal can tell from "-1", the
        // value of a dialog that was cancelled.
        EXPECT_EQ(journalSql, "");
        EXPECT_EQ(journalText, "");
        EXPECT_EQ(cardSql, "20250201");
    }
    // Report mode in English writes 'mm/dd/yyyy'.
    QString alias;
    bool param = true;
    QString paramType, guideName = QStringLiteral("g");
    DateDialogOpener report;
    report.kind = DateDialogOpener::Kind::Report;
    // A report takes its date through other pointers: the quoted text, the type of the parameter
    // and the guide's name.
    report.field2alias = &alias;
    report.checkParam = &param;
    report.checkParamType = &paramType;
    report.checkGuideName = &guideName;
    report.englishDates = true;
    {
        DateEntryDialog d(report);
        d.show();
        d.dateEdit()->setText(QStringLiteral("05.03.2025"));
        d.findChild<QPushButton*>(QStringLiteral("bbSave"))->click();
        // Typed as the 5th of March, day first, and written month first, already in the quotes the
        // report's statement needs. The guide's name is emptied, because a date comes from no
        // guide.
        EXPECT_EQ(alias, "'03/05/2025'");
        EXPECT_EQ(paramType, "date");
        EXPECT_EQ(guideName, "");
    }
}

// Picking a date on the card writes it with its journal row; clearing it stores NULL.
TEST_F(PageRows, DateCellDoubleClickWritesThePickedDate)
{
    const qint64 id = addRow({{"4", QDate(2024, 5, 6).startOfDay()}});
    CardPageTab* tab = openPage();
    ASSERT_NE(tab, nullptr);
    QString typed;
    // Takes the place of exec(): shows the dialog, checks the date it starts from, types the new
    // one and saves. `typed` is captured by reference and gets its value just before the click.
    PageCommands::runDialog = [&](QDialog* d) {
        auto* dialog = qobject_cast<DateEntryDialog*>(d);
        EXPECT_NE(dialog, nullptr);
        d->show();
        EXPECT_EQ(dialog->dateEdit()->text(), "06.05.2024");
        dialog->dateEdit()->setText(typed);
        dialog->findChild<QPushButton*>(QStringLiteral("bbSave"))->click();
        // The caller must see the same result that exec() would have returned, or it would take
        // the date for cancelled.
        return d->result();
    };
    // A real double click on the cell.
    focus(tab, id, "4");
    typed = QStringLiteral("07.05.2024");
    QTreeView* view = tab->grid()->view();
    // The cell's rectangle exists only while the cell is laid out in the view; an invalid one
    // would send the click to a wrong place.
    const QRect rect = view->visualRect(view->currentIndex());
    ASSERT_TRUE(rect.isValid());
    // The first click of a double click comes as a click of its own.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    // Goes through the view's viewport as a real mouse would, so the connection from the grid to
    // the date dialog is checked too, not only the command behind it.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(cell(id, "4"), QDate(2024, 5, 7).startOfDay());
    focus(tab, id, "4");
    typed = QStringLiteral("  .  .    ");
    // The second dialog starts from the date just stored, so the first function with its check for
    // 06.05.2024 no longer fits. This one empties the edit and saves.
    PageCommands::runDialog = [&](QDialog* d) {
        d->show();
        qobject_cast<DateEntryDialog*>(d)->dateEdit()->clear();
        d->findChild<QPushButton*>(QStringLiteral("bbSave"))->click();
        return d->result();
    };
    PageCommands::gridCheckClick(tab);
    EXPECT_TRUE(cell(id, "4").isNull());
    EXPECT_EQ(pageJournal(), QStringList({"4: 06.05.2024 -> 07.05.2024", "4: 07.05.2024 -> "}));
}

// "Отмена" (or closing the dialog) on a date cell leaves the cell and the
// journal as they were, whether the cell held a date or not and whatever
// was typed.
TEST_F(PageRows, CancellingTheDateDialogChangesNothing)
{
    const qint64 dated = addRow({{"4", QDate(2024, 5, 6).startOfDay()}});
    const qint64 empty = addRow();
    CardPageTab* tab = openPage();
    ASSERT_NE(tab, nullptr);
    // `typed` has three meanings: null leaves the edit alone, an empty text clears it, any other
    // text is typed in. `button` chooses between the cancel button and closing the window.
    const struct {
        const char* name;
        qint64 row;
        const char* typed;
        bool button;
    } cases[] = {
        {"dated cell, Отмена", dated, nullptr, true},
        {"dated cell, typed then Отмена", dated, "07.05.2024", true},
        {"dated cell, cleared then closed", dated, "", false},
        {"empty cell, typed then Отмена", empty, "07.05.2024", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int opened = 0;
        PageCommands::runDialog = [&](QDialog* d) {
            auto* dialog = qobject_cast<DateEntryDialog*>(d);
            EXPECT_NE(dialog, nullptr);
            // Without this count the test would pass even if the dialog did not open, since then
            // nothing would change either.
            ++opened;
            d->show();
            if (c.typed)
                dialog->dateEdit()->setText(QString::fromUtf8(c.typed));
            if (c.button)
                d->findChild<QPushButton*>(QStringLiteral("bbClose"))->click();
            else
                d->close();
            return d->result();
        };
        focus(tab, c.row, "4");
        PageCommands::gridCheckClick(tab);
        EXPECT_EQ(opened, 1);
    }
    // Checked once after all the cases: a write by any of them would also have left a line in the
    // journal.
    EXPECT_EQ(cell(dated, "4"), QDate(2024, 5, 6).startOfDay());
    EXPECT_TRUE(cell(empty, "4").isNull());
    EXPECT_TRUE(pageJournal().isEmpty()) << pageJournal().join(QLatin1Char('\n')).toStdString();
}

// ---------------------------------------------------------------- text editor

TEST_F(PageRows, TextEditorSavesLowerCaseTagsAndReadOnlyTextsCannotBeSaved)
{
    const qint64 id = addRow({{"5", "old"}});
    int reloads = 0;
    // Given in order: connection, table, row, contact, user, and what to call after a save, which
    // here only counts.
    LongTextEditorOpener opener{&conn, QString::fromLatin1(kPage), id, contact, 1, [&] { ++reloads; }};
    {
        LongTextEditorDialog memo(opener);
        // The dialog takes the column apart from the opener, and it has to be set before the save
        // writes into it.
        memo.columnName = QStringLiteral("5");
        memo.setText(QStringLiteral("a <B>x</B> <LI>y</LI>"));
        memo.show();
        memo.findChild<QPushButton*>(QStringLiteral("bbSave"))->click();
    }
    // Saving turns the tags to lower case and leaves the text between them alone.
    EXPECT_EQ(cell(id, "5").toString(), "a <b>x</b> <li>y</li>");
    EXPECT_EQ(reloads, 1);
    // For a long text the journal records only that it changed, the same words on both sides, and
    // not the text.
    EXPECT_EQ(pageJournal(), QStringList({"5: Change big text -> Change big text"}));
    {
        LongTextEditorDialog memo(opener);
        memo.columnName = QStringLiteral("5");
        memo.setText(QStringLiteral("keep"));
        memo.setReadOnly(true);
        memo.show();
        auto* save = memo.findChild<QPushButton*>(QStringLiteral("bbSave"));
        EXPECT_FALSE(save->isEnabled());
        // Calls the save directly, past the disabled button: the read-only state must stop the
        // write by itself. The cell and the journal are compared again afterwards.
        memo.bbSaveClick();
    }
    EXPECT_EQ(cell(id, "5").toString(), "a <b>x</b> <li>y</li>");
    EXPECT_EQ(pageJournal().size(), 1);

    // Tags go round a selection only; the preview mode is remembered.
    {
        LongTextEditorDialog memo(opener);
        memo.setText(QStringLiteral("abc"));
        memo.show();
        memo.findChild<QAction*>(QStringLiteral("tbBold"))->trigger();
        // Nothing is selected, so the bold button must not insert an empty pair of tags.
        EXPECT_EQ(memo.text(), "abc");
        auto* edit = memo.findChild<QPlainTextEdit*>(QStringLiteral("Memo"));
        edit->selectAll();
        memo.findChild<QAction*>(QStringLiteral("tbLI"))->trigger();
        // The list tag also puts a space mark before the text, written without its closing
        // semicolon; stripTags() below expects it in this form.
        EXPECT_EQ(memo.text(), "<li>&nbspabc</li>");
        // Switches to the preview. The mode outlives this dialog, and the next block opens a new
        // one to see it.
        memo.findChild<QPushButton*>(QStringLiteral("bbHTML"))->click();
        memo.findChild<QPushButton*>(QStringLiteral("bbNone"))->click();
    }
    {
        LongTextEditorDialog memo(opener);
        memo.show();
        EXPECT_TRUE(memo.previewShown());
        // Back to plain text, since the remembered mode would otherwise meet the next dialog
        // opened.
        memo.findChild<QPushButton*>(QStringLiteral("bbText"))->click();
        memo.findChild<QPushButton*>(QStringLiteral("bbNone"))->click();
    }
    // Tags go in either case, and so do the outer spaces. The space mark is matched without its
    // semicolon, so "&nbsp;" leaves ";" behind: x, then ";", then y.
    EXPECT_EQ(LongTextEditorDialog::stripTags(" <b>x</b>&nbsp;<LI>&nbspy</LI> "), "x;y");
    // Line breaks at the ends are trimmed away and only the inner one becomes a break tag. The
    // whole is wrapped in the font the preview uses.
    EXPECT_EQ(LongTextEditorDialog::previewHtml("\n a\r\nb \n"), "<Font Face=\"Arial\">a<br>b</Font>");
}

// ---------------------------------------------------------------- pictures

TEST_F(PageRows, PicturesFollowTheirSortOrderAndTheViewerGoesRound)
{
    run(QStringLiteral("insert into nGuide (id, NamePos) values (10, 'Стол')"));
    // Builds a small real PNG in memory, so the strip has an image it can decode.
    auto png = [](Qt::GlobalColor colour) {
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(colour);
        QByteArray bytes;
        QBuffer b(&bytes);
        b.open(QIODevice::WriteOnly);
        img.save(&b, "PNG");
        return bytes;
    };
    // Inserted in the order 5, 1, 3, so neither the order of insertion nor that of the ids equals
    // the sort order. The strip must show ids[1], ids[2], ids[0].
    const struct {
        int sort;
        const char* message;
        Qt::GlobalColor colour;
    } pictures[] = {{5, "пять", Qt::red}, {1, "один", Qt::green}, {3, "три", Qt::blue}};
    QStringList ids;
    for (const auto& p : pictures) {
        db::Query q(conn, QStringLiteral("insert into nGuideBmp (id_guide, id_sort, Message, CurImage) "
                                         "values (10, :@s, :@m, :@i) returning id"));
        q.setParam(QStringLiteral("s"), p.sort);
        q.setParam(QStringLiteral("m"), QString::fromUtf8(p.message));
        q.setParam(QStringLiteral("i"), png(p.colour));
        q.open();
        ids << q.fieldByName(QStringLiteral("id")).toString();
    }
    PictureStrip strip(conn);
    strip.showItemPictures(10);
    EXPECT_EQ(strip.panelNames(), QStringList({"panel" + ids[1], "panel" + ids[2], "panel" + ids[0]}));
    // The comment is given back with a space in front of the stored message.
    EXPECT_EQ(strip.commentOf(strip.panelNames().first()), " один");

    auto* viewer = new PictureViewerDialog(&strip);
    // Starts on the last panel, so that one step forward must come round to the first and one step
    // back must return to the last.
    viewer->showPanel(strip.panelNames().last());
    EXPECT_EQ(viewer->comment(), " пять");
    viewer->bbNextClick();
    EXPECT_EQ(viewer->currentPanel(), "panel" + ids[1]);
    viewer->bbPriorClick();
    EXPECT_EQ(viewer->currentPanel(), "panel" + ids[0]);
    // The viewer was made on this strip, so it goes before the strip is rebuilt for another item.
    delete viewer;

    // Another item rebuilds the strip; one without pictures leaves it empty.
    strip.showItemPictures(11);
    EXPECT_TRUE(strip.panelNames().isEmpty());
    // The old panels themselves must be gone, not only their names from the list.
    EXPECT_EQ(strip.findChild<QWidget*>("panel" + ids[0]), nullptr);

    // On the page: focusing an item's name shows its pictures, an item
    // without pictures or another column hides the strip.
    const qint64 table = addRow({{"8", 10}});
    // Refers to item 11, which has no pictures.
    const qint64 chair = addRow({{"8", 11}});
    CardPageTab* tab = openPage();
    ASSERT_NE(tab, nullptr);
    // The expected state changes with every click, so a click that did nothing would be noticed.
    // "8NamePos" is the grid column with the item's name, beside the column "8" that holds its id.
    const struct {
        qint64 row;
        const char* column;
        bool shown;
    } clicks[] = {{table, "8NamePos", true}, {table, "1", false}, {table, "8NamePos", true}, {chair, "8NamePos", false}};
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.column);
        focus(tab, c.row, c.column);
        PageCommands::stopClick(tab);
        // isHidden() asks about the panel's own state; isVisible() would also be false when a
        // parent is not on screen.
        EXPECT_EQ(!tab->imagePanel()->isHidden(), c.shown);
    }
    auto* panelStrip = tab->imagePanel()->findChild<PictureStrip*>("frmWimagePanelPageForCont1");
    ASSERT_NE(panelStrip, nullptr);
    // The last click was on the item without pictures, so the strip must be empty as well as
    // hidden.
    EXPECT_TRUE(panelStrip->panelNames().isEmpty());
}

// Link cells open web and mail addresses; a local path only after a question.
TEST_F(PageRows, LinkCellsOpenAddresses)
{
    const qint64 web = addRow({{"7", "https://example.org/a"}});
    const qint64 mail = addRow({{"7", "ivan@example.org"}});
    const qint64 local = addRow({{"7", "/etc/passwd"}});
    CardPageTab* tab = openPage();
    ASSERT_NE(tab, nullptr);
    // Files are watched too: if the local path were opened in spite of the answer, it would appear
    // in the list compared below.
    UrlCatcher catcher({QStringLiteral("https"), QStringLiteral("mailto"), QStringLiteral("file")});
    for (qint64 id : {web, mail}) {
        focus(tab, id, "7");
        PageCommands::startClickHyperColumn(tab, gridColumn(tab, "7"));
    }
    focus(tab, local, "7");
    // Only the local path asks, so the two addresses before it need no answer queued.
    dialogs.queueResult(Answer::No);
    PageCommands::startClickHyperColumn(tab, gridColumn(tab, "7"));
    // The mail address is stored without a scheme and gets "mailto:" on opening, while the web
    // address goes out as it is stored.
    EXPECT_EQ(catcher.urls, QList<QUrl>({QUrl("https://example.org/a"), QUrl("mailto:ivan@example.org")}));
}

// The page's phone button dials the digits of the focused cell through the
// main window's telephony (no softphone named: the desktop's "callto:").
TEST_F(PageRows, PhoneButtonDialsTheFocusedCell)
{
    const qint64 id = addRow({{"1", "+7 (495) 123-45-67"}});
    // A text without a single digit, to check that the button then dials nothing.
    const qint64 none = addRow({{"1", "нет номера"}});
    CardPageTab* tab = openPage();
    ASSERT_NE(tab, nullptr);
    UrlCatcher catcher({QStringLiteral("callto")});
    installTelephone();
    // The telephony module is made on this test's connection and ends with it.
    struct DropTelephone {
        // Runs even when an assertion leaves the test early, so the module does not outlive the
        // connection it was made on.
        ~DropTelephone() { delete installedTelephone(); }
    } dropTelephone;
    QToolButton* phone = tab->button(QStringLiteral("tbPhone"));
    ASSERT_NE(phone, nullptr);
    // Pressed first on the cell without a number. The single call expected below therefore comes
    // from the second press.
    focus(tab, none, "1");
    phone->click();
    focus(tab, id, "1");
    phone->click();
    // Spaces, brackets, dashes and the leading plus are dropped; only the digits are dialled.
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl(QStringLiteral("callto:74951234567"))});
}

// Colleagues work the rows on an ordinary login of the user role.
TEST_F(PageRows, AnOrdinaryLoginWorksThePageRows)
{
    const QString login = makeLogin(QStringLiteral("tx_rows")).name();
    const qint64 id = addRow({{"1", "a"}});
    const db::ConnectParams p = testdb::loginParams(params, login, QStringLiteral("pw"));
    // The main window's connection is reopened under the ordinary login, while `conn` stays as it
    // was: cell(), count() and the journal go on reading through the fixture's own connection.
    MainWindow::instance()->mainADOConnection.close();
    MainWindow::instance()->mainADOConnection.open(p);
    // A new connection knows only the database login; this tells it which user of the program
    // works on it.
    signInAs(MainWindow::instance()->mainADOConnection, currentUserId);
    ASSERT_EQ(MainWindow::instance()->mainADOConnection.userName(), login);

    CardPageTab* tab = openPage();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tab->setCurrentRowId(id));
    // Answers the question of keeping the template. The addition right after it asks nothing.
    dialogs.queueResult(Answer::Yes);
    PageCommands::tbShbNewTBButtonClick(tab);
    PageCommands::tbAddNewTBButtonClick(tab);
    // Read from the tab, not from the table: adding leaves the new row current.
    const qint64 added = tab->currentRowId();
    EXPECT_GT(added, id);
    EXPECT_EQ(cell(added, "1").toString(), "a");
    EXPECT_EQ(PageCommands::gridPageEdited(tab, tab->rowOfId(id), gridColumn(tab, "1"), QStringLiteral("b")).status,
              pagecell::SaveResult::Stored);
    QTemporaryDir dir;
    QFile f(dir.filePath("note.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("note");
    f.close();
    // The file dialog is a global hook, so it is kept and put back after the one use. The
    // replacement names a file written and closed just above.
    const auto chooseFile = pagefiles::fileChooser;
    pagefiles::fileChooser = [&](QWidget*, const QString&) { return f.fileName(); };
    focus(tab, id, "6");
    PageCommands::gridCheckClick(tab);
    pagefiles::fileChooser = chooseFile;
    EXPECT_EQ(cell(id, "6").toByteArray(), "note");
    // The picture cell shows that a file is kept, the name cell its name.
    for (const auto& [column, text] : {std::pair{"6", "загружен"}, std::pair{"6files", "note.txt"}}) {
        // Goes through the hook that the grid calls while painting. It starts from the raw text of
        // the model and may replace it: the picture column must come out as "загружен", the column
        // beside it as the file's name.
        GridView::CellStyle style;
        style.sourceRow = tab->rowOfId(id);
        style.column = gridColumn(tab, column);
        style.text = tab->model()->value(style.sourceRow, QString::fromLatin1(column)).toString();
        tab->grid()->cellStyleHook()(style);
        EXPECT_EQ(style.text, QString::fromUtf8(text));
        EXPECT_EQ(style.background, QColor(Qt::white));
    }
    focus(tab, id, "6");
    // The clear button works on a file cell as well, and the journal then names the file that was
    // removed.
    PageCommands::tbClearNewTBButtonClick(tab);
    EXPECT_TRUE(cell(id, "6").isNull());
    focus(tab, added, "1");
    dialogs.queueResult(Answer::Yes);
    PageCommands::tbDeleteNewTBButtonClick(tab);
    EXPECT_EQ(count("select count(*) from pageforcont1"), 1);
    // Covers the whole session in order. Storing a file is journaled with the table's name,
    // clearing it with the column alone, and adding and deleting a row under field "0".
    EXPECT_EQ(pageJournal(), QStringList({"0:  -> New String", "1: a -> b", "PageForCont1.[6]:  -> note.txt",
                                          "6: note.txt -> ", "0:  -> Delete String"}));
    // The card reads through the main connection, so it is closed first.
    ContactCardWindow::freeCard(false);
    MainWindow::instance()->mainADOConnection.close();
}

#include "PageRowsTest.moc"

// Two users on one page row, each on his own connection signed in as himself:
// a cell is written only where it still holds what the tab showed. Where the
// colleague changed it since, the user sees both values with who and when,
// and chooses; a row the colleague deleted is told and nothing is written.
TEST_F(PageRows, AColleaguesNewerCellIsNeverOverwrittenUnseen)
{
    const int colleague = addUser(QStringLiteral("Ольга"), {1});
    // A second connection with the fixture's own parameters, signed in as the colleague, so the
    // server attributes the saves on it to another user.
    db::Connection other;
    other.open(params);
    signInAs(other, colleague);
    struct Case {
        const char* name;
        const char* colleagues;   // his save while the tab is open, or null
        int answer;               // to the question, when one comes
        const char* stored;
    };
    // A question comes only when the stored value differs both from what the tab showed and from
    // what the user typed. In the last case the colleague stored the very same text, so there is
    // nothing to choose.
    const Case cases[] = {
        {"no colleague", nullptr, Answer::None, "мой"},
        {"colleague's value kept", "его", Answer::No, "его"},
        {"user's value written over it", "его", Answer::Yes, "мой"},
        {"colleague wrote the same", "мой", Answer::None, "мой"},
    };
    CardPageTab* tab = openPage();
    ASSERT_NE(tab, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 id = addRow({{"1", "было"}});
        // The tab must have read "было" before the colleague writes: this is the value the save
        // later compares with the stored one.
        tab->reload();
        if (c.colleagues) {
            // Filled in order: connection, table, row, contact, user. It saves on the colleague's
            // connection, so the user's tab has no part in it.
            const pagecell::PageRow theirs{&other, QStringLiteral("PageForCont1"), id, contact, colleague};
            ASSERT_EQ(pagecell::saveCell(theirs, QStringLiteral("1"), pagecell::CellKind::Text,
                                         QString::fromUtf8(c.colleagues)).status,
                      pagecell::SaveResult::Stored);
        }
        const bool asked = c.answer != Answer::None;
        dialogs.clear();
        if (asked)
            dialogs.queueResult(c.answer);
        // The result is not checked here, because the outcome is read from the table and the tab
        // below, whichever answer was given.
        PageCommands::gridPageEdited(tab, tab->rowOfId(id), gridColumn(tab, "1"), QStringLiteral("мой"));
        EXPECT_EQ(cell(id, "1").toString(), QString::fromUtf8(c.stored));
        // The tab must show what is stored. After "No" this is the colleague's value, although the
        // user had typed another.
        EXPECT_EQ(tab->model()->value(tab->rowOfId(id), QStringLiteral("1")).toString(), QString::fromUtf8(c.stored));
        const QStringList texts = dialogs.texts();
        // Fatal, since texts[0] is read next. In the cases without a question the list must be
        // empty, which also excludes any other message.
        ASSERT_EQ(texts.size(), asked ? 1 : 0) << texts.join('|').toStdString();
        if (asked)
            for (const QString& part : {QStringLiteral("«Ольга»"), QStringLiteral("«его»"), QStringLiteral("«мой»")})
                EXPECT_TRUE(texts[0].contains(part)) << texts[0].toStdString();
    }

    const qint64 gone = addRow({{"1", "было"}});
    tab->reload();
    // Deleted on the other connection without a reload, so the tab still shows a row that the
    // table no longer has.
    db::Query(other, QStringLiteral("delete from pageforcont1 where id = %1").arg(gone)).execSQL();
    dialogs.clear();
    // Gone is told apart from a failure: there is no row to keep a value in, so the user gets a
    // plain message and no question.
    EXPECT_EQ(PageCommands::gridPageEdited(tab, tab->rowOfId(gone), gridColumn(tab, "1"), QStringLiteral("мой")).status,
              pagecell::SaveResult::Gone);
    EXPECT_EQ(dialogs.messages(), QStringList{"Строка удалена другим пользователем. Изменения не внесены."});
}

// An open page tab hears a colleague's save of a cell of the contact's page
// and shows his value without a refresh by hand.
TEST_F(PageRows, AnOpenTabShowsAColleaguesSave)
{
    const int colleague = addUser(QStringLiteral("Ольга"), {1});
    db::Connection other;
    other.open(params);
    signInAs(other, colleague);
    CardPageTab* tab = openPage();
    ASSERT_NE(tab, nullptr);
    // Added after the tab was opened, so it needs the reload to be known there; the wait below
    // then looks for a changed value and not for a new row.
    const qint64 id = addRow({{"1", "было"}});
    tab->reload();
    const pagecell::PageRow theirs{&other, QStringLiteral("PageForCont1"), id, contact, colleague};
    ASSERT_EQ(pagecell::saveCell(theirs, QStringLiteral("1"), pagecell::CellKind::Text, QStringLiteral("его")).status,
              pagecell::SaveResult::Stored);
    // The wait runs the event loop, which the notice from the server needs to be delivered. It
    // ends as soon as the value appears; the time limit serves only to end a test that hangs.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return tab->model()->value(tab->rowOfId(id), QStringLiteral("1")).toString() == QStringLiteral("его"); },
        testwait::hungMs));
}

// A colleague deletes a contact whose rows an open page grid shows, and an
// administrator deletes page columns: the grid drops the rows and the
// columns on the notices that reach it, without reading the page again. A
// cell typed into a column deleted meanwhile is not saved, and the user is
// told so.
TEST_F(PageRows, AnOpenGridDropsTheContactsAndColumnsColleaguesDelete)
{
    const int admin = addUser(QStringLiteral("Ольга"), {1});
    db::Connection other;
    other.open(params);
    signInAs(other, admin);
    const int another = addContact({});
    const qint64 mine = addRow({{"1", "моя"}, {"2", 1}});
    // Two rows of the other contact and one of the user's own make the three counted below.
    db::Query(conn, QStringLiteral("insert into pageforcont1 (id_contacts, id_user, daterecord, \"1\") "
                                   "values (%1, 1, getdate(), 'чужая'), (%1, 1, getdate(), 'чужая')").arg(another))
        .execSQL();
    CardPageTab* tab = openPage();
    ASSERT_NE(tab, nullptr);
    // Without this mode the grid would show the rows of the card's own contact only, and the
    // deletion would change nothing in it.
    ASSERT_TRUE(tab->setAllRowsMode(true));
    GridModel* shown = tab->grid()->gridModel();
    ASSERT_EQ(shown->displayRowCount(), 3);
    ASSERT_EQ(tab->model()->rowCount(), 3);

    // Made after the page was read, so that the statements it collects are only those the notices
    // cause.
    StatementCounter counter(MainWindow::instance()->mainADOConnection.raw());
    // The contact's id goes as an array literal, for example "{12}", cast to bigint[] by the
    // statement.
    db::Query(other, QStringLiteral("select DELETE_CONTACTS_LIST(:@ids::bigint[], :@u)"))
        .bind(QStringLiteral("ids"), QStringLiteral("{%1}").arg(another)).bind(QStringLiteral("u"), admin).run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->displayRowCount() == 1; }, testwait::hungMs));
    // One statement asked which of the rows are gone; the rows read before
    // stay read: the page was not read again.
    QStringList sent;
    // Only statements touching the page's table count; whatever else the window sends on this
    // connection is left out.
    for (const std::string& t : counter.texts())
        if (QString::fromStdString(t).contains(QStringLiteral("pageforcont1"), Qt::CaseInsensitive))
            sent << QString::fromStdString(t);
    EXPECT_EQ(sent.size(), 1) << sent.join('\n').toStdString();
    // The model keeps the three rows it has read while the grid shows one: the deleted rows are
    // hidden, not read away.
    EXPECT_EQ(tab->model()->rowCount(), 3);
    EXPECT_EQ(shown->displayPosition(tab->rowOfId(mine)), 0);

    // A column deleted while the grid shows it leaves the grid and is
    // typed into no more.
    const int count = gridColumn(tab, "2");
    ASSERT_TRUE(tab->grid()->isColumnVisible(count));
    // Sets the mark that retires a column. The table keeps the column, so the grid can learn of it
    // only through the notice.
    db::Query(other, QStringLiteral("update PageField set DeletePages = 1 where PageName = 'PageForCont1' and Field = '2'"))
        .execSQL();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->grid()->isColumnVisible(count); }, testwait::hungMs));
    // The row itself may still change, so the refusal comes from the column alone.
    EXPECT_FALSE(tab->grid()->editCell(tab->rowOfId(mine), count));

    // Deleted while its cell is typed: the column stays until the cell is
    // left; its save writes nothing and says why.
    const int name = gridColumn(tab, "1");
    // The editor stays open while the colleague deletes its column. The text put into it is not
    // yet saved.
    ASSERT_TRUE(tab->grid()->editCell(tab->rowOfId(mine), name));
    qobject_cast<QLineEdit*>(tab->grid()->cellEditor())->setText(QStringLiteral("новая"));
    bool heard = false;
    // Listens to the same notices as the tab, to know when the deletion has arrived. Waiting for
    // the column to vanish would not do, since it must stay while its cell is being edited.
    QObject::connect(ColleagueChanges::of(session::connection(), tab), &ColleagueChanges::pageColumnDeleted, tab,
                     [&](const QString& table, const QString& field) {
                         // The notice gives the table's name in lower case, unlike kPage. Once
                         // true, `heard` stays true whatever comes later.
                         heard = heard || (table == QStringLiteral("pageforcont1") && field == QStringLiteral("1"));
                     });
    db::Query(other, QStringLiteral("update PageField set DeletePages = 1 where PageName = 'PageForCont1' and Field = '1'"))
        .execSQL();
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard; }, testwait::hungMs));
    dialogs.clear();
    // The notice has arrived and the column is still there, because its editor is open.
    EXPECT_TRUE(tab->grid()->isColumnVisible(name));
    // Closing the editor succeeds although nothing is stored; the user learns of it from the
    // message, which gives the column's title and not its number.
    ASSERT_TRUE(tab->grid()->commitCellEditor());
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Поле «Имя» удалено администратором. Значение не сохранено.")});
    EXPECT_EQ(cell(mine, "1").toString(), QStringLiteral("моя"));
    // Once the cell has been left, the column may go. This is waited for, as it need not happen
    // within the closing of the editor.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tab->grid()->isColumnVisible(name); }, testwait::hungMs));
}
