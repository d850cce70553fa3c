#pragma once

#include <QIcon>
#include <QStyle>

namespace standardicons {

// The application style's standard icon, read once and shared. The style
// reads the icon's image files anew each time it is asked, which cost a
// card of many elements more than building the elements themselves. The
// icons are read again after the application's style changed.
const QIcon& icon(QStyle::StandardPixmap which);

// Puts a style of the same kind in place of the application's, which keeps
// every standard icon it made: Qt's own widgets (a tool bar's extension
// button, for one) ask the style for theirs whenever one is made. Once per
// process; nothing changes when the style's kind cannot be made again.
void cacheStyleIcons();

} // namespace standardicons
