/*
 * Defines the administration code's logging category, which the header declares.
 */
#include "admin/Log.h"

Q_LOGGING_CATEGORY(lcAdmin, "tarvix.admin")
