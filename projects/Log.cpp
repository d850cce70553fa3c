/*
 * Holds the one definition of the category behind lcProjects().
 */
#include "projects/Log.h"

Q_LOGGING_CATEGORY(lcProjects, "tarvix.projects")
