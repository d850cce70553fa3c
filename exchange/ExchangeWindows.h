#pragma once

// Registers the import windows of this library (MySQL tables, 1C catalogues)
// with the main window.
void installExchangeWindows();
