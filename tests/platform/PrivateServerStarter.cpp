// Starts the private server under a base folder as a program does at login,
// then reads the first company database and prints "connected <name>".
//
//   private_server_starter BASE [STEPS exit|server-stopped]
//
// With STEPS the set-up is stopped after that many statement files and steps
// of the installer: "exit" ends this program on the spot (as a killed program
// would end), "server-stopped" shuts the server down under it.
#include "platform/db/Query.h"
#include "platform/pgserver/PrivateServer.h"
#include "sql/installer/SchemaInstaller.h"
#include "sql/installer/ServerAccess.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

void stopServerNow()
{
    QFile pidFile(db::PrivateServer::instance().dataDir() + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return;
    const pid_t pid = pid_t(pidFile.readLine().trimmed().toLongLong());
    if (pid <= 0 || kill(pid, SIGQUIT) != 0)   // immediate shutdown
        return;
    for (int i = 0; i < 600 && kill(pid, 0) == 0; ++i)
        QThread::msleep(50);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 64;
    db::PrivateServer::setBaseFolder(args[1]);
    int stopAfter = args.size() > 3 ? args[2].toInt() : -1;
    const bool exitThere = args.value(3) == QLatin1String("exit");
    schema::SchemaInstaller::setProgressHook([&stopAfter, exitThere] {
        if (stopAfter < 0 || stopAfter-- > 0)
            return;
        if (exitThere)
            _exit(9);
        stopServerNow();
    });
    int rc = 0;
    try {
        db::ConnectParams p = schema::serverParams(QStringLiteral("(local)"));
        p.database = QStringLiteral("CRMsystemhome");
        db::Connection c;
        c.open(p);
        db::Query q(c, QStringLiteral("select name from tUser where id_user = 1"));
        q.open();
        std::printf("connected %s\n", q.fieldByName(QStringLiteral("name")).toString().toUtf8().constData());
    } catch (const db::DbError& e) {
        std::printf("error %s %s\n", e.sqlState().toUtf8().constData(), e.message().toUtf8().constData());
        rc = 2;
    }
    std::fflush(stdout);
    db::PrivateServer::instance().release();
    return rc;
}
