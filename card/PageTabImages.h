#pragma once

#include <QIcon>
#include <QPixmap>

// The pictures of page tabs: a fixed list of 179 distinct 16x16 pictures,
// index 0 to 178 (PageName.ImageInt). The card, the new-page window and the
// picture window all take them from here, so a number always means the same
// picture.
namespace pagetabimages {

constexpr int pictureCount = 179;
// The picture of that index; a null pixmap outside 0..pictureCount-1.
QPixmap pixmap(int index);
QIcon icon(int index);

} // namespace pagetabimages
