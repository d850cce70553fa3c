#pragma once

#include <QLoggingCategory>

// The logging category of the card library ("tarvix.card").
Q_DECLARE_LOGGING_CATEGORY(lcCard)
