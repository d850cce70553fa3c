/*
 * Checks how a stored letter is found by its global id, and how the pictures embedded in it are
 * saved to disk and linked from its HTML. The fixture stores a temporary folder as the mail folder
 * in CONSTANTS_POP3; a test adds letter rows and, where it needs one, writes the raw letter there
 * under the row's id. The helper must then bring the row, the .eml file and the Image folder
 * together, so folder and id have to agree in all three.
 */
#include "platform/db/Query.h"
#include "tests/contacts/WorkspaceFixture.h"
#include "tests/mailhelpers/Fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// A stored letter: HTML that shows three pictures, one of them twice, and
// asks for one the letter does not have.
const QByteArray kLetter =
    "From: a@b\r\nSubject: pictures\r\nMIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=BB\r\n\r\n"
    "--BB\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>see</p>\r\n"
    "--BB\r\nContent-Type: image/png; name=\"a.png\"\r\nContent-Transfer-Encoding: base64\r\n"
    "Content-ID: <img1@x>\r\nContent-Disposition: inline; filename=\"a.png\"\r\n\r\naGVsbG8x\r\n"
    "--BB\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
    "Content-ID: <pic2>\r\nContent-Disposition: inline; filename=\"b.png\"\r\n\r\naGVsbG8y\r\n"
    "--BB\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
    "Content-ID: <evil>\r\nContent-Disposition: inline; filename=\"../../x.png\"\r\n\r\nZXZpbA==\r\n"
    "--BB--\r\n";

// The order is the one the expected string is built in. The tag with the upper-case CID: must be
// replaced too, and cid:missing must come back untouched.
const QString kHtml = QStringLiteral(
    "<img src=\"cid:img1@x\"><img src=\"cid:missing\"><img src=\"cid:img1@x\"><img src=\"CID:pic2\"><img src=\"cid:evil\">");

} // namespace

class MailStore : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        // The folder has a space in its name and no slash at its end, so the tests also cover a
        // path with a space and the slash pop3Folder() adds.
        mailFolder = store.path() + QStringLiteral("/mail box");
        QDir().mkpath(mailFolder);
        db::Query(conn, QStringLiteral("insert into CONSTANTS_POP3 (id_user, PATH) values (1, :@path)"))
            .bind(QStringLiteral("path"), mailFolder)
            .execSQL();
    }
    // Returns the id the server gave the row. The table name is put into the text, as a name
    // cannot be bound; the guid is bound, so a quote in it arrives intact.
    qint64 addLetter(const QString& table, const QString& guid)
    {
        return db::Query(conn, QStringLiteral("insert into %1 (guid) values (:@guid) returning id").arg(table))
            .bind(QStringLiteral("guid"), guid)
            .run()
            .fieldByName(QStringLiteral("id"))
            .toLongLong();
    }

    TempDataHome home;
    QTemporaryDir store;
    QString mailFolder;
};

TEST_F(MailStore, LettersAreFoundByTheirGlobalIdInEitherTable)
{
    const qint64 pop3 = addLetter(QStringLiteral("POST_POP3"), QStringLiteral("{AAA}"));
    const qint64 harvested = addLetter(QStringLiteral("POST_DATABASE"), QStringLiteral("{B'B}"));
    EXPECT_EQ(helper->postIdByGuid(QStringLiteral("{AAA}")), pop3);
    EXPECT_EQ(helper->postIdByGuid(QStringLiteral("{B'B}")), harvested);
    // Pasted into the SQL, this text would close the literal and make the condition true for every
    // row. Bound as a value it matches none, and 0 means no letter.
    EXPECT_EQ(helper->postIdByGuid(QStringLiteral("{AAA}' or ''='")), 0);
    EXPECT_EQ(helper->postIdByGuid(QString()), 0);
    EXPECT_EQ(helper->pop3Folder(), mailFolder + QLatin1Char('/'));
}

TEST_F(MailStore, EmbeddedPicturesAreSavedOnceAndTheHtmlPointsAtThem)
{
    const qint64 id = addLetter(QStringLiteral("POST_POP3"), QStringLiteral("{C1}"));
    {
        // The block ends before the helper is called, so that the file is closed and its contents
        // are on disk when it is read.
        QFile f(mailFolder + QStringLiteral("/%1.eml").arg(id));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kLetter);
    }
    const QString image = mailFolder + QStringLiteral("/Image/");
    const QString a = QUrl::fromLocalFile(image + QStringLiteral("a.png")).toString();
    const QString b = QUrl::fromLocalFile(image + QStringLiteral("b.png")).toString();
    const QString x = QUrl::fromLocalFile(image + QStringLiteral("x.png")).toString();
    EXPECT_TRUE(a.startsWith(QStringLiteral("file:///")));

    const QString html = helper->replaceCidLinks(QStringLiteral("{C1}"), kHtml);
    // The address of a.png stands in two places through %1, once for each tag that shows img1@x.
    EXPECT_EQ(html, QStringLiteral("<img src=\"%1\"><img src=\"cid:missing\"><img src=\"%1\"><img src=\"%2\"><img src=\"%3\">")
                        .arg(a, b, x));
    EXPECT_EQ(readFile(image + QStringLiteral("a.png")), QByteArray("hello1"));
    EXPECT_EQ(readFile(image + QStringLiteral("b.png")), QByteArray("hello2"));
    // The part named "../../x.png" lands inside Image/, nowhere above it.
    EXPECT_EQ(readFile(image + QStringLiteral("x.png")), QByteArray("evil"));
    // Counted from Image/, "../../" leads to the temporary root and a single "../" to the mail
    // folder, so both places are looked at.
    EXPECT_FALSE(QFile::exists(store.path() + QStringLiteral("/x.png")));
    EXPECT_FALSE(QFile::exists(mailFolder + QStringLiteral("/x.png")));

    // A picture already saved is kept as it is.
    {
        // Opening for writing empties the file, so its contents now differ from the letter's part
        // and a second saving would show.
        QFile f(image + QStringLiteral("a.png"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("edited");
    }
    QList<QPair<QString, QString>> addresses;
    // Each id found adds a pair: the id just as it was asked for, prefix included, and the address
    // of its file. An id without a part adds nothing.
    helper->extractCidImages(id, {QStringLiteral("CID:img1@x"), QStringLiteral("cid:IMG1@X")}, addresses);
    EXPECT_EQ(addresses, (QList<QPair<QString, QString>>{{QStringLiteral("CID:img1@x"), a}}));   // content ids match exactly
    EXPECT_EQ(readFile(image + QStringLiteral("a.png")), QByteArray("edited"));
}

TEST_F(MailStore, WithoutTheLetterFileTheHtmlStays)
{
    // The row exists but no .eml file is written for it; the guid {UNKNOWN} below lacks even the
    // row. Both must give the HTML back unchanged.
    addLetter(QStringLiteral("POST_POP3"), QStringLiteral("{NOFILE}"));
    EXPECT_EQ(helper->replaceCidLinks(QStringLiteral("{NOFILE}"), kHtml), kHtml);
    EXPECT_EQ(helper->replaceCidLinks(QStringLiteral("{UNKNOWN}"), kHtml), kHtml);
    const QString plain = QStringLiteral("<p>no pictures</p>");
    EXPECT_EQ(helper->replaceCidLinks(QStringLiteral("{NOFILE}"), plain), plain);
}

TEST_F(MailStore, TheDefaultMailFolderLiesInTheUsersDataFolder)
{
    // An empty path stands for a folder not chosen, and pop3Folder() then falls back to one under
    // the temporary data home.
    run(QStringLiteral("update CONSTANTS_POP3 set PATH = ''"));
    const QString folder = helper->pop3Folder();
    EXPECT_TRUE(folder.startsWith(home.path())) << folder.toStdString();
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/POST_POP3/"))) << folder.toStdString();
}
