/*
 * Checks that the shared icons match those of the application's current style before, during and
 * after a switch to another style. The helper compares one icon's sizes, pixmaps and painted
 * result with the style's own. The test runs it over four icons in each of the three phases, so an
 * icon kept from the previous style fails wherever the two styles draw it differently.
 */
#include "platform/widgets/StandardIcons.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

// What the shared icon draws, by each way a widget asks for it, against the
// style's own icon.
void expectDrawnAsTheStyles(QStyle::StandardPixmap which)
{
    const QIcon& shared = standardicons::icon(which);
    const QIcon own = QApplication::style()->standardIcon(which);
    EXPECT_FALSE(shared.isNull());
    EXPECT_EQ(shared.availableSizes(), own.availableSizes());
    for (const QSize size : {QSize(12, 12), QSize(16, 16), QSize(24, 24), QSize(48, 48)})
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active}) {
            // EXPECT checks carry on after a failure, so this trace tells which of the 4 x 3 pairs
            // of size and mode differed.
            SCOPED_TRACE(testing::Message() << "icon " << int(which) << ", " << size.width() << " px, mode " << mode);
            EXPECT_EQ(shared.actualSize(size, mode), own.actualSize(size, mode));
            EXPECT_EQ(shared.pixmap(size, mode).toImage(), own.pixmap(size, mode).toImage());
            // A new QImage has undefined pixels. Without the transparent fill of both images the
            // comparison could fail where no icon was drawn.
            QImage expected(size, QImage::Format_ARGB32_Premultiplied);
            expected.fill(Qt::transparent);
            {
                QPainter p(&expected);
                own.paint(&p, QRect(QPoint(), size), Qt::AlignCenter, mode);
            }
            QImage painted(size, QImage::Format_ARGB32_Premultiplied);
            painted.fill(Qt::transparent);
            {
                QPainter p(&painted);
                shared.paint(&p, QRect(QPoint(), size), Qt::AlignCenter, mode);
            }
            EXPECT_EQ(painted, expected);
        }
}

} // namespace

TEST(StandardIconsTest, DrawsTheStylesIconAndFollowsAStyleChange)
{
    const QStyle::StandardPixmap kinds[] = {QStyle::SP_TrashIcon, QStyle::SP_DialogYesButton,
                                            QStyle::SP_MessageBoxWarning, QStyle::SP_TitleBarShadeButton};
    // setStyle deletes the style it replaces, so the name is kept and the style is created anew
    // from it at the end.
    const QString before = QApplication::style()->name();
    for (const QStyle::StandardPixmap which : kinds)
        expectDrawnAsTheStyles(which);
    // A button shows the same icon object whatever asked for it.
    QToolButton button;
    button.setIcon(standardicons::icon(QStyle::SP_TrashIcon));
    EXPECT_EQ(button.icon().cacheKey(), standardicons::icon(QStyle::SP_TrashIcon).cacheKey());

    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
    for (const QStyle::StandardPixmap which : kinds)
        expectDrawnAsTheStyles(which);
    QApplication::setStyle(QStyleFactory::create(before));
    for (const QStyle::StandardPixmap which : kinds)
        expectDrawnAsTheStyles(which);
}
