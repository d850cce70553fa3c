#pragma once

#include <QStringList>

// Values that older releases wrote into the settings on their own: defaults
// they stored the first time they read a setting, never typed by anyone. A
// release that no longer has such a default clears the value once, at its
// first start, so that a default of the past (a broadcast address, the
// maker's pages) is not taken for the user's choice. A value that differs
// from the old default was set by hand and is kept.
namespace retired {

// Clears the retired defaults that the settings still hold, unless this has
// been done for every default listed (the settings remember how far); returns
// the cleared settings as "Group\Name". Both programs call it at start.
QStringList clearOnce();

} // namespace retired
