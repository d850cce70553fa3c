#pragma once

#include "platform/secrets/SecretStore.h"

#include <gtest/gtest.h>

namespace testdb {

// Whether this machine has a secret service that takes and gives back a
// secret: without one the program remembers no password, and the tests say
// what it does then.
inline bool secretServiceWorks()
{
    const secrets::SecretStore store;
    const QString key = QStringLiteral("test/probe");
    if (!store.store(key, QStringLiteral("probe")).ok())
        return false;
    const bool back = store.read(key).value == QLatin1String("probe");
    store.remove(key);
    // The run under a private secret service must really have reached it.
    if (qEnvironmentVariableIsSet("TARVIX_EXPECT_SECRET_SERVICE")) {
        EXPECT_TRUE(back) << "the secret service did not answer";
    }
    return back;
}

} // namespace testdb
