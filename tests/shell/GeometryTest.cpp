/*
 * Checks how windows keep their size and place in the registry, under a key named after the
 * window's object name. Tests write or clear the stored values, let the window code read them, and
 * compare the result with the size the window had before. The values are texts, so missing, empty
 * and unreadable ones are all covered.
 */
#include "platform/registry/Registry.h"
#include "shell/WindowSettings.h"
#include "shell/TarvixApplication.h"
#include "shell/MainWindow.h"
#include "tests/support/WindowChecks.h"

#include <QDialog>
#include <QWidget>
#include <gtest/gtest.h>

namespace {
// A null string means the value is not stored at all, while an empty one is stored as empty text.
// The two are different cases for the reader.
struct Stored { QString w, h, l, t; };
void store(const QString& key, const Stored& s)
{
    Registry reg(key);
    // Clears the key first, so values from the previous case under the same name cannot fill the
    // gaps of this one.
    reg.deleteKey(QString());
    for (auto [name, v] : {std::pair{"WidthForm", s.w}, {"HeightForm", s.h}, {"LeftForm", s.l}, {"TopForm", s.t}})
        if (!v.isNull())
            reg.writeString(QString::fromLatin1(name), v);
}
} // namespace

// A window with a stored place opens there; without one (or with half of it)
// it is left unplaced and, when shown, opens centred on the window it opens
// from at the size it has then, not at the size it had when it was made.
TEST(Geometry, StoredPlaceIsUsedOnlyWhenBothEdgesExist)
{
    TarvixApplication::keepWindowsOnScreen(qApp);
    QWidget opener;
    opener.setObjectName(QStringLiteral("opener"));
    opener.setGeometry(30, 40, 600, 450);
    opener.show();
    struct Case { Stored s; QSize size; bool centred; QPoint pos; };
    // The third case has a left edge but an empty top, so its size is used and its place is not.
    // Negative edges are valid, as on a screen left of or above the main one.
    const Case cases[] = {
        {{}, QSize(320, 200), true, {}},
        {{QStringLiteral("500"), QStringLiteral("300"), {}, {}}, QSize(500, 300), true, {}},
        {{QStringLiteral("500"), QStringLiteral("300"), QStringLiteral("40"), QString("")}, QSize(500, 300), true, {}},
        {{QStringLiteral("500"), QStringLiteral("300"), QStringLiteral("-1200"), QStringLiteral("-30")},
         QSize(500, 300), false, QPoint(-1200, -30)},
    };
    for (const Case& c : cases) {
        store(QStringLiteral("frmProbe"), c.s);
        QDialog w(&opener);
        // The name selects the registry key, so it must be set before the place is restored.
        w.setObjectName(QStringLiteral("frmProbe"));
        w.resize(320, 200);
        shared::restoreWindowPlace(&w);
        EXPECT_EQ(w.size(), c.size);
        // Qt marks a window that was explicitly moved, which here tells a restored place from one
        // still left to centring.
        EXPECT_EQ(w.testAttribute(Qt::WA_Moved), !c.centred);
        if (!c.centred) {
            EXPECT_EQ(w.pos(), c.pos);
            continue;
        }
        // Its contents settle a larger size while it is being shown.
        w.setMinimumSize(c.size + QSize(60, 40));
        w.show();
        // With nothing stored, 320 x 200 grows to 380 x 240; a stored 500 x 300 grows to 560 x
        // 340.
        EXPECT_EQ(w.size(), c.size + QSize(60, 40));
        const QStringList faults = windowchecks::offCentre(&w, &opener);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(Geometry, SaveWritesAllFourValuesAndBadNumbersStopTheReading)
{
    QWidget w;
    w.setObjectName(QStringLiteral("frmSaved"));
    w.setGeometry(10, 20, 333, 222);
    shared::saveWindowPlace(&w);
    Registry reg(QStringLiteral("frmSaved"));
    EXPECT_EQ(reg.readString(QStringLiteral("WidthForm")), QString::number(w.geometry().width()));
    EXPECT_TRUE(reg.valueExists(QStringLiteral("LeftForm")));
    EXPECT_TRUE(reg.valueExists(QStringLiteral("TopForm")));

    // The width is read before the unreadable height, so 410 is applied while the height keeps its
    // 100.
    store(QStringLiteral("frmBad"), {QStringLiteral("410"), QStringLiteral("tall"), QStringLiteral("1"), QStringLiteral("1")});
    QWidget bad;
    bad.setObjectName(QStringLiteral("frmBad"));
    bad.resize(100, 100);
    shared::restoreWindowPlace(&bad);
    EXPECT_EQ(bad.size(), QSize(410, 100));
}

TEST(Geometry, GuidePickersGetTheirDefaultSize)
{
    Registry(QStringLiteral("frmValueGuide")).deleteKey(QString());
    // Starts from 1 x 1 so that the 300 x 400 below can only come from the picker's default.
    int w = 1, h = 1;
    MainWindow::loadFormFromRegistry(QStringLiteral("frmValueGuide"), w, h);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 400);
    MainWindow::saveFormToRegistry(QStringLiteral("frmValueGuide"), 512, 384);
    MainWindow::loadFormFromRegistry(QStringLiteral("frmValueGuide"), w, h);
    EXPECT_EQ(QSize(w, h), QSize(512, 384));
    // A form without a default leaves the caller's numbers alone, so callers should set them
    // before the call.
    int ow = 7, oh = 8;
    MainWindow::loadFormFromRegistry(QStringLiteral("frmJournContact"), ow, oh);
    EXPECT_EQ(QSize(ow, oh), QSize(7, 8));
}
