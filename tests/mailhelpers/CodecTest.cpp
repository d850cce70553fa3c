/*
 * These tests check mail text helpers from the shared namespace against known answers. For the
 * Cyrillic tables the expected bytes come from glibc's iconv through the local glibc() function,
 * so a mistake in a helper's own table cannot hide in the expectation. The other tests use small
 * tables of input and expected output, which a loop passes to the helper, with the input or a case
 * name in the failure text. The last test works on real files and redirects the user's data folder
 * first.
 */
#include "shell/FilesAndFolders.h"
#include "shell/StoredLetters.h"
#include "tests/mailhelpers/Fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iconv.h>

namespace {

// glibc's conversion of UTF-8 text into another code page: the oracle the
// helper's own tables are checked against.
QByteArray glibc(const char* codePage, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    iconv_t cd = iconv_open(codePage, "UTF-8");
    EXPECT_NE(cd, iconv_t(-1)) << codePage;
    // Four output bytes for each input byte is more than these texts need, and the extra 4 keep
    // the buffer from being empty when the text is.
    QByteArray out(utf8.size() * 4 + 4, Qt::Uninitialized);
    // iconv takes a non-const input pointer but does not write through it, so the cast leaves utf8
    // untouched.
    char* in = const_cast<char*>(utf8.constData());
    size_t inLeft = size_t(utf8.size()), outLeft = size_t(out.size());
    char* dst = out.data();
    EXPECT_NE(iconv(cd, &in, &inLeft, &dst, &outLeft), size_t(-1)) << codePage;
    iconv_close(cd);
    // outLeft is now the unused room. For "А", 2 bytes in UTF-8, the buffer is 12 bytes; CP1251
    // writes one, 11 are left and one is kept.
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

// Ё and ё are written out in their places because Unicode keeps them outside the continuous run
// from А to я, where a table built on ranges would miss them.
const QString kAlphabet = QStringLiteral("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя");

} // namespace

TEST(MailCodecs, EveryCyrillicLetterOfEachTableBecomesItsWindows1251Byte)
{
    using Fn = QByteArray (*)(const QByteArray&);
    const std::pair<const char*, Fn> tables[] = {
        {"UTF-8", &shared::utf8ToWin1251}, {"EUC-KR", &shared::eucKrToWin1251}, {"GB2312", &shared::gb2312ToWin1251}};
    // Letters go through one at a time, so a failure names both the code page and the letter.
    for (const auto& [codePage, fn] : tables)
        for (const QChar c : kAlphabet) {
            const QString letterText(c);
            EXPECT_EQ(fn(glibc(codePage, letterText)), glibc("CP1251", letterText)) << codePage << " " << letterText.toStdString();
        }
    // A whole word in each.
    const QString word = QStringLiteral("Ёлка и ёжик, Привет");
    EXPECT_EQ(shared::utf8ToWin1251(word.toUtf8()), glibc("CP1251", word));
    EXPECT_EQ(shared::gb2312ToWin1251(glibc("GB2312", word)), glibc("CP1251", word));
}

TEST(MailCodecs, LatinAndWindows1251TextStayAsTheyAre)
{
    const QByteArray latin("Hello, World! 123 <b>x</b>");
    const QByteArray cp1251 = glibc("CP1251", QStringLiteral("Привет, мир! Съешь же ещё этих мягких булок"));
    // Windows-1251 letters are single high bytes, in the same range as the lead bytes of the
    // multi-byte sets. A pair of them must not be taken for one foreign character.
    for (const QByteArray& text : {latin, cp1251, QByteArray()}) {
        EXPECT_EQ(shared::utf8ToWin1251(text), text);
        EXPECT_EQ(shared::eucKrToWin1251(text), text);
        EXPECT_EQ(shared::gb2312ToWin1251(text), text);
    }
}

TEST(MailCodecs, PunctuationReplacements)
{
    struct Case {
        QByteArray in, out;
    };
    // Where the letter after an escape is itself a hex digit, as in "a-b", the literal is split;
    // otherwise the compiler would read the b as part of the escape.
    const Case utf8[] = {
        {"\xE2\x80\x9Cq\xE2\x80\x9D", "\x93q\x94"},   // curly quotes
        {"a\xE2\x80\x93" "b", "a-b"},                  // en dash
        {"a\xC2\xA0" "b", "a b"},                      // no-break space
        {"\xC2\xABq\xC2\xBB", "\x93q\x94"},            // guillemets
        {"\xE2\x80\x94", "\xE2\x80\x94"},              // an em dash is left alone
    };
    for (const Case& c : utf8)
        EXPECT_EQ(shared::utf8ToWin1251(c.in), c.out) << c.in.toHex().toStdString();
    // The pair A1 B0 becomes the single byte 93 here, while the GB2312 check below expects the
    // same pair back unchanged.
    const Case eucKr[] = {{"\xA8\xAA", "d"}, {"\xA1\xB0q\xA1\xB1", "\x93q\x94"}};
    for (const Case& c : eucKr)
        EXPECT_EQ(shared::eucKrToWin1251(c.in), c.out) << c.in.toHex().toStdString();
    // GB2312 has no extra replacements.
    EXPECT_EQ(shared::gb2312ToWin1251("\xA1\xB0"), QByteArray("\xA1\xB0"));
}

TEST(MailCodecs, TextCleaners)
{
    // Only the complete three-byte mark is removed: EF BB alone stays, and a text that is nothing
    // but the mark becomes empty.
    const std::pair<QByteArray, QByteArray> bom[] = {
        {"\xEF\xBB", "\xEF\xBB"}, {"ab", "ab"}, {"\xEF\xBB\xBF" "abc", "abc"}, {"\xEF\xBB\xBF", ""}, {"abc", "abc"}, {"", ""}};
    for (const auto& [in, out] : bom)
        EXPECT_EQ(shared::stripUtf8Bom(in), out) << in.toHex().toStdString();

    // The list starts with an entry to show that the helper appends and does not clear it. Four
    // lines go in and three come out: the line with the unclosed tag adds nothing, not even its
    // "text ", and "<br>" alone adds an empty string.
    QStringList target{QStringLiteral("kept")};
    shared::stripHtmlTags({QStringLiteral("<p>a <b>bold</b> word</p>"), QStringLiteral("text <a href=\"x\""),
                                QStringLiteral("after> tail"), QStringLiteral("<br>")},
                               target);
    // The line ending inside a tag is dropped; the next one starts outside a tag.
    EXPECT_EQ(target, QStringList({QStringLiteral("kept"), QStringLiteral("a bold word"), QStringLiteral("after> tail"),
                                   QString()}));
}

TEST(MailCodecs, CharacterSetOfALetter)
{
    struct Case {
        const char* name;
        QByteArray letter;
        QString charset;
        bool ipad;
    };
    // Blanks inside the quoted value are trimmed. In the multipart letter the image part names no
    // set, so the search goes on to the HTML part, and its windows-1251 wins over the later utf-8.
    const Case cases[] = {
        {"own content type", "From: a@b\r\nContent-Type: text/plain; charset=\" koi8-r \"\r\n\r\nhi\r\n", QStringLiteral("koi8-r"), false},
        {"first part that names one",
         "From: a@b\r\nX-Mailer: iPad Mail (16B92)\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=XX\r\n\r\n"
         "--XX\r\nContent-Type: image/png\r\n\r\nabc\r\n--XX\r\nContent-Type: text/html; charset=windows-1251\r\n\r\n<p>x</p>\r\n"
         "--XX\r\nContent-Type: text/plain; charset=utf-8\r\n\r\ny\r\n--XX--\r\n",
         QStringLiteral("windows-1251"), true},
        {"none named", "From: a@b\r\nX-Mailer: Thunderbird\r\n\r\nhi\r\n", QString(), false},
    };
    for (const Case& c : cases) {
        QBuffer b;
        b.setData(c.letter);
        b.open(QIODevice::ReadOnly);
        b.seek(b.size());   // the helper reads from the start
        EXPECT_EQ(shared::messageCharset(b), c.charset) << c.name;
        // The old value shows that the helper sets cs in both outcomes: UTF-8 for an iPad letter,
        // even though its part says windows-1251, and empty otherwise.
        QString cs = QStringLiteral("stale");
        EXPECT_EQ(shared::isIPadMail(b, cs), c.ipad) << c.name;
        EXPECT_EQ(cs, c.ipad ? QStringLiteral("UTF-8") : QString()) << c.name;
    }
}

TEST(MailCodecs, MailClientFoldersAreEmptyWithoutAStore)
{
    QStringList ids;
    QList<shared::MailFolderRecord> folders;
    shared::listOutlookExpressFolders(0, nullptr, ids, folders);
    EXPECT_TRUE(ids.isEmpty());
    EXPECT_TRUE(folders.isEmpty());
}

TEST(MailCodecs, PicturesOfOutgoingLettersAreCopiedOnceWithoutBlanks)
{
    // This must come before the first copy, so that the picture folder lies in the temporary data
    // home.
    TempDataHome home;
    QTemporaryDir src;
    const QString file = src.filePath(QStringLiteral("my photo 1.png"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("first");
    }
    const QString copy = shared::copyToMailImages(file);
    EXPECT_EQ(copy, shared::mailImageFolder() + QStringLiteral("myphoto1.png"));
    EXPECT_TRUE(copy.startsWith(home.path()));
    {
        // The source changes under the same name. The second call must return the same path and
        // leave the first bytes there, so an existing copy is not refreshed.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("second");
    }
    EXPECT_EQ(shared::copyToMailImages(file), copy);
    QFile kept(copy);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("first"));
    // A picture already in the folder is its own copy.
    EXPECT_EQ(shared::copyToMailImages(copy), copy);
}
