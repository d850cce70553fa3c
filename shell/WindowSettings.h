#pragma once

#include <QString>
#include <Qt>

class QWidget;

// The kind of a window the user keeps open beside the main window (the
// films, the search): a window of its own, with minimise, maximise and close
// buttons, that the window manager keeps above the window that opened it. On
// X11 only dialogs, tools and the like are kept above their opener; a plain
// window drops behind the main window once the user goes back to it.
inline constexpr Qt::WindowFlags kWindowKeptAboveOpener =
    Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;

// The settings store's values about windows and their user.
namespace shared {

// Window geometry under \SOFTWARE\DEZ Averud\<window name>.
void restoreWindowPlace(QWidget* window);
void saveWindowPlace(QWidget* window);
// The mail user last chosen (CurrentEmailUser).
QString findCurrentUser();

} // namespace shared
