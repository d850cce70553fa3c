#include "mail/Pop3Client.h"

#include "platform/registry/Registry.h"

#include <QHash>
#include <QList>
#include <limits>
#include <utility>
#include <curl/curl.h>
#include <mutex>

namespace mail {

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

struct Pop3Client::Impl {
    Pop3Settings settings;
    CURL* curl = nullptr;
    QByteArray body;
    QByteArray lastResponse;     // the server's last answer line
    qsizetype lineLength = 0;
    qsizetype maxLine = MaxLineLength;
    bool lineTooLong = false;
    bool connected = false;
    QHash<int, qint64> listedSizes;   // message number -> size, from LIST
    char errorBuffer[CURL_ERROR_SIZE] = {};

    static size_t onData(char* ptr, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        const size_t n = size * count;
        for (size_t i = 0; i < n; ++i) {
            if (ptr[i] == '\n') {
                self->lineLength = 0;
            } else if (++self->lineLength > self->maxLine) {
                self->lineTooLong = true;
                return 0;
            }
        }
        self->body.append(ptr, qsizetype(n));
        return n;
    }

    static int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user)
    {
        if (type == CURLINFO_HEADER_IN)
            static_cast<Impl*>(user)->lastResponse = QByteArray(data, qsizetype(size)).trimmed();
        return 0;
    }

    // One command: `path` after the server address ("" or the message
    // number), `custom` the command when it is not LIST/RETR.
    void perform(const QString& path, const QByteArray& custom, bool noBody, bool duringLogin = false,
                 qsizetype longestLine = MaxLineLength)
    {
        body.clear();
        lastResponse.clear();
        lineLength = 0;
        maxLine = longestLine;
        lineTooLong = false;
        errorBuffer[0] = 0;
        const QByteArray url = QStringLiteral("pop3://%1:%2/%3").arg(settings.host).arg(settings.port).arg(path).toUtf8();
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, custom.isEmpty() ? nullptr : custom.constData());
        curl_easy_setopt(curl, CURLOPT_NOBODY, noBody ? 1L : 0L);
        const CURLcode rc = curl_easy_perform(curl);
        if (rc == CURLE_OK) {
            // One session from login to QUIT: a command that needed a new
            // connection means the server dropped the old one (and with it
            // the session's deletions).
            long connects = 0;
            curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
            if (connects > 0 && !duringLogin)
                throw Pop3Error(false, QStringLiteral("the server closed the connection"), Pop3Failure::ConnectionLost);
            return;
        }
        QString text = lineTooLong ? QStringLiteral("the server sent a line longer than %1 characters").arg(maxLine)
                                   : QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc));
        const bool refused = !lastResponse.isEmpty() && lastResponse.startsWith("-ERR");
        if (refused)
            text += QStringLiteral(" (") + QString::fromUtf8(lastResponse) + QLatin1Char(')');
        throw Pop3Error(duringLogin, text, failureOf(rc, duringLogin, refused));
    }

    Pop3Failure failureOf(CURLcode rc, bool duringLogin, bool refused) const
    {
        if (lineTooLong)
            return Pop3Failure::LineTooLong;
        switch (rc) {
        case CURLE_LOGIN_DENIED:
            return Pop3Failure::LoginRefused;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
            return Pop3Failure::ConnectFailed;
        case CURLE_OPERATION_TIMEDOUT:
            return Pop3Failure::TimedOut;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_WEIRD_SERVER_REPLY:
            if (!refused)
                return duringLogin ? Pop3Failure::ConnectFailed : Pop3Failure::ConnectionLost;
            break;
        default:
            break;
        }
        if (refused)
            return duringLogin ? Pop3Failure::LoginRefused : Pop3Failure::ServerRefused;
        return Pop3Failure::Other;
    }

    // A letter may hold a line as long as the letter itself (a subject of
    // megabytes is odd but real); beyond its listed size the server is wrong.
    qsizetype longestLineOf(int n) const
    {
        return qMax<qsizetype>(MaxLineLength, qsizetype(listedSizes.value(n, 0)) + 2);
    }
};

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

Pop3Client::Pop3Client(const Pop3Settings& settings)
    : d(std::make_unique<Impl>())
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    d->settings = settings;
    d->curl = curl_easy_init();
    if (!d->curl)
        throw Pop3Error(true, QStringLiteral("the mail transport could not be made"));
    CURL* c = d->curl;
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
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(settings.readTimeoutSec));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "pop3");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Impl::onData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, d.get());
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &Impl::onDebug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, d.get());
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, d->errorBuffer);
}

Pop3Client::~Pop3Client()
{
    quit();
}

void Pop3Client::connect()
{
    d->perform(QString(), QByteArrayLiteral("NOOP"), true, true);
    d->connected = true;
}

qint64 Pop3Client::listTotal()
{
    d->perform(QString(), QByteArray(), false);
    qint64 total = 0;
    d->listedSizes.clear();
    for (const QByteArray& line : d->body.split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 2) {
            d->listedSizes.insert(parts.at(0).toInt(), parts.at(1).toLongLong());
            total += parts.at(1).toLongLong();
        }
    }
    return total;
}

int Pop3Client::stat()
{
    d->perform(QString(), QByteArrayLiteral("STAT"), true);
    const QList<QByteArray> parts = d->lastResponse.simplified().split(' ');
    bool ok = false;
    const int n = parts.size() >= 2 && parts.at(0) == "+OK" ? parts.at(1).toInt(&ok) : 0;
    if (!ok)
        throw Pop3Error(false, QStringLiteral("unexpected STAT answer: ") + QString::fromUtf8(d->lastResponse));
    return n;
}

QByteArray Pop3Client::top(int n)
{
    d->perform(QString(), QByteArrayLiteral("TOP ") + QByteArray::number(n) + QByteArrayLiteral(" 0"), false, false,
               d->longestLineOf(n));
    return d->body;
}

QByteArray Pop3Client::retr(int n)
{
    d->perform(QString::number(n), QByteArray(), false, false, d->longestLineOf(n));
    QByteArray text = std::move(d->body);
    // A server that closes the connection in the middle of the letter ends
    // the transfer as if it were complete. A letter shorter than LIST said
    // is checked: the session must still be there.
    if (text.size() < d->listedSizes.value(n, std::numeric_limits<qint64>::max()))
        d->perform(QString(), QByteArrayLiteral("NOOP"), true);
    return text;
}

void Pop3Client::dele(int n)
{
    d->perform(QString::number(n), QByteArrayLiteral("DELE"), true);
}

void Pop3Client::quit()
{
    if (d && d->curl) {
        // Ending the handle closes the connection with QUIT.
        curl_easy_cleanup(d->curl);
        d->curl = nullptr;
    }
}

} // namespace mail
