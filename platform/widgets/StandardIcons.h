#pragma once

#include <QIcon>
#include <QStyle>

namespace standardicons {

// The application style's standard icon, read once and shared. The style
// reads the icon's image files anew each time it is asked, which cost a
// card of many elements more than building the elements themselves; the
// images are read when the icon is first drawn or measured, so that a
// hidden button costs none. The icons are read again after the
// application's style changed.
const QIcon& icon(QStyle::StandardPixmap which);

} // namespace standardicons
