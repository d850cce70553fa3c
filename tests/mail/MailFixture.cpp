/*
 * Gives mail tests a POP3 server played by a Python script, letters to serve from it, and a main
 * window logged in on a test database. A test usually starts the peer with its letters, passes the
 * peer's port to setAccount() and calls receive(), then reads the stored rows through scalar() or
 * column(). The peer talks to the test over its standard streams: it prints its port and its
 * holds, and reads the word to go on. Set-up problems in the helpers are mostly thrown as
 * exceptions, which end the test at once.
 */
#include "tests/mail/MailFixture.h"

#include "shell/LoginCore.h"
#include "tests/support/Waits.h"

#include "mail/MailCheckProgressWindow.h"
#include "mail/MailServices.h"
#include "mail/Pop3Receive.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/Scramblers.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <stdexcept>

namespace {

// A short write counts as a failure too. The file is closed when the function returns, so the peer
// started afterwards finds the whole letter.
void writePeerFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        throw std::runtime_error(("cannot write " + path).toStdString());
}

} // namespace

ScriptedPop3Peer::ScriptedPop3Peer(const QString& mode, const QList<QByteArray>& letters)
{
    // The letters must be on disk before the process starts. Numbers are padded to four digits, so
    // the first letter is 0001.eml and the tenth 0010.eml, and order by name is the order of the
    // list.
    for (int i = 0; i < letters.size(); ++i)
        writePeerFile(m_folder.filePath(QStringLiteral("%1.eml").arg(i + 1, 4, 10, QLatin1Char('0'))), letters.at(i));
    m_process.setProgram(QStringLiteral(TARVIX_PYTHON));
    m_process.setArguments({QStringLiteral(TARVIX_POP3_PEER), mode, m_folder.path()});
    m_process.start();
    if (!m_process.waitForStarted(testwait::hungMs) || !m_process.waitForReadyRead(testwait::hungMs))
        throw std::runtime_error("the scripted POP3 peer did not start");
    // The peer's first output line is the port it listens on; waiting for it above also shows that
    // the script is up.
    m_port = m_process.readLine().trimmed().toInt();
}

void ScriptedPop3Peer::waitForHold()
{
    // The line may already be buffered, so that is checked before waiting for more output; the
    // loop also covers a line that arrives in pieces.
    while (!m_process.canReadLine())
        if (!m_process.waitForReadyRead(testwait::hungMs))
            throw std::runtime_error("the scripted POP3 peer held no command");
    // Takes the announcement out of the buffer, so the next call waits for a new hold.
    m_process.readLine();
}

void ScriptedPop3Peer::release()
{
    m_process.write("go\n");
    // QProcess only queues the write; waiting here sends it even if no event loop runs afterwards.
    m_process.waitForBytesWritten(testwait::hungMs);
}

ScriptedPop3Peer::~ScriptedPop3Peer()
{
    // End of input is the peer's signal to finish; it is killed if it has not done so in five
    // seconds. The letters' folder is declared before the process and so is removed after it.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// A sent message as Python's email package reads it (read_sent.py).
QJsonObject readByStandardParser(const QByteArray& message)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("letter.eml"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(message) != message.size())
        throw std::runtime_error("the letter could not be written");
    // Flushes the letter to disk before the other process opens it.
    f.close();
    QProcess reader;
    reader.start(QStringLiteral(TARVIX_PYTHON), {QStringLiteral(TARVIX_READ_SENT), path});
    if (!reader.waitForFinished(testwait::hungMs) || reader.exitCode() != 0)
        throw std::runtime_error("read_sent.py failed: " + reader.readAllStandardError().toStdString());
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

// An empty `to` leaves the field out, but for the message id only a null string does: an empty one
// still writes "Message-ID: " with no value. Extra headers go in as they are, so each must end in
// CRLF.
QByteArray makeLetter(const QString& from, const QString& to, const QString& subject, const QString& date,
                      const QString& messageId, const QByteArray& body, const QByteArray& extraHeaders)
{
    QByteArray out;
    out += "From: " + from.toUtf8() + "\r\n";
    if (!to.isEmpty())
        out += "To: " + to.toUtf8() + "\r\n";
    out += "Subject: " + subject.toUtf8() + "\r\n";
    out += "Date: " + date.toUtf8() + "\r\n";
    if (!messageId.isNull())
        out += "Message-ID: " + messageId.toUtf8() + "\r\n";
    out += extraHeaders;
    out += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n";
    out += body;
    return out;
}

void MailTest::SetUp()
{
    DbTest::SetUp();
    main = std::make_unique<MainWindow>();
    main->mainADOConnection.open(params);
    currentUserId = 1;
    helper = std::make_unique<shared::Module>();
    installMailServices(main.get());
    // The receiver is one instance for the whole program, so a date left by an earlier test is
    // reset here.
    Pop3Receiver::instance().newestLetterDate = Pop3Receiver::zeroDate();
    mailCheckAbort = false;
    Registry mailKey(QStringLiteral("Mail"));
    mailKey.writeInteger(QStringLiteral("Pop3ConnectTimeoutSec"), 5);
    mailKey.writeInteger(QStringLiteral("Pop3ReadTimeoutSec"), 5);
    mailKey.deleteValue(QStringLiteral("Pop3CaFile"));
}

void MailTest::TearDown()
{
    // A failed check's window stays until the user closes it: he closes it
    // before the next test, which would otherwise find it among its own.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<MailCheckProgressWindow*>(w))
            delete w;
    // The window goes before the base class's tear-down, which runs last as its set-up ran first.
    helper.reset();
    main.reset();
    currentUserId = 0;
    DbTest::TearDown();
}

void MailTest::setAccount(int port, const QString& password, bool deletePost)
{
    // Removes every user's account, so the inserted one is the only row. It belongs to user 1,
    // whoever is signed in.
    conn.exec(QStringLiteral("delete from CONSTANTS_POP3"));
    db::Query q(conn, QStringLiteral(
        "insert into CONSTANTS_POP3 (UserName, Password, Host, Port, id_user, PATH, UsePop3, DeletePost) "
        "values ('crm', :@pw, '127.0.0.1', :@port, 1, :@path, 1, :@del)"));
    q.bind(QStringLiteral("pw"), shared::encodeMailPassword(password))
        .bind(QStringLiteral("port"), QString::number(port))
        .bind(QStringLiteral("path"), store.path())
        .bind(QStringLiteral("del"), deletePost ? 1 : 0)
        .execSQL();
}

int MailTest::colleagueWithUser1sMail(const QString& name)
{
    const int user = addUser(name, {2});
    // The guard keeps a second call from adding the folder right twice.
    conn.exec(QStringLiteral("insert into tTreeDen (id_tree, id_role, Den, ReadOnly) select 1, 2, 1, 0 "
                             "where not exists (select 1 from tTreeDen where id_tree = 1 and id_role = 2)"));
    // Only rows that exist now move to the colleague; an account set afterwards belongs to user 1
    // again.
    for (const char* table : {"CONSTANTS_POP3", "CONSTANTS_SMTP", "CONSTANTS_SENDING", "post_user", "post_user_smtp",
                              "POST_CLIENT", "post_signature"})
        conn.exec(QStringLiteral("update %1 set id_user = %2 where id_user = 1").arg(QLatin1String(table)).arg(user));
    return user;
}

void MailTest::signInOrdinary(int user, const QString& loginStem)
{
    main->mainADOConnection.close();
    main->mainADOConnection.open(makeLogin(loginStem).params(dbName));
    // As the login does: the program's worker connections join this session.
    ASSERT_FALSE(login::passwordWrong(main->mainADOConnection, QString(), user));
    // A failed assertion above returns from this method only, leaving the program's user
    // unchanged.
    currentUserId = user;
}

int MailTest::receive(const QDateTime& dateMin)
{
    Pop3Receiver& pop3 = Pop3Receiver::instance();
    // The spy is connected before the start, so it also records a signal sent early.
    QSignalSpy done(&pop3, &Pop3Receiver::finished);
    if (!pop3.receiveMail(dateMin))
        return Pop3Receiver::NotStarted;
    if (!done.wait(testwait::hungMs))
        throw std::runtime_error("the receive did not end");
    return done.first().first().toInt();
}

QVariant MailTest::scalar(const QString& sql)
{
    db::Query q(conn, sql);
    q.open();
    // No row gives an invalid QVariant, which toInt() reads as 0.
    return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().value(0));
}

QStringList MailTest::column(const QString& sql)
{
    db::Query q(conn, sql);
    q.open();
    QStringList out;
    const QString name = q.fieldNames().value(0);
    for (; !q.eof(); q.next())
        out << q.fieldByName(name).toString();
    return out;
}
