#pragma once

#include <QLoggingCategory>

// The logging category of the warehouse library ("tarvix.warehouse").
Q_DECLARE_LOGGING_CATEGORY(lcWarehouse)
