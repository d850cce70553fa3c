#include "tests/filters/FilterFixture.h"

// androidListDB asks every company database of the server on a second
// connection; on the shared test server those include databases that other
// tests create and drop at the same moment, so these tests run alone.
namespace {
class MobileDatabases : public FilterTest {};
} // namespace

// The company databases a mobile user may work in: a deleted user and one
// with remote access forbidden are left out; the name is data.
TEST_F(MobileDatabases, ListLeavesOutDeletedAndClosedUsers)
{
    const QString name = QStringLiteral("мобильный'h12");
    QStringList made;
    for (const char* state : {"ok", "deleted", "closed"}) {
        const QString db = testdb::createDatabase();
        made << db;
        db::Connection c;
        db::ConnectParams p = params;
        p.database = db;
        c.open(p);
        db::Query q(c, "insert into tUser (name, password, \"delete\", BitCloseTunnel) values (:@n, '', :@d, :@c)");
        q.bind("n", name).bind("d", QByteArray(state) == "deleted" ? 1 : 0).bind("c", QByteArray(state) == "closed" ? 1 : 0);
        q.execSQL();
    }
    db::Query list(conn, "exec androidListDB :@UserName");
    list.bind("UserName", name);
    list.open();
    QStringList found;
    for (; !list.eof(); list.next())
        found << list.fieldByName("Name").toString();
    for (const QString& db : made)
        testdb::dropDatabase(db);
    EXPECT_EQ(found, QStringList{made[0]});
}
