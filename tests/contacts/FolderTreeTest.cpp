/*
 * Checks the folder tree of the main window: the rights and counts it shows, and the commands that
 * add, rename, delete and move folders or take dropped contacts. Tests prepare rows in the
 * database, build the tree with refreshTree or by starting the window as another user, and then
 * act on the focused folder, which choose sets. A refused add, rename or delete shows a message
 * and throws EAbort, while a refused move or drop returns quietly and leaves the tables as they
 * were. Results are checked both in the tree's nodes and in the tables.
 */
#include "tests/contacts/WorkspaceFixture.h"

#include "platform/db/Query.h"
#include "shell/Abort.h"

#include <QAction>
#include <QToolBar>

using FolderTree = WorkspaceTest;

namespace {
// One folder with the rights of two roles and the result the tree must show. A -1 makes the test
// write no rights row for that role, which differs from a row with 0.
struct RightsCase {
    const char* what;
    int den2, ro2;          // role 2's row (-1: none)
    int den3, ro3;          // role 3's row (-1: none)
    const char* den;        // effective values shown in the tree
    const char* readOnly;
    int image;
};
} // namespace

// The rights of all the user's roles together decide: one closing role
// closes the folder, one role without the read-only mark makes it writable,
// a role without a row gets a closed one.
TEST_F(FolderTree, EffectiveRightsOverTheUsersRoles)
{
    // For a user with both roles, each effective value is the lower of the two, and a missing row
    // counts as closed. With read-only marks 1 and 0 the result is 0, so the folder is writable;
    // with 1 and 1 it is read-only. The image is 8 for closed, 9 for read-only and 1 for a
    // writable leaf.
    const RightsCase cases[] = {
        {"both open", 1, 0, 1, 0, "1", "0", 1},
        {"one role closes", 1, 0, 0, 0, "0", "0", 8},
        {"read-only for one role only", 1, 1, 1, 0, "1", "0", 1},
        {"read-only for both", 1, 1, 1, 1, "1", "1", 9},
        {"no row for one role", 1, 0, -1, -1, "0", "0", 8},
    };
    const int user = addUser(QStringLiteral("клерк"), {2, 3});
    QList<int> folders;
    for (const RightsCase& c : cases) {
        const int f = addFolder(QString::fromUtf8(c.what));
        if (c.den2 >= 0)
            setRight(f, 2, c.den2, c.ro2);
        if (c.den3 >= 0)
            setRight(f, 3, c.den3, c.ro3);
        folders << f;
    }
    // The top folder needs open rows for both roles as well; by the rule under test, it would
    // otherwise be closed to this user.
    setRight(1, 2, 1, 0);
    setRight(1, 3, 1, 0);
    // Starts the window as the clerk only after all rights are written, so the tree is built from
    // the finished table.
    startAs(user);
    for (int i = 0; i < folders.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        QTreeWidgetItem* n = node(folders[i]);
        // Stops the test before the null node would be used below.
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->text(2), QString::fromLatin1(cases[i].den));
        EXPECT_EQ(n->text(3), QString::fromLatin1(cases[i].readOnly));
        EXPECT_EQ(main->leftTreeListGetImageIndex(n), cases[i].image);
    }
    // Focusing a closed folder empties the grid and hides the tree's tools.
    const int closed = folders[1];
    // The closed folder holds a contact, so an empty grid can only come from the rights. The open
    // folder is chosen first to make the grid change state.
    addContact(closed);
    choose(folders[0]);
    choose(closed);
    EXPECT_FALSE(main->gridOpen());
    EXPECT_TRUE(main->leftToolBar->isHidden());
    EXPECT_FALSE(main->tbMainGrid->isEnabled());
}

// Contacts are put in the leaves only. The parent must show 3 + 4 = 7, and so must the top level,
// while the folder without contacts shows 0 and not an empty text.
TEST_F(FolderTree, CountsAddUpAndTheTopLevelShowsTheDatabaseName)
{
    const int parent = addFolder(QStringLiteral("Регионы"));
    const int a = addFolder(QStringLiteral("Север"), parent);
    const int b = addFolder(QStringLiteral("Юг"), parent);
    const int empty = addFolder(QStringLiteral("Пусто"));
    for (int i = 0; i < 3; ++i)
        addContact(a);
    for (int i = 0; i < 4; ++i)
        addContact(b);
    // The stored name of the top folder is made to differ from the database name, so the check
    // below can tell which of the two the tree shows.
    run(QStringLiteral("update tree set name = 'Контакты' where id_tree = 1"));
    main->refreshTree();
    EXPECT_EQ(node(parent)->text(4), QStringLiteral("7"));
    EXPECT_EQ(node(1)->text(4), QStringLiteral("7"));
    EXPECT_EQ(node(empty)->text(4), QStringLiteral("0"));
    EXPECT_EQ(node(1)->text(1), baseName);
    // A folder with sub-folders has its own pair of images, 3 when expanded and 0 when collapsed.
    EXPECT_EQ(main->leftTreeListGetImageIndex(node(parent)), node(parent)->isExpanded() ? 3 : 0);

    // A refresh of the grid brings the new number of rows into the counts.
    choose(a);
    db::Connection other;
    other.open(params);
    other.exec(QStringLiteral("insert into Contacts default values"));
    other.exec(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) "
                              "select %1, max(id_contacts) from Contacts").arg(a));
    // Only the grid is refreshed, not the tree. The one new row has to raise the chosen folder
    // from 3 to 4 and its parent from 7 to 8.
    main->tbRefreshGridClick();
    EXPECT_EQ(node(a)->text(4), QStringLiteral("4"));
    EXPECT_EQ(node(parent)->text(4), QStringLiteral("8"));
}

TEST_F(FolderTree, FolderCommandsKeepTheirRules)
{
    const int parent = addFolder(QStringLiteral("Клиенты"));
    const int leaf = addFolder(QStringLiteral("Москва"), parent);
    const int full = addFolder(QStringLiteral("С контактами"));
    addContact(full);
    main->refreshTree();

    // A folder with contacts takes no sub-folders.
    choose(full);
    EXPECT_THROW(main->addTreeFolder(), EAbort);
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Эта ветка содержит записи, заведение подветки невозможно."));

    // Names are stored as typed, quotes and all, and the new folder is focused.
    choose(leaf);
    // The name contains a quote and SQL text. It can come back unchanged only if it is handled as
    // a value and never as part of a statement.
    const QString name = QStringLiteral("O'Hara'); delete from tree; --");
    // The answer has to be queued before the command runs, because the command asks for the name
    // while it is running.
    dialogs.queueInput(name);
    main->addTreeFolder();
    const int added = scalar(QStringLiteral("select max(id_tree) from tree")).toInt();
    EXPECT_EQ(scalar(QStringLiteral("select name from tree where id_tree = %1").arg(added)).toString(), name);
    EXPECT_EQ(main->focusedFolder(), node(added));
    EXPECT_EQ(node(added)->parent(), node(leaf));
    // The new folder comes with an open rights row; without one it would be closed, as a missing
    // row counts as no access.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tTreeDen where id_tree = %1 and Den = 1").arg(added)).toInt(), 1);

    // editTree works on the focused folder, which is the new one because addTreeFolder left the
    // focus there.
    dialogs.queueInput(QStringLiteral("Новое ' имя"));
    main->editTree();
    EXPECT_EQ(scalar(QStringLiteral("select name from tree where id_tree = %1").arg(added)).toString(),
              QStringLiteral("Новое ' имя"));
    EXPECT_EQ(main->focusedFolder(), node(added));

    // The top level keeps the database's name and stays.
    choose(1);
    EXPECT_THROW(main->editTree(), EAbort);
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Наименование базы не изменяется."));
    EXPECT_THROW(main->deleteTreeNodes(node(1)), EAbort);
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Ветка является корневой. Удаление не произведено."));
    // Here deleteTreeNodes gets its node as an argument, so the focus can stay on the top level
    // during all three refusals.
    EXPECT_THROW(main->deleteTreeNodes(node(parent)), EAbort);
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Ветка содержит вложенные ветки. Удаление не произведено."));
    EXPECT_THROW(main->deleteTreeNodes(node(full)), EAbort);
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Ветка содержит информацию о контактах. Удаление не произведено."));

    // Deleting focuses the parent.
    main->deleteTreeNodes(node(added));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tree where id_tree = %1").arg(added)).toInt(), 0);
    EXPECT_EQ(main->focusedFolder(), node(leaf));
}

TEST_F(FolderTree, AFolderMovesButNeverUnderItsOwnDescendant)
{
    const int a = addFolder(QStringLiteral("A"));
    const int b = addFolder(QStringLiteral("B"), a);
    const int c = addFolder(QStringLiteral("C"), b);
    const int other = addFolder(QStringLiteral("Other"));
    main->refreshTree();

    choose(c);
    // The argument is the folder that moves and the focused folder is its target. Putting A under
    // C, with C under B and B under A, would form a loop cut off from the top level.
    main->procMoveNodes(node(a));   // under its grandchild
    EXPECT_EQ(scalar(QStringLiteral("select id_parent from tree where id_tree = %1").arg(a)).toInt(), 1);
    EXPECT_EQ(node(a)->parent(), node(1));

    choose(other);
    main->procMoveNodes(node(b));
    EXPECT_EQ(scalar(QStringLiteral("select id_parent from tree where id_tree = %1").arg(b)).toInt(), other);
    EXPECT_EQ(node(b)->parent(), node(other));
    // C moves along without a change to its own row, because its parent is still B.
    EXPECT_EQ(node(c)->parent(), node(b));
    // The focus leaves the target and follows the folder that was moved. Nodes are looked up again
    // by number after each move.
    EXPECT_EQ(main->focusedFolder(), node(b));
}

TEST_F(FolderTree, DroppedContactsMoveIntoTheTargetFolder)
{
    const int from = addFolder(QStringLiteral("Откуда"));
    const int to = addFolder(QStringLiteral("Куда"));
    const int closed = addFolder(QStringLiteral("Закрыта"));
    const int user = addUser(QStringLiteral("оператор"), {2});
    // Role 2 needs open rows for the top level and both working folders; the target that must
    // refuse the drop gets a row with 0.
    for (int f : {1, from, to})
        setRight(f, 2, 1, 0);
    setRight(closed, 2, 0, 0);
    const int x = addContact(from), y = addContact(from), z = addContact(from);
    startAs(user);
    choose(from);

    main->mainDBGridStartDrag();
    // The list is set by hand to x and z, leaving out y to show that only listed contacts move.
    main->draggedContactList = {QString::number(x), QString::number(z)};
    main->leftTreeListDragDrop(node(closed));   // closed: nothing
    main->leftTreeListDragDrop(node(from));     // where they came from: nothing
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from linksTreeContacts where id_tree = %1").arg(from)).toInt(), 3);
    main->leftTreeListDragDrop(node(to));
    main->mainDBGridEndDrag();
    // The ids are joined in rising order, so one text comparison proves that x and z arrived and
    // nothing else did.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(id_contacts::text, ',' order by id_contacts) "
                                    "from linksTreeContacts where id_tree = %1").arg(to)).toString(),
              QStringLiteral("%1,%2").arg(x).arg(z));
    EXPECT_EQ(gridContacts(), QList<qint64>{y});
    // After the drop, the focused folder and the folder shown in the grid differ.
    EXPECT_EQ(main->focusedFolder(), node(to));
    EXPECT_EQ(main->gridRowCount(), 1);   // the grid still shows the folder the drag began in
    EXPECT_FALSE(main->leftTreeListDragOver(node(1), main->mainDBGrid->view()));   // not a leaf
}
