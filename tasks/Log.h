#pragma once

#include <QLoggingCategory>

// The logging category of the tasks library ("tarvix.tasks").
Q_DECLARE_LOGGING_CATEGORY(lcTasks)
