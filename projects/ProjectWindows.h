#pragma once

// Joins the projects window to the main window: the menu item "Проекты" and
// the project buttons of the card and of the reminder window open it through
// the window registry. Called once by the program, after the main window exists.
void installProjectWindows();

// The command behind "Проекты": checks the contacts grid, creates the window
// when needed, gives it the module's name and shows or raises it.
void openProjectsWindow();

#include <functional>

class QDialog;

// Shows a dialog of the projects module modally and returns its result; the
// tests replace it to answer the dialog in place of a person.
extern std::function<int(QDialog* dialog)> projectsRunModal;
