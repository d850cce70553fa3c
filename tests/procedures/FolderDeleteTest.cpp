#include "tests/procedures/ProceduresFixture.h"

class FolderDelete : public ProceduresTest {
protected:
    void SetUp() override
    {
        ProceduresTest::SetUp();
        addField("Edit1", "varchar(250) NOT NULL DEFAULT ''", "Имя");
    }
    int folder(const QString& name, int parent)
    {
        db::Query q(conn, "select treeNewNode(:@n, :@p, 1) as id");
        q.setParam("n", name);
        q.setParam("p", parent);
        q.open();
        return q.fieldByName("id").toInt();
    }
    int deleteFolder(db::Connection& c, int id)
    {
        db::Query q(c, "select DELETE_TREE_FOLDER(:@id) as Res");
        q.setParam("id", id);
        q.open();
        return q.fieldByName("Res").toInt();
    }
    // Folders and contact links that no folder path reaches any more.
    int unreachable()
    {
        return count("select (select count(*) from tree t where t.id_parent <> 0 and not exists "
                     "(select 1 from tree p where p.id_tree = t.id_parent)) + (select count(*) from linksTreeContacts l "
                     "where not exists (select 1 from tree t where t.id_tree = l.id_tree))");
    }
};

// What may be deleted: a leaf that holds no existing contact. A top-level
// folder, a folder with sub-folders or with contacts stays.
TEST_F(FolderDelete, OnlyAnEmptyLeafIsDeleted)
{
    const int parent = folder("Отдел", 1);
    const int child = folder("Группа", parent);
    const int full = folder("Клиенты", 1);
    run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)")
            .arg(full).arg(insertContact({{"Edit1", "Анна"}})));
    const int stale = folder("Старое", 1);
    run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, 9999)").arg(stale));

    for (const auto& [id, res] : {std::pair{1, 1}, {parent, 2}, {full, 3}, {stale, 0}, {child, 0}, {4242, 0}}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(deleteFolder(conn, id), res);
        EXPECT_EQ(count(QStringLiteral("select count(*) from tree where id_tree = %1").arg(id)), res ? 1 : 0);
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from tTreeDen where id_tree in (%1, %2)").arg(stale).arg(child)), 0);
    EXPECT_EQ(unreachable(), 0);
}

// A sub-folder or contact that another user is adding while the folder is
// deleted is either seen by the deletion (the folder stays) or refused
// because the folder is gone; it is never left where nothing reaches it.
TEST_F(FolderDelete, WhatAnotherUserAddsMeanwhileIsNeverLeftUnreachable)
{
    struct Adder {
        const char* name;
        QString sql;           // %1: the folder
        int resultIfFirst;     // the deletion's answer when the addition came first
        QString stateIfLast;   // the addition's failure when the deletion came first
    };
    const QList<Adder> adders{
        {"sub-folder", "select treeNewNode('Новая', %1, 1)", 2, "TXT01"},
        {"new contact", "select INSERT_NEW_CONTACT2(%1, 1, 0::smallint)", 3, "TXT01"},
                // A refused move (1) fails the statement, so that the test sees it.
        {"moved contact", "select 1 / (1 - checkDragDropContacts(%2, %1))", 3, "22012"},
    };
    const int moved = insertContact({{"Edit1", "переезжает"}});
    run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (1, %1)").arg(moved));
    for (const Adder& a : adders) {
        SCOPED_TRACE(a.name);
        const QString add = QString(a.sql).replace("%2", QString::number(moved));
        // The addition first: the deletion waits for it and then sees it.
        {
            const int target = folder("Цель", 1);
            auto adder = session();
            adder->beginTrans();
            adder->exec(add.arg(target));
            auto deleter = session();
            auto deleted = std::async(std::launch::async, [&] { return deleteFolder(*deleter, target); });
            EXPECT_TRUE(waitsForLock(*deleter, *adder));
            adder->commitTrans();
            EXPECT_EQ(deleted.get(), a.resultIfFirst);
            EXPECT_EQ(count(QStringLiteral("select count(*) from tree where id_tree = %1").arg(target)), 1);
        }
        // The deletion first: the addition waits for it and is then refused.
        {
            const int target = folder("Цель", 1);
            auto deleter = session();
            deleter->beginTrans();
            EXPECT_EQ(deleteFolder(*deleter, target), 0);
            auto adder = session();
            auto added = runBlocked(*adder, *deleter, [&](db::Connection& c) { c.exec(add.arg(target)); });
            deleter->commitTrans();
            EXPECT_EQ(added.get(), a.stateIfLast);
        }
        EXPECT_EQ(unreachable(), 0);
    }
}
