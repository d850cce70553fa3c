#pragma once

class IMainWindow;

// The contacts commands of the main menu: the Excel imports, field
// administration, value replacement, duplicate search, the database chooser
// panel and the windows of other parts of the program that these items open
// through the window registry.
void installContactsMenu(IMainWindow* main);

// The handlers, for the menu and for tests.
void mmImportNewClick();
void mmImportOldClick();
void mmEditFieldClick();
void miAutoReplayClick();
void mmFindDowbleClick();
void mmCurrentBaseClick();
