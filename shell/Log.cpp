/*
 * Defines the logging category that the shell code writes its messages to.
 */
#include "shell/Log.h"

Q_LOGGING_CATEGORY(lcShell, "tarvix.shell")
