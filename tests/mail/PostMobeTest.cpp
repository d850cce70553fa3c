// The sending settings window: the address rule, saving (with the journal of
// the trigger and the copy to every user) and the test letter against the
// SMTP sink, read back with GMime.
#include "tests/mail/ReadLetter.h"

#include "mail/LetterText.h"
#include "mail/mailing/AddressCheckWindow.h"
#include "mail/mailing/MailingSettingsWindow.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/Scramblers.h"
#include "shell/Session.h"
#include "shell/MainWindow.h"
#include "tests/mail/MailFixture.h"
#include "tests/mail/SmtpSink.h"
#include "tests/support/ScriptedDialogs.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <mutex>

namespace {
// The lines of the SMTP log category, from any thread.
std::mutex g_smtpLogLock;
// Shared by the handler, which may run on any thread, and the test. The test clears it before
// installing the handler and reads it once the previous handler is back.
QStringList g_smtpLog;
// While installed, it takes the place of Qt's message output for the whole process. Messages of
// other categories are dropped, and the severity is ignored.
void collectSmtpLog(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    // A message may come without a category; it is then compared as an empty name, which doesn't
    // match, so it is dropped.
    if (QLatin1String(context.category ? context.category : "") == QLatin1String("tarvix.mail.smtp")) {
        // Held for the append only, so lines from several threads can't damage the list.
        std::lock_guard<std::mutex> hold(g_smtpLogLock);
        g_smtpLog << text;
    }
}
} // namespace

// Fixture for the window, which exists at most once and is reached through instance(). A test
// calls open() first; child(), fill() and setLogin() then act on that one window, and row() reads
// back what a save left in CONSTANTS_SENDING.
class PostMobeTest : public MailTest {
protected:
    void SetUp() override
    {
        MailTest::SetUp();
        MainWindow::initWorkerSession(main->mainADOConnection);
        // The StartTLS test writes SmtpCaFile, and the test letter test expects Path to be empty.
        // Both are removed so that no test depends on what an earlier one or an earlier run left
        // behind.
        Registry(QStringLiteral("Mail")).deleteValue(QStringLiteral("SmtpCaFile"));
        Registry(QStringLiteral("frmPostMobe")).deleteValue(QStringLiteral("Path"));
    }
    void TearDown() override
    {
        // The window goes before the base class takes its environment down. Deleting a null
        // instance does nothing, so a test whose window has already closed needs no special case.
        delete MailingSettingsWindow::instance();
        MailTest::TearDown();
    }
    // Starts from a new window. A refused save leaves the old one open with its wrong values, so
    // it is deleted before run() is called.
    MailingSettingsWindow* open()
    {
        delete MailingSettingsWindow::instance();
        return MailingSettingsWindow::run();
    }
    template <typename T>
    T* child(const char* name)
    {
        // Finds a field by its object name and its type. A wrong name throws with that name in the
        // exception, so the test reports it and doesn't crash on a null pointer. The window must
        // be open.
        T* w = MailingSettingsWindow::instance()->findChild<T*>(QString::fromLatin1(name));
        if (!w)
            throw std::runtime_error(name);
        return w;
    }
    void fill(const QString& post, const QString& server, const QString& port)
    {
        child<QLineEdit>("edPost")->setText(post);
        child<QLineEdit>("edPostServer")->setText(server);
        child<QLineEdit>("edPort")->setText(port);
    }
    // Brings the login box to the wanted state and fills both login fields either way, so a test
    // can leave text in them while the box is off.
    void setLogin(bool on, const QString& name = QString(), const QString& password = QString())
    {
        // click() toggles, so it is used only when the state differs. Unlike setChecked() it also
        // emits clicked(), as a user's click does.
        if (child<QCheckBox>("cbPassword")->isChecked() != on)
            child<QCheckBox>("cbPassword")->click();
        child<QLineEdit>("edName")->setText(name);
        child<QLineEdit>("edPassword")->setText(password);
    }
    // Gives the user's settings as one string: columns joined by "|", rows by "/". concat_ws skips
    // NULL but keeps empty strings, so a NULL column shortens the result. No row and a row whose
    // only asked column is NULL both give an empty string.
    QString row(const QString& columns, int user = 1)
    {
        return column(QStringLiteral("select concat_ws('|', %1) from CONSTANTS_SENDING where id_user = %2 order by id")
                          .arg(columns).arg(user)).join(QLatin1Char('/'));
    }
};

TEST(PostMobeRules, IsValidEmailAsTheRuleGivesIt)
{
    // Most refused rows break a single rule. The shortest accepted domain here has four
    // characters: "b.ru" passes, "b.r" doesn't. The literals are UTF-8 because two addresses hold
    // Cyrillic letters.
    const struct { const char* text; bool valid; } cases[] = {
        {"a@abc.de", true},          // five characters, the only dot third
        {"a@b.ru", true},
        {"ivan.petrov@mail-box.ru", true},
        {"a&b/c@x.org", true},
        {"a@b.r", false},            // domain of three characters
        {"a@bcd.e", false},          // one character after the dot
        {".a@b.ru", false},          // leading "."
        {"-a@b.ru", false},
        {"a@b.ru.", false},          // trailing "."
        {"a@b.ru_", false},
        {"a+b@c.ru", false},         // "+"
        {"a@b@c.ru", false},         // a second "@"
        {"ящик@b.ru", false},        // Cyrillic
        {"a@почта.ru", false},
        {"@b.ru", false},
        {"ab.ru", false},
        {"a@bru", false},
        {"a b@c.ru", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidEmail(QString::fromUtf8(c.text)), c.valid) << c.text;
    // The character check alone accepts an empty string, while isValidEmail refuses it in the last
    // row of the table. Emptiness is thus not for the character check to refuse.
    EXPECT_TRUE(validEmailChars(QString()));
}

TEST(PostMobeRules, Koi8RecodingKeepsLatinLetters)
{
    EXPECT_EQ(recodeToKoi8R(QString()), QByteArray());
    // Latin letters and the space keep their codes. Ё and ё are checked here because they lie
    // outside the range of the loop below.
    EXPECT_EQ(recodeToKoi8R(QStringLiteral("Ёё Tarvix аЯ")), QByteArray("\xB3\xA3 Tarvix \xC1\xF1"));
    // Every Cyrillic letter as iconv's KOI8-R has it.
    QString alphabet;
    // U+0410 to U+044F is А to я without a gap: 32 capital and 32 small letters.
    for (ushort u = 0x410; u <= 0x44F; ++u)
        alphabet += QChar(u);
    EXPECT_EQ(recodeToKoi8R(alphabet), mail::encodeText(alphabet, "KOI8-R"));
}

// Saves twice. The first save has a login and no pause, and checks the row, the journal, the timer
// and the values held in memory; the second has a pause and no login.
TEST_F(PostMobeTest, SaveStoresJournalsAndRestartsTheTimer)
{
    conn.exec(QStringLiteral("select * from SELECT_SENDING(1)"));
    ScriptedDialogs dialogs;
    open();
    // The spaces around the address, like those around the password below, must be gone from the
    // stored values.
    fill(QStringLiteral(" me@firm.ru "), QStringLiteral("smtp.firm.ru"), QStringLiteral("587"));
    child<QLineEdit>("edFromName")->setText(QStringLiteral("Отдел продаж"));
    child<QLineEdit>("edTimeCheck")->setText(QStringLiteral("5"));
    child<QLineEdit>("edTime")->setText(QStringLiteral("30"));
    setLogin(true, QStringLiteral("crm"), QStringLiteral(" secret "));
    // With this box off the pause is stored as 0, the "Sec" value expected below.
    if (child<QCheckBox>("cbSec")->isChecked())
        child<QCheckBox>("cbSec")->click();
    child<QCheckBox>("cbSSL")->setChecked(true);
    // Stopped first, so that an active timer after the save proves that saving started it.
    main->tmBigZadanie->stop();
    MailingSettingsWindow::instance()->bbSaveClick();
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('\n').toStdString();
    // The closed window is destroyed by a deferred delete. No event loop is running here to carry
    // it out, so the test delivers these events itself before it looks at instance().
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(MailingSettingsWindow::instance());   // closed
    // The trailing "|" belongs to IP_DNS, which is an empty string; a NULL there would leave no
    // bar.
    EXPECT_EQ(row(QStringLiteral("CheckTime, TimePost, PostMail, IP_POSTSERVER, NameMail, Port, UserName, bitAutent, Sec, IP_DNS")),
              QStringLiteral("5|30|me@firm.ru|smtp.firm.ru|Отдел продаж|587|crm|1|0|"));
    // The column holds the password in encoded form, so it is decoded before the comparison.
    EXPECT_EQ(shared::decodeMailPassword(scalar(QStringLiteral("select Password from CONSTANTS_SENDING where id_user = 1")).toString()),
              QStringLiteral("secret"));
    // The field is in minutes and the timer in milliseconds: 5 * 60 * 1000 = 300000.
    EXPECT_EQ(main->tmBigZadanie->interval(), 300000);
    EXPECT_TRUE(main->tmBigZadanie->isActive());
    // The values in memory must follow the save at once, the password here being plain and without
    // its spaces.
    EXPECT_EQ(smtpCheckInterval, 300000);
    EXPECT_EQ(smtpPassword, QStringLiteral("secret"));
    EXPECT_EQ(smtpPostMail, QStringLiteral("me@firm.ru"));
    EXPECT_TRUE(smtpAuthent);
    // One save writes two journal rows, the values before and the values after, both under the
    // user who saved.
    EXPECT_EQ(column(QStringLiteral("select concat_ws('|', oper, id_user_oper, PostMail) from LOG_CONSTANTS_SENDING order by id_oper")),
              (QStringList{QStringLiteral("OLD_VALUE|1|post@example.com"), QStringLiteral("NEW_VALUE|1|me@firm.ru")}));

    // Opened again: the pause field hidden; the login boxes as stored. Then
    // the login unticked stores both empty.
    open();
    EXPECT_TRUE(child<QLineEdit>("edInt")->isHidden());
    EXPECT_FALSE(child<QCheckBox>("cbSec")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("cbPassword")->isChecked());
    EXPECT_EQ(child<QLineEdit>("edPassword")->text(), QStringLiteral("secret"));
    // Name and password are passed although the login is off, so the empty values stored below
    // come from the cleared box and not from empty fields.
    setLogin(false, QStringLiteral("crm"), QStringLiteral("secret"));
    // The box was just seen unticked, so one click ticks it and the pause of 7 typed next is
    // stored in Sec.
    child<QCheckBox>("cbSec")->click();
    child<QLineEdit>("edInt")->setText(QStringLiteral("7"));
    MailingSettingsWindow::instance()->bbSaveClick();
    // Two empty strings and the pause. Had the login been stored as NULL, coalesce would make it
    // "-|-|7".
    EXPECT_EQ(row(QStringLiteral("coalesce(UserName, '-'), coalesce(Password, '-'), Sec")), QStringLiteral("||7"));
    EXPECT_TRUE(smtpUserName.isEmpty());
    EXPECT_TRUE(smtpPassword.isEmpty());
    EXPECT_EQ(smtpSec, 7);
}

// A save refused for one bad field must leave the row, the journal and the interval in memory
// untouched.
TEST_F(PostMobeTest, WrongValuesSaveNothing)
{
    conn.exec(QStringLiteral("select * from SELECT_SENDING(1)"));
    const QString before = row(QStringLiteral("PostMail, IP_POSTSERVER, Port, CheckTime"));
    // Ten minutes, unlike the 5 minutes typed in the cases, so an interval changed by a refused
    // save would show.
    smtpCheckInterval = 600000;
    // Each case spoils one field and keeps the others valid, so its message can come from that
    // field alone. A server of two spaces counts as empty. The first four messages name the field;
    // the last is the general save failure with the reason after "\r".
    struct Case { const char* post; const char* server; const char* port; const char* check; QString message; } cases[] = {
        {"me@firm", "smtp.firm.ru", "25", "5", QStringLiteral("В поле \"Отправитель почты\" должен быть SMTP-адрес.")},
        {"me@firm.ru", "  ", "25", "5", QStringLiteral("В поле \"IP-адрес почтового сервера\" следует внести значение.")},
        {"me@firm.ru", "smtp.firm.ru", "", "5", QStringLiteral("В поле \"порт\" следует внести значение.")},
        {"me@firm.ru", "smtp.firm.ru", "abc", "5", QStringLiteral("В поле \"порт\" следует внести целое число - номер порта.")},
        {"me@firm.ru", "smtp.firm.ru", "25", "x5",
         QStringLiteral("Не могу внести информацию. Проверьте правильность вводимых данных.\r'x5' - не целое число.")},
    };
    for (const Case& c : cases) {
        // New for each case, so the list holds that case's messages only.
        ScriptedDialogs dialogs;
        open();
        fill(QString::fromUtf8(c.post), QString::fromUtf8(c.server), QString::fromUtf8(c.port));
        child<QLineEdit>("edTimeCheck")->setText(QString::fromUtf8(c.check));
        MailingSettingsWindow::instance()->bbSaveClick();
        EXPECT_EQ(dialogs.messages(), QStringList{c.message}) << c.post << c.port;
        EXPECT_TRUE(MailingSettingsWindow::instance()) << "the window stays open";
    }
    EXPECT_EQ(row(QStringLiteral("PostMail, IP_POSTSERVER, Port, CheckTime")), before);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from LOG_CONSTANTS_SENDING")).toInt(), 0);
    EXPECT_EQ(smtpCheckInterval, 600000);
}

// Every column but the password: each user keeps his own, the
// administrator's is handed to nobody.
TEST_F(PostMobeTest, ApplyToAllUsersCopiesEveryColumnButThePassword)
{
    // Three targets for the copy: a user without a row, one with a row of his own, and one marked
    // as deleted.
    const int noRow = addUser(QStringLiteral("Без настроек"), {2});
    const int withRow = addUser(QStringLiteral("Со своими"), {2});
    const int gone = addUser(QStringLiteral("Удалённый"), {2});
    // The column name is a reserved word of SQL and has to stay in quotes.
    conn.exec(QStringLiteral("update tUser set \"delete\" = 1 where id_user = %1").arg(gone));
    // Sender, server and port differ from those saved below, so a row equal to the administrator's
    // can only come from the copy.
    conn.exec(QStringLiteral("insert into CONSTANTS_SENDING (id_user, PostMail, IP_POSTSERVER, Port, CheckTime, TimePost, Sec, "
                             "Password) values (%1, 'own@x.ru', 'own.host', '26', 1, 2, 3, 'own-pw')").arg(withRow));
    conn.exec(QStringLiteral("select * from SELECT_SENDING(1)"));
    ScriptedDialogs dialogs;
    open();
    fill(QStringLiteral("boss@firm.ru"), QStringLiteral("mail.firm.ru"), QStringLiteral("465"));
    setLogin(true, QStringLiteral("boss"), QStringLiteral("pw"));
    child<QCheckBox>("cbAllUser")->setChecked(true);
    MailingSettingsWindow::instance()->bbSaveClick();
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('\n').toStdString();
    const QString columns = QStringLiteral("CheckTime, TimePost, PostMail, IP_POSTSERVER, NameMail, Port, UserName, bitAutent, Sec");
    const QString mine = row(columns);
    EXPECT_EQ(row(columns, noRow), mine);
    EXPECT_EQ(row(columns, withRow), mine);
    // Empty means that the deleted user was given no settings.
    EXPECT_EQ(row(columns, gone), QString());
    EXPECT_FALSE(row(QStringLiteral("Password")).isEmpty());
    EXPECT_EQ(row(QStringLiteral("Password"), noRow), QString());
    EXPECT_EQ(row(QStringLiteral("Password"), withRow), QStringLiteral("own-pw"));
    // row() gives an empty string for a missing row and for a NULL password alike. The count shows
    // that the user did get a row, and just one.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CONSTANTS_SENDING where id_user = %1").arg(noRow)).toInt(), 1);
}

// Sends to a local SMTP server and reads the letters back. The letter without a file goes out in
// windows-1251, the one with a file in KOI8-R.
TEST_F(PostMobeTest, TestLetterWithAndWithoutAttachment)
{
    SmtpSink sink;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("прайс.txt"));
    {
        // The inner block closes the file, so its text is on disk before the letter is built from
        // it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("price list\n");
    }
    ScriptedDialogs dialogs;
    open();
    fill(QStringLiteral("me@firm.ru"), QStringLiteral("127.0.0.1"), QString::number(sink.port));
    setLogin(false);
    child<QLineEdit>("feFE")->setText(QString());
    EXPECT_TRUE(MailingSettingsWindow::instance()->bbTestClick());
    child<QLineEdit>("feFE")->setText(QLatin1Char('"') + file + QLatin1Char('"'));   // quotes dropped
    EXPECT_TRUE(MailingSettingsWindow::instance()->bbTestClick());
    EXPECT_EQ(dialogs.messages(), (QStringList{QStringLiteral("Тестовое письмо отправлено успешно."),
                                               QStringLiteral("Тестовое письмо отправлено успешно.")}));
    const QList<QByteArray> letters = sink.letters();
    // Must stop the test on failure, since at(0) and at(1) below need both letters.
    ASSERT_EQ(letters.size(), 2);
    // Envelopes are counted from 1, letters from 0. The test letter goes to the sender's own
    // address, so it is both the recipient and the FROM entry.
    EXPECT_EQ(sink.envelope(1).value(0), QStringLiteral("me@firm.ru"));
    EXPECT_EQ(sink.envelope(1).value(1), QStringLiteral("FROM me@firm.ru"));

    const ReadLetter plain(letters.at(0));
    EXPECT_EQ(plain.subject, QStringLiteral("Tarvix CRM"));
    ASSERT_EQ(plain.types, QStringList{QStringLiteral("text/plain; windows-1251")});
    EXPECT_EQ(mail::decodeBytes(plain.contents.value(0), QStringLiteral("windows-1251")),
              QStringLiteral("Тестовое письмо Tarvix CRM без вложения"));

    const ReadLetter attached(letters.at(1));
    ASSERT_EQ(attached.types, (QStringList{QStringLiteral("text/plain; koi8-r"),
                                           QStringLiteral("application/octet-stream;  прайс.txt")}));
    // Checked twice: the bytes equal the window's own recoding, and mail::decodeBytes, a different
    // function, reads the text back from them.
    EXPECT_EQ(attached.contents.value(0), recodeToKoi8R(QStringLiteral("Тестовое письмо Tarvix CRM с вложением.")));
    EXPECT_EQ(mail::decodeBytes(attached.contents.value(0), QStringLiteral("KOI8-R")),
              QStringLiteral("Тестовое письмо Tarvix CRM с вложением."));
    EXPECT_EQ(attached.contents.value(1), QByteArray("price list\n"));
    EXPECT_EQ(Registry(QStringLiteral("frmPostMobe")).readString(QStringLiteral("Path")), QString()) << "only saving stores it";

    // A missing attachment: two messages, nothing sent.
    dialogs.clear();
    child<QLineEdit>("feFE")->setText(dir.filePath(QStringLiteral("нет.txt")));
    EXPECT_FALSE(MailingSettingsWindow::instance()->bbTestClick());
    EXPECT_EQ(dialogs.messages(), (QStringList{QStringLiteral("Не смог найти файл:\r") + dir.filePath(QStringLiteral("нет.txt")),
                                               QStringLiteral("Тестовое письмо не отправлено.")}));
    EXPECT_EQ(sink.letters().size(), 2);
}

TEST_F(PostMobeTest, StartTlsConversationIsLoggedWithoutThePassword)
{
    SmtpSink sink(true);
    // Names the certificate file that goes with the sink. It has to be in the registry before the
    // letter is sent; SetUp removes it for the next test.
    Registry(QStringLiteral("Mail")).writeString(QStringLiteral("SmtpCaFile"), sink.caFile);
    ScriptedDialogs dialogs;
    open();
    fill(QStringLiteral("me@firm.ru"), QStringLiteral("127.0.0.1"), QString::number(sink.port));
    setLogin(true, QStringLiteral("crm"), QStringLiteral("secret"));
    child<QCheckBox>("cbSSL")->setChecked(true);
    child<QLineEdit>("feFE")->setText(QString());
    // The window follows the steps while the conversation goes on, not only at its end.
    int linesWhileRunning = 0;
    QTimer probe;
    // Keeps the largest number of lines seen during the send. It needs the event loop to turn
    // while bbTestClick() is still running.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        linesWhileRunning = qMax(linesWhileRunning, child<QPlainTextEdit>("reRes")->blockCount());
    });
    probe.start(0);   // at every turn of the event loop, however quick the steps
    g_smtpLog.clear();
    // The handler is global, so it is put back right after the click. The ASSERT comes later on
    // purpose: a failed one leaves the test at once and would skip the restore.
    const QtMessageHandler previous = qInstallMessageHandler(collectSmtpLog);
    const bool sent = MailingSettingsWindow::instance()->bbTestClick();
    qInstallMessageHandler(previous);
    probe.stop();
    ASSERT_TRUE(sent) << dialogs.messages().join('\n').toStdString();
    // An empty text field already counts one block, so only a value above 1 proves that steps were
    // shown during the send.
    EXPECT_GT(linesWhileRunning, 1);
    ASSERT_EQ(sink.letters().size(), 1);
    EXPECT_TRUE(sink.envelope(1).contains(QStringLiteral("TLS 1")));
    EXPECT_TRUE(sink.envelope(1).contains(QStringLiteral("LOGIN crm")));
    // The user reads the steps in Russian; the protocol goes to the program's log.
    const QStringList shown = child<QPlainTextEdit>("reRes")->toPlainText().split(QLatin1Char('\n'));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Соединение с сервером 127.0.0.1:%1…").arg(sink.port),
                                  QStringLiteral("Соединение с сервером установлено."),
                                  QStringLiteral("Переход на защищённое соединение (SSL)…"),
                                  QStringLiteral("Вход на сервер…"),
                                  QStringLiteral("Сервер принял имя пользователя и пароль."),
                                  QStringLiteral("Передача письма…"),
                                  QStringLiteral("Тестовое письмо отправлено.")}));
    const QString log = g_smtpLog.join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("STARTTLS"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("> AUTH "))) << log.toStdString();
    // 235 is the SMTP reply to a successful login. Lines sent are marked ">", lines received "<".
    EXPECT_TRUE(log.contains(QStringLiteral("< 235"))) << log.toStdString();
    // The forms in which the password could appear: plain, in base64 as AUTH LOGIN sends it, and
    // inside the base64 of AUTH PLAIN. The last has zero bytes, so its length is given: 1 + 3 + 1
    // + 6 = 11.
    for (const QString& secret : {QStringLiteral("secret"), QString::fromLatin1(QByteArray("secret").toBase64()),
                                  QString::fromLatin1(QByteArray("\0crm\0secret", 11).toBase64())})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString() << "\n" << log.toStdString();
}

// A server that is not there: the window and the message say in Russian what
// failed and what to check; the library's text goes to the log only.
TEST_F(PostMobeTest, AFailedTestLetterIsExplainedInRussian)
{
    ScriptedDialogs dialogs;
    open();
    // Relies on nothing listening on port 9 of this machine, so the connection fails.
    fill(QStringLiteral("me@firm.ru"), QStringLiteral("127.0.0.1"), QStringLiteral("9"));
    child<QLineEdit>("feFE")->setText(QString());
    EXPECT_FALSE(MailingSettingsWindow::instance()->bbTestClick());
    const QString reason = QStringLiteral("Не удалось соединиться с SMTP-сервером. Проверьте адрес и порт сервера "
                                          "и доступ к сети.");
    EXPECT_EQ(dialogs.messages(), (QStringList{reason, QStringLiteral("Тестовое письмо не отправлено.")}));
    // The steps end at the connection: its line, then the same reason as in the message.
    EXPECT_EQ(child<QPlainTextEdit>("reRes")->toPlainText(),
              QStringLiteral("Соединение с сервером 127.0.0.1:9…\n") + reason);
}

// A user who is no CRM administrator saves his own row, but copying it to
// every user is refused and leaves his row as it was.
TEST_F(PostMobeTest, ApplyToAllNeedsAnAdministrator)
{
    const QString login = makeLogin(QStringLiteral("tx_postmobe")).name();
    const int user = addUser(QStringLiteral("Менеджер"), {2});
    const int other = addUser(QStringLiteral("Коллега"), {2});
    conn.exec(QStringLiteral("select * from SELECT_SENDING(%1)").arg(other));
    // The same database under another login: only the name and password differ from the fixture's
    // parameters.
    db::ConnectParams ordinary = params;
    ordinary.user = login;
    ordinary.password = QStringLiteral("pw");
    main->mainADOConnection.close();
    main->mainADOConnection.open(ordinary);
    // The new connection has to be signed in as the CRM user, and currentUserId and the worker
    // session must follow, since SetUp prepared them for the earlier connection.
    ASSERT_TRUE(testdb::signInCrmUser(main->mainADOConnection, user, QString()));
    currentUserId = user;
    MainWindow::initWorkerSession(main->mainADOConnection);
    {
        ScriptedDialogs dialogs;
        open();
        fill(QStringLiteral("me@firm.ru"), QStringLiteral("smtp.firm.ru"), QStringLiteral("25"));
        child<QCheckBox>("cbAllUser")->setChecked(true);
        MailingSettingsWindow::instance()->bbSaveClick();
        ASSERT_EQ(dialogs.messages().size(), 1);
        // Only the beginning is compared, up to the words for insufficient rights.
        EXPECT_TRUE(dialogs.messages().first().startsWith(
            QStringLiteral("Не могу внести информацию. Проверьте правильность вводимых данных.\rНедостаточно прав")))
            << dialogs.messages().first().toStdString();
        // His own changes were undone with the refused copy: the sender is still the one from
        // before the save.
        EXPECT_EQ(row(QStringLiteral("PostMail"), user), QStringLiteral("post@example.com"));
        // The same window and the same values, with only the copy switched off. The second save
        // adds no message, so the count stays 1.
        child<QCheckBox>("cbAllUser")->setChecked(false);
        MailingSettingsWindow::instance()->bbSaveClick();
        EXPECT_EQ(dialogs.messages().size(), 1);
    }
    // Back to the fixture's own login before the final checks and TearDown.
    main->mainADOConnection.close();
    main->mainADOConnection.open(params);
    EXPECT_EQ(row(QStringLiteral("PostMail"), user), QStringLiteral("me@firm.ru"));
    EXPECT_EQ(row(QStringLiteral("PostMail"), other), QStringLiteral("post@example.com"));
    delete MailingSettingsWindow::instance();
}
