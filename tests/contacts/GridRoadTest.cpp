// The road from a folder through the contacts grid to the card, driven with
// the mouse and the keyboard as a user drives it.
#include "tests/contacts/GridRoadFixture.h"

#include "card/CardHost.h"
#include "card/ContactCardWindow.h"
#include "contacts/ContactsWorkspace.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/spreadsheet/SpreadsheetProgram.h"
#include "platform/spreadsheet/Workbook.h"
#include "shell/CardServices.h"
#include "platform/widgets/DateCodec.h"
#include "tests/card/StatementCounter.h"
#include "tests/support/CommitHoldingProxy.h"
#include "tests/support/OfficeSuite.h"
#include "tests/support/Waits.h"
#include "shell/Abort.h"

#include <QLabel>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <QTreeView>
#include <QUrl>

#include <array>

namespace {

// Sees the files the desktop is asked to open.
class DesktopOpens : public QObject {
    Q_OBJECT
public:
    DesktopOpens() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~DesktopOpens() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QStringList paths;
public slots:
    void open(const QUrl& url) { paths << url.toLocalFile(); }
};


} // namespace

// Enter opens the card; a click or an arrow key in the grid shows the new
// contact in the showing card, which stays where it is, whole, while the grid
// keeps the focus.
TEST_F(GridRoad, ClicksAndKeysInTheGridDriveTheCard)
{
    const auto [a, b, c] = showThreeContacts();
    ASSERT_EQ(gridContacts(), (QList<qint64>{a, b, c}));

    clickRow(a);
    key(Qt::Key_Return);
    ASSERT_NE(shownCard(), nullptr);
    ASSERT_TRUE(shownCard()->isVisible());
    EXPECT_FALSE(shownCard()->isRolledUp());
    EXPECT_EQ(filledContactId, a);
    EXPECT_EQ(cardEdit(QStringLiteral("Edit1"))->text(), QStringLiteral("Первый"));

    const QRect place = shownCard()->geometry();
    clickRow(b);
    EXPECT_FALSE(shownCard()->isRolledUp());
    EXPECT_EQ(shownCard()->geometry(), place);
    EXPECT_EQ(openContactId, b);
    EXPECT_EQ(filledContactId, b);
    EXPECT_EQ(cardEdit(QStringLiteral("Edit1"))->text(), QStringLiteral("Второй"));
    EXPECT_EQ(QApplication::focusWidget(), view());

    key(Qt::Key_Down);
    EXPECT_EQ(main->gridContactId(), c);
    EXPECT_EQ(filledContactId, c);
    EXPECT_FALSE(shownCard()->isRolledUp());
    EXPECT_EQ(shownCard()->geometry(), place);
    EXPECT_EQ(QApplication::focusWidget(), view());
    key(Qt::Key_Up);
    EXPECT_EQ(filledContactId, b);

    key(Qt::Key_Enter);
    EXPECT_FALSE(shownCard()->isRolledUp());
    EXPECT_EQ(filledContactId, b);
}

// The line under the grid shows the focused cell of the contact just
// chosen, by a click or by a key, never the one chosen before.
TEST_F(GridRoad, TheLineUnderTheGridShowsTheChosenContact)
{
    const auto [a, b, c] = showThreeContacts();
    const QString column = main->mainDBGrid->columnName(visibleColumn());
    const auto line = [this] { return main->gridStatusLine()->text().section(QLatin1Char('\t'), 0, 0); };
    for (const qint64 contact : {b, a, c}) {
        clickRow(contact);
        EXPECT_EQ(line(), shown(contact, column)) << contact;
    }
    key(Qt::Key_Up);
    EXPECT_EQ(line(), shown(b, column));
}

// At login the grid's cell starts in the user's title column, so that the
// line under the grid names the current contact as every window does, not by
// its number.
TEST_F(GridRoad, TheLineUnderTheGridNamesTheContactAtLogin)
{
    const int folder = addFolder(QStringLiteral("Клиенты"));
    const int a = addContact(folder, {{"Edit1", "Первый"}, {"Edit3", "Москва"}});
    run(QStringLiteral("insert into FieldNameUniqueContacts (id_user, FieldNameEng) values (1, 'Edit3');"
                       "insert into position_forms (FormName, id_user, TreeListColumnId, intID_Contacts) "
                       "values ('frmMain', 1, %1, %2)").arg(folder).arg(a));
    Registry(QStringLiteral("ReopenTask")).writeString(QStringLiteral("bitStopped"), QStringLiteral("1"));
    main->refreshTree();
    showMain();
    main->prepareOnShow();
    ASSERT_EQ(main->gridContactId(), a);
    EXPECT_EQ(main->gridStatusLine()->text(), QStringLiteral("Москва"));
}

// The grid shows contacts by number whatever order the server keeps them
// in: an edited contact stays in its place, and the card's Up and Down reach
// the real last row.
TEST_F(GridRoad, EditedContactsKeepTheirPlace)
{
    const int folder = addFolder(QStringLiteral("Порядок"));
    QList<qint64> ids;
    for (int i = 0; i < 5; ++i)
        ids << addContact(folder, {{"Edit1", QStringLiteral("Контакт %1").arg(i)}});
    main->refreshTree();
    choose(folder);
    // Updated rows move to the end of the table's storage.
    run(QStringLiteral("update Contacts set Edit3 = 'изменён' where id_contacts in (%1, %2)").arg(ids[0]).arg(ids[2]));
    main->locateContact(ids[0]);
    main->tbRefreshGridClick();
    EXPECT_EQ(gridContacts(), ids);
    EXPECT_EQ(main->gridContactId(), ids[0]);

    main->mainDBGridDblClick();
    ASSERT_NE(shownCard(), nullptr);
    for (int i = 1; i < 5; ++i) {
        EXPECT_FALSE(cardHost().atLastRow()) << i;
        EXPECT_EQ(cardHost().stepContact(1), ids[i]);
    }
    EXPECT_TRUE(cardHost().atLastRow());
}

// Numbers, money and dates read the Russian way in the grid and the card
// alike, and a long value shows its beginning in the card.
TEST_F(GridRoad, ValuesLookTheSameInTheGridAndTheCard)
{
    run(QStringLiteral("ALTER TABLE Contacts ADD COLUMN Edit4 double precision;"
                       "ALTER TABLE Contacts ADD COLUMN Edit5 numeric(19,4);"
                       "INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('Edit4', 'Вес', 0), ('Edit5', 'Сумма', 0);"
                       "INSERT INTO contacts_design (Component, Name, NumberName, Field, id_user, ShowButton, "
                       "ColumnWidth, ColumnIndex, ColumnVisible) VALUES "
                       "('Edit', 'Edit', 4, 'Edit4', 1, 0, 80, 5, 1), ('Edit', 'Edit', 5, 'Edit5', 1, 0, 80, 6, 1)"));
    const QString longText = QStringLiteral("Начало длинного значения, ") + QString(180, QLatin1Char('x'))
                             + QStringLiteral(" и его конец");
    const int folder = addFolder(QStringLiteral("Числа"));
    const int id = addContact(folder, {{"Edit1", longText}, {"Edit4", 1234.5}, {"Edit5", 10.25},
                                       {"DateEdit1", QDateTime(QDate(2024, 3, 5), QTime(0, 0))}});
    main->restructureTable();
    main->refreshTree();
    choose(folder);
    EXPECT_EQ(shown(id, QStringLiteral("Edit4")), QStringLiteral("1\u00A0234,5"));
    EXPECT_EQ(shown(id, QStringLiteral("Edit5")), QStringLiteral("10,25"));
    EXPECT_EQ(shown(id, QStringLiteral("DateEdit1")), QStringLiteral("05.03.2024"));

    main->mainDBGridDblClick();
    ASSERT_NE(shownCard(), nullptr);
    EXPECT_EQ(cardEdit(QStringLiteral("Edit4"))->text(), QStringLiteral("1\u00A0234,5"));
    EXPECT_EQ(cardEdit(QStringLiteral("Edit5"))->text(), QStringLiteral("10,25"));
    QLineEdit* name = cardEdit(QStringLiteral("Edit1"));
    EXPECT_EQ(name->text(), longText);
    EXPECT_EQ(name->cursorPosition(), 0);
}

// Dragging a contact that sits in folders A and C from A onto B leaves it
// in B and C.
TEST_F(GridRoad, ADraggedContactLeavesOnlyTheFolderItCameFrom)
{
    const int a = addFolder(QStringLiteral("А"));
    const int b = addFolder(QStringLiteral("Б"));
    const int c = addFolder(QStringLiteral("В"));
    const int both = addContact(a, {{"Edit1", "В двух ветках"}});
    run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)").arg(c).arg(both));
    const int stays = addContact(a, {{"Edit1", "Остаётся"}});
    main->refreshTree();
    showMain();
    choose(a);
    clickRow(both);

    // The mouse drags the selected row out of the grid (the offscreen
    // platform ends a drag at once, without a drop)...
    const QPoint from = rowPoint(both);
    QTest::mousePress(view()->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view()->viewport(), from + QPoint(60, 0));
    QTest::mouseRelease(view()->viewport(), Qt::LeftButton, {}, from + QPoint(60, 0));
    EXPECT_EQ(main->draggedContactList, QStringList{QString::number(both)});
    // ...and the folder tree takes the drop on B.
    EXPECT_TRUE(main->leftTreeListDragOver(node(b), view()));
    main->mainDBGridStartDrag();
    main->leftTreeListDragDrop(node(b));
    main->mainDBGridEndDrag();

    auto folders = [&](int contact) {
        return scalar(QStringLiteral("select string_agg(id_tree::text, ',' order by id_tree) from linksTreeContacts "
                                     "where id_contacts = %1").arg(contact)).toString();
    };
    EXPECT_EQ(folders(both), QStringLiteral("%1,%2").arg(b).arg(c));
    EXPECT_EQ(folders(stays), QString::number(a));
    EXPECT_EQ(gridContacts(), QList<qint64>{stays});
}

// The routine itself: only the link of the folder dragged from moves.
TEST_F(GridRoad, MovingAContactMovesOneLink)
{
    const int a = addFolder(QStringLiteral("А")), b = addFolder(QStringLiteral("Б")), c = addFolder(QStringLiteral("В"));
    const int parent = addFolder(QStringLiteral("С ветками"));
    addFolder(QStringLiteral("Внутри"), parent);
    struct Case {
        const char* name;
        QList<int> before;   // the contact's folders
        int target;
        QVariant from;       // null: dragged out of a filter result
        int result;
        QList<int> after;
    };
    const QVariant none{QMetaType(QMetaType::Int)};
    const QList<Case> cases{
        {"A and C, A to B", {a, c}, b, a, 0, {b, c}},
        {"A alone, A to B", {a}, b, a, 0, {b}},
        {"A and B, A to B", {a, b}, b, a, 0, {b}},
        {"onto the folder it came from", {a, c}, a, a, 2, {a, c}},
        {"from a filter result", {a, c}, b, none, 0, {a, b, c}},
        {"from a filter result, already there", {a}, a, none, 2, {a}},
        {"onto a folder with sub-folders", {a}, parent, a, 1, {a}},
        {"onto a missing folder", {a}, 999999, a, 1, {a}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const int id = insertContact({{"Edit1", QString::fromUtf8(t.name)}});
        for (int f : t.before)
            run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)").arg(f).arg(id));
        db::Query q(conn, QStringLiteral("select checkDragDropContacts(:@id, :@tree, :@from) as Res"));
        q.setParam(QStringLiteral("id"), id);
        q.setParam(QStringLiteral("tree"), t.target);
        q.setParam(QStringLiteral("from"), t.from);
        q.open();
        EXPECT_EQ(q.fieldByName(QStringLiteral("Res")).toInt(), t.result);
        QStringList after;
        for (int f : t.after)
            after << QString::number(f);
        std::sort(after.begin(), after.end(), [](const QString& x, const QString& y) { return x.toInt() < y.toInt(); });
        EXPECT_EQ(scalar(QStringLiteral("select string_agg(id_tree::text, ',' order by id_tree) from linksTreeContacts "
                                        "where id_contacts = %1").arg(id)).toString(),
                  after.join(QLatin1Char(',')));
    }
}

TEST_F(GridRoad, AFolderNeedsAName)
{
    const int folder = addFolder(QStringLiteral("Ветка"));
    main->refreshTree();
    choose(folder);
    const int before = scalar(QStringLiteral("select count(*) from tree")).toInt();
    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral("\t ")}) {
        dialogs.queueInput(blank);
        EXPECT_THROW(main->addTreeFolder(), EAbort);
        EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Наименование ветки не может быть пустым."));
        dialogs.queueInput(blank);
        EXPECT_THROW(main->editTree(), EAbort);
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tree")).toInt(), before);
    EXPECT_EQ(scalar(QStringLiteral("select name from tree where id_tree = %1").arg(folder)).toString(),
              QStringLiteral("Ветка"));
}

// "Спрятать дерево" hides the folder panel and shows it again at its width.
TEST_F(GridRoad, TheFolderPanelHidesAndComesBackAtItsWidth)
{
    const int folder = addFolder(QStringLiteral("Ветка"));
    const int id = addContact(folder, {{"Edit1", "Контакт"}});
    main->refreshTree();
    showMain();
    choose(folder);
    QWidget* panel = main->findChild<QWidget*>(QStringLiteral("spLL"));
    auto* split = qobject_cast<QSplitter*>(panel->parentWidget());
    split->setSizes({333, 600});
    QApplication::processEvents();
    QAction* item = main->menuItem(QStringLiteral("mmPanelV"));
    item->trigger();
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(item->text(), QStringLiteral("Показать дерево"));
    EXPECT_EQ(main->gridContactId(), id);   // the grid keeps its rows
    item->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(item->text(), QStringLiteral("Спрятать дерево"));
    EXPECT_EQ(split->sizes().value(0), 333);
    EXPECT_EQ(main->focusedFolder(), node(folder));
    EXPECT_EQ(main->gridContactId(), id);
}

// The sort shows its indicator and, with the grouping, is the user's own
// across sessions; the header menu speaks Russian; the column chooser offers
// the user's fields in the card's order; totals and the export are in the
// grid's own menu.
TEST_F(GridRoad, SortGroupingAndMenusBelongToTheUser)
{
    const int folder = addFolder(QStringLiteral("Сортировка"));
    const int x = addContact(folder, {{"Edit1", "Яков"}, {"Edit3", "2"}});
    const int y = addContact(folder, {{"Edit1", "Анна"}, {"Edit3", "1"}});
    main->refreshTree();
    showMain();
    choose(folder);
    GridView* grid = main->mainDBGrid;
    const int name = main->mainGridModel->columnIndex(QStringLiteral("Edit1"));
    QHeaderView* header = grid->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(name) + header->sectionSize(name) / 2, header->height() / 2));
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), name);
    EXPECT_EQ(gridContacts(), (QList<qint64>{y, x}));
    grid->gridModel()->groupByColumn(main->mainGridModel->columnIndex(QStringLiteral("Edit3")));

    QMenu* menu = grid->headerMenu(name);
    QStringList items;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            items << a->text();
    EXPECT_TRUE(items.contains(QStringLiteral("Сортировать по возрастанию"))) << items.join(QLatin1Char('|')).toStdString();
    for (const QString& t : items)
        EXPECT_FALSE(t.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << t.toStdString();

    // Another session of the same user.
    startAs(1);
    showMain();
    choose(folder);
    GridView* again = main->mainDBGrid;
    EXPECT_EQ(again->header()->sortIndicatorSection(), main->mainGridModel->columnIndex(QStringLiteral("Edit1")));
    EXPECT_EQ(again->gridModel()->grouping(), QList<int>{main->mainGridModel->columnIndex(QStringLiteral("Edit3"))});

    // The chooser: the number and the user's fields in the card's order.
    run(QStringLiteral("update contacts_design set id = id + 1000 where Field = 'Edit1'"));
    main->restructureTable();
    again->setColumnChooserVisible(true);
    auto* list = again->findChild<QListWidget*>(QStringLiteral("columnChooserList"));
    QStringList offered;
    for (int i = 0; i < list->count(); ++i)
        offered << list->item(i)->text();
    EXPECT_EQ(offered, (QStringList{"№", "Город", "Телефон", "Дата", "Имя"}));

    for (const char* item : {"pmFooter", "pmGroupPanel", "pmColumnChooser", "pmExportGrid"})
        EXPECT_NE(main->menuItem(QString::fromLatin1(item)), nullptr) << item;
    main->menuItem(QStringLiteral("pmFooter"))->trigger();
    EXPECT_TRUE(again->isFooterVisible());
}

// The export writes every row with the user's columns only.
TEST_F(GridRoad, TheExportHoldsTheUsersColumnsAndEveryRow)
{
    const int folder = addFolder(QStringLiteral("Выгрузка"));
    addContacts(folder, 30);
    const int empty = addFolder(QStringLiteral("Пустая"));
    main->refreshTree();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("grid.xlsx"));
    choose(empty);
    EXPECT_THROW(exportContactsGrid(main.get(), false, path), EAbort);
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("В таблице контактов контактов не найдено."));
    setLimit(10);   // read block by block: the export reads the rest
    choose(folder);
    ASSERT_TRUE(main->gridPartial());
    EXPECT_EQ(exportContactsGrid(main.get(), false, path), path);
    const sheet::Workbook book = sheet::readWorkbook(path);
    const sheet::Sheet& sh = book.sheets.front();
    QStringList captions;
    for (int c = 0; c < 6; ++c)
        captions << sh.value(c, 4).toString();
    EXPECT_EQ(captions, (QStringList{"№", "Имя", "Город", "Телефон", "Дата", ""}));
    EXPECT_EQ(sh.value(1, 5).toString(), QStringLiteral("Контакт 0001"));
    EXPECT_EQ(sh.value(1, 34).toString(), QStringLiteral("Контакт 0030"));
    EXPECT_TRUE(sh.value(1, 35).toString().isEmpty());
}

// "Экспорт в Excel" of the grid's menu writes the workbook into the user's
// documents folder under the report's name and tells the truth about
// opening it: it opens only in a spreadsheet program with windows on a
// screen; otherwise the message says where the file is, why it did not open
// and which package to install.
TEST_F(GridRoad, GridExportTellsWhereTheWorkbookIsAndWhetherItOpened)
{
    const int folder = addFolder(QStringLiteral("Выгрузка"));
    addContacts(folder, 3);
    main->refreshTree();
    choose(folder);
    enum Program { None, Windowless, WindowsNoScreen, Windows };
    const struct {
        Program program;
        bool opens;
        QString says;
    } cases[] = {
        {None, false, QStringLiteral("программа для таблиц не установлена. Откройте файл сами или установите пакет «libreoffice-calc».")},
        {Windowless, false, QStringLiteral("установлен LibreOffice без окон, он файлы не показывает. Откройте файл сами или установите пакет «libreoffice-calc».")},
        {WindowsNoScreen, false, QStringLiteral("программе для таблиц негде показать окно (нет экрана). Откройте файл сами.")},
        {Windows, true, QStringLiteral("Он открывается в программе для таблиц.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.program));
        testoffice::Home home;
        DesktopOpens opened;
        testoffice::OfficeStarts starts;
        dialogs.clear();
        {
            std::optional<testoffice::Absent> none;
            std::optional<testoffice::Office> office;
            if (c.program == None)
                none.emplace();
            else
                office.emplace(c.program == Windowless ? testoffice::Office::Windowless : testoffice::Office::WithWindows,
                               c.program != WindowsNoScreen);
            main->menuItem(QStringLiteral("pmExportGrid"))->trigger();
        }
        ASSERT_EQ(dialogs.messages().size(), 1) << dialogs.messages().join(u'|').toStdString();
        const QString message = dialogs.messages().first();
        const QString path = testoffice::savedFile(message);
        EXPECT_TRUE(message.endsWith(c.says)) << message.toStdString();
        EXPECT_EQ(testoffice::toldNotOpened(message), !c.opens);
        EXPECT_EQ(starts.openedFiles(), c.opens ? QStringList{path} : QStringList{});
        EXPECT_TRUE(opened.paths.isEmpty());
        const QFileInfo file(path);
        EXPECT_EQ(file.absolutePath(), home.documents());
        EXPECT_TRUE(file.fileName().startsWith(QStringLiteral("Содержимое таблицы контактов 20"))) << path.toStdString();
        EXPECT_EQ(file.suffix(), QStringLiteral("xlsx"));
        const sheet::Workbook book = sheet::readWorkbook(path);
        EXPECT_EQ(book.sheets.front().value(1, 7).toString(), QStringLiteral("Контакт 0003"));
    }
}

TEST_F(GridRoad, GridExportOpensTheWorkbookInLibreOffice)
{
    if (!testoffice::installed())
        GTEST_SKIP() << "LibreOffice is not installed here";
    const int folder = addFolder(QStringLiteral("Выгрузка"));
    addContacts(folder, 3);
    main->refreshTree();
    choose(folder);
    const testoffice::Home home;
    const testoffice::Office office(testoffice::Office::WithWindows);
    testoffice::OfficeStarts starts;
    dialogs.clear();
    main->menuItem(QStringLiteral("pmExportGrid"))->trigger();
    ASSERT_EQ(starts.openedFiles().size(), 1);
    const QString path = starts.openedFiles().first();
    ASSERT_EQ(dialogs.messages().size(), 1) << dialogs.messages().join(u'|').toStdString();
    EXPECT_EQ(testoffice::savedFile(dialogs.messages().first()), path);
    EXPECT_FALSE(testoffice::toldNotOpened(dialogs.messages().first()));
    EXPECT_EQ(starts.starts.first().first(), office.program());
    const QString read = testoffice::readByOffice(path);
    EXPECT_TRUE(read.contains(QStringLiteral("Контакт 0001")) && read.contains(QStringLiteral("Контакт 0003")))
        << read.toStdString();
    QFile::remove(path);
}


#include "GridRoadTest.moc"
