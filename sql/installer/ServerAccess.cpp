#include "sql/installer/ServerAccess.h"

#include "platform/pgserver/PrivateServer.h"
#include "sql/installer/SchemaInstaller.h"

namespace schema {

bool isPrivateServer(const QString& serverText)
{
    const QString s = serverText.trimmed();
    return s.isEmpty() || s.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0;
}

db::ConnectParams serverParams(const QString& serverText)
{
    if (!isPrivateServer(serverText))
        return db::ConnectParams::fromServerText(serverText, QString());

    db::PrivateServer& server = db::PrivateServer::instance();
    QString error;
    // The system databases are checked (and built or completed) while this
    // program holds the server's start lock: a second program starting at
    // the same time waits, then finds them complete.
    const bool started = server.ensureRunning(&error, [&server] {
        db::ConnectParams admin;
        admin.host = server.socketDir();
        admin.port = db::PrivateServer::port;
        admin.user = server.superUser();
        admin.database = QStringLiteral("postgres");
        db::Connection c;
        c.open(admin);
        SchemaInstaller::ensureSystemDatabases(c);
    });
    if (!started)
        throw db::DbError(QString::fromLatin1(db::sqlstate::unableToConnect), error);
    db::ConnectParams p = db::ConnectParams::fromServerText(QString(), server.socketDir());
    p.port = db::PrivateServer::port;
    return p;
}

} // namespace schema
