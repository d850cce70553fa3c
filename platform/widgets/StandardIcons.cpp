#include "platform/widgets/StandardIcons.h"

#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace standardicons {

namespace {

class CachedIconsStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        // The styles pick an icon by its kind and the layout direction.
        const Qt::LayoutDirection direction = option ? option->direction
                                              : widget ? widget->layoutDirection()
                                                       : QGuiApplication::layoutDirection();
        const int key = int(which) * 2 + (direction == Qt::RightToLeft ? 1 : 0);
        auto it = m_icons.constFind(key);
        if (it == m_icons.constEnd())
            it = m_icons.insert(key, QProxyStyle::standardIcon(which, option, widget));
        return it.value();
    }

private:
    mutable QHash<int, QIcon> m_icons;
};

} // namespace

void cacheStyleIcons()
{
    QStyle* style = QApplication::style();
    if (!style || dynamic_cast<CachedIconsStyle*>(style))
        return;
    if (QStyle* same = QStyleFactory::create(style->name()))
        QApplication::setStyle(new CachedIconsStyle(same));
}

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
