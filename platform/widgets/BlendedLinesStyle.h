#pragma once

#include <QCache>
#include <QImage>
#include <QProxyStyle>

// Fusion as it is, but where Fusion draws a translucent line over a solid
// colour it has just filled itself, the line is drawn in the opaque colour
// that blending gives on the painter's image format, so every pixel stays
// the same. The raster engine fills an opaque line on the painting thread;
// a translucent one of many spans (a tall vertical line is one span a pixel)
// it hands to Qt's thread pool and waits for, which costs a window with a
// tall tab frame more than the drawing itself.
//
// A translucent line along a row is blended the same as a rectangle of one
// row, which the raster engine fills as one span: such lines are drawn so
// whatever lies under them.
//
// Drawn so: the tab widget's frame (its inner highlight over the frame's
// fill, the shadow row under it) and the header sections' top highlight.
// A scroll bar, whose lines lie over its own gradients, is drawn by Fusion
// once for each of its looks and kept as a picture: Fusion covers the whole
// bar with its groove first, so the picture is the same over any background.
// A tab's shape, antialiased over gradients, is kept as Fusion drew it with
// the pixels it was drawn over, and copied where the same pixels lie under
// the same place again. A scroll bar's picture and a tab on its side are
// drawn by Fusion a few rows (or columns) at a time, each at its own place,
// so that no blend holds enough spans for the raster engine to start and
// wait for its thread pool: the pixels are Fusion's all the same.
class BlendedLinesStyle : public QProxyStyle {
public:
    BlendedLinesStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;

    // Puts the style over the application's when that is Fusion, once.
    static void useOverFusion();
    // True for Fusion itself and for Fusion under this style: the drawing
    // of every element but the lines above is Fusion's own.
    static bool isFusion(const QStyle* style);

private:
    // `top` painted over the opaque `under` on a painter's device as its
    // raster engine blends them, read back opaque. False where the painter
    // would not blend the two alone (another composition mode, an opacity,
    // antialiasing, a scale) or its device is not an image the colour
    // can be read back on exactly.
    static bool blendedOn(const QPainter* painter, const QColor& top, const QColor& under, QColor* blended);

    bool drawTabFrame(const QStyleOption* option, QPainter* painter) const;
    bool drawHeaderSection(const QStyleOption* option, QPainter* painter) const;
    bool drawKeptScrollBar(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
    bool drawKeptTabShape(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawTabShapeOn(QImage& image, const QRect& area, QPoint origin, const QStyleOption* option,
                        const QWidget* widget) const;

    // A tab's shape as Fusion drew it at a place: the pixels it touches
    // (`box`, from the tab's corner), what lay there and what Fusion made of it.
    struct KeptShape {
        QRect box;
        QImage under, picture;
    };
    mutable QCache<QString, KeptShape> m_tabShapes{4 << 20};   // pixels
};
