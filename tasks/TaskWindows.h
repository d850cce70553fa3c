#pragma once

// Joins the reminder windows to the main window and the card. Called once by
// the program, after the main window exists.
void installTaskWindows();
