/*
 * Writes change records by calling the server function JournalWrite with a journal name and a JSON
 * object of columns. write builds that object from two parallel arrays, names as quoted literals
 * and values as parameters; writePageCell supplies the columns of a page change and goes through
 * it.
 */
#include "shell/Journal.h"

#include "platform/db/Query.h"
#include "shell/Session.h"

namespace journal {

void write(db::Connection& conn, const QString& journal, const QList<QPair<QString, QVariant>>& values,
           const QString& nowColumn)
{
    QStringList names;
    QStringList params;
    for (int i = 0; i < values.size(); ++i) {
        names << db::Connection::quoteLiteral(values[i].first);
        params << QStringLiteral(":@v%1").arg(i);
    }
    if (!nowColumn.isEmpty()) {
        names << db::Connection::quoteLiteral(nowColumn);
        params << QStringLiteral("getdate()::text");
    }
    // Columns a and b with nowColumn "date" give the names 'a', 'b', 'date' against :@v0, :@v1,
    // getdate()::text. jsonb_object pairs them by position, so both lists must grow together.
    db::Query q(conn, QStringLiteral("select JournalWrite(:@journal, jsonb_object(array[%1]::text[], array[%2]::text[]))")
                          .arg(names.join(QStringLiteral(", ")), params.join(QStringLiteral(", "))));
    q.setParam(QStringLiteral("journal"), journal);
    for (int i = 0; i < values.size(); ++i)
        q.setParam(QStringLiteral("v%1").arg(i), values[i].second);
    q.open();
}

void writePageCell(db::Connection& conn, const QString& page, const QString& field, const QVariant& oldValue,
                   const QVariant& newValue, const QVariant& contactId)
{
    write(conn, QStringLiteral("shadowing_page"),
          {{QStringLiteral("page"), page}, {QStringLiteral("field"), field}, {QStringLiteral("oldvalue"), oldValue},
           {QStringLiteral("newvalue"), newValue}, {QStringLiteral("id_contacts"), contactId},
           {QStringLiteral("id_user"), currentUserId}},
          QStringLiteral("date"));
}

} // namespace journal
