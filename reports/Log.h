#pragma once

#include <QLoggingCategory>

// The logging category of the filters and reports library ("tarvix.reports").
Q_DECLARE_LOGGING_CATEGORY(lcReports)
