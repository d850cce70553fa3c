/*
 * Builds letters as raw bytes and checks what the mail parser makes of them. The PostParse tests
 * insert a POST_POP3 row, write the letter to a file under that row's id, run reparseStoredLetter,
 * then read back the row and its attachment rows. The row has to come first, since the file is
 * found by its id. The PostParseNames tests need no database: they check how attachment names are
 * turned into file names and how a free path is picked.
 */
#include "mail/LetterParse.h"
#include "mail/LetterText.h"
#include "mail/MailStore.h"
#include "platform/db/Query.h"
#include "tests/support/PgFixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mail;

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

// Literals here are UTF-8, so the text passes through QString first; the result is the byte
// sequence a sender using that charset would have put in the letter.
QByteArray enc(const char* text, const char* charset)
{
    return encodeText(QString::fromUtf8(text), charset);
}

// A one-part letter whose subject and body are raw bytes.
QByteArray plainLetter(const QByteArray& subject, const QByteArray& body, const QByteArray& charset,
                       const QByteArray& type = "text/plain")
{
    // Nothing is converted here: subject and body must already be in the charset that the header
    // names. The CRLF added after the body is why callers trim the stored text before comparing
    // it.
    return "From: \"Ivan\" <ivan@x.ru>\r\nTo: me@crm.ru\r\nSubject: " + subject
        + "\r\nDate: Thu, 9 May 2024 12:00:00 +0300\r\nMessage-ID: <p1@x.ru>\r\nMIME-Version: 1.0\r\n"
          "Content-Type: " + type + "; charset=" + charset + "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + body + "\r\n";
}

// The boundary is always BND, so a multipart nested inside needs another one. Each part brings its
// own headers and blank line and no final line break: in MIME the CRLF before a delimiter belongs
// to the delimiter, so a part's text can be compared exactly.
QByteArray multipartLetter(const QByteArray& type, const QList<QByteArray>& parts)
{
    QByteArray out = "From: ivan@x.ru\r\nTo: me@crm.ru\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: " + type + "; boundary=\"BND\"\r\n\r\n";
    for (const QByteArray& p : parts)
        out += "--BND\r\n" + p + "\r\n";
    out += "--BND--\r\n";
    return out;
}

const QByteArray kPlainPart = "Content-Type: text/plain; charset=utf-8\r\n\r\nplain text";
const QByteArray kHtmlPart = "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body>html text</body></html>";

// Supplies a stored letter and views of what parsing wrote. Rows come from the connection of
// DbTest, files from a temporary folder of each test's own.
class PostParse : public DbTest {
protected:
    // Sender and subject start as 'raw', so a parse that wrote nothing shows up in the checks. An
    // empty charset is stored as null, meaning that none is known.
    qint64 storeLetter(const QByteArray& text, const QString& charset = QString())
    {
        db::Query q(conn, QStringLiteral(
            "insert into POST_POP3 (id_user, \"from\", Subject, guid, ImageIndex, CharSet, FromDateCreate) "
            "values (1, 'raw', 'raw', :@g, 1, nullif(:@cs, ''), now()) returning id"));
        q.bind(QStringLiteral("g"), newGuid()).bind(QStringLiteral("cs"), charset).open();
        const qint64 id = q.fieldByName(QStringLiteral("id")).toLongLong();
        // The id exists only once the insert has returned it, so the file cannot be written
        // earlier.
        writeLetterFile(folder(), id, text);
        return id;
    }
    // The same string, slash included, goes to writing, parsing and deleting, so that all of them
    // reach the same file.
    QString folder() const { return dir.path() + QLatin1Char('/'); }
    // Queries afresh on each call, so it shows the state after the latest parse. The map's keys
    // are lower case and case-sensitive: value("Body") would give an empty variant, not the body.
    QVariantMap row(qint64 id)
    {
        db::Query q(conn, QStringLiteral("select \"from\", Subject, Body, CharSet from POST_POP3 where id = :@id"));
        q.bind(QStringLiteral("id"), id).open();
        QVariantMap m;
        for (const char* f : {"from", "subject", "body", "charset"})
            m[QString::fromLatin1(f)] = q.fieldByName(QString::fromLatin1(f));
        return m;
    }
    // Ordering by id keeps the order in which rows were added, and repeated names stay in the
    // list, so a part recorded twice would be seen.
    QStringList attachments(qint64 id)
    {
        db::Query q(conn, QStringLiteral(
            "select ShortFileName from POST_POP3_ATTACHMENT where ID_POSTDATABASE = :@id order by id"));
        q.bind(QStringLiteral("id"), id).open();
        QStringList out;
        for (; !q.eof(); q.next())
            out << q.fieldByName(QStringLiteral("ShortFileName")).toString();
        return out;
    }
    QTemporaryDir dir;
};

} // namespace

// The text chosen from the letter's parts: the HTML text in a letter of
// related parts, the last of alternatives, the first text of a mixed letter
// (a text file attached after it, or a text named but inline, is no body).
TEST_F(PostParse, TheBodyComesFromTheRightPart)
{
    // The text lies two levels down: the related letter's first part is itself an alternative with
    // boundary IN, whose last part is the HTML one.
    const QByteArray related = multipartLetter("multipart/related",
        {"Content-Type: multipart/alternative; boundary=\"IN\"\r\n\r\n--IN\r\n" + kPlainPart + "\r\n--IN\r\n"
             + kHtmlPart + "\r\n--IN--",
         "Content-Type: image/png; name=\"a.png\"\r\nContent-Disposition: inline; filename=\"a.png\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo="});
    // The two sample parts differ in wording, so the match tells which was chosen. The swapped
    // pairs show that position decides, not type: html then plain yields "plain text" as
    // alternatives but "html text" when mixed.
    const struct {
        const char* name;
        QByteArray letter;
        const char* contains;
    } cases[] = {
        {"related: HTML", related, "html text"},
        {"alternative plain, html", multipartLetter("multipart/alternative", {kPlainPart, kHtmlPart}), "html text"},
        {"alternative html, plain", multipartLetter("multipart/alternative", {kHtmlPart, kPlainPart}), "plain text"},
        {"mixed", multipartLetter("multipart/mixed", {kHtmlPart, kPlainPart}), "html text"},
        {"mixed with an attached text file", multipartLetter("multipart/mixed", {kPlainPart,
             "Content-Type: text/plain; name=\"notes.txt\"\r\nContent-Disposition: attachment; "
             "filename=\"notes.txt\"\r\n\r\nthe attached notes"}), "plain text"},
        {"named inline text", multipartLetter("multipart/mixed", {
             "Content-Type: text/plain; charset=utf-8; name=\"body.txt\"\r\n\r\nnamed but inline",
             "Content-Type: text/plain; name=\"notes.txt\"\r\nContent-Disposition: attachment; "
             "filename=\"notes.txt\"\r\n\r\nthe attached notes"}), "named but inline"},
        {"one HTML part", plainLetter("s", "<p>only html</p>", "utf-8", "text/html"), "only html"},
    };
    for (const auto& c : cases) {
        const qint64 id = storeLetter(c.letter);
        ASSERT_TRUE(reparseStoredLetter(conn, folder(), id, QString())) << c.name;
        const QString body = row(id).value("body").toString();
        EXPECT_TRUE(body.contains(QLatin1String(c.contains))) << c.name << ": " << body.toStdString();
        // plainLetter writes a display name before the address, multipartLetter the bare address;
        // both must be stored as the address alone.
        EXPECT_EQ(row(id).value("from").toString(), QStringLiteral("ivan@x.ru")) << c.name;
    }
}

// Bodies and subjects in the Cyrillic code pages come out as the same
// characters; encoded words and raw 8-bit subjects alike.
TEST_F(PostParse, CyrillicBodiesAndSubjectsAreDecoded)
{
    // Both texts contain ё or Ё, which these single-byte code pages keep apart from the run of
    // other Cyrillic letters, so a conversion by plain offset would fail here.
    const char* subject = "Счёт на оплату";
    const char* body = "Добрый день, Ёлка!";
    // The last case splits the subject into a Q word and a B word. Percent-encoding with '%'
    // turned into '=' gives the Q form, so С, byte D1, becomes =D1. White space between adjacent
    // encoded words is dropped in decoding, which is why the blank before "на" is encoded inside
    // the second word.
    const struct {
        const char* charset;
        QByteArray subjectHeader;
    } cases[] = {
        {"koi8-r", enc(subject, "KOI8-R")},
        {"utf-8", QByteArray(subject)},
        {"iso-8859-5", enc(subject, "ISO-8859-5")},
        {"koi8-r", "=?koi8-r?B?" + enc(subject, "KOI8-R").toBase64() + "?="},
        {"iso-8859-5", "=?iso-8859-5?B?" + enc(subject, "ISO-8859-5").toBase64() + "?="},
        {"utf-8", "=?UTF-8?B?" + QByteArray(subject).toBase64() + "?="},
        {"windows-1251", "=?windows-1251?Q?" + enc("Счёт", "WINDOWS-1251").toPercentEncoding().replace('%', '=') + "?= "
                              "=?windows-1251?B?" + enc(" на оплату", "WINDOWS-1251").toBase64() + "?="},
    };
    for (const auto& c : cases) {
        const QByteArray cs(c.charset);
        const qint64 id = storeLetter(plainLetter(c.subjectHeader, enc(body, cs.toUpper().constData()), cs));
        ASSERT_TRUE(reparseStoredLetter(conn, folder(), id, QString())) << c.charset;
        const QVariantMap r = row(id);
        EXPECT_EQ(r.value("subject").toString(), u8(subject)) << c.charset << " " << c.subjectHeader.constData();
        EXPECT_EQ(r.value("body").toString().trimmed(), u8(body)) << c.charset;
        EXPECT_EQ(r.value("charset").toString().toLower(), QString::fromLatin1(c.charset)) << c.charset;
    }
}

// The character set known from the row decides a letter that names none;
// a letter of no text reads "-".
TEST_F(PostParse, KnownCharsetAndEmptyLetter)
{
    // There is no Content-Type and the header holds raw 8-bit bytes, so nothing in the letter
    // itself says they are KOI8-R.
    QByteArray letter = "From: a@x.ru\r\nSubject: " + enc("Привет", "KOI8-R") + "\r\n\r\n" + enc("Тело", "KOI8-R") + "\r\n";
    qint64 id = storeLetter(letter, QStringLiteral("KOI8-R"));
    ASSERT_TRUE(reparseStoredLetter(conn, folder(), id, QStringLiteral("KOI8-R")));
    EXPECT_EQ(row(id).value("subject").toString(), u8("Привет"));
    EXPECT_EQ(row(id).value("body").toString().trimmed(), u8("Тело"));

    id = storeLetter("From: a@x.ru\r\nSubject: nothing\r\nContent-Type: text/plain\r\n\r\n");
    ASSERT_TRUE(reparseStoredLetter(conn, folder(), id, QString()));
    EXPECT_EQ(row(id).value("body").toString(), QStringLiteral("-"));
}

// Attachment names are recorded once per part, also when parsed again; two
// parts of one name are two rows, each opened as its own part; a missing
// file leaves the row as it was.
TEST_F(PostParse, AttachmentsOnceAndMissingFile)
{
    const QByteArray att = "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                           "filename=\"=?UTF-8?B?" + QByteArray("Договор.txt").toBase64() + "?=\"\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\n" + QByteArray("contract").toBase64();
    const QByteArray other = "Content-Type: text/plain; name=\"b.txt\"\r\nContent-Disposition: attachment; "
                             "filename=\"b.txt\"\r\n\r\nbbb";
    // Same name as the first attachment but different content and no base64, so the bytes returned
    // show which part was opened.
    const QByteArray att2 = "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                            "filename=\"=?UTF-8?B?" + QByteArray("Договор.txt").toBase64() + "?=\"\r\n\r\nsecond";
    const QByteArray letter = multipartLetter("multipart/mixed", {kPlainPart, att, other, att2});
    const qint64 id = storeLetter(letter);
    ASSERT_TRUE(reparseStoredLetter(conn, folder(), id, QString()));
    // The second parse is deliberate: the list below must still hold three names, not six.
    ASSERT_TRUE(reparseStoredLetter(conn, folder(), id, QString()));
    EXPECT_EQ(attachments(id), QStringList({u8("Договор.txt"), QStringLiteral("b.txt"), u8("Договор.txt")}));
    EXPECT_EQ(row(id).value("body").toString(), QStringLiteral("plain text"));
    EXPECT_EQ(attachmentContent(letter, u8("Договор.txt")).value_or("none"), QByteArray("contract"));
    // The index counts parts of the same name from 0, not all attachments: b.txt lies between the
    // two, yet the second contract is 1, not 2.
    EXPECT_EQ(attachmentContent(letter, u8("Договор.txt"), 1).value_or("none"), QByteArray("second"));
    EXPECT_FALSE(attachmentContent(letter, QStringLiteral("c.txt")).has_value());

    QFile::remove(letterFilePath(folder(), id));
    // Clearing the body first makes a write visible; otherwise the old "plain text" would look the
    // same whether or not the failed parse touched it.
    conn.exec(QStringLiteral("update POST_POP3 set Body = null where id = %1").arg(id));
    EXPECT_FALSE(reparseStoredLetter(conn, folder(), id, QString()));
    EXPECT_TRUE(row(id).value("body").isNull());
}

TEST(PostParseNames, AttachmentNamesStayInTheirFolder)
{
    // Both slash directions separate folders, so only the last piece survives. A name with nothing
    // usable left becomes "attachment", a line break is dropped, and blanks and Cyrillic letters
    // are kept.
    const struct { const char* in; const char* out; } cases[] = {
        {"../../x.txt", "x.txt"},
        {"..\\..\\win.ini", "win.ini"},
        {"/etc/passwd", "passwd"},
        {"..", "attachment"},
        {"", "attachment"},
        {"a\nb.txt", "ab.txt"},
        {"Отчёт 1.pdf", "Отчёт 1.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safeAttachmentName(u8(c.in)), u8(c.out)) << c.in;
}

// A name too long for a file keeps its extension within the file system's
// 255 octets; a taken name is numbered.
TEST(PostParseNames, LongNamesAreShortenedAndTakenNamesNumbered)
{
    // Each ж takes two octets in UTF-8, so this name needs 605. With five for ".docx", at most 125
    // of the 300 letters fit in 255.
    const QString longName = safeAttachmentName(QString(300, QChar(u'ж')) + QStringLiteral(".docx"));
    EXPECT_TRUE(longName.endsWith(QStringLiteral(".docx")));
    EXPECT_LE(longName.toUtf8().size(), 255);
    EXPECT_TRUE(longName.startsWith(QChar(u'ж')));
    QTemporaryDir dir;
    EXPECT_EQ(freeFilePath(dir.path(), QStringLiteral("a.txt")), dir.filePath(QStringLiteral("a.txt")));
    // The temporary QFile closes at the end of the statement and leaves an empty file, which is
    // enough to make the name taken. Numbering then begins at 2, before the extension.
    QFile(dir.filePath(QStringLiteral("a.txt"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(freeFilePath(dir.path(), QStringLiteral("a.txt")), dir.filePath(QStringLiteral("a (2).txt")));
}
