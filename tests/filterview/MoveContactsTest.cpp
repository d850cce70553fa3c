/*
 * Exercises moving contacts between folders in the main window: cut, copy, paste, drag and drop,
 * unlink and delete, and also moving the folders themselves. Each test builds folders and contacts
 * by SQL, refreshes the tree, chooses a folder, selects rows and calls the window's handlers, then
 * compares linksTreeContacts with what the window shows. A cut or copy stays pending in
 * cutCopyState until a paste succeeds or it is cancelled, and the same pmCut command cuts or
 * pastes depending on that state. The order of choose, select and click therefore matters.
 */
#include "tests/card/StatementCounter.h"
#include "tests/contacts/WorkspaceFixture.h"

#include "platform/db/Query.h"
#include "shell/MainMenu.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>
#include <tuple>

namespace {

class MoveContactsTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        // 1 means nothing is pending, 0 a pending cut and 2 a pending copy. It is set before and
        // after each test, since a pending state would turn the next test's first cut into a
        // paste.
        cutCopyState = 1;
        // Collects the refusal lines in place of showing them. They are appended, so a test that
        // looks twice has to clear the list in between.
        main->showUnlinkRefusals = [this](const QStringList& lines) { refusals << lines; };
    }
    void TearDown() override
    {
        cutCopyState = 1;
        WorkspaceTest::TearDown();
    }

    // Selects exactly these contacts' rows of the grid, the first one current.
    void select(const QList<int>& ids)
    {
        QItemSelectionModel* sel = main->mainDBGrid->view()->selectionModel();
        sel->clearSelection();
        bool first = true;
        for (int id : ids) {
            const int row = main->mainGridModel->rowOfContact(id);
            // A failed assertion leaves only this helper, not the test that called it.
            ASSERT_GE(row, 0) << id;
            // The row found is one of the source model; the view's selection needs the index of
            // the same row in the grid's own model.
            const QModelIndex idx = main->mainDBGrid->gridModel()->indexForSourceRow(row);
            sel->select(idx, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            // NoUpdate moves the current row without touching the rows selected so far.
            if (first)
                sel->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
            first = false;
        }
    }
    // The ids come sorted, so expected lists name the folders in the order they were created.
    QList<int> foldersOf(int contact)
    {
        QList<int> out;
        db::Query q(conn, QStringLiteral("select id_tree from linksTreeContacts where id_contacts = :@id order by id_tree"));
        q.setParam(QStringLiteral("id"), contact);
        for (q.open(); !q.eof(); q.next())
            out << q.fieldByName(QStringLiteral("id_tree")).toInt();
        return out;
    }
    QString cutCaption() const { return main->menuItem(QStringLiteral("pmCut"))->text(); }
    QStringList refusals;
};

TEST_F(MoveContactsTest, CutAndPasteMovesTheSelectionWhileCopyAddsIt)
{
    const int a = addFolder(QStringLiteral("A")), b = addFolder(QStringLiteral("B")), c = addFolder(QStringLiteral("C"));
    const int c1 = addContact(a), c2 = addContact(a), c3 = addContact(a);
    // c2 lies in A and C. The cut is made in A, yet the paste has to remove the link to C as well.
    run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)").arg(c).arg(c2));
    main->refreshTree();
    choose(a);
    // c2 is selected first and so is current at the cut; after the paste the current row is
    // nevertheless c1.
    select({c2, c1});
    main->pmCutClick();
    EXPECT_EQ(cutCopyState, 0);
    EXPECT_EQ(cutCaption(), QStringLiteral("Вставить"));
    EXPECT_TRUE(main->menuItem(QStringLiteral("pmRedo"))->isVisible());

    choose(b);
    // The same handler as for the cut: with state 0 it pastes into the chosen folder.
    main->pmCutClick();
    EXPECT_EQ(cutCopyState, 1);
    EXPECT_EQ(cutCaption(), QStringLiteral("Вырезать"));
    EXPECT_EQ(foldersOf(c1), QList<int>{b});
    EXPECT_EQ(foldersOf(c2), QList<int>{b});   // its other folder too
    EXPECT_EQ(foldersOf(c3), QList<int>{a});
    EXPECT_EQ(gridContacts(), (QList<qint64>{c1, c2}));
    EXPECT_EQ(main->gridContactId(), c1);   // the first of the selection, in row order
    // Two contacts were pasted, but only the current row is left selected.
    EXPECT_EQ(main->mainDBGrid->selectedSourceRows().size(), 1);

    choose(a);
    select({c3});
    main->pmCopyClick();
    EXPECT_EQ(cutCopyState, 2);
    choose(c);
    // Pasting goes through pmCutClick after a copy too; state 2 makes it add the link to C and
    // keep the one to A.
    main->pmCutClick();
    EXPECT_EQ(foldersOf(c3), (QList<int>{a, c}));
    EXPECT_EQ(cutCopyState, 1);
}

// The folder tree's counts follow a cut and paste through the menu and a
// drop of dragged contacts, without "Обновить дерево"; a parent folder
// sums its sub-folders.
TEST_F(MoveContactsTest, FolderCountsFollowMovedContacts)
{
    const int a = addFolder(QStringLiteral("A")), parent = addFolder(QStringLiteral("P"));
    const int b = addFolder(QStringLiteral("B"), parent), c = addFolder(QStringLiteral("C"), parent);
    const int c1 = addContact(a), c2 = addContact(a);
    addContact(a);
    main->refreshTree();
    // Column 4 of a folder's node holds its count. The four values stand in the order A, P, B, C.
    const auto counts = [&] {
        QStringList out;
        for (int f : {a, parent, b, c})
            out << node(f)->text(4);
        return out;
    };
    ASSERT_EQ(counts(), (QStringList{"3", "0", "0", "0"}));

    choose(a);
    select({c1, c2});
    main->menuItem(QStringLiteral("pmCut"))->trigger();
    choose(b);
    main->menuItem(QStringLiteral("pmCut"))->trigger();
    // Two of A's three contacts went to B: A keeps 3 - 2 = 1, and P shows B's 2 plus C's 0.
    EXPECT_EQ(counts(), (QStringList{"1", "2", "2", "0"}));

    choose(b);
    select({c2});
    // Filled by hand in place of a mouse drag; the drop then runs between the start and end
    // handlers.
    main->draggedContactList = {QString::number(c2)};
    main->mainDBGridStartDrag();
    main->leftTreeListDragDrop(node(c));
    main->mainDBGridEndDrag();
    // c2 went from B to C, so both show 1 and their parent P still sums to 2.
    EXPECT_EQ(counts(), (QStringList{"1", "2", "1", "1"}));
}

TEST_F(MoveContactsTest, PasteOntoAFolderWithSubFoldersIsRefusedAndStaysPending)
{
    const int a = addFolder(QStringLiteral("A")), parent = addFolder(QStringLiteral("P"));
    addFolder(QStringLiteral("P1"), parent);
    const int leaf = addFolder(QStringLiteral("L"));
    const int c1 = addContact(a);
    main->refreshTree();
    // The command that takes the contacts, the state it leaves pending and the message of the
    // refused paste.
    struct Case {
        void (MainWindow::*take)();
        int state;
        QString message;
    };
    const Case cases[] = {
        {&MainWindow::pmCutClick, 0, QStringLiteral("Нельзя вставлять записи в ветку, имеющую дочернии ветки.")},
        {&MainWindow::pmCopyClick, 2, QStringLiteral("Нельзя копировать записи в ветку, имеющую дочернии ветки.")},
    };
    for (const Case& k : cases) {
        dialogs.clear();
        // The first case moves c1 out of A, so the link is put back for the next one; the
        // condition avoids a second link where one exists.
        run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) select %1, %2 where not exists "
                           "(select 1 from linksTreeContacts where id_tree = %1 and id_contacts = %2)").arg(a).arg(c1));
        choose(a);
        // The link was written by SQL, so the grid is read again before select() looks for the
        // row.
        main->tbRefreshGridClick();
        select({c1});
        (main.get()->*k.take)();
        ASSERT_EQ(cutCopyState, k.state);
        choose(parent);
        main->pmCutClick();
        EXPECT_EQ(dialogs.messages(), QStringList{k.message});
        EXPECT_EQ(cutCopyState, k.state);
        // The refused paste is still pending, so the leaf folder receives it without a new cut or
        // copy.
        choose(leaf);
        main->pmCutClick();
        EXPECT_EQ(cutCopyState, 1);
        // Only the leaf is asked for, because after a copy the contact is still in A as well.
        EXPECT_TRUE(foldersOf(c1).contains(leaf));
    }
}

TEST_F(MoveContactsTest, CutWithNothingSelectedOnlyRestoresTheCutLook)
{
    const int a = addFolder(QStringLiteral("A"));
    addContact(a);
    main->refreshTree();
    choose(a);
    main->mainDBGrid->view()->selectionModel()->clearSelection();
    main->pmCutClick();
    EXPECT_EQ(cutCopyState, 1);
    EXPECT_EQ(cutCaption(), QStringLiteral("Вырезать"));
    EXPECT_FALSE(main->menuItem(QStringLiteral("pmRedo"))->isVisible());
}

// Between the cut and the paste another connection deletes the target
// folder or one of the contacts: nothing changes and the cut stays pending.
TEST_F(MoveContactsTest, APasteThatFailsChangesNoLink)
{
    const int a = addFolder(QStringLiteral("A"));
    const int c1 = addContact(a), c2 = addContact(a);
    // Each case has its own target, since the first one deletes its folder.
    const int b1 = addFolder(QStringLiteral("B1")), b2 = addFolder(QStringLiteral("B2"));
    main->refreshTree();
    struct Case {
        int target;
        QString interference;
        QString message;
    };
    const Case cases[] = {
        {b1, QStringLiteral("delete from tree where id_tree = %1").arg(b1),
         QStringLiteral("Ветка удалена другим пользователем. Контакты не вставлены.")},
        {b2, QStringLiteral("select DELETE_CONTACTS_LIST('{%1}', 1)").arg(c2),
         QStringLiteral("Часть контактов удалена другим пользователем. Контакты не вставлены.")},
    };
    for (const Case& k : cases) {
        dialogs.clear();
        choose(a);
        select({c1, c2});
        main->pmCutClick();
        ASSERT_EQ(cutCopyState, 0);
        db::Connection other;
        other.open(params);
        other.exec(k.interference);
        choose(k.target);
        main->pmCutClick();
        EXPECT_EQ(dialogs.messages(), QStringList{k.message});
        EXPECT_EQ(foldersOf(c1), QList<int>{a});
        EXPECT_EQ(cutCopyState, 0);
        EXPECT_EQ(main->cutCopyContactIds.size(), 2);
        // Drops the pending cut. Without this the next round's pmCutClick would paste where the
        // test means to cut.
        main->pmRedoClick();
    }
}

TEST_F(MoveContactsTest, UnlinkKeepsContactsWhoseOnlyFolderItIs)
{
    const int a = addFolder(QStringLiteral("A")), b = addFolder(QStringLiteral("B"));
    const int both = addContact(a), only = addContact(a);
    run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)").arg(b).arg(both));
    main->refreshTree();
    choose(a);
    select({only, both});
    main->pmRZClick();
    // Two fixed lines, then the id of the refused contact. The refusal does not stop the rest of
    // the selection: the other contact still leaves A.
    EXPECT_EQ(refusals, (QStringList{QStringLiteral("Контакты привязаны только к этой ветке,"),
                                     QStringLiteral("развязать невозможно:"), QString::number(only)}));
    EXPECT_EQ(foldersOf(both), QList<int>{b});
    EXPECT_EQ(foldersOf(only), QList<int>{a});
    EXPECT_EQ(gridContacts(), QList<qint64>{only});

    // The single-contact routine of the same rule.
    db::Query cut(conn, QStringLiteral("exec checkCutContacts :@id_contacts, :@id_tree, :@Res output"));
    // For the contact whose only folder is A the routine answers 2 for A, and 0 for B, where the
    // contact has no link.
    for (const auto& [contact, folder, res] : {std::tuple{only, a, 2}, std::tuple{only, b, 0}}) {
        cut.setParam(QStringLiteral("id_contacts"), contact);
        cut.setParam(QStringLiteral("id_tree"), folder);
        // Reset for each call, so the 2 of the first cannot be mistaken for an answer of the
        // second.
        cut.setParam(QStringLiteral("Res"), 0);
        cut.execSQL();
        EXPECT_EQ(cut.paramValue(QStringLiteral("Res")).toInt(), res);
    }
    EXPECT_EQ(foldersOf(only), QList<int>{a});

    // In a folder closed to the user nothing happens.
    refusals.clear();
    // With both folders linked again this contact could be unlinked, so its unchanged links show
    // that the closed folder stopped the command.
    run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)").arg(a).arg(both));
    main->tbRefreshGridClick();
    select({only, both});
    // The node's column 2 is what the command goes by; the text is changed in the tree alone, not
    // in the database.
    node(a)->setText(2, QStringLiteral("0"));
    main->pmRZClick();
    EXPECT_TRUE(refusals.isEmpty());
    EXPECT_EQ(foldersOf(both), (QList<int>{a, b}));
}

// Cut and paste, unlink and delete send the same statements for two
// contacts as for forty.
TEST_F(MoveContactsTest, BigSelectionsCostAFixedNumberOfStatements)
{
    const int a = addFolder(QStringLiteral("A")), b = addFolder(QStringLiteral("B"));
    QList<int> ids;
    for (int i = 0; i < 40; ++i)
        ids << addContact(a);
    run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) select %1, id_contacts from Contacts").arg(b));
    main->refreshTree();
    // Counts the statements of the step alone; what a caller does before, such as selecting rows,
    // stays outside.
    auto count = [&](const std::function<void()>& step) {
        StatementCounter counter(main->mainADOConnection.raw());
        step();
        return counter.stop();
    };
    auto cutPaste = [&](const QList<int>& sel) {
        choose(a);
        select(sel);
        main->pmCutClick();
        // The cut is already done here; the change to B and the paste are what is counted.
        return count([&] {
            choose(b);
            main->pmCutClick();
        });
    };
    auto unlink = [&](const QList<int>& sel) {
        choose(b);
        select(sel);
        return count([&] { main->pmRZClick(); });
    };
    auto remove = [&](const QList<int>& sel) {
        choose(b);
        select(sel);
        return count([&] { main->pmDeleteContactsClick(); });
    };
    // Lambdas have distinct types, so each is wrapped in the same std::function type to share one
    // list.
    for (const auto& step : {std::function<int(const QList<int>&)>(cutPaste), std::function<int(const QList<int>&)>(unlink),
                             std::function<int(const QList<int>&)>(remove)}) {
        // Back to: every contact in both folders.
        run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) select f, k.id_contacts from Contacts k, "
                           "(values (%1), (%2)) v(f) where not exists (select 1 from linksTreeContacts l "
                           "where l.id_tree = v.f and l.id_contacts = k.id_contacts)").arg(a).arg(b));
        // The small run takes contacts 0 to 1 and the big one 2 to 31, so the second delete does
        // not meet contacts removed by the first.
        const int small = step(ids.mid(0, 2));
        run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) select f, k.id_contacts from Contacts k, "
                           "(values (%1), (%2)) v(f) where not exists (select 1 from linksTreeContacts l "
                           "where l.id_tree = v.f and l.id_contacts = k.id_contacts)").arg(a).arg(b));
        const int big = step(ids.mid(2, 30));
        // Two zeros would be equal as well, so a counter that saw nothing must not pass.
        EXPECT_GT(small, 0);
        EXPECT_EQ(small, big);
    }
    // Only the delete step removes contacts: 40 - 2 - 30 = 8. Pasting and unlinking leave every
    // contact in place.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Contacts")).toInt(), 8);
}

TEST_F(MoveContactsTest, FoldersSwapPlacesAmongTheirSiblings)
{
    const int x = addFolder(QStringLiteral("X")), y = addFolder(QStringLiteral("Y")), z = addFolder(QStringLiteral("Z"));
    main->refreshTree();
    QAction* up = main->pmLeftTree->findChild<QAction*>(QStringLiteral("pnTreeTop"));
    QAction* down = main->pmLeftTree->findChild<QAction*>(QStringLiteral("pmTreeBottom"));
    ASSERT_TRUE(up && down);
    // The siblings' names joined in their stored order, with the id deciding between equal IntSort
    // values: XYZ while all are 0.
    auto order = [&] {
        return scalar(QStringLiteral("select string_agg(name, '' order by IntSort, id_tree) from tree where id_parent = 1"))
            .toString();
    };

    // Sorted by name (as the tree starts): refused with the message.
    choose(y);
    up->trigger();
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages().first().startsWith(QStringLiteral("Для срабатывания функции перемещения снимите сортировку.")));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tree where id_parent = 1 and IntSort <> 0")).toInt(), 0);

    // Column -1 means no sort column, which lifts the sorting that made the move be refused.
    main->leftTreeList->header()->setSortIndicator(-1, Qt::AscendingOrder);
    dialogs.clear();
    choose(x);
    up->trigger();   // the first one up: nothing
    choose(z);
    down->trigger();   // the last one down: nothing
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tree where id_parent = 1 and IntSort <> 0")).toInt(), 0);
    // Shared IntSort values are numbered by id first, then Y goes up.
    choose(y);
    up->trigger();
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_EQ(order(), QStringLiteral("YXZ"));
    EXPECT_EQ(main->focusedFolder()->text(0).toInt(), y);
    EXPECT_EQ(main->focusedFolder()->parent()->indexOfChild(main->focusedFolder()), 0);
    // Y is not chosen again, so focus has to stay on it: YXZ becomes XYZ, then XZY.
    down->trigger();
    down->trigger();
    EXPECT_EQ(order(), QStringLiteral("XZY"));
}

} // namespace
