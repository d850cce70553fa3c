#include "shell/CardEventScript.h"

#include "platform/db/Query.h"
#include "shell/Session.h"

namespace cardscript {

EventScript find(db::Connection& cn, const QString& event)
{
    EventScript s;
    db::Query table(cn, QStringLiteral("select to_regclass('contacts_sqlscript') is not null as Res"));
    table.open();
    if (!table.fieldByName(QStringLiteral("Res")).toBool())
        return s;
    s.lookup = Lookup::NoScript;
    db::Query q(cn, QStringLiteral("select SQL_SCRIPT from Contacts_SqlScript where Event=:@event order by id limit 1"));
    q.setParam(QStringLiteral("event"), event);
    q.open();
    if (q.isEmpty())
        return s;
    const QString text = q.fieldByName(QStringLiteral("SQL_SCRIPT")).toString();
    if (text.trimmed().isEmpty())
        return s;
    s.lookup = Lookup::Found;
    s.text = text;
    return s;
}

QString filled(QString script, int contactId)
{
    // The administrator's own SQL runs as written; only the two numbers go in.
    script.replace(QLatin1String("_NUMBER_CONTACTS_"), QString::number(contactId));
    script.replace(QLatin1String("_ID_USER_"), QString::number(CurrentUserId));
    return script;
}

} // namespace cardscript
