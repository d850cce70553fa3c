#pragma once

#include <QLoggingCategory>

// The logging category of the guides library ("tarvix.guides").
Q_DECLARE_LOGGING_CATEGORY(lcGuides)
