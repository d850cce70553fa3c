#pragma once

#include <QLoggingCategory>

// The logging category of the contacts library ("tarvix.contacts").
Q_DECLARE_LOGGING_CATEGORY(lcContacts)
