/*
 * Defines the category behind lcDb(), named tarvix.db for logging filter rules.
 */
#include "platform/db/Log.h"

Q_LOGGING_CATEGORY(lcDb, "tarvix.db")
