#include "tests/relations/RelationFixture.h"

#include "card/ContactCardWindow.h"
#include "contacts/AdditionalInfoPanel.h"
#include "contacts/ContactLinksDialog.h"
#include "platform/db/Query.h"
#include "shell/Abort.h"
#include "shell/MainMenu.h"
#include "tests/card/StatementCounter.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <QImage>
#include <QSplitter>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {
const QString kSelfMove = QStringLiteral("Переносить ветку саму в себя нельзя.");
}

// Grid rows dropped on a node: children in the grid's selection order, the
// last one focused; nothing without a focused node.
TEST_F(RelationTest, DroppedGridRowsBecomeChildrenInSelectionOrder)
{
    QTreeView* view = main->mainDBGrid->view();
    view->selectionModel()->clearSelection();
    for (int c : {contacts[2], contacts[0], contacts[3]}) {
        const int pos = main->mainDBGrid->gridModel()->displayPosition(main->mainGridModel->rowOfContact(c));
        view->selectionModel()->select(main->mainDBGrid->gridModel()->index(pos, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    main->draggedContactList.clear();
    for (int row : main->mainDBGrid->selectedSourceRows())
        main->draggedContactList << QString::number(main->mainGridModel->contactAt(row));
    panel->treeLinks->setCurrentItem(root());
    panel->treeLinksDragDropContacts();

    EXPECT_EQ(childTexts(root()), (QStringList{QStringLiteral("Гамма"), QStringLiteral("Альфа"), QStringLiteral("Дельта")}));
    EXPECT_EQ(panel->treeLinks->currentItem(), root()->child(2));
    EXPECT_TRUE(main->draggedContactList.isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(id_contacts::text, ',' order by id) from contacts_links "
                                    "where id_parent = %1").arg(linkOf(root()))).toString(),
              QStringLiteral("%1,%2,%3").arg(contacts[2]).arg(contacts[0]).arg(contacts[3]));

    // The stored order comes back on the next build.
    panel->createNewLinksTree();
    EXPECT_EQ(childTexts(root()), (QStringList{QStringLiteral("Гамма"), QStringLiteral("Альфа"), QStringLiteral("Дельта")}));

    // Without a focused node the rows are ignored.
    panel->treeLinks->setCurrentItem(nullptr);
    main->draggedContactList = {QString::number(contacts[1])};
    panel->treeLinksDragDropContacts();
    EXPECT_TRUE(main->draggedContactList.isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from contacts_links where id_contacts = %1").arg(contacts[1])).toInt(), 0);
}

// From a database without relation kinds: a drop is refused with the
// reason; the kind added through "..." is chosen and its tree shown at
// once, contacts dropped on it appear at once, and without a chosen naming
// field a node shows the contact's first text field; a contact without a
// name shows its number.
TEST_F(RelationTest, NewKindAndDroppedContactsShowAtOnce)
{
    run(QStringLiteral("delete from Contacts_Lincs_Tree; delete from FieldNameUniqueContacts; delete from Field_AppearName"));
    panel->openKinds(0);
    panel->createNewLinksTree();
    ASSERT_EQ(panel->treeLinks->topLevelItemCount(), 0);
    main->draggedContactList = {QString::number(contacts[0])};
    panel->treeLinksDragDropContacts();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Нет ни одного вида отношений. Создайте его кнопкой \"...\".")});
    EXPECT_TRUE(main->draggedContactList.isEmpty());

    dialogs.queueInput(QStringLiteral("Партнёры"));
    QTimer::singleShot(0, [] {
        ASSERT_NE(ContactLinksDialog::instance(), nullptr);
        ContactLinksDialog::instance()->findChild<QPushButton*>(QStringLiteral("bbAdd"))->click();
        ContactLinksDialog::instance()->reject();
    });
    panel->findChild<QPushButton*>(QStringLiteral("bbNewTree"))->click();
    EXPECT_EQ(panel->linkKindBox->currentText(), QStringLiteral("Партнёры"));
    ASSERT_EQ(panel->treeLinks->topLevelItemCount(), 1);
    EXPECT_EQ(root()->text(RelationPanel::colName), QStringLiteral("Партнёры"));

    main->draggedContactList = {QString::number(contacts[1])};
    panel->treeLinks->setCurrentItem(root());
    panel->treeLinksDragDropContacts();
    EXPECT_EQ(childTexts(root()), QStringList{QStringLiteral("Бета")});
    panel->createNewLinksTree();
    EXPECT_EQ(childTexts(root()), QStringList{QStringLiteral("Бета")});
    run(QStringLiteral("update Contacts set Edit1 = '' where id_contacts = %1").arg(contacts[1]));
    panel->createNewLinksTree();
    EXPECT_EQ(childTexts(root()), QStringList{QStringLiteral("№ %1").arg(contacts[1])});
}

// One contact twice under a node: both nodes are drawn marked.
TEST_F(RelationTest, SameContactTwiceIsMarkedTwice)
{
    main->userSessionStarted = true;   // no start-up when the window is shown
    main->resize(1200, 800);
    main->show();
    QApplication::processEvents();
    panel->treeLinks->setCurrentItem(root());
    main->draggedContactList = {QString::number(contacts[1]), QString::number(contacts[1])};
    panel->treeLinksDragDropContacts();
    ASSERT_EQ(childTexts(root()), (QStringList{QStringLiteral("Бета"), QStringLiteral("Бета")}));
    panel->treeLinks->setCurrentItem(root()->child(1));
    EXPECT_EQ(panel->markedContact(), contacts[1]);
    QApplication::processEvents();

    const QImage shot = panel->treeLinks->viewport()->grab().toImage();
    auto background = [&](QTreeWidgetItem* node) {
        const QRect r = panel->treeLinks->visualItemRect(node);
        return shot.pixelColor(r.right() - 2, r.center().y());
    };
    EXPECT_EQ(background(root()->child(0)), QColor(0xFF, 0xFF, 0xBB));   // not selected: marked background
    EXPECT_NE(background(root()), QColor(0xFF, 0xFF, 0xBB));
}

// Moves: under a descendant, under a node of the same contact and the root
// itself are refused; a sound move changes the stored parent.
TEST_F(RelationTest, MovesAndRefusals)
{
    const int a = storeNode(linkOf(root()), contacts[0]);
    const int b = storeNode(a, contacts[1]);
    const int c = storeNode(linkOf(root()), contacts[2]);
    const int b2 = storeNode(linkOf(root()), contacts[1]);
    panel->createNewLinksTree();

    struct Case {
        const char* what;
        int dragged;   // 0: the root
        int target;
    };
    const Case refused[] = {
        {"under its own child", a, b}, {"onto itself", a, a}, {"the root", 0, a},
        {"under a node of the same contact", b2, b},
    };
    for (const Case& k : refused) {
        SCOPED_TRACE(k.what);
        dialogs.clear();
        panel->draggedLinkNode = k.dragged ? nodeOfLink(k.dragged) : root();
        EXPECT_THROW(panel->treeLinksDragDropNode(nodeOfLink(k.target)), EAbort);
        EXPECT_EQ(dialogs.messages(), QStringList{kSelfMove});
    }
    EXPECT_EQ(scalar(QStringLiteral("select id_parent from contacts_links where id = %1").arg(a)).toInt(), linkOf(root()));
    EXPECT_EQ(scalar(QStringLiteral("select id_parent from contacts_links where id = %1").arg(b2)).toInt(), linkOf(root()));

    panel->draggedLinkNode = nodeOfLink(c);
    panel->treeLinksDragDropNode(nodeOfLink(b));
    EXPECT_EQ(scalar(QStringLiteral("select id_parent from contacts_links where id = %1").arg(c)).toInt(), b);
    EXPECT_EQ(nodeOfLink(c)->parent(), nodeOfLink(b));
    EXPECT_EQ(childTexts(root()), (QStringList{QStringLiteral("Альфа"), QStringLiteral("Бета")}));
}

TEST_F(RelationTest, RemovingNodes)
{
    const int a = storeNode(linkOf(root()), contacts[0]);
    const int b = storeNode(a, contacts[1]);
    panel->createNewLinksTree();

    panel->treeLinks->setCurrentItem(nodeOfLink(a));
    dialogs.clear();
    EXPECT_THROW(panel->tbDeleteLinksClick(), EAbort);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Удалять узел нельзя - сначала удалите все дочерние ветки.")});

    const int rootId = linkOf(root());
    panel->treeLinks->setCurrentItem(root());
    dialogs.clear();
    panel->tbDeleteLinksClick();
    EXPECT_TRUE(dialogs.texts().isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from contacts_links where id = %1").arg(rootId)).toInt(), 1);

    panel->treeLinks->setCurrentItem(nodeOfLink(b));
    panel->tbDeleteLinksClick();
    EXPECT_EQ(nodeOfLink(b), nullptr);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from contacts_links where id in (%1, %2)").arg(a).arg(b)).toInt(), 1);
    EXPECT_EQ(nodeOfLink(a)->childCount(), 0);
}

// Rows that point at one another in a circle do not hang the build; the
// statements of a build do not grow with its nodes.
TEST_F(RelationTest, BuildIsBoundedAndTakesAFixedNumberOfStatements)
{
    const int a = storeNode(linkOf(root()), contacts[0]);
    const int x = storeNode(0, contacts[1]);
    const int y = storeNode(x, contacts[2]);
    run(QStringLiteral("update contacts_links set id_parent = %1 where id = %2").arg(y).arg(x));
    storeNode(storeNode(a, contacts[3]), contacts[4]);   // a deeper branch

    auto statements = [&] {
        StatementCounter counter(main->mainADOConnection.raw());
        panel->createNewLinksTree();
        return counter.stop();
    };
    const int small = statements();
    EXPECT_EQ(panel->treeLinks->nodesInTreeOrder().size(), 4);   // root, a, its child and grandchild
    EXPECT_EQ(nodeOfLink(x), nullptr);

    for (int i = 0; i < 60; ++i)
        storeNode(a, contacts[i % 5]);
    const int big = statements();
    EXPECT_EQ(panel->treeLinks->nodesInTreeOrder().size(), 64);
    EXPECT_EQ(small, big);
}

// Choosing a node follows its contact: into its folder and grid row, or,
// for a contact in no folder, only to its other places in the tree.
TEST_F(RelationTest, ChoosingANodeFollowsTheContact)
{
    const int loose = insertContact({{QStringLiteral("Edit1"), QStringLiteral("Без папки")}});
    const int other = addFolder(QStringLiteral("Поставщики"));
    const int zeta = addContact(other, {{QStringLiteral("Edit1"), QStringLiteral("Зета")}});
    main->refreshTree();
    choose(folder);
    const int a = storeNode(linkOf(root()), contacts[0]);
    const int l1 = storeNode(a, loose);
    storeNode(l1, contacts[1]);
    const int l2 = storeNode(linkOf(root()), loose);
    storeNode(l2, contacts[2]);
    const int z = storeNode(linkOf(root()), zeta);
    panel->createNewLinksTree();
    panel->tbCollapseClick();

    main->locateContact(contacts[3]);
    panel->treeLinks->setCurrentItem(nodeOfLink(l2));
    EXPECT_TRUE(nodeOfLink(l1)->isExpanded());
    EXPECT_TRUE(nodeOfLink(a)->isExpanded());
    EXPECT_TRUE(nodeOfLink(l2)->isExpanded());
    EXPECT_EQ(main->leftTreeList->currentItem(), node(folder));
    EXPECT_EQ(main->gridContactId(), contacts[3]);

    panel->treeLinks->setCurrentItem(nodeOfLink(z));
    EXPECT_EQ(main->leftTreeList->currentItem(), node(other));
    EXPECT_EQ(main->gridContactId(), zeta);
    EXPECT_EQ(main->mainDBGrid->selectedSourceRows().size(), 1);
}

TEST_F(RelationTest, PanelCommandShowsAndHides)
{
    EXPECT_FALSE(panel->isHidden());
    EXPECT_TRUE(main->visible_RightPanel);
    EXPECT_EQ(main->numberTree, kind);
    EXPECT_EQ(root()->text(RelationPanel::colName), QStringLiteral("Компании"));
    main->mmFavourContactsClick();
    EXPECT_TRUE(panel->isHidden());
    EXPECT_TRUE(panel->splRight->isHidden());
    EXPECT_FALSE(main->visible_RightPanel);

    // No contact chosen and no grid open: the message, and the panel stays hidden.
    startAs(1);
    openContactId = 0;
    dialogs.clear();
    main->mmFavourContactsClick();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Сначала следует открыть главную таблицу контактов.")});
    EXPECT_TRUE(RelationPanel::instance()->isHidden());
}

TEST_F(RelationTest, PanelHeightIsRestored)
{
    main->userSessionStarted = true;
    main->resize(1200, 800);
    main->show();
    QApplication::processEvents();
    main->mmFavourContactsClick();   // hidden
    main->relationLink()->restoreHeight(150);   // as the start-up restores it
    main->mmFavourContactsClick();   // shown again
    QApplication::processEvents();
    EXPECT_EQ(panel->height(), 150);
    main->relationLink()->restoreHeight(180);   // as the start-up restores it
    QApplication::processEvents();
    EXPECT_EQ(panel->height(), 180);
    EXPECT_EQ(main->treeHeight, 180);
}

TEST_F(RelationTest, AdditionalInformationCallsLeaveTheLayout)
{
    main->userSessionStarted = true;
    main->resize(1200, 800);
    main->show();
    QApplication::processEvents();
    const QRect grid = main->mainDBGrid->geometry();
    const QList<int> sizes = main->splRightSide->sizes();
    main->locateContact(contacts[0]);
    main->showAdditionalInfo();
    QApplication::processEvents();
    main->hideAdditionalInfo();
    main->showAdditionalInfo();
    QApplication::processEvents();
    EXPECT_TRUE(panel->pnlBottomTree->isHidden());
    EXPECT_TRUE(panel->pnlBottomTree->splTT->isHidden());
    EXPECT_FALSE(panel->pnlBottomTree->tbOpenAddInfo->shown());
    EXPECT_EQ(main->mainDBGrid->geometry(), grid);
    EXPECT_EQ(main->splRightSide->sizes(), sizes);
}

// Both kinds of login of a team server drop grid rows on the relation tree
// and remove a node: the administrator's login signed in as the CRM
// administrator, the ordinary login as a colleague outside the
// administrators' role who holds the relations' menu item.
TEST_F(RelationTest, EachLoginOfATeamServerEditsTheTree)
{
    for (int i = 0; i < teamLoginRoles().size(); ++i) {
        SCOPED_TRACE(teamLoginRoles().at(i).toStdString());
        startAsLogin(teamUser(teamLoginRoles().at(i), {47}), teamLoginRoles().at(i));
        main->refreshTree();
        choose(folder);
        panel = RelationPanel::instance();
        ASSERT_NE(panel, nullptr);
        panel->mmFavourContactsClick();
        ASSERT_NE(root(), nullptr);
        const int dropped[] = {contacts[2 * i], contacts[2 * i + 1]};
        main->draggedContactList = {QString::number(dropped[0]), QString::number(dropped[1])};
        panel->treeLinks->setCurrentItem(root());
        dialogs.clear();
        panel->treeLinksDragDropContacts();
        EXPECT_EQ(dialogs.messages(), QStringList());
        const QString stored = QStringLiteral("select count(*) from contacts_links where id_parent = %1 and id_contacts = %2");
        EXPECT_EQ(scalar(stored.arg(linkOf(root())).arg(dropped[0])).toInt(), 1);
        EXPECT_EQ(scalar(stored.arg(linkOf(root())).arg(dropped[1])).toInt(), 1);

        QTreeWidgetItem* last = root()->child(root()->childCount() - 1);
        ASSERT_NE(last, nullptr);
        const int removed = linkOf(last);
        panel->treeLinks->setCurrentItem(last);
        panel->tbDeleteLinksClick();
        EXPECT_EQ(dialogs.messages(), QStringList());
        EXPECT_EQ(nodeOfLink(removed), nullptr);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from contacts_links where id = %1").arg(removed)).toInt(), 0);
    }
}
