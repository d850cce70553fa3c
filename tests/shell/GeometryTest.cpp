#include "platform/registry/Registry.h"
#include "shell/untDMFunction.h"
#include "shell/untMain.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

namespace {
struct Stored { QString w, h, l, t; };
void store(const QString& key, const Stored& s)
{
    Registry reg(key);
    reg.deleteKey(QString());
    for (auto [name, v] : {std::pair{"WidthForm", s.w}, {"HeightForm", s.h}, {"LeftForm", s.l}, {"TopForm", s.t}})
        if (!v.isNull())
            reg.writeString(QString::fromLatin1(name), v);
}
QPoint centredAt(const QSize& size)
{
    const QRect r = QGuiApplication::primaryScreen()->availableGeometry();
    return r.center() - QPoint(size.width() / 2, size.height() / 2);
}
} // namespace

TEST(Geometry, StoredPlaceIsUsedOnlyWhenBothEdgesExist)
{
    struct Case { Stored s; QSize size; bool centred; QPoint pos; };
    const Case cases[] = {
        {{}, QSize(320, 200), true, {}},
        {{QStringLiteral("500"), QStringLiteral("300"), {}, {}}, QSize(500, 300), true, {}},
        {{QStringLiteral("500"), QStringLiteral("300"), QStringLiteral("40"), QString("")}, QSize(500, 300), true, {}},
        {{QStringLiteral("500"), QStringLiteral("300"), QStringLiteral("-1200"), QStringLiteral("-30")},
         QSize(500, 300), false, QPoint(-1200, -30)},
    };
    for (const Case& c : cases) {
        store(QStringLiteral("frmProbe"), c.s);
        QWidget w;
        w.setObjectName(QStringLiteral("frmProbe"));
        w.resize(320, 200);
        TDMFunction::wRegFormLoad(&w);
        EXPECT_EQ(w.size(), c.size);
        EXPECT_EQ(w.pos(), c.centred ? centredAt(c.size) : c.pos);
    }
}

TEST(Geometry, SaveWritesAllFourValuesAndBadNumbersStopTheReading)
{
    QWidget w;
    w.setObjectName(QStringLiteral("frmSaved"));
    w.setGeometry(10, 20, 333, 222);
    TDMFunction::wRegFormSave(&w);
    Registry reg(QStringLiteral("frmSaved"));
    EXPECT_EQ(reg.readString(QStringLiteral("WidthForm")), QString::number(w.geometry().width()));
    EXPECT_TRUE(reg.valueExists(QStringLiteral("LeftForm")));
    EXPECT_TRUE(reg.valueExists(QStringLiteral("TopForm")));

    store(QStringLiteral("frmBad"), {QStringLiteral("410"), QStringLiteral("tall"), QStringLiteral("1"), QStringLiteral("1")});
    QWidget bad;
    bad.setObjectName(QStringLiteral("frmBad"));
    bad.resize(100, 100);
    TDMFunction::wRegFormLoad(&bad);
    EXPECT_EQ(bad.size(), QSize(410, 100));
}

TEST(Geometry, GuidePickersGetTheirDefaultSize)
{
    Registry(QStringLiteral("frmValueGuide")).deleteKey(QString());
    int w = 1, h = 1;
    TfrmMain::LoadFormFromRegistry(QStringLiteral("frmValueGuide"), w, h);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 400);
    TfrmMain::SaveFormToRegistry(QStringLiteral("frmValueGuide"), 512, 384);
    TfrmMain::LoadFormFromRegistry(QStringLiteral("frmValueGuide"), w, h);
    EXPECT_EQ(QSize(w, h), QSize(512, 384));
    int ow = 7, oh = 8;
    TfrmMain::LoadFormFromRegistry(QStringLiteral("frmJournContact"), ow, oh);
    EXPECT_EQ(QSize(ow, oh), QSize(7, 8));
}
