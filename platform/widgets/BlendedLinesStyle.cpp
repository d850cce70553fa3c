#include "platform/widgets/BlendedLinesStyle.h"

#include <QApplication>
#include <QCommonStyle>
#include <QHash>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyleOption>
#include <QStyleFactory>
#include <cstring>
#include <functional>
#include <optional>

namespace {

// Fusion's colours the lines are drawn with and over.
QColor innerContrastLine()
{
    return QColor(255, 255, 255, 30);
}

QColor outline(const QPalette& pal)
{
    if (pal.window().style() == Qt::TexturePattern)
        return QColor(0, 0, 0, 160);
    return pal.window().color().darker(140);
}

QColor buttonColor(const QPalette& pal)
{
    QColor color = pal.button().color();
    const int val = qGray(color.rgb());
    color = color.lighter(100 + qMax(1, (180 - val) / 6));
    color.setHsv(color.hue(), color.saturation() * 0.75, color.value());
    return color;
}

QColor mergedColors(const QColor& a, const QColor& b, int factor)
{
    QColor c = a;
    c.setRed(a.red() * factor / 100 + b.red() * (100 - factor) / 100);
    c.setGreen(a.green() * factor / 100 + b.green() * (100 - factor) / 100);
    c.setBlue(a.blue() * factor / 100 + b.blue() * (100 - factor) / 100);
    return c;
}

QColor tabFrameColor(const QPalette& pal)
{
    return buttonColor(pal).lighter(104);
}

// The image format a painter draws on, when its device is a raster image
// whose pixels hold 8 bits a channel.
std::optional<QImage::Format> imageFormatOf(const QPainter* painter)
{
    QPaintEngine* engine = painter->paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice())
        return std::nullopt;
    const QPaintDevice* device = engine->paintDevice();
    QImage::Format format = QImage::Format_Invalid;
    if (device->devType() == QInternal::Image)
        format = static_cast<const QImage*>(device)->format();
    else if (device->devType() == QInternal::Pixmap && device->depth() == 32)
        format = static_cast<const QPixmap*>(device)->hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                        : QImage::Format_RGB32;
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return format;
    default:
        return std::nullopt;
    }
}

// True when the painter blends a colour or a picture over its device alone:
// no other composition mode, opacity or antialiasing, and moved by whole
// pixels only.
bool plain(const QPainter* painter)
{
    const QTransform& t = painter->transform();
    return painter->compositionMode() == QPainter::CompositionMode_SourceOver && painter->opacity() == 1.0
           && !painter->testRenderHint(QPainter::Antialiasing) && t.type() <= QTransform::TxTranslate
           && t.dx() == qRound(t.dx()) && t.dy() == qRound(t.dy());
}

// True when the painter draws on an image of premultiplied pixels, as the
// picture is made: a window's or a pixmap's. On one of plain alpha every
// blend of the style rounds through a conversion of its own.
bool premultipliedOn(const QPainter* painter)
{
    const std::optional<QImage::Format> format = imageFormatOf(painter);
    return format && *format != QImage::Format_ARGB32;
}

// True when nothing the painter draws outside `rect` shows: Fusion draws
// a scroll bar's slider a pixel past the bar, which only the clip of the
// bar's own widget hides.
bool clippedTo(const QPainter* painter, const QRect& rect)
{
    if (painter->hasClipping() && rect.contains(painter->clipBoundingRect().toAlignedRect()))
        return true;
    const QTransform& t = painter->deviceTransform();
    const QRegion shown = painter->paintEngine() ? painter->paintEngine()->systemClip() : QRegion();
    return t.type() <= QTransform::TxTranslate && !shown.isEmpty()
           && t.mapRect(rect).contains(shown.boundingRect());
}

// A key of a kept picture: its kind and the numbers it is drawn from.
QString keyOf(QLatin1String kind, std::initializer_list<qint64> numbers)
{
    QString key = kind;
    for (const qint64 n : numbers)
        key += QLatin1Char('-') + QString::number(n);
    return key;
}

// The image a painter draws on directly (a window's backing store or an
// image), with where a logical point of the painter lands on it; null where
// the device is anything else or the painter moves by more than whole pixels.
const QImage* deviceImage(const QPainter* painter, QPoint* offset)
{
    QPaintEngine* engine = painter->paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice()
        || engine->paintDevice()->devType() != QInternal::Image)
        return nullptr;
    const QTransform& t = painter->deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != qRound(t.dx()) || t.dy() != qRound(t.dy()))
        return nullptr;
    *offset = QPoint(qRound(t.dx()), qRound(t.dy()));
    return static_cast<const QImage*>(engine->paintDevice());
}

// True when the pixels of `area` on a 32-bit image are those of `picture`,
// an image of the same format and of the area's size.
bool samePixels(const QImage& image, const QRect& area, const QImage& picture)
{
    const size_t bytes = size_t(area.width()) * sizeof(QRgb);
    for (int y = 0; y < area.height(); ++y)
        if (std::memcmp(image.constScanLine(area.top() + y) + area.left() * sizeof(QRgb), picture.constScanLine(y),
                        bytes) != 0)
            return false;
    return true;
}

// True when every pixel of a 32-bit image is opaque.
bool opaque(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return true;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) != 255)
                return false;
    }
    return true;
}

// True for a tab standing on its side: Fusion draws its shape turned, and
// the raster engine blends each row of a tall turned gradient as a span of
// its own, handing more than a few dozen of them to Qt's thread pool.
bool turned(const QStyleOptionTab& tab)
{
    return tab.shape == QTabBar::RoundedWest || tab.shape == QTabBar::RoundedEast;
}

// Copies the `part` of `from` (of 32-bit pixels) to `at` on `to`, of the
// same format.
void copyPixels(const QImage& from, const QRect& part, QImage& to, QPoint at)
{
    const size_t bytes = size_t(part.width()) * 4;
    for (int y = 0; y < part.height(); ++y)
        std::memcpy(to.scanLine(at.y() + y) + at.x() * 4, from.constScanLine(part.top() + y) + part.left() * 4,
                    bytes);
}

// What `draw` paints on `area` of `image` (of 32-bit pixels, holding
// `under` there), drawn a piece of at most `piece` pixels at a time: the
// raster engine hands the spans of one blend to Qt's thread pool when there
// are more than a few dozen (a tall gradient is blended as a span a row, a
// line drawn with a translucent pen as a span a pixel), and a new program
// would start its threads and wait for them just to draw a tab or a scroll
// bar. Each piece is drawn on the image itself, at its own place (a picture
// drawn elsewhere may round a gradient differently), over what lay there,
// shown through a clip a few pixels wider than the piece, so that no line
// is cut near its pixels; only the piece is kept of each drawing.
void drawInPieces(QImage& image, const QRect& area, const QImage& under, QSize piece,
                  const std::function<void(QPainter&)>& draw)
{
    constexpr int margin = 3;
    QImage drawn = under;
    const int columns = std::max(1, piece.width()), rows = std::max(1, piece.height());
    for (int top = area.top(); top <= area.bottom(); top += rows)
        for (int left = area.left(); left <= area.right(); left += columns) {
            const QRect part = QRect(left, top, columns, rows) & area;
            const QRect shown = part.adjusted(-margin, -margin, margin, margin) & area;
            copyPixels(under, shown.translated(-area.topLeft()), image, shown.topLeft());
            image.paintEngine()->setSystemClip(QRegion(shown));
            {
                QPainter p(&image);
                draw(p);
            }
            image.paintEngine()->setSystemClip(QRegion());
            copyPixels(image, part, drawn, part.topLeft() - area.topLeft());
        }
    copyPixels(drawn, drawn.rect(), image, area.topLeft());
}

// The pieces a standing (tall) picture is drawn in, and a lying (wide) one.
constexpr QSize kStandingPiece(1 << 16, 16);
constexpr QSize kLyingPiece(16, 1 << 16);

struct BlendKey {
    QRgba64 top, under;
    QImage::Format format;
    bool operator==(const BlendKey& o) const { return top == o.top && under == o.under && format == o.format; }
};

size_t qHash(const BlendKey& k, size_t seed = 0)
{
    return qHashMulti(seed, quint64(k.top), quint64(k.under), int(k.format));
}

} // namespace

BlendedLinesStyle::BlendedLinesStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void BlendedLinesStyle::useOverFusion()
{
    QStyle* current = QApplication::style();
    if (dynamic_cast<BlendedLinesStyle*>(current) || !isFusion(current))
        return;
    QApplication::setStyle(new BlendedLinesStyle);
}

bool BlendedLinesStyle::isFusion(const QStyle* style)
{
    if (const auto* own = dynamic_cast<const BlendedLinesStyle*>(style))
        style = own->baseStyle();
    return style && qstrcmp(style->metaObject()->className(), "QFusionStyle") == 0;
}

bool BlendedLinesStyle::blendedOn(const QPainter* painter, const QColor& top, const QColor& under, QColor* blended)
{
    if (under.alpha() != 255 || !plain(painter))
        return false;
    const std::optional<QImage::Format> format = imageFormatOf(painter);
    if (!format)
        return false;
    // A handful of colours a palette: each blended once, on a pixel of the
    // device's format, by the raster engine itself.
    static QHash<BlendKey, QRgb> known;
    const BlendKey key{top.rgba64(), under.rgba64(), *format};
    auto it = known.constFind(key);
    if (it == known.cend()) {
        QImage pixel(1, 1, *format);
        QPainter p(&pixel);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(0, 0, 1, 1, under);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.fillRect(0, 0, 1, 1, top);
        p.end();
        it = known.insert(key, pixel.pixel(0, 0));
    }
    *blended = QColor::fromRgb(*it);
    return true;
}

void BlendedLinesStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                      const QWidget* widget) const
{
    if (element == PE_FrameTabWidget && drawTabFrame(option, painter))
        return;
    // Fusion leaves an item view's row and cell panels to the common style,
    // after working out the colours of its own frames and outlines, which
    // it does for every element it is asked to draw: a sixth of the cost of
    // painting a grid. The two go to the common style's drawing at once.
    if (element == PE_PanelItemViewItem || element == PE_PanelItemViewRow) {
        if (auto* common = qobject_cast<QCommonStyle*>(baseStyle()); common && isFusion(common)) {
            common->QCommonStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void BlendedLinesStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const
{
    if (element == CE_HeaderSection && drawHeaderSection(option, painter))
        return;
    if (element == CE_TabBarTabShape && drawKeptTabShape(option, painter, widget))
        return;
    QProxyStyle::drawControl(element, option, painter, widget);
}

void BlendedLinesStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                           QPainter* painter, const QWidget* widget) const
{
    if (control == CC_ScrollBar && drawKeptScrollBar(option, painter, widget))
        return;
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

// A scroll bar as Fusion draws it, kept by everything Fusion draws it from:
// its size, range, place and state, the colours of its palette and the base
// colour of the scroll area around it. Only where the painter shows nothing
// past the bar: the picture holds the bar alone.
bool BlendedLinesStyle::drawKeptScrollBar(const QStyleOptionComplex* option, QPainter* painter,
                                          const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    const QPalette& pal = option->palette;
    // A bar no longer than the style's bar width lays its parts past its
    // place, whatever the clip.
    const int length = bar ? (bar->orientation == Qt::Horizontal ? bar->rect.width() : bar->rect.height()) : 0;
    if (!bar || length <= pixelMetric(PM_ScrollBarExtent, option, widget) || bar->rect.isEmpty()
        || !(bar->subControls & SC_ScrollBarGroove) || !clippedTo(painter, bar->rect) || !plain(painter)
        || !premultipliedOn(painter)
        || painter->device()->devicePixelRatio() != 1.0 || qApp->devicePixelRatio() != 1.0
        || pal.window().style() != Qt::SolidPattern || pal.button().style() != Qt::SolidPattern
        || pal.button().color().alpha() != 255 || styleHint(SH_ScrollBar_Transient, option, widget))
        return false;
    QString key = keyOf(QLatin1String("tarvix-scrollbar"),
                        {bar->rect.width(), bar->rect.height(), int(bar->orientation), uint(bar->state),
                         uint(bar->subControls), uint(bar->activeSubControls), int(bar->direction), bar->minimum,
                         bar->maximum, bar->sliderPosition, bar->sliderValue, bar->pageStep, bar->singleStep,
                         int(bar->upsideDown)});
    for (int role = 0; role < QPalette::NColorRoles; ++role)
        key += QLatin1Char('-') + QString::number(quint64(pal.color(QPalette::ColorRole(role)).rgba64()), 16);
    const QWidget* area = widget && widget->parentWidget() ? widget->parentWidget()->parentWidget() : nullptr;
    if (area)
        key += QLatin1Char('-') + QString::number(quint64(area->palette().color(QPalette::Base).rgba64()), 16);
    QPixmap cache;
    if (!QPixmapCache::find(key, &cache)) {
        QImage image(bar->rect.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QStyleOptionSlider placed = *bar;
        placed.rect.moveTo(0, 0);
        const QImage clear = image;
        drawInPieces(image, image.rect(), clear, bar->orientation == Qt::Vertical ? kStandingPiece : kLyingPiece,
                     [&](QPainter& p) { QProxyStyle::drawComplexControl(CC_ScrollBar, &placed, &p, widget); });
        // All covered: an opaque picture is copied, not blended, row by row.
        cache = QPixmap::fromImage(opaque(image) ? image.convertToFormat(QImage::Format_RGB32) : image);
        QPixmapCache::insert(key, cache);
    }
    painter->drawPixmap(bar->rect.topLeft(), cache);
    return true;
}

// A tab's shape as Fusion draws it, kept by everything Fusion draws it from
// and by its place on the image: Fusion blends its rounded, antialiased
// outline and gradients over whatever lies there (the window's background,
// the tab bar's base line), and a gradient's rounding may differ by a level
// from one place to the next. So the pixels Fusion drew at a place are kept
// with the pixels it drew them over, and copied only where the same pixels
// lie under the same place again, as when a window with the same tab bar is
// shown once more. Which pixels the shape touches is found once for its
// looks, by Fusion drawing it over black and over white.
bool BlendedLinesStyle::drawKeptTabShape(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
    QPoint offset;
    const QImage* device = tab && !tab->rect.isEmpty() ? deviceImage(painter, &offset) : nullptr;
    // Fusion replaces the painter's own clip with its own while it draws:
    // only a painter without one is drawn on as Fusion would.
    if (!device || !plain(painter) || !premultipliedOn(painter) || painter->hasClipping()
        || device->devicePixelRatio() != 1.0 || qApp->devicePixelRatio() != 1.0)
        return false;
    // Where the shape may show: a few pixels around the tab (Fusion draws an
    // unselected tab on past its edge towards the tab frame, as far as the
    // tab bar goes), within the widget when the painter draws on it as is.
    constexpr int margin = 5;
    const QRect around = tab->rect.adjusted(-margin, -margin, margin, margin);
    const QRect bounds = widget && painter->transform().isIdentity() ? widget->rect() : around;
    const QRect area = around & bounds;
    if (area.isEmpty())
        return false;
    const QRect areaFromTab = area.translated(-tab->rect.topLeft());
    const QPoint corner = tab->rect.topLeft() + offset;
    const QString key = keyOf(QLatin1String("tarvix-tab"),
                              {tab->rect.width(), tab->rect.height(), int(tab->shape), uint(tab->state),
                               int(tab->position), int(tab->selectedPosition), uint(tab->features),
                               int(tab->direction), tab->documentMode, int(device->format()),
                               pixelMetric(PM_TabBarTabOverlap, option, widget), option->palette.cacheKey(),
                               areaFromTab.left(), areaFromTab.top(), areaFromTab.right(), areaFromTab.bottom(),
                               corner.x(), corner.y()});
    KeptShape* kept = m_tabShapes.object(key);
    if (!kept) {
        const auto drawnOver = [&](QColor colour) {
            QImage image(area.size(), device->format());
            image.fill(colour);
            drawTabShapeOn(image, image.rect(), -area.topLeft(), option, widget);
            return image;
        };
        const QImage overBlack = drawnOver(Qt::black);
        const QImage overWhite = drawnOver(Qt::white);
        QRect box;
        for (int y = 0; y < area.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(overBlack.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(overWhite.constScanLine(y));
            for (int x = 0; x < area.width(); ++x)
                if (a[x] != 0xff000000 || b[x] != 0xffffffff)
                    box |= QRect(x, y, 1, 1);
        }
        // A shape reaching the margin may reach past it: left to Fusion.
        const QRect held(QPoint(area.left() > around.left() ? 0 : 1, area.top() > around.top() ? 0 : 1),
                         QPoint(area.right() < around.right() ? area.width() - 1 : area.width() - 2,
                                area.bottom() < around.bottom() ? area.height() - 1 : area.height() - 2));
        if (box.isEmpty() || !held.contains(box))
            return false;
        // A pixel more on every side: what Fusion draws at another place may
        // round differently at its edge.
        box = box.adjusted(-1, -1, 1, 1) & QRect(QPoint(0, 0), area.size());
        kept = new KeptShape{box.translated(areaFromTab.topLeft()), {}, {}};
        // A shape larger than the whole store is not kept (and deleted).
        if (!m_tabShapes.insert(key, kept, qsizetype(box.width()) * box.height()))
            return false;
    }
    const QRect onDevice = kept->box.translated(corner);
    if (!device->rect().contains(onDevice))
        return false;
    if (!kept->under.isNull() && samePixels(*device, onDevice, kept->under)) {
        // Opaque: copied, not blended.
        painter->drawImage(tab->rect.topLeft() + kept->box.topLeft(), kept->picture);
        return true;
    }
    // Fusion draws it here, and what it drew is kept when all of it shows.
    const QRegion shown = painter->paintEngine()->systemClip();
    QImage under;
    if (shown.isEmpty() || QRegion(onDevice).subtracted(shown).isEmpty())   // contains() means overlaps
        under = device->copy(onDevice);
    if (turned(*tab) && !under.isNull() && opaque(under)) {
        // On the device's own pixels, in pieces: the rows down to the tab's
        // as an image of their own (the painter's is busy with the widget).
        QImage rows(const_cast<uchar*>(device->constBits()), device->width(), onDevice.bottom() + 1,
                    device->bytesPerLine(), device->format());
        drawTabShapeOn(rows, onDevice, offset, option, widget);
        kept->under = std::move(under);
        kept->picture = device->copy(onDevice).convertToFormat(QImage::Format_RGB32);
        return true;
    }
    QProxyStyle::drawControl(CE_TabBarTabShape, option, painter, widget);
    if (!under.isNull() && opaque(under)) {
        kept->under = std::move(under);
        kept->picture = device->copy(onDevice).convertToFormat(QImage::Format_RGB32);
    }
    return true;
}

// Fusion's tab shape drawn on `area` of `image`, a logical point of the tab
// landing at `origin` on it; a tab on its side in pieces.
void BlendedLinesStyle::drawTabShapeOn(QImage& image, const QRect& area, QPoint origin, const QStyleOption* option,
                                       const QWidget* widget) const
{
    const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
    const auto draw = [&](QPainter& p) {
        p.translate(origin);
        QProxyStyle::drawControl(CE_TabBarTabShape, option, &p, widget);
    };
    if (tab && turned(*tab)) {
        drawInPieces(image, area, image.copy(area), kStandingPiece, draw);
    } else {
        QPainter p(&image);
        draw(p);
    }
}

// Fusion's header section, kept as a picture of its size and looks: a
// gradient, a highlight along its top, an outline along its bottom and
// either, in a column of sections, one down its end or, between two
// sections side by side, a shadow and a highlight down its end.
bool BlendedLinesStyle::drawHeaderSection(const QStyleOption* option, QPainter* painter) const
{
    const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
    if (!header || header->rect.isEmpty() || painter->device()->devicePixelRatio() != 1.0
        || qApp->devicePixelRatio() != 1.0)
        return false;
    const auto* header2 = qstyleoption_cast<const QStyleOptionHeaderV2*>(option);
    const bool dragTarget = header2 && header2->isSectionDragTarget;
    const QString key = keyOf(QLatin1String("tarvix-header"),
                              {uint(option->state), int(option->direction), option->palette.cacheKey(),
                               option->rect.width(), option->rect.height(), int(header->position),
                               int(header->orientation), int(dragTarget)});
    QPixmap cache;
    if (!QPixmapCache::find(key, &cache)) {
        const QRect r(QPoint(0, 0), option->rect.size());
        cache = QPixmap(r.size());
        cache.fill(Qt::transparent);
        QPainter p(&cache);
        const QColor button = buttonColor(option->palette);
        QColor start = button.lighter(104);
        QColor stop = button.darker(102);
        if (dragTarget) {
            stop = start.darker(130);
            start = start.darker(130);
        }
        QLinearGradient gradient(r.topLeft(), r.bottomLeft());
        if (option->palette.window().gradient()) {
            gradient.setStops(option->palette.window().gradient()->stops());
        } else {
            gradient.setColorAt(0, start);
            gradient.setColorAt(0.5, mergedColors(start, stop, 60));
            gradient.setColorAt(0.501, mergedColors(start, stop, 40));
            gradient.setColorAt(0.92, stop);
            gradient.setColorAt(1, stop.darker(104));
        }
        p.fillRect(r, gradient);
        p.fillRect(QRect(r.topLeft(), QSize(r.width(), 1)), innerContrastLine());
        p.setPen(outline(option->palette));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        if (header->orientation == Qt::Vertical) {
            p.drawLine(r.topRight(), r.bottomRight());
        } else if (header->position != QStyleOptionHeader::End
                   && header->position != QStyleOptionHeader::OnlyOneSection) {
            p.setPen(QColor(0, 0, 0, 40));
            p.drawLine(r.topRight(), r.bottomRight() + QPoint(0, -1));
            p.setPen(innerContrastLine());
            p.drawLine(r.topRight() + QPoint(-1, 0), r.bottomRight() + QPoint(-1, -1));
        }
        p.end();
        QPixmapCache::insert(key, cache);
    }
    painter->drawPixmap(option->rect.topLeft(), cache);
    return true;
}

// Fusion's tab frame: the fill, a faint shadow under it (translucent over
// whatever lies there), the outline and, inside it, the highlight over the fill.
bool BlendedLinesStyle::drawTabFrame(const QStyleOption* option, QPainter* painter) const
{
    const auto* frame = qstyleoption_cast<const QStyleOptionTabWidgetFrame*>(option);
    if (!frame)
        return false;
    const bool shadow = frame->shape != QTabBar::RoundedSouth;
    const QRect rect = option->rect.adjusted(0, 0, -1, shadow ? -2 : -1);
    const QColor fill = tabFrameColor(option->palette);
    QColor highlight;
    // The highlight is a ring inside the fill; one of a single pixel's width
    // blends a corner twice.
    if (rect.width() < 4 || rect.height() < 4 || !blendedOn(painter, innerContrastLine(), fill, &highlight))
        return false;
    painter->save();
    painter->fillRect(option->rect.adjusted(0, 0, -1, -1), fill);
    // The raster engine makes a span of each pixel of a line: the shadow's
    // row, over what lies under the frame, is one span as a rectangle.
    if (shadow)
        painter->fillRect(QRect(option->rect.bottomLeft(), QSize(option->rect.width(), 1)), QColor(0, 0, 0, 15));
    painter->setPen(outline(option->palette));
    painter->drawRect(rect);
    painter->setPen(highlight);
    painter->drawRect(rect.adjusted(1, 1, -1, -1));
    painter->restore();
    return true;
}
