/*
 * Tests the mail store against a PostgreSQL database: which letters count as the same one, singly,
 * in batches and from two connections at once, then the receive's book-keeping, the alarm query
 * and the import of letter files. The insert tests build rows with letter(), pass them to the
 * store and read the tables back with scalar(). Counts cover whole tables, so those tables must be
 * empty when a test starts, and later steps build on rows stored by earlier ones.
 */
#include "mail/LetterImport.h"
#include "mail/MailStore.h"
#include "tests/support/ScriptedDialogs.h"
#include "platform/db/Query.h"
#include "tests/support/PgFixture.h"

#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

using namespace mail;

namespace {

class Store : public DbTest {
protected:
    // Leaves to the test the four values that decide whether two letters are the same. Each call
    // takes a new guid, so repeated letters must be recognised without it.
    LetterRow letter(const char* from, const char* to, const QDateTime& date, const char* messageId)
    {
        LetterRow r;
        r.from = QString::fromUtf8(from);
        r.to = QString::fromUtf8(to);
        r.subject = QStringLiteral("Тема");
        r.date = date;
        r.guid = newGuid();
        r.idUser = 1;
        r.kind = 1;
        r.charset = QStringLiteral("UTF-8");
        r.messageId = QString::fromUtf8(messageId);
        return r;
    }
    // Reads the first column of the first row. No row gives an invalid QVariant, which becomes 0
    // or an empty string in the checks, just like an empty value.
    QVariant scalar(const QString& sql)
    {
        db::Query q(conn, sql);
        q.open();
        return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().value(0));
    }
};

const QDateTime may9(QDate(2024, 5, 9), QTime(12, 0));

} // namespace

// One row per Message-ID (blanks at both ends cut), or per sender, recipient
// and date without one; a repeated letter gives the first row back.
TEST_F(Store, TheLetterInsertKeepsOneRowPerLetter)
{
    const InsertedLetter first = insertLetter(conn, letter("a@x.ru", "me@crm.ru", may9, "  <id-1@x.ru>  "));
    EXPECT_TRUE(first.isNew);
    const struct {
        const char* name;
        LetterRow row;
        bool isNew;
        bool sameAsFirst;
    } cases[] = {
        {"same id without blanks", letter("other@x.ru", "me@crm.ru", may9.addDays(1), "<id-1@x.ru>"), false, true},
        {"same id, other letter case", letter("a@x.ru", "me@crm.ru", may9, "<ID-1@X.RU> "), false, true},
        {"another id", letter("a@x.ru", "me@crm.ru", may9, "<id-2@x.ru>"), true, false},
        // Without an id any stored row of that sender, recipient and date counts.
        {"no id, like the first two", letter("a@x.ru", "me@crm.ru", may9, ""), false, false},
        {"no id", letter("n@x.ru", "me@crm.ru", may9, ""), true, false},
        {"no id, same sender, recipient, date", letter("N@x.ru ", "me@crm.ru", may9, "  "), false, false},
        {"no id, another date", letter("n@x.ru", "me@crm.ru", may9.addSecs(60), ""), true, false},
        {"no id, another recipient", letter("n@x.ru", "boss@crm.ru", may9, ""), true, false},
        {"no id, no date", letter("n@x.ru", "me@crm.ru", QDateTime(), ""), true, false},
        {"no id, no date again", letter("n@x.ru", "me@crm.ru", QDateTime(), ""), false, false},
    };
    for (const auto& c : cases) {
        const InsertedLetter r = insertLetter(conn, c.row);
        EXPECT_EQ(r.isNew, c.isNew) << c.name;
        if (c.sameAsFirst) {
            EXPECT_EQ(r.id, first.id) << c.name;
        }
    }
    EXPECT_EQ(scalar(QStringLiteral("select MessageId from POST_POP3 where id=%1").arg(first.id)).toString(),
              QStringLiteral("<id-1@x.ru>"));
    // The first letter and the five cases marked new: 1 + 5 = 6.
    EXPECT_EQ(scalar("select count(*) from POST_POP3").toInt(), 6);

    // A NUL that a letter's header may carry is left out, not the letter.
    LetterRow nul = letter("z@x.ru", "me@crm.ru", may9, "<nul@x.ru>");
    // PostgreSQL text cannot hold a NUL, so it has to go before the row is stored; "a", NUL, "b"
    // comes back as "ab".
    nul.subject = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    const InsertedLetter stored = insertLetter(conn, nul);
    EXPECT_EQ(scalar(QStringLiteral("select subject from POST_POP3 where id=%1").arg(stored.id)).toString(), "ab");
}

// A batch is looked for and entered at once: a letter stored before gives
// its row, one repeated within the batch the row its first copy made, and
// every text arrives as it was (quotes, backslashes, line ends, Cyrillic).
TEST_F(Store, ABatchEntersEachLetterOnce)
{
    const InsertedLetter before = insertLetter(conn, letter("a@x.ru", "me@crm.ru", may9, "<old@x.ru>"));
    LetterRow odd = letter("q@x.ru", "me@crm.ru", may9, "<odd@x.ru>");
    odd.subject = QStringLiteral("\"Кавычки\" \\ путь\tтаб\r\nстрока \u0001");
    odd.multipart = true;
    odd.title = QStringLiteral("Subject: \"x\"\r\n");
    // Entry 1 is the letter stored above, found by its id although blank, letter case and date
    // differ. Entry 4 repeats entry 0 by id, and entry 5 repeats entry 2 by sender, recipient and
    // date.
    const QList<LetterRow> batch{
        letter("b@x.ru", "me@crm.ru", may9, "<new@x.ru>"),
        letter("a@x.ru", "me@crm.ru", may9.addDays(1), " <OLD@x.ru>"),
        letter("c@x.ru", "me@crm.ru", may9, ""),
        odd,
        letter("b@x.ru", "me@crm.ru", may9, "<new@x.ru>"),
        letter("C@x.ru ", "me@crm.ru", may9, ""),
    };
    const QList<InsertedLetter> r = insertLetters(conn, batch);
    ASSERT_EQ(r.size(), batch.size());
    const bool isNew[] = {true, false, true, true, false, false};
    for (qsizetype i = 0; i < r.size(); ++i)
        EXPECT_EQ(r.at(i).isNew, isNew[i]) << i;
    EXPECT_EQ(r.at(1).id, before.id);
    EXPECT_EQ(r.at(4).id, r.at(0).id);
    EXPECT_EQ(r.at(5).id, r.at(2).id);
    EXPECT_EQ(scalar("select count(*) from POST_POP3").toInt(), 4);
    EXPECT_EQ(scalar(QStringLiteral("select Subject from POST_POP3 where id=%1").arg(r.at(3).id)).toString(), odd.subject);
    EXPECT_EQ(scalar(QStringLiteral("select Title from POST_POP3 where id=%1").arg(r.at(3).id)).toString(), odd.title);
    EXPECT_EQ(scalar(QStringLiteral("select BitMultiPart from POST_POP3 where id=%1").arg(r.at(3).id)).toInt(), 1);
}

// Two connections storing the same letter at the same moment get one row.
TEST_F(Store, TwoConnectionsStoringOneLetterAtOnceMakeOneRow)
{
    for (int round = 0; round < 20; ++round) {
        const QString id = QStringLiteral("<race-%1@x.ru>").arg(round);
        qint64 ids[2] = {0, 0};
        // Each thread has its own connection and writes only its own element of `ids`, so no lock
        // is needed. The captured references stay valid because both threads are waited for within
        // the round.
        auto worker = [&](int k) {
            db::Connection c;
            c.open(params);
            LetterRow r = letter("a@x.ru", "me@crm.ru", may9, "");
            r.messageId = id;
            // Without a Message-ID too: a second letter by sender and date.
            LetterRow bare = letter("race@x.ru", "me@crm.ru", may9.addSecs(round), "");
            // The bare letter needs a sender of its own: in round 0 its date equals that of `r`,
            // whose row it would otherwise match. Only the final count checks it.
            ids[k] = insertLetter(c, r).id;
            insertLetter(c, bare);
        };
        QThread* a = QThread::create(worker, 0);
        QThread* b = QThread::create(worker, 1);
        a->start();
        b->start();
        a->wait();
        b->wait();
        delete a;
        delete b;
        EXPECT_EQ(ids[0], ids[1]) << round;
    }
    // Two letters a round, one with an id and one without: 20 * 2 = 40. A duplicate of either kind
    // would raise it.
    EXPECT_EQ(scalar("select count(*) from POST_POP3").toInt(), 40);
}

// The receive's book-keeping: one post_check row per user, the newest date
// of all users, one POP3_BYTE row.
TEST_F(Store, CheckDatesAndTheMailboxSize)
{
    EXPECT_EQ(storedMailboxSize(conn), 0);
    writeMailboxSize(conn, 1234);
    // A smaller size after a larger one shows that the last write counts, not the maximum.
    writeMailboxSize(conn, 99);
    EXPECT_EQ(scalar("select count(*) from POP3_BYTE").toInt(), 1);
    EXPECT_EQ(storedMailboxSize(conn), 99);
    writeCheckDate(conn, 1, may9);
    writeCheckDate(conn, 1, may9.addDays(1));
    // User 2's date is older, so the newest of all users stays user 1's second one, 10 May.
    writeCheckDate(conn, 2, may9.addDays(-3));
    EXPECT_EQ(scalar("select count(*) from POST_CHECK where id_user=1").toInt(), 1);
    EXPECT_EQ(newestCheckDate(conn), may9.addDays(1));
    EXPECT_TRUE(newGuid().contains(QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"))));
}

// The alarm with OnlyCurrentUser: only contacts whose user field names the
// user; with WithAll the other unread letters follow without a contact.
TEST_F(Store, TheAlarmConsidersTheUsersOwnContacts)
{
    conn.exec("alter table Contacts add column email varchar(250), add column manager varchar(250)");
    conn.exec("insert into POST_FIELD (Field) values ('email')");
    conn.exec("insert into Field_Name (Field, Field_Name, Guide, AdvancedNameGuide) values ('manager', 'Менеджер', 1, 'tUser')");
    // The contact's field holds the id of a guide row, whose value is a user's name: 501 leads to
    // user 1, 502 to another name.
    conn.exec("insert into MultiGuide (id, FieldName, Value)  values "
              "(501, 'manager', (select name from tUser where id_user=1)), (502, 'manager', 'Ольга')");
    const int mine = insertContact({{"email", "Ann@x.ru, - ,b@x.ru"}, {"manager", "501"}});
    const int theirs = insertContact({{"email", "c@x.ru"}, {"manager", "502"}});
    conn.exec("insert into CONSTANTS_SMTP (id_user, UserName) values (1, ' me@crm.ru ')");
    // Letters 3, 5, 6 and 7 come from an address of the user's own contact, so only their odd
    // value can hold them back: bitSeparate 1, no guid, ImageIndex 2, and a read mark for g7.
    // Letter 4 comes from the user's own address. Letter 1 must match despite letter case and
    // blank, its null bitSeparate counting like 0.
    conn.exec("insert into POST_POP3 (id, id_user, \"from\", \"to\", Subject, FromDateCreate, guid, ImageIndex, bitSeparate) "
              "values "
              "(1, 1, 'ann@x.ru ', 'me@crm.ru', 's', '2024-05-01', 'g1', 1, null),"
              "(2, 1, 'c@x.ru', 'me@crm.ru', 's', '2024-05-02', 'g2', 1, 0),"
              "(3, 1, 'b@x.ru', 'me@crm.ru', 's', '2024-05-03', 'g3', 1, 1),"
              "(4, 1, 'me@crm.ru', 'x@x.ru', 's', '2024-05-04', 'g4', 1, 0),"
              "(5, 1, 'b@x.ru', 'me@crm.ru', 's', '2024-05-05', null, 1, 0),"
              "(6, 1, 'b@x.ru', 'me@crm.ru', 's', '2024-05-06', 'g6', 2, 0),"
              "(7, 1, 'b@x.ru', 'me@crm.ru', 's', '2024-05-07', 'g7', 1, 0)");
    // A read mark counts for its own user only: user 2 having read g1 does not silence letter 1
    // for user 1.
    conn.exec("insert into POST_POP3_READ (id_user, Guid) values (1, 'g7'), (2, 'g1')");
    // Gives each row as "id/contact" in the order returned; a null contact leaves nothing after
    // the slash, as in "2/".
    auto alarm = [&](int only, int withAll) {
        db::Query q(conn, QStringLiteral("exec SELECT_POP3_ALARM 1, %1, %2").arg(only).arg(withAll));
        q.open();
        QStringList out;
        for (; !q.eof(); q.next())
            out << q.fieldByName("id").toString() + QLatin1Char('/')
                       + (q.fieldByName("id_contacts").isNull() ? QString() : q.fieldByName("id_contacts").toString());
        return out.join(QLatin1Char(' '));
    };
    const QString m = QString::number(mine), t = QString::number(theirs);
    EXPECT_EQ(alarm(1, 0), "1/" + m);
    // Letter 2 has a contact, but not one of this user's, so here it follows without one.
    EXPECT_EQ(alarm(1, 1), "1/" + m + " 2/");
    EXPECT_EQ(alarm(0, 0), "1/" + m + " 2/" + t);
    EXPECT_EQ(alarm(0, 1), "1/" + m + " 2/" + t);
}

// Importing a letter file: the subject's references become letters, the file
// is copied with its date, a second import of the same file finds the row
// again and writes it anew; a file that is not a letter is reported.
TEST_F(Store, ImportingALetterFileTwiceKeepsOneRow)
{
    QTemporaryDir folder;
    db::Query(conn, "insert into CONSTANTS_POP3 (id_user, PATH) values (1, :@p)").bind("p", folder.path() + "/store").execSQL();
    conn.exec("insert into post_user_smtp (id_user, smtp_post_address) values (1, 'me@crm.ru')");
    const QString path = folder.filePath("letter.eml");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray text = "From: me@crm.ru\r\nTo: Client <client@x.ru>\r\n"
                            "Subject: &#1055;&#1088;&#1080;&#1074;&#1077;&#1090;\r\n"
                            "Date: 9 May 2024 12:00:00 +0000\r\nMessage-ID: <imp@x.ru>\r\n"
                            "Content-Type: text/plain; charset=utf-8\r\n\r\nbody\r\n";
    f.write(text);
    f.close();
    const QDateTime fileDate(QDate(2023, 1, 2), QTime(3, 4, 5));
    // ReadWrite keeps the content, which WriteOnly alone would cut to nothing. The date is set
    // after the text is written and closed, since a later write would change it again.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(fileDate, QFileDevice::FileModificationTime);
    f.close();

    const qint64 first = mail::importLetterFile(conn, 1, path);
    ASSERT_GT(first, 0);
    const QString stored = mail::letterFilePath(folder.path() + "/store/", first);
    // With the first copy gone, the checks below can only pass if the second import writes the
    // file again.
    ASSERT_TRUE(QFile::remove(stored));
    EXPECT_EQ(mail::importLetterFile(conn, 1, path), first);
    QFile copy(stored);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), text);
    EXPECT_EQ(QFileInfo(stored).lastModified(), fileDate);
    // `||` gives null if one part is null, so a single null column fails the whole comparison. The
    // recipient is stored without the name "Client", and "&#1055;" has become "П".
    EXPECT_EQ(scalar("select subject || '|' || \"from\" || '|' || \"to\" || '|' || ImageIndex || '|' || CharSet "
                     "from POST_POP3").toString(),
              QStringLiteral("Привет|me@crm.ru|client@x.ru|2|utf-8"));
    EXPECT_EQ(scalar("select count(*) from POST_POP3").toInt(), 1);

    ScriptedDialogs dialogs;
    // This file does not exist at all: the result is -1 and exactly one message, which ends with a
    // carriage return and the path.
    EXPECT_EQ(mail::importLetterFile(conn, 1, folder.filePath("missing.eml")), -1);
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages().first().endsWith("\r" + folder.filePath("missing.eml")));
}
