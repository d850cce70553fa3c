// Columns of the project grids from the field catalogue, guide lists and the
// header-click sort kept across reloads.
#include "tests/projects/ProjectsFixture.h"

// Seeds the field catalogue, guide values, projects and stages, opens the projects window, and
// compares its grids with what the database holds. The id returned by field() ties the two
// together: as decimal text it names the column both in the grid, through columnOf, and in quoted
// SQL. Each test seeds its data before open() and only then drives the window with clicks and
// keys. Column setup is checked in the grid and its ProjectColumn records, cell edits are read
// back from the table, and sorting is judged by the order of row ids.
TEST_F(ProjectsTest, ColumnsFollowTheCatalogue)
{
    // The padded value has to come out trimmed and the deleted one not at all. Самара is inserted
    // before Казань, so the list expected below also proves that values are sorted rather than
    // left in insertion order.
    run(QStringLiteral("insert into MultiGuide (FieldName, Value, FlagDelete) values "
                       "('Edit2', 'Самара  ', 0), ('Edit2', 'Казань', 0), ('Edit2', 'Удалённый', 1)"));
    const int text = field(QStringLiteral("PROJECTS"), QStringLiteral("Название"), 1);
    const int guide = field(QStringLiteral("PROJECTS"), QStringLiteral("Город"), 1, QStringLiteral("Edit2"));
    const int currency = field(QStringLiteral("PROJECTS"), QStringLiteral("Сумма"), 3, QString(), 1);
    const int autoGuide = field(QStringLiteral("PROJECTS"), QStringLiteral("Итог"), 1, QStringLiteral("Edit2"));
    const int date = field(QStringLiteral("PROJECTS"), QStringLiteral("Срок"), 4);
    const int link = field(QStringLiteral("Stage"), QStringLiteral("Исполнитель"), -1, QStringLiteral("Edit2"));
    const int odd = field(QStringLiteral("Payment"), QStringLiteral("Странное"), 7);
    // Being the parent of an auto-calculation is the only thing that sets autoGuide apart from
    // guide: both have type 1 and the guide Edit2. It turns tag 99 into 1 and the List editor into
    // None, and adds a colour.
    run(QStringLiteral("insert into Projects_AutoCalc (Id_Field, Op, id_ParentField) values (%1, '+', %2)").arg(text).arg(autoGuide));
    const int c = contact(QStringLiteral("Иванов"));
    project(c);
    showContacts(c);
    ProjectsWindow* w = open();
    ASSERT_NE(w, nullptr);

    // The expected state of one column. The editor is asked of the grid widget, while tag,
    // readOnly, colour and pickList come from the ProjectColumn record, so a setting that reaches
    // only one of the two fails.
    struct Case {
        ProjectGrid* grid;
        int id;
        int tag;
        GridEditorKind editor;
        bool readOnly;
        int colour;
        QStringList pickList;
    };
    const QStringList cities{QStringLiteral("Казань"), QStringLiteral("Самара")};
    const Case cases[] = {
        {&w->projects, text, 0, GridEditorKind::Text, false, -1, {}},
        {&w->projects, guide, 99, GridEditorKind::List, false, -1, cities},   // chosen from its list
        {&w->projects, currency, 0, GridEditorKind::None, true, -1, {}},
        {&w->projects, autoGuide, 1, GridEditorKind::None, true, 13496062, cities},
        {&w->projects, date, 0, GridEditorKind::DateTime, false, -1, {}},
        {&w->stages, link, -1, GridEditorKind::None, true, -1, {}},
    };
    for (const Case& k : cases) {
        // All cases share the same check lines, so the field id in the trace tells which one
        // failed.
        SCOPED_TRACE(k.id);
        const int col = k.grid->columnOf(QString::number(k.id));
        // Must be fatal: a missing column gives a negative index, which cols.at() below cannot
        // take.
        ASSERT_GE(col, 0);
        const ProjectColumn& column = k.grid->cols.at(col);
        EXPECT_EQ(column.name, QStringLiteral("_%1_").arg(k.id));
        EXPECT_EQ(column.tag, k.tag);
        EXPECT_EQ(k.grid->grid->columnEditor(col), k.editor);   // edit mode is on at first opening
        EXPECT_EQ(column.readOnly, k.readOnly);
        EXPECT_EQ(column.colour, k.colour);
        EXPECT_EQ(column.pickList, k.pickList);
        // autoGuide keeps the cities in its record but opens no editor, so the widget's list is
        // compared only for List columns.
        if (k.editor == GridEditorKind::List)
            EXPECT_EQ(k.grid->grid->columnPickList(col), k.pickList);
        EXPECT_TRUE(k.grid->grid->isColumnVisible(col));
    }
    // A negative index means no such column: type 7 is in the catalogue, yet nothing is built for
    // it.
    EXPECT_LT(w->payments.columnOf(QString::number(odd)), 0);
    // The fixed columns come first and stay hidden; no parent field without one.
    EXPECT_EQ(w->projects.cols.at(0).field, QStringLiteral("id"));
    EXPECT_EQ(w->projects.cols.at(2).field, QStringLiteral("id_contacts"));
    EXPECT_FALSE(w->projects.grid->isColumnVisible(2));
    EXPECT_LT(w->stages.columnOf(QStringLiteral("Ext")), 0);

    // Edit mode off: no column opens an editor, the add and delete buttons go.
    w->tbEditTableProjects->click();
    // The same column had a Text editor in the cases above, so None here is the effect of the
    // click.
    EXPECT_EQ(w->projects.grid->columnEditor(w->projects.columnOf(QString::number(text))), GridEditorKind::None);
    EXPECT_TRUE(w->tbAddProjects->isHidden());
}

// A guide cell opens its guide's values in place: F2 or a letter drops in the
// list, Enter stores the choice, Delete empties the cell, Escape keeps it.
TEST_F(ProjectsTest, GuideCellOffersItsListInPlace)
{
    run(QStringLiteral("insert into MultiGuide (FieldName, Value, FlagDelete) values "
                       "('Edit2', 'Самара', 0), ('Edit2', 'Казань', 0), ('Edit2', 'Удалённый', 1)"));
    const int guide = field(QStringLiteral("PROJECTS"), QStringLiteral("Город"), 1, QStringLiteral("Edit2"));
    const int c = contact(QStringLiteral("Иванов"));
    const int p = project(c);
    showContacts(c);
    ProjectsWindow* w = open();
    ASSERT_NE(w, nullptr);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const QString f = QString::number(guide);
    userMove(w, w->projects, 0);
    focusColumn(w->projects, f);
    QTreeView* view = w->projects.grid->view();
    // Reads the table instead of the grid, so each check shows that the edit was really written.
    auto stored = [&] { return scalar(QStringLiteral("select \"%1\" from PROJECTS where id = %2").arg(guide).arg(p)); };

    QTest::keyClick(view, Qt::Key_F2);
    auto* combo = qobject_cast<QComboBox*>(w->projects.grid->cellEditor());
    // The cast gives null both when no editor opened and when it is some other widget; either ends
    // the test.
    ASSERT_NE(combo, nullptr);   // a list, not a free-text editor
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    // The blank first entry comes from the picker, not from the guide.
    EXPECT_EQ(items, (QStringList{QString(), QStringLiteral("Казань"), QStringLiteral("Самара")}));
    EXPECT_EQ(combo->maxVisibleItems(), 15);
    // The cell is still empty, so the list starts on the blank entry: one Down reaches Казань, the
    // second Самара.
    QTest::keyClick(combo, Qt::Key_Down);
    QTest::keyClick(combo, Qt::Key_Down);
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(w->projects.grid->cellEditor(), nullptr);
    EXPECT_EQ(stored().toString(), QStringLiteral("Самара"));

    // A letter opens the list on the value it starts; Escape keeps the cell.
    focusColumn(w->projects, f);
    // The letter travels as event text with an unknown key, since a Cyrillic character has no
    // plain char for keyClick. The cell holds Самара, so Казань as current text shows that the
    // lower-case letter moved the choice.
    QTest::sendKeyEvent(QTest::Click, view, Qt::Key_unknown, QStringLiteral("к"), Qt::NoModifier);
    combo = qobject_cast<QComboBox*>(w->projects.grid->cellEditor());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Казань"));
    QTest::keyClick(combo, Qt::Key_Escape);
    EXPECT_EQ(stored().toString(), QStringLiteral("Самара"));

    // Delete empties the cell; free text cannot be typed.
    focusColumn(w->projects, f);
    QTest::keyClick(view, Qt::Key_F2);
    combo = qobject_cast<QComboBox*>(w->projects.grid->cellEditor());
    ASSERT_NE(combo, nullptr);
    EXPECT_FALSE(combo->isEditable());
    QTest::keyClick(combo, Qt::Key_Delete);
    QTest::keyClick(combo, Qt::Key_Return);
    // An emptied cell must be stored as NULL.
    EXPECT_TRUE(stored().isNull());

    // Out of edit mode the cell opens nothing.
    w->tbEditTableProjects->click();
    focusColumn(w->projects, f);
    QTest::keyClick(view, Qt::Key_F2);
    EXPECT_EQ(w->projects.grid->cellEditor(), nullptr);
}

TEST_F(ProjectsTest, ParentFieldShowsOnEveryStage)
{
    // The trailing 1 makes this a parent field, which is what gives the stage grid its Ext column.
    const int name = field(QStringLiteral("PROJECTS"), QStringLiteral("Название"), 1, QString(), 0, 1);
    const int c = contact(QStringLiteral("Иванов"));
    const int p = project(c, QStringLiteral("\"%1\"").arg(name), QStringLiteral("'Стройка'"));
    stage(p);
    stage(p);
    showContacts(c);
    ProjectsWindow* w = open();
    const int ext = w->stages.columnOf(QStringLiteral("Ext"));
    ASSERT_GE(ext, 0);
    EXPECT_EQ(w->stages.grid->columnCaption(ext), QStringLiteral("Название"));
    EXPECT_EQ(w->stages.cols.at(ext).tag, 1);
    EXPECT_EQ(w->stages.cols.at(ext).colour, 16770781);
    EXPECT_EQ(w->stages.grid->columnEditor(ext), GridEditorKind::None);
    ASSERT_EQ(w->stages.rowCount(), 2);
    // Neither stage stores this text. Row 1 is the second stage, so the project's value is
    // repeated and not shown on the first row alone.
    EXPECT_EQ(w->stages.data->value(1, QStringLiteral("Ext")).toString(), QStringLiteral("Стройка"));
}

TEST_F(ProjectsTest, HeaderClicksCycleAndStageReloadKeepsTheSort)
{
    const int name = field(QStringLiteral("Stage"), QStringLiteral("Этап"), 1);
    const int c = contact(QStringLiteral("Иванов"));
    const int p1 = project(c);
    const int p2 = project(c);
    const QString col = QStringLiteral("\"%1\"").arg(name);
    // Insertion order б, А, в differs from both the ascending and the descending order, so each of
    // the three header states can be told apart.
    const int b = stage(p1, col, QStringLiteral("'б'"));
    const int a = stage(p1, col, QStringLiteral("'А'"));
    const int v = stage(p1, col, QStringLiteral("'в'"));
    stage(p2, col, QStringLiteral("'я'"));
    showContacts(c);
    ProjectsWindow* w = open();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const QList<qint64> server{b, a, v};
    ASSERT_EQ(ids(w->stages), server);

    const QString f = QString::number(name);
    clickHeader(w->stages, f);
    EXPECT_EQ(ids(w->stages), (QList<qint64>{a, b, v}));   // letter case does not matter
    clickHeader(w->stages, f);
    EXPECT_EQ(ids(w->stages), (QList<qint64>{v, b, a}));

    // A reload of the stages keeps the descending sort.
    userMove(w, w->projects, 1);
    // The stage grid has just switched to the other project; coming back loads these three rows
    // anew, and they must arrive already sorted.
    userMove(w, w->projects, 0);
    EXPECT_EQ(ids(w->stages), (QList<qint64>{v, b, a}));

    // The third click ends the cycle: the server's order returns and no sort entry is left behind.
    clickHeader(w->stages, f);
    EXPECT_EQ(ids(w->stages), server);
    EXPECT_TRUE(w->stages.grid->gridModel()->sorting().isEmpty());
}
