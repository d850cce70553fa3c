#include "shell/LoginCore.h"

#include "platform/db/Query.h"
#include "update/SchemaInstaller.h"

namespace login {

namespace {
db::ConnectParams templateParams(const db::ConnectParams& companyParams)
{
    db::ConnectParams p = companyParams;
    p.database = upd::SchemaInstaller::templateDatabase();
    p.connectTimeoutSec = qMin(p.connectTimeoutSec, 10);
    return p;
}
} // namespace

UserRow findUser(db::Connection& conn, const QString& name)
{
    UserRow row;
    const QString n = name.trimmed();
    if (n.isEmpty())
        return row;
    db::Query q(conn, QStringLiteral("select id_user, name, password from tUser "
                                     "where lower(rtrim(name)) = lower(rtrim(:@name)) and \"delete\" = 0 "
                                     "order by id_user"));
    q.setParam(QStringLiteral("name"), n);
    q.open();
    if (q.isEmpty())
        return row;
    row.found = true;
    row.id = q.fieldByName(QStringLiteral("id_user")).toInt();
    row.storedPassword = q.fieldByName(QStringLiteral("password")).toString();
    return row;
}

QString cipher(db::Connection& conn, const QString& typed, bool markLeading191)
{
    QString pwd = typed.trimmed();
    if (markLeading191 && pwd.startsWith(QLatin1String("191")))
        pwd.prepend(QLatin1Char('t'));
    db::Query q(conn, QStringLiteral("exec uspGetProductCode :@PWD, :@RES  OUTPUT"));
    q.setParam(QStringLiteral("PWD"), pwd);
    q.setParam(QStringLiteral("RES"), QString());
    q.execSQL();
    return q.paramValue(QStringLiteral("RES")).toString();
}

bool passwordWrong(db::Connection& conn, const QString& typed, const QString& storedPassword, bool markLeading191)
{
    return cipher(conn, typed, markLeading191) != storedPassword;
}

int versionDigits(const QString& version)
{
    QString digits = version;
    digits.remove(QLatin1Char('.'));
    bool ok = false;
    const int v = digits.toInt(&ok);
    return ok ? v : -1;
}

bool templateVersionNewer(const db::ConnectParams& companyParams, int ownVersion)
{
    db::Connection c;
    c.open(templateParams(companyParams));
    c.exec(QString::fromLatin1(upd::SchemaInstaller::versionTableSql()));
    db::Query q(c, QStringLiteral("select case when VersionUpdate > :@CurVersion then '1' else '0' end as Res "
                                  "from tVersionNumberUpdate where id = 1"));
    q.setParam(QStringLiteral("CurVersion"), ownVersion);
    q.open();
    return !q.isEmpty() && q.fieldByName(QStringLiteral("Res")).toString() == QLatin1String("1");
}

void stampTemplateVersion(const db::ConnectParams& companyParams, int version)
{
    db::Connection c;
    c.open(templateParams(companyParams));
    c.exec(QString::fromLatin1(upd::SchemaInstaller::versionTableSql()));
    db::Query q(c, QStringLiteral("update tVersionNumberUpdate set VersionUpdate = :@v where id = 1"));
    q.setParam(QStringLiteral("v"), version);
    q.execSQL();
}

} // namespace login
