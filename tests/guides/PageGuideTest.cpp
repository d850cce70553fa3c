/*
 * Drives the guide picker of a contact page's cell end to end, from the opened card to the rows
 * left in the database. The fixture builds one page, one contact and one page row, and each test
 * adds the guide values it needs. Dialogs never run their own event loop here: a test puts a
 * function into guidewindows::runModal, which acts on the dialog and returns its result. That
 * hook, the page openers and currentUserId are shared beyond a single test, so TearDown resets
 * them. Results are mostly read back by SQL, not from the widgets.
 */
#include "tests/card/CardFixture.h"

#include "card/CardPageTab.h"
#include "card/PageCellEdit.h"
#include "card/PageRowEntryDialog.h"
#include "card/PageCommands.h"
#include "guides/GuideTreeEditor.h"
#include "guides/SqlScriptEditorDialog.h"
#include "guides/PageGuidePickerDialog.h"
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/MainWindow.h"

#include <QAction>
#include <QTextCursor>
#include <array>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidgetItem>
#include <functional>

namespace {

// The same name serves as the page's table, the argument of showPage and the object name by which
// the tab is found. SQL texts below spell it out as PageForCont1 or pageforcont1, so a change here
// has to be made there too.
constexpr const char* kGuidePage = "PageForCont1";

// A page whose column 1 is a guide column of the contact field "vid"
// ("Виды") and column 2 a text; one row of one contact.
class PageGuide : public CardTest {
protected:
    // The order matters: field types and the contact field come first, then the column
    // descriptions, then the page, and last the contact and its row, because the row insert names
    // the page's table and needs the contact's id.
    void SetUp() override
    {
        CardTest::SetUp();
        PageRowEntryDialog::installPageHooks();
        timeReadOnly = 0;
        run(QStringLiteral("insert into field_type (Field_Type_Sql, Field_Type_Name) values ('varchar(250)', 'строка'), "
                           "('1', 'справочник')"));
        // The caption "Виды" is the link between the parts: column 1 below names its guide by it,
        // and addValue writes it as PageSpravName.
        addField(QStringLiteral("vid"), QStringLiteral("varchar(250)"), QStringLiteral("Виды"), true);
        // Each entry holds the column's field name, caption, type name and guide name. The text
        // column has an empty guide name.
        for (const auto& c : {std::array<const char*, 4>{"1", "Вид", "справочник", "Виды"},
                              std::array<const char*, 4>{"2", "Заметка", "строка", ""}}) {
            db::Query f(conn, QStringLiteral("exec INSERT_PAGE_FIELD :@f, :@r, :@p, :@t, :@g"));
            f.setParam(QStringLiteral("f"), QString::fromUtf8(c[0]));
            f.setParam(QStringLiteral("r"), QString::fromUtf8(c[1]));
            f.setParam(QStringLiteral("p"), QString::fromLatin1(kGuidePage));
            f.setParam(QStringLiteral("t"), QString::fromUtf8(c[2]));
            f.setParam(QStringLiteral("g"), QString::fromUtf8(c[3]));
            f.execSQL();
        }
        run(QStringLiteral("select Insert_New_Page('PageForCont1', 'Заказы', 0, 0, 1)"));
        contact = addContact({});
        // "returning id" makes the insert answer like a query, so scalar can hand back the new
        // row's id.
        rowId = scalar(QStringLiteral("insert into pageforcont1 (id_contacts, id_user, daterecord) values (%1, 1, now()) "
                                      "returning id").arg(contact)).toLongLong();
    }
    // Functions left in runModal capture locals of the finished test by reference, so they must
    // not survive into the next one. The user goes back to 1 because ToolsFollowTheRights switches
    // it.
    void TearDown() override
    {
        guidewindows::runModal = [](QDialog* d) { return d->exec(); };
        PageCommands::openRowEntry = {};
        PageCommands::openPageGuide = {};
        ContactCardWindow::openCloseScriptEditor = {};
        currentUserId = 1;
        CardTest::TearDown();
    }
    // Gives the first column of the first row. Without a row the result is an invalid QVariant,
    // which the callers' toInt and toString turn into 0 and an empty string.
    QVariant scalar(const QString& sql)
    {
        db::Query q(conn, sql);
        q.open();
        return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().at(0));
    }
    // The new value is live and not taken (FlagDelete and CheckUniq are 0). Parent 0 puts it at
    // the top level of the tree.
    qint64 addValue(const QString& text, qint64 parent = 0, const char* field = "vid")
    {
        db::Query q(conn, QStringLiteral("insert into MultiGuide (FieldName, Value, TypeName, id_parent, PageSpravName, "
                                         "CheckUniq, FlagDelete) values (:@f, :@v, 'varchar', :@p, 'Виды', 0, 0) returning id"));
        q.setParam(QStringLiteral("f"), QString::fromLatin1(field));
        q.setParam(QStringLiteral("v"), text);
        q.setParam(QStringLiteral("p"), parent);
        q.open();
        return q.fieldByName(QStringLiteral("id")).toLongLong();
    }
    // Makes the fixture's row current, since openPageGuide is given only a tab and a grid column
    // and no row. A missing tab is recorded by EXPECT, which doesn't stop the test, so callers
    // still have to assert that the result isn't null.
    CardPageTab* openTab()
    {
        ContactCardWindow* card = ContactCardWindow::openCard(contact);
        card->showPage(QString::fromLatin1(kGuidePage));
        card->showUserMakePage();
        auto* tab = card->findChild<CardPageTab*>(QString::fromLatin1(kGuidePage));
        EXPECT_NE(tab, nullptr);
        if (tab) {
            EXPECT_TRUE(tab->setCurrentRowId(rowId));
        }
        return tab;
    }
    // Opens the cell's picker on the tab; `act` works in it while it shows.
    void openPicker(CardPageTab* tab, const std::function<void(PageGuidePickerDialog*)>& act)
    {
        // `act` is copied into the hook, which stays installed after this method returns, until
        // the next assignment.
        guidewindows::runModal = [act](QDialog* d) {
            auto* picker = qobject_cast<PageGuidePickerDialog*>(d);
            // Any other dialog is answered with Rejected at once, without running `act`. The cast
            // to int keeps both return types of the lambda equal.
            if (!picker)
                return int(QDialog::Rejected);
            // show() returns immediately, unlike exec(), so `act` runs right here with the widgets
            // visible. It has to end the dialog itself, through btnAppleClick or reject, to set
            // the result returned below.
            picker->show();
            act(picker);
            return picker->result();
        };
        // The opener takes a grid position, so the field name "1" is first translated through the
        // tab's column.
        PageCommands::openPageGuide(tab, tab->column(QStringLiteral("1"))->gridColumn);
    }
    // ASSERT_NE needs a void function and leaves only this one: with an unknown key nothing is
    // applied and the calling test goes on.
    static void choose(PageGuidePickerDialog* p, qint64 key)
    {
        QTreeWidgetItem* n = p->nodeOf(key);
        ASSERT_NE(n, nullptr);
        p->tree()->setCurrentItem(n);
        p->btnAppleClick();
    }
    // Reads the stored value over the connection, not the tab's copy. It is the guide value's id
    // as text, and empty for a null cell.
    QString cell() { return pagecell::storedValue(conn, QString::fromLatin1(kGuidePage), QStringLiteral("1"), rowId).toString(); }
    // One line per journal row, oldest first. A null old value reads as empty, so a first choice
    // of "Бета" gives " -> Бета".
    QStringList journal()
    {
        QStringList out;
        db::Query q(conn, QStringLiteral("select coalesce(OldValue,'') as o, NewValue from Shadowing_Page order by id"));
        q.open();
        for (; !q.eof(); q.next())
            out << q.fieldByName(QStringLiteral("o")).toString() + QStringLiteral(" -> ")
                       + q.fieldByName(QStringLiteral("NewValue")).toString();
        return out;
    }

    // The ids of the contact and of its page row, both set anew by SetUp for each test.
    int contact = 0;
    qint64 rowId = 0;
};

} // namespace

// An empty cell opens on the first value and journals an empty old value;
// a cell whose value is no longer listed journals an empty old value too,
// not another row's text.
TEST_F(PageGuide, ApplyWritesIdAndJournalsTheOldText)
{
    const qint64 a = addValue(QStringLiteral("Альфа"));
    const qint64 b = addValue(QStringLiteral("Бета"));
    const qint64 gone = addValue(QStringLiteral("Удалённое"));
    // Flagged only after the insert, so the id is real and can be stored in a cell while the
    // picker no longer lists it.
    run(QStringLiteral("update MultiGuide set FlagDelete=1 where id=%1").arg(gone));
    // `opensOn` is the value expected to be current before anything is chosen. For example, a cell
    // holding b opens on b, and picking a journals "Бета -> Альфа"; the deleted id opens on a, the
    // first live value, like the empty cell.
    const struct {
        const char* name;
        QVariant stored;
        qint64 opensOn;
        qint64 pick;
        QString journal;
    } cases[] = {
        {"empty cell", QVariant(), a, b, QStringLiteral(" -> Бета")},
        {"held value", QString::number(b), b, a, QStringLiteral("Бета -> Альфа")},
        {"value no longer listed", QString::number(gone), a, b, QStringLiteral(" -> Бета")},
    };
    CardPageTab* tab = openTab();
    ASSERT_NE(tab, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that the journal is compared with exactly one row.
        run(QStringLiteral("delete from Shadowing_Page"));
        // The cell is set by plain SQL, which bypasses the picker and so its journaling. An
        // invalid QVariant stands for the empty cell.
        db::Query set(conn, QStringLiteral("update pageforcont1 set \"1\"=:@v where id=:@id"));
        set.setParam(QStringLiteral("v"), c.stored);
        set.setParam(QStringLiteral("id"), rowId);
        set.execSQL();
        qint64 focused = 0;
        openPicker(tab, [&](PageGuidePickerDialog* p) {
            // Has to be read before choose, which moves the current item.
            focused = PageGuidePickerDialog::keyOf(p->tree()->currentItem());
            choose(p, c.pick);
        });
        EXPECT_EQ(focused, c.opensOn);
        EXPECT_EQ(cell(), QString::number(c.pick));
        EXPECT_EQ(journal(), QStringList{c.journal});
    }
}

// A strict-accounting guide: choosing another value frees the old one and
// takes the new one; choosing the same value again leaves it taken.
TEST_F(PageGuide, StrictValueMovesAndStaysTaken)
{
    const qint64 a = addValue(QStringLiteral("Альфа"));
    const qint64 b = addValue(QStringLiteral("Бета"));
    run(QStringLiteral("insert into GuideUniq (Field, bitCheck) values ('vid', 1)"));
    // Marks a as taken by hand, to agree with the cell that the next statement fills with a.
    run(QStringLiteral("update MultiGuide set CheckUniq=1 where id=%1").arg(a));
    run(QStringLiteral("update pageforcont1 set \"1\"='%1' where id=%2").arg(a).arg(rowId));
    CardPageTab* tab = openTab();
    ASSERT_NE(tab, nullptr);
    auto taken = [&](qint64 id) {
        return scalar(QStringLiteral("select coalesce(CheckUniq,0) from MultiGuide where id=%1").arg(id)).toInt();
    };
    openPicker(tab, [&](PageGuidePickerDialog* p) { choose(p, b); });
    EXPECT_EQ(cell(), QString::number(b));
    EXPECT_EQ(taken(a), 0);
    EXPECT_EQ(taken(b), 1);
    // Old and new value are now the same. Taking b first and freeing the old value afterwards
    // would leave 0 here, so the flag must still read 1.
    openPicker(tab, [&](PageGuidePickerDialog* p) { choose(p, b); });
    EXPECT_EQ(cell(), QString::number(b));
    EXPECT_EQ(taken(b), 1);
}

// Deleting a selection with a parent refuses for the parent and deletes
// nothing; moving a top-level value up changes nothing; a value over 200
// characters is renamed whole.
TEST_F(PageGuide, TreeEditingKeepsTheGuideSound)
{
    const qint64 parent = addValue(QStringLiteral("Родитель"));
    const qint64 child = addValue(QStringLiteral("Ребёнок"), parent);
    const qint64 leaf = addValue(QStringLiteral("Лист"));
    const QString longName = QString(230, QLatin1Char('n'));
    CardPageTab* tab = openTab();
    ASSERT_NE(tab, nullptr);
    openPicker(tab, [&](PageGuidePickerDialog* p) {
        // Drops whatever the picker selected on opening, so that the selection is exactly the
        // parent and the leaf.
        p->tree()->clearSelection();
        p->nodeOf(parent)->setSelected(true);
        p->nodeOf(leaf)->setSelected(true);
        p->tbDeleteClick();
        // The leaf must have survived the refused deletion. It becomes the current item for both
        // the move up and the rename.
        p->tree()->setCurrentItem(p->nodeOf(leaf));
        p->tbBackClick();
        // Queued before the click, because the answer has to be waiting when the rename asks for
        // it.
        dialogs.queueInput(longName);
        p->tbEditClick();
        // Closing without a choice leaves the cell unwritten, which the last check relies on.
        p->reject();
    });
    // The list is compared whole, so the move up and the rename must not have shown any message.
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("Позиция \"Родитель\" имеет дочерние элементы. Удаление запрещено.")});
    // Zero also covers the leaf: it has no children and could go alone, but the refusal applies to
    // the whole selection.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from MultiGuide where coalesce(FlagDelete,0)=1")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select id_parent from MultiGuide where id=%1").arg(leaf)).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select id_parent from MultiGuide where id=%1").arg(child)).toLongLong(), parent);
    EXPECT_EQ(scalar(QStringLiteral("select Value from MultiGuide where id=%1").arg(leaf)).toString(), longName);
    EXPECT_TRUE(cell().isEmpty());
}

// What the picker offers follows the user's rights: roles that all hide
// the guides panel leave only the tree and the two buttons; the users guide
// is never edited by hand, even by administrators.
TEST_F(PageGuide, ToolsFollowTheRights)
{
    addValue(QStringLiteral("Альфа"));
    const int clerk = addUser(QStringLiteral("clerk"), {5});
    run(QStringLiteral("insert into tRoleTablePanel (id_role, visible, HideGuidesPanel) values (5, 1, 1)"));
    const int editor = addUser(QStringLiteral("editor"), {6});
    run(QStringLiteral("insert into tRoleTablePanel (id_role, visible, HideGuidesPanel) values (6, 1, 0)"));
    // Only the editor is given a script right here, which is why the administrator cases expect no
    // script button.
    run(QStringLiteral("insert into SqlRight (id_user, BitVisible) values (%1, 1)").arg(editor));
    const struct {
        const char* name;
        int user;
        bool usersGuide;
        bool toolbar, editing, script, import;
    } cases[] = {
        {"panel hidden for every role", clerk, false, false, false, false, false},
        {"panel shown, script right", editor, false, true, true, true, false},
        {"administrator", 1, false, true, true, false, true},
        {"administrator, users guide", 1, true, true, false, false, true},
    };
    // Opened once, before the user is switched. The cases differ only in the guide setting and the
    // user in force when the picker opens.
    CardPageTab* tab = openTab();
    ASSERT_NE(tab, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expectations sit inside the callback, so this flag catches a picker that never
        // opened and would let them pass unrun.
        bool shown = false;
        // Written for every case, so that a users guide setting doesn't carry over to a later one.
        run(QStringLiteral("update Field_Name set AdvancedNameGuide=%1 where Field='vid'")
                .arg(c.usersGuide ? QStringLiteral("'tUser'") : QStringLiteral("null")));
        currentUserId = c.user;
        openPicker(tab, [&](PageGuidePickerDialog* p) {
            EXPECT_EQ(p->findChild<QWidget*>(QStringLiteral("pnlTop"))->isVisible(), c.toolbar);
            EXPECT_EQ(p->findChild<QAction*>(QStringLiteral("tbPlus"))->isVisible(), c.editing);
            EXPECT_EQ(p->findChild<QAction*>(QStringLiteral("tbDelete"))->isVisible(), c.editing);
            EXPECT_EQ(p->findChild<QPushButton*>(QStringLiteral("btnSqlScript"))->isVisibleTo(p), c.script);
            EXPECT_EQ(p->findChild<QPushButton*>(QStringLiteral("sbLoadGuide"))->isVisibleTo(p), c.import);
            EXPECT_EQ(p->tree()->dragEnabled(), c.editing);
            EXPECT_TRUE(p->findChild<QPushButton*>(QStringLiteral("btnApple"))->isVisible());
            shown = true;
            p->reject();
        });
        EXPECT_TRUE(shown);
    }
}

// A value script answering Refresh = 1 makes the page show what the script
// changed; a script without an answer changes nothing visible.
TEST_F(PageGuide, ValueScriptRefreshReloadsThePage)
{
    const qint64 a = addValue(QStringLiteral("Альфа"));
    const qint64 b = addValue(QStringLiteral("Бета"));
    // Both scripts write column "2" of the row, but only the first one answers with a Refresh
    // column. The doubled quotes are SQL escapes inside the literal, so the stored text has single
    // ones.
    run(QStringLiteral("insert into MultiGuide_SqlScript (id_MultiGuide, SQL_SCRIPT) values "
                       "(%1, 'update pageforcont1 set \"2\"=''скрипт'' where id=_ID_PAGE_NUMBER_; select ''1'' as Refresh'), "
                       "(%2, 'update pageforcont1 set \"2\"=''тихо'' where id=_ID_PAGE_NUMBER_')").arg(a).arg(b));
    CardPageTab* tab = openTab();
    ASSERT_NE(tab, nullptr);
    // The value without an answer goes first, while the tab still holds the empty text it loaded.
    // After the other order the tab would already show "скрипт".
    openPicker(tab, [&](PageGuidePickerDialog* p) { choose(p, b); });
    EXPECT_EQ(tab->cellValue(tab->rowOfId(rowId), QStringLiteral("2")).toString(), QString());
    openPicker(tab, [&](PageGuidePickerDialog* p) { choose(p, a); });
    // The row is looked up by id again, so the check doesn't depend on its position after the
    // reload.
    EXPECT_EQ(tab->cellValue(tab->rowOfId(rowId), QStringLiteral("2")).toString(), QStringLiteral("скрипт"));
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

// The journal's twin writes the row and its journal row but runs no value
// script and offers no script or import button.
TEST_F(PageGuide, JournalModeWritesWithoutScripts)
{
    const qint64 a = addValue(QStringLiteral("Альфа"));
    run(QStringLiteral("insert into MultiGuide_SqlScript (id_MultiGuide, SQL_SCRIPT) values "
                       "(%1, 'update pageforcont1 set \"2\"=''скрипт'' where id=_ID_PAGE_NUMBER_')").arg(a));
    // Built directly instead of through openPageGuide, so the test fills in the target fields
    // itself, before show().
    JournalGuidePickerDialog p(session::connection());
    p.pageTable = QString::fromLatin1(kGuidePage);
    p.pageField = QStringLiteral("1");
    // The page's table name and the field name, joined by an underscore.
    p.columnName = QStringLiteral("PageForCont1_1");
    ASSERT_TRUE(PageGuidePickerDialog::findColumnGuide(conn, p.pageTable, p.pageField, &p.columnGuideName, &p.guideKeyField));
    p.targetContactId = contact;
    p.writtenRowId = rowId;
    p.show();
    EXPECT_EQ(p.objectName(), QStringLiteral("frmPageJournGuide"));
    EXPECT_FALSE(p.findChild<QPushButton*>(QStringLiteral("btnSqlScript"))->isVisibleTo(&p));
    EXPECT_FALSE(p.findChild<QPushButton*>(QStringLiteral("sbLoadGuide"))->isVisibleTo(&p));
    choose(&p, a);
    EXPECT_EQ(cell(), QString::number(a));
    EXPECT_EQ(journal(), QStringList{QStringLiteral(" -> Альфа")});
    // The value's script would have filled column 2, so null shows that it wasn't run.
    EXPECT_TRUE(pagecell::storedValue(conn, p.pageTable, QStringLiteral("2"), rowId).isNull());
}

// Scripts are stored as typed with every line ended; opening a value's
// script makes its empty row; the memo takes 4000 characters; the card's
// close-script button opens the editor.
TEST_F(PageGuide, ScriptEditorStoresTheText)
{
    const qint64 a = addValue(QStringLiteral("Альфа"));
    // Outer blanks are trimmed and each line ends with CR LF: "  select 'a''b'\nselect 2  " is
    // stored as two ended lines, with the doubled apostrophe kept. Text of blanks only becomes
    // empty and gets no line end.
    const struct {
        const char* name;
        QString typed;
        QString stored;
    } cases[] = {
        {"one line", QStringLiteral("select 1"), QStringLiteral("select 1\r\n")},
        {"apostrophes and lines", QStringLiteral("  select 'a''b'\nselect 2  "), QStringLiteral("select 'a''b'\r\nselect 2\r\n")},
        {"empty", QStringLiteral("   "), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at -1, so a dialog that never opened can't be mistaken for one that found no
        // rows.
        int rowsWhenShown = -1;
        guidewindows::runModal = [&](QDialog* d) {
            // Counted while the dialog is open and before saving, which shows that the row is made
            // on opening. It stays 1 in later cases, as the same row is used again.
            rowsWhenShown = scalar(QStringLiteral("select count(*) from MultiGuide_SqlScript where id_MultiGuide=%1").arg(a)).toInt();
            d->findChild<QPlainTextEdit*>(QStringLiteral("Memo"))->setPlainText(c.typed);
            static_cast<SqlScriptEditorDialog*>(d)->bbSaveClick();
            return d->result();
        };
        EXPECT_TRUE(SqlScriptEditorDialog::editValueScript(conn, a));
        EXPECT_EQ(rowsWhenShown, 1);
        EXPECT_EQ(scalar(QStringLiteral("select SQL_SCRIPT from MultiGuide_SqlScript where id_MultiGuide=%1").arg(a)).toString(),
                  c.stored);
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from MultiGuide_SqlScript")).toInt(), 1);

    // The limit: a paste that would pass 4000 characters is refused.
    SqlScriptEditorDialog w(conn);
    auto* memo = w.findChild<QPlainTextEdit*>(QStringLiteral("Memo"));
    memo->setPlainText(QString(4000, QLatin1Char('x')));
    // setPlainText leaves the cursor at the start. From the end, the insert would make character
    // 4001.
    memo->moveCursor(QTextCursor::End);
    memo->insertPlainText(QStringLiteral("y"));
    EXPECT_EQ(memo->toPlainText(), QString(4000, QLatin1Char('x')));

    // The card's close script through its caption button.
    ContactCardWindow::openCard(contact);
    // Replaces the hook from the loop above, whose references to the loop's variables are no
    // longer valid.
    guidewindows::runModal = [&](QDialog* d) {
        // This hook doesn't show the dialog, so isVisible would be false. isVisibleTo tells
        // whether the panel would appear along with it.
        EXPECT_TRUE(d->findChild<QWidget*>(QStringLiteral("pnlTop"))->isVisibleTo(d));
        d->findChild<QPlainTextEdit*>(QStringLiteral("Memo"))->setPlainText(QStringLiteral("select 1, '', 1"));
        static_cast<SqlScriptEditorDialog*>(d)->bbSaveClick();
        return d->result();
    };
    // Calling an empty std::function throws, so the opener is checked before the button's handler
    // needs it.
    ASSERT_TRUE(ContactCardWindow::openCloseScriptEditor);
    ContactCardWindow::instance()->editCloseQueryScript();
    // The close script is kept in its own table under its event name, and its text gets the same
    // CR LF ending as a value script.
    EXPECT_EQ(scalar(QStringLiteral("select SQL_SCRIPT from Contacts_SqlScript where Event='FormCloseQuery'")).toString(),
              QStringLiteral("select 1, '', 1\r\n"));
}
