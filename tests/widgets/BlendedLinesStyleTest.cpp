#include "platform/widgets/BlendedLinesStyle.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QPaintEngine>
#include <QPainter>
#include <QScreen>
#include <QStyleFactory>
#include <QStyleOption>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTextEdit>
#include <QTableView>
#include <QTreeView>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

// Palettes to draw with: Fusion's own, a dark one and a tinted one whose
// inactive and disabled colours differ from the active ones.
std::vector<std::pair<const char*, QPalette>> palettes()
{
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette dark = fusion->standardPalette();
    dark.setColor(QPalette::Window, QColor(53, 53, 53));
    dark.setColor(QPalette::Button, QColor(45, 47, 49));
    dark.setColor(QPalette::Disabled, QPalette::Button, QColor(30, 30, 30));
    QPalette tinted = fusion->standardPalette();
    tinted.setColor(QPalette::Active, QPalette::Button, QColor(200, 220, 247));
    tinted.setColor(QPalette::Inactive, QPalette::Button, QColor(181, 190, 77));
    tinted.setColor(QPalette::Disabled, QPalette::Button, QColor(120, 7, 99));
    tinted.setColor(QPalette::Inactive, QPalette::Window, QColor(250, 230, 200));
    return {{"fusion", fusion->standardPalette()}, {"dark", dark}, {"tinted", tinted}};
}

// An image of `size` whose pixels all differ from their neighbours, so a
// pixel drawn over or left out shows.
QImage background(QSize size, QImage::Format format)
{
    static QHash<QPair<QSize, int>, QImage> made;
    QImage& image = made[{size, int(format)}];
    if (image.isNull()) {
        image = QImage(size, format);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, qRgb((x * 37 + y * 11) & 0xff, (x * 7 + y * 53) & 0xff, (x * y + 91) & 0xff));
    }
    return image;
}

// Where two images differ first, or "none".
std::string firstDifference(const QImage& a, const QImage& b)
{
    if (a == b)
        return "none";
    if (a.size() != b.size() || a.format() != b.format())
        return "size or format";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("at %1,%2: %3 against %4")
                    .arg(x).arg(y).arg(a.pixel(x, y), 8, 16).arg(b.pixel(x, y), 8, 16).toStdString();
    return "none";
}

// What `draw` paints at `margin` pixels inside the patterned background of
// a `size` grown by the margin on every side.
QImage drawnOver(QSize size, int margin, QImage::Format format, const std::function<void(QPainter&)>& draw)
{
    QImage image = background(size + QSize(2 * margin, 2 * margin), format);
    QPainter p(&image);
    p.translate(margin, margin);
    draw(p);
    return image;
}

QImage drawnFrame(const QStyle& style, const QStyleOptionTabWidgetFrame& option, QImage::Format format)
{
    return drawnOver(option.rect.size(), 3, format,
                     [&](QPainter& p) { style.drawPrimitive(QStyle::PE_FrameTabWidget, &option, &p); });
}

// The tab frame drawn by the style is Fusion's to the pixel, whatever the
// palette and its colour group, the tabs' side, the size and the image format.
TEST(BlendedLinesStyle, TabFrameIsFusionsToThePixel)
{
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    BlendedLinesStyle own;
    const QSize sizes[] = {{4, 5}, {5, 6}, {4, 60}, {5, 60}, {60, 5}, {60, 6}, {40, 30}, {301, 203}};
    const QTabBar::Shape shapes[] = {QTabBar::RoundedNorth, QTabBar::RoundedSouth, QTabBar::RoundedWest,
                                     QTabBar::RoundedEast};
    const QImage::Format formats[] = {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied,
                                      QImage::Format_ARGB32};
    for (const auto& [name, palette] : palettes())
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            for (const QSize size : sizes)
                for (const QTabBar::Shape shape : shapes)
                    for (const QImage::Format format : formats) {
                        SCOPED_TRACE(testing::Message() << name << " group " << group << " " << size.width() << "x"
                                                        << size.height() << " shape " << shape << " format " << format);
                        QStyleOptionTabWidgetFrame option;
                        option.rect = QRect(QPoint(0, 0), size);
                        option.shape = shape;
                        option.palette = palette;
                        option.palette.setCurrentColorGroup(group);
                        option.state = group == QPalette::Disabled ? QStyle::State_None : QStyle::State_Enabled;
                        ASSERT_EQ(firstDifference(drawnFrame(own, option, format), drawnFrame(*fusion, option, format)),
                                  "none");
                    }
}

// The panels of an item view's rows and cells are Fusion's to the pixel in
// every state a grid draws them in: selected or not, in an active window or
// not, under the mouse, focused, disabled, on an alternate row, with a
// background of their own.
TEST(BlendedLinesStyle, ItemViewPanelsAreFusionsToThePixel)
{
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    BlendedLinesStyle own;
    const QStyle::State states[] = {QStyle::State_Selected, QStyle::State_Active, QStyle::State_MouseOver,
                                    QStyle::State_HasFocus, QStyle::State_Enabled};
    for (const auto& [name, palette] : palettes())
        for (const QStyle::PrimitiveElement element : {QStyle::PE_PanelItemViewItem, QStyle::PE_PanelItemViewRow})
            for (int set = 0; set < 1 << std::size(states); ++set)
                for (const bool alternate : {false, true})
                    for (const bool decorationSelected : {false, true})
                        for (const QBrush& brush : {QBrush(), QBrush(QColor(250, 128, 114))}) {
                            SCOPED_TRACE(testing::Message() << name << " element " << element << " states " << set
                                                            << " alternate " << alternate << " decoration selected "
                                                            << decorationSelected << " brush " << brush.style());
                            QStyleOptionViewItem option;
                            option.rect = QRect(0, 0, 61, 19);
                            option.palette = palette;
                            option.state = QStyle::State_None;
                            for (size_t i = 0; i < std::size(states); ++i)
                                if (set & (1 << i))
                                    option.state |= states[i];
                            option.features = alternate ? QStyleOptionViewItem::Alternate
                                                        : QStyleOptionViewItem::None;
                            option.showDecorationSelected = decorationSelected;
                            option.backgroundBrush = brush;
                            const auto drawn = [&](const QStyle& style) {
                                return drawnOver(option.rect.size(), 2, QImage::Format_RGB32, [&](QPainter& p) {
                                    style.drawPrimitive(element, &option, &p);
                                });
                            };
                            ASSERT_EQ(firstDifference(drawn(own), drawn(*fusion)), "none");
                        }
}

// Real widgets (tab widgets with their tabs on three sides, a tree and a
// table with their headers and scroll bars, a text with its scroll bar),
// grabbed, rendered on the window's image format and as their windows show
// them, look the same under Fusion and under the style put over it.
TEST(BlendedLinesStyle, WidgetsLookAsUnderFusion)
{
    const auto tabs = [](QTabWidget::TabPosition position) {
        return [position]() -> std::unique_ptr<QWidget> {
            auto tabs = std::make_unique<QTabWidget>();
            tabs->setTabPosition(position);
            tabs->addTab(new QLabel(QStringLiteral("Первая")), QStringLiteral("Первая"));
            tabs->addTab(new QLabel(QStringLiteral("Вторая")), QStringLiteral("Вторая"));
            return tabs;
        };
    };
    const auto table = [](bool tree) {
        return [tree]() -> std::unique_ptr<QWidget> {
            auto* model = new QStandardItemModel(4, 3);
            model->setHorizontalHeaderLabels({QStringLiteral("Имя"), QStringLiteral("Сумма"), QStringLiteral("Дата")});
            std::unique_ptr<QAbstractItemView> view;
            if (tree)
                view = std::make_unique<QTreeView>();
            else
                view = std::make_unique<QTableView>();
            model->setParent(view.get());
            view->setModel(model);
            return view;
        };
    };
    const std::pair<const char*, std::function<std::unique_ptr<QWidget>()>> widgets[] = {
        {"tabs north", tabs(QTabWidget::North)}, {"tabs west", tabs(QTabWidget::West)},
        {"tabs south", tabs(QTabWidget::South)}, {"tree", table(true)}, {"table", table(false)},
        {"text", [] { return std::make_unique<QTextEdit>(QString(QStringLiteral("строка\n")).repeated(40)); }}};
    // The widget grabbed (drawn on a picture), rendered on an image, or as
    // its window shows it after a repaint.
    enum class Shot { Grabbed, Rendered, Window };
    const auto shot = [](QWidget& w, Shot how) {
        QCoreApplication::processEvents();
        if (how == Shot::Grabbed)
            return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (how == Shot::Window) {
            w.repaint();
            return w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        }
        QImage image(w.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        w.render(&image);
        return image;
    };
    // A steady text cursor: a blinking one could change between the grabs.
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    const QSize sizes[] = {{160, 120}, {641, 479}};
    for (const auto& [name, palette] : palettes())
        for (const auto& [widgetName, make] : widgets)
            for (const QSize size : sizes)
                for (const bool enabled : {true, false})
                    for (const Shot how : {Shot::Grabbed, Shot::Rendered, Shot::Window}) {
                        SCOPED_TRACE(testing::Message() << name << " " << widgetName << " " << size.width() << "x"
                                                        << size.height() << " enabled " << enabled << " shot "
                                                        << int(how));
                        const std::unique_ptr<QWidget> w = make();
                        w->setPalette(palette);
                        w->resize(size);
                        w->setEnabled(enabled);
                        w->show();   // a hidden tab widget lays out no frame
                        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
                        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
                        const QImage byFusion = shot(*w, how);
                        BlendedLinesStyle::useOverFusion();
                        ASSERT_TRUE(dynamic_cast<BlendedLinesStyle*>(QApplication::style()));
                        // Twice: the second time from what the style kept of the first.
                        for (int again = 0; again < 2; ++again) {
                            const QImage byOwn = shot(*w, how);
                            ASSERT_EQ(byOwn.size(), size);
                            ASSERT_EQ(firstDifference(byOwn, byFusion), "none") << "again " << again;
                        }
                    }
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setCursorFlashTime(flashTime);
}

QImage drawnHeader(const QStyle& style, const QStyleOptionHeaderV2& option, QImage::Format format)
{
    return drawnOver(option.rect.size(), 2, format,
                     [&](QPainter& p) { style.drawControl(QStyle::CE_HeaderSection, &option, &p); });
}

// A header section drawn by the style is Fusion's to the pixel, whatever
// its palette, colour group, size, place among the sections, orientation
// and state.
TEST(BlendedLinesStyle, HeaderSectionIsFusionsToThePixel)
{
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    BlendedLinesStyle own;
    const QSize sizes[] = {{1, 1}, {7, 7}, {100, 17}, {198, 17}, {120, 40}};
    const QStyleOptionHeader::SectionPosition positions[] = {
        QStyleOptionHeader::Beginning, QStyleOptionHeader::Middle, QStyleOptionHeader::End,
        QStyleOptionHeader::OnlyOneSection};
    const QStyle::State states[] = {QStyle::State_Enabled | QStyle::State_Raised,
                                    QStyle::State_Enabled | QStyle::State_Sunken | QStyle::State_MouseOver,
                                    QStyle::State_None};
    for (const auto& [name, palette] : palettes())
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            for (const QSize size : sizes)
                for (const auto position : positions)
                    for (const Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical})
                        for (const QStyle::State state : states)
                            for (const bool dragTarget : {false, true})
                                for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32}) {
                                    SCOPED_TRACE(testing::Message()
                                                 << name << " group " << group << " " << size.width() << "x"
                                                 << size.height() << " position " << position << " orientation "
                                                 << orientation << " state " << state << " drag target " << dragTarget
                                                 << " format " << format);
                                    QStyleOptionHeaderV2 option;
                                    option.rect = QRect(QPoint(0, 0), size);
                                    option.position = position;
                                    option.orientation = orientation;
                                    option.state = state;
                                    option.isSectionDragTarget = dragTarget;
                                    option.palette = palette;
                                    option.palette.setCurrentColorGroup(group);
                                    ASSERT_EQ(firstDifference(drawnHeader(own, option, format),
                                                              drawnHeader(*fusion, option, format)),
                                              "none");
                                }
}

QImage drawnScrollBar(const QStyle& style, const QStyleOptionSlider& option, QImage::Format format)
{
    return drawnOver(option.rect.size(), 2, format, [&](QPainter& p) {
        p.setClipRect(option.rect);   // as the bar's widget is: Fusion draws its slider a pixel past the bar
        style.drawComplexControl(QStyle::CC_ScrollBar, &option, &p);
    });
}

// A scroll bar drawn by the style is Fusion's to the pixel, whatever its
// palette, colour group, size, orientation, value and state; drawn again
// from what the style kept of it too.
TEST(BlendedLinesStyle, ScrollBarIsFusionsToThePixel)
{
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    BlendedLinesStyle own;
    const QSize sizes[] = {{1, 1}, {2, 2}, {5, 5}, {14, 1}, {1, 14}, {14, 5}, {5, 14}, {3, 40}, {40, 3}, {14, 14}, {14, 15}, {15, 14}, {14, 20}, {198, 14}, {757, 14}, {14, 300}};
    struct State {
        QStyle::State state;
        QStyle::SubControls active;
    };
    const State states[] = {
        {QStyle::State_Enabled, QStyle::SC_None},
        {QStyle::State_Enabled | QStyle::State_MouseOver, QStyle::SC_ScrollBarSlider},
        {QStyle::State_Enabled | QStyle::State_Sunken, QStyle::SC_ScrollBarSlider},
        {QStyle::State_Enabled | QStyle::State_Sunken, QStyle::SC_ScrollBarAddLine},
        {QStyle::State_Enabled | QStyle::State_MouseOver, QStyle::SC_ScrollBarSubLine},
        {QStyle::State_None, QStyle::SC_None}};
    for (const auto& [name, palette] : palettes())
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            for (const QSize size : sizes)
                for (const int value : {0, 37, 100})
                    for (const State& state : states)
                        for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied,
                                                            QImage::Format_ARGB32})
                            for (int again = 0; again < 2; ++again) {
                                SCOPED_TRACE(testing::Message()
                                             << name << " group " << group << " " << size.width() << "x"
                                             << size.height() << " value " << value << " state " << state.state
                                             << " active " << state.active << " format " << format << " again "
                                             << again);
                                QStyleOptionSlider option;
                                option.rect = QRect(QPoint(0, 0), size);
                                option.orientation = size.width() > size.height() ? Qt::Horizontal : Qt::Vertical;
                                option.minimum = 0;
                                option.maximum = 100;
                                option.pageStep = 20;
                                option.singleStep = 1;
                                option.sliderPosition = option.sliderValue = value;
                                option.subControls = QStyle::SC_All;
                                option.state = state.state;
                                option.activeSubControls = state.active;
                                option.palette = palette;
                                option.palette.setCurrentColorGroup(group);
                                ASSERT_EQ(firstDifference(drawnScrollBar(own, option, format),
                                                          drawnScrollBar(*fusion, option, format)),
                                          "none");
                            }
}

// A tab's shape drawn by the style is Fusion's to the pixel, whatever its
// side, size, place, selection, palette, colour group and the image format,
// on a bar as large as the tab (as a tab bar's tabs lie, where the style
// keeps what it drew) and with room around it; drawn again over the same
// pixels from what the style kept, and over other pixels under it (the
// patterned background, a plain one, the plain one with a tab bar's base
// line across it) anew.
TEST(BlendedLinesStyle, TabShapeIsFusionsToThePixel)
{
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    BlendedLinesStyle own;
    enum class Under { Pattern, Plain, BaseLine };
    const auto drawn = [&](const QStyle& style, const QStyleOptionTab& option, QImage::Format format, Under under,
                           const QWidget& bar) {
        QImage image = background(bar.size(), format);
        if (under != Under::Pattern)
            image.fill(QColor(239, 239, 239));
        if (under == Under::BaseLine) {
            QPainter line(&image);
            line.fillRect(QRect(0, option.rect.bottom(), bar.width(), 1), QColor(160, 160, 160));
            line.fillRect(QRect(option.rect.right(), 0, 1, bar.height()), QColor(160, 160, 160));
        }
        QPainter p(&image);
        style.drawControl(QStyle::CE_TabBarTabShape, &option, &p, &bar);
        return image;
    };
    const QSize sizes[] = {{73, 25}, {25, 139}, {9, 7}};
    const QTabBar::Shape shapes[] = {QTabBar::RoundedNorth, QTabBar::RoundedSouth, QTabBar::RoundedWest,
                                     QTabBar::RoundedEast};
    const QStyleOptionTab::TabPosition positions[] = {QStyleOptionTab::Beginning, QStyleOptionTab::End,
                                                      QStyleOptionTab::OnlyOneTab};
    const Under unders[] = {Under::Pattern, Under::Pattern, Under::Plain, Under::Plain, Under::BaseLine,
                            Under::BaseLine, Under::Plain};
    QWidget bar;
    for (const int margin : {0, 6})
    for (const auto& [name, palette] : palettes())
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Disabled})
            for (const QSize size : sizes)
                for (const QTabBar::Shape shape : shapes)
                    for (const auto position : positions)
                        for (const bool selected : {true, false})
                            for (const QImage::Format format :
                                 {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32}) {
                                QStyleOptionTab option;
                                option.rect = QRect(QPoint(margin, margin), size);
                                option.shape = shape;
                                option.position = position;
                                option.selectedPosition = QStyleOptionTab::NotAdjacent;
                                option.state = (group == QPalette::Disabled ? QStyle::State_None : QStyle::State_Enabled)
                                               | (selected ? QStyle::State_Selected : QStyle::State_None);
                                option.features = QStyleOptionTab::HasFrame;
                                option.palette = palette;
                                option.palette.setCurrentColorGroup(group);
                                bar.resize(size + QSize(2 * margin, 2 * margin));
                                for (size_t turn = 0; turn < std::size(unders); ++turn) {
                                    SCOPED_TRACE(testing::Message()
                                                 << "margin " << margin << " " << name << " group " << group << " "
                                                 << size.width() << "x" << size.height() << " shape " << shape
                                                 << " position " << position
                                                 << " selected " << selected << " format " << format << " turn "
                                                 << turn);
                                    ASSERT_EQ(firstDifference(drawn(own, option, format, unders[turn], bar),
                                                              drawn(*fusion, option, format, unders[turn], bar)),
                                              "none");
                                }
                            }
}

// A tab drawn where only part of it shows (a repaint of part of its bar) is
// not kept as if all of it had been drawn: drawn whole afterwards over the
// same background, it is still Fusion's to the pixel.
TEST(BlendedLinesStyle, TabShapeDrawnInPartIsNotKeptWhole)
{
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    BlendedLinesStyle own;
    QWidget bar;
    bar.resize(73, 25);
    QStyleOptionTab option;
    option.rect = bar.rect();
    option.shape = QTabBar::RoundedNorth;
    option.position = QStyleOptionTab::OnlyOneTab;
    option.state = QStyle::State_Enabled | QStyle::State_Selected;
    option.features = QStyleOptionTab::HasFrame;
    option.palette = fusion->standardPalette();
    // Drawn as a widget's repaint draws it: only within `shown`, when set.
    const auto drawn = [&](const QStyle& style, const QRegion& shown) {
        QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(239, 239, 239));
        image.paintEngine()->setSystemClip(shown);
        {
            QPainter p(&image);
            style.drawControl(QStyle::CE_TabBarTabShape, &option, &p, &bar);
        }
        image.paintEngine()->setSystemClip(QRegion());
        return image;
    };
    const QRegion leftHalf(QRect(0, 0, bar.width() / 2, bar.height()));
    ASSERT_EQ(firstDifference(drawn(own, leftHalf), drawn(*fusion, leftHalf)), "none");
    ASSERT_EQ(firstDifference(drawn(own, QRegion()), drawn(*fusion, QRegion())), "none");
    ASSERT_EQ(firstDifference(drawn(own, QRegion()), drawn(*fusion, QRegion())), "none") << "from what was kept";
}

// Fusion under the style is still Fusion to the grid's cells; another
// proxy over Fusion may draw cells its own way and is not.
TEST(BlendedLinesStyle, SeenAsFusionOnlyOverFusion)
{
    BlendedLinesStyle own;
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    QProxyStyle other(QStyleFactory::create(QStringLiteral("Fusion")));
    EXPECT_TRUE(BlendedLinesStyle::isFusion(&own));
    EXPECT_TRUE(BlendedLinesStyle::isFusion(fusion.get()));
    EXPECT_FALSE(BlendedLinesStyle::isFusion(windows.get()));
    EXPECT_FALSE(BlendedLinesStyle::isFusion(&other));
}

} // namespace
