/*
 * Runs the stored procedures behind the folder tree, the stock and the mobile client against a
 * database, and compares what they return with exact expected text. The shared open() turns a
 * query into a list of strings, one per row, so a whole result set, including its order, is
 * checked in one comparison. The tests build their data with the fixture's helpers and plain
 * inserts. Later steps in a test rely on rows left by earlier ones, so the statements cannot be
 * reordered freely: the stock test carries one issue through insert, update and delete, and
 * expects a new balance from the changes before it.
 */
#include "tests/filters/FilterFixture.h"

namespace {

class Warehouse : public FilterTest {
protected:
    // Only the columns named here reach the comparison, so a procedure may return others without
    // affecting a test.
    QStringList open(const QString& sql, const QStringList& columns)
    {
        db::Query q(conn, sql);
        q.open();
        return rows(q, columns);
    }
};

} // namespace

// The folder tree with a user's rights: a folder allowed by one role and
// denied by another is denied with every listed folder below it; folders
// without rights are not listed; role 1 is the administrator only while
// rights of role 1 are stored.
TEST_F(Warehouse, FolderTreeWithRights)
{
    const int a = folder("A"), a1 = folder("A1", a), a2 = folder("A2", a1), b = folder("B");
    folder("C");
    const int user = addUser("Кладовщик", {2, 3});
    // Role 2 allows the root (id 1), A, A1 and A2; role 3 denies A and allows B. The user holds
    // both roles, so A ends with den 0, and A1 and A2 follow it although their own rows say 1. C
    // gets no row and must be missing from the result.
    run(QStringLiteral("insert into tTreeDen (id_role, id_tree, Den) values (2, 1, 1), (2, %1, 1), (3, %1, 0), "
                       "(2, %2, 1), (2, %3, 1), (3, %4, 1)").arg(a).arg(a1).arg(a2).arg(b));
    const QStringList columns{"id_tree", "id_parent", "name", "den", "intLevel"};
    // Must produce the same text as open() for these columns, in the same order, because the rows
    // are compared as strings.
    auto line = [](int id, int parent, const QString& name, int den, int level) {
        return QStringLiteral("id_tree=%1;id_parent=%2;name=%3;den=%4;intLevel=%5").arg(id).arg(parent).arg(name).arg(den).arg(level);
    };
    // The root folder is expected to be named after the database without the first three
    // characters of its name.
    const QString rootName = dbName.mid(3);
    EXPECT_EQ(open(QStringLiteral("exec Select_TreeReserve %1").arg(user), columns),
              QStringList({line(1, 0, rootName, 1, 0), line(a, 1, "A", 0, 1), line(a1, a, "A1", 0, 2),
                           line(a2, a1, "A2", 0, 3), line(b, 1, "B", 1, 0)}));

    // User 1 has role 1: with role 1's rights stored every folder is allowed.
    EXPECT_EQ(open("exec Select_TreeReserve 1", columns).size(), 6);
    // The six rows above are the root, A, A1, A2, B and C. With role 1's rights gone, user 1 is
    // left with an empty list, not an error.
    run("delete from tTreeDen where id_role = 1");
    EXPECT_EQ(open("exec Select_TreeReserve 1", columns), QStringList());
}

// Stock movements through the mobile interface: receipt 5 and issue 2 leave
// 3; every change is journalled; a movement deleted twice journals twice and
// leaves the stock as it was; the room left without a movement.
TEST_F(Warehouse, MovementsChangeStockAndAreJournalled)
{
    const int shelf = scalar("insert into nGuide (NamePos, id_parent) values ('Стройматериалы', 0) returning id").toInt();
    const int item = scalar(QStringLiteral("insert into nGuide (NamePos, id_parent) values ('Кирпич', %1) returning id")
                                .arg(shelf)).toInt();
    const int buyer = insertContact({});
    // Returns the stock after the movement and hands back the journal row's id, not the
    // movement's, through the pointer.
    auto insert = [&](int type, double count, const char* date, int contact, int* journal) {
        db::Query q(conn, "exec androidInsertWarPr :@id_position, :@TypeOp, :@wCount, :@DateOp, :@id_contacts, "
                          ":@id_user, :@Res OUTPUT, :@kol OUTPUT");
        q.bind("id_position", item).bind("TypeOp", type).bind("wCount", count).bind("DateOp", date);
        q.bind("id_contacts", contact).bind("id_user", 7);
        // The output parameters are read only after the call has run.
        q.execSQL();
        *journal = q.paramValue("Res").toInt();
        return q.paramValue("kol").toDouble();
    };
    int journal = 0;
    EXPECT_EQ(insert(1, 5, "05/03/2024 10:00", 0, &journal), 5.0);
    EXPECT_EQ(scalar(QStringLiteral("select Comment || ' ' || id_user from android_nWarehouseHistory where id = %1")
                         .arg(journal)).toString(), "insert 7");
    EXPECT_EQ(insert(2, 2, "06/03/2024 11:30", buyer, &journal), 3.0);
    // The movement's own id has to be looked up through the journal row; the update and delete
    // below need it.
    const int issue = scalar(QStringLiteral("select id_nWarehouse from android_nWarehouseHistory where id = %1")
                                 .arg(journal)).toInt();
    // Dates are passed day first: 06/03/2024 is stored as 6 March.
    EXPECT_EQ(scalar(QStringLiteral("select DateOp::text from nWarehouse where id = %1").arg(issue)).toString(),
              "2024-03-06 11:30:00");

    // Newest movement first. The issue was inserted with TypeOp 2 but reads back as 0.
    EXPECT_EQ(open(QStringLiteral("exec androidSelectPR %1, 1").arg(item), {"TypeOp", "STYPE", "SDate", "SortDate"}),
              QStringList({"TypeOp=0;STYPE=расход;SDate=06.03.2024 11:30;SortDate=1",
                           "TypeOp=1;STYPE=приход;SDate=05.03.2024 10:00;SortDate=2"}));
    // The balance without the given issue: 5 received, with its 2 not subtracted.
    EXPECT_EQ(scalar(QStringLiteral("select p_kol from androidWarRes(%1, %2)").arg(item).arg(issue)).toDouble(), 5.0);

    db::Query update(conn, "exec androidUpdateWarPr :@TypeOp, :@wCount, :@DateOp, :@id, :@id_contacts, :@id_user, "
                           ":@kol OUTPUT");
    // Cutting the issue from 2 to 1 gives 5 - 1 = 4. A contact id of 0 clears the buyer, which is
    // stored as null.
    update.bind("TypeOp", 0).bind("wCount", 1).bind("DateOp", "07/03/2024").bind("id", issue).bind("id_contacts", 0);
    update.bind("id_user", 7);
    update.execSQL();
    EXPECT_EQ(update.paramValue("kol").toDouble(), 4.0);
    EXPECT_TRUE(scalar(QStringLiteral("select id_contacts from nWarehouse where id = %1").arg(issue)).isNull());

    // The first pass returns the issued quantity to stock, giving 5; the second finds the movement
    // already deleted and must still report 5.
    for (int i = 0; i < 2; ++i) {
        db::Query del(conn, "exec androidDeleteWarPr :@id, :@id_user, :@kol OUTPUT");
        del.bind("id", issue).bind("id_user", 7);
        del.execSQL();
        EXPECT_EQ(del.paramValue("kol").toDouble(), 5.0);
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from android_nWarehouseHistory where id_nWarehouse = %1 "
                                   "and Comment = 'delete'").arg(issue)), 2);
    EXPECT_EQ(open(QStringLiteral("select Comment from android_nWarehouseHistory order by id"), {"Comment"}),
              QStringList({"Comment=insert", "Comment=insert", "Comment=update", "Comment=delete", "Comment=delete"}));

    // Oper 0 adds to the reserve and Oper 1 takes from it: 3 - 1 = 2. The stock itself stays 5.
    run(QStringLiteral("insert into nWarehouseReserve (id_warehouse, amount, Oper) values (%1, 3, 0), (%1, 1, 1)").arg(item));
    EXPECT_EQ(open(QStringLiteral("exec androidSelectWarList %1").arg(shelf), {"NamePos", "kol", "reserve", "NID"}),
              QStringList({QStringLiteral("NamePos=Кирпич;kol=5;reserve=2;NID=%1").arg(item)}));
    EXPECT_EQ(open("exec androidExpandWarehouse '0'", {"id_temp", "NamePos", "intLevel"}),
              QStringList({"id_temp=1;NamePos=Склад;intLevel=0", "id_temp=2;NamePos=Стройматериалы;intLevel=1"}));
}

// Folders and contacts for the mobile client: sub-folders first, contacts
// of a leaf with their labels.
TEST_F(Warehouse, MobileFoldersAndContacts)
{
    addField("Edit1", "varchar(250)", "Имя");
    // The listing calls below pass user 1, the user this field is registered for, and expect its
    // value as the contact's name.
    run("insert into FieldNameUniqueContacts (id_user, FieldNameEng) values (1, 'Edit1')");
    const int a = folder("A"), leaf = folder("Лист", a);
    const int inA = insertContact({{"Edit1", "в папке"}});
    const int inLeaf = insertContact({{"Edit1", "в листе"}});
    link(inA, a);
    link(inLeaf, leaf);
    // A holds both a sub-folder and a contact, yet only the sub-folder is returned.
    EXPECT_EQ(open(QStringLiteral("exec androidListWarCont %1, 1").arg(a), {"id", "name", "Folder"}),
              QStringList({QStringLiteral("id=%1;name=Лист;Folder=1").arg(leaf)}));
    // With no sub-folders the contacts are listed instead, so id is now a contact's id and Folder
    // is 0.
    EXPECT_EQ(open(QStringLiteral("exec androidListWarCont %1, 1").arg(leaf), {"id", "name", "Folder"}),
              QStringList({QStringLiteral("id=%1;name=в листе;Folder=0").arg(inLeaf)}));
    EXPECT_EQ(open(QStringLiteral("exec androidSELECT_CONTACTS %1, 1").arg(leaf), {"id_contacts", "Edit1"}),
              QStringList({QStringLiteral("id_contacts=%1;Edit1=в листе").arg(inLeaf)}));
    // The card's values as the mobile client reads them: memo fields too.
    addElement("Memo", 1, "Edit1");
    EXPECT_EQ(open(QStringLiteral("exec androidSelectFieldsValue %1, 1").arg(inLeaf), {"Number", "FIELD_VALUE", "bitMemo"}),
              QStringList({"Number=1;FIELD_VALUE=в листе;bitMemo=1"}));
}
