// A folder bigger than the program's size for reading at once: read as the
// grid needs it, sorted, searched and jumped through, for the administrator
// and an ordinary login.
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

// Above the user's limit the folder is read as the grid needs it, while
// the shared connection stays free and nothing holds a lock on Contacts.
TEST_F(GridRoad, ABigFolderIsReadAsTheGridNeedsIt)
{
    const int folder = addFolder(QStringLiteral("Большая"));
    const QList<int> ids = addContacts(folder, 450);
    main->refreshTree();
    setLimit(100);
    showMain();
    choose(folder);
    ASSERT_TRUE(main->gridPartial());
    EXPECT_EQ(main->gridRowCount(), 450);
    // The first block only: its rows fill the view, which reads the next
    // one when it scrolls to it.
    EXPECT_EQ(main->mainGridModel->rowCount(), 100);
    EXPECT_EQ(main->focusedFolder()->text(4), QStringLiteral("450"));
    EXPECT_EQ(contactAtRow(0), ids.first());

    // Other statements run on the shared connection, and a new contact field
    // can be added meanwhile: the cursor holds no lock.
    EXPECT_EQ(scalar(QStringLiteral("select 1")).toInt(), 1);
    db::Query mine(main->mainADOConnection, QStringLiteral("select count(*) as N from tree"));
    mine.open();
    EXPECT_GT(mine.fieldByName(QStringLiteral("N")).toInt(), 0);
    db::Connection other;
    other.open(params);
    other.exec(QStringLiteral("SET lock_timeout = '2s'"));
    EXPECT_NO_THROW(other.exec(QStringLiteral("ALTER TABLE Contacts ADD COLUMN Edit9 varchar(250)")));

    // Scrolling to the end reads the rest.
    for (int i = 0; i < 10 && main->mainGridModel->rowCount() < 450; ++i) {
        view()->verticalScrollBar()->setValue(view()->verticalScrollBar()->maximum());
        QApplication::processEvents();
    }
    EXPECT_EQ(main->mainGridModel->rowCount(), 450);

    // The card's steps and the positioning read the blocks they need.
    choose(1);
    choose(folder);
    const int loaded = main->mainGridModel->rowCount();
    ASSERT_LT(loaded, 450);
    ASSERT_TRUE(main->locateContact(ids[loaded - 1]));
    EXPECT_FALSE(cardHost().atLastRow());
    EXPECT_EQ(cardHost().stepContact(1), ids[loaded]);
    ASSERT_TRUE(main->locateContact(ids[320]));
    EXPECT_EQ(main->gridContactId(), ids[320]);

    // Sorting asks the server for the new order.
    choose(1);
    choose(folder);
    const int phone = main->mainGridModel->columnIndex(QStringLiteral("Edit3"));
    main->mainDBGrid->gridModel()->sortByColumn(phone, Qt::AscendingOrder);
    ASSERT_TRUE(main->gridPartial());
    EXPECT_LT(main->mainGridModel->rowCount(), 450);
    EXPECT_EQ(main->mainDBGrid->header()->sortIndicatorSection(), phone);
    // Edit3 is 1000 - n as text: "550" (n = 450) comes first.
    EXPECT_EQ(contactAtRow(0), ids[449]);

    // Searching reads on until it finds the text.
    main->mainDBGrid->gridModel()->sortByColumn(main->mainGridModel->columnIndex(QStringLiteral("id_contacts")),
                                                Qt::AscendingOrder);
    choose(1);
    choose(folder);
    ASSERT_LT(main->mainGridModel->rowCount(), 300);
    view()->setCurrentIndex(main->mainDBGrid->gridModel()->indexForSourceRow(0, phone));
    ASSERT_EQ(main->mainDBGrid->columnName(main->mainDBGrid->focusedColumn()).toLower(), QStringLiteral("edit3"));
    QTest::keyClicks(view(), QStringLiteral("600"));   // contact 400
    EXPECT_EQ(main->gridContactId(), ids[399]);

    // Opening a card warns about the big folder.
    QString warning;
    main->showBigBranchWarning = [&](const QString& text) { warning = text; };
    noBigBranchWarning = false;
    main->mainDBGridDblClick();
    EXPECT_TRUE(warning.contains(QStringLiteral("Количество контактов в этой ветке 450."))) << warning.toStdString();

    // Under the limit the folder is read whole.
    setLimit(1000);
    choose(1);
    choose(folder);
    EXPECT_FALSE(main->gridPartial());
    EXPECT_EQ(main->mainGridModel->rowCount(), 450);
}

// The big folder's connection breaks while the grid reads on: the user is
// told that the rest of the rows could not be read and how many are shown,
// the grid knows its rows are not all, and the folder chosen again is read
// in full.
TEST_F(GridRoad, ABigFolderWhoseNextBlockFailsSaysItIsIncomplete)
{
    const int folder = addFolder(QStringLiteral("Большая"));
    addContacts(folder, 450);
    main->refreshTree();
    setLimit(100);
    showMain();
    choose(folder);
    ASSERT_TRUE(main->gridPartial());
    const int read = main->mainGridModel->rowCount();
    ASSERT_LT(read, 450);
    GridModel* rows = main->mainDBGrid->gridModel();
    EXPECT_FALSE(rows->rowsMissing());
    run(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity "
                       "where application_name = 'Tarvix CRM (contacts grid)' and datname = current_database()"));
    dialogs.clear();
    view()->verticalScrollBar()->setValue(view()->verticalScrollBar()->maximum());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages().isEmpty(); }, testwait::hungMs));
    ASSERT_EQ(dialogs.messages().size(), 1) << dialogs.messages().join(u'|').toStdString();
    const QString message = dialogs.messages().first();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Не удалось прочитать остальные строки списка.\r"))) << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral("\rПоказано строк: %1, это не весь список. Откройте список снова, "
                                                "чтобы прочитать его целиком.").arg(read)))
        << message.toStdString();
    EXPECT_TRUE(rows->rowsMissing());
    EXPECT_EQ(main->mainGridModel->rowCount(), read);
    // Scrolling on asks nothing more and says nothing more.
    view()->verticalScrollBar()->setValue(0);
    view()->verticalScrollBar()->setValue(view()->verticalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_EQ(dialogs.messages().size(), 1);

    choose(1);
    choose(folder);
    EXPECT_FALSE(rows->rowsMissing());
    for (int i = 0; i < 10 && main->mainGridModel->rowCount() < 450; ++i) {
        view()->verticalScrollBar()->setValue(view()->verticalScrollBar()->maximum());
        QApplication::processEvents();
    }
    EXPECT_EQ(main->mainGridModel->rowCount(), 450);
    EXPECT_EQ(dialogs.messages().size(), 1);
}

// Whether a big folder read as needed has rows is known from the rows read:
// the grid's menu, the current contact of other windows and the card (with
// its warning about the folder's size, which shows the folder's figure from
// the tree) send the server no count of the folder, which at a million
// contacts holds the window up for most of a second.
TEST_F(GridRoad, ABigFolderIsNotCountedToTellItHasRows)
{
    run(QStringLiteral("insert into UserCountRecordBigTable (id_user, CountRecord, bitYesNo) values (1, 100, 1)"));
    const int folder = addFolder(QStringLiteral("Большая"));
    const QList<int> ids = addContacts(folder, 1000);
    main->readBigBranchLimit();
    main->refreshTree();
    showMain();
    choose(folder);
    ASSERT_TRUE(main->gridPartial());
    ASSERT_LT(main->mainGridModel->rowCount(), 1000);
    QString warning;
    main->showBigBranchWarning = [&](const QString& text) { warning = text; };
    noBigBranchWarning = false;

    StatementCounter sent(main->mainADOConnection.raw());
    EXPECT_TRUE(main->gridHasRows());
    auto* menu = main->findChild<QMenu*>(QStringLiteral("pmMainGrid"));
    ASSERT_NE(menu, nullptr);
    QMetaObject::invokeMethod(menu, "aboutToShow");
    for (const char* name : {"pmCut", "pmCopy", "pmRZ", "mmDouble"})
        EXPECT_TRUE(menu->findChild<QAction*>(QString::fromLatin1(name))->isEnabled()) << name;
    EXPECT_EQ(shared::currentContactId(), ids.first());
    clickRow(ids.first());
    key(Qt::Key_Return);
    ASSERT_NE(shownCard(), nullptr);
    EXPECT_TRUE(shownCard()->isVisible());
    EXPECT_EQ(filledContactId, ids.first());
    EXPECT_TRUE(warning.contains(QStringLiteral("Количество контактов в этой ветке 1000."))) << warning.toStdString();
    sent.stop();
    for (const std::string& text : sent.texts()) {
        const QString t = QString::fromStdString(text).toLower();
        EXPECT_FALSE(t.contains(QLatin1String("count(")) && t.contains(QLatin1String("linkstreecontacts"))) << text;
    }
    EXPECT_LT(main->mainGridModel->rowCount(), 1000);
}

// With no limit of the user's, a folder above the program's own size (a
// setting) shows its first rows before the rest is read; scrolling, a sort
// by a header (done by the server), the grid's search and the export reach
// every row of it.
TEST_F(GridRoad, AFolderAboveTheProgramsSizeShowsItsFirstRowsAtOnce)
{
    Registry(QStringLiteral("ReopenMainTable")).writeInteger(QStringLiteral("OnDemandAbove"), 150);
    const int folder = addFolder(QStringLiteral("Большая"));
    const QList<int> ids = addContacts(folder, 1000);
    main->readBigBranchLimit();
    ASSERT_EQ(main->bigBranchRowLimit, -1);
    main->refreshTree();
    showMain();
    choose(folder);
    ASSERT_TRUE(main->gridPartial());
    // The first blocks (those the view asks for as it lays out).
    EXPECT_LT(main->mainGridModel->rowCount(), 1000);
    EXPECT_EQ(contactAtRow(0), ids.first());
    EXPECT_TRUE(view()->visualRect(main->mainDBGrid->gridModel()->indexForSourceRow(0, visibleColumn())).isValid());
    EXPECT_EQ(main->focusedFolder()->text(4), QStringLiteral("1000"));

    // The search finds the contact not read yet (its phone is 1000 - 1000).
    const int phone = main->mainGridModel->columnIndex(QStringLiteral("Edit3"));
    view()->setCurrentIndex(main->mainDBGrid->gridModel()->indexForSourceRow(0, phone));
    QTest::keyClicks(view(), QStringLiteral("0"));
    EXPECT_EQ(main->gridContactId(), ids.last());
    EXPECT_EQ(main->mainGridModel->rowCount(), 1000);

    // Scrolling to the end reaches the last row.
    choose(1);
    choose(folder);
    ASSERT_LT(main->mainGridModel->rowCount(), 1000);
    for (int i = 0; i < 100 && main->mainGridModel->rowCount() < 1000; ++i) {
        view()->verticalScrollBar()->setValue(view()->verticalScrollBar()->maximum());
        QApplication::processEvents();
    }
    ASSERT_EQ(main->mainGridModel->rowCount(), 1000);
    EXPECT_EQ(contactAtRow(999), ids.last());

    // A click on a header sorts every row: the server's order.
    choose(1);
    choose(folder);
    QHeaderView* header = main->mainDBGrid->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(phone) + header->sectionSize(phone) / 2, header->height() / 2));
    ASSERT_TRUE(main->gridPartial());
    main->mainDBGrid->gridModel()->fetchAllRows();
    QList<qint64> shown, server;
    for (int r = 0; r < main->mainDBGrid->gridModel()->displayRowCount(); ++r)
        shown << contactAtRow(r);
    db::Query q(conn, QStringLiteral("select k.id_contacts from Contacts k join linksTreeContacts l "
                                     "on l.id_contacts = k.id_contacts where l.id_tree = %1 order by k.Edit3 %2, k.id_contacts")
                          .arg(folder)
                          .arg(header->sortIndicatorOrder() == Qt::DescendingOrder ? QStringLiteral("desc")
                                                                                    : QString()));
    for (q.open(); !q.eof(); q.next())
        server << q.fieldByName(QStringLiteral("id_contacts")).toLongLong();
    EXPECT_EQ(header->sortIndicatorSection(), phone);
    EXPECT_EQ(shown, server);

    // The export writes every row.
    choose(1);
    choose(folder);
    ASSERT_LT(main->mainGridModel->rowCount(), 1000);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("grid.xlsx"));
    EXPECT_EQ(exportContactsGrid(main.get(), false, path), path);
    const sheet::Workbook book = sheet::readWorkbook(path);
    const sheet::Sheet& sh = book.sheets.front();
    QSet<qint64> exported;
    for (int r = 5; r < 5 + 1000; ++r)
        exported << sh.value(0, r).toLongLong();
    EXPECT_EQ(exported, QSet<qint64>(ids.begin(), ids.end()));
    EXPECT_TRUE(sh.value(0, 5 + 1000).toString().isEmpty());
}

// In a folder read as the grid needs it, the grid's search reaches a row not
// read yet by a number or a date too: the server compares the text the grid
// shows in the cell (a decimal comma, dd.MM.yyyy, the time only when there is
// one, a time-only value as the time), so what the user types is what he sees.
TEST_F(GridRoad, TheSearchFindsAnUnreadRowByANumberOrADate)
{
    Registry(QStringLiteral("ReopenMainTable")).writeInteger(QStringLiteral("OnDemandAbove"), 100);
    run(QStringLiteral("ALTER TABLE Contacts ADD COLUMN Summa numeric(19,4), ADD COLUMN Visited timestamp, "
                       "ADD COLUMN Born date, ADD COLUMN Rate double precision"));
    const int folder = addFolder(QStringLiteral("Большая"));
    const QList<int> ids = addContacts(folder, 1000);
    // Contact n (1-based): Summa n,25; visited n days after 01.01.2020 at
    // midnight, contact 870 at 14:30 and contact 890 at 09:15 of no day;
    // born n days after 01.01.1980; rate n / 8 + 1, contact 876 a ten
    // millionth and 877 half a millionth.
    run(QStringLiteral("update Contacts k set Summa = s.n + 0.25, "
                       "Rate = CASE s.n WHEN 876 THEN 1e-7 WHEN 877 THEN 5e-7 ELSE s.n / 8.0 + 1 END, "
                       "Born = date '1980-01-01' + s.n::integer, "
                       "Visited = CASE s.n WHEN 870 THEN timestamp '2020-01-01 14:30' + s.n * interval '1 day' "
                       "WHEN 890 THEN timestamp '1899-12-30 09:15' "
                       "ELSE timestamp '2020-01-01' + s.n * interval '1 day' END "
                       "from (select id_contacts, row_number() over (order by id_contacts) as n "
                       "from linksTreeContacts where id_tree = %1) s where s.id_contacts = k.id_contacts")
            .arg(folder));
    main->readBigBranchLimit();
    main->refreshTree();
    showMain();
    choose(folder);
    ASSERT_TRUE(main->gridPartial());
    ASSERT_LT(main->mainGridModel->rowCount(), 600);

    const struct {
        const char* column;
        QString typed;
        int contact;   // 1-based place in the folder; 0: none
    } cases[] = {
        {"Summa", QStringLiteral("850,2"), 850},
        {"Rate", QStringLiteral("103,875"), 823},            // 823 / 8 + 1
        {"Rate", QStringLiteral("0"), 876},                  // nothing at six decimals
        {"Rate", QStringLiteral("0,000001"), 877},           // rounded up at six decimals
        {"Visited", QStringLiteral("20.05.2022 14:3"), 870}, // 01.01.2020 + 870 days
        {"Visited", QStringLiteral("30.05.2022"), 880},
        {"Visited", QStringLiteral("09:15"), 890},
        {"Born", QStringLiteral("25.04.1982"), 845},
        {"id_contacts", QString::number(ids[860]), 861},
        {"Summa", QStringLiteral("850.25"), 0},              // the grid shows a comma
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.typed.toStdString());
        const int column = main->mainGridModel->columnIndex(QString::fromLatin1(c.column));
        ASSERT_GE(column, 0);
        view()->setCurrentIndex(main->mainDBGrid->gridModel()->indexForSourceRow(0, column));
        QTest::keyClick(view(), Qt::Key_Escape);
        ASSERT_TRUE(main->mainDBGrid->searchText().isEmpty());
        ASSERT_EQ(main->mainDBGrid->focusedColumn(), column);
        QTest::keyClicks(view(), c.typed);
        const int row = main->mainDBGrid->currentSourceRow();
        if (c.contact == 0) {
            EXPECT_TRUE(main->mainDBGrid->searchText().size() < c.typed.size());
            continue;
        }
        EXPECT_EQ(main->gridContactId(), ids[c.contact - 1]);
        EXPECT_EQ(main->mainDBGrid->searchText(), c.typed);
        // The cell found shows what was typed.
        EXPECT_TRUE(datecodec::displayText(main->mainGridModel->index(row, column).data()).startsWith(c.typed))
            << datecodec::displayText(main->mainGridModel->index(row, column).data()).toStdString();
        // Only the found row's block was read, not the rows before it
        // (the first case reads none between the first rows and its own).
        if (&c == &cases[0]) {
            EXPECT_FALSE(main->mainGridModel->isRowHeld(700));
        }
    }
}

// A jump to the end of a folder read as the grid needs it (Ctrl+End, the
// scroll bar dragged to the bottom) shows the last rows without reading the
// ones before them; the folder's count stays that of every row, and the rows
// skipped are read when shown.
TEST_F(GridRoad, AJumpToTheEndReadsOnlyTheLastRows)
{
    Registry(QStringLiteral("ReopenMainTable")).writeInteger(QStringLiteral("OnDemandAbove"), 100);
    const int folder = addFolder(QStringLiteral("Большая"));
    const QList<int> ids = addContacts(folder, 1000);
    main->readBigBranchLimit();
    main->refreshTree();
    showMain();
    QScrollBar* bar = view()->verticalScrollBar();
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Ctrl+End" : "scroll bar");
        choose(1);
        choose(folder);
        ASSERT_TRUE(main->gridPartial());
        ASSERT_LT(main->mainGridModel->rowCount(), 300);
        if (byKey) {
            QTest::keyClick(view(), Qt::Key_End, Qt::ControlModifier);
            EXPECT_EQ(main->gridContactId(), ids.last());
        } else {
            bar->setSliderDown(true);
            bar->setValue(bar->maximum());
            bar->setSliderDown(false);
            QApplication::processEvents();
            EXPECT_EQ(bar->value(), bar->maximum());
        }
        EXPECT_EQ(main->mainGridModel->rowCount(), 1000);
        const QModelIndex last = main->mainDBGrid->gridModel()->indexForSourceRow(999, visibleColumn());
        EXPECT_TRUE(view()->viewport()->rect().intersects(view()->visualRect(last)));
        EXPECT_EQ(contactAtRow(999), ids.last());
        EXPECT_FALSE(main->mainGridModel->isRowHeld(500));
        EXPECT_EQ(main->gridRowCount(), 1000);
        EXPECT_EQ(main->focusedFolder()->text(4), QStringLiteral("1000"));
        // A row skipped is read when it is shown.
        EXPECT_EQ(contactAtRow(500), ids[500]);
        EXPECT_EQ(main->mainGridModel->value(500, QStringLiteral("Edit1")).toString(), QStringLiteral("Контакт 0501"));
    }
}

// The end of a big folder sorted on a column with equal and empty values is
// read from the end, sorted up and down: its last rows stand in the
// folder's order at their places, scrolling back up shows every row before
// them once, and the grid's search still finds a row near the end.
TEST_F(GridRoad, TheEndOfASortedBigFolderStandsInItsOrder)
{
    Registry(QStringLiteral("ReopenMainTable")).writeInteger(QStringLiteral("OnDemandAbove"), 100);
    const int folder = addFolder(QStringLiteral("Большая"));
    addContacts(folder, 1000);
    // Seven cities, each many times; every tenth contact has none.
    run(QStringLiteral("update Contacts set Edit3 = CASE WHEN id_contacts % 10 = 0 THEN NULL "
                       "ELSE 'Город ' || (id_contacts * 37 % 7) END"));
    main->readBigBranchLimit();
    main->refreshTree();
    showMain();
    QHeaderView* header = main->mainDBGrid->header();
    for (int click = 0; click < 2; ++click) {
        choose(1);
        choose(folder);
        const int city = main->mainGridModel->columnIndex(QStringLiteral("Edit3"));
        const int number = main->mainGridModel->columnIndex(QStringLiteral("id_contacts"));
        ASSERT_GE(city, 0);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(city) + header->sectionSize(city) / 2,
                                 header->height() / 2));
        const bool descending = header->sortIndicatorOrder() == Qt::DescendingOrder;
        SCOPED_TRACE(descending ? "descending" : "ascending");
        ASSERT_EQ(header->sortIndicatorSection(), city);
        ASSERT_TRUE(main->gridPartial());
        ASSERT_LT(main->mainGridModel->rowCount(), 300);
        QList<qint64> order;
        db::Query q(conn, QStringLiteral("select k.id_contacts from Contacts k join linksTreeContacts l "
                                         "on l.id_contacts = k.id_contacts where l.id_tree = %1 "
                                         "order by k.Edit3 %2, k.id_contacts")
                              .arg(folder)
                              .arg(descending ? QStringLiteral("desc") : QString()));
        for (q.open(); !q.eof(); q.next())
            order << q.fieldByName(QStringLiteral("id_contacts")).toLongLong();
        ASSERT_EQ(order.size(), 1000);

        QTest::keyClick(view(), Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(main->gridContactId(), order.last());
        EXPECT_EQ(main->mainGridModel->rowCount(), 1000);
        EXPECT_EQ(main->gridRowCount(), 1000);
        EXPECT_EQ(main->focusedFolder()->text(4), QStringLiteral("1000"));
        EXPECT_FALSE(main->mainGridModel->isRowHeld(300));
        for (int r = 900; r < 1000; ++r)
            ASSERT_EQ(contactAtRow(r), order[r]) << r;

        // Page by page back up to the middle: each row shown is the
        // folder's row at that place.
        while (main->mainDBGrid->gridModel()->displayPosition(main->mainDBGrid->currentSourceRow()) > 450) {
            QTest::keyClick(view(), Qt::Key_PageUp);
            const int at = main->mainDBGrid->gridModel()->displayPosition(main->mainDBGrid->currentSourceRow());
            ASSERT_EQ(main->gridContactId(), order[at]) << at;
        }
        // Every row once, in the folder's order.
        EXPECT_EQ(gridContacts(), order);

        // The search from the top finds a contact among the last rows by
        // its number, and the row found is that contact.
        const qint64 wanted = order[990];
        view()->setCurrentIndex(main->mainDBGrid->gridModel()->indexForSourceRow(0, number));
        QTest::keyClick(view(), Qt::Key_Escape);
        QTest::keyClicks(view(), QString::number(wanted));
        EXPECT_EQ(main->gridContactId(), wanted);
        EXPECT_EQ(main->mainDBGrid->gridModel()->displayPosition(main->mainDBGrid->currentSourceRow()), 990);
    }
}

// A big folder sorted by a text field by a click on its header, up and
// down: the grid's statement walks the field's ordering index, in the order
// asked, and sorts no more than the contacts of equal values (so its first
// rows come without the folder sorted whole). The server is told not to
// sort where it can do otherwise: a folder this small would be sorted whole
// anyway, which is cheap at its size.
TEST_F(GridRoad, ABigFolderSortedByATextFieldReadsItInTheFieldsOrder)
{
    Registry(QStringLiteral("ReopenMainTable")).writeInteger(QStringLiteral("OnDemandAbove"), 100);
    const int folder = addFolder(QStringLiteral("Большая"));
    addContacts(folder, 1000);
    // The field's indexes, as a field made in the card gets them.
    run(QStringLiteral("select tarvix_contact_search_index('Edit3'); analyze Contacts"));
    main->readBigBranchLimit();
    main->refreshTree();
    showMain();
    QHeaderView* header = main->mainDBGrid->header();
    for (const char* order : {"ascending", "descending"}) {
        SCOPED_TRACE(order);
        choose(1);
        choose(folder);
        const int phone = main->mainGridModel->columnIndex(QStringLiteral("Edit3"));
        ASSERT_GE(phone, 0);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(phone) + header->sectionSize(phone) / 2,
                                 header->height() / 2));
        ASSERT_EQ(header->sortIndicatorSection(), phone);
        ASSERT_TRUE(main->gridPartial());
        run(QStringLiteral("set enable_sort = off"));
        db::Query plan(conn, QStringLiteral("EXPLAIN ") + main->gridCursorSelect());
        plan.setParam(QStringLiteral("id_tree"), folder);
        QStringList lines;
        for (plan.open(); !plan.eof(); plan.next())
            lines << plan.fieldByName(QStringLiteral("QUERY PLAN")).toString();
        run(QStringLiteral("reset enable_sort"));
        const QString text = lines.join(QLatin1Char('\n'));
        EXPECT_TRUE(text.contains(QLatin1String("contacts_order_edit3"))) << text.toStdString();
        for (QString line : lines) {
            line = line.trimmed();
            if (line.startsWith(QLatin1String("->")))
                line = line.mid(2).trimmed();
            EXPECT_FALSE(line.startsWith(QLatin1String("Sort  ("))) << text.toStdString();   // a sort of them all
        }
        // The rows shown are the folder's first in that order.
        QList<qint64> first;
        db::Query q(conn, QStringLiteral("select k.id_contacts from Contacts k join linksTreeContacts l "
                                         "on l.id_contacts = k.id_contacts where l.id_tree = %1 "
                                         "order by k.Edit3 %2, k.id_contacts limit 50")
                              .arg(folder)
                              .arg(header->sortIndicatorOrder() == Qt::DescendingOrder ? QStringLiteral("desc")
                                                                                       : QString()));
        for (q.open(); !q.eof(); q.next())
            first << q.fieldByName(QStringLiteral("id_contacts")).toLongLong();
        EXPECT_EQ(gridContacts().mid(0, 50), first);
    }
}

// Short text fields get the index of the order the grid sorts by; a guide
// field (its grid column shows the guide's text), a number or date field
// and a long text field get none, and a long text still saves whole.
TEST_F(GridRoad, OnlyShortTextFieldsGetTheSortIndex)
{
    run(QStringLiteral("ALTER TABLE Contacts ADD COLUMN Memo1 text DEFAULT '';"
                       "ALTER TABLE Contacts ADD COLUMN Edit4 varchar(4000) DEFAULT '';"
                       "INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('Memo1', 'Заметки', 0), "
                       "('Edit4', 'Описание', 0);"
                       "select tarvix_contact_search_index()"));
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(indexname, ',' order by indexname) from pg_indexes "
                                    "where tablename = 'contacts' and indexname like 'contacts_order_%'"))
                  .toString(),
              QStringLiteral("contacts_order_edit1,contacts_order_edit3"));
    // A text far longer than an index entry may be, which no compression
    // shortens.
    const int id = addContact(1);
    run(QStringLiteral("update Contacts set Memo1 = (select string_agg(md5(g::text), '') from generate_series(1, 300) g),"
                       " Edit4 = (select left(string_agg(md5(g::text), ''), 4000) from generate_series(1, 200) g) "
                       "where id_contacts = %1").arg(id));
    EXPECT_EQ(scalar(QStringLiteral("select length(Memo1) + length(Edit4) from Contacts where id_contacts = %1").arg(id))
                  .toInt(),
              9600 + 4000);
    // A field that becomes a guide loses the index.
    run(QStringLiteral("update Field_Name set Guide = 1 where Field = 'Edit3'; select tarvix_contact_search_index('Edit3')"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from pg_indexes where indexname = 'contacts_order_edit3'")).toInt(), 0);
    // A field widened for a memo loses it too, and takes a memo's longest
    // text in letters of three bytes.
    run(QStringLiteral("select WidenMemoColumn('Edit1')"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from pg_indexes where indexname = 'contacts_order_edit1'")).toInt(), 0);
    run(QStringLiteral("update Contacts set Edit1 = (select string_agg(chr(19968 + (g * 7919) % 20000), '') "
                       "from generate_series(1, 1000) g) where id_contacts = %1").arg(id));
    EXPECT_EQ(scalar(QStringLiteral("select length(Edit1) from Contacts where id_contacts = %1").arg(id)).toInt(), 1000);
}

// An ordinary user's big folder, read through the grid's own connection,
// shows his contacts: that connection carries his CRM session, on which the
// rights in the database are keyed.
TEST_F(GridRoad, AnOrdinaryUsersBigFolderShowsEveryContactOfIt)
{
    const int folder = addFolder(QStringLiteral("Большая"));
    const QList<int> ids = addContacts(folder, 250);
    const int user = addUser(QStringLiteral("Оператор"), {2});
    setRight(1, 2, 1, 0);
    setRight(folder, 2, 1, 0);
    run(QStringLiteral("insert into contacts_design (Component, Name, NumberName, Field, id_user, ShowButton, "
                       "ColumnWidth, ColumnIndex, ColumnVisible) select Component, Name, NumberName, Field, %1, "
                       "ShowButton, ColumnWidth, ColumnIndex, ColumnVisible from contacts_design where id_user = 1;"
                       "insert into tColumnRole (id_role, id_column) select 2, id from Field_Name;"
                       "insert into UserCountRecordBigTable (id_user, CountRecord, bitYesNo) values (%1, 100, 1)")
            .arg(user));
    startAs(user, makeLogin(QStringLiteral("tx_bigfolder")).params(dbName), true);
    // What the start-up does on the program's connection: its session, which
    // the program's other connections then join.
    MainWindow::initWorkerSession(main->mainADOConnection);
    choose(folder);
    ASSERT_TRUE(main->gridPartial());
    EXPECT_EQ(main->gridRowCount(), 250);
    ASSERT_GT(main->mainGridModel->rowCount(), 0);
    EXPECT_EQ(contactAtRow(0), ids.first());
    EXPECT_EQ(main->mainGridModel->value(0, QStringLiteral("Edit1")).toString(), QStringLiteral("Контакт 0001"));
    // The rest of the folder, block by block from that connection.
    main->mainDBGrid->gridModel()->fetchAllRows();
    QList<int> read;
    for (int r = 0; r < main->mainGridModel->rowCount(); ++r)
        read << main->mainGridModel->value(r, QStringLiteral("id_contacts")).toInt();
    EXPECT_EQ(read, ids);
}

// An ordinary login's big folder sorted by a field he sees, a text and a
// date, up and down: the grid's statement walks the field's index under his
// rights (the masked view of contacts orders by no index), and its first rows
// are his folder's first in that order. Sorted by a field hidden from him it
// stands in number order with the field empty; a folder closed to him shows
// no contact of its own, and a sort names nothing but a column of the grid.
TEST_F(GridRoad, AnOrdinaryUsersBigFolderSortedByAFieldReadsItThroughTheFieldsIndex)
{
    const int folder = addFolder(QStringLiteral("Большая"));
    const QList<int> ids = addContacts(folder, 1000);
    // A closed folder whose contacts would come first in every order.
    const int closed = addFolder(QStringLiteral("Закрытая"));
    const int secret = addContact(closed, {{"Edit1", "!"}, {"Edit3", "!"}});
    // A contact of the big folder linked into the closed one too: his.
    run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)").arg(closed).arg(ids[500]));
    run(QStringLiteral("update Contacts set DateEdit1 = CASE WHEN id_contacts % 9 = 0 THEN NULL "
                       "ELSE date '2020-01-01' + (id_contacts * 37 % 400) END;"
                       "update Contacts set DateEdit1 = date '1990-01-01' where id_contacts = %1;"
                       "select tarvix_contact_search_index(); analyze Contacts")
            .arg(secret));
    const int user = addUser(QStringLiteral("Оператор"), {2});
    setRight(1, 2, 1, 0);
    setRight(folder, 2, 1, 0);
    setRight(closed, 2, 0, 0);
    // Every field but Edit1.
    run(QStringLiteral("insert into contacts_design (Component, Name, NumberName, Field, id_user, ShowButton, "
                       "ColumnWidth, ColumnIndex, ColumnVisible) select Component, Name, NumberName, Field, %1, "
                       "ShowButton, ColumnWidth, ColumnIndex, ColumnVisible from contacts_design where id_user = 1;"
                       "insert into tColumnRole (id_role, id_column) select 2, id from Field_Name "
                       "where lower(Field) <> 'edit1';"
                       "insert into UserCountRecordBigTable (id_user, CountRecord, bitYesNo) values (%1, 100, 1)")
            .arg(user));
    startAs(user, makeLogin(QStringLiteral("tx_sortedfolder")).params(dbName), true);
    MainWindow::initWorkerSession(main->mainADOConnection);
    showMain();
    QHeaderView* header = main->mainDBGrid->header();

    const struct {
        const char* column;
        const char* index;
    } fields[] = {{"Edit3", "contacts_order_edit3"}, {"DateEdit1", "contacts_value_dateedit1"}};
    for (const auto& f : fields) {
        for (int click = 0; click < 2; ++click) {
            choose(1);
            choose(folder);
            const int column = main->mainGridModel->columnIndex(QString::fromLatin1(f.column));
            ASSERT_GE(column, 0);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                     header->height() / 2));
            ASSERT_EQ(header->sortIndicatorSection(), column);
            const bool descending = header->sortIndicatorOrder() == Qt::DescendingOrder;
            SCOPED_TRACE(std::string(f.column) + (descending ? " descending" : " ascending"));
            ASSERT_TRUE(main->gridPartial());
            // His cursor's statement, as the routine makes it on his
            // connection, planned with the owner's rights it runs with: the
            // field's index, no sort of the folder whole (the server is told
            // not to sort where it can do otherwise: at this size a sort
            // would be cheap).
            db::Connection& his = main->mainADOConnection;
            his.beginTrans();
            db::Query declare(his, QStringLiteral("select ContactsGridCursor(%1, array['%2'], array[%3], 'plan_probe')")
                                       .arg(folder)
                                       .arg(QString::fromLatin1(f.column).toLower())
                                       .arg(descending ? 1 : 0));
            declare.open();
            db::Query held(his, QStringLiteral("select statement from pg_cursors where name = 'plan_probe'"));
            held.open();
            const QString statement = held.fieldByName(QStringLiteral("statement")).toString();
            his.rollbackTrans();
            const qsizetype body = statement.indexOf(QLatin1String(" FOR SELECT "));
            ASSERT_GT(body, 0) << statement.toStdString();
            run(QStringLiteral("set enable_sort = off; prepare plan_probe(integer, integer[]) as ") + statement.mid(body + 5));
            db::Query plan(conn, QStringLiteral("EXPLAIN EXECUTE plan_probe(%1, array[%2])").arg(folder).arg(closed));
            QStringList lines;
            for (plan.open(); !plan.eof(); plan.next())
                lines << plan.fieldByName(QStringLiteral("QUERY PLAN")).toString();
            run(QStringLiteral("deallocate plan_probe; reset enable_sort"));
            const QString text = lines.join(QLatin1Char('\n'));
            EXPECT_TRUE(text.contains(QLatin1String(f.index))) << text.toStdString();
            for (QString line : lines) {
                line = line.trimmed();
                if (line.startsWith(QLatin1String("->")))
                    line = line.mid(2).trimmed();
                EXPECT_FALSE(line.startsWith(QLatin1String("Sort  ("))) << text.toStdString();
            }
            QList<qint64> first;
            db::Query q(conn, QStringLiteral("select k.id_contacts from Contacts k join linksTreeContacts l "
                                             "on l.id_contacts = k.id_contacts where l.id_tree = %1 "
                                             "order by k.%2 %3, k.id_contacts limit 50")
                                  .arg(folder)
                                  .arg(QString::fromLatin1(f.column), descending ? QStringLiteral("desc") : QString()));
            for (q.open(); !q.eof(); q.next())
                first << q.fieldByName(QStringLiteral("id_contacts")).toLongLong();
            EXPECT_EQ(gridContacts().mid(0, 50), first);
            for (int row = 0; row < 50; ++row)
                ASSERT_TRUE(main->mainGridModel->value(row, QStringLiteral("Edit1")).isNull()) << row;
            // Rows read from the end stand in the same order.
            QTest::keyClick(view(), Qt::Key_End, Qt::ControlModifier);
            db::Query last(conn, QStringLiteral("select k.id_contacts from Contacts k join linksTreeContacts l "
                                                "on l.id_contacts = k.id_contacts where l.id_tree = %1 "
                                                "order by k.%2 %3, k.id_contacts offset 990")
                                     .arg(folder)
                                     .arg(QString::fromLatin1(f.column), descending ? QStringLiteral("desc") : QString()));
            int r = 990;
            for (last.open(); !last.eof(); last.next(), ++r)
                EXPECT_EQ(contactAtRow(r), last.fieldByName(QStringLiteral("id_contacts")).toLongLong()) << r;
        }
    }

    // Sorted by the hidden field: number order, the field empty in every row.
    choose(1);
    choose(folder);
    const int hidden = main->mainGridModel->columnIndex(QStringLiteral("Edit1"));
    ASSERT_GE(hidden, 0);
    main->mainDBGrid->gridModel()->sortByColumn(hidden, Qt::DescendingOrder);
    ASSERT_TRUE(main->gridPartial());
    main->mainDBGrid->gridModel()->fetchAllRows();
    EXPECT_EQ(gridContacts(), QList<qint64>(ids.begin(), ids.end()));
    for (int row = 0; row < main->mainGridModel->rowCount(); ++row)
        ASSERT_TRUE(main->mainGridModel->value(row, QStringLiteral("Edit1")).isNull()) << row;

    // His cursor asked for by him: a folder closed to him gives only the
    // contact linked into his folder too, and a sort names only a column of
    // the grid.
    db::Connection& his = main->mainADOConnection;
    auto rowsOf = [&](const QString& folderAndSort) {
        his.beginTrans();
        db::Query declare(his, QStringLiteral("select ContactsGridCursor(%1, 'probe')").arg(folderAndSort));
        declare.open();
        db::Query rows(his, QStringLiteral("fetch all from probe"));
        rows.open();
        const int n = rows.recordCount();
        his.exec(QStringLiteral("close probe"));
        his.commitTrans();
        return n;
    };
    EXPECT_EQ(rowsOf(QStringLiteral("%1, '{}', '{}'").arg(closed)), 1);
    EXPECT_EQ(rowsOf(QStringLiteral("%1, array['edit1', 'edit3'], array[1, 0]").arg(folder)), 1000);
    for (const char* bad : {"edit3 desc, (select 1)", "#Edit9", "tree.id_tree"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(rowsOf(QStringLiteral("%1, array['%2'], array[0]").arg(folder).arg(QString::fromLatin1(bad))),
                     db::DbError);
        if (his.inTransaction())
            his.rollbackTrans();
    }
}

// A second read of a big folder asked while the server is still keeping the
// rows of the grid's cursor (the answer to the cursor's commit has not come):
// the jump to the end, a sort, the grid's search, the export and a change of
// folder each show the rows they should, every row once and in the folder's
// order, and none of them waits for that answer.
TEST_F(GridRoad, ABigFolderAnswersWhileItsCursorIsStillBusy)
{
    Registry(QStringLiteral("ReopenMainTable")).writeInteger(QStringLiteral("OnDemandAbove"), 100);
    const int big = addFolder(QStringLiteral("Большая"));
    const QList<int> ids = addContacts(big, 1000);
    const int second = addFolder(QStringLiteral("Вторая"));
    run(QStringLiteral("insert into Contacts (Edit1) select 'Второй ' || g from generate_series(1, 300) g;"
                       "insert into linksTreeContacts (id_tree, id_contacts) select %1, id_contacts from Contacts "
                       "where Edit1 like 'Второй %%'").arg(second));
    const int small = addFolder(QStringLiteral("Малая"));
    const int few = addContact(small, {{"Edit1", "Один"}});
    auto folderRows = [&](int folder, const QString& order) {
        QList<qint64> rows;
        db::Query q(conn, QStringLiteral("select k.id_contacts from Contacts k join linksTreeContacts l "
                                         "on l.id_contacts = k.id_contacts where l.id_tree = %1 order by %2")
                              .arg(folder)
                              .arg(order));
        for (q.open(); !q.eof(); q.next())
            rows << q.fieldByName(QStringLiteral("id_contacts")).toLongLong();
        return rows;
    };
    auto everyRow = [&] {
        main->mainDBGrid->gridModel()->fetchAllRows();
        return gridContacts();
    };

    // The program's connections (the grid's own one too) pass the proxy.
    peers::CommitHoldingProxy proxy(
        QStringLiteral("%1/.s.PGSQL.%2").arg(params.host).arg(params.port).toStdString(), "tarvix_held_rows",
        std::chrono::milliseconds(testwait::hungMs));
    ASSERT_GT(proxy.port(), 0);
    db::ConnectParams viaProxy = params;
    viaProxy.host = QStringLiteral("127.0.0.1");
    viaProxy.port = proxy.port();
    startAs(1, viaProxy, false);
    showMain();

    enum class Step { JumpToEnd, Sort, Search, Export, OtherBigFolder, SmallFolder };
    for (const Step step : {Step::JumpToEnd, Step::Sort, Step::Search, Step::Export, Step::OtherBigFolder,
                            Step::SmallFolder}) {
        SCOPED_TRACE(int(step));
        choose(1);
        proxy.holdNextCommit();
        choose(big);
        ASSERT_TRUE(main->gridPartial());
        ASSERT_TRUE(testwait::until([&] { return proxy.holding(); }));
        ASSERT_LT(main->mainGridModel->rowCount(), 1000);
        EXPECT_EQ(contactAtRow(0), ids.first());
        const int phone = main->mainGridModel->columnIndex(QStringLiteral("Edit3"));
        switch (step) {
        case Step::JumpToEnd:
            QTest::keyClick(view(), Qt::Key_End, Qt::ControlModifier);
            EXPECT_EQ(main->gridContactId(), ids.last());
            EXPECT_TRUE(proxy.holding());
            EXPECT_EQ(everyRow(), QList<qint64>(ids.begin(), ids.end()));
            break;
        case Step::Sort:
            main->mainDBGrid->gridModel()->sortByColumn(phone, Qt::AscendingOrder);
            ASSERT_TRUE(main->gridPartial());
            EXPECT_EQ(everyRow(), folderRows(big, QStringLiteral("k.Edit3, k.id_contacts")));
            main->mainDBGrid->gridModel()->sortByColumn(main->mainGridModel->columnIndex(QStringLiteral("id_contacts")),
                                                        Qt::AscendingOrder);
            break;
        case Step::Search:
            // Edit3 of the last contact is "0".
            view()->setCurrentIndex(main->mainDBGrid->gridModel()->indexForSourceRow(0, phone));
            QTest::keyClicks(view(), QStringLiteral("0"));
            EXPECT_EQ(main->gridContactId(), ids.last());
            EXPECT_TRUE(proxy.holding());
            QTest::keyClick(view(), Qt::Key_Escape);
            break;
        case Step::Export: {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("grid.xlsx"));
            EXPECT_EQ(exportContactsGrid(main.get(), false, path), path);
            EXPECT_TRUE(proxy.holding());
            const sheet::Sheet sh = sheet::readWorkbook(path).sheets.front();
            QList<qint64> exported;
            for (int r = 5; r < sh.rowCount(); ++r)
                if (!sh.value(0, r).toString().isEmpty())
                    exported << sh.value(0, r).toLongLong();
            EXPECT_EQ(exported, QList<qint64>(ids.begin(), ids.end()));
            break;
        }
        case Step::OtherBigFolder:
            choose(second);
            ASSERT_TRUE(main->gridPartial());
            EXPECT_EQ(everyRow(), folderRows(second, QStringLiteral("k.id_contacts")));
            EXPECT_EQ(main->gridRowCount(), 300);
            break;
        case Step::SmallFolder:
            choose(small);
            EXPECT_FALSE(main->gridPartial());
            EXPECT_EQ(gridContacts(), QList<qint64>{few});
            break;
        }
        EXPECT_FALSE(proxy.timedOut());
        proxy.release();
    }
    // The folder read again once the server has answered.
    choose(1);
    choose(big);
    EXPECT_EQ(everyRow(), QList<qint64>(ids.begin(), ids.end()));
    // The program's connections end while the proxy still passes them.
    startAs(1);
}
