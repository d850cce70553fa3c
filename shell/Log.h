#pragma once

#include <QLoggingCategory>

// The logging category of the shell library ("tarvix.shell").
Q_DECLARE_LOGGING_CATEGORY(lcShell)
