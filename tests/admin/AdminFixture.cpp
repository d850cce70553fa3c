/*
 * Gives the admin tests a main window with its own database connection, a helper module and a
 * current user, and takes them down again. The helpers create users, roles and labels through the
 * database's own functions and return the new ids. They work through `conn`, so they keep the
 * fixture's rights even after loginAs has moved the window to another login.
 */
#include "tests/admin/AdminFixture.h"

#include "platform/db/Query.h"
#include "shell/LoginCore.h"

void AdminTest::SetUp()
{
    DbTest::SetUp();
    testdb::ensureVidoda();
    conn.exec(QStringLiteral("select tarvix_reset_identities()"));
    main = std::make_unique<MainWindow>();
    main->mainADOConnection.open(params);
    currentUserId = 1;
    currentUserName = QStringLiteral("user");
    helper = std::make_unique<shared::Module>();
}

void AdminTest::TearDown()
{
    // Released in the reverse order of creation, and before the base class takes down the database
    // side.
    helper.reset();
    main.reset();
    currentUserId = 0;
    DbTest::TearDown();
}

void AdminTest::loginAs(int idUser, const QString& password)
{
    const testdb::TestLogin& login = makeLogin(QStringLiteral("tx_h62"));
    loginName = login.name();
    const db::ConnectParams p = login.params(dbName);
    main->mainADOConnection.close();
    main->mainADOConnection.open(p);
    // Run on the new connection. If the password is refused, the method ends here and
    // currentUserId keeps its former value.
    ASSERT_FALSE(login::passwordWrong(main->mainADOConnection, password, idUser));
    currentUserId = idUser;
}

int AdminTest::createUser(const QString& name, const QString& password)
{
    db::Query q(conn, QStringLiteral("select CREATE_NEW_USER(:@n, :@p, '', '', '', '', '', '', '', '') as id"));
    q.setParam(QStringLiteral("n"), name);
    q.setParam(QStringLiteral("p"), password);
    return q.run().fieldByName(QStringLiteral("id")).toInt();
}

int AdminTest::createRole(const QString& name)
{
    db::Query q(conn, QStringLiteral("select INSERT_ROLE(:@n) as id"));
    q.setParam(QStringLiteral("n"), name);
    return q.run().fieldByName(QStringLiteral("id")).toInt();
}

int AdminTest::addLabel(int idUser, const QString& caption)
{
    db::Query q(conn, QStringLiteral("select INSERT_NEW_ELEMENT('Label', :@c, '', 10, 10, :@u, 0) as id"));
    q.setParam(QStringLiteral("c"), caption);
    q.setParam(QStringLiteral("u"), idUser);
    return q.run().fieldByName(QStringLiteral("id")).toInt();
}

QVariant AdminTest::scalar(const QString& sql)
{
    db::Query q(conn, sql);
    q.open();
    // No rows give an invalid QVariant, which toInt turns into 0.
    return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().value(0));
}

QStringList AdminTest::column(const QString& sql)
{
    db::Query q(conn, sql);
    q.open();
    QStringList out;
    for (; !q.eof(); q.next())
        out << q.fieldByName(q.fieldNames().value(0)).toString();
    return out;
}
