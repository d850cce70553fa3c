#pragma once

class MainWindow;

// Joins every window library of Tarvix CRM to its main window: the windows
// its menus open, the services of its mail, reports and card. The program
// calls it before the login; the tests of the whole program call it too.
void installCrmWindows(MainWindow* mainWindow);
