/*
 * Sends letters over SMTP with libcurl and turns a failed transfer into a Russian sentence for the
 * user. sendSmtp runs one blocking transfer; while it runs, the callbacks of SmtpTransfer hand out
 * the letter and record the conversation, and afterwards that record and curl's code are sorted
 * into an SmtpResult, from which userText picks its sentence. SmtpLetterSender reads the account
 * from the database, queues a copy of it with each letter and sends on a worker thread. The
 * worker's windows open on the main thread while it waits, and its completion, queued back to the
 * sender's thread, starts the next letter.
 */
#include "mail/SentSmtp.h"

#include "mail/LetterBuild.h"
#include "mail/MailStore.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/Scramblers.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <curl/curl.h>
#include <cstring>
#include <mutex>
#include <exception>
#include <initializer_list>

Q_LOGGING_CATEGORY(lcSmtp, "tarvix.mail.smtp")

namespace mail {

namespace {

// State of one transfer, filled by the two callbacks. Both run inside curl_easy_perform on the
// calling thread, so there is no lock, and sendSmtp reads the fields only after that call has
// returned.
struct SmtpTransfer {
    QByteArray message;
    // Bytes of message already handed to curl; it stays between 0 and message.size().
    qsizetype sent = 0;
    bool serverSpoke = false;      // the server's greeting (or any reply) arrived
    bool startTlsSent = false;     // the client asked for STARTTLS ...
    bool tlsUp = false;            // ... and spoke again over the secured channel
    QByteArray lastReply;
    QByteArray lastCommand;        // the last command the client sent
    QByteArray refusedCommand;     // the first command the server refused ...
    QByteArray refusal;            // ... and its reply

    // Copies the next piece of the letter and moves sent past it. With 100000 bytes and room for
    // 65536 the calls return 65536, then 34464, then 0, and the 0 tells curl that the letter is
    // complete.
    static size_t onRead(char* buffer, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<SmtpTransfer*>(user);
        const qsizetype room = qsizetype(size * count);
        const qsizetype n = qMin(room, self->message.size() - self->sent);
        memcpy(buffer, self->message.constData() + self->sent, size_t(n));
        self->sent += n;
        return size_t(n);
    }
    // The conversation log of the account, when it has one.
    const SmtpAccount* account = nullptr;
    // Used by log alone; onDebug looks at lastReply for the same question, so that recording works
    // without a conversation log.
    bool challenged = false;       // the server's last reply asked for a login step

    // Curl reports the conversation here piece by piece. The replies and commands noted on the way
    // are what sendSmtp later uses to explain a failure, since curl's return code doesn't say
    // which command was refused.
    static int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user)
    {
        auto* self = static_cast<SmtpTransfer*>(user);
        if (type == CURLINFO_HEADER_IN) {
            self->serverSpoke = true;
            self->lastReply = QByteArray(data, qsizetype(size)).trimmed();
            // The first 4xx or 5xx reply is kept together with the command before it. Commands
            // sent later, such as QUIT, change lastCommand and lastReply but leave this pair
            // alone.
            if (self->refusal.isEmpty() && (self->lastReply.startsWith('4') || self->lastReply.startsWith('5'))) {
                self->refusal = self->lastReply;
                self->refusedCommand = self->lastCommand;
            }
        } else if (type == CURLINFO_HEADER_OUT) {
            // What a refusal names: the envelope commands whole, of the
            // others (the login's among them) the verb alone.
            const QByteArray command = QByteArray(data, qsizetype(size)).trimmed();
            const QByteArray upper = command.toUpper();
            // After a 334 reply the client's line is login data and has no verb, so a mask is
            // stored instead. "AUTH PLAIN abc" is kept as "AUTH", while "RCPT TO:<a@b>" stays
            // whole because sendSmtp takes the address out of it.
            self->lastCommand = upper.startsWith("MAIL FROM") || upper.startsWith("RCPT TO")
                                    ? command
                                    : self->lastReply.startsWith("334") ? QByteArray("****") : command.split(' ').value(0);
            // A client command that follows STARTTLS sets tlsUp. If the transfer ends with
            // startTlsSent alone, sendSmtp reports that the secured connection failed.
            if (QByteArray(data, qsizetype(size)).trimmed().toUpper() == "STARTTLS")
                self->startTlsSent = true;
            else if (self->startTlsSent)
                self->tlsUp = true;
        }
        if (self->account && self->account->conversationLog)
            self->log(type, QByteArray(data, qsizetype(size)));
        // Curl requires a debug callback to return 0.
        return 0;
    }

    // One piece of the conversation, line by line; what the client sends to
    // log in is masked.
    void log(curl_infotype type, const QByteArray& bytes)
    {
        const char* prefix = type == CURLINFO_HEADER_IN ? "< " : type == CURLINFO_HEADER_OUT ? "> " : type == CURLINFO_TEXT ? "* " : nullptr;
        if (!prefix)
            return;   // the letter and the raw TLS records
        // A piece may hold several lines; each gets its own prefix and its own masking, and blank
        // ones are dropped.
        for (QByteArray line : bytes.split('\n')) {
            line = line.trimmed();
            if (line.isEmpty())
                continue;
            if (type == CURLINFO_HEADER_OUT) {
                // The mechanism stays readable and what follows it is hidden: "AUTH PLAIN abc"
                // becomes "AUTH PLAIN ****", while "AUTH LOGIN" has no third word and is logged as
                // it is.
                if (line.toUpper().startsWith("AUTH ")) {
                    const QList<QByteArray> words = line.split(' ');
                    line = words.value(0) + ' ' + words.value(1) + (words.size() > 2 ? " ****" : "");
                } else if (challenged) {
                    line = "****";
                }
            }
            // Each server line sets this anew, so masking ends with the first reply that isn't a
            // 334.
            if (type == CURLINFO_HEADER_IN)
                challenged = line.startsWith("334");
            QString text = QString::fromUtf8(line);
            // Catches the password where it appears in plain form in any other line. The check for
            // empty is needed because QString::replace with an empty search text would insert the
            // mask around every character.
            if (!account->password.isEmpty())
                text.replace(account->password, QStringLiteral("****"));
            account->conversationLog(QString::fromLatin1(prefix) + text);
        }
    }
};

// Runs f on the application's thread and returns when f has finished, so a worker that opens a
// modal window waits until it is closed. On the main thread itself f is called directly, because a
// blocking queued call to one's own thread would deadlock; without an application object there is
// no thread to pass it to.
template <typename F>
void onMainThread(F&& f)
{
    if (!qApp || QThread::currentThread() == qApp->thread())
        f();
    else
        QMetaObject::invokeMethod(qApp, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

} // namespace

namespace {

// The enhanced status code of a reply ("5.1.1"), or empty.
QString enhancedCode(const QString& reply)
{
    // The code must directly follow the three digits and a space or hyphen: "550 5.1.1 User
    // unknown" gives "5.1.1", "550 User unknown" gives an empty string.
    static const QRegularExpression re(QStringLiteral("^\\d{3}[ -]([245]\\.\\d{1,3}\\.\\d{1,3})\\b"));
    const QRegularExpressionMatch m = re.match(reply);
    return m.hasMatch() ? m.captured(1) : QString();
}

// True when at least one of the words occurs in the reply, in any letter case and also inside a
// longer word.
bool replySays(const QString& reply, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (reply.contains(QLatin1String(w), Qt::CaseInsensitive))
            return true;
    return false;
}

// The address of a "MAIL FROM:<a>" or "RCPT TO:<a>" command.
QString commandAddress(const QString& command)
{
    // The brackets cut off parameters: "MAIL FROM:<a@b> SIZE=120" gives "a@b". Without a bracket
    // pair, everything after the first colon is taken.
    const qsizetype open = command.indexOf(QLatin1Char('<'));
    const qsizetype close = command.lastIndexOf(QLatin1Char('>'));
    return open >= 0 && close > open ? command.mid(open + 1, close - open - 1) : command.section(QLatin1Char(':'), 1).trimmed();
}

} // namespace

// The tests run from the specific cause to the general one and the first match wins, so moving one
// changes which sentence a reply gets.
QString SmtpResult::userText() const
{
    // Comes before the switch because sendSmtp returns from this case without setting an outcome.
    if (!unsafeAddress.isEmpty())
        return (unsafeSender ? QStringLiteral("Адрес отправителя «%1» содержит перевод строки или нулевой символ. "
                                              "Письмо не отправлено; исправьте адрес отправителя в настройках.")
                             : QStringLiteral("Адрес получателя «%1» содержит перевод строки или нулевой символ. "
                                              "Письмо не отправлено; исправьте этот адрес."))
            .arg(visibleLineBreaks(unsafeAddress));
    switch (outcome) {
    case SmtpOutcome::Sent:
        return QString();
    case SmtpOutcome::ConnectFailed:
        return timedOut ? QStringLiteral("SMTP-сервер не ответил за отведённое время. Проверьте адрес и порт "
                                         "сервера или увеличьте время ожидания.")
                        : QStringLiteral("Не удалось соединиться с SMTP-сервером. Проверьте адрес и порт сервера "
                                         "и доступ к сети.");
    case SmtpOutcome::ClosedByServer:
        return QStringLiteral("SMTP-сервер разорвал соединение. Проверьте порт сервера и настройку "
                              "защищённого соединения (SSL).");
    case SmtpOutcome::SendFailed:
        break;
    }
    const QString enhanced = enhancedCode(reply);
    const QString command = refusedCommand.toUpper();
    if (tlsFailed)
        return QStringLiteral("Не удалось установить защищённое соединение (SSL) с SMTP-сервером. Проверьте, "
                              "поддерживает ли сервер защищённое соединение на этом порту.");
    // Must precede the test for 530: "530 Must issue a STARTTLS command first" asks for
    // encryption, and the next test would send the user to the name and password instead.
    if (replyCode >= 500 && replySays(reply, {"STARTTLS"}))
        return QStringLiteral("SMTP-сервер принимает письма только по защищённому соединению (SSL). Включите его "
                              "в настройках.");
    if (replyCode == 530)
        return QStringLiteral("SMTP-сервер требует входа по имени пользователя и паролю. Укажите их в настройках.");
    if (loginRefused || replyCode == 535 || replyCode == 534 || replyCode == 538)
        return QStringLiteral("SMTP-сервер не принял имя пользователя или пароль. Проверьте их в настройках.");
    // The server had already spoken here; a timeout before its first reply is a ConnectFailed and
    // was answered in the switch.
    if (timedOut)
        return QStringLiteral("SMTP-сервер не ответил за отведённое время. Попробуйте позже или увеличьте "
                              "время ожидания.");
    if (noRecipients)
        return QStringLiteral("Не указан ни один получатель.");
    if (replyCode == 421)
        return QStringLiteral("SMTP-сервер прервал соединение: сейчас он не обслуживает. Письмо не отправлено; "
                              "попробуйте позже.");
    // 552 is also used for a full mailbox, so "552 5.2.2 Mailbox full" is left out while "552
    // Message size exceeds limit" counts. A reply that mentions a line is kept from the word test,
    // so "500 Line too large" isn't blamed on the attachments.
    const bool tooBig = enhanced == QLatin1String("5.3.4") || enhanced == QLatin1String("5.2.3")
                        || (replyCode == 552 && enhanced != QLatin1String("5.2.2"))
                        || (replyCode >= 400 && !replySays(reply, {"line"}) && replySays(reply, {"size", "too big", "too large"}));
    if (tooBig)
        return QStringLiteral("SMTP-сервер не принял письмо: оно больше, чем сервер разрешает. Уменьшите вложения "
                              "или отправьте их отдельными письмами.");
    if (!refusedRecipient.isEmpty()) {
        // An enhanced code outweighs the wording: "550 5.7.1 User unknown" is not taken as an
        // unknown address. Without such a code both the number and the wording must fit, as in
        // "550 No such user".
        const bool unknown = enhanced.startsWith(QLatin1String("5.1."))
                             || (enhanced.isEmpty() && (replyCode == 550 || replyCode == 551 || replyCode == 553)
                                 && replySays(reply, {"unknown", "no such", "not exist", "n't exist", "not found",
                                                      "invalid mailbox", "unavailable"}));
        if (unknown)
            return QStringLiteral("На почтовом сервере нет ящика %1: адрес неизвестен. Проверьте этот адрес.")
                .arg(refusedRecipient);
        if (!permanent())
            return QStringLiteral("SMTP-сервер временно не принимает письма для получателя %1. Попробуйте позже.")
                .arg(refusedRecipient);
        return QStringLiteral("SMTP-сервер отказался принять письмо для получателя %1. Проверьте этот адрес.")
            .arg(refusedRecipient);
    }
    // Reached when the sender's address was refused for a reason that none of the tests above
    // recognised.
    if (command.startsWith(QLatin1String("MAIL FROM")))
        return QStringLiteral("SMTP-сервер не принял адрес отправителя %1. Проверьте адрес отправителя в настройках.")
            .arg(commandAddress(refusedCommand));
    if (lineTooLong)
        return QStringLiteral("SMTP-сервер не принял письмо: в нём слишком длинная строка.");
    if (connectionLost)
        return QStringLiteral("Соединение с SMTP-сервером прервалось во время отправки. Письмо не отправлено; "
                              "попробуйте ещё раз.");
    // replyCode stays 0 when no refusal was recorded.
    if (replyCode != 0)
        return QStringLiteral("SMTP-сервер не принял письмо. Ответ сервера: %1").arg(reply);
    // No reply to translate: what the library saw, under a sentence of ours.
    return QStringLiteral("Письмо не отправлено: обмен с SMTP-сервером не удался (%1).")
        .arg(error.section(QStringLiteral("\r\n"), 0, 0));
}

// A zero character counts as well: sendSmtp passes the addresses to curl as zero-terminated
// strings, which would end there.
bool breaksProtocolLine(const QString& text)
{
    for (const QChar c : text)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            return true;
    return false;
}

// Replaces each such character by a visible two-character escape, so the address stays on one line
// in the log and in the message.
QString visibleLineBreaks(const QString& text)
{
    QString out = text;
    return out.replace(QLatin1Char('\r'), QLatin1String("\\r"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QChar(0), QLatin1String("\\0"));
}

// Expects a line as SmtpTransfer::log writes it, with its "* ", "> " or "< " prefix. An empty
// result means that the line marks no step worth showing.
QString smtpStepText(const QString& logLine)
{
    const QString line = logLine.trimmed();
    if (line.startsWith(QLatin1String("* Connected to")))
        return QStringLiteral("Соединение с сервером установлено.");
    if (line.compare(QLatin1String("> STARTTLS"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Переход на защищённое соединение (SSL)…");
    if (line.startsWith(QLatin1String("> AUTH"), Qt::CaseInsensitive))
        return QStringLiteral("Вход на сервер…");
    if (line.startsWith(QLatin1String("< 235")))
        return QStringLiteral("Сервер принял имя пользователя и пароль.");
    if (line.startsWith(QLatin1String("> MAIL FROM"), Qt::CaseInsensitive))
        return QStringLiteral("Передача письма…");
    return QString();
}

// A missing, zero or negative timeout leaves connectTimeoutSec as it was, whereas caFile is
// overwritten on each call.
void SmtpAccount::readRegistry()
{
    Registry reg(QStringLiteral("Mail"));
    bool ok = false;
    const int v = reg.readInteger(QStringLiteral("SmtpConnectTimeoutSec"), &ok);
    if (ok && v > 0)
        connectTimeoutSec = v;
    caFile = reg.readString(QStringLiteral("SmtpCaFile"));
}

// Blocks until the transfer has ended and reports failure through the result. The account's
// conversationLog is called on this same thread during the transfer, and account has to stay alive
// until the return because the callbacks hold a pointer to it.
SmtpResult sendSmtp(const SmtpAccount& account, const QString& from, const QStringList& recipients,
                    const QByteArray& message)
{
    SmtpResult result;
    // A line break in an address would go onto the connection as commands
    // of its own: such a letter is not sent at all.
    if (breaksProtocolLine(from)) {
        result.unsafeAddress = from;
        result.unsafeSender = true;
    }
    // Only the first bad address is reported, and a bad sender goes before the recipients.
    for (const QString& r : recipients)
        if (result.unsafeAddress.isEmpty() && breaksProtocolLine(r))
            result.unsafeAddress = r;
    if (!result.unsafeAddress.isEmpty()) {
        result.error = QStringLiteral("address with a line break refused: ") + visibleLineBreaks(result.unsafeAddress);
        qCInfo(lcSmtp) << "SMTP not sent:" << result.error;
        return result;
    }
    if (recipients.isEmpty()) {
        result.error = QStringLiteral("Не указан ни один получатель.");
        result.noRecipients = true;
        return result;
    }
    // Curl's global setup must happen once in the process; call_once makes a second thread wait
    // until it is done.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = QStringLiteral("curl_easy_init failed");
        return result;
    }
    SmtpTransfer transfer;
    transfer.message = message;
    transfer.account = &account;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray url = QStringLiteral("smtp://%1:%2").arg(account.host.trimmed()).arg(account.port).toUtf8();
    const QByteArray mailFrom = "<" + from.trimmed().toUtf8() + ">";
    const QByteArray user = account.userName.toUtf8();
    const QByteArray password = account.password.toUtf8();
    const QByteArray ca = account.caFile.toUtf8();
    curl_slist* rcpt = nullptr;
    for (const QString& r : recipients)
        rcpt = curl_slist_append(rcpt, ("<" + r.toUtf8() + ">").constData());

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // Limits the handle to SMTP, whatever the URL built from the host setting looks like.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, mailFrom.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size()));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &SmtpTransfer::onRead);
    curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
    // Without a user name no login data is given to curl; a name of blanks counts as none.
    if (!account.userName.trimmed().isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    // ALL fails the transfer if the connection can't be secured, TRY goes on in plain text when
    // the server offers no STARTTLS, and NONE doesn't ask for it. requireTls wins over tryTls.
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     long(account.requireTls ? CURLUSESSL_ALL : account.tryTls ? CURLUSESSL_TRY : CURLUSESSL_NONE));
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    // The certificate must lead to a known authority, and the line below also requires it to match
    // the host name.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // CAINFO takes the place of curl's default bundle; the directory keeps the system's
    // certificates in use beside the account's own file.
    if (!account.caFile.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
        curl_easy_setopt(curl, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(account.connectTimeoutSec));
    // Every wait for the server: a reply, or the letter's bytes moving.
    const long readTimeout = long(qMax(1, account.readTimeoutSec));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, readTimeout);
    // Less than 1 byte per second for readTimeout seconds ends the transfer with
    // CURLE_OPERATION_TIMEDOUT. The time is at least 1, since 0 would turn this check off.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, readTimeout);
    // Keeps curl from using signals for its timeouts, which matters because this runs on worker
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &SmtpTransfer::onDebug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &transfer);
    // Curl calls the debug function only in verbose mode. It has to stay on even without a
    // conversation log, because the failure analysis below depends on what onDebug records.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);

    const CURLcode rc = curl_easy_perform(curl);
    // Curl keeps only a pointer to the recipient list, so the list can't be freed before the
    // transfer is over.
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);

    // A refusal recorded along the way is ignored if the transfer succeeded in the end.
    if (rc == CURLE_OK) {
        result.outcome = SmtpOutcome::Sent;
        return result;
    }
    // The buffer holds the more detailed text but may be empty, in which case curl's general text
    // for the code is used. Server text is appended after a line break, so userText can show the
    // first line alone.
    QString text = QString::fromUtf8(*errorBuffer ? errorBuffer : curl_easy_strerror(rc));
    if (!transfer.lastReply.isEmpty() && transfer.serverSpoke)
        text += QStringLiteral("\r\n") + QString::fromUtf8(transfer.lastReply);
    result.error = text;
    result.loginRefused = rc == CURLE_LOGIN_DENIED;
    result.timedOut = rc == CURLE_OPERATION_TIMEDOUT;
    // Covers both curl's own report and a handshake that broke off after STARTTLS, which can come
    // back under a different code.
    result.tlsFailed = rc == CURLE_USE_SSL_FAILED || (transfer.startTlsSent && !transfer.tlsUp);
    const bool errorReply = !transfer.refusal.isEmpty();
    if (errorReply && transfer.refusedCommand.toUpper().startsWith("RCPT TO:")) {
        // "RCPT TO:" has 8 characters, so "RCPT TO:<a@b>" leaves "<a@b>" and, without the
        // brackets, "a@b".
        QByteArray address = transfer.refusedCommand.mid(8).trimmed();
        if (address.startsWith('<') && address.endsWith('>'))
            address = address.mid(1, address.size() - 2);
        result.refusedRecipient = QString::fromUtf8(address);
    }
    result.lineTooLong = errorReply && transfer.refusal.toLower().contains("line too long");
    if (errorReply) {
        // simplified() turns line breaks into spaces and puts the code at the start: "550 5.1.1
        // Unknown" gives replyCode 550.
        result.reply = QString::fromUtf8(transfer.refusal).simplified();
        result.replyCode = result.reply.left(3).toInt();
        result.refusedCommand = QString::fromUtf8(transfer.refusedCommand);
        text += QStringLiteral("\r\nrefused: ") + result.refusedCommand + QStringLiteral(" -> ") + result.reply;
        result.error = text;
    }
    // A recorded refusal explains the failure better than the broken connection that may follow
    // it, so it rules this flag out.
    result.connectionLost = transfer.serverSpoke && !errorReply
                            && (rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR || rc == CURLE_GOT_NOTHING
                                || rc == CURLE_PARTIAL_FILE);
    // Whether the server ever spoke separates the outcomes: a timeout before its greeting counts
    // as no connection, other failures before it as closed by the server, and anything after it as
    // a failed sending.
    if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST
        || (rc == CURLE_OPERATION_TIMEDOUT && !transfer.serverSpoke))
        result.outcome = SmtpOutcome::ConnectFailed;
    else if (!transfer.serverSpoke)
        result.outcome = SmtpOutcome::ClosedByServer;
    else
        result.outcome = SmtpOutcome::SendFailed;
    qCInfo(lcSmtp) << "SMTP" << url << "failed:" << text;
    return result;
}

void showMessageFromWorker(const QString& text)
{
    onMainThread([text] { shared::showMessage(text); });
}

// The window is modal, so the calling worker stands still until the user closes it.
void showWarningFromWorker(const QString& text)
{
    onMainThread([text] { SendingWarningDialog::run(text); });
}

} // namespace mail

// ---- The warning window.

SendingWarningDialog::SendingWarningDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmDialogTheread"));
    setWindowTitle(QStringLiteral("Предупреждение"));
    setFont(QFont(QStringLiteral("Verdana")));
    resize(413, 173);
    auto* layout = new QVBoxLayout(this);
    memo = new QPlainTextEdit(this);
    memo->setObjectName(QStringLiteral("Memo"));
    memo->setReadOnly(true);
    layout->addWidget(memo, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    okButton = new QPushButton(QStringLiteral("Ок"), this);
    okButton->setObjectName(QStringLiteral("Button1"));
    bottom->addWidget(okButton);
    layout->addLayout(bottom);
    // The button only has to end exec(); run ignores the dialog's result.
    connect(okButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Returns when the window is closed. It creates a widget and so must run on the main thread;
// workers go through showWarningFromWorker.
void SendingWarningDialog::run(const QString& text)
{
    SendingWarningDialog window;
    window.memo->setPlainText(text);
    window.exec();
}

// ---- The single-letter sender.

SmtpLetterSender::SmtpLetterSender(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("DMSentSmtp"));
}

SmtpLetterSender::~SmtpLetterSender()
{
    m_queue.clear();
    // The worker uses this object in runJob and posts its completion to it, so the thread must end
    // first. A completion still queued is dropped by Qt along with its receiver, which is why the
    // thread is deleted here as well.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

// Refreshes the sender's fields and m_account from the user's row. Without a row it tells the
// user, returns false and leaves those fields as they were.
bool SmtpLetterSender::loadSmtpSettings()
{
    db::Query q(session::connection(), QStringLiteral("exec SELECT_SENDING :@id_user"));
    q.bind(QStringLiteral("id_user"), currentUserId).open();
    if (q.isEmpty()) {
        shared::showMessage(QStringLiteral("Внесите SMTP-настройки в рассылки."));
        return false;
    }
    senderName = q.fieldByName(QStringLiteral("NameMail")).toString();
    senderAddress = q.fieldByName(QStringLiteral("PostMail")).toString();
    saveSignatureImages(false);
    m_account.host = q.fieldByName(QStringLiteral("IP_POSTSERVER")).toString().trimmed();
    bool ok = false;
    const int port = q.fieldByName(QStringLiteral("PORT")).toString().trimmed().toInt(&ok);
    // Text that isn't a whole number leaves the port m_account already had.
    if (ok)
        m_account.port = port;
    const QString user = q.fieldByName(QStringLiteral("UserName")).toString();
    // m_account is reused from letter to letter, so the other branch has to clear the login of an
    // earlier load.
    if (!user.trimmed().isEmpty()) {
        m_account.userName = user;
        m_account.password = shared::decodeMailPassword(q.fieldByName(QStringLiteral("Password")).toString());
    } else {
        m_account.userName.clear();
        m_account.password.clear();
    }
    m_account.requireTls = q.fieldByName(QStringLiteral("bitAutent")).toInt() != 0;
    // With both flags equal, sendSmtp chooses between ALL and NONE for these letters; TRY doesn't
    // occur.
    m_account.tryTls = m_account.requireTls;  // without the TLS box the letter goes plain
    m_account.readRegistry();
    return true;
}

// Returns before the letter is sent; letterDone reports the end. The job holds copies of the
// settings, so a later reload doesn't alter letters already waiting.
void SmtpLetterSender::sendLetter(const QString& to, const QString& subject, const QString& body)
{
    if (!loadSmtpSettings())
        return;
    m_queue.append(Job{m_account, senderName, senderAddress, to, subject, body});
    // While a thread exists, its completion will take the letter from the queue.
    if (!m_thread)
        startNext();
}

void SmtpLetterSender::startNext()
{
    if (m_queue.isEmpty())
        return;
    // The job is taken out here and captured by value, so the worker doesn't touch m_queue.
    const Job job = m_queue.takeFirst();
    m_thread = QThread::create([this, job] {
        const bool sent = runJob(job);
        // Queued to this object's thread, since a thread can't wait for itself or delete itself.
        // wait() is short because posting this call is the last thing the worker does.
        QMetaObject::invokeMethod(this, [this, sent] {
            if (m_thread) {
                m_thread->wait();
                delete m_thread;
                m_thread = nullptr;
            }
            emit letterDone(sent);
            startNext();
        }, Qt::QueuedConnection);
    });
    m_thread->start();
}

// Runs on the worker and works from job alone, without reading members that the other thread may
// change. The result is true only for a letter that was sent.
bool SmtpLetterSender::runJob(const Job& job)
{
    // An exception leaving the thread's function would end the program, so errors from building or
    // sending the letter become a warning and a false result.
    try {
        mail::OutgoingLetter letter;
        letter.subject = job.subject;
        letter.from = job.postMail;
        letter.displayName = job.nameMail;
        letter.recipients = mail::splitRecipients(job.to);
        letter.messageId = mail::newMessageId(job.postMail);
        letter.html = job.body;
        const mail::BuiltLetter built = mail::buildLetter(letter);
        const mail::SmtpResult r = mail::sendSmtp(job.account, job.postMail, letter.recipients, built.message);
        switch (r.outcome) {
        case mail::SmtpOutcome::Sent:
            mail::showMessageFromWorker(QStringLiteral("Сообщение отправлено."));
            return true;
        case mail::SmtpOutcome::ConnectFailed:
            mail::showMessageFromWorker(QStringLiteral("Не могу соединиться с SMTP-сервером."));
            return false;
        case mail::SmtpOutcome::ClosedByServer:
            // The two windows appear one after the other, as each call returns only when its
            // window is done.
            mail::showWarningFromWorker(QStringLiteral("Соединение принудительно разорвано со стороны сервера."));
            mail::showMessageFromWorker(QStringLiteral("Не могу соединиться с SMTP-сервером."));
            return false;
        case mail::SmtpOutcome::SendFailed:
            mail::showWarningFromWorker(r.userText());
            return false;
        }
    } catch (const std::exception& e) {
        mail::showWarningFromWorker(shared::errorText(e));
    }
    return false;
}
