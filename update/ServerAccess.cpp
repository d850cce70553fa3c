/*
 * Turns the server text a user enters into connection settings. An empty text, blanks or "(local)"
 * in any case means the program's own server, which is started and given its system databases
 * before the settings are returned; other texts are only parsed.
 */
#include "update/ServerAccess.h"

#include "platform/pgserver/PrivateServer.h"
#include "update/SchemaInstaller.h"

namespace upd {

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
    if (!server.ensureRunning(&error))
        throw db::DbError(QString::fromLatin1(db::sqlstate::UnableToConnect), error);
    // The superuser's settings serve only to create databases; the caller gets separate ones.
    db::ConnectParams admin;
    admin.host = server.socketDir();
    admin.port = db::PrivateServer::port;
    admin.user = server.superUser();
    admin.database = QStringLiteral("postgres");
    db::Connection c;
    c.open(admin);
    SchemaInstaller::ensureSystemDatabases(c);
    db::ConnectParams p = db::ConnectParams::fromServerText(QString(), server.socketDir());
    p.port = db::PrivateServer::port;
    return p;
}

} // namespace upd
