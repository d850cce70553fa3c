/*
 * Sends mailings on a worker thread with its own database connection, either for scheduled tasks
 * or as a resend of one session's unsent letters. MailingRun lives on the main thread: it allows
 * one worker at a time, hands it a copy of the settings and shows its lines, panel and messages
 * from queued signals. The worker claims a task, fills parallel recipient lists and lets sendAll
 * take them letter by letter, recording results and log lines in the database as it goes. A stop
 * flag shared by both threads is checked between letters and during the pause, so a letter in
 * progress is finished first.
 */
#include "mail/mailing/MailingRun.h"

#include "mail/LetterBuild.h"
#include "mail/MailCheckProgressWindow.h"
#include "mail/SentSmtp.h"
#include "mail/harvest/MailCheckService.h"
#include "mail/mailing/MailingLetter.h"
#include "mail/mailing/MailingPictures.h"
#include "platform/db/Query.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/RefusedValueReason.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"
#include "shell/MessageWindows.h"
#include "platform/registry/Registry.h"
#include "platform/widgets/DateCodec.h"

#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QPlainTextEdit>
#include <QSet>
#include <QTimer>
#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <vector>

namespace {

const char* const kMailNotSent = "Could not send mail to remote server - please try again later.";

// A row of SHEDULER_CRM, copied out so that reading the tasks is over before the work on them
// begins. fieldMail is a field caption, which contactColumn turns into a column of contacts.
struct MailingTaskRow {
    int idTask = 0;
    QVariant filesName;
    QString fieldMail;
};

QString mailingStamp()
{
    const QDateTime now = QDateTime::currentDateTime();
    return datecodec::dateText(now.date()) + QLatin1Char(' ') + datecodec::timeText(now.time());
}

// One of these windows exists (shown or not).
bool mailingWindowOpen(std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (topLevelWindow(name))
            return true;
    return false;
}


// The letter's first line: the salutation, the recipient's value and the
// ending, a blank between words but none before an ending that is a
// punctuation mark ("Уважаемый Иван Петров!"); empty parts leave no blank.
QString greetingLine(const QString& begin, const QString& value, const QString& end)
{
    QString line;
    // Blank parts are left out before joining: with an empty salutation and the value "Иван" the
    // line starts with the name and no blank.
    for (const QString& part : {begin.trimmed(), value.trimmed()})
        if (!part.isEmpty())
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + part;
    const QString tail = end.trimmed();
    if (tail.isEmpty())
        return line;
    // Only the first character of the ending decides: ", здравствуйте" joins straight onto the
    // name, while "добрый день" gets a blank before it. The return above guarantees that there is
    // a first character.
    const bool mark = QStringLiteral("!?.,;:").contains(tail.at(0));
    return line + (line.isEmpty() || mark ? QString() : QStringLiteral(" ")) + tail;
}

// How long after a mailing was sent a start of it by name asks first
// (hours; the settings store's Mail\MailingRepeatHours, 24 when not set, 0:
// never asks).
int mailingRepeatHours()
{
    bool ok = false;
    const int hours = Registry(QStringLiteral("Mail")).readInteger(QStringLiteral("MailingRepeatHours"), &ok);
    return ok ? hours : 24;
}

} // namespace

QString mailingRepeatQuestion(const QString& mailing, const QDateTime& sentAt, const QString& sentBy)
{
    // All four values go into one arg call, which replaces the markers in a single pass: a mailing
    // named "Скидка %2" keeps its text and does not swallow the date.
    return QStringLiteral("Рассылка «%1» уже отправлена %2 в %3, отправил пользователь «%4».\n"
                          "Отправить её ещё раз всем получателям?")
        .arg(mailing, datecodec::dateText(sentAt.date()), datecodec::timeText(sentAt.time()), sentBy);
}

// True means go ahead. It asks only when the task has an accepted letter younger than the limit:
// with 24 hours, one sent 5 hours ago brings up the question and one from 30 hours ago does not.
// Failed letters do not count, and any answer but Yes refuses.
bool confirmMailingRepeat(db::Connection& conn, int taskId)
{
    const int hours = mailingRepeatHours();
    if (hours <= 0 || taskId <= 0)
        return true;
    // Its latest letter that went out: when the run sending it last ended,
    // and whose run it was.
    db::Query q(conn, QStringLiteral(
        "select c.curdate, coalesce(u.name, '') as who, coalesce(t.TaskName, '') as mailing from joPostContacts c "
        "left join tUser u on u.id_user = c.id_user left join SHEDULER_TASK t on t.id_task = c.Id_shedulerTask "
        "where c.Id_shedulerTask = :@t and c.Successful = 1 and c.curdate > localtimestamp - make_interval(hours => :@h) "
        "order by c.curdate desc limit 1"));
    q.bind(QStringLiteral("t"), qint64(taskId)).bind(QStringLiteral("h"), hours).open();
    if (q.isEmpty())
        return true;
    // The left joins keep the letter's row when its user or task no longer exists, so the question
    // still comes up, with an empty name in that place.
    return askUser(mailingRepeatQuestion(q.fieldByName(QStringLiteral("mailing")).toString().trimmed(),
                                         q.fieldByName(QStringLiteral("curdate")).toDateTime(),
                                         q.fieldByName(QStringLiteral("who")).toString().trimmed()),
                   MessageKind::Question, MessageButton::Yes | MessageButton::No, QStringLiteral("Повторная отправка"))
           == Answer::Yes;
}

// The state of the worker: the task in hand and its recipients.
struct MailingWorker::Private {
    Private(MailingWorker* worker, db::Connection& connection, const MailingSettings& settings)
        : q(worker), conn(connection), s(settings)
    {
    }
    ~Private()
    {
        // The run is over (a failure that ended it is told to the user): log
        // lines the server no longer takes change nothing he asked for, and
        // a destructor cannot pass the failure on.
        try {
            flushJournal();
        } catch (const std::exception& e) {
            qWarning("mailing journal: %s", e.what());
        }
    }
    MailingWorker* q;
    // The connection and the settings are borrowed from MailingWorker::run and must outlive this
    // object.
    db::Connection& conn;
    const MailingSettings& s;

    QStringList imageCids, imageFiles;
    // Parallel lists: index 0 of each is the next recipient, and sendAll removes the heads
    // together. Both the run and the resend fill greetings.
    QStringList addresses, contactIds, greetings;   // greetings: only for the resend
    qint64 sessionId = 0;
    int taskId = 0;
    QString addressColumn;
    QString senderAddress;
    QString bodyHtml;
    QString greetingBegin, greetingEnd, greetingColumn;
    QString theme;
    QString attachment;
    int consumed = 1;
    // False after a connection failure: sendAll then leaves the rest of the list, as the next
    // letter would go to the same server.
    bool sending = true;

    // Status lines wait here for their journal rows, written a letter at a time.
    QStringList pendingLines;
    // One time for each pending line, taken when it was reported, so a late flush does not shift
    // the journal's times.
    QList<QDateTime> pendingTimes;

    void reportLine(const QString& text)
    {
        emit q->statusLine(text);
        pendingLines << text.left(250);
        pendingTimes << QDateTime::currentDateTime();
        // Limits the batch when many lines pile up between the flushes of sendAll; a flush from
        // here can come in the middle of a letter.
        if (pendingLines.size() >= 64)
            flushJournal();
    }

    void flushJournal()
    {
        if (pendingLines.isEmpty())
            return;
        // One insert takes the whole batch: each line has its own numbered parameters and the user
        // is shared. Two lines give (:@t0, :@d0, :@u),(:@t1, :@d1, :@u).
        QStringList rows;
        for (int i = 0; i < pendingLines.size(); ++i)
            rows << QStringLiteral("(:@t%1, :@d%1, :@u)").arg(i);
        db::Query ins(conn, QStringLiteral("insert into JoPostServer (PostServerMessage, Date, id_user) values ") + rows.join(','));
        for (int i = 0; i < pendingLines.size(); ++i)
            ins.bind(QStringLiteral("t%1").arg(i), pendingLines.at(i)).bind(QStringLiteral("d%1").arg(i), pendingTimes.at(i));
        ins.bind(QStringLiteral("u"), s.idUser);
        // Emptied before the insert runs: a batch that fails is dropped, and neither the next
        // flush nor the destructor tries it again.
        pendingLines.clear();
        pendingTimes.clear();
        try {
            ins.execSQL();
        } catch (const db::DbError& e) {
            // A failure of the server ends the run before its next letter:
            // a letter sent then could not be marked as sent. A refused line
            // of the log changes nothing the user asked for.
            if (e.serverWide())
                throw;
            qWarning("mailing journal: %s", e.what());
        } catch (const std::exception& e) {
            qWarning("mailing journal: %s", e.what());
        }
    }

    // Without a flag the run cannot be stopped. The flag is atomic because the main thread sets it
    // while this thread reads it.
    bool stopped() const { return q->m_stop && q->m_stop->load(); }

    // One mailing runs once however many clients start it: a run holds its
    // task's lock for as long as its connection lives (a client killed
    // mid-run lets it go with the connection).
    bool claim(int idTask)
    {
        // The lock has two keys, a hash of a fixed name and the task's id, so different tasks do
        // not block one another. The try form returns at once, and false means that another
        // connection holds the lock. The same connection may take it again, so a task listed twice
        // in one run is not refused the second time.
        if (db::Query(conn, QStringLiteral("select pg_try_advisory_lock(hashtext('tarvix.mailing'), :@t) as got"))
                .bind(QStringLiteral("t"), idTask)
                .run()
                .flag(QStringLiteral("got")))
            return true;
        reportLine(QStringLiteral("Attention: рассылка %1 уже выполняется на другом рабочем месте, повторный запуск пропущен")
                .arg(idTask));
        return false;
    }

    // The task id is passed on to the procedure as it is; 0 stands for no named task. The rows are
    // read to the end before the tasks' own queries use the connection.
    std::vector<MailingTaskRow> tasks(int idTask)
    {
        db::Query q1(conn, QStringLiteral("exec SHEDULER_CRM :@id_user, :@id_task"));
        q1.bind(QStringLiteral("id_user"), s.idUser).bind(QStringLiteral("id_task"), qint64(idTask)).open();
        std::vector<MailingTaskRow> out;
        for (; !q1.eof(); q1.next())
            out.push_back({q1.fieldByName(QStringLiteral("id_task")).toInt(), q1.fieldByName(QStringLiteral("FilesName")),
                           q1.fieldByName(QStringLiteral("FieldMail")).toString()});
        return out;
    }

    // The Contacts column of a field caption, or of a column name, checked
    // against Field_Name; empty when there is none.
    QString contactColumn(const QString& caption, bool byCaption)
    {
        // A caption is matched exactly, a column name without regard to case or outer blanks.
        db::Query f(conn, byCaption ? QStringLiteral("select Field from field_name where Field_Name = :@name")
                                    : QStringLiteral("select Field from field_name where lower(trim(Field)) = lower(trim(:@name))"));
        // Lower case, because PostgreSQL stores unquoted names that way and the check below
        // compares exactly: "EMail" is looked for as "email".
        const QString field = f.bind(QStringLiteral("name"), caption).run().valueOrNull(QStringLiteral("Field")).toString().trimmed().toLower();
        if (field.isEmpty())
            return QString();
        // A field listed in field_name counts only when contacts really has that column, since the
        // callers build SQL text from the returned name.
        db::Query c(conn, QStringLiteral("select 1 as x from information_schema.columns where table_schema = current_schema()"
                                         " and table_name = 'contacts' and column_name = :@c"));
        return c.bind(QStringLiteral("c"), field).run().isEmpty() ? QString() : field;
    }

    // Loads what all letters of a task share. The values replace those of the task before, and the
    // picture lists are emptied first so that none of its pictures stay.
    void readTask(int idTask)
    {
        db::Query t(conn, QStringLiteral("select FirstLineBegin, FirstLineEnd, FieldFio, Theme, notes_cid from sheduler_task where id_task = :@id_task"));
        t.bind(QStringLiteral("id_task"), idTask).open();
        bodyHtml = QString::fromUtf8(t.valueOrNull(QStringLiteral("notes_cid")).toByteArray());
        greetingBegin = t.valueOrNull(QStringLiteral("FirstLineBegin")).toString().trimmed();
        greetingEnd = t.valueOrNull(QStringLiteral("FirstLineEnd")).toString().trimmed();
        theme = t.valueOrNull(QStringLiteral("Theme")).toString().trimmed();
        const QString fio = t.valueOrNull(QStringLiteral("FieldFio")).toString().trimmed();
        greetingColumn = fio.isEmpty() ? QString() : contactColumn(fio, false);
        imageCids.clear();
        imageFiles.clear();
        MailingPictures::loadTaskImages(conn, idTask, imageCids, imageFiles);
    }

    // The attachment of a task row; false (after the message) when the file is missing.
    bool takeAttachment(const QVariant& filesName)
    {
        // Cleared first, so a task without a file does not send the attachment of the one before.
        attachment.clear();
        const QString path = filesName.toString().trimmed();
        if (filesName.isNull() || path.isEmpty())
            return true;
        // isFile() is false for a folder as well as for a missing path. The task is then skipped
        // as a whole rather than sent without its file.
        if (QFileInfo(path).isFile()) {
            attachment = path;
            return true;
        }
        const QString text = QStringLiteral("Письма не будут отосланы, так как не найден файл:\r") + path;
        reportLine(QStringLiteral("Attention: ") + text);
        emit q->message(text);
        return false;
    }

    // The recipient's result row (replacing an earlier one of the session,
    // task and address) and, for an accepted letter, its outgoing-mail rows
    // (the history link only for a known contact), in one statement.
    // `replyCode`: the SMTP code of the refusal of a failed letter (0: none).
    void msgErrorMail(const QString& address, bool ok, const QString& contactId = QString(), int replyCode = 0)
    {
        bool known = false;
        const int contact = contactId.toInt(&known);
        // The parts of one PostgreSQL statement succeed or fail together, so an accepted letter
        // cannot have its result row without its outgoing row. Deleting by session, task and
        // address lets a resend turn a failed row into a successful one. nullif stores a code of 0
        // as null, which the resend's check for 500 to 599 does not match.
        QString sql = QStringLiteral(
            "with gone as (delete from joPostContacts where id_session = :@s and Id_shedulerTask = :@t and Postmail = :@m), "
            "res as (insert into joPostContacts (id_session, id_user, curdate, Postmail, Successful, Id_shedulerTask, ReplyCode) "
            "        values (:@s, :@u, :@d, :@m, :@ok, :@t, nullif(:@code, 0)))");
        // On success the new OUTBOX id feeds the history row; a contact of 0 fails the condition
        // on :@c, and the letter is kept without a link. A failure adds no more rows, but WITH
        // must end in a statement, hence the bare select.
        if (ok)
            sql += QStringLiteral(
                ", box as (insert into OUTBOX (id_user, post, datetime, UsFrom, UsTo, Body, Subject, ShortFileName) "
                "          values (:@u, null, :@d, :@f, :@m, :@b, :@subj, '') returning id) "
                "insert into OUTBOX_HISTORY (id_user, id_contacts, id_outbox) select :@u, :@c, id from box where :@c > 0");
        else
            sql += QStringLiteral(" select 1");
        db::Query q1(conn, sql);
        q1.bind(QStringLiteral("s"), sessionId).bind(QStringLiteral("t"), qint64(taskId)).bind(QStringLiteral("m"), address)
            .bind(QStringLiteral("u"), s.idUser).bind(QStringLiteral("d"), QDateTime::currentDateTime())
            .bind(QStringLiteral("ok"), ok ? 1 : 0).bind(QStringLiteral("code"), ok ? 0 : replyCode);
        if (ok)
            q1.bind(QStringLiteral("f"), senderAddress).bind(QStringLiteral("b"), bodyHtml).bind(QStringLiteral("subj"), theme.left(250))
                .bind(QStringLiteral("c"), known ? contact : 0);
        q1.execSQL();
    }

    // A server setting that could not be read is raised here as an exception; it passes through
    // sendMailingLetter and is reported by sendAll.
    QString mailServer(int& port)
    {
        // Read on the main connection when the worker started: the user's
        // settings row is his own, which only his logged-in session may see.
        if (!s.serverError.isEmpty())
            throw std::runtime_error(s.serverError.toStdString());
        const QString server = s.server;
        bool ok = false;
        port = s.port.trimmed().toInt(&ok);
        // Anything but a number from 1 to 65535 gives 25, the standard SMTP port: "abc", 0 and
        // 70000 all end up there.
        if (!ok || port <= 0 || port > 65535)
            port = 25;
        reportLine(QStringLiteral("Порт:%1").arg(port));
        reportLine(QStringLiteral("Почтовый сервер: ") + server + QStringLiteral("\r\n"));
        return server;
    }

    // One SMTP conversation; `connectFailed` when the server could not be reached.
    // `replyCode`: the server's code when it refused the letter.
    bool sendLetterToServer(const QString& server, int port, bool& connectFailed, int& replyCode, const QString& address,
                            const QByteArray& message)
    {
        connectFailed = false;
        replyCode = 0;
        reportLine(QString::fromUtf8("Коннект через интернет - успешно"));
        mail::SmtpAccount account;
        account.host = server.trimmed();
        account.port = port;
        // A blank password means a conversation without login: the account then gets neither name
        // nor password.
        if (!s.password.trimmed().isEmpty()) {
            account.userName = s.userName;
            account.password = s.password;
        }
        // The TLS box: explicit TLS, or plain SMTP without it.
        account.requireTls = s.tls;
        account.tryTls = s.tls;
        account.connectTimeoutSec = qMax(1, s.timePost);
        account.readTimeoutSec = qMax(1, s.timePost);
        account.caFile = s.caFile;
        reportLine(QString::fromUtf8("Сервер: ") + account.host);
        reportLine(QString::fromUtf8("Осуществление соединения (пытаемся послать через сервер) ") + account.host + QLatin1Char(')'));
        // An empty address fails only this letter: connectFailed stays false, so the mailing goes
        // on.
        if (address.trimmed().isEmpty()) {
            reportLine(QString::fromUtf8("Посылка сообщения."));
            reportLine(QString::fromUtf8("Ошибка: нет адреса получателя"));
            return false;
        }
        const mail::SmtpResult r = mail::sendSmtp(account, senderAddress, {address}, message);
        replyCode = r.replyCode;
        // Connecting includes the greeting and STARTTLS: a TLS failure is a
        // connection failure; so is a sender no letter can go from.
        if (r.outcome == mail::SmtpOutcome::ConnectFailed || r.outcome == mail::SmtpOutcome::ClosedByServer || r.tlsFailed
            || r.unsafeSender) {
            connectFailed = true;
            reportLine(QString::fromUtf8("Ошибка: ") + r.userText());
            return false;
        }
        reportLine(QString::fromUtf8("Посылка сообщения."));
        // From here on a failure concerns this letter alone: connectFailed stays false and sendAll
        // continues with the next recipient.
        if (r.outcome != mail::SmtpOutcome::Sent) {
            reportLine(QString::fromUtf8("Ошибка: ") + r.userText());
            return false;
        }
        reportLine(QString::fromUtf8("Разрыв соединения."));
        reportLine(QString::fromUtf8("Соединение разорвано успешно."));
        return true;
    }

    // The letter for the head of the recipient lists.
    void sendMailingLetter()
    {
        // Set again for each letter, because a failed connection ends only its own task's loop and
        // the next task starts afresh.
        sending = true;
        bool connectFailed = false;
        reportLine(QString::fromUtf8("Установка свойств почты."));
        if (contactIds.isEmpty())
            return;
        const QString contactId = contactIds.first();
        const QString address = addresses.value(0);
        reportLine(QStringLiteral("Try: ") + contactId + QLatin1Char(' ') + address);
        int port = 25;
        const QString server = mailServer(port);
        consumed = 1;
        QString greeting;
        // The salutation value of the address: read with the filter's rows
        // (the run) or looked up by the address (the resend).
        greeting = greetings.value(0);
        mailing::MailingLetter letter;
        letter.fromAddress = senderAddress;
        letter.fromName = s.nameMail;
        letter.to = address;
        letter.subject = theme;
        letter.html = greetingLine(greetingBegin, greeting, greetingEnd) + QStringLiteral("<div><br></div>") + bodyHtml;
        letter.messageId = mail::newMessageId(senderAddress);
        letter.attachment = attachment;
        letter.pictureFiles = imageFiles;
        letter.pictureCids = imageCids;
        // An address with a line break (imported into the contact's field)
        // would put commands of its own onto the connection: it is refused
        // here, named with its contact, and the mailing goes on.
        if (mail::breaksProtocolLine(address)) {
            reportLine(QStringLiteral("Ошибка: адрес контакта №%1 «%2» содержит перевод строки или нулевой символ; "
                                      "письмо на него не отправлено.")
                           .arg(contactId, mail::visibleLineBreaks(address)));
            // 553, the code a server gives a mailbox name it does not allow:
            // a refusal for good, which the resend does not try again.
            msgErrorMail(address, false, QString(), 553);
            reportLine(QStringLiteral("RS: ") + contactId + QLatin1Char(' ') + mail::visibleLineBreaks(address));
            // The refusal is recorded and sending is still true, so sendAll drops this recipient
            // and takes the next.
            return;
        }
        const QByteArray message = mailing::buildMailingLetter(letter);
        bool accepted = false;
        int replyCode = 0;
        try {
            accepted = sendLetterToServer(server, port, connectFailed, replyCode, address, message);
        } catch (const std::exception& e) {
            reportLine(QString::fromUtf8("Ошибка: ") + QString::fromUtf8(e.what()));
        }
        if (accepted) {
            reportLine(QString::fromUtf8("Отослано письмо для №") + contactId + QStringLiteral(" (") + address + QLatin1Char(')'));
            reportLine(QStringLiteral("intSession=%1").arg(sessionId));
            msgErrorMail(address, true, contactId);
            return;
        }
        // Written before the connection check, so the recipient at whom the loop stops is marked
        // as failed too. A stored code from 500 to 599 makes a later resend leave the address out.
        msgErrorMail(address, false, QString(), replyCode);
        reportLine(QString::fromUtf8("сообщение не послано: "));
        reportLine(QStringLiteral("RS: ") + contactId + QLatin1Char(' ') + address);
        if (connectFailed) {
            reportLine(QString::fromUtf8(kMailNotSent));
            sending = false;
        }
    }

    // Sends to every recipient of the lists; false when a stop request ended it.
    bool sendAll()
    {
        while (!contactIds.isEmpty()) {
            try {
                // The pause comes before each letter, the first included, and is slept in pieces
                // of 50 ms: 2 seconds are 40 pieces. A stop request is thus noticed within about
                // 50 ms and not at the end of the pause.
                if (s.sec > 0) {
                    reportLine(QStringLiteral("Delay begin:") + mailingStamp());
                    // A stop request during the pause ends the run before the next letter.
                    for (int waited = 0; waited < s.sec * 1000 && !stopped(); waited += 50)
                        QThread::msleep(50);
                    if (stopped()) {
                        reportLine(QString::fromUtf8("Attention: рассылка прервана пользователем"));
                        return false;
                    }
                    reportLine(QStringLiteral("Delay end:") + mailingStamp());
                }
                sendMailingLetter();
                // Leaves before the heads are dropped. The result is true unless a stop was asked
                // for, so after a failed connection runMailing still goes on to its next task.
                if (!sending) {
                    reportLine(QStringLiteral("Attention: break"));
                    return !stopped();
                }
            } catch (const db::DbError& e) {
                // A recipient's own data skips him; a failure of the server
                // ends the run.
                if (!e.rowFault())
                    throw;
                reportLine(QStringLiteral("Attention: ") + QString::fromUtf8(e.what()));
            } catch (const std::exception& e) {
                reportLine(QStringLiteral("Attention: ") + QString::fromUtf8(e.what()));
            }
            reportLine(QStringLiteral("Count Servers=%1").arg(consumed));
            // This call stands outside the try, so a server-wide failure leaves sendAll and ends
            // the run before another letter goes out.
            flushJournal();
            // At least one head goes even when an exception cut the letter short, or the loop
            // would stay on the same recipient for ever. The lists shrink together to keep the
            // address, contact and greeting of one person at the same index.
            for (int i = 0; i < qMax(consumed, 1) && !contactIds.isEmpty(); ++i) {
                contactIds.removeFirst();
                if (!addresses.isEmpty())
                    addresses.removeFirst();
                if (!greetings.isEmpty())
                    greetings.removeFirst();
            }
            if (stopped()) {
                reportLine(QString::fromUtf8("Attention: рассылка прервана пользователем"));
                return false;
            }
        }
        return true;
    }

    // Each task passes the same steps: lock, attachment, address column, filter, contents,
    // recipients, session number, planned list, letters. A task that fails one of the first four
    // is skipped and the next one tried; a stop request or an exception ends the loop.
    void runMailing(int runTaskId)
    {
        emit q->panelStep();
        const std::vector<MailingTaskRow> rows = tasks(runTaskId);
        emit q->tasksTaken(int(rows.size()));
        emit q->panelStep();
        for (const MailingTaskRow& row : rows) {
            if (stopped()) {
                reportLine(QString::fromUtf8("Attention: рассылка прервана пользователем"));
                break;
            }
            taskId = row.idTask;
            if (!claim(taskId) || !takeAttachment(row.filesName))
                continue;
            emit q->panelStep();
            if (row.fieldMail.trimmed().isEmpty())
                continue;
            addressColumn = contactColumn(row.fieldMail, true);
            if (addressColumn.isEmpty()) {
                reportLine(QStringLiteral("Attention: no e-mail field \"%1\"; task %2 skipped").arg(row.fieldMail).arg(taskId));
                continue;
            }
            db::Query f(conn, QStringLiteral("select id_filtersname as FN from SHEDULER_FILRERS"
                                             " where id_sheduler in (select id from sheduler where id_task = :@id_task) limit 1"));
            const int filter = f.bind(QStringLiteral("id_task"), taskId).run().valueOrNull(QStringLiteral("FN")).toInt();
            if (filter <= 0) {
                reportLine(QStringLiteral("Attention: no filter; task %1 skipped").arg(taskId));
                continue;
            }
            readTask(taskId);
            db::Query contacts(conn, QStringLiteral("exec SELECT_CONTACTS_IDFILTERS :@id_filters, :@id_user"));
            contacts.bind(QStringLiteral("id_filters"), filter).bind(QStringLiteral("id_user"), s.idUser).open();
            emit q->panelStep();
            senderAddress = s.postMail;
            addresses.clear();
            contactIds.clear();
            greetings.clear();
            for (; !contacts.eof(); contacts.next()) {
                // A null address becomes an empty string instead of being left out, so the lists
                // keep one entry per contact; sendLetterToServer reports an empty address as
                // missing.
                const QVariant a = contacts.fieldByName(addressColumn);
                addresses << (a.isNull() ? QString() : a.toString().trimmed());
                contactIds << contacts.fieldByName(QStringLiteral("id_contacts")).toString().trimmed();
                greetings << (greetingColumn.isEmpty() || !contacts.fieldExists(greetingColumn)
                                  ? QString()
                                  : contacts.fieldByName(greetingColumn).toString());
            }
            db::Query session(conn, QStringLiteral("exec SELECT_POST_SESSION"));
            // The number is asked for once per task, so the tasks of one run appear as separate
            // sessions in the results journal.
            sessionId = session.run().fieldByName(QStringLiteral("NextNumberSession")).toLongLong();
            reportLine(QStringLiteral("SESSION=%1").arg(sessionId));
            // Stores the planned addresses before the first letter goes out, and also when there
            // is no one to send to. Only rows of this filter whose crm_session equals
            // FilterResultSession() are taken. The column goes into the text through quoteIdent,
            // because a column name cannot be a bound value.
            db::Query(conn, QStringLiteral("insert into joPostFilterSession (Postmail, id_session, Curdate, Id_shedulerTask)"
                                           " select c.%1::varchar, :@s, localtimestamp, :@t from Filters_Result fr, contacts c"
                                           " where fr.id_contacts = c.id_contacts and fr.id_filters = :@f"
                                           " and fr.crm_session = FilterResultSession() order by fr.id")
                                .arg(db::Connection::quoteIdent(addressColumn)))
                .bind(QStringLiteral("s"), sessionId).bind(QStringLiteral("t"), qint64(taskId)).bind(QStringLiteral("f"), filter)
                .execSQL();
            if (contactIds.isEmpty())
                continue;
            if (!sendAll())
                break;
        }
        // Lines reported since the last letter, such as a skipped task or the stop, are still
        // waiting here.
        flushJournal();
        emit q->panelEnd();
    }

    // The resend's addresses left out as refused for good, in journal order.
    QStringList skipped;

    void resendSession(int idTask, qint64 idSession)
    {
        // claim has already reported the reason. The thread then finishes as usual, so the
        // caller's done function is still called.
        if (!claim(idTask))
            return;
        const std::vector<MailingTaskRow> rows = tasks(idTask);
        addresses.clear();
        contactIds.clear();
        greetings.clear();
        readTask(idTask);
        for (const MailingTaskRow& row : rows) {
            if (!takeAttachment(row.filesName))
                continue;
            if (row.fieldMail.trimmed().isEmpty())
                continue;
            addressColumn = contactColumn(row.fieldMail, true);
            if (addressColumn.isEmpty())
                continue;
            db::Query unsent(conn, QStringLiteral("exec SELECT_JOURNAL_NOSEND :@id_session, :@id_user"));
            unsent.bind(QStringLiteral("id_session"), idSession).bind(QStringLiteral("id_user"), s.idUser).open();
            // Addresses the server refused for good (5xx) are refused again:
            // they are left out, and the user is told which.
            db::Query refused(conn, QStringLiteral("select lower(trim(Postmail)) as a from joPostContacts where id_session = :@s"
                                                   " and Successful = 0 and ReplyCode between 500 and 599"));
            refused.bind(QStringLiteral("s"), idSession).open();
            // Both sides are trimmed and in lower case, so the spelling of an address does not
            // matter. A code of 550 puts it here; 451, or no code at all, leaves it to be sent
            // again.
            QSet<QString> permanent;
            for (; !refused.eof(); refused.next())
                permanent.insert(refused.fieldByName(QStringLiteral("a")).toString());
            senderAddress = s.postMail;
            // The greeting is either the quoted column or the constant '', so the query below has
            // the same two result fields in both cases.
            const QString greet = greetingColumn.isEmpty() ? QStringLiteral("''") : db::Connection::quoteIdent(greetingColumn) + QStringLiteral("::text");
            for (; !unsent.eof(); unsent.next()) {
                const QString address = unsent.fieldByName(QStringLiteral("postmail")).toString().trimmed();
                if (permanent.contains(address.toLower())) {
                    if (!skipped.contains(address))
                        skipped << address;
                    continue;
                }
                // When several contacts share the address, the one with the lowest id gives the
                // greeting and the history link.
                db::Query who(conn, QStringLiteral("select id_contacts, cast(%1 as varchar(250)) as F from Contacts"
                                                   " where lower(trim(%2::text)) = lower(:@a) order by id_contacts limit 1")
                                        .arg(greet, db::Connection::quoteIdent(addressColumn)));
                who.bind(QStringLiteral("a"), address).open();
                addresses << address;
                // Without a contact both entries stay empty; the id becomes "0" further down,
                // which msgErrorMail takes as no history link.
                contactIds << (who.isEmpty() ? QString() : who.fieldByName(QStringLiteral("id_contacts")).toString());
                greetings << (who.isEmpty() ? QString() : who.fieldByName(QStringLiteral("F")).toString());
            }
            reportLine(QStringLiteral("SESSION=%1").arg(idSession));
            for (const QString& address : skipped)
                reportLine(QStringLiteral("Пропущен адрес, который сервер отклонил окончательно: ") + mail::visibleLineBreaks(address));
            // The old session number is kept, so msgErrorMail replaces the failed rows and the
            // results journal gets no new session.
            sessionId = idSession;
            taskId = row.idTask;
            // Positions without a contact still go out: the contact list only marks them.
            for (QString& id : contactIds)
                if (id.isEmpty())
                    id = QStringLiteral("0");
            if (!sendAll())
                break;
        }
        // Told after the letters, and also when a stop request ended the loop.
        if (!skipped.isEmpty()) {
            QStringList shown;
            for (const QString& address : skipped)
                shown << mail::visibleLineBreaks(address);
            emit q->message(QStringLiteral("Пропущено адресов, которые сервер отклонил окончательно: %1.\r%2\r"
                                           "Исправленный в окне результатов адрес будет отправлен при следующей "
                                           "повторной рассылке.")
                                .arg(skipped.size())
                                .arg(shown.join(QStringLiteral(", "))));
        }
    }
};

MailingWorker::MailingWorker(Kind kind, const MailingSettings& settings, int taskId, qint64 sessionId,
                               std::atomic<bool>* stop, QObject* parent)
    : QThread(parent), m_kind(kind), m_settings(settings), m_taskId(taskId), m_sessionId(sessionId), m_stop(stop)
{
}

void MailingWorker::run()
{
    try {
        // Opened here and not in the constructor, which still runs on the thread that creates the
        // worker.
        db::Connection conn;
        conn.open(m_settings.params);
        IMainWindow::initWorkerSession(conn);
        // Declared after the connection, so it is destroyed first and its destructor can still
        // write the last log lines. After an exception this too happens before the catch blocks
        // run.
        Private p(this, conn, m_settings);
        if (m_kind == Kind::Run)
            p.runMailing(m_taskId);
        else
            p.resendSession(m_taskId, m_sessionId);
    } catch (const db::DbError& e) {
        // The panel is ended before the message is emitted, and both arrive on the main thread in
        // this order. No exception may leave run(): it would end the whole program.
        emit panelEnd();
        emit message(shared::batchCutOffMessage(e, m_kind == Kind::Run
                                                       ? QStringLiteral("Рассылка не закончена: письма, отосланные до этого, "
                                                                        "отмечены в журнале рассылки.")
                                                       : QStringLiteral("Повторная рассылка не закончена: письма, отосланные "
                                                                        "до этого, отмечены в журнале рассылки.")));
    } catch (const std::exception& e) {
        emit panelEnd();
        emit message(m_kind == Kind::Run ? QString::fromUtf8(e.what())
                                         : QStringLiteral("Повторная рассылка прервана. Причина:\r") + QString::fromUtf8(e.what()));
    }
}

// ---- The main thread's side.

MailingRun::MailingRun(IMainWindow* mainWindow) : QObject(mainWindow->mainWidget()), m_main(mainWindow)
{
    // of() and installMailingRun find the object by this name among the main widget's direct
    // children.
    setObjectName(QStringLiteral("MailingRun"));
}

MailingRun::~MailingRun()
{
    // The worker reads m_stop and is a child of this object, so it must have ended before either
    // is destroyed. The wait can last until the letter in progress is done.
    if (m_worker) {
        m_stop = true;
        m_worker->wait();
    }
}

// One object per main window, made on first use and owned by its main widget; null only without a
// main window.
MailingRun* MailingRun::of(IMainWindow* mainWindow)
{
    if (!mainWindow)
        return nullptr;
    if (auto* run = mainWindow->mainWidget()->findChild<MailingRun*>(QStringLiteral("MailingRun"), Qt::FindDirectChildrenOnly))
        return run;
    return new MailingRun(mainWindow);
}

// Gathered on the main thread, so that the worker reads this copy and not the shared smtp values,
// which may change while it runs.
MailingSettings MailingRun::currentSettings(IMainWindow* mainWindow)
{
    MailingSettings s;
    if (mainWindow)
        s.params = mainWindow->connection().params();
    s.idUser = currentUserId;
    s.postMail = smtpPostMail;
    s.nameMail = smtpNameMail;
    s.port = smtpPort;
    bool ok = false;
    // A port that is no number also resets the shared value; the copy in s.port stays as it was,
    // and mailServer puts 25 in its place.
    smtpPort.trimmed().toInt(&ok);
    if (!ok)
        smtpPort = QStringLiteral("25");
    s.userName = smtpUserName;
    s.password = smtpPassword;
    s.tls = smtpAuthent;
    s.timePost = smtpTimePost;
    s.sec = smtpSec;
    mail::SmtpAccount account;
    account.readRegistry();
    s.caFile = account.caFile;
    if (mainWindow) {
        try {
            db::Query q(mainWindow->connection(), QStringLiteral("exec SELECT_SENDING :@id_user"));
            s.server = q.bind(QStringLiteral("id_user"), s.idUser).run().valueOrNull(QStringLiteral("IP_POSTSERVER")).toString();
        } catch (const std::exception& e) {
            // Kept rather than shown: mailServer raises it in the worker, so it turns up among the
            // status lines.
            s.serverError = QString::fromUtf8(e.what());
        }
    }
    return s;
}

bool MailingRun::start(MailingWorker::Kind kind, int taskId, qint64 sessionId, std::function<void()> done)
{
    if (m_worker || !m_main)
        return false;
    // Cleared before the thread starts, or a stop left from the run before would end this one at
    // once.
    m_stop = false;
    m_worker = new MailingWorker(kind, currentSettings(m_main), taskId, sessionId, &m_stop, this);
    // Queued, because the signals come from the worker thread and the receivers touch widgets.
    // They arrive in the order in which they were emitted.
    connect(m_worker, &MailingWorker::statusLine, this, &MailingRun::appendLine, Qt::QueuedConnection);
    connect(m_worker, &MailingWorker::panelStep, this, [this] { showPanel(true); }, Qt::QueuedConnection);
    connect(m_worker, &MailingWorker::panelEnd, this, [this] { showPanel(false); }, Qt::QueuedConnection);
    connect(m_worker, &MailingWorker::message, this, [](const QString& text) { shared::showMessage(text); },
            Qt::QueuedConnection);
    // Runs on the main thread, where this object lives. m_worker is cleared before done is called,
    // so done can already start another run; until then start refuses a second one.
    connect(m_worker, &QThread::finished, this, [this, done] {
        m_worker->deleteLater();
        m_worker = nullptr;
        if (done)
            done();
        emit workerFinished();
    });
    // A resend adds its lines below the earlier ones in the memo; only a run starts with an empty
    // memo.
    if (kind == MailingWorker::Kind::Run)
        if (MailCheckService* h = MailCheckService::of(m_main))
            if (h->memoPost)
                h->memoPost->clear();
    m_worker->start(QThread::LowPriority);
    return true;
}

// True also when the user declines the repeat: nothing runs then, but the caller must not report a
// mailing in progress. False means that a worker is already there or the main window is missing.
bool MailingRun::startMailingRun(bool tellIdle)
{
    if (!m_main || m_worker)
        return false;
    const int task = m_main->runTaskId();
    // A mailing started by name goes to every recipient again: never
    // unseen when it has just been sent.
    if (task != 0 && !confirmMailingRepeat(m_main->connection(), task)) {
        // Forgets the named task, or the timer would ask about it again at its next tick.
        m_main->setRunTaskId(0);
        return true;
    }
    if (!start(MailingWorker::Kind::Run, task, 0, {}))
        return false;
    if (tellIdle)
        connect(m_worker, &MailingWorker::tasksTaken, this, [](int count) {
            if (count == 0)
                shared::showMessage(QStringLiteral("Нет задач рассылки, которые пора выполнить."));
        }, Qt::QueuedConnection);
    // Once the run has its tasks the next one looks for the due ones again
    // (unless the wizard has named another task meanwhile).
    connect(m_worker, &MailingWorker::tasksTaken, this, [this, task] {
        if (m_main && m_main->runTaskId() == task)
            m_main->setRunTaskId(0);
    }, Qt::QueuedConnection);
    return true;
}

bool MailingRun::startResend(qint64 sessionId, int taskId, std::function<void()> done)
{
    return start(MailingWorker::Kind::Resend, taskId, sessionId, std::move(done));
}

// A tick that meets one of these conditions is dropped without a message; the next tick looks
// again.
void MailingRun::tmBigZadanieTimer()
{
    // Not while the mail search, the mail check, the database copy, an
    // import or the report wizard is open, nor while a run goes.
    if (!m_main || m_worker || mailingWindowOpen({"frmPostFind"}) || !m_main->mainWidget()->isVisible()
        || MailCheckProgressWindow::checkShown()
        || mailingWindowOpen({"frmMoveDB", "frmImport", "frmImportOld", "frmAdvReport"}))
        return;
    if (MailCheckService* h = MailCheckService::of(m_main)) {
        if (h->checkRunning() || h->harvestRunning())
            return;
        if (h->pnlAnimatePost && h->pnlAnimatePost->isVisible())
            return;
    }
    startMailingRun();
}

void MailingRun::appendLine(const QString& text)
{
    emit statusLine(text);
    if (MailCheckService* h = MailCheckService::of(m_main))
        if (h->memoPost)
            h->memoPost->appendPlainText(text);
}

void MailingRun::showPanel(bool show)
{
    MailCheckService* h = MailCheckService::of(m_main);
    if (!h || !h->pnlAnimatePost)
        return;
    h->pnlAnimatePost->setVisible(show);
}

void installMailingRun(IMainWindow* mainWindow)
{
    // The existing child tells that the timer and menu are already connected. Since of() makes the
    // same child, this function has to come before other calls of of().
    if (!mainWindow || mainWindow->mainWidget()->findChild<MailingRun*>(QStringLiteral("MailingRun"), Qt::FindDirectChildrenOnly))
        return;
    MailingRun* run = MailingRun::of(mainWindow);
    if (QTimer* timer = mainWindow->bigTaskTimer())
        QObject::connect(timer, &QTimer::timeout, run, &MailingRun::tmBigZadanieTimer);
    if (QAction* item = mainWindow->menuItem(QStringLiteral("miTask"))) {
        item->setEnabled(true);
        // Unlike the timer, which drops its tick silently, the menu item tells the user why no
        // mailing starts.
        onTriggered(item, run, [mainWindow, run] {
            if (MailCheckService* h = MailCheckService::of(mainWindow); (h && h->checkRunning()) || MailCheckProgressWindow::checkShown()) {
                    shared::showMessage(QString::fromUtf8("Дождитесь окончания проверки почты."));
                    return;
            }
            if (mailingWindowOpen({"frmImport", "frmImportOld"})) {
                    shared::showMessage(QString::fromUtf8("Завершите операцию импорта базы."));
                    return;
            }
            if (!run->startMailingRun(true))
                    shared::showMessage(QStringLiteral("Рассылка уже выполняется."));
        });
    }
    if (QAction* item = mainWindow->menuItem(QStringLiteral("miStopProcess")))
        onTriggered(item, run, [run] {
            if (!run->busy()) {
                    shared::showMessage(QStringLiteral("Рассылка сейчас не выполняется."));
                    return;
            }
            // This only asks: the worker ends at its next check of the flag, after the letter in
            // hand.
            run->requestStop();
        });
}
