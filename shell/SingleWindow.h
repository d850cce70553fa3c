#pragma once

#include "shell/IMainWindow.h"

// The typed half of the window registry: windows the program keeps once.
// A window class that must be unique says so by deriving from
// SingleWindow<Itself> after its Qt base:
//
//     class SomeDialog : public QDialog, public SingleWindow<SomeDialog> { ... };
//
// Its constructor registers the window and its destruction forgets it before
// the Qt base tears its children down, so the registry never hands out a
// window that is going away. Other parts find the open one with
// SomeDialog::instance(); windows opened by class name from parts
// that may not include the window's header go through the main window's
// registry (IMainWindow::registerWindow) instead.
template <class Window>
class SingleWindow {
public:
    // The open window of the class; none when none is open.
    static Window* instance() { return static_cast<Window*>(slot()); }

    SingleWindow(const SingleWindow&) = delete;
    SingleWindow& operator=(const SingleWindow&) = delete;

protected:
    SingleWindow() { slot() = this; }
    ~SingleWindow() { forgetInstance(); }

    // A window deleted later after it closes is forgotten at the close, so
    // that opening the window again makes a new one.
    void forgetInstance()
    {
        if (slot() == this)
            slot() = nullptr;
    }

private:
    static SingleWindow*& slot()
    {
        static SingleWindow* open = nullptr;
        return open;
    }
};

// A modal window the program keeps once: the open one is shown again, else a
// new one opens over the main window and is freed when it closes.
template <class Window>
void execSingleWindow()
{
    if (Window* open = Window::instance()) {
        open->exec();
        return;
    }
    Window window(mainWindowWidget());
    window.exec();
}
