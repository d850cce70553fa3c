/*
 * Talks to a POP3 server: libcurl makes the connection and logs in, and from then on the commands
 * and their answers are written and read here over the open connection. Received bytes gather in
 * one buffer, from which the answers are cut line by line in the order the commands were sent. A
 * session runs from connect() through listing and fetching to quit(), and listTotal() should come
 * before the fetching, as its sizes set how long a letter's line may be. A failure inside a
 * command marks the session broken, and a broken session ends without QUIT, so its deletions are
 * not confirmed.
 */
#include "mail/Pop3Client.h"

#include "platform/registry/Registry.h"

#include <QHash>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <QList>
#include <utility>
#include <curl/curl.h>
#include <mutex>

namespace mail {

// A time-out that is missing, unreadable, zero or negative leaves the default of Pop3Settings in
// place.
Pop3Settings Pop3Settings::fromRegistry()
{
    Registry reg(QStringLiteral("Mail"));
    Pop3Settings s;
    bool ok = false;
    int v = reg.readInteger(QStringLiteral("Pop3ConnectTimeoutSec"), &ok);
    if (ok && v > 0)
        s.connectTimeoutSec = v;
    v = reg.readInteger(QStringLiteral("Pop3ReadTimeoutSec"), &ok);
    if (ok && v > 0)
        s.readTimeoutSec = v;
    s.caFile = reg.readString(QStringLiteral("Pop3CaFile"));
    return s;
}

// The server's or system's own words are added for a refused command and for the unnamed causes;
// the other texts stand alone.
QString Pop3Error::userText() const
{
    switch (cause) {
    case Pop3Failure::ConnectFailed:
        return QStringLiteral("Не удалось соединиться с POP3-сервером. Проверьте адрес и порт сервера и доступ к сети.");
    case Pop3Failure::LoginRefused:
        return QStringLiteral("POP3-сервер не принял имя пользователя или пароль. Проверьте их в настройках почты.");
    case Pop3Failure::ConnectionLost:
        return QStringLiteral("Соединение с POP3-сервером прервано во время приёма писем.");
    case Pop3Failure::TimedOut:
        return QStringLiteral("POP3-сервер не ответил за отведённое время.");
    case Pop3Failure::LineTooLong:
        return QStringLiteral("POP3-сервер прислал строку длиннее допустимого; письмо не принято.");
    case Pop3Failure::ServerRefused:
        return QStringLiteral("POP3-сервер отказал в выполнении команды: ") + message;
    case Pop3Failure::Other:
        break;
    }
    return QStringLiteral("Ошибка приёма почты: ") + message;
}

// The state of one session. libcurl holds the address of this object and of errorBuffer, so both
// must stay in place until the handle is cleaned up.
struct Pop3Client::Impl {
    Pop3Settings settings;
    CURL* curl = nullptr;
    // Owned by the libcurl handle; it is used here for waiting and for shutting the connection,
    // not for reading or writing.
    curl_socket_t socket = CURL_SOCKET_BAD;
    QByteArray lastResponse;     // the server's last answer line
    bool connected = false;
    bool pipelining = false;     // the server takes several commands at once
    bool broken = false;         // a command failed: the session is not to be trusted
    // Filled by listTotal(); a number that is not in it counts as size 0.
    QHash<int, qint64> listedSizes;   // message number -> size, from LIST
    QByteArray input;            // received, not yet read
    // Bytes of `input` before this position have been handed out; receive() drops them and sets it
    // back to 0.
    qsizetype inputPos = 0;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // Keeps the server's last line during the login, where libcurl reads the answers itself. The
    // data has no closing zero, so the size must be used.
    static int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user)
    {
        if (type == CURLINFO_HEADER_IN)
            static_cast<Impl*>(user)->lastResponse = QByteArray(data, qsizetype(size)).trimmed();
        return 0;
    }

    // Connecting and logging in are libcurl's; the connection stays open
    // for the commands.
    void login()
    {
        // libcurl may leave the buffer untouched on an error, so an old text must not remain; when
        // it stays empty, the general text for the code is used.
        errorBuffer[0] = 0;
        const QByteArray url = QStringLiteral("pop3://%1:%2/").arg(settings.host).arg(settings.port).toUtf8();
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        // With this option the transfer stops once the login is done and leaves the connection
        // open for curl_easy_send() and curl_easy_recv().
        curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
        const CURLcode rc = curl_easy_perform(curl);
        if (rc != CURLE_OK) {
            QString text = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc));
            // The server's own refusal is added to the text and also helps failureOf() choose the
            // cause.
            const bool refused = lastResponse.startsWith("-ERR");
            if (refused)
                text += QStringLiteral(" (") + QString::fromUtf8(lastResponse) + QLatin1Char(')');
            throw Pop3Error(true, text, failureOf(rc, refused));
        }
        // A successful login without a usable socket counts as a failed connection, since wait()
        // could not work on it.
        if (curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD)
            throw Pop3Error(true, QStringLiteral("the connection to the server is not there after the login"),
                            Pop3Failure::ConnectFailed);
    }

    // The clear libcurl codes decide first, then a "-ERR" answer, then the vaguer codes. An odd
    // reply thus means a refused login when the server said "-ERR", and a failed connection when
    // it did not.
    static Pop3Failure failureOf(CURLcode rc, bool refused)
    {
        switch (rc) {
        case CURLE_LOGIN_DENIED:
            return Pop3Failure::LoginRefused;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
            return Pop3Failure::ConnectFailed;
        case CURLE_OPERATION_TIMEDOUT:
            return Pop3Failure::TimedOut;
        default:
            break;
        }
        if (refused)
            return Pop3Failure::LoginRefused;
        return rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR || rc == CURLE_GOT_NOTHING
                       || rc == CURLE_WEIRD_SERVER_REPLY
                   ? Pop3Failure::ConnectFailed
                   : Pop3Failure::Other;
    }

    // Waits until the connection can be read (or written); a silence longer
    // than the read time-out ends the session.
    void wait(bool forReading)
    {
        pollfd p{};
        p.fd = socket;
        p.events = forReading ? POLLIN : POLLOUT;
        for (;;) {
            // poll() takes milliseconds. The limit is on one silence and not on the whole letter:
            // a slow server that keeps sending does not run into it.
            const int n = ::poll(&p, 1, settings.readTimeoutSec * 1000);
            // An error or hang-up on the socket also ends the wait here; the next send or receive
            // then reports it.
            if (n > 0)
                return;
            if (n == 0)
                throw Pop3Error(false, QStringLiteral("the server sent nothing for %1 seconds").arg(settings.readTimeoutSec),
                                Pop3Failure::TimedOut);
            // A signal merely interrupts the wait, which starts again with the full time; any
            // other error ends the session.
            if (errno != EINTR)
                throw Pop3Error(false, QString::fromLocal8Bit(std::strerror(errno)), Pop3Failure::ConnectionLost);
        }
    }

    // Returns when the whole of `data` has been handed over, in as many pieces as the connection
    // takes.
    void send(const QByteArray& data)
    {
        qsizetype at = 0;
        while (at < data.size()) {
            size_t sent = 0;
            const CURLcode rc = curl_easy_send(curl, data.constData() + at, size_t(data.size() - at), &sent);
            // The socket does not block: this code means that nothing could be sent just now, so
            // the same rest is tried again after the wait.
            if (rc == CURLE_AGAIN) {
                wait(false);
                continue;
            }
            if (rc != CURLE_OK)
                throw Pop3Error(false, QString::fromUtf8(curl_easy_strerror(rc)), Pop3Failure::ConnectionLost);
            at += qsizetype(sent);
        }
    }

    // More of what the server sent.
    void receive()
    {
        // Moves the unread bytes to the front, which keeps the buffer from growing with the
        // session. Offsets and pointers into `input` taken before this call are no longer valid
        // after it.
        if (inputPos > 0) {
            input.remove(0, inputPos);
            inputPos = 0;
        }
        char buffer[65536];
        for (;;) {
            size_t got = 0;
            const CURLcode rc = curl_easy_recv(curl, buffer, sizeof buffer, &got);
            if (rc == CURLE_AGAIN) {
                wait(true);
                continue;
            }
            if (rc != CURLE_OK)
                throw Pop3Error(false, QString::fromUtf8(curl_easy_strerror(rc)), Pop3Failure::ConnectionLost);
            // A successful read of no bytes is how the closing of the connection shows.
            if (got == 0)
                throw Pop3Error(false, QStringLiteral("the server closed the connection"), Pop3Failure::ConnectionLost);
            input.append(buffer, qsizetype(got));
            // One piece is enough; callers look for their line end again and call once more when
            // it is not there.
            return;
        }
    }

    // One line with its line end; a line longer than `longest` ends the
    // session.
    QByteArray line(qsizetype longest)
    {
        // Where the search for the line end goes on, so that bytes already looked through are not
        // searched again after more arrive.
        qsizetype searched = inputPos;
        for (;;) {
            const qsizetype end = input.indexOf('\n', searched);
            if (end >= 0) {
                QByteArray out = input.mid(inputPos, end + 1 - inputPos);
                inputPos = end + 1;
                return out;
            }
            if (input.size() - inputPos > longest)
                throw lineTooLong(longest);
            // With 100 bytes held and reading at 60, 40 bytes have been searched. receive() moves
            // them to the front and sets the reading position to 0, so the search goes on at 40.
            searched = input.size() - inputPos;
            receive();
            searched += inputPos;   // receive() moved what was read to the front
        }
    }

    // The status line of a command's answer; "-ERR" ends the session.
    QByteArray status(const QByteArray& command)
    {
        // The answer is kept for error texts, such as the one in stat().
        lastResponse = line(maxLineLength).trimmed();
        if (!lastResponse.startsWith("+OK"))
            throw Pop3Error(false, QStringLiteral("the server refused %1 (%2)")
                                       .arg(QString::fromLatin1(command), QString::fromUtf8(lastResponse)),
                            Pop3Failure::ServerRefused);
        return lastResponse;
    }

    // The lines of a multi-line answer as the server holds them: the
    // transfer's dot-stuffing removed, the closing line left out. `expected`
    // is the size the answer is likely to have.
    QByteArray multiLine(const QByteArray& command, qsizetype longest, qsizetype expected = 0)
    {
        // A refused command has no lines after its status line, so the refusal must be thrown
        // before reading on.
        status(command);
        QByteArray out;
        // Room for the likely size saves repeated copying while a large letter grows; it is no
        // limit.
        out.reserve(expected + 2);
        for (;;) {
            qsizetype end;
            while ((end = input.indexOf('\n', inputPos)) >= 0) {
                // Points into `input` and is valid until the next receive(), so the bytes are
                // copied out before that.
                const char* line = input.constData() + inputPos;
                const qsizetype length = end + 1 - inputPos;
                if (length - 1 > longest)
                    throw lineTooLong(longest);
                // Moved on before the line is judged, so that after the closing line the buffer
                // stands at the start of the next command's answer.
                inputPos = end + 1;
                if (line[0] == '.') {
                    // The closing line is a lone dot, with "\r\n" (length 3) or a bare "\n"
                    // (length 2).
                    if (length == 2 || (length == 3 && line[1] == '\r'))
                        return out;
                    // The sender doubles a dot at the start of a line: "..abc" arrives and ".abc"
                    // is kept.
                    out.append(line + 1, length - 1);
                } else {
                    out.append(line, length);
                }
            }
            // An unfinished line is measured too, or a server that sends no line end could fill
            // the memory.
            if (input.size() - inputPos > longest)
                throw lineTooLong(longest);
            receive();
        }
    }

    static Pop3Error lineTooLong(qsizetype longest)
    {
        return Pop3Error(false, QStringLiteral("the server sent a line longer than %1 characters").arg(longest),
                         Pop3Failure::LineTooLong);
    }

    // The commands one after another, all sent at once where the server
    // allows it; `answer` reads the answer of the i-th.
    template <typename Answer>
    void commands(const QList<QByteArray>& texts, Answer answer)
    {
        // The answers come in the order of the commands, so reading them one by one matches the
        // i-th answer to the i-th text. `answer` must read its answer to the end, or the next one
        // starts in the middle.
        if (pipelining) {
            QByteArray all;
            for (const QByteArray& t : texts)
                all += t + "\r\n";
            send(all);
            for (qsizetype i = 0; i < texts.size(); ++i)
                answer(i, texts.at(i));
            return;
        }
        for (qsizetype i = 0; i < texts.size(); ++i) {
            send(texts.at(i) + "\r\n");
            answer(i, texts.at(i));
        }
    }

    // A letter may hold a line as long as the letter itself (a subject of
    // megabytes is odd but real); beyond its listed size the server is wrong.
    qsizetype longestLineOf(int n) const
    {
        // A letter listed with 5000000 bytes may hold a line of 5000002; an unlisted one gets
        // maxLineLength.
        return qMax<qsizetype>(maxLineLength, qsizetype(listedSizes.value(n, 0)) + 2);
    }

    // A command's work; a failure leaves the session broken.
    template <typename Work>
    auto guarded(Work work) -> decltype(work())
    {
        // After a failure unread parts of an answer may be left in the buffer, and a later command
        // would take them for its own. The mark is not cleared again, and quit() goes by it.
        try {
            return work();
        } catch (...) {
            broken = true;
            throw;
        }
    }

    // For the verb "TOP", the numbers 3 and 7 and the tail " 0" this gives "TOP 3 0" and "TOP 7
    // 0"; the line ends are added by commands().
    static QList<QByteArray> numbered(const QByteArray& verb, const QList<int>& numbers, const QByteArray& tail = {})
    {
        QList<QByteArray> out;
        out.reserve(numbers.size());
        for (int n : numbers)
            out << verb + ' ' + QByteArray::number(n) + tail;
        return out;
    }
};

Pop3Client::Pop3Client(const Pop3Settings& settings)
    : d(std::make_unique<Impl>())
{
    static std::once_flag once;
    // libcurl's global start must happen once before the first handle, also when two threads make
    // clients at the same time.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    d->settings = settings;
    d->curl = curl_easy_init();
    // The destructor does not run after a throw from here; `d` is a finished member and frees the
    // Impl by itself.
    if (!d->curl)
        throw Pop3Error(true, QStringLiteral("the mail transport could not be made"));
    CURL* c = d->curl;
    // libcurl copies string options, so these local arrays may end with the constructor.
    const QByteArray user = settings.userName.toUtf8();
    const QByteArray password = settings.password.toUtf8();
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.caFile.isEmpty()) {
        // The CA file adds to the system's certificates: the bundle gives
        // way to the file, the hashed folder stays.
        const QByteArray ca = settings.caFile.toUtf8();
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
        curl_easy_setopt(c, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(settings.connectTimeoutSec));
    // The connect time also limits the wait for a server answer during the login; afterwards the
    // read time-out in wait() counts.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(settings.connectTimeoutSec));
    // Keeps libcurl from using signals for its time-outs, which would disturb a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "pop3");
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &Impl::onDebug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, d.get());
    // libcurl calls the debug function only in verbose mode; with onDebug() in place nothing is
    // printed.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, d->errorBuffer);
}

// Ends a session that was not closed by quit(). An exception must not leave a destructor, so
// whatever comes is dropped.
Pop3Client::~Pop3Client()
{
    try {
        quit();
    } catch (...) {
    }
}

void Pop3Client::connect()
{
    d->guarded([this] {
        d->login();
        // Set after the login and before CAPA: from here on there is a session that quit() has to
        // close.
        d->connected = true;
        // Whether the server takes several commands at once; a server
        // without CAPA gets one command at a time.
        d->send("CAPA\r\n");
        // Read without status(), because a refusal is an ordinary answer here and must not end the
        // session.
        d->lastResponse = d->line(maxLineLength).trimmed();
        if (!d->lastResponse.startsWith("+OK"))
            return;
        // The list is read to its closing dot even after PIPELINING was found; lines left over
        // would be taken for the next command's answer.
        for (;;) {
            const QByteArray l = d->line(maxLineLength).trimmed();
            if (l == ".")
                break;
            if (l.toUpper() == "PIPELINING")
                d->pipelining = true;
        }
    });
}

qint64 Pop3Client::listTotal()
{
    return d->guarded([this] {
        d->send("LIST\r\n");
        const QByteArray body = d->multiLine("LIST", maxLineLength);
        qint64 total = 0;
        // A fresh listing replaces the old sizes, so numbers from an earlier one do not linger.
        d->listedSizes.clear();
        for (const QByteArray& line : body.split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            // The text after the last line end is empty and has no two parts, so it is passed
            // over. "1 1200" and "2 800" give a total of 2000.
            if (parts.size() >= 2) {
                d->listedSizes.insert(parts.at(0).toInt(), parts.at(1).toLongLong());
                total += parts.at(1).toLongLong();
            }
        }
        return total;
    });
}

int Pop3Client::stat()
{
    return d->guarded([this] {
        d->send("STAT\r\n");
        // "+OK 2 2000" splits into three parts, and the second is the number of letters.
        const QList<QByteArray> parts = d->status("STAT").simplified().split(' ');
        bool ok = false;
        const int n = parts.size() >= 2 ? parts.at(1).toInt(&ok) : 0;
        // An answer without a readable number is an error and not an empty mailbox; `ok` stays
        // false as well when the second part is missing.
        if (!ok)
            throw Pop3Error(false, QStringLiteral("unexpected STAT answer: ") + QString::fromUtf8(d->lastResponse));
        return n;
    });
}

// Asks for 0 lines of the body, which leaves the header block of each letter. The results are in
// the order of `numbers`.
QList<QByteArray> Pop3Client::top(const QList<int>& numbers)
{
    return d->guarded([&] {
        QList<QByteArray> out;
        d->commands(Impl::numbered("TOP", numbers, " 0"), [&](qsizetype i, const QByteArray& command) {
            out << d->multiLine(command, d->longestLineOf(numbers.at(i)));
        });
        return out;
    });
}

QList<QByteArray> Pop3Client::retr(const QList<int>& numbers)
{
    return d->guarded([&] {
        QList<QByteArray> out;
        d->commands(Impl::numbered("RETR", numbers), [&](qsizetype i, const QByteArray& command) {
            // The listed size is used twice: as the limit for one line and as the room reserved
            // for the letter.
            out << d->multiLine(command, d->longestLineOf(numbers.at(i)), qsizetype(d->listedSizes.value(numbers.at(i))));
        });
        return out;
    });
}

// The server just marks the letters here; they go when quit() has sent QUIT, so a session that
// breaks before that leaves them in the mailbox.
void Pop3Client::dele(const QList<int>& numbers)
{
    d->guarded([&] {
        d->commands(Impl::numbered("DELE", numbers), [&](qsizetype, const QByteArray& command) { d->status(command); });
    });
}

void Pop3Client::quit()
{
    // A second call finds no handle and does nothing, so the destructor may follow an explicit
    // quit().
    if (!d || !d->curl)
        return;
    // QUIT makes the session's deletions take effect; a broken session gets
    // none, and its failure to answer is not waited for.
    if (d->connected && !d->broken) {
        try {
            d->send("QUIT\r\n");
            // The answer is waited for before the connection is shut, as the server carries out
            // the deletions on QUIT. A failure here is dropped and the closing goes on.
            d->status("QUIT");
        } catch (const Pop3Error&) {
        }
    }
    d->connected = false;
    // The connection is shut before the handle ends, so that libcurl's own
    // goodbye finds it closed instead of waiting for an answer.
    if (d->socket != CURL_SOCKET_BAD)
        ::shutdown(d->socket, SHUT_RDWR);
    curl_easy_cleanup(d->curl);
    // The null handle is what tells a later call that the session has been closed.
    d->curl = nullptr;
}

} // namespace mail
