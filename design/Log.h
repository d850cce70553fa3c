#pragma once

#include <QLoggingCategory>

// The logging category of the design library ("tarvix.design").
Q_DECLARE_LOGGING_CATEGORY(lcDesign)
