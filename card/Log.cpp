/*
 * Holds the single definition of the category the header declares.
 */
#include "card/Log.h"

Q_LOGGING_CATEGORY(lcCard, "tarvix.card")
