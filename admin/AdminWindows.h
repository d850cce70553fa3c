#pragma once

// Makes the administration windows known to the main window's window
// registry ("Создать" and "Удалить " of "База данных"). Called once by the
// program, after the main window exists.
void installAdminWindows();
