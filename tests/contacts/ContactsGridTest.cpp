/*
 * Drives the contacts grid of a real main window against a database and compares what the user
 * would read with what the tables hold. Each test creates folders and contacts through the
 * fixture, calls refreshTree so that the tree knows the new folders, and chooses one to fill the
 * grid. A second connection plays another session; its changes reach the grid through a refresh
 * call in one test and through the event loop in others. Rows have two numberings, source rows in
 * mainGridModel and display positions in gridModel(), so a contact is first turned into a source
 * row with rowOfContact.
 */
#include "tests/contacts/WorkspaceFixture.h"
#include "tests/card/StatementCounter.h"
#include "tests/support/Waits.h"

#include "card/CardHost.h"
#include "card/ContactCardWindow.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/ColorCodec.h"
#include "platform/widgets/GridModel.h"

#include <QAbstractItemDelegate>
#include <QHeaderView>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTreeView>

using ContactsGrid = WorkspaceTest;

namespace {
// Asks the view's own delegate to format the cell, so the result is the text the grid paints and
// not the raw model value. The row is a source row of mainGridModel, not a position on the screen.
// The cast is unchecked, so the view must keep a delegate derived from QStyledItemDelegate.
QString shownText(MainWindow* main, int sourceRow, const QString& column)
{
    const int col = main->mainGridModel->columnIndex(column);
    const QModelIndex idx = main->mainGridModel->index(sourceRow, col);
    auto* delegate = static_cast<QStyledItemDelegate*>(main->mainDBGrid->view()->itemDelegate());
    return delegate->displayText(idx.data(), QLocale());
}
} // namespace

// The user's columns in their order, with their captions; a guide field
// shows its guide text; other columns of the row stay hidden.
TEST_F(ContactsGrid, ColumnsFollowTheUsersDesign)
{
    run(QStringLiteral("insert into MultiGuide (FieldName, Value) values ('Edit2', 'Москва')"));
    const int guideId = scalar(QStringLiteral("select max(id) from MultiGuide")).toInt();
    const int folder = addFolder(QStringLiteral("Клиенты"));
    // Edit2 holds the id of the guide row as text; the grid has to turn it into "Москва" in the
    // column "#Edit2".
    addContact(folder, {{"Edit1", "Иван"}, {"Edit2", QString::number(guideId)}});
    main->refreshTree();
    choose(folder);

    GridView* grid = main->mainDBGrid;
    QStringList visible;
    // The walk follows the user's order and skips hidden columns, so the list checks order,
    // visibility and captions at once. Only the name is lower-cased, which leaves the captions to
    // be compared exactly.
    for (int c : grid->columnsInOrder())
        if (grid->isColumnVisible(c))
            visible << grid->columnName(c).toLower() + QLatin1Char('=') + grid->columnCaption(c);
    EXPECT_EQ(visible, (QStringList{"id_contacts=№", "edit1=Имя", "#edit2=Город", "edit3=Телефон", "dateedit1=Дата"}));
    EXPECT_EQ(shownText(main.get(), 0, QStringLiteral("#Edit2")), QStringLiteral("Москва"));
    EXPECT_EQ(grid->columnWidth(main->mainGridModel->columnIndex(QStringLiteral("edit1"))), 120);

    // The layout goes back to the design rows, a guide field under its own name.
    grid->setColumnWidth(main->mainGridModel->columnIndex(QStringLiteral("#Edit2")), 155);
    grid->setColumnVisible(main->mainGridModel->columnIndex(QStringLiteral("Edit3")), false);
    main->saveMainTable();
    // The "#" belongs to the grid's column name only: the width set on "#Edit2" is stored in the
    // row whose Field is "Edit2".
    EXPECT_EQ(scalar(QStringLiteral("select ColumnWidth from contacts_design where Field = 'Edit2'")).toInt(), 155);
    EXPECT_EQ(scalar(QStringLiteral("select ColumnVisible from contacts_design where Field = 'Edit3'")).toInt(), 0);
    // Places count from zero in the order checked above: id_contacts is 0, edit1 is 1 and #edit2
    // is 2.
    EXPECT_EQ(scalar(QStringLiteral("select ColumnIndex from contacts_design where Field = 'Edit2'")).toInt(), 2);

    // A design that hides every field still shows the number column.
    run(QStringLiteral("update contacts_design set ColumnVisible = 0"));
    // The number column has its own layout row, stored here as hidden and with zero width, so
    // neither table asks for a visible column.
    run(QStringLiteral("insert into IdContactsWidth (id_user, W, ColIndex, Visible) values (1, 0, 0, 0)"));
    main->restructureTable();
    QStringList shown;
    for (int c : grid->columnsInOrder())
        if (grid->isColumnVisible(c))
            shown << grid->columnName(c).toLower();
    EXPECT_EQ(shown, QStringList{"id_contacts"});
}

// 30 December 1899 is day zero of OLE dates, so a value on that day carries only a time. 10:15 on
// it shows as "10:15", midnight on it shows as an empty text, and a date of 2024 at midnight shows
// the date without a time.
TEST_F(ContactsGrid, DatesBefore1901ShowTheTimeOnly)
{
    const int folder = addFolder(QStringLiteral("Даты"));
    addContact(folder, {{"DateEdit1", QDateTime(QDate(1899, 12, 30), QTime(10, 15))}});
    addContact(folder, {{"DateEdit1", QDateTime(QDate(1899, 12, 30), QTime(0, 0))}});
    addContact(folder, {{"DateEdit1", QDateTime(QDate(2024, 3, 5), QTime(0, 0))}});
    main->refreshTree();
    choose(folder);
    QStringList texts;
    // The loop asks for contacts 1, 2 and 3 by number, which relies on these being the first
    // contacts of the test's database. The texts therefore come in the order of creation, whatever
    // order the grid uses.
    for (int row = 0; row < 3; ++row)
        texts << shownText(main.get(), main->mainGridModel->rowOfContact(row + 1), QStringLiteral("DateEdit1"));
    EXPECT_EQ(texts, (QStringList{"10:15", "", "05.03.2024"}));
}

// Another connection adds and deletes contacts: the refresh shows the
// change and stays on the current contact; when that contact is gone its
// neighbour becomes the current contact.
TEST_F(ContactsGrid, RefreshShowsOtherSessionsChangesAndKeepsTheContact)
{
    const int folder = addFolder(QStringLiteral("Общая"));
    QList<int> ids;
    for (int i = 0; i < 6; ++i)
        ids << addContact(folder, {{"Edit1", QStringLiteral("Контакт %1").arg(i)}});
    main->refreshTree();
    choose(folder);
    ASSERT_EQ(main->gridRowCount(), 6);
    ASSERT_TRUE(main->locateContact(ids[3]));

    // A connection of its own makes these changes foreign to the main window: nothing in the
    // window's code takes part in them.
    db::Connection other;
    other.open(params);
    // Only the links go, so both contacts still exist but no longer belong to the folder. With the
    // new contact linked below, the count becomes 6 - 2 + 1 = 5.
    other.exec(QStringLiteral("delete from linksTreeContacts where id_contacts in (%1, %2)").arg(ids[0]).arg(ids[5]));
    other.exec(QStringLiteral("insert into Contacts (Edit1) values ('Новый')"));
    // The contact inserted just before has the highest number, so max(id_contacts) finds it
    // without returning the id from the insert.
    other.exec(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) select %1, max(id_contacts) from Contacts")
                   .arg(folder));
    main->tbRefreshGridClick();
    EXPECT_EQ(main->gridRowCount(), 5);
    EXPECT_EQ(main->gridContactId(), ids[3]);
    // Exactly one selected row shows that the refresh moved the selection along with the contact
    // and left no second row marked.
    EXPECT_EQ(main->mainDBGrid->selectedSourceRows().size(), 1);
    EXPECT_EQ(main->mainGridModel->rowOfContact(ids[0]), -1);

    other.exec(QStringLiteral("delete from Contacts where id_contacts = %1").arg(ids[3]));
    other.exec(QStringLiteral("delete from linksTreeContacts where id_contacts = %1").arg(ids[3]));
    // Taken before the refresh, as the current contact is still in the model. The rows are then 1,
    // 2, 3, 4 of ids and the new contact, so ids[4] is in row 3; once ids[3] is gone it must be in
    // row 2.
    const int neighbourRow = main->mainGridModel->rowOfContact(ids[4]);
    main->tbRefreshGridClick();
    EXPECT_EQ(main->gridRowCount(), 4);
    EXPECT_EQ(main->gridContactId(), ids[4]);
    EXPECT_EQ(main->mainGridModel->rowOfContact(ids[4]), neighbourRow - 1);
    EXPECT_EQ(main->mainDBGrid->selectedSourceRows().size(), 1);

    // The timer's refresh leaves a multiple selection alone.
    main->mainDBGrid->view()->selectAll();
    // This change is already in the database when the timer fires, so a count that stays at 4
    // shows that the tick read nothing new while several rows were selected.
    other.exec(QStringLiteral("delete from linksTreeContacts where id_contacts = %1").arg(ids[1]));
    main->tMainGriedIntervalTimer();
    EXPECT_EQ(main->gridRowCount(), 4);
    // Going to one contact ends the multiple selection, so the next tick may refresh: the link
    // removed earlier now takes effect and 4 rows become 3.
    main->locateContact(ids[2]);
    main->tMainGriedIntervalTimer();
    EXPECT_EQ(main->gridRowCount(), 3);
    EXPECT_EQ(main->gridContactId(), ids[2]);
}

// The grid hears colleagues' saves: the rows they changed show the new
// values without a refresh by hand, all of them read in one statement; the
// user's current contact stays.
TEST_F(ContactsGrid, ColleaguesSavesShowWithoutARefresh)
{
    const int folder = addFolder(QStringLiteral("Общая"));
    const int elsewhere = addFolder(QStringLiteral("Другая"));
    QList<int> ids;
    for (int i = 0; i < 4; ++i)
        ids << addContact(folder, {{"Edit1", QStringLiteral("Контакт %1").arg(i)}});
    // This contact is never in the open folder. Its save reaches the database together with the
    // others, but must not cost the grid a further read.
    const int away = addContact(elsewhere, {{"Edit1", QStringLiteral("Далеко")}});
    main->refreshTree();
    choose(folder);
    ASSERT_EQ(main->gridRowCount(), 4);
    ASSERT_TRUE(main->locateContact(ids[0]));

    const int colleague = addUser(QStringLiteral("Ольга"), {1});
    // The colleague gets design rows for the same components and fields as user 1. Width, order
    // and visibility are not copied and take the table's defaults.
    run(QStringLiteral("insert into contacts_design (Component, Name, NumberName, Field, id_user) "
                       "select Component, Name, NumberName, Field, %1 from contacts_design where id_user = 1")
            .arg(colleague));
    db::Connection other;
    other.open(params);
    signInAs(other, colleague);
    // The counter is attached to the main window's connection and only after the folder is open,
    // so neither the first filling of the grid nor the colleague's own statements are counted.
    StatementCounter counter(main->mainADOConnection.raw());
    // Her saves of three contacts, one of them in another folder, committed at once.
    {
        // Other sessions see nothing before the commit, so the grid learns of all three saves
        // together. Separate commits could lead to several reads and break the count at the end of
        // the test.
        db::Transaction tr(other);
        for (const auto& [id, value] : {std::pair{ids[1], "Тверская 1"}, std::pair{ids[2], "Арбат 2"}, std::pair{away, "Мира 3"}})
            db::Query(other, QStringLiteral("exec UPDATE_EDIT :@v, 'Edit1', :@id, :@u"))
                .bind(QStringLiteral("v"), QString::fromUtf8(value)).bind(QStringLiteral("id"), id)
                .bind(QStringLiteral("u"), colleague).execSQL();
        tr.commit();
    }
    auto shownOf = [&](int id) { return shownText(main.get(), main->mainGridModel->rowOfContact(id), QStringLiteral("Edit1")); };
    // qWaitFor keeps the event loop running, which the window needs to take in the change. Both
    // values are awaited, since a wait for one could end before the other row is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownOf(ids[1]) == QStringLiteral("Тверская 1")
                                             && shownOf(ids[2]) == QStringLiteral("Арбат 2"); },
                                testwait::hungMs));
    EXPECT_EQ(shownOf(ids[3]), QStringLiteral("Контакт 3"));
    EXPECT_EQ(main->gridContactId(), ids[0]);
    QStringList sent;
    for (const std::string& t : counter.texts())
        sent << QString::fromStdString(t);
    // One statement naming select_contacts has to serve both changed rows; on failure the whole
    // list of statements is printed.
    EXPECT_EQ(sent.filter(QStringLiteral("select_contacts"), Qt::CaseInsensitive).size(), 1) << sent.join('\n').toStdString();
}

// A colleague deletes contacts the grid shows and an administrator deletes
// a field: the grid drops their rows and the field's column on the notices
// that reach it, without a refresh by hand and in one statement; the
// current contact stays.
TEST_F(ContactsGrid, DeletedContactsAndFieldsLeaveTheGridWithoutARefresh)
{
    const int folder = addFolder(QStringLiteral("Общая"));
    QList<int> ids;
    for (int i = 0; i < 4; ++i)
        ids << addContact(folder, {{"Edit1", QStringLiteral("Контакт %1").arg(i)}, {"Edit3", QStringLiteral("%1").arg(i)}});
    main->refreshTree();
    choose(folder);
    ASSERT_EQ(main->gridRowCount(), 4);
    ASSERT_TRUE(main->locateContact(ids[0]));

    const int colleague = addUser(QStringLiteral("Ольга"), {1});
    run(QStringLiteral("insert into contacts_design (Component, Name, NumberName, Field, id_user) "
                       "select Component, Name, NumberName, Field, %1 from contacts_design where id_user = 1")
            .arg(colleague));
    db::Connection other;
    other.open(params);
    signInAs(other, colleague);
    StatementCounter counter(main->mainADOConnection.raw());
    // The ids travel as one text in PostgreSQL's array form, such as "{2,3}", and the cast turns
    // it into bigint[]. Both contacts thus go in one call.
    db::Query(other, QStringLiteral("select DELETE_CONTACTS_LIST(:@ids::bigint[], :@u)"))
        .bind(QStringLiteral("ids"), QStringLiteral("{%1,%2}").arg(ids[1]).arg(ids[2]))
        .bind(QStringLiteral("u"), colleague)
        .run();
    GridModel* rows = main->mainDBGrid->gridModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows->displayRowCount() == 2; }, testwait::hungMs));
    EXPECT_EQ(main->gridRowCount(), 2);
    // A display position of -1 means that the grid shows no row for the contact, whatever the
    // source model still holds.
    for (int id : {ids[1], ids[2]})
        EXPECT_EQ(rows->displayPosition(main->mainGridModel->rowOfContact(id)), -1);
    EXPECT_EQ(main->gridContactId(), ids[0]);
    QStringList sent;
    for (const std::string& t : counter.texts())
        sent << QString::fromStdString(t);
    EXPECT_EQ(sent.filter(QStringLiteral("select_contacts"), Qt::CaseInsensitive).size(), 1) << sent.join('\n').toStdString();

    GridView* grid = main->mainDBGrid;
    // The index is looked up once and used again after the field is deleted, so the test relies on
    // the grid hiding the column and not renumbering the others.
    const int phone = main->mainGridModel->columnIndex(QStringLiteral("Edit3"));
    ASSERT_TRUE(grid->isColumnVisible(phone));
    // The field is named by its caption, "Телефон", not by its column name Edit3.
    db::Query(other, QStringLiteral("select DeleteColumn('Телефон')")).run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->isColumnVisible(phone); }, testwait::hungMs));
    // Nor does the stored layout bring it back, and the grid still reads
    // a colleague's save.
    main->saveMainTable();
    // ids[3] is one of the two contacts left in the grid. Its new value can appear only if reading
    // rows still works after the field is gone.
    db::Query(other, QStringLiteral("exec UPDATE_EDIT 'Тверская 1', 'Edit1', :@id, :@u"))
        .bind(QStringLiteral("id"), ids[3]).bind(QStringLiteral("u"), colleague).execSQL();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return shownText(main.get(), main->mainGridModel->rowOfContact(ids[3]), QStringLiteral("Edit1")) == QStringLiteral("Тверская 1");
    }, testwait::hungMs));
    EXPECT_FALSE(grid->isColumnVisible(phone));
}

// Colours come from three places: two stripe colours in the registry, and a mark stored per
// contact that wins over the stripe and makes the text bold.
TEST_F(ContactsGrid, ColourMarksAndAlternatingRows)
{
    Registry reg(QStringLiteral("frmEditFields"));
    reg.writeString(QStringLiteral("beBegin"), QStringLiteral("clYellow"));
    // This text names no colour, so the stripe that uses it has to fall back to white, as the
    // check of the plain row expects.
    reg.writeString(QStringLiteral("beEnd"), QStringLiteral("не цвет"));
    const int folder = addFolder(QStringLiteral("Цвета"));
    const int a = addContact(folder), b = addContact(folder);
    main->refreshTree();
    main->restructureTable();
    choose(folder);

    main->locateContact(b);
    // In BGR order red is the lowest byte, so pure red is 0x0000FF, and its decimal text "255" is
    // what ContColor returns below.
    main->setColorMarks(QString::number(colorcodec::toBgr(QColor(Qt::red))));
    EXPECT_EQ(scalar(QStringLiteral("select ContColor(%1)").arg(b)).toString(), QStringLiteral("255"));

    // Calls the drawing handler directly with a source row and a column, and returns the style it
    // filled in, so no painting is needed.
    auto style = [&](qint64 id) {
        GridView::CellStyle cell;
        cell.sourceRow = main->mainGridModel->rowOfContact(id);
        cell.column = 1;
        main->mainDBGridCustomDrawCell(cell);
        return cell;
    };
    // Stripes follow the position on the screen, not the source row. Contact a is yellow in
    // position 0 and white in position 1, so the expected colour is worked out from where it
    // stands.
    const int rowA = main->mainDBGrid->gridModel()->displayPosition(main->mainGridModel->rowOfContact(a));
    const GridView::CellStyle plain = style(a);
    EXPECT_EQ(plain.background, rowA % 2 == 0 ? QColor(Qt::yellow) : QColor(Qt::white));
    EXPECT_FALSE(plain.bold);
    const GridView::CellStyle marked = style(b);
    EXPECT_EQ(marked.background, QColor(Qt::red));
    EXPECT_TRUE(marked.bold);

    main->locateContact(b);
    main->pmColorDeleteClick();
    // Deleting the mark keeps the contact's row and stores 0 in it; a missing row would give an
    // empty text here. The handler must read 0 as no mark and stop drawing bold.
    EXPECT_EQ(scalar(QStringLiteral("select Color from ContactsColor where id_contacts = %1").arg(b)).toString(),
              QStringLiteral("0"));
    EXPECT_FALSE(style(b).bold);
}

TEST_F(ContactsGrid, DoubleClickOpensTheCardAndTheCardStepsTheGrid)
{
    const int folder = addFolder(QStringLiteral("Карточки"));
    const int a = addContact(folder, {{"Edit1", "Первый"}});
    const int b = addContact(folder, {{"Edit1", "Второй"}});
    main->refreshTree();
    choose(folder);
    main->locateContact(a);
    main->mainDBGridDblClick();
    ASSERT_NE(ContactCardWindow::instance(), nullptr);
    EXPECT_TRUE(ContactCardWindow::instance()->isVisible());
    EXPECT_EQ(openContactId, a);

    const int pos = main->mainDBGrid->gridModel()->displayPosition(main->mainGridModel->rowOfContact(a));
    // With two contacts, a is either first or last. The step goes down from position 0 and up
    // otherwise, so it always lands on b.
    const int step = pos == 0 ? 1 : -1;
    // stepContact returns the contact it reached and moves the grid there too, which the next two
    // checks confirm from both sides.
    EXPECT_EQ(cardHost().stepContact(step), b);
    EXPECT_EQ(main->gridContactId(), b);
    EXPECT_EQ(cardHost().currentContactId(), std::optional<int>(b));
    // The card's first/last-row questions follow the grid.
    EXPECT_EQ(cardHost().atFirstRow(), step == -1);
    EXPECT_EQ(cardHost().atLastRow(), step == 1);

    // Status text: the focused cell's value.
    main->fillCellPanel();
    EXPECT_FALSE(main->pnlBottom->text().contains(QStringLiteral("кол.=")));
}
