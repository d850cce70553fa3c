#pragma once

#include "platform/db/Query.h"

// What a statement gives on a connection of the rights tests.
namespace sqloutcome {

// The first column of the first row; null when there is none.
inline QVariant scalarOn(db::Connection& c, const QString& sql)
{
    db::Query q(c, sql);
    q.open();
    return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().value(0));
}

// The SQLSTATE a statement fails with, empty when it succeeds.
inline QString failure(db::Connection& c, const QString& sql)
{
    try {
        c.exec(sql);
        return QString();
    } catch (const db::DbError& e) {
        return e.sqlState();
    }
}

} // namespace sqloutcome
