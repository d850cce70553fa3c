#include "platform/registry/Registry.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(Registry, MissingAndEmptyAreKeptApart)
{
    Registry reg(QStringLiteral("frmTest"));
    EXPECT_FALSE(reg.valueExists(QStringLiteral("WidthForm")));
    reg.writeString(QStringLiteral("WidthForm"), QString());
    EXPECT_TRUE(reg.valueExists(QStringLiteral("WidthForm")));
    EXPECT_EQ(reg.readString(QStringLiteral("WidthForm")), QString());
    reg.deleteValue(QStringLiteral("WidthForm"));
    EXPECT_FALSE(Registry(QStringLiteral("frmTest")).valueExists(QStringLiteral("WidthForm")));
}

TEST(Registry, BooleansStringsAndIntegersKeepTheirForm)
{
    {
        Registry reg;
        reg.writeBool(QStringLiteral("klfReturnAlign"), true);
        reg.writeBool(QStringLiteral("Visible_RightPanel"), false);
        reg.writeString(QStringLiteral("SavePassword"), QStringLiteral("1"));
        reg.writeInteger(QStringLiteral("CurrentVersionEx"), 0);
    }
    Registry reg;   // a second reader of the same store
    EXPECT_TRUE(reg.readBool(QStringLiteral("klfReturnAlign")));
    EXPECT_FALSE(reg.readBool(QStringLiteral("Visible_RightPanel"), true));
    EXPECT_TRUE(reg.readBool(QStringLiteral("NeverWritten"), true));
    EXPECT_EQ(reg.readString(QStringLiteral("SavePassword")), QStringLiteral("1"));
    bool ok = false;
    EXPECT_EQ(reg.readInteger(QStringLiteral("CurrentVersionEx"), &ok), 0);
    EXPECT_TRUE(ok);
    reg.readInteger(QStringLiteral("SavePasswordX"), &ok);
    EXPECT_FALSE(ok);
}

TEST(Registry, KeysOfBothSpellingsAndSubkeysAndPrivateFile)
{
    Registry(QStringLiteral("\\frmPassword\\")).writeString(QStringLiteral("CurPassword"), QStringLiteral("x"));
    EXPECT_EQ(Registry(QStringLiteral("frmPassword")).readString(QStringLiteral("CurPassword")), QStringLiteral("x"));
    Registry root;
    EXPECT_FALSE(root.keyExists(QStringLiteral("klfReturnAlign")));
    root.createKey(QStringLiteral("klfReturnAlign"));
    EXPECT_TRUE(Registry().keyExists(QStringLiteral("klfReturnAlign")));
    EXPECT_TRUE(root.keyExists(QStringLiteral("frmPassword")));
    EXPECT_EQ(QFile::permissions(Registry::filePath()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

TEST(Registry, EveryByteOfAScrambledValueSurvives)
{
    QString all;
    for (int c = 0; c < 256; ++c)
        all += QChar(c);
    Registry(QStringLiteral("bytes")).writeString(QStringLiteral("v"), all);
    EXPECT_EQ(Registry(QStringLiteral("bytes")).readString(QStringLiteral("v")), all);
}
