#pragma once

// Registers the filter windows with the main window: the constructor and
// the runner (opened for one filter), the list of filters and the list of
// filter fields.
void installFilterWindows();
