/*
 * Defines the logging category that the contacts code writes under.
 */
#include "contacts/Log.h"

Q_LOGGING_CATEGORY(lcContacts, "tarvix.contacts")
