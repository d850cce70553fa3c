/*
 * Takes one card cell through the nomenclature picker against a test database: a page with a
 * single nomenclature column is opened for a contact, and the grid's current cell is put on that
 * column. The picker's modal run is replaced by a lambda that chooses a node and confirms, so the
 * check click returns without a person. The stored cell, the log row and the shown name must then
 * agree with the chosen node.
 */
#include "platform/db/ResultModel.h"
#include "platform/widgets/GridView.h"
#include "tests/card/PageGridFixture.h"

#include "card/PageCommands.h"
#include "platform/widgets/ResultTreeModel.h"
#include "warehouse/WarehouseWindows.h"
#include "warehouse/NomenclatureDialog.h"

#include <QTreeView>

namespace {
class NomenclaturePicker : public PageGridTest {};
} // namespace

// A nomenclature cell of a card page opens the picker on the stored node;
// the chosen node goes into the cell, one log row is written and the page
// shows the new name.
TEST_F(NomenclaturePicker, CellTakesTheChosenNode)
{
    installWarehouseWindows();
    const QString page = makePage(QStringLiteral("Сделки"), {{"Товар", "номенклатура"}});
    const int contact = insertContact({});
    // The doubled quote is SQL for one apostrophe, so the chosen name must come through the log
    // and the grid as Стул д'Арт.
    db::Query n(conn, "insert into nGuide (NamePos, id_parent) values ('Стол', 0), ('Стул д''Арт', 0) returning id");
    n.open();
    const qint64 table = n.fieldByName("id").toLongLong();
    n.next();
    const qint64 chair = n.fieldByName("id").toLongLong();
    const qint64 row = addRow(page, "\"1\"", QStringLiteral("%1, 1, now(), %2").arg(contact).arg(table));
    CardPageTab* tab = openPage(contact, page);
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tab->setCurrentRowId(row));
    const PageColumn* c = tab->column("1NamePos");
    ASSERT_NE(c, nullptr);
    QTreeView* view = tab->grid()->view();
    // Keeps the row set by setCurrentRowId and changes only the column, since the click is
    // expected to act on the current cell.
    view->setCurrentIndex(view->model()->index(view->currentIndex().row(), c->gridColumn));

    const auto saved = NomenclatureDialog::runDialog;
    // No inserted row has the id -1, so a picker that never ran fails the comparison with table.
    qint64 shownOn = -1;
    NomenclatureDialog::runDialog = [&](QDialog* d) {
        auto* w = qobject_cast<NomenclatureDialog*>(d);
        shownOn = w->shownPositionId;
        w->tree()->setCurrentIndex(w->nodeOf(chair));
        w->bbSaveClick();
        return w->result();
    };
    PageCommands::gridCheckClick(tab);
    NomenclatureDialog::runDialog = saved;

    EXPECT_EQ(shownOn, table);
    db::Query cell(conn, QStringLiteral("select \"1\" from %1 where id = %2").arg(page.toLower()).arg(row));
    cell.open();
    EXPECT_EQ(cell.fieldByName("1").toLongLong(), chair);
    db::Query log(conn, "select OldValue, NewValue, Field from Shadowing_Page");
    log.open();
    ASSERT_EQ(log.recordCount(), 1);
    EXPECT_EQ(log.fieldByName("OldValue").toString(), "Стол");
    EXPECT_EQ(log.fieldByName("NewValue").toString(), "Стул д'Арт");
    EXPECT_EQ(log.fieldByName("Field").toString(), "1");
    EXPECT_EQ(tab->cellValue(tab->rowOfId(row), "1NamePos").toString(), "Стул д'Арт");
}
