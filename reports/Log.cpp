/*
 * Defines the logging category declared in the header; closeEvent logs through it.
 */
#include "reports/Log.h"

Q_LOGGING_CATEGORY(lcReports, "tarvix.reports")
