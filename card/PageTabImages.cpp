/*
 * Draws the small pictures of page tabs in code and hands them out by index, as pixmaps or icons.
 * An index splits into a figure (index / 15) and a colour (index % 15); pixmap() paints that pair
 * the first time it is asked for and keeps the result in a shared list, so later calls return the
 * kept picture. icon() goes through pixmap() and so follows the same range check. Pixmaps need a
 * running GUI application, so the first call has to come after it is created.
 */
#include "card/PageTabImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QVector>

#include <cmath>
#include <numbers>

namespace pagetabimages {

namespace {

// Twelve figures in fifteen colours; the list runs colour by colour within a
// figure, so neighbouring numbers differ in colour and every tenth or so in shape.
constexpr int kShapes = 12;
constexpr int kColours = 15;
// 12 x 15 gives 180 pairs for 179 indexes, which keeps index / kColours within 0..11. Raising
// pictureCount past 180 stops the build until a figure or a colour is added.
static_assert(kShapes * kColours >= pictureCount, "not enough pictures");

const QRgb kPalette[kColours] = {
    0xC62828, 0xAD1457, 0x6A1B9A, 0x4527A0, 0x283593, 0x1565C0, 0x00838F, 0x2E7D32,
    0x558B2F, 0x9E9D24, 0xF9A825, 0xEF6C00, 0x4E342E, 0x546E7A, 0x212121,
};

void drawFigure(QPainter& p, int shape, const QColor& c)
{
    const QColor light = c.lighter(160);
    p.setPen(QPen(c.darker(130), 1));
    p.setBrush(light);
    switch (shape) {
    case 0:  // sheet with a folded corner
        p.drawPolygon(QPolygonF({QPointF(3, 1), QPointF(10, 1), QPointF(13, 4), QPointF(13, 14), QPointF(3, 14)}));
        p.drawLine(QPointF(6, 6), QPointF(11, 6));
        p.drawLine(QPointF(6, 9), QPointF(11, 9));
        break;
    case 1:  // folder
        p.drawPolygon(QPolygonF({QPointF(1, 4), QPointF(6, 4), QPointF(7, 5), QPointF(14, 5), QPointF(14, 13), QPointF(1, 13)}));
        break;
    case 2:  // table
        p.drawRect(QRectF(1.5, 2.5, 12, 10));
        p.drawLine(QPointF(1.5, 6), QPointF(13.5, 6));
        p.drawLine(QPointF(1.5, 9), QPointF(13.5, 9));
        p.drawLine(QPointF(6, 2.5), QPointF(6, 12.5));
        break;
    case 3:  // circle with a dot
        p.drawEllipse(QRectF(1.5, 1.5, 12, 12));
        p.setBrush(c);
        p.drawEllipse(QRectF(5.5, 5.5, 4, 4));
        break;
    case 4:  // diamond
        p.drawPolygon(QPolygonF({QPointF(7.5, 1), QPointF(14, 7.5), QPointF(7.5, 14), QPointF(1, 7.5)}));
        break;
    case 5:  // star
    {
        QPolygonF star;
        // Ten points 36 degrees apart alternate between the radii 6.8 and 2.8. Starting at -90
        // degrees points the star upwards, as y grows downwards: point 0 lies at (7.5, 1.0).
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 ? 2.8 : 6.8;
            const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
            star << QPointF(7.5 + r * std::cos(a), 7.8 + r * std::sin(a));
        }
        p.drawPolygon(star);
        break;
    }
    case 6:  // bars
        p.drawRect(QRectF(1.5, 8.5, 3, 5));
        p.drawRect(QRectF(6, 4.5, 3, 9));
        p.drawRect(QRectF(10.5, 1.5, 3, 12));
        break;
    case 7:  // flag
        p.drawLine(QPointF(3, 1), QPointF(3, 14));
        p.drawPolygon(QPolygonF({QPointF(3, 2), QPointF(13, 2), QPointF(10, 5.5), QPointF(13, 9), QPointF(3, 9)}));
        break;
    case 8:  // envelope
        p.drawRect(QRectF(1.5, 3.5, 12, 9));
        p.drawPolyline(QPolygonF({QPointF(1.5, 3.5), QPointF(7.5, 8.5), QPointF(13.5, 3.5)}));
        break;
    case 9:  // person
        p.drawEllipse(QRectF(5, 1.5, 5, 5));
        // Angles count in sixteenths of a degree, so this is the upper half of the ellipse, closed
        // by a flat line at y 13.5.
        p.drawChord(QRectF(2, 7.5, 11, 12), 0, 180 * 16);
        break;
    case 10: // calendar
        p.drawRect(QRectF(1.5, 2.5, 12, 11));
        p.setBrush(c);
        p.drawRect(QRectF(1.5, 2.5, 12, 3));
        p.drawPoint(QPointF(5, 9));
        p.drawPoint(QPointF(8, 9));
        p.drawPoint(QPointF(11, 9));
        break;
    default: // triangle
        p.drawPolygon(QPolygonF({QPointF(7.5, 1.5), QPointF(14, 13.5), QPointF(1, 13.5)}));
        p.drawLine(QPointF(7.5, 5.5), QPointF(7.5, 9.5));
        break;
    }
}

QVector<QPixmap>& cache()
{
    static QVector<QPixmap> pictures(pictureCount);
    return pictures;
}

} // namespace

QPixmap pixmap(int index)
{
    if (index < 0 || index >= pictureCount)
        return QPixmap();
    QPixmap& pm = cache()[index];
    // A null pixmap in the list marks a picture not drawn yet.
    if (pm.isNull()) {
        QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // Index 17 gives figure 17 / 15 = 1, the folder, in colour 17 % 15 = 2, the third of the
        // palette.
        drawFigure(p, index / kColours, QColor::fromRgb(kPalette[index % kColours]));
        p.end();
        pm = QPixmap::fromImage(img);
    }
    return pm;
}

QIcon icon(int index)
{
    const QPixmap pm = pixmap(index);
    return pm.isNull() ? QIcon() : QIcon(pm);
}

} // namespace pagetabimages
