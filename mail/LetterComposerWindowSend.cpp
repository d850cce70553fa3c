// Sending a composed letter: the worker of the compose window builds the
// message, sends it and files it in the user's mail store.
#include "mail/LetterComposerWindow.h"

#include "mail/LetterBuild.h"
#include "mail/MailAccounts.h"
#include "mail/MailStore.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "shell/Messages.h"
#include "shell/Session.h"
#include "shell/IMainWindow.h"

#include <QDateTime>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <exception>
#include <memory>

// Carries one composed letter from the window's fields to the SMTP server and then into the user's
// mail store. bbYesClick copies what the send needs into a Snapshot on the window's thread, and
// runSend works from that copy on a worker thread without touching a widget. It builds the
// message, sends it, and opens a database connection of its own only once the server has taken the
// letter. The SendResult returns through a queued call to sendDone, which ends the worker and then
// closes the window or brings it back.
struct LetterComposerWindow::Snapshot {
    mail::SmtpAccount account;
    mail::OutgoingLetter letter;
    QString toText;
    int idUser = 0;
    db::ConnectParams params;
    QString storeFolder;
};

// The defaults describe a failed try, so each early return in runSend before the send succeeds
// brings the window back. After success the pair is sent = true, restore = false, even if filing
// the letter fails.
struct LetterComposerWindow::SendResult {
    bool sent = false;       // the server took the letter
    bool restore = true;     // the window comes back for another try
};

namespace {

// Files the sent letter: its row (kind 2), further recipients, the .eml file
// holding the message as sent, body and header block, attachment rows.
void storeSentLetter(db::Connection& conn, const mail::OutgoingLetter& letter, const mail::BuiltLetter& built,
                     int idUser, const QString& folder)
{
    // The rows and the letter file are written before the one commit at the end; an exception on
    // the way leaves this function without reaching it.
    db::Transaction tx(conn);
    // The CTE gives each parameter a type and a name, so the insert and the duplicate test use the
    // same values. "is not distinct from" treats two NULLs as equal, where "=" would let such a
    // duplicate through. If a match exists, the select yields no row and nothing is returned.
    db::Query ins(conn, QStringLiteral(
        "with v as (select CAST(:@from AS varchar) f, CAST(:@to AS varchar) t, CAST(:@subject AS varchar) s, "
        "CAST(:@date AS timestamp) d, CAST(:@guid AS varchar) g) "
        "insert into POST_POP3 (id_user, \"from\", \"to\", Subject, FromDateCreate, guid, ImageIndex, MessageId) "
        "select :@id_user, v.f, v.t, v.s, v.d, v.g, 2, :@mid from v "
        "where not exists (select 1 from POST_POP3 p where p.\"from\" is not distinct from v.f "
        "and p.\"to\" is not distinct from v.t and p.Subject is not distinct from v.s "
        "and p.FromDateCreate = v.d) returning id as RES"));
    // The stored date is the moment of filing, taken after the server accepted the message.
    const QDateTime now = QDateTime::currentDateTime();
    ins.bind(QStringLiteral("id_user"), idUser)
        .bind(QStringLiteral("from"), letter.from)
        .bind(QStringLiteral("to"), letter.recipients.value(0))
        .bind(QStringLiteral("subject"), letter.subject)
        .bind(QStringLiteral("date"), now)
        .bind(QStringLiteral("guid"), mail::newGuid())
        .bind(QStringLiteral("mid"), QLatin1Char('<') + letter.messageId + QLatin1Char('>'))
        .open();
    if (ins.isEmpty()) {
        tx.commit();          // the same letter is stored already
        return;
    }
    const qint64 id = ins.fieldByName(QStringLiteral("RES")).toLongLong();
    // Starts at 1 because recipient 0 is already in the row's "to" column: with a, b and c the
    // main row holds a, and b and c get a row each here.
    for (int i = 1; i < letter.recipients.size(); ++i)
        db::Query(conn, QStringLiteral("insert into post_pop3_to (id_post, \"to\") values (:@id_post, :@To)"))
            .bind(QStringLiteral("id_post"), id).bind(QStringLiteral("To"), letter.recipients.at(i)).execSQL();
    db::Query(conn, QStringLiteral("update POST_POP3 set Body=:@body, Title=:@title where id=:@id"))
        .bind(QStringLiteral("body"), letter.html)
        .bind(QStringLiteral("title"), QString::fromUtf8(built.headers))
        .bind(QStringLiteral("id"), id)
        .execSQL();
    for (const QString& path : letter.attachments) {
        QFile f(path);
        // The file is read from disk again after the send, so one removed meanwhile throws here.
        // runSend then reports the letter as sent but not stored.
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error(("Не могу открыть файл " + path).toStdString());
        db::Query(conn, QStringLiteral("insert into POST_POP3_ATTACHMENT (ShortFileName, ID_POSTDATABASE, POST) "
                                       "values (:@ShortFileName, :@ID_POSTDATABASE, :@POST)"))
            .bind(QStringLiteral("ShortFileName"), QFileInfo(path).fileName())
            .bind(QStringLiteral("ID_POSTDATABASE"), id)
            .bind(QStringLiteral("POST"), f.readAll())
            .execSQL();
    }
    // Needs the id of the inserted row and comes before the commit, so a throw here leaves the
    // rows uncommitted.
    mail::writeLetterFile(folder, id, built.message);
    tx.commit();
}

} // namespace

void LetterComposerWindow::bbYesClick()
{
    // A second click during a send does nothing; sendDone clears the pointer and so permits the
    // next try.
    if (m_worker)
        return;
    listBox->hide();
    letterHtml = bodyHtml();
    auto s = std::make_shared<Snapshot>();
    s->account = smtpAccount;
    s->letter.subject = edSubj->text();
    s->letter.from = edFrom->text().trimmed();
    s->letter.receipt = cbReceipt->isChecked();
    // Only the outgoing copy is trimmed; letterHtml keeps the body as it was read from the editor.
    s->letter.html = mail::trimLeadingEmptyLines(letterHtml);
    s->letter.picturePaths = slWindowsFilePathName;
    s->letter.pictureUrls = slPathObjects;
    s->letter.attachments = attachments();
    s->toText = edTo->text();
    s->idUser = currentUserId;
    db::Connection& conn = session::connection();
    // The worker gets the connection's parameters, not the session connection itself.
    s->params = conn.params();
    const auto pop3 = mail::readPop3Account(conn, currentUserId);
    s->storeFolder = mail::letterStoreFolder(pop3 ? pop3->path : QString());

    showMinimized();
    QPointer<LetterComposerWindow> self(this);
    m_worker = QThread::create([self, s] {
        const SendResult r = runSend(*s);
        // Posted to qApp, the call runs on the application's main thread. The QPointer is tested
        // there, when the call runs, so a window destroyed during the send is skipped.
        QMetaObject::invokeMethod(qApp, [self, r] { if (self) self->sendDone(r); }, Qt::QueuedConnection);
    });
    m_worker->start();
}

LetterComposerWindow::SendResult LetterComposerWindow::runSend(const Snapshot& s)
{
    SendResult r;
    mail::OutgoingLetter letter = s.letter;
    letter.recipients = mail::splitRecipients(s.toText);
    // Set before building, because storeSentLetter later writes the same id, in angle brackets, to
    // the MessageId column.
    letter.messageId = mail::newMessageId(letter.from);
    mail::BuiltLetter built;
    try {
        built = mail::buildLetter(letter);
    } catch (const std::exception& e) {
        mail::showWarningFromWorker(shared::errorText(e));
        return r;
    }
    const mail::SmtpResult sent = mail::sendSmtp(s.account, letter.from, letter.recipients, built.message);
    switch (sent.outcome) {
    case mail::SmtpOutcome::Sent:
        break;
    case mail::SmtpOutcome::ConnectFailed:
        mail::showMessageFromWorker(QStringLiteral("Не могу соединиться с SMTP-сервером."));
        return r;
    case mail::SmtpOutcome::ClosedByServer:
        mail::showWarningFromWorker(QStringLiteral("Соединение принудительно разорвано со стороны сервера."));
        mail::showMessageFromWorker(QStringLiteral("Не могу соединиться с SMTP-сервером."));
        return r;
    case mail::SmtpOutcome::SendFailed:
        mail::showWarningFromWorker(sent.userText());
        return r;
    }
    r.sent = true;
    // Sent: the window closes whatever the store says, so that nobody sends twice.
    r.restore = false;
    try {
        db::Connection conn;
        conn.open(s.params);
        IMainWindow::initWorkerSession(conn);
        storeSentLetter(conn, letter, built, s.idUser, s.storeFolder);
    } catch (const std::exception& e) {
        // r.sent is already true here, so sendDone closes the window although the store has no
        // copy.
        mail::showMessageFromWorker(QStringLiteral("Письмо отправлено, но не сохранено в базе:\r")
                                    + shared::errorText(e));
        return r;
    }
    mail::showMessageFromWorker(QStringLiteral("Сообщение отправлено."));
    return r;
}

void LetterComposerWindow::sendDone(const SendResult& r)
{
    if (m_worker) {
        // The worker posts the queued call from inside its own function and may still be finishing
        // when this runs. Destroying a QThread that is still running aborts the program, hence the
        // wait before the delete.
        m_worker->wait();
        delete m_worker;
        m_worker = nullptr;
    }
    if (lettersChanged)
        lettersChanged();
    emit sendFinished(r.sent);
    if (r.sent) {
        // Must precede close(), which delivers the close event before it returns.
        askSaveDraft = false;
        close();
    } else if (r.restore) {
        // Undoes the showMinimized() of bbYesClick, with the fields still there for another try.
        showNormal();
        raise();
    }
}
