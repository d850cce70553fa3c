// Sending letters against a real SMTP server on 127.0.0.1 (aiosmtpd), the
// received messages read back with GMime.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include "mail/LetterBuild.h"
#include "mail/MailStore.h"
#include "mail/SentSmtp.h"
#include "mail/MailFieldDialog.h"
#include "mail/SignatureDialog.h"
#include "mail/LetterComposerWindow.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/GridView.h"
#include "shell/FilesAndFolders.h"
#include "shell/Scramblers.h"
#include "tests/mail/MailFixture.h"
#include "tests/support/Waits.h"
#include "tests/mail/SmtpSink.h"
#include "tests/support/ScriptedDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTimer>

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so a comparison with
// expected bytes fails on a missing file without a separate check.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The failed ASSERT in this helper returns from the helper only: the calling test is marked failed
// but runs on. The bytes are on disk when the function returns, because the local QFile closes at
// the end of its scope; callers can hand the path on at once.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Closes every warning window of the workers and keeps its text.
class WarningCloser {
public:
    // The timer fires only while an event loop runs, which in these tests is during the wait
    // inside send(), the waits on a signal spy and processEvents(). A test that blocked without
    // running events would leave the warning window standing.
    WarningCloser()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<SendingWarningDialog*>(w);
                // The visibility test keeps a warning that was already closed, but still sits
                // among the top-level widgets, from being recorded a second time on the next tick.
                if (d && d->isVisible()) {
                    // The text is taken before the click, since the click ends the window. Both
                    // children are found by object name, so renaming Memo or Button1 in the dialog
                    // would give a null pointer here.
                    texts << d->findChild<QPlainTextEdit*>(QStringLiteral("Memo"))->toPlainText();
                    d->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
                }
            }
        });
        timer.start(20);
    }
    QTimer timer;
    QStringList texts;
};

// Parses one letter with GMime and answers questions about its structure, so that tests compare
// short strings instead of raw MIME. The object owns one reference to the parsed message and gives
// it back in the destructor. The parse can fail and leave message null; a test that is not sure of
// its input asserts on message before calling the methods, which use it unchecked.
struct MimeDoc {
    explicit MimeDoc(const QByteArray& data) : bytes(data)
    {
        // GMime has to be initialised before its first other call. It may be called again for each
        // document.
        g_mime_init();
        GMimeStream* s = g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size()));
        GMimeParser* p = g_mime_parser_new_with_stream(s);
        message = g_mime_parser_construct_message(p, nullptr);
        // Parser and stream are released right after the parse; whatever the message still needs
        // of the stream it holds by its own references.
        g_object_unref(p);
        g_object_unref(s);
    }
    ~MimeDoc() { if (message) g_object_unref(message); }
    // "type/subtype [content-id] filename" for every leaf part, in order.
    QStringList parts() const
    {
        QStringList out;
        // GMime takes a plain C function pointer, so the lambda cannot capture anything. The list
        // travels through the last argument and comes back as the untyped data pointer.
        g_mime_message_foreach(message, [](GMimeObject*, GMimeObject* part, gpointer data) {
            // The walk also visits the multipart containers. They are not GMimePart objects and
            // are skipped, which leaves the leaves in the order in which they stand in the letter.
            if (!GMIME_IS_PART(part))
                return;
            GMimeContentType* t = g_mime_object_get_content_type(part);
            // Content-ID and file name are null for a part without them and become empty text. A
            // body part therefore reads "text/plain [] " with the trailing blank, and a picture
            // reads "image/png [0] a b.png". GMime gives the id without its angle brackets.
            const char* id = g_mime_object_get_content_id(part);
            const char* name = g_mime_part_get_filename(GMIME_PART(part));
            static_cast<QStringList*>(data)->append(QStringLiteral("%1/%2 [%3] %4")
                .arg(QString::fromUtf8(g_mime_content_type_get_media_type(t)), QString::fromUtf8(g_mime_content_type_get_media_subtype(t)),
                     QString::fromUtf8(id ? id : ""), QString::fromUtf8(name ? name : "")));
        }, &out);
        return out;
    }
    // The decoded text of the first text part of the subtype ("html", "plain").
    QString text(const char* subtype = "html") const
    {
        // Carries the wanted subtype into the callback and the found text out of it, since the
        // callback can capture nothing.
        struct Want {
            const char* subtype;
            QString text;
        } want{subtype, QString()};
        g_mime_message_foreach(message, [](GMimeObject*, GMimeObject* part, gpointer data) {
            auto* w = static_cast<Want*>(data);
            // The walk cannot be stopped early, so once a text is found the later parts are passed
            // over here. A matching part with empty text does not count as found, and the next one
            // of that subtype is taken.
            if (!w->text.isEmpty() || !GMIME_IS_TEXT_PART(part)
                || g_ascii_strcasecmp(g_mime_content_type_get_media_subtype(g_mime_object_get_content_type(part)), w->subtype) != 0)
                return;
            // GMime decodes the transfer encoding and the charset and hands over an allocated
            // string, which the caller has to free with g_free.
            char* t = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
            w->text = QString::fromUtf8(t);
            g_free(t);
        }, &want);
        return want.text;
    }
    QString html() const { return text("html"); }
    // The content type of the message's top part, "type/subtype".
    QString topType() const
    {
        // For a letter with attachments this is multipart/mixed, for one with text alone
        // multipart/alternative, so it shows which container was put around the parts.
        GMimeContentType* t = g_mime_object_get_content_type(g_mime_message_get_mime_part(message));
        return QStringLiteral("%1/%2").arg(QString::fromUtf8(g_mime_content_type_get_media_type(t)),
                                          QString::fromUtf8(g_mime_content_type_get_media_subtype(t)));
    }
    QString header(const char* name) const
    {
        // A header that is absent gives null and so an empty string. Tests use isEmpty() to say
        // that a header was not written.
        const char* v = g_mime_object_get_header(GMIME_OBJECT(message), name);
        return v ? QString::fromUtf8(v) : QString();
    }
    QByteArray bytes;
    GMimeMessage* message = nullptr;
};

// Flattens a JSON array into strings. An entry that is itself an array is a pair and becomes
// "first|second", so an address with a display name reads "name|address" and one without a name
// starts with the bar. A value that is no array gives an empty list.
QStringList jsonTexts(const QJsonValue& value)
{
    QStringList out;
    for (const QJsonValue& v : value.toArray())
        out << (v.isArray() ? v.toArray().at(0).toString() + QLatin1Char('|') + v.toArray().at(1).toString() : v.toString());
    return out;
}

// The defects a standard reader found in a letter, one a line. A file name
// outside ASCII has its encoded-word form, for the readers that know only
// it, beside the RFC 2231 one and in quotes, where the standard has no
// encoded words: the reader notes both and reads the RFC 2231 form, so
// those notes are no defect of the letter.
std::string letterDefects(const QJsonObject& read)
{
    QStringList defects = jsonTexts(read["defects"]);
    // removeAll compares whole lines, so only these exact notes disappear. Any other defect of the
    // same class, or a note with other wording, stays in the result and fails the test.
    for (const char* noted : {"duplicate parameter name; duplicate ignored", "encoded word inside quoted string",
                              "missing trailing whitespace after encoded-word"})
        defects.removeAll(QStringLiteral("InvalidHeaderDefect: ") + QLatin1String(noted));
    return defects.join(QLatin1Char('\n')).toStdString();
}

// Gives each test a mail database with two contacts, a picture folder and a store folder of its
// own, and the short path from an account row to a finished send: setSmtp() writes the account,
// open() makes the window with recipients, send() presses the button and waits for the outcome.
class SendTest : public MailTest {
protected:
    void SetUp() override
    {
        // The picture folder of the user's data folder: one of the test's own.
        oldDataHome = qgetenv("XDG_DATA_HOME");
        // Set before the base SetUp runs, so that nothing started there can pick up the real data
        // folder of the user who runs the tests.
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        MailTest::SetUp();
        conn.exec(QStringLiteral("ALTER TABLE Contacts ADD COLUMN mail1 varchar(250)"));
        conn.exec(QStringLiteral("insert into Field_Name (Field, Field_Name) values ('mail1', 'E-mail'), ('id_contacts', 'Код')"));
        conn.exec(QStringLiteral("select INSERT_POST_FIELD('mail1')"));
        // Two addresses share one field, so the tests show that an address is found when it is not
        // the first of its field.
        contact = insertContact({{QStringLiteral("mail1"), QStringLiteral("x@y.ru, a@b.ru")}});
        // This address is the second one of the first contact with one more letter in front. A
        // search by plain substring would take the two for the same, and the history and
        // completion tests would notice.
        other = insertContact({{QStringLiteral("mail1"), QStringLiteral("xa@b.ru")}});
        setAccount(1);   // the store folder
        // Keeps an attempt at a dead port short. The values below undo what another test may have
        // stored, because a CA file or a receipt flag left behind would change the letters and the
        // TLS check.
        Registry(QStringLiteral("Mail")).writeInteger(QStringLiteral("SmtpConnectTimeoutSec"), 5);
        Registry(QStringLiteral("Mail")).deleteValue(QStringLiteral("SmtpCaFile"));
        Registry(QStringLiteral("frmSentSMTP")).writeBool(QStringLiteral("boolReceipt"), false);
    }
    // Leaves exactly one SMTP account, that of user 1, by deleting all rows first. A test can
    // therefore call it again to move to another server or password. The password is stored in its
    // encoded form, as the sending code expects to decode it.
    void setSmtp(int port, const QString& user = QStringLiteral("crm"), const QString& password = QStringLiteral("secret"))
    {
        conn.exec(QStringLiteral("delete from CONSTANTS_SMTP"));
        db::Query(conn, QStringLiteral("insert into CONSTANTS_SMTP (UserName, Password, Host, Port, id_user, UseSmtp) "
                                       "values (:@u, :@p, '127.0.0.1', :@port, 1, 1)"))
            .bind(QStringLiteral("u"), user).bind(QStringLiteral("p"), shared::encodeMailPassword(password))
            .bind(QStringLiteral("port"), QString::number(port)).execSQL();
    }
    // Opens a new letter to the first contact and fills in the recipients. The result is null when
    // no window came up, and callers check it before using it.
    LetterComposerWindow* open(const QString& to)
    {
        LetterOpenRequest r;
        r.contactId = contact;
        LetterComposerWindow* w = openLetterWindow(r);
        if (w)
            w->setRecipients(to);
        return w;
    }
    // Presses the send button and returns the success flag that sendFinished carries. True means
    // sent; a refusal is a normal false, and only a send that never ends raises an exception.
    bool send(LetterComposerWindow* w)
    {
        // The spy has to listen before the button is pressed, as a signal emitted earlier would
        // not be recorded. The wait then runs the event loop, which also lets the timer of
        // WarningCloser close the windows that hold up the end of the send.
        QSignalSpy done(w, &LetterComposerWindow::sendFinished);
        w->bbYesClick();
        if (!done.wait(testwait::hungMs))
            throw std::runtime_error("the send did not end");
        return done.first().first().toBool();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the base class takes its things down while the data folder is
        // still the test's own, and only then does the variable get its old value.
        MailTest::TearDown();
        qputenv("XDG_DATA_HOME", oldDataHome);
    }
    int contact = 0;
    int other = 0;
    // Holds the pictures and attachments the tests write. Both temporary folders delete themselves
    // together with the fixture, after TearDown.
    QTemporaryDir files;
    QTemporaryDir dataHome;
    QByteArray oldDataHome;
};

// Follows one full letter through its stations: the window, the envelope and the bytes the server
// got, the database rows, the stored file and the contact history. The dialog object is made
// before the window so that it catches the final message.
TEST_F(SendTest, PicturesRecipientsStoreAndHistory)
{
    SmtpSink sink;
    setSmtp(sink.port);
    ScriptedDialogs dialogs;
    const QString p0 = files.filePath(QStringLiteral("a b.png")), p1 = files.filePath(QStringLiteral("p1.png")),
                  p2 = files.filePath(QStringLiteral("p2.JPG")), att = files.filePath(QStringLiteral("отчёт.txt"));
    writeFile(p0, "zero");
    writeFile(p1, "one");
    writeFile(p2, "two");
    writeFile(att, "attached bytes");
    // The sender address the user gave in the mail set-up; the login "crm" is no address.
    conn.exec(QStringLiteral("insert into POST_USER_SMTP (id_user, smtp_post_address) values (1, ' anna@crm.ru '), (1, 'sales@crm.ru')"));
    // The list mixes semicolons and commas and has an empty entry between two commas; three
    // recipients must come out, in this order. The window is opened after the sender addresses are
    // inserted, since it fills the sender field on opening.
    QPointer<LetterComposerWindow> w = open(QStringLiteral("a@b.ru;x@y.ru,,c@d.ru"));
    ASSERT_TRUE(w);
    // The first of the user's two rows is taken, and the blanks stored around it are gone.
    EXPECT_EQ(w->findChild<QLineEdit*>(QStringLiteral("edFrom"))->text(), QStringLiteral("anna@crm.ru"));
    w->setSubject(QStringLiteral("Счёт"));
    // The space a new letter leaves above the signature, not typed into.
    w->setBodyHtml(QStringLiteral("<br><br><br><p>Привет</p><p>Второй абзац</p>"));
    // Pictures go in at the cursor. At the end of the text they leave the greeting as the first
    // content, which the checks on the opening lines depend on.
    w->findChild<QTextEdit*>(QStringLiteral("reText"))->moveCursor(QTextCursor::End);
    w->pmLoadPicture(p0);
    // This picture is put into the list but not into the text. It holds place 1, yet no link names
    // it, so it must not be sent, and the third picture still keeps number 2.
    w->addPicture(p1);
    w->pmLoadPicture(p2);
    w->addAttachment(att);
    ASSERT_TRUE(send(w));
    QApplication::processEvents();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Сообщение отправлено.")}) << dialogs.messages().join('|').toStdString();

    // The size is asserted before the first letter is read. Letters in this list count from zero,
    // while envelope() numbers them from one.
    ASSERT_EQ(sink.letters().size(), 1);
    // An envelope lists the recipients first and then the sender, so with three recipients the
    // FROM entry stands at index 3.
    EXPECT_EQ(sink.envelope(1).mid(0, 3), (QStringList{"a@b.ru", "x@y.ru", "c@d.ru"}));
    EXPECT_EQ(sink.envelope(1).value(3), QStringLiteral("FROM anna@crm.ru"));
    const QByteArray received = sink.letters().first();
    const MimeDoc doc(received);
    ASSERT_TRUE(doc.message);
    EXPECT_EQ(doc.header("From"), QStringLiteral("anna@crm.ru"));
    EXPECT_EQ(doc.topType(), QStringLiteral("multipart/mixed"));
    // The text as plain text beside the HTML, neither opening with empty lines.
    EXPECT_EQ(doc.text("plain"), QStringLiteral("Привет\r\nВторой абзац\r\n"));
    EXPECT_TRUE(QTextDocumentFragment::fromHtml(doc.html()).toPlainText().startsWith(QStringLiteral("Привет")))
        << doc.html().toStdString();
    // Only places 0 and 2 of the picture list appear, as the picture at place 1 has no link in the
    // HTML. The subtype is the file's ending with its case kept, hence JPG, and the attachment has
    // no Content-ID.
    EXPECT_EQ(doc.parts(), (QStringList{QStringLiteral("text/plain [] "), QStringLiteral("text/html [] "),
                                        QStringLiteral("image/png [0] a b.png"),
                                        QStringLiteral("image/JPG [2] p2.JPG"),
                                        QStringLiteral("application/octet-stream [] отчёт.txt")}));
    EXPECT_TRUE(received.contains("Subject: =?windows-1251?B?"));
    // The number in the link has to equal the Content-ID of the part checked above, or a reader
    // would show an empty frame instead of the picture.
    EXPECT_TRUE(doc.html().contains(QStringLiteral("src=\"CID:0\""))) << doc.html().toStdString();
    EXPECT_TRUE(doc.html().contains(QStringLiteral("src=\"CID:2\"")));
    EXPECT_TRUE(doc.html().contains(QStringLiteral("Привет")));
    EXPECT_TRUE(doc.header("Disposition-Notification-To").isEmpty());

    // The store: one row of kind 2, further recipients, the message as sent.
    db::Query row(conn, QStringLiteral("select * from POST_POP3"));
    row.open();
    ASSERT_EQ(row.recordCount(), 1);
    const qint64 id = row.fieldByName(QStringLiteral("id")).toLongLong();
    // The first recipient is kept in the row itself and the other two in POST_POP3_TO, so three
    // recipients make one row here and two there.
    EXPECT_EQ(row.fieldByName(QStringLiteral("To")).toString(), QStringLiteral("a@b.ru"));
    EXPECT_EQ(row.fieldByName(QStringLiteral("ImageIndex")).toInt(), 2);
    EXPECT_EQ(row.fieldByName(QStringLiteral("Subject")).toString(), QStringLiteral("Счёт"));
    // The stored body keeps the links to the local files, so the program can show the letter
    // again; the CID links exist only in the message that was sent.
    EXPECT_TRUE(row.fieldByName(QStringLiteral("Body")).toString().contains(QStringLiteral("src=\"file:///")));
    EXPECT_TRUE(row.fieldByName(QStringLiteral("Title")).toString().contains(QStringLiteral("@crm.ru>")));
    EXPECT_EQ(column(QStringLiteral("select \"to\" from POST_POP3_TO order by id")), (QStringList{"x@y.ru", "c@d.ru"}));
    EXPECT_EQ(column(QStringLiteral("select ShortFileName from POST_POP3_ATTACHMENT")), QStringList{QStringLiteral("отчёт.txt")});
    // The file is found by the id of the row, so this also checks that row and file belong
    // together.
    const QByteArray stored = readAll(mail::letterFilePath(mail::letterStoreFolder(store.path()), id));
    EXPECT_EQ(MimeDoc(stored).parts(), doc.parts());
    // Both sides are trimmed because line ends at the close of the message may differ between the
    // file and what the server hands back. Everything before them has to be equal byte for byte.
    EXPECT_EQ(stored.trimmed(), received.trimmed());

    // The letter is in the history of the contact holding "x@y.ru, a@b.ru" only.
    EXPECT_EQ(column(QStringLiteral("select id_post_pop3 from SELECT_HISTORY_OUTBOX(1, %1)").arg(contact)),
              QStringList{QString::number(id)});
    EXPECT_EQ(column(QStringLiteral("select id_post_pop3 from SELECT_HISTORY_OUTBOX(1, %1)").arg(other)), QStringList());
}

// Runs four failing sends and checks after each that nothing was stored and that the window is
// back with its text, ready for another try. The account, the dialogs and the window are made anew
// for each case, so no case sees the messages of the one before.
TEST_F(SendTest, FailuresStoreNothingAndRestoreTheWindow)
{
    SmtpSink sink;
    // This server breaks the connection off during the greeting. It needs a port of its own beside
    // the one that answers normally.
    SmtpSink closer(QStringLiteral("close"));
    struct Case {
        const char* name;
        int port;
        const char* password;
        const char* to;
        QStringList warnings;     // starts of the warning-window texts
        QStringList messages;
    } cases[] = {
        {"empty recipients", sink.port, "secret", " ; ,", {QStringLiteral("Не указан ни один получатель.")}, {}},
        {"wrong password", sink.port, "wrong", "a@b.ru",
         {QStringLiteral("SMTP-сервер не принял имя пользователя или пароль.")}, {}},
        {"unknown recipient", sink.port, "secret", "a@b.ru, reject@b.ru",
         {QStringLiteral("На почтовом сервере нет ящика reject@b.ru: адрес неизвестен.")}, {}},
        {"closed during greeting", closer.port, "secret", "a@b.ru",
         {QStringLiteral("Соединение принудительно разорвано со стороны сервера.")},
         {QStringLiteral("Не могу соединиться с SMTP-сервером.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before open(), so that the window works with the port and password of this
        // case.
        setSmtp(c.port, QStringLiteral("crm"), QString::fromUtf8(c.password));
        ScriptedDialogs dialogs;
        WarningCloser closerOfWarnings;
        QPointer<LetterComposerWindow> w = open(QString::fromUtf8(c.to));
        ASSERT_TRUE(w);
        w->setBodyHtml(QStringLiteral("<p>text</p>"));
        EXPECT_FALSE(send(w));
        QApplication::processEvents();
        // The pointer turns null if the window was deleted, so this tells a window that stayed
        // from one that closed itself after the failure.
        ASSERT_TRUE(w);
        EXPECT_FALSE(w->isMinimized());
        // An ASSERT, because the loop below reads the texts by the index of the expected ones and
        // would run past the end of a shorter list.
        ASSERT_EQ(closerOfWarnings.texts.size(), c.warnings.size()) << closerOfWarnings.texts.join('|').toStdString();
        for (int i = 0; i < c.warnings.size(); ++i)
            EXPECT_TRUE(closerOfWarnings.texts.at(i).contains(c.warnings.at(i))) << closerOfWarnings.texts.at(i).toStdString();
        EXPECT_EQ(dialogs.messages(), c.messages);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_POP3")).toInt(), 0);
        // Without this the close would ask whether to keep a draft, and the question would become
        // part of the case.
        w->askSaveDraft = false;
        w->close();
        QApplication::processEvents();
    }
    // One case names a good recipient together with a refused one. That no letter arrived at all
    // shows that the good one did not get it alone.
    EXPECT_TRUE(sink.letters().isEmpty());
}

// Sends once over TLS with a login and once in the clear without one. The inner block ends the TLS
// server and its dialogs before the second half begins.
TEST_F(SendTest, StartTlsWithLoginThenPlain)
{
    {
        SmtpSink tls(true);
        // The test server's certificate is known to no system store, so its CA file has to be
        // named before the send or the check of the certificate would fail.
        Registry(QStringLiteral("Mail")).writeString(QStringLiteral("SmtpCaFile"), tls.caFile);
        setSmtp(tls.port);
        ScriptedDialogs dialogs;
        ASSERT_TRUE(send(open(QStringLiteral("a@b.ru"))));
        ASSERT_EQ(tls.letters().size(), 1);
        EXPECT_TRUE(tls.envelope(1).contains(QStringLiteral("TLS 1")));
        EXPECT_TRUE(tls.envelope(1).contains(QStringLiteral("LOGIN crm")));
    }
    SmtpSink plain;
    setSmtp(plain.port, QStringLiteral("me@crm.ru"), QString());
    // Blanks alone must count as no user name. The envelope then holds "LOGIN " with nothing after
    // it, and contains() compares whole entries, so a login with any name would fail the check.
    conn.exec(QStringLiteral("update CONSTANTS_SMTP set UserName = '  '"));
    ScriptedDialogs dialogs;
    LetterComposerWindow* w = open(QStringLiteral("a@b.ru"));
    // The receipt box asks for the header that the first test expects to be absent. Its address is
    // the sender typed into the field on the next line.
    w->findChild<QCheckBox*>(QStringLiteral("cbReceipt"))->setChecked(true);
    w->findChild<QLineEdit*>(QStringLiteral("edFrom"))->setText(QStringLiteral("me@crm.ru"));
    ASSERT_TRUE(send(w));
    ASSERT_EQ(plain.letters().size(), 1);
    EXPECT_TRUE(plain.envelope(1).contains(QStringLiteral("TLS 0")));
    EXPECT_TRUE(plain.envelope(1).contains(QStringLiteral("LOGIN ")));
    EXPECT_TRUE(plain.letters().first().contains("Disposition-Notification-To: me@crm.ru"));
    // One row from each half of the test, so the TLS letter was stored too.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_POP3")).toInt(), 2);
}

// Guide letters go out through SmtpLetterSender and take server and sender from CONSTANTS_SENDING,
// not from the account that setSmtp() writes.
TEST_F(SendTest, GuideLettersAreQueuedAndAddressesTrimmed)
{
    SmtpSink sink;
    // The update that follows changes existing rows and inserts none, so the test counts on this
    // call to leave a settings row for user 1.
    conn.exec(QStringLiteral("select * from SELECT_SENDING(1)"));
    db::Query(conn, QStringLiteral("update CONSTANTS_SENDING set IP_POSTSERVER='127.0.0.1', Port=:@p, "
                                   "PostMail='me@x.ru', NameMail='Отдел', UserName='crm', Password=:@pw, bitAutent=0"))
        .bind(QStringLiteral("p"), QString::number(sink.port))
        .bind(QStringLiteral("pw"), shared::encodeMailPassword(QStringLiteral("secret"))).execSQL();
    ScriptedDialogs dialogs;
    SmtpLetterSender sender;
    QSignalSpy done(&sender, &SmtpLetterSender::letterDone);
    sender.sendLetter(QStringLiteral("a@x.ru; b@y.ru"), QStringLiteral("Первое"), QStringLiteral("<div>1</div>"));
    // The second letter is given while the first is still under way. Both must arrive, and in the
    // order in which they were given.
    sender.sendLetter(QStringLiteral("c@z.ru"), QStringLiteral("Второе"), QStringLiteral("<div>2</div>"));
    // One wait may see one signal or both, so the loop goes by the number recorded. If both had
    // already come, it does not wait at all.
    while (done.size() < 2)
        ASSERT_TRUE(done.wait(testwait::hungMs));
    EXPECT_EQ(dialogs.messages(), (QStringList{QStringLiteral("Сообщение отправлено."), QStringLiteral("Сообщение отправлено.")}));
    ASSERT_EQ(sink.letters().size(), 2);
    EXPECT_EQ(sink.envelope(1).mid(0, 2), (QStringList{"a@x.ru", "b@y.ru"}));
    EXPECT_EQ(sink.envelope(2).value(0), QStringLiteral("c@z.ru"));
    const MimeDoc first(sink.letters().first());
    // With neither attachments nor pictures the two forms of the text stand alone, without a
    // multipart/mixed around them.
    EXPECT_EQ(first.topType(), QStringLiteral("multipart/alternative"));
    EXPECT_EQ(first.parts(), (QStringList{QStringLiteral("text/plain [] "), QStringLiteral("text/html [] ")}));
    EXPECT_EQ(first.text("plain"), QStringLiteral("1\r\n"));
    // Two recipients come first in this envelope, so the sender stands at index 2 here and not at
    // 3 as in the first test.
    EXPECT_EQ(sink.envelope(1).value(2), QStringLiteral("FROM me@x.ru"));
}

// The same picture is loaded twice, from a file with a blank in its name. Both uses get a row of
// their own, and the blank is gone from the stored name, so the links in the signature need no
// escaping for it.
TEST_F(SendTest, SignatureSaveAndDelete)
{
    const QString pic = files.filePath(QStringLiteral("my logo.png"));
    writeFile(pic, "logo-bytes");
    auto* w = new SignatureDialog;
    w->loadPicture(pic);
    w->loadPicture(pic);
    ASSERT_TRUE(w->bbSaveClick());
    EXPECT_EQ(column(QStringLiteral("select Name from Post_Signature_Image order by id")),
              (QStringList{"mylogo.png", "mylogo.png"}));
    EXPECT_EQ(scalar(QStringLiteral("select Image from Post_Signature_Image limit 1")).toByteArray(), QByteArray("logo-bytes"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Post_Signature")).toInt(), 1);

    // The stored pictures are written back over the folder's copies on opening.
    ASSERT_TRUE(shared::mailImageFolder().startsWith(dataHome.path()));
    // The assertion on the folder just before this keeps the overwriting inside the test's own
    // data folder; otherwise a real signature picture could be lost.
    writeFile(shared::mailImageFolder() + QStringLiteral("mylogo.png"), "changed");
    // The constructor alone writes the pictures back, which is why the file can be read on the
    // next line without the window being shown.
    auto* again = new SignatureDialog;
    EXPECT_EQ(readAll(shared::mailImageFolder() + QStringLiteral("mylogo.png")), QByteArray("logo-bytes"));
    // Saving an empty signature means deleting it: the row and its pictures must both be gone, not
    // replaced by empty ones.
    again->findChild<QTextEdit*>(QStringLiteral("reText"))->clear();
    ASSERT_TRUE(again->bbSaveClick());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Post_Signature")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Post_Signature_Image")).toInt(), 0);
    QApplication::processEvents();
}

// A picture that is gone is refused by its file: a chosen file that does not
// exist is not linked, and a signature whose picture left the picture folder
// is not saved, the window keeping the text.
TEST_F(SendTest, SignatureNamesAMissingPictureFile)
{
    ScriptedDialogs dialogs;
    const QString gone = files.filePath(QStringLiteral("gone.png"));
    auto* w = new SignatureDialog;
    // The missing file is found when the picture is chosen. The message names the full path, and
    // nothing is put into the text, so no dead link is left in the signature.
    w->loadPicture(gone);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Рисунок не вставлен: файл «%1» не найден.").arg(gone)});
    EXPECT_TRUE(mail::bodyHtml(w->findChild<QTextEdit*>(QStringLiteral("reText"))).isEmpty());

    const QString pic = files.filePath(QStringLiteral("logo.png"));
    writeFile(pic, "logo-bytes");
    w->loadPicture(pic);
    // It is the copy in the picture folder that is removed, not the chosen file, which still
    // exists. Saving reads the copy, so the refusal names the path in the picture folder.
    ASSERT_TRUE(QFile::remove(shared::mailImageFolder() + QStringLiteral("logo.png")));
    // The message about the first missing file would otherwise still be in the list and spoil the
    // exact comparison below.
    dialogs.clear();
    EXPECT_FALSE(w->bbSaveClick());
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Подпись не сохранена: не найден файл рисунка:\r\n%1logo.png")
                                                  .arg(shared::mailImageFolder())});
    EXPECT_EQ(w->result(), 0);   // not accepted: the window stays
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from Post_Signature")).toInt(), 0);

    // Stored, then its copy cannot be written back: the opening names it.
    const QString copy = shared::mailImageFolder() + QStringLiteral("logo.png");
    // With the copy back in its place the same window can be saved without loading the picture
    // again, which shows that the refusal changed nothing in the text.
    writeFile(copy, "logo-bytes");
    ASSERT_TRUE(w->bbSaveClick());
    QApplication::processEvents();
    // The file has to go first, since no folder can be made under a name that a file holds.
    ASSERT_TRUE(QFile::remove(copy));
    // Opening a folder for writing fails for every user, so the case also holds when the tests run
    // as root, whom file permissions would not stop.
    ASSERT_TRUE(QDir().mkpath(copy));   // a folder where the file should be
    dialogs.clear();
    auto* again = new SignatureDialog;
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages().first().startsWith(
        QStringLiteral("Рисунки подписи не записаны в папку рисунков, в письме их не будет видно:\r\n%1 (").arg(copy)))
        << dialogs.messages().first().toStdString();
    // This window was never saved or closed, so the test deletes it itself.
    delete again;
    QDir(copy).removeRecursively();
}

// Takes a draft through closing, reopening and closing again, then a very long subject, and last a
// database that refuses to store it. The answer to the question about the draft is queued before
// each close(), because the question comes up inside that call.
TEST_F(SendTest, DraftRestoresAttachmentsAndPictures)
{
    // An account must exist for the window, but nothing is sent, so the port is never used.
    setSmtp(1);
    const QString pic = files.filePath(QStringLiteral("d.png")), att = files.filePath(QStringLiteral("f.txt"));
    writeFile(pic, "p");
    writeFile(att, "a");
    ScriptedDialogs dialogs;
    dialogs.queueResult(Answer::Yes);
    QPointer<LetterComposerWindow> w = open(QStringLiteral("q@w.ru"));
    w->setSubject(QStringLiteral("Черновик"));
    w->pmLoadPicture(pic);
    w->addAttachment(att);
    w->close();
    QApplication::processEvents();
    // scalar() gives zero here when no draft was stored, and the assertion stops the test before
    // it reopens a draft that does not exist.
    const qint64 draft = scalar(QStringLiteral("select id from POST_DRAFT")).toLongLong();
    ASSERT_GT(draft, 0);

    // The request carries only the body and the draft's id. Attachments and the list of pictures
    // are not in it, so the window has to load them from the database by that id.
    LetterOpenRequest r;
    r.contactId = contact;
    r.draftId = draft;
    r.body = scalar(QStringLiteral("select Body from POST_DRAFT")).toString();
    QPointer<LetterComposerWindow> again = openLetterWindow(r);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->attachments(), QStringList{att});
    EXPECT_EQ(again->slWindowsFilePathName, QStringList{pic});
    EXPECT_TRUE(again->bodyHtml().contains(mail::pictureUrl(pic)));
    // Closing with "Да" again updates that draft.
    dialogs.queueResult(Answer::Yes);
    // The count must stay at one, and so must the one attachment path: an update that added the
    // paths again would leave two.
    again->close();
    QApplication::processEvents();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_DRAFT")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_DRAFT_PATH")).toInt(), 1);

    // A subject of any length is kept whole and comes back whole.
    const QString longSubject = QStringLiteral("Тема черновика ").repeated(80);
    dialogs.queueResult(Answer::Yes);
    QPointer<LetterComposerWindow> longer = open(QStringLiteral("q@w.ru"));
    longer->setSubject(longSubject);
    longer->close();
    QApplication::processEvents();
    // The first draft is still in the table, so the new one is found by the highest id.
    const qint64 longDraft = scalar(QStringLiteral("select max(id) from POST_DRAFT")).toLongLong();
    EXPECT_EQ(scalar(QStringLiteral("select Subject from POST_DRAFT where id = %1").arg(longDraft)).toString(), longSubject);
    // The request of the first draft is used again with another id. Only the subject is checked,
    // so the older body in it does not matter.
    r.draftId = longDraft;
    QPointer<LetterComposerWindow> reopened = openLetterWindow(r);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->findChild<QLineEdit*>(QStringLiteral("edSubj"))->text(), longSubject);
    reopened->askSaveDraft = false;
    reopened->close();
    QApplication::processEvents();

    // A draft the database refuses keeps the window open with the error.
    dialogs.clear();
    dialogs.queueResult(Answer::Yes);
    // Renaming the table of the attachment paths makes the save fail part of the way. The draft
    // count checked below stays at two, the short one and the long one, so no half-stored draft
    // remains.
    conn.exec(QStringLiteral("alter table POST_DRAFT_PATH rename to post_draft_path_away"));
    QPointer<LetterComposerWindow> refused = open(QStringLiteral("q@w.ru"));
    refused->setSubject(QStringLiteral("не сохранится"));
    refused->close();
    QApplication::processEvents();
    // The table gets its name back before the first assertion, because a failed ASSERT would leave
    // the test at once with the table still renamed.
    conn.exec(QStringLiteral("alter table post_draft_path_away rename to POST_DRAFT_PATH"));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->isVisible());
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_DRAFT")).toInt(), 2);
    refused->askSaveDraft = false;
    refused->close();
    QApplication::processEvents();
}

// What the program sends reads as the standard has it: every header folded
// within 78 characters, a subject of any length and 45 recipients whole, the
// Message-ID in the sender's domain. The letter is stored and in the
// contact's history with its whole subject.
TEST_F(SendTest, ComposedLetterReadsWholeByAStandardParser)
{
    SmtpSink sink;
    setSmtp(sink.port);
    ScriptedDialogs dialogs;
    conn.exec(QStringLiteral("insert into POST_USER_SMTP (id_user, smtp_post_address) values (1, 'anna@crm.ru')"));
    QStringList recipients{QStringLiteral("a@b.ru")};
    // The loop runs from 1 to 44 and, with the address already in the list, makes 45 recipients.
    for (int i = 1; i < 45; ++i)
        recipients << QStringLiteral("r%1@recipients.ru").arg(i);
    QString subject;
    // The phrase has 21 characters, so the loop stops after 58 rounds at 1,218, and the cut below
    // brings the subject to exactly 1,200.
    while (subject.size() < 1200)
        subject += QStringLiteral("Счёт за услуги связи ");
    subject = subject.left(1200);
    QPointer<LetterComposerWindow> w = open(recipients.join(QLatin1Char(';')));
    ASSERT_TRUE(w);
    w->setSubject(subject);
    w->setBodyHtml(QStringLiteral("<p>Текст</p>"));
    ASSERT_TRUE(send(w)) << dialogs.messages().join('|').toStdString();
    ASSERT_EQ(sink.letters().size(), 1);
    EXPECT_EQ(sink.envelope(1).mid(0, 45), recipients);

    const QJsonObject read = readByStandardParser(sink.letters().first());
    // No file names are in this letter, so the raw list has to be empty and the tolerant
    // letterDefects() is not needed.
    EXPECT_EQ(jsonTexts(read["defects"]), QStringList());
    EXPECT_LE(read["longest_header_line"].toInt(), 78);
    EXPECT_FALSE(read["header_8bit"].toBool());
    EXPECT_EQ(read["subject"].toString(), subject);
    EXPECT_EQ(jsonTexts(read["to"]), recipients);
    // No display name was given, so the pair starts directly with the bar.
    EXPECT_EQ(jsonTexts(read["from"]), QStringList{QStringLiteral("|anna@crm.ru")});
    const QString messageId = read["message_id"].toString();
    EXPECT_TRUE(messageId.startsWith(QLatin1Char('<')) && messageId.endsWith(QStringLiteral("@crm.ru>"))) << messageId.toStdString();

    EXPECT_EQ(scalar(QStringLiteral("select Subject from POST_POP3")).toString(), subject);
    EXPECT_EQ(scalar(QStringLiteral("select MessageId from POST_POP3")).toString(), messageId);
    // 45 recipients less the first one, which is kept in the POST_POP3 row itself.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_POP3_TO")).toInt(), 44);
    EXPECT_EQ(column(QStringLiteral("select Subject from SELECT_HISTORY_OUTBOX(1, %1)").arg(contact)), QStringList{subject});
}

// A letter built for a display name with a comma and brackets, a one-word
// subject of 1,200 characters and a picture named in Cyrillic: one sender
// with its whole name, the whole subject, an ASCII Content-ID that the HTML
// links to, the Message-ID in the sender's domain.
TEST_F(SendTest, BuiltLetterNamesAndPartsAreStandard)
{
    SmtpSink sink;
    const QString picture = files.filePath(QStringLiteral("картинка.png"));
    writeFile(picture, "png bytes");
    mail::OutgoingLetter letter;
    letter.from = QStringLiteral("sales@tarvix.ru");
    // Comma and brackets have a meaning of their own in an address header. Unquoted, the comma
    // would split the name into two senders and the brackets would turn part of it into a comment.
    letter.displayName = QStringLiteral("Sales, Tarvix (Moscow)");
    letter.recipients = {QStringLiteral("a@b.ru")};
    // A word without a blank offers no place to fold a header line, so the subject has to be cut
    // into encoded words although it is plain ASCII.
    letter.subject = QString(1200, QLatin1Char('A'));
    // Only the left part is given. The part after the at sign must come from the sender's domain.
    letter.messageId = QStringLiteral("abc");
    const QByteArray message = mail::composeLetter(
        letter, QStringLiteral("<p>Фото: <img src=\"cid:картинка.png\"></p>"),
        {{picture, "image", "png", QByteArrayLiteral("картинка.png")}});
    mail::SmtpAccount account;
    account.host = QStringLiteral("127.0.0.1");
    account.port = sink.port;
    account.tryTls = false;
    const mail::SmtpResult sent = mail::sendSmtp(account, letter.from, letter.recipients, message);
    ASSERT_EQ(sent.outcome, mail::SmtpOutcome::Sent) << sent.error.toStdString();

    const QJsonObject read = readByStandardParser(sink.letters().value(0));
    EXPECT_EQ(letterDefects(read), "");
    EXPECT_LE(read["longest_header_line"].toInt(), 78);
    EXPECT_FALSE(read["header_8bit"].toBool());
    EXPECT_EQ(jsonTexts(read["from"]), QStringList{QStringLiteral("Sales, Tarvix (Moscow)|sales@tarvix.ru")});
    EXPECT_EQ(read["subject"].toString(), letter.subject);
    EXPECT_EQ(read["message_id"].toString(), QStringLiteral("<abc@tarvix.ru>"));
    // Content-ID and HTML are collected in one pass over the parts and compared afterwards, so the
    // order of the parts does not matter.
    QString cid, html;
    for (const QJsonValue& part : read["parts"].toArray()) {
        if (part["type"].toString() == QLatin1String("image/png"))
            cid = part["cid"].toString();
        if (part["type"].toString() == QLatin1String("text/html"))
            html = part["text"].toString();
    }
    ASSERT_TRUE(cid.startsWith(QLatin1Char('<')) && cid.endsWith(QLatin1Char('>'))) << cid.toStdString();
    // The header writes the id in angle brackets and the link in the HTML writes it without them,
    // so they are cut off before the two are compared.
    const QString bare = cid.mid(1, cid.size() - 2);
    // The id was given in Cyrillic. Both the header and the link have to use the same ASCII form
    // of it, which the last check confirms.
    for (const QChar c : bare)
        EXPECT_LT(c.unicode(), 127) << cid.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"cid:") + bare + QLatin1Char('"'))) << html.toStdString();
}

// A failure is told by its cause: the refused recipient by its address, a
// line the server will not take as a line too long.
TEST_F(SendTest, FailuresAreToldByTheirCause)
{
    SmtpSink sink;
    mail::SmtpAccount account;
    account.host = QStringLiteral("127.0.0.1");
    account.port = sink.port;
    account.tryTls = false;
    const QByteArray plain = "From: a@crm.ru\r\nTo: x@y.ru\r\nSubject: s\r\n\r\nText.\r\n";
    // The good recipient comes first, so the server has already accepted one address when it
    // refuses the second. The result must name the refused one.
    const mail::SmtpResult refused = mail::sendSmtp(account, QStringLiteral("a@crm.ru"),
                                                    {QStringLiteral("ok@y.ru"), QStringLiteral("reject@y.ru")}, plain);
    EXPECT_EQ(refused.refusedRecipient, QStringLiteral("reject@y.ru"));
    EXPECT_TRUE(refused.userText().contains(QStringLiteral("reject@y.ru"))) << refused.userText().toStdString();

    // The letter is put together by hand to get round the folding in composeLetter(). Its subject
    // line has 1,209 characters, more than the 998 that the mail standard allows for a line
    // without its line end.
    const QByteArray longLine = "From: a@crm.ru\r\nTo: x@y.ru\r\nSubject: " + QByteArray(1200, 's') + "\r\n\r\nText.\r\n";
    const mail::SmtpResult tooLong = mail::sendSmtp(account, QStringLiteral("a@crm.ru"), {QStringLiteral("x@y.ru")}, longLine);
    EXPECT_TRUE(tooLong.lineTooLong) << tooLong.error.toStdString();
    EXPECT_EQ(tooLong.userText(), QStringLiteral("SMTP-сервер не принял письмо: в нём слишком длинная строка."));
}

// No address can put a line of its own onto the SMTP connection: a recipient
// holding CR, LF or both is refused before anything is sent, by compose and
// by the guide letter, and the server hears only the commands of the good
// letter. A subject or sender name with a line break opens no header.
TEST_F(SendTest, LineBreaksInAddressesNeverReachTheServer)
{
    SmtpSink peer(QStringLiteral("script"));
    setSmtp(peer.port);
    db::Query(conn, QStringLiteral("insert into CONSTANTS_SENDING (id_user, IP_POSTSERVER, Port, PostMail, NameMail, "
                                   "UserName, Password, bitAutent) values (1, '127.0.0.1', :@p, 'me@x.ru', :@name, 'crm', :@pw, 0)"))
        .bind(QStringLiteral("p"), QString::number(peer.port))
        .bind(QStringLiteral("name"), QStringLiteral("Отдел\r\nBcc: name@evil.ru"))
        .bind(QStringLiteral("pw"), shared::encodeMailPassword(QStringLiteral("secret"))).execSQL();
    // A lone CR, a lone LF and the pair are tried one by one, because a server may take any of
    // them as the end of a line.
    const QString injected[] = {QStringLiteral("spy@x.ru\rRCPT TO:<cr@evil.ru>"), QStringLiteral("spy@x.ru\nRCPT TO:<lf@evil.ru>"),
                                QStringLiteral("spy@x.ru\r\nRCPT TO:<crlf@evil.ru>")};
    for (const QString& bad : injected) {
        // The line breaks are made visible, or the trace and the expected message would themselves
        // be broken over several lines.
        SCOPED_TRACE(mail::visibleLineBreaks(bad).toStdString());
        const QString told = QStringLiteral("Адрес получателя «%1» содержит перевод строки или нулевой символ. "
                                            "Письмо не отправлено; исправьте этот адрес.").arg(mail::visibleLineBreaks(bad));
        ScriptedDialogs dialogs;
        WarningCloser warnings;
        // A good address stands before the bad one. The whole letter is held back, not just the
        // one recipient.
        QPointer<LetterComposerWindow> w = open(QStringLiteral("a@b.ru; ") + bad);
        ASSERT_TRUE(w);
        w->setBodyHtml(QStringLiteral("<p>text</p>"));
        EXPECT_FALSE(send(w));
        QApplication::processEvents();
        EXPECT_EQ(warnings.texts, QStringList{told});
        ASSERT_TRUE(w);
        w->askSaveDraft = false;
        w->close();
        QApplication::processEvents();

        SmtpLetterSender sender;
        QSignalSpy done(&sender, &SmtpLetterSender::letterDone);
        sender.sendLetter(QStringLiteral("g@x.ru, ") + bad, QStringLiteral("Guide"), QStringLiteral("<div>g</div>"));
        ASSERT_TRUE(done.wait(testwait::hungMs));
        EXPECT_FALSE(done.first().first().toBool());
        // The same WarningCloser listens during both sends, so the list holds the compose window's
        // warning first and the guide letter's second, with equal wording.
        EXPECT_EQ(warnings.texts, (QStringList{told, told}));
        EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('|').toStdString();
    }
    // Not even a greeting was recorded, which shows that the addresses are checked before the
    // program connects.
    EXPECT_TRUE(peer.transcript().isEmpty()) << peer.transcript().join('|').toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_POP3")).toInt(), 0);

    // Good letters go out; a subject and a sender name with line breaks stay one header each.
    ScriptedDialogs dialogs;
    QPointer<LetterComposerWindow> w = open(QStringLiteral("a@b.ru"));
    w->setSubject(QStringLiteral("Счёт\r\nBcc: subject@evil.ru"));
    ASSERT_TRUE(send(w)) << dialogs.texts().join('|').toStdString();
    SmtpLetterSender sender;
    QSignalSpy done(&sender, &SmtpLetterSender::letterDone);
    sender.sendLetter(QStringLiteral("g@x.ru"), QStringLiteral("Guide\nBcc: guide@evil.ru"), QStringLiteral("<div>g</div>"));
    ASSERT_TRUE(done.wait(testwait::hungMs));
    EXPECT_TRUE(done.first().first().toBool()) << dialogs.texts().join('|').toStdString();
    const QList<QByteArray> transcript = peer.transcript();
    ASSERT_FALSE(transcript.isEmpty());
    for (const QByteArray& line : transcript) {
        // The verb is the text before the first blank, or the whole line when there is none, as
        // with DATA and QUIT.
        const QByteArray verb = line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' ')).toUpper();
        EXPECT_TRUE(QByteArrayList({"EHLO", "STARTTLS", "AUTH", "****", "MAIL", "RCPT", "DATA", "QUIT"}).contains(verb)) << line.toStdString();
        EXPECT_FALSE(line.contains("evil")) << line.toStdString();
    }
    // The two counts are added, so together with the check for foreign text in each line this
    // leaves one proper RCPT for each good letter.
    EXPECT_EQ(transcript.count("RCPT TO:<a@b.ru>") + transcript.count("RCPT TO:<g@x.ru>"), 2);
    const QList<QByteArray> letters = peer.letters();
    // send() waited for the composed letter to end before the guide letter was given, so the order
    // of the two is certain.
    ASSERT_EQ(letters.size(), 2);
    const QJsonObject composed = readByStandardParser(letters[0]);
    // A line break becomes one blank, also when it is the pair CR LF. The rest of the text stays
    // in the subject as harmless words and is not dropped.
    EXPECT_EQ(composed["subject"].toString(), QStringLiteral("Счёт Bcc: subject@evil.ru"));
    EXPECT_EQ(jsonTexts(composed["to"]), QStringList{QStringLiteral("a@b.ru")});
    const QJsonObject guide = readByStandardParser(letters[1]);
    EXPECT_EQ(guide["subject"].toString(), QStringLiteral("Guide Bcc: guide@evil.ru"));
    EXPECT_EQ(jsonTexts(guide["from"]), QStringList{QStringLiteral("Отдел Bcc: name@evil.ru|me@x.ru")});
    for (const QByteArray& letter : letters)
        EXPECT_FALSE(letter.contains("\nBcc:")) << letter.toStdString();
}

// Every failure is told by its cause, from the server's reply code and text
// (the reply as it came kept for the log); a refusal for good is marked so.
TEST_F(SendTest, FailuresAreToldByTheServersReply)
{
    const QByteArray plain = "From: a@crm.ru\r\nTo: x@y.ru\r\nSubject: s\r\n\r\nText.\r\n";
    struct Case {
        // The command that gets the special reply. The single dot is the line that ends the
        // message text, so its reply refuses the letter after it was transmitted.
        const char* command;
        // The reply line, or one of the words silent and close, for a server that does not answer
        // or that drops the connection.
        const char* reply;
        bool login;
        bool tls;
        QString told;
        // Zero stands for a failure without any reply, as with a timeout or a lost connection.
        int code;
    } cases[] = {
        {"RCPT", "550 5.1.1 <x@y.ru>: Recipient address rejected: User unknown", false, false,
         QStringLiteral("На почтовом сервере нет ящика x@y.ru: адрес неизвестен. Проверьте этот адрес."), 550},
        {"RCPT", "550 No such user here", false, false,
         QStringLiteral("На почтовом сервере нет ящика x@y.ru: адрес неизвестен. Проверьте этот адрес."), 550},
        {"RCPT", "554 5.7.1 Relay access denied", false, false,
         QStringLiteral("SMTP-сервер отказался принять письмо для получателя x@y.ru. Проверьте этот адрес."), 554},
        {"RCPT", "450 4.2.1 Mailbox busy, try later", false, false,
         QStringLiteral("SMTP-сервер временно не принимает письма для получателя x@y.ru. Попробуйте позже."), 450},
        {"MAIL", "553 5.7.1 <a@crm.ru>: Sender address rejected: not owned by user", false, false,
         QStringLiteral("SMTP-сервер не принял адрес отправителя a@crm.ru. Проверьте адрес отправителя в настройках."), 553},
        {"MAIL", "552 5.3.4 Message size exceeds fixed limit", false, false,
         QStringLiteral("SMTP-сервер не принял письмо: оно больше, чем сервер разрешает. Уменьшите вложения "
                        "или отправьте их отдельными письмами."), 552},
        {".", "552 Message too big", false, false,
         QStringLiteral("SMTP-сервер не принял письмо: оно больше, чем сервер разрешает. Уменьшите вложения "
                        "или отправьте их отдельными письмами."), 552},
        {"AUTH", "535 5.7.8 Authentication credentials invalid", true, false,
         QStringLiteral("SMTP-сервер не принял имя пользователя или пароль. Проверьте их в настройках."), 535},
        {"MAIL", "530 5.7.0 Authentication required", false, false,
         QStringLiteral("SMTP-сервер требует входа по имени пользователя и паролю. Укажите их в настройках."), 530},
        {"MAIL", "530 5.7.0 Must issue a STARTTLS command first", false, false,
         QStringLiteral("SMTP-сервер принимает письма только по защищённому соединению (SSL). Включите его "
                        "в настройках."), 530},
        {"STARTTLS", "454 4.7.0 TLS not available due to local problem", false, true,
         QStringLiteral("Не удалось установить защищённое соединение (SSL) с SMTP-сервером. Проверьте, "
                        "поддерживает ли сервер защищённое соединение на этом порту."), 454},
        {"MAIL", "421 4.3.2 Service shutting down", false, false,
         QStringLiteral("SMTP-сервер прервал соединение: сейчас он не обслуживает. Письмо не отправлено; "
                        "попробуйте позже."), 421},
        {"RCPT", "silent", false, false,
         QStringLiteral("SMTP-сервер не ответил за отведённое время. Попробуйте позже или увеличьте время ожидания."), 0},
        {"RCPT", "close", false, false,
         QStringLiteral("Соединение с SMTP-сервером прервалось во время отправки. Письмо не отправлено; "
                        "попробуйте ещё раз."), 0},
        {".", "554 5.7.1 Message rejected as spam", false, false,
         QStringLiteral("SMTP-сервер не принял письмо. Ответ сервера: 554 5.7.1 Message rejected as spam"), 554},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.reply);
        SmtpSink peer(QStringLiteral("script"));
        peer.setReplies({{QString::fromLatin1(c.command), QString::fromLatin1(c.reply)}});
        mail::SmtpAccount account;
        account.host = QStringLiteral("127.0.0.1");
        account.port = peer.port;
        account.tryTls = c.tls;
        // TLS is required in the same case in which it is tried. The refused STARTTLS must then
        // end the send and may not lead to a letter sent in the clear.
        account.requireTls = c.tls;
        // The silent server is waited for until this runs out, so one second keeps that case
        // short.
        account.readTimeoutSec = 1;
        // A user name is set only for the case that fails at the login. The others go on to MAIL
        // without AUTH, so the reply under test is the first one that goes wrong.
        if (c.login) {
            account.userName = QStringLiteral("crm");
            account.password = QStringLiteral("wrong");
        }
        const mail::SmtpResult r = mail::sendSmtp(account, QStringLiteral("a@crm.ru"), {QStringLiteral("x@y.ru")}, plain);
        EXPECT_NE(r.outcome, mail::SmtpOutcome::Sent);
        EXPECT_EQ(r.userText(), c.told) << r.error.toStdString();
        EXPECT_EQ(r.replyCode, c.code);
        // Codes from 500 up are final. A 450 or 421 may succeed later, and zero, where no reply
        // came, is not final either.
        EXPECT_EQ(r.permanent(), c.code >= 500);
        if (c.code)
            EXPECT_TRUE(r.error.contains(QString::fromLatin1(c.reply))) << r.error.toStdString();
        // The error text is kept for the log, so the password must not appear in it even when the
        // login was what failed.
        EXPECT_FALSE(r.error.contains(QStringLiteral("wrong"))) << r.error.toStdString();
    }
}

// Attachment names in any script and subjects read back exactly by a
// standard reader (Python's email package) and by the program's own parser;
// no line of the letter is longer than 78 characters.
TEST_F(SendTest, AttachmentNamesAndSubjectsReadBackByAStandardReader)
{
    // The names cover blanks, a length that needs several header lines, quotation marks, plain
    // ASCII and a character outside the basic Unicode plane, which takes two UTF-16 units and must
    // not be split.
    const QStringList names{QStringLiteral("отчёт за квартал.txt"),
                            QStringLiteral("Договор поставки оборудования и программного обеспечения для филиала "
                                           "в Нижнем Новгороде (редакция 2).pdf"),
                            QStringLiteral("price \"list\".txt"), QStringLiteral("plain.txt"), QStringLiteral("😀 смайл.png")};
    QList<mail::LetterFile> parts;
    for (const QString& name : names) {
        writeFile(files.filePath(name), name.toUtf8());
        // The empty last field means no Content-ID, so the file becomes an attachment and not a
        // picture linked from the text.
        parts.append({files.filePath(name), "application", "octet-stream", {}});
    }
    mail::OutgoingLetter letter;
    letter.from = QStringLiteral("sales@tarvix.ru");
    letter.displayName = QStringLiteral("Отдел продаж");
    letter.recipients = {QStringLiteral("a@b.ru")};
    letter.subject = QStringLiteral("Счёт №5 — март 😀, «ёлки»");
    letter.messageId = QStringLiteral("names");
    const QByteArray message = mail::composeLetter(letter, QStringLiteral("<p>Текст</p>"), parts);
    // The RFC 2231 form: the name is cut into numbered pieces, of which this is piece 0, with the
    // charset in front and the UTF-8 bytes as percent codes. The Cyrillic letter that opens the
    // first name is D0 BE, and the blank is 20.
    EXPECT_TRUE(message.contains("filename*0*=utf-8''%D0%BE%D1%82%D1%87%D1%91%D1%82%20")) << message.toStdString();
    EXPECT_TRUE(message.contains("filename=\"=?utf-8?B?")) << message.toStdString();

    const QJsonObject read = readByStandardParser(message);
    EXPECT_EQ(letterDefects(read), "");
    // Measured over the whole letter, so the encoded text and attachment bodies have to keep the
    // limit as well as the headers.
    EXPECT_LE(read["longest_line"].toInt(), 78);
    EXPECT_EQ(read["subject"].toString(), letter.subject);
    EXPECT_EQ(jsonTexts(read["from"]), QStringList{QStringLiteral("Отдел продаж|sales@tarvix.ru")});
    QStringList readNames;
    for (const QJsonValue& part : read["parts"].toArray())
        if (part["type"].toString() == QLatin1String("application/octet-stream"))
            readNames << part["filename"].toString();
    EXPECT_EQ(readNames, names);
    // The first two parts are the plain and the HTML text; the attachments follow them in the
    // order in which they were given.
    EXPECT_EQ(MimeDoc(message).parts().mid(2), (QStringList{
        QStringLiteral("application/octet-stream [] ") + names[0], QStringLiteral("application/octet-stream [] ") + names[1],
        QStringLiteral("application/octet-stream [] ") + names[2], QStringLiteral("application/octet-stream [] ") + names[3],
        QStringLiteral("application/octet-stream [] ") + names[4]}));
}

TEST_F(SendTest, PostBoxChoosesTheField)
{
    // The grid stands on the chosen field; another row saved becomes the only one.
    auto currentField = [](MailFieldDialog* w) {
        // The row is asked for in the source model's numbering, which does not change when the
        // grid sorts or filters its view. Column 1 holds the field's name.
        auto* grid = w->findChild<GridView*>(QStringLiteral("dbGrid"));
        return grid->sourceModel()->index(grid->currentSourceRow(), 1).data().toString();
    };
    auto* w = new MailFieldDialog;
    w->prepareOnShow();
    EXPECT_EQ(currentField(w), QStringLiteral("mail1"));
    auto* grid = w->findChild<GridView*>(QStringLiteral("dbGrid"));
    // The row is looked for by its text, so the test does not depend on the order in which the
    // fields are listed.
    for (int r = 0; r < grid->sourceModel()->rowCount(); ++r)
        if (grid->sourceModel()->index(r, 1).data().toString() == QLatin1String("id_contacts"))
            grid->setCurrentSourceRow(r);
    w->save();
    EXPECT_EQ(column(QStringLiteral("select Field from POST_FIELD")), QStringList{QStringLiteral("id_contacts")});
    QApplication::processEvents();
    // A second window shows that the choice came from the database and not from the state of the
    // first one.
    auto* again = new MailFieldDialog;
    again->prepareOnShow();
    EXPECT_EQ(currentField(again), QStringLiteral("id_contacts"));
    delete again;
}

// Covers the reply's filled-in fields, the address list under the recipient field and the
// plain-text paste, all in one window. Nothing is sent, so the port is not used.
TEST_F(SendTest, ReplyCompletionAndPaste)
{
    setSmtp(1);
    ScriptedDialogs dialogs;
    LetterOpenRequest r;
    r.mode = LetterOpenRequest::Reply;
    r.contactId = contact;
    r.hasLetter = true;
    r.from = QStringLiteral("boss@firm.ru");
    r.subject = QStringLiteral("План");
    r.body = QStringLiteral("<p>old text</p>");
    QPointer<LetterComposerWindow> w = openLetterWindow(r);
    ASSERT_TRUE(w);
    auto* to = w->findChild<QLineEdit*>(QStringLiteral("edTo"));
    EXPECT_EQ(to->text(), QStringLiteral("boss@firm.ru"));
    EXPECT_EQ(w->findChild<QLineEdit*>(QStringLiteral("edSubj"))->text(), QStringLiteral("Re: План"));
    EXPECT_TRUE(w->bodyHtml().contains(QStringLiteral("old text")));

    // Completion: the second address of a field is offered; the prefix test keeps case.
    auto* list = w->findChild<QListWidget*>(QStringLiteral("ListBox"));
    // The first case finds the second address of a contact but not the other contact's longer one,
    // as the test is by prefix. The second offers an address of each contact, and the capital
    // letter finds nothing.
    struct Case { const char* typed; QStringList offered; } cases[] = {
        {"a@", {QStringLiteral("a@b.ru")}},
        {"x", {QStringLiteral("x@y.ru"), QStringLiteral("xa@b.ru")}},
        {"X", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        to->clear();
        // The text is typed key by key into the field, so the completion runs as it does for a
        // user.
        QTest::keyClicks(to, QString::fromUtf8(c.typed));
        QStringList shown;
        // A hidden list counts as nothing offered, even if it still holds the entries of an
        // earlier search.
        for (int i = 0; list->isVisible() && i < list->count(); ++i)
            shown << list->item(i)->text();
        EXPECT_EQ(shown, c.offered);
    }
    to->clear();
    QTest::keyClicks(to, QStringLiteral("x"));
    // The Down key goes to the text field and Return to the list, so the first key has to move the
    // user from the field into the list. The first entry is the one taken.
    QTest::keyClick(to, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(to->text(), QStringLiteral("x@y.ru"));

    // "Вставить" pastes the clipboard as trimmed plain text and leaves it there.
    QApplication::clipboard()->setText(QStringLiteral("  вставка \n"));
    // The body is emptied first, because it holds the quoted letter and the check below compares
    // the whole text.
    w->setBodyHtml(QString());
    w->pastePlainText();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("вставка"));
    EXPECT_EQ(w->findChild<QTextEdit*>(QStringLiteral("reText"))->toPlainText(), QStringLiteral("вставка"));
    w->askSaveDraft = false;
    w->close();
    QApplication::processEvents();
}

// A colleague outside the administrators' role, on an ordinary login, sends
// a letter with his own SMTP account, keeps a draft and a signature, sends a
// guide letter with his mass-mailing settings and opens the e-mail field's
// window.
TEST_F(SendTest, OrdinaryLoginSendsAndSaves)
{
    SmtpSink sink;
    setSmtp(sink.port);
    const int colleague = colleagueWithUser1sMail();
    // He sees the contact, and holds the menu item of the e-mail field.
    conn.exec(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (1, %1);"
                             "insert into tColumnRole (id_role, id_column, OnlyRead, ControlExit, StopExit) "
                             "select 2, id, 0, 0, 0 from Field_Name;"
                             "insert into tMenuRole (id_menu, id_role) values (66, 2)").arg(contact));
    {
        signInOrdinary(colleague, QStringLiteral("tx_send"));
        ScriptedDialogs dialogs;
        const QString pic = files.filePath(QStringLiteral("o.png")), att = files.filePath(QStringLiteral("o.txt"));
        writeFile(pic, "o");
        writeFile(att, "t");
        LetterComposerWindow* w = open(QStringLiteral("a@b.ru, c@d.ru"));
        ASSERT_TRUE(w) << dialogs.texts().join('|').toStdString();
        // Picture and attachment are both in the letter, because each takes its own way through
        // the database and the files.
        w->pmLoadPicture(pic);
        w->addAttachment(att);
        EXPECT_TRUE(send(w)) << dialogs.texts().join('|').toStdString();
        QApplication::processEvents();
        EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Сообщение отправлено.")});
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_POP3_ATTACHMENT")).toInt(), 1);

        auto* signature = new SignatureDialog;
        signature->loadPicture(pic);
        EXPECT_TRUE(signature->bbSaveClick());
        // The answer must be waiting before the window closes, as in the draft test.
        dialogs.queueResult(Answer::Yes);
        QPointer<LetterComposerWindow> draft = open(QStringLiteral("q@w.ru"));
        draft->close();
        QApplication::processEvents();
        // A null pointer shows that the window is gone, so the draft was accepted; a refused one
        // would have kept the window open.
        EXPECT_FALSE(draft);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from POST_DRAFT")).toInt(), 1);
        // A guide letter with the user's mass-mailing settings.
        db::Query(conn, QStringLiteral("insert into CONSTANTS_SENDING (id_user, IP_POSTSERVER, Port, PostMail, UserName, "
                                       "Password, bitAutent) values (:@u, '127.0.0.1', :@p, 'me@x.ru', 'crm', :@pw, 0)"))
            .bind(QStringLiteral("u"), colleague).bind(QStringLiteral("p"), QString::number(sink.port))
            .bind(QStringLiteral("pw"), shared::encodeMailPassword(QStringLiteral("secret"))).execSQL();
        SmtpLetterSender sender;
        QSignalSpy guideDone(&sender, &SmtpLetterSender::letterDone);
        sender.sendLetter(QStringLiteral("g@x.ru"), QStringLiteral("Guide"), QStringLiteral("<div>g</div>"));
        ASSERT_TRUE(guideDone.wait(testwait::hungMs));
        EXPECT_TRUE(guideDone.first().first().toBool()) << dialogs.texts().join('|').toStdString();
        // No other row is chosen. The test is whether this login may load the fields and save the
        // setting.
        auto* box = new MailFieldDialog;
        box->prepareOnShow();
        box->save();
        QApplication::processEvents();
        // The ordinary login ends inside the block and the usual one returns after it, so that the
        // teardown runs with the rights it needs.
        main->mainADOConnection.close();
    }
    main->mainADOConnection.open(params);
}

// A plain TEST without the fixture: these functions only turn text into text and need neither
// database nor window.
TEST(LetterBuildTest, PictureLinksAndRecipients)
{
    QList<int> used;
    // The first link writes the blank as %20 while the list holds a real one, so links have to be
    // decoded before they are compared.
    const QString html = QStringLiteral("<img src=\"file:///tmp/a%20b.png\"><img src=\"file:///tmp/c.png\">");
    EXPECT_EQ(mail::convertLetterHtml(html, {"/tmp/a b.png", "/tmp/unused.png", "/tmp/c.png"}, &used),
              QStringLiteral("<img src=\"CID:0\"><img src=\"CID:2\">"));
    // The numbers are places in the given list. The unused path in the middle is skipped but still
    // counts, which gives 0 and 2 and not 0 and 1.
    EXPECT_EQ(used, (QList<int>{0, 2}));
    // Empty lines before the first text go; the text and what follows it stay.
    const struct {
        const char* html;
        const char* trimmed;
    } cases[] = {
        {"<br><br><br>Привет<br><br>", "Привет<br><br>"},
        {" <BR/>\r\n<br />&nbsp;<div><br></div><div>a</div>", "<div>a</div>"},
        {"<p style=\"margin:0\"><br /><br />a</p>", "<p style=\"margin:0\">a</p>"},
        {"<p style=\"-qt-paragraph-type:empty;\"><br /></p>\n<p>b</p>", "<p>b</p>"},
        {"<img src=\"x\"><br>", "<img src=\"x\"><br>"},
        {"<br><br>", ""},
    };
    // Blanks, breaks in any spelling, non-breaking spaces and whole empty blocks go from the
    // front, while the block that holds the first text keeps its own tag. A picture counts as
    // content, so nothing before or after it is cut, and a text of breaks alone becomes empty.
    for (const auto& c : cases)
        EXPECT_EQ(mail::trimLeadingEmptyLines(QString::fromUtf8(c.html)), QString::fromUtf8(c.trimmed)) << c.html;
    // The leading break is dropped, the entity is decoded, and the paragraph, the inner break and
    // the end of the div each give one CR LF, which makes three lines.
    EXPECT_EQ(mail::letterPlainText(QStringLiteral("<br><p>a &amp; b</p><div>c<br>d</div>")), QStringLiteral("a & b\r\nc\r\nd\r\n"));
    // Both separators work in one list. Blanks around an address go, and the empty entries from
    // the double comma and the last semicolon are left out.
    EXPECT_EQ(mail::splitRecipients(QStringLiteral(" a@x; b@y,, c@z ;")), (QStringList{"a@x", "b@y", "c@z"}));
}

} // namespace
