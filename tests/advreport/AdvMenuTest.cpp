// The report menu with its rights, the arrangement of its folders and the
// report list, on an ordinary login.
#include "reports/AdvReportWizardDialog.h"
#include "reports/AdvReportListWindow.h"
#include "reports/ReportMenu.h"
#include "reports/ReportGroupingDialog.h"
#include "shell/Session.h"
#include "tests/advreport/AdvReportFixture.h"
#include "tests/support/ScriptedDialogs.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

namespace {

// Drives the report menu, its arrangement dialog and the report list through their own handlers
// and reads the effects back as SQL rows and as an indented text tree. The tests insert AdvReport
// and MENU_ITEM rows with the helpers, then call the loader or open a window on the first login's
// connection. In MENU_ITEM a folder carries a positive id, a report the negative of its
// id_advreport, and id_parent holds the id of the enclosing folder or 0 at the top level. Answers
// to questions and input boxes come from a queue, so they are queued before the handler that asks.
class AdvMenu : public AdvReportTest {
protected:
    void SetUp() override
    {
        AdvReportTest::SetUp();
        currentUserId = 1;
        // The clerk holds role 5 and nothing else, so what he sees depends on what a test grants
        // to that role.
        clerk = scalar(QStringLiteral("insert into tUser (name, \"delete\") values ('Клерк', 0) returning id_user")).toInt();
        conn.exec(QStringLiteral("insert into tUserRole (id_user, id_role) values (%1, 5)").arg(clerk));
    }
    int report(const QString& name, bool deleted = false)
    {
        // The report gets no MENU_ITEM row here; a test adds one with row() or leaves that to the
        // arrangement dialog. The name is pasted into the SQL text, so it must hold no single
        // quote.
        return scalar(QStringLiteral("insert into AdvReport (name, \"delete\", Type) values ('%1', %2, 0) returning id_advreport")
                          .arg(name).arg(deleted ? 1 : 0)).toInt();
    }
    void row(const QString& item, int sort, int parent, int id, bool folder)
    {
        // The id goes in as given, so callers pass the negated id for a report. Nothing checks
        // that the parent exists or that the rows form a tree, which lets a test store a cycle.
        conn.exec(QStringLiteral("insert into MENU_ITEM (ITEM, SortIndex, id_parent, id, IsFolder) values ('%1', %2, %3, %4, %5)")
                      .arg(item).arg(sort).arg(parent).arg(id).arg(folder ? 1 : 0));
    }
    // The tree as "caption" lines, children indented by two blanks.
    static QStringList shown(const QList<advreport::MenuNode>& nodes, const QString& indent = QString())
    {
        QStringList out;
        for (const advreport::MenuNode& n : nodes) {
            // A parent comes before its children and each level adds two blanks: a report inside a
            // folder gives "Папка", "  Выдан". The recursion relies on the loader having cut any
            // cycle.
            out << indent + n.item;
            out += shown(n.children, indent + QStringLiteral("  "));
        }
        return out;
    }
    // MENU_ITEM as "item|SortIndex|id_parent|id|IsFolder" in SortIndex order.
    QStringList menuRows()
    {
        // id_key breaks ties between equal SortIndex values, so the order is the same on each run.
        return rows(conn, QStringLiteral("select ITEM, SortIndex, id_parent, id, IsFolder from MENU_ITEM order by SortIndex, id_key"));
    }
    std::unique_ptr<ReportGroupingDialog> arrangement()
    {
        // prepareOnShow fills the tree without showing the window and needs the connection set
        // before it. It also writes to MENU_ITEM, so a test that compares rows must mind whether
        // it reads them before or after this call.
        auto w = std::make_unique<ReportGroupingDialog>();
        w->dbConnection = first.get();
        w->prepareOnShow();
        return w;
    }
    static QTreeWidgetItem* find(ReportGroupingDialog& w, const QString& caption)
    {
        // Searches the caption column at any depth. Without a hit value(0) is null, which the
        // tests use to see that an item has gone; with several hits the first one counts.
        const auto hits = w.treelistReport->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive, 0);
        return hits.value(0);
    }

    int clerk = 0;
    ScriptedDialogs dialogs;
};

} // namespace

TEST_F(AdvMenu, RightsDecideWhichReportsShow)
{
    const int granted = report(QStringLiteral("Выдан"));
    const int other = report(QStringLiteral("Чужой"));
    const int dead = report(QStringLiteral("Удален"), true);
    row(QStringLiteral("Папка"), 1, 0, 1, true);
    row(QStringLiteral("Выдан"), 2, 1, -granted, false);
    row(QStringLiteral("Чужой"), 3, 0, -other, false);
    row(QStringLiteral("Удален"), 4, 0, -dead, false);

    // Role 5 has no report granted yet, and the folder shows although nothing in it does.
    EXPECT_EQ(shown(advreport::loadReportMenu(*first, clerk)), QStringList{"Папка"}) << "folders, but no report";
    // The deleted report is granted too, so that its absence below comes from the deletion mark
    // and not from a missing right.
    conn.exec(QStringLiteral("insert into tAdvReportRole (id_role, id_advreport) values (5, %1), (5, %2)").arg(granted).arg(dead));
    EXPECT_EQ(shown(advreport::loadReportMenu(*first, clerk)), QStringList({"Папка", "  Выдан"}));
    EXPECT_TRUE(advreport::checkRightReport(*first, clerk, granted));
    EXPECT_FALSE(advreport::checkRightReport(*first, clerk, other));
    EXPECT_FALSE(advreport::checkRightReport(*first, clerk, dead)) << "a deleted report never runs for a non-administrator";
    // User 1 sees the ungranted and the deleted report as well, in SortIndex order 1 to 4, with
    // "Выдан" under folder 1.
    EXPECT_EQ(shown(advreport::loadReportMenu(*first, 1)), QStringList({"Папка", "  Выдан", "Чужой", "Удален"}));

    // The menu items: a folder is a submenu, a report carries its id.
    QMenu menu;
    advreport::createRecursiveItem(&menu, advreport::loadReportMenu(*first, clerk));
    ASSERT_EQ(menu.actions().size(), 1);
    QMenu* folder = menu.actions()[0]->menu();
    ASSERT_TRUE(folder);
    // -1 tells a folder's action from a report's, whose data is a positive id.
    EXPECT_EQ(menu.actions()[0]->data().toInt(), -1);
    ASSERT_EQ(folder->actions().size(), 1);
    EXPECT_EQ(folder->actions()[0]->text(), QStringLiteral("Выдан"));
    EXPECT_EQ(folder->actions()[0]->data().toInt(), granted);
}

TEST_F(AdvMenu, DuplicatesShowOnceAndCyclesLoad)
{
    const int a = report(QStringLiteral("А"));
    row(QStringLiteral("А"), 0, 0, -a, false);
    row(QStringLiteral("А"), 0, 0, -a, false);
    // Of two equal rows the one with the smallest id_key must survive, so it is noted before the
    // cleanup.
    const qint64 keep = scalar(QStringLiteral("select min(id_key) from MENU_ITEM")).toLongLong();
    advreport::removeDuplicateMenuRows(*first);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from MENU_ITEM")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select id_key from MENU_ITEM")).toLongLong(), keep);

    // Folder 5 holds folder 6, which holds a second row of folder 5.
    row(QStringLiteral("Пять"), 1, 0, 5, true);
    row(QStringLiteral("Шесть"), 2, 5, 6, true);
    row(QStringLiteral("Пять снова"), 3, 6, 5, true);
    // Following ids alone, 5 holds 6, which holds 5 again without end. The second row of folder 5
    // is therefore listed but not opened again, so the branch ends at the third level.
    EXPECT_EQ(shown(advreport::loadReportMenu(*first, 1)), QStringList({"А", "Пять", "  Шесть", "    Пять снова"}));
    auto w = arrangement();
    EXPECT_TRUE(find(*w, QStringLiteral("Пять снова")));
    EXPECT_EQ(find(*w, QStringLiteral("Пять снова"))->childCount(), 0);
}

// Opening the arrangement adds the reports without a row and drops the rows
// of deleted ones; saving numbers every item in tree order.
TEST_F(AdvMenu, ArrangementSavesTheTreeInOrder)
{
    const int r1 = report(QStringLiteral("Первый"));
    const int r2 = report(QStringLiteral("Второй"));
    const int gone = report(QStringLiteral("Ушедший"), true);
    row(QStringLiteral("Ушедший"), 0, 0, -gone, false);
    auto w = arrangement();
    // The row of the deleted report is gone as soon as the dialog has opened, before anything is
    // saved.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from MENU_ITEM where id = %1").arg(-gone)).toInt(), 0);
    // Both reports without a row have been added at the top level; child(2) below relies on there
    // being exactly two.
    ASSERT_EQ(w->rootNode->childCount(), 2);

    // The typed blanks around the name are trimmed before it becomes the caption.
    dialogs.queueInput(QStringLiteral("  Папка  "));
    w->tbPlusClick();
    QTreeWidgetItem* folder = w->rootNode->child(2);
    EXPECT_EQ(folder->text(0), QStringLiteral("Папка"));
    // The first argument is the dragged item, the second the target. A report cannot hold
    // children, so the drop is refused with a message and the order stays, as the saved rows show.
    w->dropOn(find(*w, QStringLiteral("Второй")), find(*w, QStringLiteral("Первый")));
    EXPECT_EQ(dialogs.messages(), QStringList{"Добавлять следует в папки."});
    dialogs.clear();
    dialogs.queueResult(Answer::Yes);
    ASSERT_TRUE(w->bbOkClick());
    // Numbers run from 1 in tree order. A report keeps its negated id, while a folder takes its
    // own number as id: third in the tree means SortIndex 3 and id 3.
    EXPECT_EQ(menuRows(), QStringList({QStringLiteral("Первый|1|0|%1|0").arg(-r1), QStringLiteral("Второй|2|0|%1|0").arg(-r2),
                                       QStringLiteral("Папка|3|0|3|1")}))
        << "a folder after two reports gets 3";

    // The second report into the folder, then the folder up: children follow their folder.
    w->dropOn(find(*w, QStringLiteral("Второй")), find(*w, QStringLiteral("Папка")));
    w->treelistReport->setCurrentItem(find(*w, QStringLiteral("Папка")));
    w->moveItemUp();
    dialogs.queueResult(Answer::Yes);
    ASSERT_TRUE(w->bbOkClick());
    // The folder now stands first, so its id changes from 3 to 1, and the report inside must be
    // written with id_parent 1 to stay in it. The numbering goes down into the folder before it
    // reaches "Первый", which gets 3.
    EXPECT_EQ(menuRows(), QStringList({QStringLiteral("Папка|1|0|1|1"), QStringLiteral("Второй|2|1|%1|0").arg(-r2),
                                       QStringLiteral("Первый|3|0|%1|0").arg(-r1)}));
    // Reading the rows back through the menu loader shows that the dialog and the menu agree on
    // the meaning of the ids.
    EXPECT_EQ(shown(advreport::loadReportMenu(*first, 1)), QStringList({"Папка", "  Второй", "Первый"}));

    // Move left takes the report out of its folder; an empty folder goes.
    w->treelistReport->setCurrentItem(find(*w, QStringLiteral("Второй")));
    w->tbCommentClick();
    // rootNode is an ordinary item of the tree, so an item at the top level has it as parent and
    // not null.
    EXPECT_EQ(find(*w, QStringLiteral("Второй"))->parent(), w->rootNode);
    w->treelistReport->setCurrentItem(find(*w, QStringLiteral("Папка")));
    w->tbDeleteClick();
    EXPECT_FALSE(find(*w, QStringLiteral("Папка")));
}

TEST_F(AdvMenu, FolderIntoItsOwnBranchStays)
{
    row(QStringLiteral("Верх"), 1, 0, 1, true);
    row(QStringLiteral("Низ"), 2, 1, 2, true);
    auto w = arrangement();
    QTreeWidgetItem* top = find(*w, QStringLiteral("Верх"));
    QTreeWidgetItem* low = find(*w, QStringLiteral("Низ"));
    // Moving a folder below its own child would cut the whole branch off the root; a drop on
    // itself, tried next, is ignored in the same way.
    w->dropOn(top, low);
    w->dropOn(top, top);
    EXPECT_EQ(top->parent(), w->rootNode);
    EXPECT_EQ(low->parent(), top);
    // Any other item dropped on a folder becomes its first child.
    dialogs.queueInput(QStringLiteral("Вторая"));
    w->tbPlusClick();
    w->dropOn(find(*w, QStringLiteral("Вторая")), top);
    EXPECT_EQ(top->child(0)->text(0), QStringLiteral("Вторая"));
}

// The caption column carries the tree's branches: a report inside a folder
// is drawn indented under it, and a folder can be opened and closed.
TEST_F(AdvMenu, ArrangementShowsTheNesting)
{
    row(QStringLiteral("Папка"), 1, 0, 1, true);
    const int r = report(QStringLiteral("Внутри"));
    row(QStringLiteral("Внутри"), 2, 1, -r, false);
    auto w = arrangement();
    w->resize(600, 400);
    // Item rectangles come from the laid-out view, so the window is shown and the branches are
    // expanded before they are read; an item under a closed parent has an empty rectangle.
    w->show();
    QTreeWidgetItem* folder = find(*w, QStringLiteral("Папка"));
    QTreeWidgetItem* inside = find(*w, QStringLiteral("Внутри"));
    ASSERT_TRUE(folder && inside);
    w->treelistReport->expandAll();
    const int rootX = w->treelistReport->visualItemRect(w->rootNode).x();
    const int folderX = w->treelistReport->visualItemRect(folder).x();
    const int insideX = w->treelistReport->visualItemRect(inside).x();
    EXPECT_LT(rootX, folderX);
    EXPECT_LT(folderX, insideX);
    // Qt takes rows below a parent whose first column is hidden for hidden
    // ones and will not drag them.
    EXPECT_FALSE(w->treelistReport->isColumnHidden(0));
}

TEST_F(AdvMenu, FailedSaveKeepsTheOldMenu)
{
    const int r1 = report(QStringLiteral("Первый"));
    row(QStringLiteral("Первый"), 1, 0, -r1, false);
    // Taken before the dialog opens, so the comparison also covers what opening does. The report
    // has its row already, so opening has none to add.
    const QStringList before = menuRows();
    auto w = arrangement();
    dialogs.queueInput(QString(300, QLatin1Char('x')));   // longer than the column holds
    w->tbPlusClick();
    dialogs.queueResult(Answer::Yes);
    EXPECT_FALSE(w->bbOkClick());
    // The save may have written some rows before the long caption fails, so it has to take effect
    // as a whole or not at all.
    EXPECT_EQ(menuRows(), before);
    // "Нет" writes nothing either.
    dialogs.queueResult(Answer::No);
    EXPECT_FALSE(w->bbOkClick());
    EXPECT_EQ(menuRows(), before);
}

TEST_F(AdvMenu, ReportListOpensAndDeletes)
{
    const int older = report(QStringLiteral("Старый"));
    const int newer = report(QStringLiteral("Новый"));
    // The dates are set explicitly, one day apart, because the list is ordered by them.
    conn.exec(QStringLiteral("update AdvReport set date = current_date - 1 where id_advreport = %1").arg(older));
    conn.exec(QStringLiteral("update AdvReport set date = current_date where id_advreport = %1").arg(newer));
    row(QStringLiteral("Новый"), 0, 0, -newer, false);
    auto* list = new AdvReportListWindow;
    list->dbConnection = first.get();
    list->reopenList();
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->currentReportId(), newer) << "newest first";

    // "Редактировать" opens the wizard on the current report.
    QString seen;
    // The timer is set before the click because the wizard runs its own event loop and the click
    // returns after it is closed. If no wizard opens, seen stays empty and the comparison fails.
    QTimer::singleShot(0, [&] {
        if (AdvReportWizardDialog::instance()) {
            seen = AdvReportWizardDialog::instance()->findChild<QLineEdit*>(QStringLiteral("edName"))->text() + QLatin1Char('|')
                   + QString::number(AdvReportWizardDialog::instance()->openReportId);
            AdvReportWizardDialog::instance()->close();
        }
    });
    list->btnReportClick();
    EXPECT_EQ(seen, QStringLiteral("Новый|%1").arg(newer));

    dialogs.queueResult(Answer::No);
    list->tbDeleteClick();
    EXPECT_EQ(list->rowCount(), 2);
    dialogs.queueResult(Answer::Yes);
    list->tbDeleteClick();
    EXPECT_EQ(list->rowCount(), 1);
    // Deleting marks the report and keeps its row in AdvReport, but removes its MENU_ITEM row.
    EXPECT_EQ(scalar(QStringLiteral("select \"delete\" from AdvReport where id_advreport = %1").arg(newer)).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from MENU_ITEM where id = %1").arg(-newer)).toInt(), 0);
    // The older report still exists but has no menu row, so the menu is empty even for user 1.
    EXPECT_EQ(shown(advreport::loadReportMenu(*first, 1)), QStringList());
    list->close();
}
