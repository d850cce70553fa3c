/*
 * Checks loading letter files from a folder, marking stray store files and deleting the marked
 * ones, using a PostgreSQL database and temporary folders. The tests write letters to disk, run
 * the mail functions on them, then compare table rows with the files left behind. Deletion depends
 * on marking, because it picks files by the name prefix that marking gives them. The fixture's
 * ScriptedDialogs collects messages, so an empty list shows that a run raised none.
 */
#include "mail/MailStore.h"
#include "mail/MailStoreMaintenance.h"
#include "platform/db/Query.h"
#include "tests/support/ServerFailures.h"
#include "tests/mail/MailFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/Waits.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

using namespace mail;

namespace {

// Missing parent folders are created, so a name such as "sub/TWO.EML" is enough to make the
// sub-folder. ASSERT_TRUE needs a void function and leaves only this helper on failure; the
// calling test goes on.
void writeMaintenanceFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A null messageId passes a null string to makeLetter, for the letter without Message-ID. The body
// is fixed, and the tests compare the stored Body with it.
QByteArray mailText(const char* messageId, const char* subject = "s")
{
    return makeLetter(QStringLiteral("a@x.ru"), QStringLiteral("me@crm.ru"), QString::fromUtf8(subject),
                      QStringLiteral("Thu, 9 May 2024 12:00:00 +0300"),
                      messageId ? QString::fromLatin1(messageId) : QString(), "text of the letter\r\n");
}

class PostMaintenance : public MailTest {
protected:
    void SetUp() override
    {
        MailTest::SetUp();
        setAccount(1);
    }
    // Ends with a slash because callers append the file name directly.
    QString folder() const { return store.path() + QLatin1Char('/'); }
    QStringList storeFiles() const { return QDir(store.path()).entryList(QDir::Files, QDir::Name); }
    ScriptedDialogs dialogs;
};

} // namespace

// Loading a folder: ".eml" in any letter case, sub-folders too, nothing from
// DONE; each letter is stored, parsed and moved into DONE.
TEST_F(PostMaintenance, LoadingAFolderSkipsDoneAndMovesTheFiles)
{
    QTemporaryDir source;
    writeMaintenanceFile(source.filePath(QStringLiteral("one.eml")), mailText("<one@x>", "first"));
    writeMaintenanceFile(source.filePath(QStringLiteral("sub/TWO.EML")), mailText("<two@x>", "second"));
    writeMaintenanceFile(source.filePath(QStringLiteral("note.eml.txt")), mailText("<three@x>"));
    writeMaintenanceFile(source.filePath(QStringLiteral("DONE/old.eml")), mailText("<old@x>"));
    QStringList seen;
    // Only one.eml and sub/TWO.EML qualify: note.eml.txt has another extension and old.eml already
    // lies in DONE.
    EXPECT_EQ(loadLetterFolder(conn, 1, source.path(), [&](const QString& p) { seen << QFileInfo(p).fileName(); }), 2);
    seen.sort();
    EXPECT_EQ(seen, QStringList({QStringLiteral("TWO.EML"), QStringLiteral("one.eml")}));
    // A letter stored but not parsed would show as "first/NULL"; without coalesce, its NULL Body
    // would turn the whole joined string into NULL.
    EXPECT_EQ(column(QStringLiteral("select Subject || '/' || coalesce(Body, 'NULL') from POST_POP3 order by Subject")),
              QStringList({QStringLiteral("first/text of the letter\r\n"), QStringLiteral("second/text of the letter\r\n")}));
    // The listing is not recursive, so TWO.EML must land directly in DONE, without its "sub"
    // folder. The sort is case-sensitive, which puts TWO.EML before old.eml.
    QStringList done = QDir(source.filePath(QStringLiteral("DONE"))).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(done, QStringList({QStringLiteral("TWO.EML"), QStringLiteral("old.eml"), QStringLiteral("one.eml")}));
    EXPECT_FALSE(QFile::exists(source.filePath(QStringLiteral("one.eml"))));
    EXPECT_TRUE(QFile::exists(source.filePath(QStringLiteral("note.eml.txt"))));
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

// A letter file without a header block is stored and read like any other,
// and loading it twice gives one row.
TEST_F(PostMaintenance, ALetterWithoutHeadersIsLoadedToo)
{
    const QByteArray bare = "Just the text of a letter, no header lines.\r\n";
    // Each round uses a new folder with the same bytes. Both rounds must return 2, so letters
    // already stored count as loaded and their files still leave the folder.
    for (int round = 0; round < 2; ++round) {
        QTemporaryDir source;
        writeMaintenanceFile(source.filePath(QStringLiteral("bare.eml")), bare);
        writeMaintenanceFile(source.filePath(QStringLiteral("good.eml")), mailText("<good@x>", "good"));
        EXPECT_EQ(loadLetterFolder(conn, 1, source.path(), {}), 2);
        EXPECT_FALSE(QFile::exists(source.filePath(QStringLiteral("bare.eml"))));
    }
    EXPECT_EQ(column(QStringLiteral("select coalesce(Subject, '') || '/' || Body from POST_POP3 order by Subject")),
              QStringList({QStringLiteral("/Just the text of a letter, no header lines.\r\n"),
                           QStringLiteral("good/text of the letter\r\n")}));
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

// Marking: a numbered file without its row, repeated letters (all but the
// first); never a file without Message-ID or one not named by a number.
// Deleting takes the repeated letters' rows with their files.
TEST_F(PostMaintenance, MarkingAndDeletingStrayStoreFiles)
{
    // Row 22 starts with a MessageId that differs from its file's <dup@x>. It can be recognised as
    // a repeat only once marking has taken the identifier from the file.
    conn.exec(QStringLiteral(
        "insert into POST_POP3 (id, id_user, guid, MessageId) values "
        "(20, 1, 'g20', '<dup@x>'), (21, 1, 'g21', '<dup@x>'), (22, 1, 'g22', 'old'), (23, 1, 'g23', '<solo@x>')"));
    conn.exec(QStringLiteral("insert into POST_POP3_ATTACHMENT (ShortFileName, ID_POSTDATABASE) values ('a', 21), ('b', 20)"));
    conn.exec(QStringLiteral("insert into POST_POP3_READ (id_user, guid) values (1, 'g22')"));
    const struct {
        const char* name;
        const char* messageId;
    } files[] = {
        {"15.eml", "<orphan@x>"}, {"16.eml", nullptr}, {"note.eml", "<dup@x>"},
        {"20.eml", "<dup@x>"}, {"21.eml", "<dup@x>"}, {"22.eml", "<dup@x>"}, {"23.eml", "<solo@x>"},
    };
    for (const auto& f : files)
        writeMaintenanceFile(folder() + QLatin1String(f.name), mailText(f.messageId));
    // 15 has no row and is marked; 16 has none either but lacks a Message-ID, so it stays. Of 20,
    // 21 and 22, which share <dup@x>, only 20 keeps its name.
    markStoreFiles(conn, folder());
    EXPECT_EQ(storeFiles(), QStringList({"16.eml", "20.eml", "23.eml", "DELETE_15.eml", "DELETE_21.eml",
                                         "DELETE_22.eml", "note.eml"}));
    EXPECT_EQ(scalar(QStringLiteral("select MessageId from POST_POP3 where id = 22")).toString(), QStringLiteral("<dup@x>"));

    writeMaintenanceFile(folder() + QStringLiteral("delete_manual.eml"), mailText("<m@x>"));
    // The four are 15, 21, 22 and delete_manual.eml, so the prefix counts in lower case too and a
    // marked file needs no row. Rows 21 and 22 go, along with attachment 'a' and the read mark of
    // g22.
    EXPECT_EQ(deleteMarkedStoreFiles(conn, folder()), 4);
    EXPECT_EQ(storeFiles(), QStringList({"16.eml", "20.eml", "23.eml", "note.eml"}));
    EXPECT_EQ(column(QStringLiteral("select id from POST_POP3 order by id")), QStringList({"20", "23"}));
    EXPECT_EQ(column(QStringLiteral("select ShortFileName from POST_POP3_ATTACHMENT")), QStringList{"b"});
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_POP3_READ")).toInt(), 0);
}

// The server fails the loading at its second letter file: the loading's
// connection is ended, or its wait for the letters' table (held by another
// session) runs out. The loading ends saying in Russian what happened and
// how many letters it loaded (the failure refuses no file: no message names
// one); the files not loaded stay where they were, and loading the folder
// again stores every letter once.
TEST_F(PostMaintenance, AServerFailureEndsTheLoadingAndLoadingAgainStoresEveryLetterOnce)
{
    // Rows of earlier cases stay in the table, so the case number goes into each Message-ID, such
    // as <l2-3@x>, and keeps the later counts apart.
    int caseNo = 0;
    for (const auto& c : serverfailure::cases()) {
        SCOPED_TRACE(c.why.toStdString());
        ++caseNo;
        dialogs.clear();
        QTemporaryDir source;
        for (int i = 1; i <= 3; ++i)
            writeMaintenanceFile(source.filePath(QStringLiteral("%1.eml").arg(i)),
                                 mailText(QStringLiteral("<l%1-%2@x>").arg(caseNo).arg(i).toLatin1().constData()));
        // The loading gets its own connection, so ending that session or shortening its lock wait
        // leaves conn usable for the checks and the second load.
        db::Connection loader;
        loader.open(params);
        if (c.kind == serverfailure::Kind::LockWaitRunsOut)
            loader.exec(QStringLiteral("set lock_timeout = '50ms'"));
        // Read before the loading starts, since the other session needs this number to end the
        // loader's session from inside the callback.
        const int loaderPid =
            db::Query(loader, QStringLiteral("select pg_backend_pid() as p")).run().fieldByName(QStringLiteral("p")).toInt();
        db::Connection other;
        other.open(params);
        int files = 0;
        QString error;
        try {
            // The callback runs before a file's letter is stored, so acting on the second call
            // lets exactly one letter through first.
            loadLetterFolder(loader, 1, source.path(), [&](const QString&) {
                if (++files != 2)
                    return;
                if (c.kind == serverfailure::Kind::LockWaitRunsOut) {
                    other.exec(QStringLiteral("BEGIN"));
                    // SHARE mode conflicts with the lock an insert takes but still allows reads.
                    // It lasts until the transaction ends, well past the loader's 50 ms limit.
                    other.exec(QStringLiteral("LOCK TABLE POST_POP3 IN SHARE MODE"));
                    return;
                }
                EXPECT_TRUE(serverfailure::endSession(other, loaderPid));
            });
            ADD_FAILURE() << "the loading went on";
        } catch (const std::runtime_error& e) {
            error = QString::fromUtf8(e.what());
        }
        // The table lock must be released before the second load, whose inserts would otherwise
        // wait for it.
        if (other.inTransaction())
            other.exec(QStringLiteral("ROLLBACK"));
        // A count of 2 shows that the third file was not even tried after the failure.
        EXPECT_EQ(files, 2);
        EXPECT_EQ(error, c.why + QStringLiteral(". Загрузка писем из файлов не закончена: загружено писем: 1, файлы остальных "
                                                "остались на месте."));
        EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('\n').toStdString();
        EXPECT_EQ(QDir(source.path()).entryList({QStringLiteral("*.eml")}, QDir::Files).size(), 2);

        // Loads the two files left behind; the first letter's file is in DONE and is skipped.
        EXPECT_EQ(loadLetterFolder(conn, 1, source.path(), {}), 2);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_POP3 where MessageId like '<l%1-%'").arg(caseNo)).toInt(), 3);
        // Together with the plain count this rules out a repeat hiding a loss: letters 1, 1 and 3
        // would give three rows but only two distinct identifiers.
        EXPECT_EQ(scalar(QStringLiteral("select count(distinct MessageId) from POST_POP3 where MessageId like '<l%1-%'").arg(caseNo))
                      .toInt(),
                  3);
        EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('\n').toStdString();
    }
}
