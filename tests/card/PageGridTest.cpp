// Page grids on the card: the grid settings window, operations between
// group totals drawn in the group footers, the header and footer menus
// through the one grid menu manager, and the grid's own popup.
#include "tests/card/PageGridFixture.h"

#include "card/PageFooters.h"
#include "card/PageCommands.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridMenus.h"
#include "platform/widgets/GridView.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QIcon>
#include <QTest>
#include <QStandardItemModel>
#include <QTreeView>

namespace {

// Every test gets a fresh page of four fields and one contact with four rows, two for each value
// of "Вид". The helpers turn stored component names into grid columns, write footer operations to
// the registry and collect group footer cells. The tests replace PageCommands::runDialog to drive
// windows, and TearDown puts it back.
class PageGrid : public PageGridTest {
protected:
    void SetUp() override
    {
        PageGridTest::SetUp();
        // The fields are addressed by position: the first is component "_1_" and table field "1",
        // and so on to "_4_". One text, one integer, one decimal and one date column give the menu
        // and summary tests their different types.
        page = makePage(QStringLiteral("Сделки"),
                        {{"Вид", "строка"}, {"Кол-во", "целое число"}, {"Цена", "дробное число"}, {"Дата", "дата"}});
        contact = insertContact({});
        // The values are chosen by group. "Опт" totals 2 + 3 = 5 and 10.5 + 0 = 10.5, while
        // "Розница" totals 4 + 0 = 4 and 0, which supplies the zero divisor. Only one price is not
        // zero, so a descending sort by price has a single possible first row.
        const char* rows[] = {"'Опт', 2, 10.5, '2024-01-05'", "'Опт', 3, 0, '2024-02-01'",
                              "'Розница', 4, 0, '2024-03-01'", "'Розница', 0, 0, '2024-04-01'"};
        for (const char* r : rows)
            addRow(page, QStringLiteral("\"1\", \"2\", \"3\", \"4\""),
                   QStringLiteral("%1, 1, now(), %2").arg(contact).arg(QString::fromUtf8(r)));
        // runDialog is shared by all tests, and they assign it lambdas that capture their locals
        // by reference. The original must be kept here, because such a lambda may not be called
        // once its test has returned.
        savedRunModal = PageCommands::runDialog;
    }
    void TearDown() override
    {
        PageCommands::runDialog = savedRunModal;
        // A popup left open by a test that stopped early would stay up into the next one. The
        // manager may not exist if no menu was needed, hence the null checks before hiding.
        if (auto* m = GridPopupMenuManager::accessInstance(GridPopupMenuManager::CurrentInstance))
            if (QMenu* menu = m->lastMenu())
                menu->hide();
        PageGridTest::TearDown();
    }

    // Takes the component name with its underscores, not the bare field name that cellValue uses.
    // The result of column() is dereferenced unchecked, so the name must belong to the page; "_9_"
    // in the operation cases is never passed here.
    int col(CardPageTab* tab, const char* component) { return tab->column(QString::fromLatin1(component))->gridColumn; }

    // The group footer rows of a grid grouped at one level, in group order.
    static QList<QModelIndex> groupFooters(GridView* grid, int column)
    {
        QList<QModelIndex> out;
        GridModel* m = grid->gridModel();
        // Only top-level rows and their direct children are visited, so footers nested under a
        // second grouping level would not be found. With group footers switched off the list is
        // empty, and callers that take first() rely on it not being so.
        for (int g = 0; g < m->rowCount(); ++g) {
            const QModelIndex group = m->index(g, 0);
            for (int r = 0; r < m->rowCount(group); ++r) {
                const QModelIndex i = m->index(r, column, group);
                // Footer rows sit among the children of their group next to the data rows, and
                // only the row kind tells them apart.
                if (i.data(GridModel::RowKindRole).toInt() == GridModel::GroupFooterRow)
                    out << i;
            }
        }
        return out;
    }

    // The grid grouped by "Вид" with group footers, sums of "Кол-во" and
    // "Цена" and a count in "Дата".
    CardPageTab* groupedTab()
    {
        CardPageTab* tab = openPage(contact, page);
        GridModel* m = tab->grid()->gridModel();
        m->setGroupFootersVisible(true);
        m->setGrouping({col(tab, "_1_")});
        m->setGroupSummary(col(tab, "_2_"), SummaryKind::Sum);
        m->setGroupSummary(col(tab, "_3_"), SummaryKind::Sum);
        // The count gives the date column a group total of its own, 2 for each group. Operation
        // results are expected in place of it, so a cell still showing "2" means that the
        // operation was not applied.
        m->setGroupSummary(col(tab, "_4_"), SummaryKind::Count);
        return tab;
    }

    void writeOperation(CardPageTab* tab, const QString& subKey, const char* c1, const char* c2, const char* op,
                        int colour = -1)
    {
        // Each operation has its own subkey below the footer key of the page. The subkey name and
        // the ResultColumn value are stored separately, and this helper writes "_4_" as the result
        // column whatever the subkey is called.
        Registry key(pagefooters::footerKey(tab) + QLatin1Char('\\') + subKey);
        key.writeString(QStringLiteral("Column1"), QString::fromLatin1(c1));
        key.writeString(QStringLiteral("Column2"), QString::fromLatin1(c2));
        key.writeString(QStringLiteral("Op"), QString::fromLatin1(op));
        key.writeString(QStringLiteral("ResultColumn"), QStringLiteral("_4_"));
        // With the default of -1 no colour value is written at all, which leaves the operation
        // without a stored colour.
        if (colour != -1)
            key.writeInteger(QStringLiteral("ResultColor"), colour);
    }

    template <class W>
    static W* child(QDialog* d, const char* name)
    {
        // The search matches both the object name and the type W. A miss is recorded with EXPECT,
        // since ASSERT cannot be used in a function that returns a value, and the null pointer is
        // still returned.
        W* w = d->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // The name returned by makePage serves both as the table that addRow fills and as the page
    // that openPage shows.
    QString page;
    int contact = 0;
    std::function<int(QDialog*)> savedRunModal;
};

} // namespace

// Operations between group totals, drawn in every group footer of the
// result column ("Опт": 5 and 10,5; "Розница": 4 and 0).
TEST_F(PageGrid, GroupFooterOperationsAreDrawnPerGroup)
{
    struct Op {
        const char* subKey;
        const char* c1;
        const char* c2;
        const char* op;
    };
    // For "Опт" the cases work out as 5 * 10.5 = 52.5, 5 / 10.5 = 0.47619 and 5 - 10.5 = -5.5. For
    // "Розница", 4 / 0 gives an empty text rather than "0". An operand that names no column counts
    // as zero, so the sums stay 5 and 4.
    const struct {
        const char* what;
        QList<Op> ops;
        QStringList texts;   // the result cell of "Опт", "Розница"
    } cases[] = {
        {"a product", {{"ResultSummary_4_", "_2_", "_3_", "*"}}, {"52,5", "0"}},
        {"a division by a zero total is empty", {{"ResultSummary_4_", "_2_", "_3_", "/"}}, {"0,47619", ""}},
        {"a sum with an operand naming no column", {{"ResultSummary_4_", "_2_", "_9_", "+"}}, {"5", "4"}},
        {"the later key wins", {{"ResultSummary_4_", "_2_", "_3_", "+"}, {"ResultSummary_4_x", "_2_", "_3_", "-"}},
         {"-5,5", "4"}},
    };
    CardPageTab* tab = groupedTab();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one tab and one registry key. Both subkeys that a case can write are
        // removed first, so that each result comes from the operations of that case alone.
        Registry(pagefooters::footerKey(tab)).deleteKey(QStringLiteral("ResultSummary_4_"));
        Registry(pagefooters::footerKey(tab)).deleteKey(QStringLiteral("ResultSummary_4_x"));
        for (const Op& op : c.ops)
            writeOperation(tab, QString::fromLatin1(op.subKey), op.c1, op.c2, op.op);
        QStringList shown;
        // Nothing tells the grid that the registry has changed. The cells must show the new
        // operation simply by being read again, so caching operations per tab would break these
        // cases.
        for (const QModelIndex& f : groupFooters(tab->grid(), col(tab, "_4_")))
            shown << f.data().toString();
        EXPECT_EQ(shown, c.texts);
    }
    // The stored colour (red in the lowest byte) fills the result cell only.
    writeOperation(tab, QStringLiteral("ResultSummary_4_"), "_2_", "_3_", "+", 0x0000FF);
    // The last case leaves this later key behind, and the later key wins. It has to go so that the
    // coloured sum is the only operation left for the result column.
    Registry(pagefooters::footerKey(tab)).deleteKey(QStringLiteral("ResultSummary_4_x"));
    EXPECT_EQ(groupFooters(tab->grid(), col(tab, "_4_")).first().data(Qt::BackgroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_NE(groupFooters(tab->grid(), col(tab, "_2_")).first().data(Qt::BackgroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_EQ(groupFooters(tab->grid(), col(tab, "_2_")).first().data().toString(), QStringLiteral("5"));

    // Texts of older totals lose their markers.
    GridModel::FooterCell cell;
    // The cell is built by hand and passed straight to the drawing handler. Column "_2_" is no
    // operation's result, so the text is not replaced by a computed value and only the removal of
    // the marker shows. "7" has no marker and must come through unchanged.
    cell.column = col(tab, "_2_");
    for (const auto& [text, drawn] : {std::pair{"MAX=120", "120"}, std::pair{"MIN=-3", "-3"},
                                      std::pair{"AVG=2,5", "2,5"}, std::pair{"7", "7"}}) {
        cell.text = QString::fromLatin1(text);
        pagefooters::curPageCustomDrawFooterNode(tab, cell);
        EXPECT_EQ(cell.text, QString::fromUtf8(drawn));
    }
}

// Unticking the group panel ungroups the grid for good and takes the group
// footers with it; the group footers can be ticked only with the group
// panel; the flags are kept and applied to the open grid at once.
TEST_F(PageGrid, SettingsWindowAppliesPanelsAtOnce)
{
    CardPageTab* tab = openPage(contact, page);
    GridView* grid = tab->grid();
    // Both flags are stored before the window is opened, because its check boxes are expected to
    // start ticked from them.
    Registry(pagefooters::footerKey(tab)).writeBool(QStringLiteral("bitShowGroupPanel"), true);
    Registry(pagefooters::footerKey(tab)).writeBool(QStringLiteral("bitShowRowFooter"), true);
    // Two grouping levels are set so that the checks below show every grouped column being
    // released, not just the first.
    grid->gridModel()->setGrouping({col(tab, "_1_"), col(tab, "_2_")});

    // This stands in for the modal loop: it runs inside tbSettingsButtonClick, shows the window,
    // clicks through it and returns the result that the caller acts on. The checks after the call
    // therefore see the settings already applied.
    PageCommands::runDialog = [&](QDialog* d) {
        d->show();
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Настройки таблицы - Сделки"));
        auto* top = child<QCheckBox>(d, "cbTopPanel");
        auto* bottom = child<QCheckBox>(d, "cbBottomPanel");
        EXPECT_TRUE(top->isChecked());
        EXPECT_TRUE(bottom->isChecked());
        // Unticking the group panel must also untick the group footers inside the window, before
        // anything is applied.
        QTest::mouseClick(top, Qt::LeftButton);
        EXPECT_FALSE(bottom->isChecked());
        QTest::mouseClick(child<QPushButton>(d, "bbApple"), Qt::LeftButton);
        return d->result();
    };
    PageCommands::tbSettingsButtonClick(tab);
    EXPECT_TRUE(grid->gridModel()->grouping().isEmpty());
    // An empty grouping alone would let the user group again. The columns must also stop being
    // groupable while the panel is off.
    EXPECT_FALSE(grid->gridModel()->isColumnGroupable(col(tab, "_1_")));
    EXPECT_FALSE(grid->gridModel()->isColumnGroupable(col(tab, "_2_")));
    EXPECT_FALSE(grid->isGroupPanelVisible());
    EXPECT_FALSE(grid->gridModel()->groupFootersVisible());
    // The default passed is true, so a missing value would read as true and fail. Only a false
    // that was really written passes, and the same holds for the next check.
    EXPECT_FALSE(Registry(pagefooters::footerKey(tab)).readBool(QStringLiteral("bitShowGroupPanel"), true));
    EXPECT_FALSE(Registry(pagefooters::footerKey(tab)).readBool(QStringLiteral("bitShowRowFooter"), true));

    PageCommands::runDialog = [&](QDialog* d) {
        d->show();
        auto* top = child<QCheckBox>(d, "cbTopPanel");
        auto* bottom = child<QCheckBox>(d, "cbBottomPanel");
        // The group panel starts unticked here, so this click must have no effect. The same click
        // works further down, once the panel has been ticked.
        QTest::mouseClick(bottom, Qt::LeftButton);
        EXPECT_FALSE(bottom->isChecked()) << "group footers without groups";
        QTest::mouseClick(top, Qt::LeftButton);
        QTest::mouseClick(bottom, Qt::LeftButton);
        EXPECT_TRUE(bottom->isChecked());
        // This box controls the grand-total footer, which is separate from the group footers and
        // does not depend on the group panel.
        QTest::mouseClick(child<QCheckBox>(d, "cbBottomItog"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(d, "bbApple"), Qt::LeftButton);
        return d->result();
    };
    PageCommands::tbSettingsButtonClick(tab);
    EXPECT_TRUE(grid->isGroupPanelVisible());
    EXPECT_TRUE(grid->gridModel()->groupFootersVisible());
    EXPECT_TRUE(grid->isFooterVisible());
    EXPECT_TRUE(Registry(pagefooters::footerKey(tab)).readBool(QStringLiteral("bitShowRowFooter")));

    // "Выход" keeps everything as it was.
    PageCommands::runDialog = [&](QDialog* d) {
        d->show();
        EXPECT_TRUE(child<QCheckBox>(d, "cbBottomItog")->isChecked());
        // The click unticks the group panel in the window only. Leaving through "bbNone" must drop
        // that change, so the panel is still visible afterwards.
        QTest::mouseClick(child<QCheckBox>(d, "cbTopPanel"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(d, "bbNone"), Qt::LeftButton);
        return d->result();
    };
    PageCommands::tbSettingsButtonClick(tab);
    EXPECT_TRUE(grid->isGroupPanelVisible());
    EXPECT_TRUE(grid->isFooterVisible());

    // A card opened again shows the kept panels, the grand-total footer too.
    ContactCardWindow::freeCard(false);
    QApplication::processEvents();
    // The tab is fetched anew after the card was freed, and the checks go through tab->grid()
    // because the earlier grid pointer belongs to the closed card.
    tab = openPage(contact, page);
    EXPECT_TRUE(tab->grid()->isGroupPanelVisible());
    EXPECT_TRUE(tab->grid()->gridModel()->groupFootersVisible());
    EXPECT_TRUE(tab->grid()->isFooterVisible());
}

// The operations window offers the columns with a group total that are not
// results themselves; applying makes the focused column a result.
TEST_F(PageGrid, GroupOperationsWindowOffersTotalsNotResults)
{
    CardPageTab* tab = openPage(contact, page);
    GridView* grid = tab->grid();
    GridModel* m = grid->gridModel();
    m->setGroupFootersVisible(true);
    m->setGrouping({col(tab, "_1_")});
    const auto chooseOperations = [&] {
        // The footer index is looked up on every call, since grouping or summary changes between
        // calls can make an earlier model index invalid.
        const QModelIndex footer = groupFooters(grid, col(tab, "_4_")).first();
        QMenu* menu = grid->footerMenu(footer.column(), footer);
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("Операции между группами"))
                a->trigger();
    };

    // No group totals: nothing to compute with.
    int shown = 0;
    // The comma expression counts the call and returns 0, as a cancelled window would. The count
    // must stay at 0, because without any group total a message is shown instead of the window.
    PageCommands::runDialog = [&](QDialog*) { return ++shown, 0; };
    chooseOperations();
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(dialogs.messages(), QStringList{strsNoGroupOperations});

    m->setGroupSummary(col(tab, "_2_"), SummaryKind::Sum);
    m->setGroupSummary(col(tab, "_3_"), SummaryKind::Sum);
    // The only mention of "_3_" in this operation is in the subkey name, as writeOperation stores
    // "_4_" as the result column. "Цена" has a sum but must still be left out of the operands, so
    // a column counts as a result by its subkey name.
    writeOperation(tab, QStringLiteral("ResultSummary_3_"), "_2_", "_2_", "+");
    // Applying writes the result to the focused column, so the focus is put on "Дата" in the first
    // data row of the first group. The ASSERT stops the test if the focus did not take.
    grid->view()->setCurrentIndex(m->index(0, col(tab, "_4_"), m->index(0, 0)));
    ASSERT_EQ(grid->focusedColumn(), col(tab, "_4_"));
    PageCommands::runDialog = [&](QDialog* d) {
        d->show();
        auto* c1 = child<QComboBox>(d, "cbColumn1");
        auto* c2 = child<QComboBox>(d, "cbColumn2");
        // Sums exist for "Кол-во" and "Цена", and the second is already a result, which leaves one
        // choice. The same column may be picked for both operands.
        EXPECT_EQ(c1->count(), 1) << "the result column \"Цена\" is no operand";
        EXPECT_EQ(c1->currentText(), QStringLiteral("Кол-во"));
        EXPECT_EQ(c2->currentText(), QStringLiteral("Кол-во"));
        EXPECT_EQ(child<QComboBox>(d, "cbOp")->currentText(), QStringLiteral("+"));
        child<QComboBox>(d, "cbOp")->setCurrentText(QStringLiteral("*"));
        QTest::mouseClick(child<QPushButton>(d, "bbApply"), Qt::LeftButton);
        return d->result();
    };
    chooseOperations();
    // The test never gave this column a group total. Applying the window sets a count on it.
    EXPECT_EQ(m->groupSummary(col(tab, "_4_")), SummaryKind::Count);
    const Registry op(pagefooters::footerKey(tab) + QStringLiteral("\\ResultSummary_4_"));
    EXPECT_EQ(op.readString(QStringLiteral("Column1")), QStringLiteral("_2_"));
    EXPECT_EQ(op.readString(QStringLiteral("Column2")), QStringLiteral("_2_"));
    EXPECT_EQ(op.readString(QStringLiteral("Op")), QStringLiteral("*"));
    EXPECT_EQ(op.readString(QStringLiteral("ResultColumn")), QStringLiteral("_4_"));
    // Two operations now name "_4_" as their result column: the sum under "ResultSummary_3_" would
    // give 5 + 5 = 10, the new product gives 5 * 5 = 25. The later key wins, so 25 is drawn.
    EXPECT_EQ(groupFooters(grid, col(tab, "_4_")).first().data().toString(), QStringLiteral("25"));
}

// The header and footer menus as the manager shows them on a right-button
// release over the page grid: which items a column's type allows, the sort
// marks, and one manager for every grid.
TEST_F(PageGrid, HeaderAndFooterMenusByColumnType)
{
    CardPageTab* tab = openPage(contact, page);
    GridView* grid = tab->grid();
    grid->setFooterVisible(true);
    // Pending layout work has to finish before section positions and the footer height are used to
    // aim the mouse.
    QApplication::processEvents();
    const auto releaseRight = [](QWidget* w, QPoint at) {
        // Only the release is sent, without a press, because the menu opens on the release.
        QTest::mouseRelease(w, Qt::RightButton, Qt::NoModifier, at);
    };
    const auto headerPoint = [&](int column) {
        // The point lies 5 pixels inside the section, in the coordinates of the header's viewport,
        // so the event must be sent to that viewport and not to the header itself.
        return QPoint(grid->header()->sectionViewportPosition(column) + 5, grid->header()->height() / 2);
    };
    auto* manager = GridPopupMenuManager::instance();
    QWidget* footer = grid->findChild<QWidget*>(QStringLiteral("footer"));
    const auto footerPoint = [&](int column) {
        // The footer is a separate widget beside the tree view. Section positions are relative to
        // the viewport, so the viewport's own offset is added to hit the right column.
        return QPoint(grid->view()->viewport()->x() + grid->header()->sectionViewportPosition(column) + 5,
                      footer->height() / 2);
    };

    // A date has no sum or average, a text has only the count, and a number has every total.
    // "Ничего" and the operations item are enabled for all three.
    const struct {
        const char* component;
        QStringList enabled;
    } cases[] = {
        {"_4_", {"Минимум", "Максимум", "Количество", "Ничего", "Операции между группами"}},
        {"_1_", {"Количество", "Ничего", "Операции между группами"}},
        {"_2_", {"Сумма", "Минимум", "Максимум", "Количество", "Ср. арифм.", "Ничего", "Операции между группами"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.component);
        releaseRight(footer, footerPoint(col(tab, c.component)));
        QMenu* menu = manager->lastMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), QStringLiteral("footerMenu"));
        EXPECT_TRUE(menu->isVisible());
        QStringList enabled;
        // Totals that do not suit the column's type may be present but disabled, so only enabled
        // items are compared, in menu order.
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && a->isEnabled())
                enabled << a->text();
        EXPECT_EQ(enabled, c.enabled);
        menu->hide();
    }

    // Sorting by one column and then by another leaves the mark on the second only.
    const auto sortBy = [&](const char* component, const char* item) {
        releaseRight(grid->header()->viewport(), headerPoint(col(tab, component)));
        QMenu* menu = manager->lastMenu();
        EXPECT_EQ(menu->objectName(), QStringLiteral("headerMenu"));
        for (QAction* a : menu->actions())
            if (a->text() == QString::fromUtf8(item))
                a->trigger();
        menu->hide();
    };
    // Opens the header menu again and returns one character for each sort item in menu order: "x-"
    // means ascending is marked, "-x" descending and "--" neither.
    const auto marks = [&](const char* component) {
        releaseRight(grid->header()->viewport(), headerPoint(col(tab, component)));
        QMenu* menu = manager->lastMenu();
        QString m;
        for (QAction* a : menu->actions())
            if (a->text().startsWith(QStringLiteral("Сортировать")))
                m += a->isChecked() ? QLatin1Char('x') : QLatin1Char('-');
        menu->hide();
        return m;
    };
    sortBy("_2_", "Сортировать по возрастанию");
    EXPECT_EQ(marks("_2_"), QStringLiteral("x-"));
    sortBy("_3_", "Сортировать по убыванию");
    EXPECT_EQ(marks("_3_"), QStringLiteral("-x"));
    EXPECT_EQ(marks("_2_"), QStringLiteral("--"));
    // Checks the rows and not just the marks: sorted descending by price, the top row must be the
    // one with 10.5. The grid row is mapped back to its source row, as cellValue works on source
    // rows.
    EXPECT_EQ(tab->cellValue(grid->gridModel()->sourceRowAt(0), QStringLiteral("3")).toDouble(), 10.5);

    // Over a group footer the menu sets the group total of that column.
    grid->gridModel()->setGroupFootersVisible(true);
    grid->gridModel()->setGrouping({col(tab, "_1_")});
    // The footer of a collapsed group has no rectangle on screen, so the groups are expanded and
    // laid out before visualRect is used to aim the click.
    grid->view()->expandAll();
    QApplication::processEvents();
    const QModelIndex gf = groupFooters(grid, col(tab, "_2_")).first();
    const QRect r = grid->view()->visualRect(gf);
    releaseRight(grid->view()->viewport(), r.center());
    QMenu* menu = manager->lastMenu();
    ASSERT_EQ(menu->objectName(), QStringLiteral("footerMenu"));
    QStringList checked;
    for (QAction* a : menu->actions())
        if (a->isChecked())
            checked << a->text();
    // No group total has been set in this test, so "Ничего" must be the only ticked item before
    // "Сумма" is chosen.
    EXPECT_EQ(checked, QStringList{QStringLiteral("Ничего")});
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Сумма"))
            a->trigger();
    menu->hide();
    EXPECT_EQ(grid->gridModel()->groupSummary(col(tab, "_2_")), SummaryKind::Sum);
    EXPECT_EQ(groupFooters(grid, col(tab, "_2_")).first().data().toString(), QStringLiteral("5"));

    // A right click on a data row shows the grid's own menu; a second grid
    // is served by the same manager.
    releaseRight(grid->view()->viewport(), grid->view()->visualRect(grid->gridModel()->indexForSourceRow(0, col(tab, "_2_"))).center());
    QMenu* pm = tab->findChild<QMenu*>(QStringLiteral("pmPage"));
    ASSERT_NE(pm, nullptr);
    EXPECT_TRUE(pm->isVisible());
    pm->hide();

    // This grid has a plain item model and belongs to no card, which shows that the manager does
    // not depend on page tabs. It is called directly here, with a global position over the second
    // header section.
    GridView other;
    QStandardItemModel rows(2, 2);
    rows.setItem(0, 0, new QStandardItem(QStringLiteral("a")));
    other.setModel(&rows);
    other.show();
    QApplication::processEvents();
    EXPECT_TRUE(GridPopupMenuManager::instance()->showGridPopupAt(
        &other, other.header()->viewport()->mapToGlobal(QPoint(other.header()->sectionViewportPosition(1) + 3, 3))));
    EXPECT_EQ(GridPopupMenuManager::instance(), manager);
    EXPECT_EQ(manager->lastGrid(), &other);
    // The menu belongs to the grid it was opened for, even though a single manager serves them
    // all.
    EXPECT_EQ(manager->lastMenu()->parent(), &other);
    manager->lastMenu()->hide();
    EXPECT_THROW(GridPopupMenuManager::accessInstance(3), std::invalid_argument);
}

// The grid's own menu: "Объект в базе" names the page table and the
// focused field, and is hidden over the footer; "Копировать" puts the
// focused cell on the clipboard.
TEST_F(PageGrid, PageMenuObjectAndCopy)
{
    CardPageTab* tab = openPage(contact, page);
    GridView* grid = tab->grid();
    // The object message describes the focused field, so the focus decides that "[2]" and "Кол-во"
    // appear in the text checked below.
    grid->view()->setCurrentIndex(grid->gridModel()->indexForSourceRow(0, col(tab, "_2_")));
    // The second argument says whether the popup is over the footer. The popup handler updates the
    // visibility of the items and must run again for each situation.
    pagefooters::pmPagePopup(tab, false);
    QMenu* pm = pagefooters::pmPage(tab);
    QAction* object = pm->findChild<QAction*>(QStringLiteral("pmOb"));
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->isVisible());
    EXPECT_FALSE(pm->findChild<QAction*>(QStringLiteral("pmPageCopy"))->isVisible());
    object->trigger();
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("Объект в базе.\rТаблица: %1\rПоле: [2] (наименование в интерфейсе \"Кол-во\")").arg(page)});
    pagefooters::pmPagePopup(tab, true);
    EXPECT_FALSE(object->isVisible());

    // The menu's copy item was hidden above, so the handler is called directly.
    pagefooters::pmPageCopyClick(tab);
    EXPECT_EQ(QApplication::clipboard()->text(), tab->cellValue(grid->currentSourceRow(), QStringLiteral("2")).toString());
}

// A picture cell shows the mark of a kept file or of none beside its text.
TEST_F(PageGrid, PictureCellsShowTheirMark)
{
    // The type name has to exist in field_type before makePage uses it for the "Снимок" field.
    run("insert into field_type (Field_Type_Sql, Field_Type_Name) values ('image', 'файл')");
    const QString photos = makePage(QStringLiteral("Фото"), {{"Снимок", "файл"}});
    addRow(photos, QStringLiteral("\"1\""), QStringLiteral("%1, 1, now(), decode('89504e47', 'hex')").arg(contact));
    addRow(photos, QStringLiteral("\"1\""), QStringLiteral("%1, 1, now(), null").arg(contact));
    CardPageTab* tab = openPage(contact, photos);
    // The model is taken from the view, so the decorations checked are the ones the user sees.
    QAbstractItemModel* shown = tab->grid()->view()->model();
    ASSERT_EQ(shown->rowCount(), 2);
    const int picture = col(tab, "_1_");
    for (int r = 0; r < 2; ++r)
        EXPECT_FALSE(shown->index(r, picture).data(Qt::DecorationRole).value<QIcon>().isNull()) << r;
    // One row keeps a file, the other none: their marks differ.
    const auto image = [&](int r) { return shown->index(r, picture).data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(); };
    // QIcon has no comparison operator, so both icons are rendered at 16 pixels and compared as
    // images.
    EXPECT_NE(image(0), image(1));
}

// The card's edit-field menu acts on the card's active control; on a grid
// it only copies the focused cell. The history tool button hides and shows
// the history text column; entering the page control shows it again.
TEST_F(PageGrid, EditMenuAndHistoryToggles)
{
    CardPageTab* tab = openPage(contact, page);
    ContactCardWindow* card = qobject_cast<ContactCardWindow*>(tab->window());
    ASSERT_NE(card, nullptr);
    // The menu acts on the control with the focus, and a widget gets the focus only in an active
    // window. The ASSERT on focusWidget stops the test if that failed.
    card->activateWindow();
    auto* edit = new QLineEdit(QStringLiteral("Иванов Пётр"), card);
    edit->show();
    pagefooters::attachBigEditMenu(card, edit);
    QMenu* menu = pagefooters::bigEditMenu(card);
    const auto item = [&](const char* name) { return menu->findChild<QAction*>(QString::fromLatin1(name)); };
    edit->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), edit);
    pagefooters::pmBigEditPopup(card);
    EXPECT_TRUE(item("pmPaste")->isVisible());
    // The three actions depend on each other: cut needs the selection made here, and paste needs
    // the text that cut left on the clipboard.
    item("pmSelect")->trigger();
    EXPECT_EQ(edit->selectedText(), QStringLiteral("Иванов Пётр"));
    item("pmCut")->trigger();
    EXPECT_EQ(edit->text(), QString());
    item("pmPaste")->trigger();
    EXPECT_EQ(edit->text(), QStringLiteral("Иванов Пётр"));

    GridView* grid = tab->grid();
    grid->view()->setCurrentIndex(grid->gridModel()->indexForSourceRow(0, col(tab, "_1_")));
    grid->view()->setFocus();
    QApplication::processEvents();
    // The popup handler must run again after the focus has moved, as it decides from the active
    // control which items are visible.
    pagefooters::pmBigEditPopup(card);
    EXPECT_FALSE(item("pmPaste")->isVisible());
    EXPECT_FALSE(item("pmSelect")->isVisible());
    item("ppCopy")->trigger();
    // The clipboard still held the edit field's text from the cut, so this can pass only if the
    // copy really took the grid cell.
    EXPECT_EQ(QApplication::clipboard()->text(), tab->cellValue(grid->currentSourceRow(), QStringLiteral("1")).toString());

    // The history journal's grid, as the history tab shows it.
    QStandardItemModel journal(1, 3);
    journal.setHorizontalHeaderLabels({QStringLiteral("Дата"), QStringLiteral("Текст"), QStringLiteral("Пользователь")});
    auto* history = new GridView(card);
    // The toggle is given only the card, so the grid has to be found below it. The name must keep
    // exactly this spelling.
    history->setObjectName(QStringLiteral("treeHistiry"));
    history->setModel(&journal);
    pagefooters::toggleHistoryText(card);
    EXPECT_FALSE(history->isColumnVisible(1));
    EXPECT_TRUE(history->isColumnVisible(2));
    pagefooters::toggleHistoryText(card);
    EXPECT_TRUE(history->isColumnVisible(1));
    // The column is hidden once more first, so that its return can come only from entering the
    // page control.
    pagefooters::toggleHistoryText(card);
    pagefooters::tabsheetContactsPlusEnter(card);
    EXPECT_TRUE(history->isColumnVisible(1));
    // The grid is a child of the card and would outlive the local journal model, so it is deleted
    // while that model still exists.
    delete history;
}
