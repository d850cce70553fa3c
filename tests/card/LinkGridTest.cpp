#include "tests/card/CardFixture.h"
#include "tests/support/Waits.h"

#include "card/CardElements.h"
#include "card/CardLinkGrid.h"
#include "card/CardValueTable.h"
#include "design/NewLinkedTableDialog.h"
#include "guides/GuideTreeEditor.h"
#include "guides/MultiValueGuideDialog.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "platform/widgets/TreeList.h"
#include "shell/Session.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QThread>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <atomic>
#include <functional>
#include <thread>

namespace {

// A first table LinkGrid1 ("Наименование", "Телефон"; "Комментарий" hidden by
// a caption of blanks) and a second table LinkGrid2 ("Позиция") bound to it.
class LinkGridTest : public CardTest {
protected:
    void SetUp() override
    {
        CardTest::SetUp();
        first = addElement("LinkGrid", 1, "Наименование", {10, 10, 300, 150});
        second = addElement("LinkGrid", 2, "Позиция", {320, 10, 300, 150});
        run("update contacts_design set LinkGridName2 = 'Телефон', LinkGridName3 = '   ' where id = "
            + QString::number(first));
        run(QStringLiteral("update contacts_design set LinkGridLevel = 1, LinkGridParent = %1 where id = %2")
                .arg(first)
                .arg(second));
        contact = addContact({});
    }

    void TearDown() override
    {
        delete MultiValueGuideDialog::instance();
        CardTest::TearDown();
    }

    ContactCardWindow* open(int id)
    {
        ContactCardWindow* card = ContactCardWindow::openCard(id);
        QApplication::processEvents();
        return card;
    }

    static LinkedTablesElement* table(ContactCardWindow* card, const char* name)
    {
        return LinkedTablesElement::of(card->element(QString::fromLatin1(name)));
    }

    static void press(LinkedTablesElement* g, const char* button)
    {
        GridToolRow* bar = g->grid()->parentWidget()->findChild<GridToolRow*>(QStringLiteral("Tb"));
        for (QAction* a : bar->actions())
            if (a->objectName() == QLatin1String(button))
                bar->buttonFor(a)->click();   // as the user does
    }

    // Types a text into a cell of the focused row as the user does.
    static void typeCell(LinkedTablesElement* g, int column, const QString& text)
    {
        ASSERT_TRUE(g->grid()->editCell(g->grid()->currentSourceRow(), column));
        auto* editor = qobject_cast<QLineEdit*>(g->grid()->cellEditor());
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
    }

    static QStringList shownRows(LinkedTablesElement* g)
    {
        QStringList rows;
        db::ResultModel* m = g->rows();
        for (int r = 0; r < m->rowCount(); ++r)
            rows << m->value(r, 1).toString() + "|" + m->value(r, 3).toString();
        return rows;
    }

    QStringList storedRows()
    {
        db::Query q(conn, "select c.name || '|' || coalesce(c.comment2, '') || '|' || coalesce(p.name, '-') || '|' "
                          "|| c.id_contacts from Contacts_AdditionalInfo c "
                          "left join Contacts_AdditionalInfo p on p.id = c.id_parent order by c.id");
        q.open();
        QStringList rows;
        for (; !q.eof(); q.next())
            rows << q.result()->text(q.recNo(), 0);
        return rows;
    }

    int first = 0;
    int second = 0;
    int contact = 0;
};

} // namespace

// The main path: rows of both tables are added and typed in place, come back
// with the card, the second table follows the first, and a first-table row
// goes only after its children.
TEST_F(LinkGridTest, RowsOfBothTablesAddedTypedAndDeleted)
{
    ContactCardWindow* card = open(contact);
    LinkedTablesElement* g1 = table(card, "LinkGrid1");
    LinkedTablesElement* g2 = table(card, "LinkGrid2");
    ASSERT_TRUE(g1 && g2);
    EXPECT_TRUE(g2->isSecondTable());
    // Captions: a caption of blanks hides its column, empty ones too.
    GridView* v1 = g1->grid();
    EXPECT_EQ(v1->columnCaption(1), QStringLiteral("Наименование"));
    EXPECT_EQ(v1->columnCaption(3), QStringLiteral("Телефон"));
    EXPECT_TRUE(v1->isColumnVisible(1) && v1->isColumnVisible(3));
    for (int c : {0, 2, 4, 5, 6, 7, 8, 9})
        EXPECT_FALSE(v1->isColumnVisible(c)) << c;
    EXPECT_TRUE(g2->grid()->isColumnVisible(1));
    EXPECT_FALSE(g2->grid()->isColumnVisible(3));

    // Adding to the second table while the first has no row does nothing.
    press(g2, "tbAdd");
    EXPECT_TRUE(storedRows().isEmpty());

    press(g1, "tbAdd");
    typeCell(g1, 1, "ООО 'Ромашка'");
    typeCell(g1, 3, "+7 495 123-45-67");
    press(g1, "tbAdd");
    typeCell(g1, 1, "Второй");
    // Back to the first row: the second table follows it.
    v1->setCurrentSourceRow(0);
    EXPECT_EQ(g2->parentRowId(), g1->currentRowId());
    press(g2, "tbAdd");
    typeCell(g2, 1, "Склад");
    press(g2, "tbAdd");
    typeCell(g2, 1, "Офис");
    EXPECT_EQ(storedRows(), (QStringList{"ООО 'Ромашка'|+7 495 123-45-67|-|" + QString::number(contact),
                                         "Второй||-|" + QString::number(contact),
                                         "Склад||ООО 'Ромашка'|" + QString::number(contact),
                                         "Офис||ООО 'Ромашка'|" + QString::number(contact)}));
    v1->setCurrentSourceRow(1);
    EXPECT_TRUE(shownRows(g2).isEmpty());

    // The card built again shows it all; the second table the focused row's children.
    ContactCardWindow::freeCard(false);
    QApplication::processEvents();
    card = open(contact);
    g1 = table(card, "LinkGrid1");
    g2 = table(card, "LinkGrid2");
    EXPECT_EQ(shownRows(g1), (QStringList{"ООО 'Ромашка'|+7 495 123-45-67", "Второй|"}));
    EXPECT_EQ(shownRows(g2), (QStringList{"Склад|", "Офис|"}));

    // The parent with children stays, with the message.
    dialogs.clear();
    g1->grid()->setCurrentSourceRow(0);
    press(g1, "tbDel");
    EXPECT_EQ(dialogs.messages(),
              QStringList{"У данной записи есть подчиненные записи. Удаление не произведено."});
    EXPECT_EQ(storedRows().size(), 4);
    // The children first, then the parent.
    press(g2, "tbDel");
    press(g2, "tbDel");
    EXPECT_TRUE(shownRows(g2).isEmpty());
    EXPECT_EQ(storedRows().size(), 2);
    g1->grid()->setCurrentSourceRow(0);
    press(g1, "tbDel");
    EXPECT_EQ(storedRows(), (QStringList{"Второй||-|" + QString::number(contact)}));
    EXPECT_EQ(shownRows(g1), (QStringList{"Второй|"}));
}

// Cell texts are stored exactly, and an unchanged cell writes nothing.
TEST_F(LinkGridTest, CellTextsStoredExactlyAndUnchangedWritesNothing)
{
    ContactCardWindow* card = open(contact);
    LinkedTablesElement* g1 = table(card, "LinkGrid1");
    press(g1, "tbAdd");
    const int id = g1->currentRowId();
    auto rowVersion = [&] {
        db::Query q(conn, "select xmin::text as v from Contacts_AdditionalInfo where id = " + QString::number(id));
        q.open();
        return q.fieldByName("v").toString();
    };
    const QString texts[] = {"д'Артаньян", "O''Brien; drop table x; --", "  пробелы  ", "", "Ёжик \"в\" тумане"};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        typeCell(g1, 1, text);
        db::Query q(conn, "select name from Contacts_AdditionalInfo where id = " + QString::number(id));
        q.open();
        EXPECT_EQ(q.fieldByName("name").toString(), text);
        EXPECT_EQ(g1->rows()->value(0, 1).toString(), text);   // shown without a reload
    }
    const QString before = rowVersion();
    EXPECT_FALSE(ContactCardWindow::linkGridEdited(id, "name", texts[4]));
    typeCell(g1, 1, texts[4]);   // the same text again
    EXPECT_EQ(rowVersion(), before);
    // Only the link grid's own columns are written.
    EXPECT_FALSE(ContactCardWindow::linkGridEdited(id, "id_contacts", "5"));
}

// The grid's menu copies and pastes while a cell is open for editing and
// copies the focused cell otherwise; the grid last left is the one the
// phone button dials from.
TEST_F(LinkGridTest, CopyPasteMenuAndTheLastLinkGrid)
{
    run("insert into Contacts_AdditionalInfo (id_contacts, name, comment, id_parent, comment2) values ("
        + QString::number(contact) + ", 'Строка', '', 0, '+7 900 000-00-00')");
    ContactCardWindow* card = open(contact);
    LinkedTablesElement* g1 = table(card, "LinkGrid1");
    QMenu* menu = g1->grid()->findChild<QMenu*>("pmLinkGrid");
    ASSERT_NE(menu, nullptr);
    QAction* copy = menu->findChild<QAction*>("pmLinkGridCopy");
    QAction* paste = menu->findChild<QAction*>("pmLinkGridPaste");
    ASSERT_TRUE(copy && paste);

    g1->grid()->view()->setCurrentIndex(g1->grid()->gridModel()->indexForSourceRow(0, 3));
    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("+7 900 000-00-00"));

    ASSERT_TRUE(g1->grid()->editCell(0, 1));
    auto* editor = qobject_cast<QLineEdit*>(g1->grid()->cellEditor());
    EXPECT_EQ(editor->contextMenuPolicy(), Qt::CustomContextMenu);   // the editor offers the menu
    editor->setSelection(0, 3);
    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Стр"));
    editor->setSelection(0, 6);
    QApplication::clipboard()->setText("Ряд");
    paste->trigger();
    EXPECT_EQ(editor->text(), QStringLiteral("Ряд"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(g1->rows()->value(0, 1).toString(), QStringLiteral("Ряд"));

    g1->grid()->view()->setFocus();
    card->element("LinkGrid2")->findChild<QTreeView*>()->setFocus();
    EXPECT_EQ(card->lastFocusedLinkGrid.data(), g1->grid()->view());
}

// A guide-bound column is not typed in: a new row whose focused column is
// guide-bound opens the guide window at once, which writes the value's text.
TEST_F(LinkGridTest, GuideBoundColumnFilledFromTheGuide)
{
    addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Город", true);
    run("insert into MultiGuide (FieldName, Value, TypeName, id_parent) values "
        "('Edit1', 'Москва', 'varchar', 0), ('Edit1', 'Орёл''с', 'varchar', 0)");
    run("insert into LinkGridGuide (ComponentName, FieldGuide, LinkGridColumn) values ('LinkGrid1', 'Edit1', 'name')");
    EXPECT_TRUE(ContactCardWindow::isLinkGridColumnGuide("LinkGrid1", "name"));
    EXPECT_FALSE(ContactCardWindow::isLinkGridColumnGuide("LinkGrid1", "Comment2"));
    run("update Field_Name set Guide = 0 where Field = 'Edit1'");
    EXPECT_FALSE(ContactCardWindow::isLinkGridColumnGuide("LinkGrid1", "name"));
    run("update Field_Name set Guide = 1 where Field = 'Edit1'");

    ContactCardWindow* card = open(contact);
    LinkedTablesElement* g1 = table(card, "LinkGrid1");
    // The new row's focused column is the first one: the guide window opens at once.
    bool shown = false;
    QTimer::singleShot(0, [&] {
        MultiValueGuideDialog* w = MultiValueGuideDialog::instance();
        ASSERT_NE(w, nullptr);
        shown = w->isVisible();
        EXPECT_TRUE(w->writesAddInfo);
        QTreeWidgetItem* node = w->dbTree->findNode(MultiValueGuideDialog::colValue, "Орёл'с");
        ASSERT_NE(node, nullptr);
        w->dbTree->setCurrentItem(node);
        w->bbShow->click();
    });
    press(g1, "tbAdd");
    EXPECT_TRUE(shown);
    EXPECT_EQ(shownRows(g1), (QStringList{"Орёл'с|"}));
    QApplication::processEvents();
    EXPECT_EQ(MultiValueGuideDialog::instance(), nullptr);   // freed on close
    // Not typed in; its neighbour is.
    EXPECT_FALSE(g1->grid()->editCell(0, 1));
    EXPECT_TRUE(g1->grid()->editCell(0, 3));
    g1->grid()->cancelCellEditor();

    // A new row with a focused column that is typed in: no window.
    g1->grid()->view()->setCurrentIndex(g1->grid()->gridModel()->indexForSourceRow(0, 3));
    bool opened = false;
    QTimer::singleShot(0, [&] {
        MultiValueGuideDialog* w = MultiValueGuideDialog::instance();
        if (w && w->isVisible()) {
            opened = true;
            w->reject();
        }
    });
    press(g1, "tbAdd");
    QApplication::processEvents();
    EXPECT_FALSE(opened);
    EXPECT_EQ(shownRows(g1), (QStringList{"Орёл'с|", "|"}));
}

// On a read-only card, and for a user whose roles keep link grids read-only,
// there is no tool bar, no typing and no double click.
TEST_F(LinkGridTest, ReadOnlyCardAndRightsHideTheTools)
{
    run("insert into Contacts_AdditionalInfo (id_contacts, name, comment, id_parent) values (" + QString::number(contact)
        + ", 'Строка', '', 0)");
    host.onIsReadOnly = [](int) { return true; };
    ContactCardWindow* card = open(contact);
    LinkedTablesElement* g1 = table(card, "LinkGrid1");
    GridToolRow* bar = card->element("LinkGrid1")->findChild<GridToolRow*>("Tb");
    EXPECT_FALSE(bar->isVisibleTo(card->element("LinkGrid1")));
    EXPECT_FALSE(g1->grid()->editCell(0, 1));
    bool opened = false;
    QTimer::singleShot(0, [&] { opened = MultiValueGuideDialog::instance() != nullptr; });
    g1->linkGridDblClick();
    QApplication::processEvents();
    EXPECT_FALSE(opened);

    // A writable card for a user whose only role keeps additional information read-only.
    ContactCardWindow::freeCard(false);
    host.onIsReadOnly = nullptr;
    run("insert into tUser (id_user, name) values (2, 'Оля')");
    run("insert into tRole (id_role, name) values (5, 'Менеджер')");
    run("insert into tUserRole (id_user, id_role) values (2, 5)");
    run("insert into tRoleTablePanel (id_role, visible, AddInfoReadOnly) values (5, 1, 1)");
    run(QStringLiteral("update contacts_design set id_user = 2"));
    currentUserId = 2;
    card = open(contact);
    bar = card->element("LinkGrid1")->findChild<GridToolRow*>("Tb");
    EXPECT_FALSE(bar->isVisibleTo(card->element("LinkGrid1")));
    EXPECT_FALSE(table(card, "LinkGrid1")->grid()->editCell(0, 1));
    run("update tRoleTablePanel set AddInfoReadOnly = 0");
    ContactCardWindow::freeCard(false);
    card = open(contact);
    bar = card->element("LinkGrid1")->findChild<GridToolRow*>("Tb");
    EXPECT_TRUE(bar->isVisibleTo(card->element("LinkGrid1")));
    currentUserId = 1;
}

// The row of tool buttons over a grid element: a button per action in the
// actions' order, following the action hidden, disabled or removed later;
// a click on a button triggers its action, and the buttons take no focus.
TEST(CardToolRow, ButtonsFollowTheirActions)
{
    GridToolRow row;
    QAction* del = row.addAction(QStringLiteral("Удалить"));
    QAction* add = row.addAction(QStringLiteral("Добавить"));
    auto* edit = new QAction(QStringLiteral("Редактировать"), &row);
    row.insertAction(add, edit);
    row.resize(300, 30);
    row.show();
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QToolButton* b[] = {row.buttonFor(del), row.buttonFor(edit), row.buttonFor(add)};
    for (QToolButton* x : b) {
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(x->isVisibleTo(&row));
    }
    EXPECT_LT(b[0]->x(), b[1]->x());
    EXPECT_LT(b[1]->x(), b[2]->x());
    EXPECT_EQ(b[1]->toolTip(), QStringLiteral("Редактировать"));

    edit->setVisible(false);
    EXPECT_FALSE(b[1]->isVisibleTo(&row));
    edit->setVisible(true);
    EXPECT_TRUE(b[1]->isVisibleTo(&row));
    add->setEnabled(false);
    EXPECT_FALSE(b[2]->isEnabled());
    int triggered = 0;
    QObject::connect(del, &QAction::triggered, [&] { ++triggered; });
    b[2]->click();   // disabled: nothing
    b[0]->click();
    EXPECT_EQ(triggered, 1);
    row.removeAction(del);
    EXPECT_EQ(row.buttonFor(del), nullptr);
}

// A right click on a value table opens the card's edit menu: only
// "Копировать" applies to a grid, and it copies the focused value.
TEST_F(LinkGridTest, ValueTableOffersTheEditMenu)
{
    addField("Edit2", "varchar(250) NOT NULL DEFAULT ''", "Интересы", true);
    run("insert into MultiGuide (id, FieldName, Value, TypeName, id_parent) values (11, 'Edit2', 'Теннис', 'varchar', 0)");
    run(QStringLiteral("insert into Contacts_MGuide (id_guide, id_contacts, Field) values (11, %1, 'Edit2')").arg(contact));
    addElement("Grid", 1, "Edit2", {10, 200, 300, 150});
    ContactCardWindow* card = open(contact);
    card->activateWindow();
    auto* p = qobject_cast<CardGridPanel*>(card->element("Grid1"));
    ASSERT_NE(p, nullptr);
    QTreeView* view = p->grid()->view();
    p->grid()->setCurrentSourceRow(0);
    const QModelIndex cell = view->currentIndex();
    ASSERT_TRUE(cell.isValid());
    view->setFocus();
    QApplication::processEvents();
    const QPoint at = view->visualRect(cell).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &click);
    auto* menu = card->findChild<QMenu*>(QStringLiteral("pmBigEdit"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    QStringList shown;
    for (QAction* a : menu->actions())
        if (a->isVisible())
            shown << a->text();
    EXPECT_EQ(shown, QStringList{QStringLiteral("Копировать")});
    menu->findChild<QAction*>(QStringLiteral("ppCopy"))->trigger();
    menu->hide();
    EXPECT_EQ(QApplication::clipboard()->text(), cell.data().toString());
    EXPECT_FALSE(QApplication::clipboard()->text().isEmpty());
}

// A new card's link grids and value tables are made with the contact's rows
// (and not read again by the filling); a filling script that changes them
// is seen all the same.
TEST_F(LinkGridTest, FirstOpeningShowsTheRowsAndWhatTheFillingScriptAdded)
{
    addField("Edit2", "varchar(250) NOT NULL DEFAULT ''", "Интересы", true);
    run("insert into MultiGuide (id, FieldName, Value, TypeName, id_parent) values "
        "(11, 'Edit2', 'Теннис', 'varchar', 0), (12, 'Edit2', 'Авто', 'varchar', 0)");
    addElement("Grid", 1, "Edit2", {10, 200, 300, 150});
    const int other = addContact({});
    run(QStringLiteral("insert into Contacts_MGuide (id_guide, id_contacts, Field) values (11, %1, 'Edit2'), "
                       "(12, %2, 'Edit2')").arg(contact).arg(other));
    run(QStringLiteral("insert into Contacts_AdditionalInfo (id_contacts, name, comment, id_parent) values "
                       "(%1, 'Первая', '', 0), (%2, 'Чужая', '', 0)").arg(contact).arg(other));
    const auto values = [](ContactCardWindow* card) {
        QStringList shown;
        ValueTableElement* t = ValueTableElement::of(card->element("Grid1"));
        for (int r = 0; t && r < t->rows()->rowCount(); ++r)
            shown << t->rows()->value(r, 4).toString();
        return shown;
    };

    ContactCardWindow* card = open(contact);
    EXPECT_EQ(shownRows(table(card, "LinkGrid1")), QStringList{QStringLiteral("Первая|")});
    EXPECT_EQ(values(card), QStringList{QStringLiteral("Теннис")});
    card = open(other);   // the shown card filled for the next contact
    EXPECT_EQ(shownRows(table(card, "LinkGrid1")), QStringList{QStringLiteral("Чужая|")});
    EXPECT_EQ(values(card), QStringList{QStringLiteral("Авто")});
    ContactCardWindow::freeCard(false);

    run("insert into Contacts_SqlScript (Event, SQL_SCRIPT) values ('ShowCurrentBlank', "
        "'insert into Contacts_AdditionalInfo (id_contacts, name, comment, id_parent) "
        "values (_NUMBER_CONTACTS_, ''Из скрипта'', '''', 0); "
        "insert into Contacts_MGuide (id_guide, id_contacts, Field) values (12, _NUMBER_CONTACTS_, ''Edit2'')')");
    card = open(contact);
    EXPECT_EQ(shownRows(table(card, "LinkGrid1")),
              (QStringList{QStringLiteral("Первая|"), QStringLiteral("Из скрипта|")}));
    EXPECT_EQ(values(card), (QStringList{QStringLiteral("Теннис"), QStringLiteral("Авто")}));
}

// Value tables: values picked at once are added in tree order; removing
// asks first; a design that is read-only keeps the tool bar hidden.
TEST_F(LinkGridTest, ValueTableAddsInTreeOrderAndRemovesAfterTheQuestion)
{
    addField("Edit2", "varchar(250) NOT NULL DEFAULT ''", "Интересы", true);
    run("insert into MultiGuide (id, FieldName, Value, TypeName, id_parent) values "
        "(11, 'Edit2', 'Теннис', 'varchar', 0), (12, 'Edit2', 'Авто', 'varchar', 0), "
        "(13, 'Edit2', 'Книги', 'varchar', 12), (14, 'Edit2', 'Шахматы', 'varchar', 0)");
    run("select tarvix_reset_identities()");
    const int grid = addElement("Grid", 1, "Edit2", {10, 200, 300, 150});
    ContactCardWindow* card = open(contact);
    QWidget* panel = card->element("Grid1");
    ValueTableElement* t = ValueTableElement::of(panel);
    ASSERT_NE(t, nullptr);
    GridToolRow* bar = panel->findChild<GridToolRow*>("ToolBarGrid1");
    EXPECT_TRUE(bar->isVisibleTo(panel));
    EXPECT_EQ(t->rows()->rowCount(), 0);

    auto action = [&](const char* name) {
        for (QAction* a : bar->actions())
            if (a->objectName() == QLatin1String(name))
                return a;
        return static_cast<QAction*>(nullptr);
    };
    QTimer::singleShot(0, [&] {
        MultiValueGuideDialog* w = MultiValueGuideDialog::instance();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->dbTree->headerItem()->text(MultiValueGuideDialog::colValue), QStringLiteral("Интересы"));
        w->dbTree->expandAll();
        w->dbTree->clearSelection();
        for (int id : {14, 13, 11})
            w->nodeOf(id)->setSelected(true);
        w->bbShow->click();
    });
    action("tbAddEdit2")->trigger();
    db::Query q(conn, "select string_agg(id_guide::text, ',' order by id) as g, min(Field) as f, "
                      "min(id_contacts) as c from Contacts_MGuide");
    q.open();
    EXPECT_EQ(q.fieldByName("g").toString(), QStringLiteral("13,11,14"));   // Авто > Книги, Теннис, Шахматы
    EXPECT_EQ(q.fieldByName("f").toString(), QStringLiteral("Edit2"));
    EXPECT_EQ(q.fieldByName("c").toInt(), contact);
    ASSERT_EQ(t->rows()->rowCount(), 3);   // the card refilled
    EXPECT_EQ(t->rows()->value(0, 4).toString(), QStringLiteral("Книги"));

    // The focused value is preselected next time.
    card->element("Grid1");
    CardGridPanel* p = qobject_cast<CardGridPanel*>(panel);
    p->grid()->setCurrentSourceRow(1);
    int focused = 0;
    QTimer::singleShot(0, [&] {
        MultiValueGuideDialog* w = MultiValueGuideDialog::instance();
        focused = w->editor()->keyOf(w->dbTree->currentItem());
        w->bbClose->click();
    });
    action("tbAddEdit2")->trigger();
    EXPECT_EQ(focused, 11);

    // Cancel keeps the value, OK removes it.
    dialogs.clear();
    dialogs.queueResult(Answer::Cancel);
    p->grid()->setCurrentSourceRow(0);
    action("tbDelEdit2")->trigger();
    EXPECT_EQ(dialogs.texts(), QStringList{"Вы уверены, что желаете удалить позицию из таблицы?"});
    EXPECT_EQ(t->rows()->rowCount(), 3);
    action("tbDelEdit2")->trigger();
    db::Query left(conn, "select string_agg(id_guide::text, ',' order by id) as g from Contacts_MGuide");
    left.open();
    EXPECT_EQ(left.fieldByName("g").toString(), QStringLiteral("11,14"));
    EXPECT_EQ(t->rows()->rowCount(), 2);

    // The design's read-only flag wins over a writable card, on every filling.
    ContactCardWindow::freeCard(false);
    run("update component_position set EditReadOnly = 1 where id_component = " + QString::number(grid));
    card = open(contact);
    panel = card->element("Grid1");
    bar = panel->findChild<GridToolRow*>("ToolBarGrid1");
    EXPECT_FALSE(bar->isVisibleTo(panel));
    card->showCurrentBlank();
    EXPECT_FALSE(bar->isVisibleTo(panel));
}

namespace {

// The link-grid editor on an open card, for user 1 (an administrator) or
// an ordinary login.
class LinkGridEditorTest : public CardTest {
protected:
    void SetUp() override
    {
        CardTest::SetUp();
        addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Город", true);
        addField("Edit2", "varchar(250) NOT NULL DEFAULT ''", "Отрасль", true);
        contact = addContact({});
        card = ContactCardWindow::openCard(contact);
    }

    void TearDown() override
    {
        delete NewLinkedTableDialog::instance();
        delete MultiValueGuideDialog::instance();
        CardTest::TearDown();
    }

    // The editor as it shows; the count of tables and the columns typed.
    NewLinkedTableDialog* editor()
    {
        delete NewLinkedTableDialog::instance();
        auto* e = new NewLinkedTableDialog(card, card);
        e->prepareOnShow();
        return e;
    }

    static void column(NewLinkedTableDialog* e, int table, int i, const QString& caption, const QString& guide = {})
    {
        (table == 1 ? e->cbComment : e->cbCommentTT)[i]->setChecked(true);
        (table == 1 ? e->edT1Name : e->edT2Name)[i]->setText(caption);
        if (table == 1)
            e->cmbGuide[i]->setCurrentIndex(e->cmbGuide[i]->findText(guide));
    }

    QStringList rowsOf(const QString& sql) { return rowsOn(conn, sql); }
    static QStringList rowsOn(db::Connection& c, const QString& sql)
    {
        db::Query q(c, sql);
        q.open();
        QStringList out;
        for (; !q.eof(); q.next()) {
            QStringList cells;
            for (const QString& n : q.fieldNames())
                cells << q.fieldByName(n).toString();
            out << cells.join('|');
        }
        return out;
    }

    QString login;
    int contact = 0;
    ContactCardWindow* card = nullptr;
};

} // namespace

// Saving writes one first-table row per user (kept by a second save), the
// guide bindings and the column list, and the card shows the grid at once;
// the second table's captions are kept for a later card and the count "1"
// removes it. Run as an ordinary login.
TEST_F(LinkGridEditorTest, SavesDesignBindingsAndColumnList)
{
    login = makeLogin(QStringLiteral("tx_lg")).name();
    ContactCardWindow::freeCard(false);
    const db::ConnectParams p = testdb::loginParams(params, login, QStringLiteral("pw"));
    MainWindow::instance()->mainADOConnection.close();
    MainWindow::instance()->mainADOConnection.open(p);
    // Logged in as the CRM user, as the login dialog does: the server's rights
    // of that user hold on the connection.
    ASSERT_TRUE(testdb::signInCrmUser(MainWindow::instance()->mainADOConnection, currentUserId, QString()));
    card = ContactCardWindow::openCard(contact);

    NewLinkedTableDialog* e = editor();
    EXPECT_TRUE(e->gbTable2->isHidden());
    column(e, 1, 0, "Организация", "Город");
    column(e, 1, 1, "Телефон");
    column(e, 1, 2, "Адрес", "Отрасль");
    column(e, 1, 4, "   ");   // passes the check, stored empty: hidden
    ASSERT_TRUE(e->bbSaveClick());
    const QStringList design = rowsOf("select NumberName || '|' || Field || '|' || coalesce(LinkGridName3, '') || '|' "
                                      "|| coalesce(LinkGridName5, '') || '|' || LinkGridLevel from contacts_design "
                                      "where lower(Name) = 'linkgrid' order by id");
    ASSERT_EQ(design, QStringList{"1|Организация|Адрес||0"});
    EXPECT_EQ(rowsOf("select ComponentName, FieldGuide, LinkGridColumn from LinkGridGuide order by id"),
              (QStringList{"LinkGrid1|Edit1|name", "LinkGrid1|Edit2|Comment3"}));
    EXPECT_EQ(rowsOf("select id, intLevel, Field, CurName, GuideName from Contacts_AdditionalInfoDesign order by id"),
              (QStringList{"1|0|Name|Организация|Город", "2|0|Comment2|Телефон|", "3|0|Comment3|Адрес|Отрасль",
                           "4|0|Comment5|   |"}));
    LinkedTablesElement* g = LinkedTablesElement::of(card->element("LinkGrid1"));
    ASSERT_NE(g, nullptr);   // on the card at once
    EXPECT_EQ(g->grid()->columnCaption(4), QStringLiteral("Адрес"));
    EXPECT_FALSE(g->grid()->isColumnVisible(6));
    // The login adds a row (its first column takes a guide: the window is
    // closed) and types into it.
    QTimer::singleShot(0, [] {
        if (MultiValueGuideDialog::instance())
            MultiValueGuideDialog::instance()->reject();
    });
    g->tbAddInfoClick();
    ASSERT_GT(g->currentRowId(), 0);
    EXPECT_FALSE(g->grid()->editCell(0, 4));   // guide-bound
    ASSERT_TRUE(g->grid()->editCell(0, 3));
    qobject_cast<QLineEdit*>(g->grid()->cellEditor())->setText("+7 (495) 1");
    QTest::keyClick(g->grid()->cellEditor(), Qt::Key_Return);
    EXPECT_EQ(rowsOf("select comment2 from Contacts_AdditionalInfo"), QStringList{"+7 (495) 1"});

    // The editor shows what is stored; a guide set back to none loses its
    // binding; a second table is added.
    e = editor();
    EXPECT_TRUE(e->cbComment[2]->isChecked());
    EXPECT_EQ(e->edT1Name[2]->text(), QStringLiteral("Адрес"));
    EXPECT_EQ(e->cmbGuide[0]->currentText(), QStringLiteral("Город"));
    e->cmbGuide[0]->setCurrentIndex(e->cmbGuide[0]->findData(-1));
    e->edT1Name[0]->setText("Фирма");
    e->cbCount->setCurrentIndex(1);
    column(e, 2, 0, "Сотрудник");
    column(e, 2, 1, "Телефон");
    ASSERT_TRUE(e->bbSaveClick());
    EXPECT_EQ(rowsOf("select NumberName || '|' || Field || '|' || LinkGridLevel || '|' || (LinkGridParent > 0) "
                     "from contacts_design where lower(Name) = 'linkgrid' order by id"),
              (QStringList{"1|Фирма|0|false", "2|Сотрудник|1|true"}));
    EXPECT_EQ(rowsOf("select ComponentName, FieldGuide, LinkGridColumn from LinkGridGuide order by id"),
              QStringList{"LinkGrid1|Edit2|Comment3"});
    EXPECT_EQ(rowsOf("select id, intLevel, Field, CurName from Contacts_AdditionalInfoDesign order by id"),
              (QStringList{"1|0|Name|Фирма", "2|0|Comment2|Телефон", "3|0|Comment3|Адрес", "4|0|Comment5|   ",
                           "5|1|name|Сотрудник", "6|1|comment2|Телефон"}));
    ASSERT_NE(LinkedTablesElement::of(card->element("LinkGrid2")), nullptr);

    // New captions of the second table: a card built later shows them.
    e = editor();
    EXPECT_EQ(e->cbCount->currentText(), QStringLiteral("2"));
    e->edT2Name[1]->setText("Мобильный");
    ASSERT_TRUE(e->bbSaveClick());
    ContactCardWindow::freeCard(false);
    QApplication::processEvents();
    card = ContactCardWindow::openCard(contact);
    LinkedTablesElement* g2 = LinkedTablesElement::of(card->element("LinkGrid2"));
    ASSERT_NE(g2, nullptr);
    EXPECT_TRUE(g2->isSecondTable());
    EXPECT_EQ(g2->grid()->columnCaption(3), QStringLiteral("Мобильный"));

    // The count "1" removes the second table.
    e = editor();
    e->cbCount->setCurrentIndex(0);
    ASSERT_TRUE(e->bbSaveClick());
    EXPECT_EQ(rowsOf("select NumberName from contacts_design where lower(Name) = 'linkgrid'"), QStringList{"1"});
    EXPECT_EQ(card->element("LinkGrid2"), nullptr);
    EXPECT_EQ(rowsOf("select count(*) from Contacts_AdditionalInfoDesign where intLevel = 1"), QStringList{"0"});
}

// The checks stop the save with their message and write nothing.
TEST_F(LinkGridEditorTest, ChecksStopTheSave)
{
    struct Case {
        const char* what;
        std::function<void(NewLinkedTableDialog*)> fill;
        QString message;
    };
    const Case cases[] = {
        {"first column without caption", [](NewLinkedTableDialog*) {}, "В таблице 1 столбец 1 не имеет имени."},
        {"third column without caption, no full stop",
         [](NewLinkedTableDialog* e) {
             column(e, 1, 0, "А");
             e->cbComment[2]->setChecked(true);
         },
         "В таблице 1 столбец 3 не имеет имени"},
        {"no column in table 1", [](NewLinkedTableDialog* e) { e->cbComment[0]->setChecked(false); },
         "Введите наименование хотя бы одного столбца в таблицу 1."},
        {"blank caption in table 2",
         [](NewLinkedTableDialog* e) {
             column(e, 1, 0, "А");
             e->cbCount->setCurrentIndex(1);
             column(e, 2, 0, "Б");
             column(e, 2, 3, "  ");
         },
         "В таблице 2 столбец 4 не имеет имени."},
        {"no column in table 2",
         [](NewLinkedTableDialog* e) {
             column(e, 1, 0, "А");
             e->cbCount->setCurrentIndex(1);
             e->cbCommentTT[0]->setChecked(false);
         },
         "Введите наименование хотя бы одного столбца в таблицу 2."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.clear();
        NewLinkedTableDialog* e = editor();
        c.fill(e);
        EXPECT_FALSE(e->bbSaveClick());
        EXPECT_EQ(dialogs.messages(), QStringList{c.message});
        EXPECT_EQ(rowsOf("select count(*) from contacts_design"), QStringList{"0"});
    }
}

// Two users saving new link grids at once get different element numbers.
TEST_F(LinkGridEditorTest, ConcurrentSavesGetDifferentNumbers)
{
    std::atomic<bool> holding{false};
    std::atomic<bool> over{false};
    const int saver = MainWindow::instance()->mainADOConnection.serverPid();
    std::thread other([&] {
        db::Connection c;
        c.open(params);
        db::Transaction tr(c);
        c.exec("select pg_advisory_xact_lock(hashtext('tarvix.element.numbers'))");
        c.exec("insert into contacts_design (component, name, NumberName, Field, id_user, LinkGridLevel, LinkGridParent) "
               "select 'LinkGrid', 'LinkGrid', coalesce(max(NumberName), 0) + 1, 'Чужая', 2, 0, 0 "
               "from contacts_design where lower(component) = 'linkgrid'");
        holding = true;
        // Commits once the editor's save is seen waiting for it.
        db::Connection watcher;
        watcher.open(params);
        EXPECT_TRUE(testwait::waitsForLock(watcher, saver, c.serverPid(), [&over] { return over.load(); }));
        tr.commit();
    });
    ASSERT_TRUE(testwait::until([&] { return holding.load(); }));
    NewLinkedTableDialog* e = editor();
    column(e, 1, 0, "Организация");
    const bool saved = e->bbSaveClick();
    over = true;
    other.join();
    EXPECT_TRUE(saved);
    EXPECT_EQ(rowsOf("select id_user || ':' || NumberName from contacts_design order by id_user"),
              (QStringList{"1:2", "2:1"}));
}

// The columns of both tables are at least 100 wide from the first opening,
// with rows or without, and a longer text widens its column; the columns
// without a caption stay hidden.
TEST_F(LinkGridTest, ColumnsKeepTheirLeastWidthAndWidenToTheirTexts)
{
    // A settings store of its own: no layout saved by another test.
    QTemporaryDir store;
    const QString kept = QFileInfo(Registry::filePath()).absolutePath();
    Registry::setFolder(store.path());
    const auto restore = qScopeGuard([&] { Registry::setFolder(kept); });
    run("insert into Contacts_AdditionalInfo (id_contacts, name, comment, id_parent, comment2) values ("
        + QString::number(contact) + ", 'Наименование позиции длиной в несколько слов', '', 0, '12')");
    ContactCardWindow* card = open(contact);
    GridView* g1 = table(card, "LinkGrid1")->grid();
    GridView* g2 = table(card, "LinkGrid2")->grid();
    ASSERT_EQ(g1->sourceModel()->rowCount(), 1);
    ASSERT_EQ(g2->sourceModel()->rowCount(), 0);

    EXPECT_GT(g1->columnWidth(1), 150);   // the long name
    EXPECT_EQ(g1->columnWidth(3), 100);   // a short phone under a short caption
    EXPECT_EQ(g2->columnWidth(1), 100);   // no rows yet
    for (GridView* g : {g1, g2}) {
        EXPECT_FALSE(g->isColumnVisible(0));
        EXPECT_FALSE(g->isColumnVisible(2));
        EXPECT_FALSE(g->isColumnVisible(4));   // a caption of blanks, or none
        EXPECT_FALSE(g->isColumnWidthSetByUser(1));
    }
}
