// Letters as real senders write them (no header block, garbage headers, NUL
// bytes, unknown character sets, odd parts and names) among good ones,
// received from a POP3 server on 127.0.0.1 and read by the letter parser.
#include "mail/LetterParse.h"
#include "mail/MailStore.h"
#include "mail/Pop3Receive.h"
#include "mail/LetterViewerDialog.h"
#include "platform/db/Query.h"
#include "tests/mail/MailFixture.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

QByteArray corpusFile(const char* name)
{
    QFile f(QStringLiteral(TARVIX_MAIL_DATA "/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("missing letter ") + name);
    return f.readAll();
}

QString u8(const char* s) { return QString::fromUtf8(s); }

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct OddLetter {
    const char* name;
    bool unreadable;          // no header block to understand
    const char* from;
    QString subject;
    const char* charset;
    const char* body;         // the body shown holds this text
    QStringList attachments;
};

class OddLetters : public MailTest {
protected:
    QString folder() const { return store.path() + QLatin1Char('/'); }
    QStringList attachmentNames(qint64 id)
    {
        return column(QStringLiteral("select ShortFileName from POST_POP3_ATTACHMENT where ID_POSTDATABASE = %1 "
                                     "order by id").arg(id));
    }
    qint64 attachmentId(qint64 letter, int index)
    {
        return scalar(QStringLiteral("select id from POST_POP3_ATTACHMENT where ID_POSTDATABASE = %1 order by id "
                                     "offset %2 limit 1").arg(letter).arg(index)).toLongLong();
    }
    // A letter stored as a receive stores it, with its file.
    qint64 storeLetter(const QByteArray& text)
    {
        mail::LetterRow row;
        row.idUser = 1;
        row.kind = 1;
        row.guid = mail::newGuid();
        row.messageId = mail::newGuid();
        const qint64 id = mail::insertLetter(conn, row).id;
        mail::writeLetterFile(folder(), id, text);
        return id;
    }
};

const QString kDate = QStringLiteral("Mon, 13 May 2024 09:00:00 +0000");

} // namespace

// Every good letter arrives, every odd one is stored as it came and the
// ones that could not be understood are counted for the user; a second look
// at the whole mailbox stores nothing twice. The parser then reads sender,
// subject, character set and body of each as the receive did.
TEST_F(OddLetters, EveryLetterIsStoredOnceCountedAndRead)
{
    const QString fiveMegabytes(5 * 1024 * 1024, QLatin1Char('s'));
    const QByteArray longSubject = makeLetter(QStringLiteral("long@x.ru"), QStringLiteral("me@crm.ru"), fiveMegabytes,
                                              kDate, QStringLiteral("<long@x.ru>"), "Short body.\r\n");
    const OddLetter odd[] = {
        {"no-header-block.eml", true, "", QString(), "", "This letter starts with its text.", {}},
        {"garbage-headers.eml", true, "", QString(), "", "Garbage above the text.", {}},
        {"nul-bytes.eml", false, "nul@x.ru", u8("zerobyte"), "", "beforeafter", {}},
        {"unknown-charset.eml", false, "u@x.ru", u8("Привет"), "x-unknown-42", "Текст письма", {}},
        {"text-part-with-name.eml", false, "n@x.ru", u8("named text"), "utf-8", "Здравствуйте, это текст письма.",
         {u8("offer.pdf")}},
        {"content-type-text-only.eml", false, "t@x.ru", u8("no subtype"), "", "Plain words without a subtype.", {}},
        {"sender-without-address.eml", false, "foo", u8("who is foo"), "", "From a sender with no address.", {}},
        {"mbox-from-line.eml", false, "anna@x.ru", u8("After the mbox line"), "", "Text after the separator.", {}},
        {"attached-text-file.eml", false, "f@x.ru", u8("with notes"), "us-ascii", "The letter's own text.",
         {u8("notes.txt")}},
        {"two-attachments-one-name.eml", false, "r@x.ru", u8("two reports"), "", "Two reports of one name.",
         {u8("report.txt"), u8("report.txt")}},
        {"boundary-never-used.eml", false, "b@x.ru", u8("wrong boundary"), "",
         "Text behind a boundary that was never declared.", {}},
        {"boundary-not-closed.eml", false, "c@x.ru", u8("open boundary"), "", "The closing boundary never comes.", {}},
        {"nested-multipart.eml", false, "m@x.ru", u8("nested"), "", "<b>HTML form</b>", {u8("data.csv")}},
        {"encoded-attachment-names.eml", false, "e@x.ru", u8("Счёт и отчёт"), "UTF-8", "Два файла.",
         {u8("отчёт.txt"), u8("счёт.pdf")}},
        {"attachment-name-too-long.eml", false, "l@x.ru", u8("long name"), "", "A file with a very long name.",
         {QString(246, QChar(u'д')) + QStringLiteral(".txt")}},
        {"five megabyte subject", false, "long@x.ru", fiveMegabytes.left(250), "us-ascii", "Short body.", {}},
    };
    QList<QByteArray> letters;
    for (int i = 0; i < int(std::size(odd)); ++i) {
        letters << makeLetter(QStringLiteral("good%1@x.ru").arg(i), QStringLiteral("me@crm.ru"),
                              QStringLiteral("good %1").arg(i), kDate, QStringLiteral("<good%1@x.ru>").arg(i));
        letters << (i == int(std::size(odd)) - 1 ? longSubject : corpusFile(odd[i].name));
    }
    // Two letters of one sender without date and Message-ID are two letters.
    for (const char* text : {"first", "second"})
        letters << QByteArray("From: nodate@x.ru\r\nTo: me@crm.ru\r\nSubject: ") + text + "\r\n\r\nNo date.\r\n";
    ScriptedPop3Peer peer(QStringLiteral("normal"), letters);
    setAccount(peer.port());
    QSignalSpy counted(&Pop3Receiver::instance(), &Pop3Receiver::unreadableLetters);
    ASSERT_EQ(receive(), Pop3Receiver::Completed);

    // Each letter is one row whose file holds it byte for byte.
    QHash<QByteArray, qint64> idOf;
    db::Query rows(conn, QStringLiteral("select id from POST_POP3 order by id"));
    for (rows.open(); !rows.eof(); rows.next()) {
        const qint64 id = rows.fieldByName(QStringLiteral("id")).toLongLong();
        idOf.insert(readFile(mail::letterFilePath(folder(), id)), id);
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_POP3")).toInt(), letters.size());
    for (const QByteArray& letter : letters)
        EXPECT_TRUE(idOf.contains(letter)) << letter.left(60).constData();
    ASSERT_EQ(counted.size(), 1);
    EXPECT_EQ(counted.first().first().toInt(), 2);
    EXPECT_TRUE(main->findChild<QLabel*>(QStringLiteral("lblItog"))->text()
                    .contains(QStringLiteral("не удалось разобрать писем: 2")));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_CHECK")).toInt(), 1);

    // The whole mailbox looked at again: nothing new, nothing counted.
    conn.exec(QStringLiteral("update POP3_BYTE set BytePop3 = 0"));
    ASSERT_EQ(receive(), Pop3Receiver::Completed);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_POP3")).toInt(), letters.size());
    EXPECT_EQ(counted.size(), 1);

    for (int i = 0; i < int(std::size(odd)); ++i) {
        const OddLetter& c = odd[i];
        const qint64 id = idOf.value(letters.at(2 * i + 1), -1);
        ASSERT_GE(id, 0) << c.name;
        const auto values = [&] {
            return column(QStringLiteral("select coalesce(\"from\", '') || '|' || coalesce(Subject, '') "
                                         "from POST_POP3 where id = %1").arg(id)).value(0);
        };
        const QString received = values();
        const QString receivedCharset = scalar(QStringLiteral("select CharSet from POST_POP3 where id = %1").arg(id)).toString();
        ASSERT_TRUE(mail::reparseStoredLetter(conn, folder(), id, receivedCharset)) << c.name;
        // The receive and the parser agree; the parser may learn the
        // character set from a part the receive did not read.
        EXPECT_EQ(values(), received) << c.name;
        EXPECT_EQ(received, u8(c.from) + QLatin1Char('|') + c.subject) << c.name;
        const QString charset = scalar(QStringLiteral("select CharSet from POST_POP3 where id = %1").arg(id)).toString();
        EXPECT_EQ(charset, u8(c.charset)) << c.name;
        EXPECT_TRUE(receivedCharset.isEmpty() || receivedCharset == charset) << c.name;
        const QString body = scalar(QStringLiteral("select Body from POST_POP3 where id = %1").arg(id)).toString();
        EXPECT_TRUE(body.contains(u8(c.body))) << c.name << ": " << body.left(200).toStdString();
        EXPECT_FALSE(body.contains(QLatin1String("Attached notes"))) << c.name;
        EXPECT_EQ(attachmentNames(id), c.attachments) << c.name;
    }
}

// Two attachments of one name are both opened and both saved (the second
// numbered); a name too long for a file is shortened, keeps its extension
// and stays in the chosen folder.
TEST_F(OddLetters, AttachmentsOfOneNameAndLongNamesAreSaved)
{
    setAccount(1);
    const qint64 twice = storeLetter(corpusFile("two-attachments-one-name.eml"));
    const qint64 longName = storeLetter(corpusFile("attachment-name-too-long.eml"));
    ASSERT_TRUE(mail::reparseStoredLetter(conn, folder(), twice, QString()));
    ASSERT_TRUE(mail::reparseStoredLetter(conn, folder(), longName, QString()));
    EXPECT_EQ(mail::attachmentData(conn, folder(), attachmentId(twice, 0)).value_or("none"), "first report");
    EXPECT_EQ(mail::attachmentData(conn, folder(), attachmentId(twice, 1)).value_or("none"), "second report");

    QTemporaryDir target;
    const QString first = mail::saveAttachmentTo(conn, folder(), attachmentId(twice, 0), target.path());
    const QString second = mail::saveAttachmentTo(conn, folder(), attachmentId(twice, 1), target.path());
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("report.txt"));
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("report (2).txt"));
    EXPECT_EQ(readFile(first), "first report");
    EXPECT_EQ(readFile(second), "second report");

    const QString saved = mail::saveAttachmentTo(conn, folder(), attachmentId(longName, 0), target.path());
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_EQ(QFileInfo(saved).absolutePath(), QDir(target.path()).absolutePath());
    EXPECT_TRUE(saved.endsWith(QStringLiteral(".txt")));
    EXPECT_LE(QFileInfo(saved).fileName().toUtf8().size(), 255);
    EXPECT_TRUE(QFileInfo(saved).fileName().startsWith(QStringLiteral("ддд")));
    EXPECT_EQ(readFile(saved), "long named content");

    // A folder that cannot take the file: nothing is claimed as saved.
    EXPECT_TRUE(mail::saveAttachmentTo(conn, folder(), attachmentId(twice, 0), target.filePath("missing/deeper")).isEmpty());
}

namespace {

struct ReaderCase {
    const char* file;
    const char* from;
    QString subject;
    QStringList shown;        // the body holds each of these
    QStringList hidden;       // and none of these
    QStringList attachments;
};

} // namespace

// Letters as a standard reader reads them: each part in its own declared
// character set, a byte that set does not allow lost alone (U+FFFD) and
// never the whole text read in another code page; letters without the blank
// line after their headers, with CR-only or mixed line ends; forwarded
// letters and digests shown by the inner letters' texts and files, not their
// header lines. Every letter is stored once, a long Message-ID is compared
// whole, and two letters without Date and Message-ID that differ only in
// their text are two letters.
TEST_F(OddLetters, LettersReadAsAStandardReaderReadsThem)
{
    const QString bad(QChar(0xFFFD));
    const QString mojibake = u8("РўРµРєСЃС‚");
    const ReaderCase cases[] = {
        {"utf8-one-latin1-byte.eml", "bad@x.ru", "one bad byte", {u8("Текст письма caf") + bad + u8(" конец")},
         {mojibake}, {}},
        {"utf8-cut-last-character.eml", "cut@x.ru", "cut character", {u8("Текст письма ") + bad}, {mojibake}, {}},
        {"html-part-latin1-byte.eml", "html@x.ru", "html bad byte", {u8("<p>Текст письма na") + bad + u8("ve</p>")},
         {mojibake}, {}},
        {"broken-quoted-printable.eml", "qp@x.ru", "broken qp", {u8("Текст письма ") + bad, u8("end")}, {mojibake}, {}},
        {"koi8r-part-in-utf8-letter.eml", "koi@x.ru", "two charsets", {u8("Текст письма")}, {u8("Заметка")},
         {u8("note.txt")}},
        {"no-blank-line-after-headers.eml", "noblank@x.ru", "no blank line",
         {u8("The text begins right under the headers."), u8("Second line.")}, {u8("Message-ID")}, {}},
        {"cr-only-line-ends.eml", "cr@x.ru", "cr only", {u8("Текст письма with CR ends."), u8("Second line.")},
         {u8("Subject")}, {}},
        {"mixed-line-ends.eml", "mixed@x.ru", "mixed ends", {u8("Текст письма with mixed ends.")}, {u8("Subject")}, {}},
        {"forwarded-letter.eml", "fwd@x.ru", "Fwd: inner letter", {u8("Текст вложенного письма")},
         {u8("inner@y.ru"), u8("Content-Type")}, {u8("inner.bin")}},
        {"digest.eml", "digest@x.ru", "digest", {u8("First inner text."), u8("Second inner text.")},
         {u8("Subject"), u8("one@y.ru")}, {}},
        {"message-id-400-characters.eml", "longid@x.ru", "long id", {u8("A long Message-ID.")}, {}, {}},
        // Parts whose headers lack the blank line after them, as the letter's own may.
        {"parts-without-blank-line.eml", "parts@x.ru", "parts without blank line",
         {u8("Текст части без пустой строки."), u8("Second line of the part.")}, {u8("Content-Type")}, {u8("data.bin")}},
        // A bad byte in a subject's encoded word reads as in the text; a
        // character split between two words stays whole.
        {"subject-bad-byte.eml", "subjbad@x.ru", u8("Счёт ") + bad + u8(" конецС"), {u8("Текст письма.")}, {}, {}},
    };
    QList<QByteArray> letters;
    for (const ReaderCase& c : cases)
        letters << corpusFile(c.file);
    letters << corpusFile("no-date-no-id-a.eml") << corpusFile("no-date-no-id-b.eml");
    // A Message-ID that differs from the stored one only beyond its 250th character.
    const QString longId = QStringLiteral("<%1@x.ru>").arg(QString(400, QLatin1Char('l')));
    const QString twinId = QStringLiteral("<%1@y.ru>").arg(QString(400, QLatin1Char('l')));
    letters << makeLetter(QStringLiteral("twin@x.ru"), QStringLiteral("me@crm.ru"), QStringLiteral("twin"), kDate, twinId);
    ScriptedPop3Peer peer(QStringLiteral("normal"), letters);
    setAccount(peer.port());
    ASSERT_EQ(receive(), Pop3Receiver::Completed);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_POP3")).toInt(), letters.size());
    EXPECT_EQ(column(QStringLiteral("select MessageId from POST_POP3 where \"from\" in ('longid@x.ru', 'twin@x.ru') "
                                    "order by \"from\"")),
              (QStringList{longId, twinId}));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_POP3 where \"from\" = 'same@x.ru'")).toInt(), 2);

    // The whole mailbox again: nothing new.
    conn.exec(QStringLiteral("update POP3_BYTE set BytePop3 = 0"));
    ASSERT_EQ(receive(), Pop3Receiver::Completed);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_POP3")).toInt(), letters.size());

    for (const ReaderCase& c : cases) {
        const qint64 id = scalar(QStringLiteral("select id from POST_POP3 where \"from\" = '%1'").arg(u8(c.from))).toLongLong();
        ASSERT_GT(id, 0) << c.file;
        const QString charset = scalar(QStringLiteral("select CharSet from POST_POP3 where id = %1").arg(id)).toString();
        ASSERT_TRUE(mail::reparseStoredLetter(conn, folder(), id, charset)) << c.file;
        EXPECT_EQ(scalar(QStringLiteral("select Subject from POST_POP3 where id = %1").arg(id)).toString(), c.subject)
            << c.file;
        const QString body = scalar(QStringLiteral("select Body from POST_POP3 where id = %1").arg(id)).toString();
        for (const QString& text : c.shown)
            EXPECT_TRUE(body.contains(text)) << c.file << ": " << body.toStdString();
        for (const QString& text : c.hidden)
            EXPECT_FALSE(body.contains(text)) << c.file << ": " << body.toStdString();
        EXPECT_EQ(attachmentNames(id), c.attachments) << c.file;
    }
    // The forwarded letter's file is opened from the inner letter.
    const qint64 forwarded = scalar(QStringLiteral("select id from POST_POP3 where \"from\" = 'fwd@x.ru'")).toLongLong();
    EXPECT_EQ(mail::attachmentData(conn, folder(), attachmentId(forwarded, 0)).value_or("none"), "inner bytes");
}
