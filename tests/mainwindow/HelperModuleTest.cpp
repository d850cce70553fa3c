/*
 * Runs the shared file helpers on real files and sends mail passwords through the scrambler and
 * back. Both file tests build their tree in a QTemporaryDir of their own, which is removed when
 * the test ends, so they share no state and can run in any order. The private writeFile and
 * readFile set up and inspect files without using the helpers being tested.
 */
#include "shell/FilesAndFolders.h"
#include "shell/Scramblers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// ASSERT_TRUE returns only from this helper, so after a failed open the calling test is marked
// failed but still goes on.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A file that can't be opened reads as an empty array, just like an empty file, so compare the
// result with non-empty content.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TEST(HelperModule, DeleteFolderRemovesReadOnlyFilesAndNestedFolders)
{
    QTemporaryDir tmp;
    const QString top = tmp.filePath(QStringLiteral("top"));
    QDir().mkpath(top + QStringLiteral("/a/b"));
    writeFile(top + QStringLiteral("/a/b/ro.txt"), "x");
    // The permission is dropped after the write, because the file could not be opened for writing
    // afterwards.
    QFile::setPermissions(top + QStringLiteral("/a/b/ro.txt"), QFileDevice::ReadOwner);
    writeFile(top + QStringLiteral("/f.txt"), "y");
    EXPECT_TRUE(shared::deleteFolder(top));
    EXPECT_FALSE(QDir(top).exists());

    // A hidden folder is not entered, so it and the folder above it stay.
    QDir().mkpath(top + QStringLiteral("/.hidden"));
    writeFile(top + QStringLiteral("/.hidden/z.txt"), "z");
    writeFile(top + QStringLiteral("/g.txt"), "g");
    // True here does not mean that the folder is gone: the hidden part is left and still counts as
    // success.
    EXPECT_TRUE(shared::deleteFolder(top));
    EXPECT_TRUE(QFile::exists(top + QStringLiteral("/.hidden/z.txt")));
    EXPECT_FALSE(QFile::exists(top + QStringLiteral("/g.txt")));
}

TEST(HelperModule, CopyingOntoAnExistingFileLeavesItAsItIs)
{
    QTemporaryDir tmp;
    writeFile(tmp.filePath(QStringLiteral("src.txt")), "new");
    const QString folder = tmp.filePath(QStringLiteral("made/here"));
    EXPECT_TRUE(shared::copyFileReplacing(tmp.filePath(QStringLiteral("src.txt")), folder, QStringLiteral("t.txt")));
    EXPECT_EQ(readFile(folder + QStringLiteral("/t.txt")), QByteArray("new"));
    // The source gets different content so that a second copy would show: the call returns true,
    // yet the target still reads "new".
    writeFile(tmp.filePath(QStringLiteral("src.txt")), "newer");
    EXPECT_TRUE(shared::copyFileReplacing(tmp.filePath(QStringLiteral("src.txt")), folder, QStringLiteral("t.txt")));
    EXPECT_EQ(readFile(folder + QStringLiteral("/t.txt")), QByteArray("new"));
    EXPECT_FALSE(shared::copyFileReplacing(tmp.filePath(QStringLiteral("missing.txt")), folder, QStringLiteral("u.txt")));
}

TEST(HelperModule, MailPasswordsSurviveTheirScrambler)
{
    // QString() is null, but Qt compares null and empty strings as equal, so decoding may return
    // either.
    for (const QString& text : {QString(), QStringLiteral("secret"), QStringLiteral("пароль 1!")})
        EXPECT_EQ(shared::decodeMailPassword(shared::encodeMailPassword(text)), text);
    // The round trip alone would also pass if both functions returned their input unchanged.
    EXPECT_NE(shared::encodeMailPassword(QStringLiteral("secret")), QStringLiteral("secret"));
}
