#pragma once

#include <QString>

// The default batch of the HTML card.
namespace shared {

// Stores the default batch of the HTML card as row 1 of Browser_Query;
// defaultBrowserQuery is its text.
void resetBrowserQuery();
QString defaultBrowserQuery();

} // namespace shared
