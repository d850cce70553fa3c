/*
 * Reads and switches a user's mail settings in the database: the POP3 account, the user's own SMTP
 * addresses, and the flags that decide whether mail is in use. Apart from accountEvents, each
 * function runs its own SQL by user id over the caller's connection and keeps nothing between
 * calls. The permission postWrite in tUser and the UsePop3 and UseSmtp flags of the account rows
 * are separate switches, and the checks here need both kinds to be on.
 */
#include "mail/MailAccounts.h"

#include "platform/db/Query.h"
#include "shell/Scramblers.h"

namespace mail {

std::optional<Pop3Account> readPop3Account(db::Connection& conn, int idUser)
{
    // The password only through MailPassword: the user role reads no
    // password column.
    db::Query q(conn, QStringLiteral("select id, UserName, MailPassword('CONSTANTS_POP3', id_user) as Password, Host, "
                                     "Port, PATH, Alarm, OnlyCurrentUser, WithAll, DeletePost, UsePop3, "
                                     "DisconnectSession, ShowOnlyHint from CONSTANTS_POP3 where id_user=:@id_user "
                                     "order by id"));
    q.bind(QStringLiteral("id_user"), idUser).open();
    // Of several rows only the first is read, the one with the lowest id; smtpAccountProblem takes
    // the highest instead.
    if (q.isEmpty())
        return std::nullopt;
    auto text = [&](const char* name) { return q.fieldByName(QString::fromLatin1(name)).toString(); };
    auto flag = [&](const char* name) { return q.flag(QString::fromLatin1(name)); };
    Pop3Account a;
    a.rowId = q.fieldByName(QStringLiteral("id")).toInt();
    a.userName = text("UserName").trimmed();
    // Not trimmed, unlike the texts around it, so blanks reach the decoder as stored.
    a.password = shared::decodeMailPassword(text("Password"));
    a.host = text("Host").trimmed();
    a.port = text("Port").trimmed();
    a.path = text("PATH").trimmed();
    a.alarm = flag("Alarm");
    a.onlyCurrentUser = flag("OnlyCurrentUser");
    a.withAll = flag("WithAll");
    a.deletePost = flag("DeletePost");
    a.usePop3 = flag("UsePop3");
    a.disconnectSession = flag("DisconnectSession");
    a.showOnlyHint = flag("ShowOnlyHint");
    return a;
}

QStringList readOwnAddresses(db::Connection& conn, int idUser)
{
    db::Query q(conn, QStringLiteral("SELECT smtp_post_address FROM POST_USER_SMTP where id_user=:@id_user order by id"));
    q.bind(QStringLiteral("id_user"), idUser).open();
    QStringList out;
    for (; !q.eof(); q.next())
        out << q.fieldByName(QStringLiteral("smtp_post_address")).toString().trimmed();
    return out;
}

void writeDisconnectSession(db::Connection& conn, int idUser, bool value)
{
    // Sets the flag in every POP3 row of the user; without a row nothing changes and nothing is
    // reported.
    db::Query q(conn, QStringLiteral("update CONSTANTS_POP3 set DisconnectSession=:@v where id_user=:@id_user"));
    q.bind(QStringLiteral("v"), value ? 1 : 0).bind(QStringLiteral("id_user"), idUser).execSQL();
}

bool mailClientEnabled(db::Connection& conn, int idUser)
{
    // One row with UsePop3 = 1 is enough, even if it is not the one readPop3Account returns.
    // coalesce turns a missing user or a null postWrite into 0, and the select has no table of its
    // own, so it yields exactly one row.
    db::Query q(conn, QStringLiteral(
        "select case when coalesce((select postWrite from tUser where id_user=:@id_user), 0) = 1 "
        "            and exists (select 1 from CONSTANTS_POP3 where id_user=:@id_user and UsePop3 = 1) "
        "       then 1 else 0 end as Res"));
    q.bind(QStringLiteral("id_user"), idUser).open();
    return q.fieldByName(QStringLiteral("Res")).toInt() == 1;
}

void enableProgramMail(db::Connection& conn, int idUser)
{
    // Accounts without a host are left alone. "is distinct from 1" also catches a null flag, which
    // "<> 1" would skip, and spares rows that are on already. postWrite is not touched, so
    // mailClientEnabled can still be false afterwards.
    for (const char* sql : {"update CONSTANTS_POP3 set UsePop3 = 1 where id_user = :@id_user "
                            "and btrim(coalesce(Host, '')) <> '' and UsePop3 is distinct from 1",
                            "update CONSTANTS_SMTP set UseSmtp = 1 where id_user = :@id_user "
                            "and btrim(coalesce(Host, '')) <> '' and UseSmtp is distinct from 1"})
        db::Query(conn, QString::fromLatin1(sql)).bind(QStringLiteral("id_user"), idUser).execSQL();
}

QString smtpAccountProblem(db::Connection& conn, int idUser)
{
    // The newest account row: the card drops the older one of a user with two.
    db::Query q(conn, QStringLiteral(
        "select coalesce((select postWrite from tUser where id_user=:@id_user), 0) as postWrite, a.found is not null as hasAccount, "
        "       btrim(coalesce(a.Host, '')) <> '' as hasHost, btrim(coalesce(a.Port, '')) <> '' as hasPort, "
        "       btrim(coalesce(a.UserName, '')) <> '' as hasUser, coalesce(a.UseSmtp, 0) = 1 as useSmtp "
        "from (select 1) one left join (select 1 as found, Host, Port, UserName, UseSmtp from CONSTANTS_SMTP "
        "                               where id_user=:@id_user order by id desc limit 1) a on true"));
    // The left join onto a one-row select gives a row even when the user has no account; `found`
    // is then null and hasAccount false.
    q.bind(QStringLiteral("id_user"), idUser).open();
    // The checks run from the general to the particular, and the first that fails gives the
    // answer, so an account is not examined while the user's mail is off.
    if (q.fieldByName(QStringLiteral("postWrite")).toInt() != 1)
        return QStringLiteral("Почта пользователя выключена.");
    if (!q.flag(QStringLiteral("hasAccount")))
        return QStringLiteral("Не заведена учётная запись SMTP для отправки писем.");
    // Blank fields are gathered into one message: with host and port empty it lists «Хост»,
    // «Порт».
    QStringList missing;
    if (!q.flag(QStringLiteral("hasHost")))
        missing << QStringLiteral("«Хост»");
    if (!q.flag(QStringLiteral("hasPort")))
        missing << QStringLiteral("«Порт»");
    if (!q.flag(QStringLiteral("hasUser")))
        missing << QStringLiteral("«Имя пользователя»");
    if (!missing.isEmpty())
        return QStringLiteral("В учётной записи SMTP не указано: %1.").arg(missing.join(QStringLiteral(", ")));
    if (!q.flag(QStringLiteral("useSmtp")))
        return QStringLiteral("Отправка писем через учётную запись SMTP выключена.");
    // The empty string means that none of the checks found a problem.
    return QString();
}

MailAccountEvents* accountEvents()
{
    // Created at the first call and shared by all callers. It is never deleted here, so it
    // outlives static objects that may still use it at exit.
    static MailAccountEvents* events = new MailAccountEvents;
    return events;
}

} // namespace mail
