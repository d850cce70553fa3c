/*
 * Holds the single definition of lcWarehouse, which the header declares.
 */
#include "warehouse/Log.h"

Q_LOGGING_CATEGORY(lcWarehouse, "tarvix.warehouse")
