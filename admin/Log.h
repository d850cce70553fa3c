#pragma once

#include <QLoggingCategory>

// The logging category of the administration library ("tarvix.admin").
Q_DECLARE_LOGGING_CATEGORY(lcAdmin)
