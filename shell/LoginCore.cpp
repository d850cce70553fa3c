#include "shell/LoginCore.h"

#include "platform/db/Query.h"
#include "sql/installer/SchemaInstaller.h"

namespace login {

namespace {
db::ConnectParams templateParams(const db::ConnectParams& companyParams)
{
    db::ConnectParams p = companyParams;
    p.database = schema::SchemaInstaller::templateDatabase();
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
    db::Query q(conn, QStringLiteral("select id_user, name from tUser "
                                     "where lower(rtrim(name)) = lower(rtrim(:@name)) and \"delete\" = 0 "
                                     "order by id_user"));
    q.setParam(QStringLiteral("name"), n);
    q.open();
    if (q.isEmpty())
        return row;
    row.found = true;
    row.id = q.fieldByName(QStringLiteral("id_user")).toInt();
    return row;
}

QString passwordForm(const QString& typed)
{
    const auto blank = [](QChar c) { return c.unicode() <= 0x20 && c.unicode() != 0; };
    qsizetype from = 0, to = typed.size();
    while (from < to && blank(typed.at(from)))
        ++from;
    while (to > from && blank(typed.at(to - 1)))
        --to;
    QString pwd = typed.mid(from, to - from);
    if (pwd.startsWith(QLatin1String("191")))
        pwd.prepend(QLatin1Char('t'));
    return pwd;
}

QString cipher(db::Connection& conn, const QString& typed)
{
    db::Query q(conn, QStringLiteral("exec uspGetProductCode :@PWD, :@RES  OUTPUT"));
    q.setParam(QStringLiteral("PWD"), passwordForm(typed));
    q.setParam(QStringLiteral("RES"), QString());
    q.execSQL();
    return q.paramValue(QStringLiteral("RES")).toString();
}

bool passwordWrong(db::Connection& conn, const QString& typed, int userId)
{
    db::Query q(conn, QStringLiteral("exec spCheckUser :@id_user, :@PWD, :@RES OUTPUT"));
    q.setParam(QStringLiteral("id_user"), userId);
    q.setParam(QStringLiteral("PWD"), passwordForm(typed));
    q.setParam(QStringLiteral("RES"), 0);
    q.execSQL();
    return q.paramValue(QStringLiteral("RES")).toInt() != 1;
}

void topUpFolderRights(db::Connection& conn, int userId)
{
    db::Transaction tr(conn);
    conn.exec(QStringLiteral("select pg_advisory_xact_lock(hashtext('tarvix.tTreeDen.topup'))"));
    db::Query ins(conn, QStringLiteral(
        "insert into tTreeDen (id_tree, id_role, Den, ReadOnly) "
        "select t.id_tree, r.id_role, 0, 0 from tree t "
        "cross join (select distinct id_role from tUserRole where id_user = :@id_user) r "
        "where not exists (select 1 from tTreeDen d where d.id_tree = t.id_tree and d.id_role = r.id_role)"));
    ins.setParam(QStringLiteral("id_user"), userId);
    ins.execSQL();
    tr.commit();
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
    c.exec(QString::fromLatin1(schema::SchemaInstaller::versionTableSql()));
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
    c.exec(QString::fromLatin1(schema::SchemaInstaller::versionTableSql()));
    db::Query q(c, QStringLiteral("update tVersionNumberUpdate set VersionUpdate = :@v where id = 1"));
    q.setParam(QStringLiteral("v"), version);
    q.execSQL();
}

} // namespace login
