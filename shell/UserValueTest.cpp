/*
 * Has the server turn a typed value into an SQL condition: the five parts travel as bound
 * parameters of one select, and its column t comes back as the condition's text.
 */
#include "shell/UserValueTest.h"

#include "platform/db/Query.h"

namespace uservalues {

QString condition(db::Connection& conn, const QString& left, const QString& category, const QString& op,
                  const QString& value, const QString& caption)
{
    db::Query q(conn, QStringLiteral("select tarvix_value_test(:@l, :@c, :@o, :@v, :@caption) as t"));
    q.bind(QStringLiteral("l"), left)
        .bind(QStringLiteral("c"), category)
        .bind(QStringLiteral("o"), op)
        .bind(QStringLiteral("v"), value)
        .bind(QStringLiteral("caption"), caption);
    return q.run().fieldByName(QStringLiteral("t")).toString();
}

}   // namespace uservalues
