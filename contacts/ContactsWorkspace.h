#pragma once

#include <QString>

class IMainWindow;

// Joins the main window's contacts workspace to the windows it opens: the
// contact card (opened, refilled and stepped from the grid) and the grid's
// settings dialogs. Called once the main window exists.
void installContactsWorkspace(IMainWindow* main);

// The grid export ("Таблица контактов"): every row of the contacts grid with
// the user's columns (the colour-mark column left out) as a spreadsheet file
// under a title of date and user, handed to the desktop's spreadsheet
// program when `open`. Returns the file written, empty when nothing was
// (no spreadsheet program to hand it to). A closed or empty grid is
// refused with a message.
QString exportContactsGrid(IMainWindow* main, bool open, const QString& fileName = QString());
