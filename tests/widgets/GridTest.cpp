#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/DateCodec.h"
#include "platform/widgets/GridView.h"
#include "tests/support/PgFixture.h"
#include "tests/support/Waits.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTreeView>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Seven people in three cities and two departments; one amount is NULL.
const char* kPeople =
    "select * from (values "
    " ('Москва', 'Продажи', 10.5::numeric, 1, timestamp '2024-01-05 00:00', 'Иванов'),"
    " ('Москва', 'Продажи', 20.0, 2, timestamp '2024-02-01 00:00', 'Петров'),"
    " ('Москва', 'Склад', 5.0, 3, timestamp '2023-12-31 00:00', 'Сидоров'),"
    " ('Тверь', 'Продажи', 7.5, 4, timestamp '2024-03-01 00:00', 'Алексеев'),"
    " ('Тверь', 'Склад', null, 5, timestamp '2024-03-02 00:00', 'Борисов'),"
    " ('Тверь', 'Склад', 2.0, 6, timestamp '2022-06-15 00:00', 'Васильев'),"
    " ('Казань', 'Продажи', 1.0, 7, timestamp '2024-04-01 00:00', 'Григорьев')"
    ") as t(city, dept, amount, qty, dt, name)";

enum Col { City, Dept, Amount, Qty, Dt, Name };

// Typing text, Cyrillic included (QTest's own helpers know ASCII only).
void typeText(QWidget* w, const QString& text)
{
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, int(ch.toUpper().unicode()), Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, int(ch.toUpper().unicode()), Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &release);
    }
}

// Qt's model tester reports a broken model contract (rows, parents, indexes,
// signals) as warnings of the "qt.modeltest" category; the fixture collects
// them and fails the test that caused them.
QStringList g_modelFaults;
QtMessageHandler g_previousHandler = nullptr;

void collectModelFaults(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && qstrcmp(context.category, "qt.modeltest") == 0) {
        g_modelFaults << message;
        return;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

class GridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_modelFaults.clear();
        g_previousHandler = qInstallMessageHandler(collectModelFaults);
        // Checks the grid model, empty at first, and again after every change it signals.
        tester = std::make_unique<QAbstractItemModelTester>(
            grid.gridModel(), QAbstractItemModelTester::FailureReportingMode::Warning);
        conn.open(testdb::adminParams());
        db::Query q(conn, QString::fromUtf8(kPeople));
        q.open();
        model.setResult(q.result());
        grid.setModel(&model);
        grid.resize(900, 500);
    }

    void TearDown() override
    {
        tester.reset();
        qInstallMessageHandler(g_previousHandler);
        EXPECT_TRUE(g_modelFaults.isEmpty()) << g_modelFaults.join(QLatin1Char('\n')).toStdString();
    }

    QModelIndex childByText(const QModelIndex& parent, const QString& prefix) const
    {
        GridModel* m = grid.gridModel();
        for (int r = 0; r < m->rowCount(parent); ++r) {
            const QModelIndex idx = m->index(r, 0, parent);
            if (m->rowKind(idx) == GridModel::GroupRow && idx.data().toString().contains(prefix))
                return idx;
        }
        return QModelIndex();
    }

    QStringList namesUnder(const QModelIndex& group) const
    {
        GridModel* m = grid.gridModel();
        QStringList out;
        for (int r = 0; r < m->rowCount(group); ++r) {
            const int src = m->sourceRow(m->index(r, 0, group));
            if (src >= 0)
                out << model.index(src, Name).data().toString();
        }
        return out;
    }

    db::Connection conn;
    db::ResultModel model;
    GridView grid;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(GridTest, GroupsByTwoColumnsWithTotals)
{
    GridModel* m = grid.gridModel();
    m->beginUpdate();
    m->setGrouping({City, Dept});
    m->sortByColumn(Name, Qt::AscendingOrder);
    for (SummaryKind k : {SummaryKind::Sum}) {
        m->setFooterSummary(Amount, k);
        m->setGroupSummary(Amount, k);
    }
    m->setGroupFootersVisible(true);
    m->endUpdate();

    // Cities in Russian order, each with its departments.
    ASSERT_EQ(m->rowCount(), 3);
    EXPECT_TRUE(m->index(0, 0).data().toString().startsWith(QStringLiteral("city: Казань (1)")));
    EXPECT_TRUE(m->index(1, 0).data().toString().startsWith(QStringLiteral("city: Москва (3)")));
    EXPECT_TRUE(m->index(2, 0).data().toString().startsWith(QStringLiteral("city: Тверь (3)")));
    const QModelIndex moscow = m->index(1, 0);
    const QModelIndex tver = m->index(2, 0);
    ASSERT_EQ(m->rowCount(moscow), 3);   // two departments and the group footer
    EXPECT_EQ(m->rowKind(m->index(2, 0, moscow)), GridModel::GroupFooterRow);
    const QModelIndex moscowSales = childByText(moscow, QStringLiteral("Продажи"));
    const QModelIndex tverStore = childByText(tver, QStringLiteral("Склад"));
    EXPECT_EQ(namesUnder(moscowSales), (QStringList{QStringLiteral("Иванов"), QStringLiteral("Петров")}));
    EXPECT_EQ(namesUnder(tverStore), (QStringList{QStringLiteral("Борисов"), QStringLiteral("Васильев")}));

    struct Case {
        SummaryKind kind;
        QVariant moscowSales, tverStore, moscow, tver, total;
    };
    const Case cases[] = {
        {SummaryKind::Sum, 30.5, 2.0, 35.5, 9.5, 46.0},
        {SummaryKind::Count, 2, 2, 3, 3, 7},                       // rows, NULLs included
        {SummaryKind::Min, 10.5, 2.0, 5.0, 2.0, 1.0},
        {SummaryKind::Max, 20.0, 2.0, 20.0, 7.5, 20.0},
        {SummaryKind::Avg, 15.25, 2.0, 35.5 / 3, 4.75, 46.0 / 6},  // over non-NULL values
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(summaryKindName(c.kind).toStdString());
        m->beginUpdate();
        m->setGroupSummary(Amount, c.kind);
        m->setFooterSummary(Amount, c.kind);
        m->endUpdate();
        const QModelIndex ms = childByText(m->index(1, 0), QStringLiteral("Продажи"));
        const QModelIndex ts = childByText(m->index(2, 0), QStringLiteral("Склад"));
        EXPECT_DOUBLE_EQ(m->groupValue(ms, Amount).toDouble(), c.moscowSales.toDouble());
        EXPECT_DOUBLE_EQ(m->groupValue(ts, Amount).toDouble(), c.tverStore.toDouble());
        EXPECT_DOUBLE_EQ(m->groupValue(m->index(1, 0), Amount).toDouble(), c.moscow.toDouble());
        EXPECT_DOUBLE_EQ(m->groupValue(m->index(2, 0), Amount).toDouble(), c.tver.toDouble());
        EXPECT_DOUBLE_EQ(m->footerValue(Amount).toDouble(), c.total.toDouble());
    }

    // The group footer row shows its group's total; the hook may restyle it.
    m->setGroupSummary(Amount, SummaryKind::Sum);
    const QModelIndex moscowFooter = m->index(2, Amount, m->index(1, 0));
    EXPECT_EQ(moscowFooter.data().toString(), QStringLiteral("35,50"));
    m->setFooterTextHook([](GridModel::FooterCell& cell) {
        if (cell.inGroup && cell.column == Amount)
            cell.text = QStringLiteral("[%1]").arg(cell.text);
    });
    EXPECT_EQ(m->index(2, Amount, m->index(1, 0)).data().toString(), QStringLiteral("[35,50]"));

    // A data row maps back to its source row and is found again by it.
    const int petrov = 1;
    const QModelIndex idx = m->indexForSourceRow(petrov, Name);
    EXPECT_EQ(m->sourceRow(idx), petrov);
    EXPECT_EQ(idx.data().toString(), QStringLiteral("Петров"));
}

TEST_F(GridTest, DateTotalsAndUngroupedFooter)
{
    GridModel* m = grid.gridModel();
    m->setFooterSummary(Dt, SummaryKind::Min);
    EXPECT_EQ(m->footerValue(Dt).toDateTime(), QDateTime(QDate(2022, 6, 15), QTime(0, 0)));
    EXPECT_EQ(m->footerCell(Dt).text, QStringLiteral("15.06.2022"));
    m->setFooterSummary(Qty, SummaryKind::Sum);
    EXPECT_EQ(m->footerCell(Qty).text, QStringLiteral("28"));
    m->setFooterSummary(Qty, SummaryKind::None);
    EXPECT_TRUE(m->footerCell(Qty).text.isEmpty());
}

TEST_F(GridTest, SortingKeepsNullsFirstAndOrdersDescending)
{
    GridModel* m = grid.gridModel();
    m->sortByColumn(Amount, Qt::AscendingOrder);
    EXPECT_EQ(m->index(0, Name).data().toString(), QStringLiteral("Борисов"));   // NULL amount
    EXPECT_EQ(m->index(1, Name).data().toString(), QStringLiteral("Григорьев"));
    m->sortByColumn(Name, Qt::DescendingOrder);   // replaces the amount key
    EXPECT_EQ(m->sorting().size(), 1);
    EXPECT_EQ(m->index(0, Name).data().toString(), QStringLiteral("Сидоров"));
    EXPECT_EQ(m->index(6, Name).data().toString(), QStringLiteral("Алексеев"));
}

// Columns open as wide as their caption and the texts of their first rows
// need; a width the program gives is the least one. A width the user sets by
// dragging the header's edge stays, narrower than the texts too, through a
// reload and in the stored layout, which marks it; a stored width without
// the mark (a layout saved before it) is a least width, and widens.
TEST_F(GridTest, ColumnsFitTheirTextsUntilTheUserSetsTheirWidth)
{
    const QFontMetrics fm = grid.view()->fontMetrics();
    auto widest = [&](int column) {
        int w = grid.header()->fontMetrics().horizontalAdvance(grid.columnCaption(column));
        for (int r = 0; r < model.rowCount(); ++r)
            w = qMax(w, fm.horizontalAdvance(grid.gridModel()->index(r, column).data().toString()));
        return w;
    };
    for (int c : {City, Dept, Name})
        EXPECT_GE(grid.columnWidth(c), widest(c)) << c;
    grid.setColumnWidth(Name, 20);
    EXPECT_GE(grid.columnWidth(Name), widest(Name));
    grid.setColumnWidth(Qty, 260);
    EXPECT_EQ(grid.columnWidth(Qty), 260);

    // The user drags the right edge of "name" to the left.
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QHeaderView* header = grid.header();
    const int edge = header->sectionViewportPosition(Name) + header->sectionSize(Name) - 1;
    const int y = header->height() / 2;
    QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(edge, y));
    QTest::mouseMove(header->viewport(), QPoint(edge - 30, y));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(edge - 30, y));
    const int chosen = grid.columnWidth(Name);
    ASSERT_LT(chosen, widest(Name));
    EXPECT_TRUE(grid.isColumnWidthSetByUser(Name));
    EXPECT_FALSE(grid.isColumnWidthSetByUser(City));

    // A reload of longer texts widens the other columns only.
    db::Query longer(conn, QStringLiteral("select city || ' (Центральный федеральный округ)' as city, dept, amount, qty, "
                                          "dt, name || ' Александр Сергеевич' as name from (%1) p")
                               .arg(QString::fromUtf8(kPeople)));
    longer.open();
    model.setResult(longer.result());
    EXPECT_EQ(grid.columnWidth(Name), chosen);
    EXPECT_GE(grid.columnWidth(City), widest(City));

    const QString key = QStringLiteral("frmTest\\fitted");
    grid.saveLayout(key);
    const QJsonArray stored =
        QJsonDocument::fromJson(Registry(key).readString(QStringLiteral("Layout")).toUtf8()).object()[QStringLiteral("columns")].toArray();
    for (const QJsonValue& v : stored)
        EXPECT_EQ(v[QStringLiteral("user")].toBool(), v[QStringLiteral("name")].toString() == QLatin1String("name"))
            << v[QStringLiteral("name")].toString().toStdString();
    GridView other;
    other.setModel(&model);
    ASSERT_TRUE(other.restoreLayout(key));
    EXPECT_EQ(other.columnWidth(Name), chosen);
    EXPECT_TRUE(other.isColumnWidthSetByUser(Name));
    EXPECT_GE(other.columnWidth(City), widest(City));

    // A layout saved before the mark: its narrow widths widen to the texts,
    // its wide ones stay.
    const QString old = QStringLiteral("frmTest\\beforeTheMark");
    Registry(old).writeString(QStringLiteral("Layout"),
                              QStringLiteral("{\"columns\":[{\"name\":\"name\",\"width\":30,\"visible\":true},"
                                             "{\"name\":\"qty\",\"width\":250,\"visible\":true}],\"groups\":[],\"sort\":[]}"));
    GridView older;
    older.setModel(&model);
    ASSERT_TRUE(older.restoreLayout(old));
    EXPECT_GE(older.columnWidth(Name), widest(Name));
    EXPECT_FALSE(older.isColumnWidthSetByUser(Name));
    EXPECT_EQ(older.columnWidth(Qty), 250);
}

TEST_F(GridTest, LayoutRoundTripThroughSettings)
{
    const QString key = QStringLiteral("frmTest\\grid");
    grid.moveColumn(Name, 0);
    grid.setColumnWidth(Amount, 137);
    grid.setColumnVisible(Dt, false);
    grid.gridModel()->groupByColumn(Dept);
    grid.gridModel()->sortByColumn(Qty, Qt::DescendingOrder);
    // Regrouping must not lose the column state.
    EXPECT_FALSE(grid.isColumnVisible(Dt));
    EXPECT_EQ(grid.columnsInOrder().first(), int(Name));
    grid.saveLayout(key);

    GridView other;
    QAbstractItemModelTester otherTester(other.gridModel(), QAbstractItemModelTester::FailureReportingMode::Warning);
    other.setModel(&model);
    EXPECT_FALSE(other.restoreLayout(QStringLiteral("frmTest\\never")));
    ASSERT_TRUE(other.restoreLayout(key));
    EXPECT_EQ(other.columnsInOrder(), grid.columnsInOrder());
    EXPECT_EQ(other.columnWidth(Amount), 137);
    EXPECT_FALSE(other.isColumnVisible(Dt));
    EXPECT_TRUE(other.isColumnVisible(City));
    EXPECT_EQ(other.gridModel()->grouping(), QList<int>{Dept});
    EXPECT_EQ(other.gridModel()->sortOrder(Qty), int(Qt::DescendingOrder));
    EXPECT_EQ(other.header()->sortIndicatorSection(), int(Qty));

    // A new result with the same columns keeps the layout.
    db::Query q(conn, QString::fromUtf8(kPeople));
    q.open();
    model.setResult(q.result());
    EXPECT_FALSE(other.isColumnVisible(Dt));
    EXPECT_EQ(other.columnsInOrder(), grid.columnsInOrder());
    EXPECT_EQ(other.gridModel()->grouping(), QList<int>{Dept});
}

TEST_F(GridTest, IncrementalSearchInFocusedColumn)
{
    grid.show();
    grid.gridModel()->sortByColumn(Name, Qt::AscendingOrder);
    grid.setCurrentSourceRow(0);
    grid.view()->setCurrentIndex(grid.gridModel()->indexForSourceRow(0, Name));
    grid.view()->setFocus();
    auto currentName = [&] { return model.index(grid.currentSourceRow(), Name).data().toString(); };

    typeText(grid.view(), QStringLiteral("пе"));
    EXPECT_EQ(currentName(), QStringLiteral("Петров"));
    EXPECT_EQ(grid.searchText(), QStringLiteral("пе"));
    typeText(grid.view(), QStringLiteral("x"));   // no match: nothing moves
    EXPECT_EQ(currentName(), QStringLiteral("Петров"));
    EXPECT_EQ(grid.searchText(), QStringLiteral("пе"));
    QTest::keyClick(grid.view(), Qt::Key_Backspace);
    EXPECT_EQ(grid.searchText(), QStringLiteral("п"));
    QTest::keyClick(grid.view(), Qt::Key_Escape);
    typeText(grid.view(), QStringLiteral("Си"));
    EXPECT_EQ(currentName(), QStringLiteral("Сидоров"));

    // Inside groups the found row's group is opened.
    grid.gridModel()->groupByColumn(City);
    QTest::keyClick(grid.view(), Qt::Key_Escape);
    grid.view()->setCurrentIndex(grid.gridModel()->indexForSourceRow(0, Name));
    typeText(grid.view(), QStringLiteral("гр"));
    EXPECT_EQ(currentName(), QStringLiteral("Григорьев"));
    EXPECT_TRUE(grid.view()->isExpanded(grid.view()->currentIndex().parent()));
}

// A number shows with its digit groups ("1 234,5"); typing its digits
// ("1234") still finds it.
TEST_F(GridTest, IncrementalSearchFindsANumberByItsDigits)
{
    db::Query q(conn, QStringLiteral("select * from (values (1, 12.5::float8), (2, 1234.5), (3, 1250000.25)) as t(id, amount)"));
    q.open();
    model.setResult(q.result());
    grid.show();
    grid.view()->setFocus();
    for (const auto& [typed, id] : {std::pair{"125", 3}, std::pair{"1234", 2}, std::pair{"12,", 1}}) {
        QTest::keyClick(grid.view(), Qt::Key_Escape);
        grid.view()->setCurrentIndex(grid.gridModel()->indexForSourceRow(0, 1));
        typeText(grid.view(), QString::fromLatin1(typed));
        EXPECT_EQ(model.index(grid.currentSourceRow(), 0).data().toInt(), id) << typed;
    }
}

TEST_F(GridTest, MultiRowSelectionGivesSourceRows)
{
    grid.show();
    grid.gridModel()->sortByColumn(Name, Qt::AscendingOrder);   // Алексеев (3), Борисов (4)...
    grid.setCurrentSourceRow(3);
    QItemSelectionModel* sel = grid.view()->selectionModel();
    sel->select(grid.gridModel()->indexForSourceRow(4, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(grid.selectedSourceRows(), (QList<int>{3, 4}));
}

TEST_F(GridTest, HeaderMenuSortsGroupsAndHides)
{
    auto act = [](QMenu* menu, const QString& text) -> QAction* {
        for (QAction* a : menu->actions()) {
            if (a->text() == text)
                return a;
        }
        return nullptr;
    };
    QMenu* menu = grid.headerMenu(Dt);
    act(menu, QStringLiteral("Сортировать по возрастанию"))->trigger();
    EXPECT_TRUE(grid.headerMenu(Dt) && act(menu, QStringLiteral("Сортировать по возрастанию"))->isChecked());
    grid.headerMenu(City);
    act(menu, QStringLiteral("Группировать по этой колонке"))->trigger();
    grid.headerMenu(Name);
    act(menu, QStringLiteral("Сортировать по убыванию"))->trigger();
    // Sorting another column drops the first column's sort but not the grouping.
    EXPECT_EQ(grid.gridModel()->sortOrder(Dt), -1);
    EXPECT_EQ(grid.gridModel()->grouping(), QList<int>{City});
    EXPECT_FALSE(act(grid.headerMenu(Dt), QStringLiteral("Сортировать по возрастанию"))->isChecked());

    grid.gridModel()->setColumnGroupable(City, false);   // also takes it out of the grouping
    EXPECT_TRUE(grid.gridModel()->grouping().isEmpty());
    EXPECT_FALSE(act(grid.headerMenu(City), QStringLiteral("Группировать по этой колонке"))->isEnabled());

    grid.headerMenu(Qty);
    act(menu, QStringLiteral("Убрать эту колонку"))->trigger();
    EXPECT_FALSE(grid.isColumnVisible(Qty));
}

TEST_F(GridTest, FooterMenuOffersKindsByColumnType)
{
    struct Case {
        int column;
        bool sum, min;   // Сумма/Ср. арифм., Минимум/Максимум
    };
    const Case cases[] = {{Name, false, false}, {Dt, false, true}, {Amount, true, true}, {Qty, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        QMenu* menu = grid.footerMenu(c.column);
        QHash<QString, QAction*> acts;
        for (QAction* a : menu->actions())
            acts.insert(a->text(), a);
        EXPECT_EQ(acts.value(QStringLiteral("Сумма"))->isEnabled(), c.sum);
        EXPECT_EQ(acts.value(QStringLiteral("Ср. арифм."))->isEnabled(), c.sum);
        EXPECT_EQ(acts.value(QStringLiteral("Минимум"))->isEnabled(), c.min);
        EXPECT_EQ(acts.value(QStringLiteral("Максимум"))->isEnabled(), c.min);
        EXPECT_TRUE(acts.value(QStringLiteral("Количество"))->isEnabled());
        EXPECT_TRUE(acts.value(QStringLiteral("Ничего"))->isChecked());
    }

    // Choosing a kind on the grid footer can be refused by the window.
    bool refuse = true;
    QObject::connect(&grid, &GridView::footerSummaryChanging, [&](int, SummaryKind, bool* allow) {
        *allow = !refuse;
    });
    auto choose = [&](const QString& text, const QModelIndex& groupFooter = QModelIndex()) {
        for (QAction* a : grid.footerMenu(Amount, groupFooter)->actions()) {
            if (a->text() == text)
                a->trigger();
        }
    };
    choose(QStringLiteral("Сумма"));
    EXPECT_EQ(grid.gridModel()->footerSummary(Amount), SummaryKind::None);
    refuse = false;
    choose(QStringLiteral("Сумма"));
    EXPECT_EQ(grid.gridModel()->footerSummary(Amount), SummaryKind::Sum);

    // Over a group footer the kind goes to the group totals.
    grid.gridModel()->setGroupFootersVisible(true);
    grid.gridModel()->groupByColumn(City);
    const QModelIndex footer = grid.gridModel()->index(1, Amount, grid.gridModel()->index(0, 0));
    ASSERT_EQ(grid.gridModel()->rowKind(footer), GridModel::GroupFooterRow);
    choose(QStringLiteral("Максимум"), footer);
    EXPECT_EQ(grid.gridModel()->groupSummary(Amount), SummaryKind::Max);
    EXPECT_EQ(grid.gridModel()->footerSummary(Amount), SummaryKind::Sum);
}

// A result read in blocks is fitted to its first rows: rows shown later
// (its end, reached as Ctrl+End does) widen the columns whose texts they
// would cut, except one whose width the user set.
TEST(GridFit, RowsShownFromLaterBlocksWidenTheirColumns)
{
    db::Connection conn;
    conn.open(testdb::adminParams());
    db::Connection cursorConn;
    cursorConn.open(conn.params());
    db::HeldCursor cursor(cursorConn);
    db::ResultModel model;
    model.setKeptRows(300);
    model.setBlocks(cursor.open(QStringLiteral("select case when g <= 200 then g else 1000000000 + g end as id, "
                                               "case when g <= 200 then 'к' else 'Контакт номер ' || g end as name, "
                                               "case when g <= 200 then 'т' else 'Тверская улица, дом ' || g end as street "
                                               "from generate_series(1, 3000) g order by g"),
                                {}, 100),
                    [&] { return cursor.next(); }, [&](int start, int count) { return cursor.read(start, count); });
    GridView grid;
    grid.setModel(&model);
    grid.resize(900, 400);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.setUserColumnWidth(2, 30);

    const QFontMetrics fm = grid.view()->fontMetrics();
    const int lastId = fm.horizontalAdvance(QStringLiteral("1000003000"));
    const int lastName = fm.horizontalAdvance(QStringLiteral("Контакт номер 3000"));
    ASSERT_LT(grid.columnWidth(0), lastId);
    ASSERT_LT(grid.columnWidth(1), lastName);

    ASSERT_TRUE(model.reachRow(2999));
    grid.view()->scrollToBottom();
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid.columnWidth(0) >= lastId && grid.columnWidth(1) >= lastName; },
                                testwait::hungMs));
    EXPECT_EQ(grid.columnWidth(2), 30);
}

// The number column stays readable in a grouped grid: a data row's first
// column keeps its whole width however deep the groups go.
TEST(GridNumberColumn, ShowsItsNumbersUnderGroups)
{
    db::Connection conn;
    conn.open(testdb::adminParams());
    db::Query q(conn, QStringLiteral("select 10000 + qty as id_contacts, city, dept, name from (%1) p order by qty")
                          .arg(QString::fromUtf8(kPeople)));
    q.open();
    db::ResultModel model;
    model.setResult(q.result());
    GridView grid;
    grid.setModel(&model);
    grid.resize(600, 400);
    grid.setColumnWidth(0, 50);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));

    // The widest run of dark pixels across the number cell of the first data
    // row, against the width of the number's text.
    auto inkWidth = [&](const QModelIndex& cell) {
        QTreeView* view = grid.view();
        const QRect row = view->visualRect(cell);
        const QImage image = view->viewport()->grab().toImage();
        const int x0 = view->header()->sectionViewportPosition(0);
        int left = -1, right = -1;
        for (int x = x0; x < x0 + view->header()->sectionSize(0); ++x) {
            for (int y = row.top(); y <= row.bottom(); ++y) {
                if (qGray(image.pixel(x, y)) < 110) {
                    if (left < 0)
                        left = x;
                    right = x;
                    break;
                }
            }
        }
        return left < 0 ? 0 : right - left + 1;
    };
    const int textWidth = grid.view()->fontMetrics().horizontalAdvance(QStringLiteral("10001"));
    const QModelIndex plain = grid.gridModel()->index(0, 0);
    ASSERT_EQ(plain.data().toString(), QStringLiteral("10001"));
    EXPECT_GE(inkWidth(plain), textWidth * 2 / 3);

    for (const QList<int>& levels : {QList<int>{1}, QList<int>{1, 2}}) {
        SCOPED_TRACE(levels.size());
        grid.gridModel()->setGrouping(levels);
        grid.view()->expandAll();
        QModelIndex first = grid.gridModel()->index(0, 0);
        while (grid.gridModel()->rowKind(first) == GridModel::GroupRow)
            first = grid.gridModel()->index(0, 0, first);
        ASSERT_EQ(grid.gridModel()->rowKind(first), GridModel::DataRow);
        const QString number = first.data().toString();
        ASSERT_TRUE(number.startsWith(QStringLiteral("1000"))) << number.toStdString();
        EXPECT_GE(inkWidth(first), textWidth * 2 / 3);
    }
}

// A column's width is what the delegate gives the widest of its sampled
// cells (plus the grid's margin), however the texts are measured: kerned
// and plain Latin, Cyrillic, numbers, dates, trailing blanks, a line break,
// a picture beside the text, a text in another font, an empty cell, a check
// box, an empty picture, a null value, and one picture beside several texts
// and alone beside a wider one.
TEST(GridFit, ColumnsAreAsWideAsTheDelegateSizesTheirWidestCell)
{
    const QList<QStringList> columns = {
        {QStringLiteral("AVATAR"), QStringLiteral("Tea"), QStringLiteral("WAVE"), QStringLiteral("iiiiiiii")},
        {QStringLiteral("Значение 12"), QStringLiteral("Щука"), QStringLiteral("Ёлка, «ель»"), QStringLiteral("ж")},
        {QStringLiteral("1 234,50"), QStringLiteral("05.03.2010 14:30"), QStringLiteral("-7"), QStringLiteral("111")},
        {QStringLiteral("a           "), QStringLiteral("abc"), QStringLiteral("wide\nline"), QString()},
        {QStringLiteral("xx"), QStringLiteral("AVAVAV"), QStringLiteral("Fy"), QStringLiteral("Tjjjjjjj")},
        {QStringLiteral("ok"), QStringLiteral("пустая картинка"), QString(), QStringLiteral("ш")},
        {QString(), QStringLiteral("i"), QStringLiteral("Широкий текст"), QString()},
    };
    QStandardItemModel model(4, int(columns.size()));
    for (int c = 0; c < columns.size(); ++c) {
        model.setHeaderData(c, Qt::Horizontal, QStringLiteral("к"));
        for (int r = 0; r < 4; ++r)
            if (!columns[c][r].isNull())
                model.setData(model.index(r, c), columns[c][r]);
    }
    QPixmap picture(40, 16);
    picture.fill(Qt::red);
    model.setData(model.index(3, 4), QIcon(picture), Qt::DecorationRole);   // a picture beside "Tjjjjjjj"
    QFont big;
    big.setPointSize(big.pointSize() * 2);
    model.setData(model.index(0, 4), big, Qt::FontRole);                    // "xx" in a larger font
    model.setData(model.index(0, 5), Qt::Checked, Qt::CheckStateRole);      // a check box beside "ok"
    model.setData(model.index(1, 5), QIcon(), Qt::DecorationRole);          // a picture without pixels
    model.setData(model.index(2, 5), QVariant(QMetaType(QMetaType::QString)));   // a null value
    QPixmap small(16, 16);
    small.fill(Qt::blue);
    const QIcon kind(small);
    for (int r = 0; r < 3; ++r)
        model.setData(model.index(r, 6), kind, Qt::DecorationRole);             // alone, beside "i", beside more
    model.setData(model.index(3, 6), QIcon(picture), Qt::DecorationRole);    // a wider one alone
    GridView grid;
    grid.setModel(&model);

    QStyleOptionViewItem option;
    option.initFrom(grid.view());
    option.font = grid.view()->font();
    option.fontMetrics = grid.view()->fontMetrics();
    option.features = QStyleOptionViewItem::HasDisplay;
    for (int c = 0; c < columns.size(); ++c) {
        int widest = 0;
        for (int r = 0; r < 4; ++r)
            widest = qMax(widest, grid.view()->itemDelegate()->sizeHint(option, grid.gridModel()->index(r, c)).width());
        EXPECT_EQ(grid.columnWidth(c), widest + 8) << c;
    }
}

// A column whose first rows show pictures without text has no type of its
// own, until values come in rows appended or in its rows.
TEST(GridColumnType, APictureColumnTakesTheTypeOfTheValuesThatCome)
{
    QStandardItemModel model(2, 1);
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    for (int r = 0; r < 2; ++r)
        model.setData(model.index(r, 0), QIcon(picture), Qt::DecorationRole);
    GridView grid;
    grid.setModel(&model);
    GridModel* shown = grid.gridModel();
    EXPECT_FALSE(shown->columnType(0).isValid());
    EXPECT_EQ(shown->columnAlignment(0), Qt::AlignLeft);
    auto* number = new QStandardItem;
    number->setData(7, Qt::DisplayRole);
    model.appendRow(number);
    EXPECT_EQ(shown->columnType(0).id(), QMetaType::Int);
    EXPECT_EQ(shown->columnAlignment(0), Qt::AlignRight);

    QStandardItemModel pictures(3, 1);
    for (int r = 0; r < 3; ++r)
        pictures.setData(pictures.index(r, 0), QIcon(picture), Qt::DecorationRole);
    grid.setModel(&pictures);
    shown = grid.gridModel();
    EXPECT_FALSE(shown->columnType(0).isValid());
    pictures.setData(pictures.index(1, 0), QStringLiteral("текст"));
    EXPECT_EQ(shown->columnType(0).id(), QMetaType::QString);
}

// A column whose caption is wider than its texts is as wide as the header
// sizes the caption, at every fit: the same captions again, a longer
// caption, a larger header font, and a style sheet that pads the header's
// sections, set and then changed. The sizes the grid keeps for its captions
// are those a plain header over the same captions gives itself.
TEST(GridFit, ColumnsAreAsWideAsTheHeaderSizesTheirCaptions)
{
    QStandardItemModel model(2, 2);
    model.setHeaderData(0, Qt::Horizontal, QStringLiteral("Колонка с длинным заголовком"));
    model.setHeaderData(1, Qt::Horizontal, QStringLiteral("Сумма по строке"));
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            model.setData(model.index(r, c), QString::number(r));
    GridView grid;
    grid.setModel(&model);
    QHeaderView* header = grid.header();
    QFont larger = header->font();
    larger.setPointSize(larger.pointSize() + 4);
    QHeaderView plain(Qt::Horizontal);
    plain.setModel(&model);
    plain.setSortIndicatorShown(true);
    const struct {
        const char* what;
        std::function<void()> change;
        bool wider;   // than at the fit before
    } steps[] = {
        {"the first fit", [] {}, false},
        {"the same captions", [] {}, false},
        {"a longer caption",
         [&] { model.setHeaderData(1, Qt::Horizontal, QStringLiteral("Сумма по строке с учётом скидки")); }, true},
        {"a larger font", [&] { header->setFont(larger); }, true},
        {"a padding style sheet",
         [&] { header->setStyleSheet(QStringLiteral("QHeaderView::section { padding: 0 20px; }")); }, true},
        {"a wider padding", [&] { header->setStyleSheet(QStringLiteral("QHeaderView::section { padding: 0 50px; }")); },
         true},
    };
    int before = 0;
    for (const auto& step : steps) {
        step.change();
        grid.setModel(&model);   // fits the columns anew
        plain.setFont(header->font());
        plain.setStyleSheet(header->styleSheet());
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(grid.columnWidth(c), header->sectionSizeHint(c)) << step.what << " " << c;
            EXPECT_EQ(header->sectionSizeHint(c), plain.sectionSizeHint(c)) << step.what << " " << c;
        }
        EXPECT_EQ(header->sizeHint(), plain.sizeHint()) << step.what;
        if (step.wider)
            EXPECT_GT(grid.columnWidth(1), before) << step.what;
        else if (before > 0)
            EXPECT_EQ(grid.columnWidth(1), before) << step.what;
        before = grid.columnWidth(1);
    }
}

// Grids made one after another over the same captions, in the program's
// font, a larger header font and with a padding style sheet, and the first
// kind again: each sizes its captions as a plain header in its own font and
// style sheet does, whatever the grids before it measured.
TEST(GridFit, EveryGridSizesItsCaptionsInItsOwnFontAndStyleSheet)
{
    QStandardItemModel model(1, 2);
    model.setHeaderData(0, Qt::Horizontal, QStringLiteral("Заголовок шире текста"));
    model.setHeaderData(1, Qt::Horizontal, QStringLiteral("Итог"));
    QFont larger = QApplication::font();
    larger.setPointSize(larger.pointSize() + 6);
    const struct {
        const char* what;
        QFont font;
        QString styleSheet;
    } grids[] = {
        {"the program's font", QApplication::font(), QString()},
        {"a larger font", larger, QString()},
        {"a padding style sheet", QApplication::font(), QStringLiteral("QHeaderView::section { padding: 0 30px; }")},
        {"the program's font again", QApplication::font(), QString()},
    };
    for (const auto& kind : grids) {
        GridView grid;
        grid.header()->setFont(kind.font);
        grid.header()->setStyleSheet(kind.styleSheet);
        grid.setModel(&model);
        QHeaderView plain(Qt::Horizontal);
        plain.setSortIndicatorShown(true);
        plain.setFont(kind.font);
        plain.setStyleSheet(kind.styleSheet);
        plain.setModel(&model);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(grid.columnWidth(c), plain.sectionSizeHint(c)) << kind.what << " " << c;
    }
}

} // namespace

// The grid draws plain one-line cells itself (its text laid out once); the
// pixels are the style's own: the same grid grabbed as drawn by the grid and
// as drawn by the style (through a proxy of the same style, which the grid
// leaves to draw every cell) are equal. Cells: selected and not, left and
// right aligned, elided, empty, a date-time, a number, Cyrillic, coloured
// text and background, a picture, a check box, two lines, the focused cell.
TEST(GridPaint, PlainCellsArePaintedAsTheStyleWouldPaintThem)
{
    ASSERT_EQ(qstrcmp(QApplication::style()->metaObject()->className(), "QFusionStyle"), 0)
        << "the grid's own drawing follows this style";
    const QList<QVariantList> rows = {
        {QStringLiteral("Иванов Пётр"), 1234.5, QDateTime(QDate(2024, 5, 1), QTime(12, 30)), QStringLiteral("слева")},
        {QStringLiteral("AVATAR Tea WAVE"), -7, QDate(2010, 3, 5), QString()},
        {QString(), 0.25, QDateTime(QDate(2024, 5, 2), QTime(0, 0)), QStringLiteral("очень длинный текст, что не уместится")},
        {QStringLiteral("две\nстроки"), 111, QTime(14, 5), QStringLiteral("x")},
        {QStringLiteral("с картинкой"), 3, QDateTime(), QStringLiteral("с флажком")},
        {QStringLiteral("цвет"), 1e9, QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)), QStringLiteral("фон")},
    };
    QStandardItemModel model(int(rows.size()), 4);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 4; ++c)
            if (!rows[r][c].isNull() || rows[r][c].metaType().id() != QMetaType::QString)
                model.setData(model.index(r, c), rows[r][c]);
    for (int r = 0; r < rows.size(); ++r)
        model.setData(model.index(r, 1), int(Qt::AlignRight | Qt::AlignVCenter), Qt::TextAlignmentRole);
    model.setData(model.index(0, 3), int(Qt::AlignHCenter | Qt::AlignBottom), Qt::TextAlignmentRole);
    QPixmap picture(12, 12);
    picture.fill(Qt::red);
    model.setData(model.index(4, 0), QIcon(picture), Qt::DecorationRole);
    model.setData(model.index(4, 3), Qt::Checked, Qt::CheckStateRole);
    model.setData(model.index(5, 0), QColor(Qt::blue), Qt::ForegroundRole);
    model.setData(model.index(5, 3), QColor(Qt::yellow), Qt::BackgroundRole);

    GridView grid;
    grid.setModel(&model);
    grid.resize(700, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.setColumnWidth(3, 90);   // the long text is elided
    QTreeView* view = grid.view();
    view->setCurrentIndex(view->model()->index(1, 2));
    view->selectionModel()->select(view->model()->index(3, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    for (const bool focused : {true, false}) {
        if (focused)
            view->setFocus();
        else
            view->clearFocus();
        QCoreApplication::processEvents();
        const QImage own = view->viewport()->grab().toImage();
        // The same style through a proxy: every cell goes to the style.
        auto* styled = new QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        styled->setParent(view);
        view->setStyle(styled);
        const QImage byStyle = view->viewport()->grab().toImage();
        view->setStyle(QApplication::style());
        delete styled;
        ASSERT_EQ(own.size(), byStyle.size());
        EXPECT_TRUE(own == byStyle) << "focused " << focused;
    }
}

// A multi-line value (a note typed with Enter, or kept with the line breaks
// of another system) shows its lines apart on the cell's one line.
TEST(GridShownValues, AMultiLineValueShowsItsLinesApart)
{
    QStandardItemModel model(1, 1);
    GridView grid;
    grid.setModel(&model);
    auto* delegate = qobject_cast<QStyledItemDelegate*>(grid.view()->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const struct {
        const char* value;
        const char* shown;
    } cases[] = {
        {"многострочная\nвторая строка\nтретья строка", "многострочная ¶ вторая строка ¶ третья строка"},
        {"с Windows\r\nвторая  \r\n\r\n после пустой", "с Windows ¶ вторая ¶ после пустой"},
        {"старый Mac\rвторая\n", "старый Mac ¶ вторая"},
        {"одна строка", "одна строка"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(delegate->displayText(QString::fromUtf8(c.value), QLocale()).toStdString(), std::string(c.shown))
            << c.value;
}

// The grid shows a date-time of a result from its date and time, without a
// local date-time made for each cell. In a zone with summer time the texts
// are still those of the values themselves, on the days the offset changes
// too (a time the spring skips, one the autumn repeats), and so are those of
// midnight, a time alone (1899), a null, infinity and a date before Christ.
namespace {
// The program's local time zone, for the scope's life.
struct LocalZone {
    explicit LocalZone(const char* name) : had(qEnvironmentVariableIsSet("TZ")), old(qgetenv("TZ"))
    {
        qputenv("TZ", name);
        tzset();
    }
    ~LocalZone()
    {
        if (had)
            qputenv("TZ", old);
        else
            qunsetenv("TZ");
        tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;
    bool had;
    QByteArray old;
};
} // namespace

TEST(GridShownValues, DateTimesShowTheTextsOfTheirValuesInAZoneWithSummerTime)
{
    const LocalZone zone("Europe/Berlin");
    db::Connection conn;
    conn.open(testdb::adminParams());
    db::Query q(conn, QStringLiteral(
                          "select n, at, at::timestamptz as attz from (values "
                          "(1, timestamp '2021-03-28 02:30'), (2, timestamp '2021-03-28 12:00'), "
                          "(3, timestamp '2021-10-31 02:30'), (4, timestamp '2024-05-01 12:30:45.123'), "
                          "(5, timestamp '1899-12-30 14:05'), (6, timestamp '2024-05-02 00:00'), (7, null), "
                          "(8, timestamp 'infinity'), (9, timestamp '0044-03-15 12:00 BC'), "
                          "(10, timestamp '2021-03-27 23:59:59.999')) t(n, at) order by n"));
    q.open();
    db::ResultModel model;
    model.setResult(q.result());
    // Read from the text where the day keeps its offset; the days of a
    // change are left to the local date-time.
    EXPECT_FALSE(model.data(model.index(0, 1), db::ResultModel::localFieldsRole).isValid());
    EXPECT_FALSE(model.data(model.index(2, 1), db::ResultModel::localFieldsRole).isValid());
    EXPECT_TRUE(model.data(model.index(3, 1), db::ResultModel::localFieldsRole).isValid());
    EXPECT_TRUE(model.data(model.index(9, 1), db::ResultModel::localFieldsRole).isValid());

    GridView grid;
    grid.setModel(&model);
    grid.resize(700, 400);
    QHash<QPair<int, int>, QString> shown;
    grid.setCellStyleHook([&](GridView::CellStyle& cell) { shown.insert({cell.sourceRow, cell.column}, cell.text); });
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.view()->viewport()->grab();
    for (int r = 0; r < model.rowCount(); ++r)
        for (int c = 1; c < 3; ++c) {
            ASSERT_TRUE(shown.contains({r, c})) << r << " " << c;
            EXPECT_EQ(shown.value({r, c}).toStdString(), datecodec::displayText(model.value(r, c)).toStdString())
                << r << " " << c;
        }
    EXPECT_EQ(shown.value({3, 1}), QStringLiteral("01.05.2024 12:30:45"));
}

// Whether a day keeps its offset is known for the zone it was found in: a
// result read after the program's zone changes finds it again, whichever
// zone the day was found in first.
TEST(GridShownValues, DaysThatKeepTheirOffsetAreFoundAgainAfterTheZoneChanges)
{
    db::Connection conn;
    conn.open(testdb::adminParams());
    // Read from its date and time: the day of the spring change in Berlin.
    auto readFromFields = [&] {
        db::Query q(conn, QStringLiteral("select timestamp '2021-03-28 12:00' as at"));
        q.open();
        db::ResultModel model;
        model.setResult(q.result());
        return model.data(model.index(0, 0), db::ResultModel::localFieldsRole).isValid();
    };
    {
        const LocalZone zone("UTC");
        EXPECT_TRUE(readFromFields());
    }
    {
        const LocalZone zone("Europe/Berlin");
        EXPECT_FALSE(readFromFields());
    }
    const LocalZone zone("UTC");
    EXPECT_TRUE(readFromFields());
}

// The columns of a result are fitted as wide as the delegate sizes their
// widest cell (plus the grid's margin), the cells read straight from the
// result included: kerned Latin, Cyrillic, a character beyond both, trailing
// blanks, a line break, nulls, whole and fractional numbers, and date-times
// in a zone with summer time (midnight, a time of the day the clocks go
// forward, a time alone, infinity), truth values; a cell given another value
// in the grid is read as it shows now.
TEST(GridFit, ResultColumnsAreAsWideAsTheDelegateSizesTheirWidestCell)
{
    const LocalZone zone("Europe/Berlin");
    db::Connection conn;
    conn.open(testdb::adminParams());
    db::Query q(conn, QStringLiteral(
                          "select * from (values "
                          "('AVATAR', 'Щука', 'abc', 'x', 7, 12345678901::bigint, 1234.5::numeric, 0.1::float8, "
                          "  timestamp '2024-05-02 00:00', true), "
                          "('iiiiiiiiii', 'Значение 12', 'a      ', 'wide\nline', -70000, -1::bigint, "
                          "  -0.000001::numeric, 1e20::float8, timestamp '2021-03-28 03:30', false), "
                          "('WAVE', 'Ёлка, «ель»', '€ 5 000', null, null, null, null, null, "
                          "  timestamp '1899-12-30 14:05', null), "
                          "(null, 'ж', 'x', 'yy', 111, 0::bigint, 2::numeric, 1.25::float8, "
                          "  timestamp 'infinity', true)"
                          ") t(latin, cyr, other, broken, whole, big, amount, fraction, at, yes)"));
    q.open();
    db::ResultModel model;
    model.setResult(q.result());
    model.setValue(3, 2, QStringLiteral("Ширее всех прочих значений"));
    GridView grid;
    grid.setModel(&model);

    QStyleOptionViewItem option;
    option.initFrom(grid.view());
    option.font = grid.view()->font();
    option.fontMetrics = grid.view()->fontMetrics();
    option.features = QStyleOptionViewItem::HasDisplay;
    for (int c = 0; c < model.columnCount(); ++c) {
        int widest = 0;
        for (int r = 0; r < model.rowCount(); ++r)
            widest = qMax(widest, grid.view()->itemDelegate()->sizeHint(option, grid.gridModel()->index(r, c)).width());
        EXPECT_EQ(grid.columnWidth(c), qMax(widest + 8, grid.header()->sectionSizeHint(c))) << c;
    }
}
