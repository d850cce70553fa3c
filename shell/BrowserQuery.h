#pragma once

#include <QString>

// The default batch of the HTML card.
namespace TDMFunction {

// Stores the default batch of the HTML card as row 1 of Browser_Query;
// DefaultBrowserQuery is its text.
void ResetBrowserQuery();
QString DefaultBrowserQuery();

} // namespace TDMFunction
