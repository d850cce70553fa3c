#pragma once

#include <QApplication>

// The application object of both programs: the silent abort of a handler is
// dropped at the event dispatch; a lost database connection is reported once,
// then the program ends; any other error that reaches the dispatch is dropped.
class TarvixApplication : public QApplication {
public:
    TarvixApplication(int& argc, char** argv, const QString& title);
    bool notify(QObject* receiver, QEvent* event) override;
    // Russian number and date formats by default and Qt's Russian texts.
    static void speakRussian(QCoreApplication* app);
    // Every window opened without a parent shows above the window the user is
    // working in (the active window, else the main window) and stays above
    // it only, never above the windows opened after it.
    static void keepWindowsAboveTheirOpener(QCoreApplication* app);
    // Line and text fields the user cannot change look so: the window's
    // colour instead of an input's.
    static void showReadOnlyFieldsReadOnly(QCoreApplication* app);
    // A tool bar is never shorter than its commands: none of them hides
    // behind the bar's extension button; the window makes room instead.
    static void showEveryToolCommand(QCoreApplication* app);
    // Every window opens whole on its screen: no larger than the screen's free
    // area, centred on the window it was opened from the first time unless it
    // has a place of its own, and moved inside where it would stick out.
    static void keepWindowsOnScreen(QCoreApplication* app);
    // The window opens centred on the window it is opened from when it is next
    // shown, at the size it has then, whatever place it had before.
    static void centreWhenShown(QWidget* window);
};
