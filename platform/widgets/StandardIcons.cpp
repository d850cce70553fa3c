#include "platform/widgets/StandardIcons.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>

namespace standardicons {

namespace {

// The style's own icon, read once and kept until the application's style
// changes. Reading it decodes each of its image files at every size the
// style offers.
const QIcon& styleIcon(QStyle::StandardPixmap which)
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

// A standard icon that reads the style's icon only when it is first drawn
// or measured: a window makes many buttons, and those it keeps hidden
// never pay for their images.
class DeferredIconEngine : public QIconEngine {
public:
    explicit DeferredIconEngine(QStyle::StandardPixmap which) : m_which(which) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The rectangle is the icon's own size already, placed by the caller.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : qApp->devicePixelRatio();
        painter->drawPixmap(rect, styleIcon(m_which).pixmap(rect.size(), ratio, mode, state));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return styleIcon(m_which).pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return styleIcon(m_which).pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return styleIcon(m_which).actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return styleIcon(m_which).availableSizes(mode, state);
    }
    QString iconName() override { return styleIcon(m_which).name(); }
    bool isNull() override { return QApplication::style() == nullptr; }
    QString key() const override { return QStringLiteral("DeferredStandardIcon"); }
    QIconEngine* clone() const override { return new DeferredIconEngine(m_which); }

private:
    QStyle::StandardPixmap m_which;
};

} // namespace

const QIcon& icon(QStyle::StandardPixmap which)
{
    static QHash<int, QIcon> icons;
    auto it = icons.find(int(which));
    if (it == icons.end())
        it = icons.insert(int(which), QIcon(new DeferredIconEngine(which)));
    return it.value();
}

} // namespace standardicons
