#pragma once

// Joins the card-design windows to the card and the main window: the
// property inspector, the element dialogs the design tool bar opens and the
// link-grid editor. Called once by the program, after the main window exists.
void installDesignWindows();
