// The rights windows of one role: menu and folder trees, pages and edit
// time, columns, reports, further and module switches.
#include "tests/admin/AdminFixture.h"

#include "admin/FurtherRightsDialog.h"
#include "admin/MenuRightsDialog.h"
#include "admin/RolesDialog.h"
#include "admin/FolderTreeEditRightsDialog.h"
#include "admin/ColumnRightsDialog.h"
#include "admin/ReportRightsDialog.h"
#include "admin/FolderRightsDialog.h"
#include "admin/PageRightsDialog.h"
#include "platform/db/Query.h"
#include "platform/widgets/TreeList.h"
#include "shell/MainMenu.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>

namespace {

// Drives the rights windows against a real database: each test plants rows with SQL, opens a
// window on the shared main window, sets ticks, saves through the window's own handler and reads
// the tables or the running menus back. The fixture keeps a RolesDialog standing on a freshly
// created role, and a rights window opened without a choice starts on the editor's role. Choosing
// another role in a window moves the editor too, so a test that has looked at role 1 must locate
// its own role again before it opens the next window for it.
class RightsTest : public AdminTest {
protected:
    // The base class goes first because createRole and the editor need the connection and the main
    // window. A failed ASSERT here is fatal, so the test body is skipped instead of running on the
    // wrong role.
    void SetUp() override
    {
        AdminTest::SetUp();
        role = createRole(QStringLiteral("Менеджеры"));
        editor = std::make_unique<RolesDialog>(main.get());
        editor->openRoles();
        ASSERT_TRUE(editor->locateRole(role));
    }
    // The editor was built on a raw pointer to the main window, so it is destroyed before the base
    // class takes its own state down. Resetting an editor that a test has already released does
    // nothing.
    void TearDown() override
    {
        editor.reset();
        AdminTest::TearDown();
    }
    // The column is the one that holds the row's key: 2 for menu ids, 4 for folder ids. The result
    // is nullptr when no row has the key, so callers that chain a call onto it rely on the row
    // being there.
    QTreeWidgetItem* node(TreeList* tree, int column, const QString& key) { return tree->findNode(column, key); }
    int role = 0;
    std::unique_ptr<RolesDialog> editor;
};

} // namespace

TEST_F(RightsTest, ChecksCarryThroughTheTrees)
{
    conn.exec(QStringLiteral("delete from tMenuRole where id_role = %1").arg(role));
    conn.exec(QStringLiteral("update tMenu set visible = 0 where id = 6"));
    // The role holds a right to the hidden row 6, which the window cannot show. The save further
    // down must keep that right although no tick stands for it.
    conn.exec(QStringLiteral("insert into tMenuRole (id_role, id_menu) values (%1, 6)").arg(role));
    MenuRightsDialog menu(main.get());
    menu.prepareOnShow();
    EXPECT_EQ(menu.roleId(), role) << "opens on the roles editor's role";
    EXPECT_EQ(node(menu.tvMenu, 2, QStringLiteral("6")), nullptr) << "a hidden menu row is never listed";
    // The cases run one after another on the same window, each starting from the ticks the last
    // one left. Ticking 5 brings in 1 and 3, clearing 1 empties all three, and ticking 3 then
    // brings back both 1 and 5, so a tick carries both up and down.
    const struct {
        QString id;
        bool tick;
        QStringList ticked;   // menu ids ticked afterwards among 1, 3, 5
    } cases[] = {
        {QStringLiteral("5"), true, {"1", "3", "5"}},
        {QStringLiteral("1"), false, {}},
        {QStringLiteral("3"), true, {"1", "3", "5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        QTreeWidgetItem* n = node(menu.tvMenu, 2, c.id);
        ASSERT_NE(n, nullptr);
        // The ticks are read straight after this call with no event loop in between, so the window
        // has to carry the change through the tree while setCheckState is still running.
        n->setCheckState(1, c.tick ? Qt::Checked : Qt::Unchecked);
        QStringList ticked;
        // Collecting in the fixed order 1, 3, 5 lets the list be compared directly with the
        // expected one. A missing row counts as not ticked.
        for (const char* id : {"1", "3", "5"})
            if (QTreeWidgetItem* m = node(menu.tvMenu, 2, QString::fromLatin1(id));
                m && m->checkState(1) == Qt::Checked)
                ticked << QString::fromLatin1(id);
        EXPECT_EQ(ticked, c.ticked);
    }
    menu.bbSaveClick();
    // 1, 3 and 5 come from the last case above, while 6 is the hidden right that the save had to
    // leave in place.
    EXPECT_EQ(column(QStringLiteral("select id_menu from tMenuRole where id_role = %1 and id_menu in (1, 3, 5, 6) "
                                    "order by id_menu")
                         .arg(role)),
              (QStringList{"1", "3", "5", "6"}));
    // Groups the role's rows by menu and takes the largest group. The answer 1 means no menu is
    // stored twice; if the save had added 6 again beside the kept row, this would give 2.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tMenuRole where id_role = %1 group by id_menu "
                                    "order by count(*) desc limit 1")
                         .arg(role))
                  .toInt(),
              1);

    // Folders: read only is ticked for one folder alone; a denied folder
    // denies those below it.
    const int rootId = scalar(QStringLiteral("select min(id_tree) from tree where id_parent = 0")).toInt();
    // Builds the chain root, A, B, so there is a folder both above and below A. The returning
    // clause lets one scalar call insert the row and hand back its id.
    const int a =
        scalar(QStringLiteral("insert into tree (name, id_parent) values ('A', %1) returning id_tree").arg(rootId))
            .toInt();
    const int b =
        scalar(QStringLiteral("insert into tree (name, id_parent) values ('B', %1) returning id_tree").arg(a)).toInt();
    FolderRightsDialog folders(main.get());
    folders.openRoles();
    // In this tree column 1 carries the tick for access, column 2 the tick for read only and
    // column 4 the folder id.
    QTreeWidgetItem* root = node(folders.tvTree, 4, QString::number(rootId));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), baseName) << "the top folder carries the database's name without CRM";
    node(folders.tvTree, 4, QString::number(b))->setCheckState(2, Qt::Checked);
    for (int id : {rootId, a})
        EXPECT_EQ(node(folders.tvTree, 4, QString::number(id))->checkState(2), Qt::Unchecked);
    EXPECT_EQ(node(folders.tvTree, 4, QString::number(b))->checkState(2), Qt::Checked);
    // Denying A takes access from B below it but leaves B's read-only tick alone, which is why B
    // is stored as 01 and not 00.
    node(folders.tvTree, 4, QString::number(a))->setCheckState(1, Qt::Unchecked);
    EXPECT_EQ(node(folders.tvTree, 4, QString::number(b))->checkState(1), Qt::Unchecked);
    folders.bbSaveClick();
    // Each string is the folder id, a colon, then Den and ReadOnly. Den is 1 for an allowed
    // folder: the root gives 10, the denied A gives 00, and B, denied through A but still read
    // only, gives 01.
    EXPECT_EQ(column(QStringLiteral("select id_tree || ':' || Den || ReadOnly from tTreeDen where id_role = %1 and "
                                    "id_tree in (%2, %3, %4) order by id_tree")
                         .arg(role)
                         .arg(rootId)
                         .arg(a)
                         .arg(b)),
              (QStringList{QStringLiteral("%1:10").arg(rootId), QStringLiteral("%1:00").arg(a),
                           QStringLiteral("%1:01").arg(b)}));

    // Role 1 sees and changes every folder: the window says so and offers no
    // tick it could not store; another role's ticks are offered again.
    conn.exec(QStringLiteral("update tTreeDen set ReadOnly = 1 where id_role = 1 and id_tree = %1").arg(b));
    FolderRightsDialog admin(main.get());
    admin.openRoles();
    admin.chooseRole(1);
    // isHidden looks at the label's own hidden flag, so it answers correctly even when the window
    // is not on screen; isVisible would also need every parent to be shown.
    EXPECT_FALSE(admin.lblAllFolders->isHidden());
    EXPECT_EQ(admin.lblAllFolders->text(),
              QStringLiteral("Администраторы видят и изменяют все ветви дерева: права этой группы не настраиваются."));
    for (QTreeWidgetItem* n : admin.tvTree->nodesInTreeOrder()) {
        SCOPED_TRACE(n->text(0).toStdString());
        EXPECT_FALSE(n->flags() & Qt::ItemIsUserCheckable);
        EXPECT_EQ(n->checkState(1), Qt::Checked);
        // Holds for B as well, even where the update above has set ReadOnly to 1 for role 1: the
        // stored value must not reach the tick.
        EXPECT_EQ(n->checkState(2), Qt::Unchecked);
    }
    EXPECT_EQ(editor->currentRole(), 1) << "the editor follows the window";
    admin.chooseRole(role);
    EXPECT_TRUE(admin.lblAllFolders->isHidden());
    EXPECT_TRUE(node(admin.tvTree, 4, QString::number(b))->flags() & Qt::ItemIsUserCheckable);
}

TEST_F(RightsTest, TreesShowPicturesAndWholeNames)
{
    const int rootId = scalar(QStringLiteral("select min(id_tree) from tree where id_parent = 0")).toInt();
    const int a =
        scalar(QStringLiteral("insert into tree (name, id_parent) values ('A', %1) returning id_tree").arg(rootId))
            .toInt();
    scalar(QStringLiteral("insert into tree (name, id_parent) values ('B', %1) returning id_tree").arg(a));
    MenuRightsDialog menu(main.get());
    menu.prepareOnShow();
    FolderRightsDialog folders(main.get());
    folders.openRoles();
    // QIcon has no comparison operator, so both sides are drawn at 16 by 16 and compared as
    // images.
    const auto picture = [](QTreeWidgetItem* n) { return n->icon(0).pixmap(16, 16).toImage(); };
    const auto styled = [&](QStyle::StandardPixmap p) { return main->style()->standardIcon(p).pixmap(16, 16).toImage(); };
    // If the current style drew open and closed folders alike, the checks below could not tell a
    // change of picture, so the test stops here.
    ASSERT_NE(styled(QStyle::SP_DirOpenIcon), styled(QStyle::SP_DirClosedIcon));
    for (TreeList* tree : {menu.tvMenu, folders.tvTree}) {
        SCOPED_TRACE(tree->objectName().toStdString());
        QTreeWidgetItem* folder = nullptr;
        QTreeWidgetItem* leaf = nullptr;
        for (QTreeWidgetItem* n : tree->nodesInTreeOrder()) {
            // Takes the first node with children and the first without, in tree order. Nesting B
            // under A ensures that the folder tree has both kinds.
            if (!folder && n->childCount() > 0)
                folder = n;
            if (!leaf && n->childCount() == 0)
                leaf = n;
        }
        ASSERT_TRUE(folder && leaf);
        EXPECT_EQ(picture(folder), styled(QStyle::SP_DirOpenIcon)) << "loaded expanded";
        // Folding and unfolding must each change the picture at once, not just when the tree is
        // loaded.
        folder->setExpanded(false);
        EXPECT_EQ(picture(folder), styled(QStyle::SP_DirClosedIcon));
        folder->setExpanded(true);
        EXPECT_EQ(picture(folder), styled(QStyle::SP_DirOpenIcon));
        EXPECT_EQ(picture(leaf), styled(QStyle::SP_FileIcon));
        int widest = 0;
        for (QTreeWidgetItem* n : tree->nodesInTreeOrder()) {
            int depth = 0;
            for (QTreeWidgetItem* p = n->parent(); p; p = p->parent())
                ++depth;
            // The least width a name needs: one indent per level, counting the top one, plus the
            // text. At depth 2 with an indent of 20 and a text 50 wide that is 3 * 20 + 50 = 110.
            // The icon is not counted, so this is a lower bound.
            widest = qMax(widest, (depth + 1) * tree->indentation() + tree->fontMetrics().horizontalAdvance(n->text(0)));
        }
        EXPECT_GE(tree->columnWidth(0), widest) << "no name is cut off";
    }
}

TEST_F(RightsTest, PagesColumnsAndReports)
{
    conn.exec(
        QStringLiteral("insert into PageName (name, NameRus, DeletePages) values ('PageForCont1', 'Договоры', 0)"));
    // Picks up the id of the row just inserted, which holds as long as ids grow and nothing else
    // writes to the table meanwhile.
    const int page = scalar(QStringLiteral("select max(id) from PageName")).toInt();
    PageRightsDialog pages(main.get());
    pages.prepareOnShow();
    // The history page has the fixed id -1. That is a key to look up; the row number returned must
    // be 0 or more, as the next checks demand.
    const int history = pages.qryPages->rowOf(QStringLiteral("id"), -1);
    const int contracts = pages.qryPages->rowOf(QStringLiteral("id"), page);
    ASSERT_GE(history, 0);
    ASSERT_GE(contracts, 0);
    pages.togglePage(history, QStringLiteral("TYPE"));                            // clearing the history is not kept
    pages.togglePage(contracts, QStringLiteral("OnlyRead"));                      // ticks "Разрешить" too
    pages.qryPages->setChecked(contracts, QStringLiteral("WithoutTime"), true);   // not shown: stored 0
    EXPECT_TRUE(pages.qryPages->checked(contracts, QStringLiteral("TYPE")));
    pages.bbSaveClick();
    // Each string is the page id, then OnlyRead and WithoutTime. History stays as -1:00 although
    // its tick was toggled, and the contracts page gives 10: read only is kept, and the
    // WithoutTime set behind the window's back is stored as 0.
    EXPECT_EQ(
        column(QStringLiteral("select id_page || ':' || OnlyRead || WithoutTime from tUserPage where id_role = %1 "
                              "order by id_page")
                   .arg(role)),
        (QStringList{QStringLiteral("-1:00"), QStringLiteral("%1:10").arg(page)}));

    // Role 1 is saved allowed, writable and counted in time.
    PageRightsDialog admin(main.get());
    admin.prepareOnShow();
    admin.chooseRole(1);
    // Sets every page to the opposite of what role 1 must have, so the rows read below can be
    // right only if the save overrides the ticks.
    for (int r = 0; r < admin.qryPages->rowCount(); ++r) {
        admin.qryPages->setChecked(r, QStringLiteral("TYPE"), false);
        admin.qryPages->setChecked(r, QStringLiteral("OnlyRead"), true);
    }
    admin.bbSaveClick();
    EXPECT_EQ(column(QStringLiteral("select id_page || ':' || OnlyRead || WithoutTime from tUserPage where id_role = 1 "
                                    "and id_page in (-1, %1) order by id_page")
                         .arg(page)),
              (QStringList{QStringLiteral("-1:00"), QStringLiteral("%1:00").arg(page)}));

    // Columns: clearing "Разрешить" of a field to be filled drops the row, rule and all.
    conn.exec(QStringLiteral("insert into Field_Name (Field, Field_Name) values ('Phone', 'Телефон')"));
    const int field = scalar(QStringLiteral("select max(id) from Field_Name")).toInt();
    conn.exec(QStringLiteral("insert into tColumnRole (id_role, id_column, OnlyRead, ControlExit, StopExit) "
                             "values (%1, %2, 0, 1, 1)")
                  .arg(role)
                  .arg(field));
    // The page window above was switched to role 1, so the editor is put back before the next
    // window takes its role from it.
    ASSERT_TRUE(editor->locateRole(role));
    ColumnRightsDialog columns(main.get());
    columns.openRoles();
    const int row = columns.qryColumns->rowOf(QStringLiteral("id"), field);
    ASSERT_GE(row, 0);
    // Both rules start at 1. Clearing ControlExit takes StopExit with it, and ticking StopExit
    // brings ControlExit back, so the field carries both rules again when its TYPE tick is cleared
    // and the whole row has to go.
    columns.toggleCell(row, QStringLiteral("ControlExit"));
    EXPECT_FALSE(columns.qryColumns->checked(row, QStringLiteral("StopExit")));
    columns.toggleCell(row, QStringLiteral("StopExit"));
    EXPECT_TRUE(columns.qryColumns->checked(row, QStringLiteral("ControlExit")));
    columns.toggleCell(row, QStringLiteral("TYPE"));
    columns.bbSaveClick();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tColumnRole where id_role = %1 and id_column = %2")
                         .arg(role)
                         .arg(field))
                  .toInt(),
              0);
    ColumnRightsDialog adminColumns(main.get());
    adminColumns.openRoles();
    adminColumns.chooseRole(1);
    // The test inserted a column row for its own role only, yet role 1 must show the field as
    // allowed.
    EXPECT_TRUE(adminColumns.qryColumns->checked(adminColumns.qryColumns->rowOf(QStringLiteral("id"), field),
                                                 QStringLiteral("TYPE")));

    // Reports: a right round-trips; simple-report rows come back unchanged.
    conn.exec(QStringLiteral("insert into AdvReport (name, \"delete\") values ('Продажи', 0), ('Старый', 1)"));
    conn.exec(QStringLiteral("insert into REPORT_NAME (name, flagdelete) values ('Простой', 0)"));
    const int simple = scalar(QStringLiteral("select max(id_report) from REPORT_NAME")).toInt();
    conn.exec(QStringLiteral("insert into tReportRole (id_report, id_role) values (%1, %2)").arg(simple).arg(role));
    ASSERT_TRUE(editor->locateRole(role));
    ReportRightsDialog reports(main.get());
    reports.openRoles();
    // Two reports were inserted, but the one with delete set to 1 is not listed, which leaves row
    // 0 as the one to tick.
    ASSERT_EQ(reports.qryAdvReport->rowCount(), 1);
    reports.qryAdvReport->setChecked(0, QStringLiteral("Type"), true);
    reports.bbSaveClick();
    // A second window has to load the tick from the database, so this proves the save and not just
    // the first window's memory.
    ReportRightsDialog again(main.get());
    again.openRoles();
    EXPECT_TRUE(again.qryAdvReport->checked(0, QStringLiteral("Type")));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tAdvReportRole where id_role = %1").arg(role)).toInt(), 1);
    EXPECT_EQ(column(QStringLiteral("select id_report from tReportRole where id_role = %1").arg(role)),
              QStringList{QString::number(simple)});
}

TEST_F(RightsTest, EditTimeLimits)
{
    const int other = createUser(QStringLiteral("other"));
    // The limit now in force, set to 7 so that any change by a save is visible. It is not reset
    // between the cases, so user 1, whose save changes it, has to come last.
    timeReadOnly = 7;
    const struct {
        int user;
        QString typed;
        int stored;
        int running;
    } cases[] = {
        {other, QStringLiteral("-5"), -1, 7},
        {other, QStringLiteral("0"), -1, 7},
        {other, QStringLiteral("5"), 5, 7},
        {1, QStringLiteral("12"), 12, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        PageRightsDialog w(main.get());
        w.prepareOnShow();
        w.rbTime->setChecked(true);
        // The user is found by id and not by position. An id missing from the list would give -1,
        // which clears the choice.
        w.cbUser->setCurrentIndex(w.cbUser->findData(c.user));
        w.loadUser();
        w.rbMinutes->setChecked(true);
        w.edMinutes->setText(c.typed);
        w.bbSaveClick();
        EXPECT_EQ(
            scalar(QStringLiteral("select TimeReadOnly from tUserTimeReadOnly where id_user = %1").arg(c.user)).toInt(),
            c.stored);
        EXPECT_EQ(timeReadOnly, c.running);
    }
}

TEST_F(RightsTest, FurtherAndModuleSwitches)
{
    conn.exec(QStringLiteral("delete from SCH"));
    // The window must open with no SCH row and without this column. The select after the save
    // names bDateTask, so the column has to be back by then.
    conn.exec(QStringLiteral("alter table SCH drop column if exists bDateTask"));
    conn.exec(QStringLiteral("insert into tRoleTablePanel (id_role, visible, ExcelVisible, UserMicroVisible, "
                             "AddInfoReadOnly, HideGuidesPanel) values (%1, 0, 1, 0, 1, null)")
                  .arg(role));
    FurtherRightsDialog w(main.get());
    w.prepareOnShow();
    // With SCH empty these ticks are the window's defaults: cbSch and cbProject on, cbAdv off.
    EXPECT_TRUE(w.cbSch->isChecked());
    EXPECT_FALSE(w.cbAdv->isChecked());
    EXPECT_TRUE(w.cbProject->isChecked());
    // This box and cbGuides show the reverse of their columns: AddInfoReadOnly 1 leaves cbAddInfo
    // clear, and a null HideGuidesPanel counts as 0 and leaves cbGuides ticked.
    EXPECT_FALSE(w.cbAddInfo->isChecked());
    EXPECT_TRUE(w.cbGuides->isChecked());
    EXPECT_FALSE(w.cbVisible->isChecked());
    // The outer spaces must be trimmed and the apostrophe must reach the table as typed, without
    // ending an SQL string early.
    w.edPhone->setText(QStringLiteral(" O'Phone "));
    w.bbSaveClick();
    // The coalesce would turn a null bDateTask into 9, so the 0 in the sixth place shows that a
    // real value was stored.
    EXPECT_EQ(column(QStringLiteral("select concat_ws(',', id, CheckedSch, CheckedAdv, CheckedProject, CheckedTree, "
                                    "coalesce(bDateTask, 9), PhoneName) from SCH")),
              QStringList{"1,1,0,1,0,0,O'Phone"});
    // concat_ws skips nulls, so four values also prove that no column is null: HideGuidesPanel,
    // planted as null, comes back as 0.
    EXPECT_EQ(column(QStringLiteral("select concat_ws(',', visible, AddInfoReadOnly, HideGuidesPanel, AdditionalMenu) "
                                    "from tRoleTablePanel where id_role = %1")
                         .arg(role)),
              QStringList{"0,1,0,1"});

    // Role 1 always gets every right.
    FurtherRightsDialog admin(main.get());
    admin.prepareOnShow();
    admin.chooseRole(1);
    EXPECT_TRUE(admin.cbVisible->isChecked());
    // Both ticks are set against role 1's full rights: visible is cleared and InvisiblePay is set.
    // The save must still write 1 and 0 for them.
    admin.cbVisible->setChecked(false);
    admin.cbInvisiblePay->setChecked(true);
    admin.bbSaveClick();
    EXPECT_EQ(column(QStringLiteral("select concat_ws(',', visible, ExcelVisible, InvisiblePay, AdditionalMenu) "
                                    "from tRoleTablePanel where id_role = 1")),
              QStringList{"1,1,0,1"});

    // A save the server refuses half-way keeps the previous rows.
    FurtherRightsDialog bad(main.get());
    bad.prepareOnShow();
    bad.cbVisible->setChecked(true);
    // 300 characters are more than the PhoneName column takes, so the server itself refuses the
    // save.
    bad.edPhone->setText(QString(300, QLatin1Char('x')));
    EXPECT_THROW(bad.saveRole(), db::DbError);
    // One row with the old phone means that the failed save was undone as a whole, including any
    // change to SCH made before the error.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from SCH")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select PhoneName from SCH")).toString(), QStringLiteral("O'Phone"));
    EXPECT_EQ(scalar(QStringLiteral("select visible from tRoleTablePanel where id_role = %1").arg(role)).toInt(), 0);
}

TEST_F(RightsTest, ClearingTheWorkflowHidesItsItemsAtOnce)
{
    conn.exec(QStringLiteral("delete from SCH"));
    conn.exec(QStringLiteral(
        "insert into SCH (id, CheckedSch, CheckedAdv, CheckedProject, CheckedTree) values (1, 1, 0, 1, 0)"));
    main->prepareOnShow();
    QAction* tasks = main->menuItem(QStringLiteral("mmMyCondition"));
    // Checked before the change, so that the item being hidden later can be put down to the save.
    ASSERT_TRUE(tasks->isVisible()) << "user 1 may use the workflow items";
    FurtherRightsDialog w(main.get());
    w.prepareOnShow();
    w.cbSch->setChecked(false);
    w.bbSaveClick();
    // The main window is not prepared again after the save, so the save itself has to refresh
    // these items.
    for (const char* item : {"pmKT", "mmMyCondition", "mmTaskCondition", "mmListsCondition"})
        EXPECT_FALSE(main->menuItem(QString::fromLatin1(item))->isVisible()) << item;
}

TEST_F(RightsTest, EditingTheTreeFollowsTheRight)
{
    conn.exec(QStringLiteral("delete from tUserTree"));
    FolderTreeEditRightsDialog w(main.get());
    w.prepareOnShow();
    // The table was emptied above, so opening the window must have added one row for each role,
    // with editing off.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tUserTree where Edit_Tree = 0")).toInt(),
              scalar(QStringLiteral("select count(*) from tRole")).toInt());
    const int row = w.qryTree->rowOf(QStringLiteral("id_role"), 1);
    w.qryTree->setChecked(row, QStringLiteral("edit_tree"), true);
    w.bbApplyClick();
    EXPECT_EQ(scalar(QStringLiteral("select Edit_Tree from tUserTree where id_role = 1")).toInt(), 1);
    // The tree's context menu must be switched over by the apply itself, with no new login.
    EXPECT_EQ(main->leftTreeListPopup, main->pmLeftTree);
}

TEST_F(RightsTest, AMemberLogsInToTheRightsOfHisRole)
{
    const int member = createUser(QStringLiteral("member"), QStringLiteral("m-pw"));
    conn.exec(QStringLiteral("insert into tUserRole (id_user, id_role) values (%1, %2)").arg(member).arg(role));
    const int rootId = scalar(QStringLiteral("select min(id_tree) from tree where id_parent = 0")).toInt();
    const int open = scalar(QStringLiteral("insert into tree (name, id_parent) values ('Открытая', %1) returning id_tree")
                                .arg(rootId)).toInt();
    scalar(QStringLiteral("insert into tree (name, id_parent) values ('Закрытая', %1) returning id_tree").arg(rootId));

    // Two menu items: "Новый фильтр" ticks its menu "Фильтры" too.
    {
        MenuRightsDialog menu(main.get());
        menu.prepareOnShow();
        // Clears every item first, so that the member's rights come from the one tick that follows
        // and from what it carries along.
        for (QTreeWidgetItem* n : menu.tvMenu->nodesInTreeOrder())
            n->setCheckState(1, Qt::Unchecked);
        node(menu.tvMenu, 2, QStringLiteral("12"))->setCheckState(1, Qt::Checked);
        menu.bbSaveClick();
    }
    // One folder.
    {
        FolderRightsDialog folders(main.get());
        folders.openRoles();
        for (QTreeWidgetItem* n : folders.tvTree->nodesInTreeOrder())
            n->setCheckState(1, Qt::Unchecked);
        node(folders.tvTree, 4, QString::number(open))->setCheckState(1, Qt::Checked);
        folders.bbSaveClick();
    }
    // The editor is closed before the login changes, so from here on the rights come from the
    // database for the member alone.
    editor.reset();

    loginAs(member, QStringLiteral("m-pw"));
    main->prepareOnShow();
    QStringList items;
    // Walks with iterators because both the item's name and its action are needed; only the names
    // of visible items are kept.
    for (auto it = main->mainMenu->items().cbegin(); it != main->mainMenu->items().cend(); ++it)
        if (it.value()->isVisible())
            items << it.key();
    EXPECT_TRUE(items.contains(QStringLiteral("miFilters")));
    EXPECT_TRUE(items.contains(QStringLiteral("mmNewFilter")));
    EXPECT_FALSE(items.contains(QStringLiteral("miBK")));
    EXPECT_FALSE(items.contains(QStringLiteral("miUserAndPwd")));
    // The folder tree as the login builds it: the closed folder cannot be opened.
    main->treeRightsTopUp();
    main->procCreateTree(0, nullptr);
    QStringList folders;
    // Column 1 holds the folder's name and column 2 is 1 for a folder that may be opened. A closed
    // folder may still stand in the tree, so the check is on this mark and not on the folder being
    // absent.
    for (QTreeWidgetItem* n : main->leftTreeList->nodesInTreeOrder())
        if (n->text(2) == QLatin1String("1"))
            folders << n->text(1);
    EXPECT_TRUE(folders.contains(QStringLiteral("Открытая"))) << folders.join(',').toStdString();
    EXPECT_FALSE(folders.contains(QStringLiteral("Закрытая"))) << folders.join(',').toStdString();
}

TEST_F(RightsTest, AnAdministratorsOrdinaryLoginSavesRights)
{
    const int admin = createUser(QStringLiteral("admin2"), QStringLiteral("a-pw"));
    conn.exec(QStringLiteral("insert into tUserRole (id_user, id_role) values (%1, 1)").arg(admin));
    // The editor from SetUp stays open across this login, so the windows below still start on the
    // test's role while their saves run under the new user.
    loginAs(admin, QStringLiteral("a-pw"));
    MenuRightsDialog menu(main.get());
    menu.prepareOnShow();
    node(menu.tvMenu, 2, QStringLiteral("5"))->setCheckState(1, Qt::Checked);
    menu.bbSaveClick();
    FolderRightsDialog folders(main.get());
    folders.openRoles();
    // Saved without any edit, like most windows below: the point is that this login gets through
    // each window's load and save.
    folders.bbSaveClick();
    PageRightsDialog pages(main.get());
    pages.prepareOnShow();
    pages.bbSaveClick();
    ColumnRightsDialog columns(main.get());
    columns.openRoles();
    columns.bbSaveClick();
    ReportRightsDialog reports(main.get());
    reports.openRoles();
    reports.bbSaveClick();
    FurtherRightsDialog further(main.get());
    further.prepareOnShow();
    further.bbSaveClick();
    FolderTreeEditRightsDialog tree(main.get());
    tree.prepareOnShow();
    tree.bbApplyClick();
    // Only 5 was ticked; 1 and 3 came with it. The list is exact, so the new role must not bring
    // menu rights of its own.
    EXPECT_EQ(column(QStringLiteral("select id_menu from tMenuRole where id_role = %1 order by id_menu").arg(role)),
              (QStringList{"1", "3", "5"}));
    EXPECT_EQ(scalar(QStringLiteral("select AdditionalMenu from tRoleTablePanel where id_role = %1").arg(role)).toInt(), 1);
}
