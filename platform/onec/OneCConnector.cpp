/*
 * Collects a query's rows in memory through the virtual calls of whichever backend is in use, and
 * makes the OData backend for callers.
 */
#include "platform/onec/OneCConnector.h"

#include "platform/onec/ODataConnector.h"

namespace onec {

Connector::~Connector() = default;

QueryResult Connector::run(const QString& text, int limit)
{
    QueryResult r;
    r.columns = columns(text);
    select(text, [&](const Row& row) {
        // Rows past the limit are still received and dropped here; a limit of 0 gives the columns
        // alone.
        if (limit < 0 || r.rows.size() < limit)
            r.rows << row;
    });
    return r;
}

std::unique_ptr<Connector> makeConnector()
{
    return std::make_unique<ODataConnector>();
}

} // namespace onec
