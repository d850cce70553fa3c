/*
 * Carries local TCP connections through one libssh session, each over a forwarding channel of its
 * own. beginAccepting works on the caller's thread: it connects, checks the server's key, logs in
 * and only then opens the listening socket and starts the thread that runs forwardLoop. From there
 * that thread alone touches the session, until stopAccepting sets a flag and joins it, so teardown
 * runs in the order thread, listening socket, session. The two threads share the atomic flags and
 * the error text, which has its own mutex.
 */
#include "platform/ssh/SshTunnel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <libssh/libssh.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

Q_LOGGING_CATEGORY(lcSsh, "tarvix.ssh")

namespace ssh {

namespace {

// One accepted local connection and its forwarded channel.
struct Forward {
    // Both handles are owned, but no destructor releases them: the struct is copied into the
    // vector, and closeForward has to be called once the forward is done.
    int fd = -1;
    ssh_channel channel = nullptr;
    // Set once the local program has sent its last byte; the channel may still deliver data the
    // other way.
    bool localEof = false;
};

// Resets both handles, so a second call does nothing. A null channel is also the mark by which
// forwardLoop drops the entry from its list.
void closeForward(Forward& f)
{
    if (f.channel) {
        if (ssh_channel_is_open(f.channel))
            ssh_channel_close(f.channel);
        ssh_channel_free(f.channel);
        f.channel = nullptr;
    }
    if (f.fd >= 0) {
        ::close(f.fd);
        f.fd = -1;
    }
}

// Repeats until all bytes are taken, since send may accept fewer: of 1000 bytes it may take 600,
// and the next pass sends the remaining 400. MSG_NOSIGNAL turns a write to a closed connection
// into an error here instead of a SIGPIPE that would end the process.
bool sendAll(int fd, const char* data, int size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= int(n);
    }
    return true;
}

QString sessionError(ssh_session s)
{
    return QString::fromUtf8(ssh_get_error(s));
}

} // namespace

// Owns the libssh handle, so resetting m_session disconnects and frees it on every path. Channels
// belong to the session and must be closed first.
struct Tunnel::Session {
    ssh_session session = nullptr;
    ~Session()
    {
        if (session) {
            ssh_disconnect(session);
            ssh_free(session);
        }
    }
};

Tunnel::Tunnel(QObject* parent) : QObject(parent) {}

Tunnel::~Tunnel()
{
    stopAccepting();
    closeTunnel(1000);
}

QString Tunnel::lastErrorText() const
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_error;
}

// Called from the caller's thread and from the forwarding thread, hence the lock; it is released
// before the text is logged.
void Tunnel::fail(const QString& text)
{
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        m_error = text;
    }
    qCWarning(lcSsh).noquote() << text;
}

// The password goes out only after the host key check has passed, so these steps must keep their
// order. On failure m_session stays set, and beginAccepting resets it.
bool Tunnel::connectSession()
{
    m_session = std::make_unique<Session>();
    ssh_session s = ssh_new();
    if (!s) {
        fail(QStringLiteral("SSH: не удалось создать сессию."));
        return false;
    }
    m_session->session = s;
    const QByteArray host = sshHostname.trimmed().toUtf8();
    const QByteArray user = sshLogin.toUtf8();
    const QByteArray known = QFile::encodeName(m_knownHosts);
    // ssh_options_set reads these through untyped pointers, so the types must be exactly what
    // libssh expects: unsigned int for the port, long for the timeout.
    unsigned int port = unsigned(sshServerPort);
    long timeout = connectTimeoutSec;
    int noConfig = 0;
    ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);   // only what the settings say
    ssh_options_set(s, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(s, SSH_OPTIONS_PORT, &port);
    if (!user.isEmpty())
        ssh_options_set(s, SSH_OPTIONS_USER, user.constData());
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout);
    if (!known.isEmpty()) {
        QDir().mkpath(QFileInfo(m_knownHosts).absolutePath());
        ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, known.constData());
        // The system-wide list is pointed at the same file, so a key listed only there does not
        // count as known.
        ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, known.constData());
    }

    if (ssh_connect(s) != SSH_OK) {
        fail(QStringLiteral("SSH: нет соединения с %1:%2. %3").arg(sshHostname).arg(sshServerPort).arg(sessionError(s)));
        return false;
    }

    // The server must prove to be the one trusted before.
    const ssh_known_hosts_e state = ssh_session_is_known_server(s);
    switch (state) {
    case SSH_KNOWN_HOSTS_OK:
        break;
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN: {
        HostKeyQuestion q;
        q.host = sshHostname;
        q.port = sshServerPort;
        ssh_key key = nullptr;
        if (ssh_get_server_publickey(s, &key) == SSH_OK) {
            q.keyType = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key)));
            unsigned char* hash = nullptr;
            size_t len = 0;
            if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) == 0) {
                char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len);
                q.fingerprint = QString::fromLatin1(text);
                ssh_string_free_char(text);
                ssh_clean_pubkey_hash(&hash);
            }
            ssh_key_free(key);
        }
        // Without a confirm routine an unknown key is refused.
        if (!m_confirm || !m_confirm(q)) {
            fail(QStringLiteral("SSH: ключ сервера %1 не принят.").arg(sshHostname));
            return false;
        }
        if (ssh_session_update_known_hosts(s) != SSH_OK) {
            fail(QStringLiteral("SSH: не удалось запомнить ключ сервера. %1").arg(sessionError(s)));
            return false;
        }
        break;
    }
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
        fail(QStringLiteral("SSH: ключ сервера %1 изменился с прошлого соединения. Возможна подмена сервера; "
                            "соединение не установлено.")
                 .arg(sshHostname));
        return false;
    case SSH_KNOWN_HOSTS_ERROR:
    default:
        fail(QStringLiteral("SSH: не удалось проверить ключ сервера. %1").arg(sessionError(s)));
        return false;
    }

    const QByteArray password = sshUserPassword.toUtf8();
    // The null user name makes libssh take the one set in the options above.
    const int auth = ssh_userauth_password(s, nullptr, password.constData());
    if (auth != SSH_AUTH_SUCCESS) {
        fail(QStringLiteral("SSH: неверное имя пользователя или пароль (%1). %2").arg(sshLogin, sessionError(s)));
        return false;
    }
    return true;
}

bool Tunnel::beginAccepting(int localPort)
{
    // A repeated call starts afresh: the earlier thread, socket and session are gone before
    // m_session is replaced.
    stopAccepting();
    closeTunnel(1000);
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        m_error.clear();
    }
    if (localPort <= 0 || localPort > 65535) {
        fail(QStringLiteral("SSH: неверный локальный порт %1.").arg(localPort));
        return false;
    }
    if (!connectSession()) {
        m_session.reset();
        return false;
    }

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail(QStringLiteral("SSH: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        m_session.reset();
        return false;
    }
    // Lets the port be bound again while connections of an earlier run are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(localPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);   // never beyond this machine
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        fail(QStringLiteral("SSH: порт %1 на 127.0.0.1 занят или недоступен: %2")
                 .arg(localPort)
                 .arg(QString::fromLocal8Bit(strerror(errno))));
        ::close(fd);
        m_session.reset();
        return false;
    }
    m_listenFd = fd;
    m_localPort = localPort;
    // stopAccepting leaves m_stop set, so it is cleared before the thread starts. m_accepting is
    // also set first: a loop that ended at once would otherwise have its false overwritten.
    m_stop = false;
    m_accepting = true;
    m_thread = std::thread([this] { forwardLoop(); });
    return true;
}

bool Tunnel::stopAccepting()
{
    m_stop = true;
    // The loop can end by itself, leaving the thread still joinable and the socket open, so
    // neither step depends on m_accepting. The socket is closed after the join because the loop
    // polls it.
    if (m_thread.joinable())
        m_thread.join();
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
    }
    m_accepting = false;
    return true;
}

bool Tunnel::closeTunnel(int maxWaitMs)
{
    Q_UNUSED(maxWaitMs);   // the forwarding thread has already ended
    stopAccepting();
    m_session.reset();
    return true;
}

// The forwarding thread: the only user of the SSH session while accepting.
void Tunnel::forwardLoop()
{
    ssh_session s = m_session->session;
    std::vector<Forward> forwards;
    std::vector<char> buffer(32 * 1024);

    while (!m_stop) {
        std::vector<pollfd> fds;
        fds.push_back({m_listenFd, POLLIN, 0});
        fds.push_back({ssh_get_fd(s), POLLIN, 0});
        // Forward i sits at fds[i + 2], so the third one is fds[4]. Poll ignores a descriptor of
        // -1, which keeps a finished local side from waking the loop constantly.
        for (const Forward& f : forwards)
            fds.push_back({f.localEof ? -1 : f.fd, POLLIN, 0});
        // The 50 ms limit lets an idle loop notice m_stop soon.
        const int ready = ::poll(fds.data(), nfds_t(fds.size()), 50);
        if (ready < 0 && errno != EINTR)
            break;
        // Only the connections polled above have a result in fds; one
        // accepted below is read from the next pass on.
        const size_t polled = forwards.size();

        if (fds[0].revents & POLLIN) {
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            const int client = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
            if (client >= 0) {
                Forward f;
                f.fd = client;
                f.channel = ssh_channel_new(s);
                // Read on this thread for each connection, so the destination must not change
                // while accepting.
                const QByteArray dest = destHostname.trimmed().toUtf8();
                if (!f.channel
                    || ssh_channel_open_forward(f.channel, dest.constData(), destinationPort, "127.0.0.1",
                                                ntohs(peer.sin_port)) != SSH_OK) {
                    fail(QStringLiteral("SSH: сервер не открыл канал к %1:%2. %3")
                             .arg(destHostname)
                             .arg(destinationPort)
                             .arg(sessionError(s)));
                    closeForward(f);
                } else {
                    forwards.push_back(f);
                }
            }
        }

        // Local side to the channel.
        for (size_t i = 0; i < polled; ++i) {
            Forward& f = forwards[i];
            const short rev = fds[i + 2].revents;
            if (f.localEof || !(rev & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::recv(f.fd, buffer.data(), buffer.size(), 0);
            if (n > 0) {
                if (ssh_channel_write(f.channel, buffer.data(), uint32_t(n)) == SSH_ERROR)
                    closeForward(f);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                // Only this direction ends: the server is told, and its remaining answer still
                // flows back below.
                f.localEof = true;
                ssh_channel_send_eof(f.channel);
            }
        }

        // Channel to the local side.
        for (Forward& f : forwards) {
            if (!f.channel)
                continue;
            for (;;) {
                // Zero here can simply mean nothing has arrived yet, so the end of the channel is
                // tested separately.
                const int n = ssh_channel_read_nonblocking(f.channel, buffer.data(), uint32_t(buffer.size()), 0);
                if (n > 0) {
                    if (!sendAll(f.fd, buffer.data(), n)) {
                        closeForward(f);
                        break;
                    }
                    continue;
                }
                if (n == SSH_ERROR || ssh_channel_is_eof(f.channel) || ssh_channel_is_closed(f.channel))
                    closeForward(f);
                break;
            }
        }
        // Removal waits until both passes are over, since the first one relies on positions
        // matching fds.
        std::erase_if(forwards, [](const Forward& f) { return !f.channel; });
        if (ssh_get_status(s) & (SSH_CLOSED | SSH_CLOSED_ERROR)) {
            fail(QStringLiteral("SSH: соединение с сервером %1 потеряно.").arg(sshHostname));
            break;
        }
    }
    // The channels are released here, while the session still exists; closeTunnel frees it only
    // after the join.
    for (Forward& f : forwards)
        closeForward(f);
    m_accepting = false;
}

} // namespace ssh
