/*
 * Defines the logging category that the header declares for other sources.
 */
#include "design/Log.h"

Q_LOGGING_CATEGORY(lcDesign, "tarvix.design")
