/*
 * Defines the logging category that the guides code reaches through lcGuides().
 */
#include "guides/Log.h"

Q_LOGGING_CATEGORY(lcGuides, "tarvix.guides")
