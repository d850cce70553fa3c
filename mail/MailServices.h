#pragma once

class IMainWindow;

// Gives the main window its mail services: the periodic POP3 check on its
// timer tmPOP3 and the message panel of a failed connection. Called once per
// main window, before the login.
void installMailServices(IMainWindow* mainWindow);
