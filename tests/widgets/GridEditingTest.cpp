#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "tests/support/PgFixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const char* kEditRows =
    "select * from (values "
    " ('Иванов', 10.5::numeric, 1, date '2024-01-05', timestamp '2024-01-05 08:00', "
    "  timestamp '1899-12-30 09:15'),"
    " ('Петров', null, 2, null, null, null),"
    " ('Сидоров', 5.0, 3, date '2023-12-31', timestamp '2023-12-31 00:00', timestamp '1899-12-30 00:00')"
    ") as t(name, amount, qty, day, moment, hour)";

enum EditCol { EName, EAmount, EQty, EDay, EMoment, EHour };

// Typing: each key goes to the widget that has the focus by then (the
// editor once the first key opened it).
void sendText(QWidget* first, const QString& text)
{
    for (const QChar ch : text) {
        QWidget* w = QApplication::focusWidget() ? QApplication::focusWidget() : first;
        QKeyEvent press(QEvent::KeyPress, int(ch.toUpper().unicode()), Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, int(ch.toUpper().unicode()), Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &release);
    }
}

class GridEditingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        conn.open(testdb::adminParams());
        db::Query q(conn, QString::fromUtf8(kEditRows));
        q.open();
        model.setResult(q.result());
        grid.setModel(&model);
        grid.setColumnEditor(EName, GridEditorKind::Text);
        grid.setColumnEditor(EAmount, GridEditorKind::Float);
        grid.setColumnEditor(EQty, GridEditorKind::Integer);
        grid.setColumnEditor(EDay, GridEditorKind::Date);
        grid.setColumnEditor(EMoment, GridEditorKind::DateTime);
        grid.setColumnEditor(EHour, GridEditorKind::Time);
        grid.resize(900, 400);
        grid.show();
        grid.activateWindow();
        QApplication::setActiveWindow(&grid);
        grid.view()->setFocus();
    }

    QLineEdit* editor() const { return qobject_cast<QLineEdit*>(grid.cellEditor()); }

    db::Connection conn;
    db::ResultModel model;
    GridView grid;
};

// Each editor kind: what the editor shows, what the typed text is delivered
// as, and that a value equal to the shown one is not reported.
TEST_F(GridEditingTest, EditorsDeliverTypedValuesByKind)
{
    struct Case {
        const char* what;
        int row;
        int column;
        QString shown;    // the editor's text when it opens
        QString typed;
        bool reported;
        QVariant value;   // delivered
    };
    const Case cases[] = {
        {"text", 0, EName, "Иванов", "Смирнов", true, QStringLiteral("Смирнов")},
        {"text unchanged", 0, EName, "Иванов", "Иванов", false, {}},
        {"text emptied", 0, EName, "Иванов", "", true, QVariant()},
        {"float as typed", 0, EAmount, "10,5", "1 234,5", true, QStringLiteral("1 234,5")},
        {"float unchanged", 0, EAmount, "10,5", "10,5", false, {}},
        {"null stays null", 1, EAmount, "", "", false, {}},
        {"integer as typed", 2, EQty, "3", "12", true, QStringLiteral("12")},
        {"date", 0, EDay, "05.01.2024", "06.02.2024", true, QDate(2024, 2, 6)},
        {"date short year", 0, EDay, "05.01.2024", "6.2.24", true, QDate(2024, 2, 6)},
        {"date unchanged", 0, EDay, "05.01.2024", "5.1.2024", false, {}},
        {"date into null", 1, EDay, "", "01.03.2025", true, QDate(2025, 3, 1)},
        {"date emptied", 0, EDay, "05.01.2024", "  ", true, QVariant()},
        {"date-time", 0, EMoment, "05.01.2024 08:00", "05.01.2024 10:30", true,
         QDateTime(QDate(2024, 1, 5), QTime(10, 30))},
        {"date-time, date only", 2, EMoment, "31.12.2023", "01.01.2024", true,
         QDateTime(QDate(2024, 1, 1), QTime(0, 0))},
        {"time", 0, EHour, "09:15", "9:45", true, QTime(9, 45)},
        {"time unchanged", 0, EHour, "09:15", "9:15", false, {}},
        {"empty time", 2, EHour, "", "7:05", true, QTime(7, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QSignalSpy spy(&grid, &GridView::cellEdited);
        ASSERT_TRUE(grid.editCell(c.row, c.column));
        ASSERT_NE(editor(), nullptr);
        EXPECT_EQ(editor()->text(), c.shown);
        editor()->setText(c.typed);
        QTest::keyClick(editor(), Qt::Key_Return);
        EXPECT_EQ(grid.cellEditor(), nullptr);
        ASSERT_EQ(spy.count(), c.reported ? 1 : 0);
        if (!c.reported)
            continue;
        const QList<QVariant> args = spy.at(0);
        EXPECT_EQ(args.at(0).toInt(), c.row);
        EXPECT_EQ(args.at(1).toInt(), c.column);
        EXPECT_EQ(args.at(2), model.index(c.row, c.column).data(Qt::EditRole));
        EXPECT_EQ(args.at(3).isNull(), c.value.isNull());
        if (!c.value.isNull()) {
            EXPECT_EQ(args.at(3).metaType(), c.value.metaType());
            EXPECT_EQ(args.at(3), c.value);
        }
    }
    // The view itself never wrote the model.
    EXPECT_EQ(model.index(0, EName).data().toString(), QStringLiteral("Иванов"));
}

// A date that is not one keeps the editor open; Escape drops the edit and
// leaving the editor for another widget keeps a sound value.
TEST_F(GridEditingTest, InvalidValuesEscapeAndLeaving)
{
    QSignalSpy spy(&grid, &GridView::cellEdited);
    ASSERT_TRUE(grid.editCell(0, EDay));
    editor()->setText(QStringLiteral("31.02.2024"));
    QTest::keyClick(editor(), Qt::Key_Return);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(spy.count(), 0);
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_EQ(grid.cellEditor(), nullptr);
    EXPECT_EQ(spy.count(), 0);

    QLineEdit other(&grid);
    other.show();
    ASSERT_TRUE(grid.editCell(2, EName));
    editor()->setText(QStringLiteral("Орлов"));
    other.setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(grid.cellEditor(), nullptr);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(3).toString(), QStringLiteral("Орлов"));

    // Leaving with an unsound date drops it.
    ASSERT_TRUE(grid.editCell(2, EDay));
    editor()->setText(QStringLiteral("завтра"));
    other.setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(grid.cellEditor(), nullptr);
    EXPECT_EQ(spy.count(), 1);
}

// F2 and typing open the editor on the current cell; a column without an
// editor, or a cell the window's hook refuses, keeps incremental search.
TEST_F(GridEditingTest, KeysOpenEditorWhereTheCellIsEditable)
{
    grid.setCellEditableHook([](int row, int column) { return row == 0 || column != EName; });
    QTreeView* view = grid.view();

    view->setCurrentIndex(grid.gridModel()->indexForSourceRow(0, EName));
    QTest::keyClick(view, Qt::Key_F2);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), QStringLiteral("Иванов"));
    QTest::keyClick(editor(), Qt::Key_Escape);

    sendText(view, QStringLiteral("Ку"));
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), QStringLiteral("Ку"));
    QSignalSpy spy(&grid, &GridView::cellEdited);
    QTest::keyClick(editor(), Qt::Key_Return);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(3).toString(), QStringLiteral("Ку"));

    // Refused by the hook: typing searches.
    EXPECT_FALSE(grid.editCell(1, EName));
    view->setCurrentIndex(grid.gridModel()->indexForSourceRow(1, EName));
    sendText(view, QStringLiteral("Си"));
    EXPECT_EQ(grid.cellEditor(), nullptr);
    EXPECT_EQ(grid.currentSourceRow(), 2);

    // Editor switched off.
    grid.setColumnEditor(EQty, GridEditorKind::None);
    EXPECT_EQ(grid.columnEditor(EQty), GridEditorKind::None);
    EXPECT_FALSE(grid.editCell(0, EQty));
}

// The receiver shows a stored value through the model's overlay: the grid
// shows it (sorted by it) at once, the current row stays, and a new result
// drops the overlay.
TEST_F(GridEditingTest, StoredValueShownThroughOverlay)
{
    QObject::connect(&grid, &GridView::cellEdited,
                     [&](int row, int column, const QVariant&, const QVariant& value) {
                         model.setValue(row, column, value.toString());
                     });
    grid.gridModel()->sortByColumn(EName, Qt::AscendingOrder);
    grid.setCurrentSourceRow(2);
    ASSERT_TRUE(grid.editCell(2, EName));
    editor()->setText(QStringLiteral("Антонов"));
    QTest::keyClick(editor(), Qt::Key_Return);

    EXPECT_EQ(model.value(2, EName).toString(), QStringLiteral("Антонов"));
    EXPECT_EQ(model.text(2, EName), QStringLiteral("Антонов"));
    EXPECT_EQ(grid.currentSourceRow(), 2);
    EXPECT_EQ(grid.gridModel()->sourceRowAt(0), 2);   // sorted first now
    EXPECT_EQ(grid.gridModel()->indexForSourceRow(2, EName).data().toString(), QStringLiteral("Антонов"));

    model.setValue(1, EAmount, QVariant());
    model.setValue(0, EAmount, QVariant());
    EXPECT_TRUE(model.isNull(0, EAmount));
    model.setRowOrder({2, 0, 1});   // the overlay follows its row
    EXPECT_EQ(model.value(0, EName).toString(), QStringLiteral("Антонов"));
    EXPECT_EQ(model.value(1, EName).toString(), QStringLiteral("Иванов"));

    db::Query q(conn, QString::fromUtf8(kEditRows));
    q.open();
    model.setResult(q.result());
    EXPECT_EQ(model.value(2, EName).toString(), QStringLiteral("Сидоров"));
    EXPECT_FALSE(model.isNull(0, EAmount));
}

} // namespace
