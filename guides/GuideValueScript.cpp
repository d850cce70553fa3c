/*
 * Looks up the SQL script stored for a guide value, fills its placeholders with the contact and
 * page data and runs it on the caller's connection. A database error ends here as a log line,
 * unless the connection is lost.
 */
#include "guides/GuideValueScript.h"

#include "guides/Log.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "shell/CardEventScript.h"

namespace guides {

bool runValueScript(db::Connection& conn, int valueId, int contactId, const QString& pageName, qint64 pageRow)
{
    try {
        db::Query q(conn, QStringLiteral("select SQL_SCRIPT from MultiGuide_SqlScript where id_MultiGuide = :@id "
                                          "order by id limit 1"));
        q.setParam(QStringLiteral("id"), valueId);
        q.open();
        const QString script = q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("SQL_SCRIPT")).toString();
        // No row and a script of nothing but blanks both end here, before any placeholder is
        // filled.
        if (script.trimmed().isEmpty())
            return false;
        cardscript::Placeholders values;
        values.contactId = contactId;
        values.pageName = pageName;
        if (pageName.contains(QLatin1String("PageForCont")) && pageRow >= 0)
            values.pageRowNumber = pageRow;
        cardscript::run(conn, cardscript::filled(script, values));
        return true;
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        qCWarning(lcGuides()) << "guide value script:" << e.sqlState() << e.message();
    }
    // Reached only after a logged error, so to the caller a failed script looks the same as a
    // missing one.
    return false;
}

} // namespace guides
