#pragma once

#include <QLoggingCategory>

// The logging category of the projects library ("tarvix.projects").
Q_DECLARE_LOGGING_CATEGORY(lcProjects)
