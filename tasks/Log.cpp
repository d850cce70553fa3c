/*
 * Defines the logging category that the tasks library's sources share.
 */
#include "tasks/Log.h"

Q_LOGGING_CATEGORY(lcTasks, "tarvix.tasks")
