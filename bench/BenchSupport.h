#pragma once

// What every benchmark needs of its surroundings: the server named by
// TARVIX_TEST_PGHOST / TARVIX_TEST_PGPORT and an offscreen display unless
// one is set.

#include "platform/db/Connection.h"

#include <QtGlobal>
#include <cstdio>

namespace bench {

inline db::ConnectParams serverParams(const QString& database)
{
    db::ConnectParams p;
    p.host = qEnvironmentVariable("TARVIX_TEST_PGHOST");
    p.port = qEnvironmentVariableIntValue("TARVIX_TEST_PGPORT");
    p.user = QStringLiteral("postgres");
    p.database = database;
    p.applicationName = QStringLiteral("tarvix-bench");
    return p;
}

// False, with the reason on stderr, when no server is named.
inline bool serverNamed()
{
    if (qEnvironmentVariable("TARVIX_TEST_PGHOST").isEmpty()) {
        std::fprintf(stderr, "TARVIX_TEST_PGHOST is not set: start a cluster with scripts/test-cluster.sh\n");
        return false;
    }
    return true;
}

inline void offscreenUnlessSet()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace bench
