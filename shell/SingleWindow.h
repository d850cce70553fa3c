#pragma once

#include "shell/IMainWindow.h"

// A modal window the program keeps once, its global pointing at the open
// one: that one is shown again, else a new one opens over the main window
// and is freed when it closes.
template <class Window>
void execSingleWindow(Window* open)
{
    if (open) {
        open->exec();
        return;
    }
    Window window(mainWindowWidget());
    window.exec();
}
