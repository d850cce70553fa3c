#include "platform/widgets/StandardIcons.h"

#include <QApplication>
#include <QHash>
#include <QPointer>

namespace standardicons {

const QIcon& icon(QStyle::StandardPixmap which)
{
    static QHash<int, QIcon> icons;
    static QPointer<QStyle> readWith;
    QStyle* style = QApplication::style();
    if (style != readWith) {
        icons.clear();
        readWith = style;
    }
    auto it = icons.find(int(which));
    if (it == icons.end())
        it = icons.insert(int(which), style ? style->standardIcon(which) : QIcon());
    return it.value();
}

} // namespace standardicons
