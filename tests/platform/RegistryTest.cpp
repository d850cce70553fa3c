#include "platform/registry/Registry.h"

#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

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

namespace {

// Writes the store's file as another program would: the whole file at once.
void writeAsAnotherProgram(const QByteArray& ini)
{
    QFile file(Registry::filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(ini), ini.size());
}

QByteArray fileText()
{
    QFile file(Registry::filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The parsed store is kept for the process: a key opened before a write of
// another key object sees it, and the write is in the file at once.
TEST(Registry, AWriteIsSeenByEveryKeyAndIsInTheFileAtOnce)
{
    Registry early(QStringLiteral("frmShared"));
    Registry(QStringLiteral("frmShared")).writeString(QStringLiteral("Left"), QStringLiteral("120"));
    EXPECT_EQ(early.readString(QStringLiteral("Left")), QStringLiteral("120"));
    EXPECT_TRUE(fileText().contains("Left=120"));
    early.deleteValue(QStringLiteral("Left"));
    EXPECT_FALSE(Registry(QStringLiteral("frmShared")).valueExists(QStringLiteral("Left")));
    EXPECT_FALSE(fileText().contains("Left=120"));
}

// Another program's write: a key opened afterwards reads it, whether the
// file was rewritten in place or replaced; a later write of this process
// keeps the other program's values beside its own.
TEST(Registry, AnotherProgramsWritesAreSeenAndKept)
{
    Registry(QStringLiteral("frmOther")).writeString(QStringLiteral("Mine"), QStringLiteral("1"));
    const QByteArray before = fileText();
    const Registry openBefore(QStringLiteral("frmOther"));

    writeAsAnotherProgram(before + "\n[frmOther2]\nTheirs=from elsewhere\n");
    EXPECT_EQ(Registry(QStringLiteral("frmOther2")).readString(QStringLiteral("Theirs")), QStringLiteral("from elsewhere"));

    // Replaced by a renamed file, as a program writing safely does.
    const QString replacement = Registry::filePath() + QStringLiteral(".new");
    {
        QFile file(replacement);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(fileText() + "\n[frmOther3]\nRenamed=yes\n");
    }
    ASSERT_TRUE(QFile::remove(Registry::filePath()));
    ASSERT_TRUE(QFile::rename(replacement, Registry::filePath()));
    EXPECT_EQ(Registry(QStringLiteral("frmOther3")).readString(QStringLiteral("Renamed")), QStringLiteral("yes"));
    // The key opened before both writes reads them too now.
    EXPECT_EQ(openBefore.readString(QStringLiteral("Mine")), QStringLiteral("1"));

    writeAsAnotherProgram(fileText() + "\n[frmOther4]\nLast=theirs\n");
    Registry(QStringLiteral("frmOther")).writeString(QStringLiteral("Mine"), QStringLiteral("2"));
    const QByteArray after = fileText();
    EXPECT_TRUE(after.contains("Last=theirs"));
    EXPECT_TRUE(after.contains("Renamed=yes"));
    EXPECT_TRUE(after.contains("Mine=2"));

    // The file removed by another program: the values are gone.
    ASSERT_TRUE(QFile::remove(Registry::filePath()));
    EXPECT_FALSE(Registry(QStringLiteral("frmOther")).valueExists(QStringLiteral("Mine")));
}

namespace {
// The file's identity on disk: a rewrite replaces it (a new inode) or
// changes its times.
QString fileStamp()
{
    struct stat st;
    if (::stat(QFile::encodeName(Registry::filePath()).constData(), &st) != 0)
        return QString();
    return QStringLiteral("%1/%2.%3/%4.%5")
        .arg(st.st_ino)
        .arg(st.st_mtim.tv_sec)
        .arg(st.st_mtim.tv_nsec)
        .arg(st.st_ctim.tv_sec)
        .arg(st.st_ctim.tv_nsec);
}
} // namespace

// Writing what a key already holds (a string, a flag, a key made before)
// leaves the file as it is: no rewrite and flush at each start for values
// that did not change. A value another program changed since is written
// back all the same.
TEST(Registry, WritingTheHeldValueLeavesTheFileAlone)
{
    Registry key(QStringLiteral("frmSame"));
    key.writeString(QStringLiteral("Top"), QStringLiteral("5"));
    key.writeString(QStringLiteral("Empty"), QString());
    key.writeBool(QStringLiteral("Max"), true);
    key.createKey(QStringLiteral("Sub"));
    const QString stamp = fileStamp();
    ASSERT_FALSE(stamp.isEmpty());
    key.writeString(QStringLiteral("Top"), QStringLiteral("5"));
    key.writeString(QStringLiteral("Empty"), QString());
    key.writeBool(QStringLiteral("Max"), true);
    key.createKey(QStringLiteral("Sub"));
    Registry(QStringLiteral("frmSame")).writeString(QStringLiteral("Top"), QStringLiteral("5"));
    EXPECT_EQ(fileStamp(), stamp);

    // A changed value, and one another program changed behind this key.
    key.writeBool(QStringLiteral("Max"), false);
    EXPECT_FALSE(Registry(QStringLiteral("frmSame")).readBool(QStringLiteral("Max"), true));
    QByteArray theirs = fileText();
    theirs.replace("Top=5", "Top=7");
    writeAsAnotherProgram(theirs);
    key.writeString(QStringLiteral("Top"), QStringLiteral("5"));
    EXPECT_TRUE(fileText().contains("Top=5"));
    EXPECT_EQ(Registry(QStringLiteral("frmSame")).readString(QStringLiteral("Top")), QStringLiteral("5"));
}
