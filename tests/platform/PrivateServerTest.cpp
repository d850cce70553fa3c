#include "platform/db/Query.h"
#include "platform/pgserver/PrivateServer.h"
#include "update/ServerAccess.h"
#include "update/SchemaInstaller.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

// The private server comes up on first use with the template and the first
// company database, listens on its socket only, and stops with its last user.
TEST(PrivateServer, FirstUseBuildsTheSystemDatabasesAndStopsWithTheLastUser)
{
    QTemporaryDir base(QStringLiteral("/tmp/tarvix-private-XXXXXX"));
    ASSERT_TRUE(base.isValid());
    if (geteuid() == 0)
        QFile::setPermissions(base.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                               | QFileDevice::ReadOther | QFileDevice::ExeOther
                                               | QFileDevice::WriteOther);
    db::PrivateServer::setBaseFolder(base.path());
    db::PrivateServer& server = db::PrivateServer::instance();

    db::ConnectParams p = upd::serverParams(QStringLiteral("(local)"));
    EXPECT_EQ(p.host, server.socketDir());
    EXPECT_TRUE(server.isRunning());
    p.database = QStringLiteral("CRMsystemhome");
    {
        db::Connection c;
        c.open(p);
        db::Query q(c, QStringLiteral("select name, password from tUser where id_user = 1"));
        q.open();
        EXPECT_EQ(q.fieldByName(QStringLiteral("name")).toString(), QStringLiteral("user"));
        db::Query listen(c, QStringLiteral("select current_setting('listen_addresses') as l"));
        listen.open();
        EXPECT_EQ(listen.fieldByName(QStringLiteral("l")).toString(), QString());
        db::Query coll(c, QStringLiteral("select lower('ПРИВЕТ') as l, daticulocale as loc from pg_database "
                                         "where datname = current_database()"));
        coll.open();
        EXPECT_EQ(coll.fieldByName(QStringLiteral("l")).toString(), QStringLiteral("привет"));
        EXPECT_EQ(coll.fieldByName(QStringLiteral("loc")).toString(), QStringLiteral("ru-RU"));
    }
    server.release();
    EXPECT_FALSE(server.isRunning());
    db::PrivateServer::setBaseFolder(QString());
}
