#pragma once

#include <QLoggingCategory>

// The database layer's logging category: failures it handles itself (a
// rollback that could not be sent, a lost connection noticed on the way out)
// are written here instead of being dropped.
Q_DECLARE_LOGGING_CATEGORY(lcDb)
