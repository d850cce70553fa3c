/*
 * Wraps four C library calls so that a test sees where the program tries to go. Each socket
 * wrapper works out its destination: an outside one is noted and fails as an unreachable network
 * would, and the rest goes on to the library's own function. Name lookups are judged the same way,
 * by the name. Web addresses reach the same list through a URL handler that BrowserWatch sets for
 * its lifetime. One mutex guards that list, since the wrapped calls can come from different
 * threads.
 */
#include "tests/support/OutboundConnections.h"

#include <QDesktopServices>
#include <QHostAddress>
#include <QMutex>
#include <QObject>
#include <QUrl>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// Built on first use, so a connection made while other static objects are still being set up finds
// it ready.
QMutex& guard()
{
    static QMutex m;
    return m;
}

// Takes no lock itself: callers hold guard() for as long as they touch the list.
QStringList& noted()
{
    static QStringList list;
    return list;
}

void note(const QString& what)
{
    const QMutexLocker lock(&guard());
    noted() << what;
}

// The destination as "address:port" when it lies off this computer; empty
// for the computer's own addresses and for local (Unix) sockets.
QString outsideDestination(const sockaddr* addr)
{
    // sendto() and sendmsg() get no address on a socket already connected; its destination was
    // judged at connect().
    if (!addr)
        return QString();
    QHostAddress host;
    quint16 port = 0;
    if (addr->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
        // QHostAddress takes an IPv4 number in host order, while IPv6 below is handed over as
        // bytes and needs no swap.
        host.setAddress(ntohl(in->sin_addr.s_addr));
        port = ntohs(in->sin_port);
    } else if (addr->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
        host.setAddress(in6->sin6_addr.s6_addr);
        port = ntohs(in6->sin6_port);
    } else {
        return QString();
    }
    if (host.isLoopback())
        return QString();
    // A connect() to the unspecified family dissolves a datagram socket's
    // association: nothing is sent.
    if (host.isNull() || host == QHostAddress(QHostAddress::AnyIPv4) || host == QHostAddress(QHostAddress::AnyIPv6))
        return QString();
    // An IPv6 address gets no brackets here, so the port is what follows the last colon.
    return host.toString() + QLatin1Char(':') + QString::number(port);
}

// RTLD_NEXT skips this program's own definition; a plain call by name would come back into the
// wrapper without end. The cast is unchecked, so F must match the C signature exactly.
template <typename F>
F real(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int connect(int fd, const sockaddr* addr, socklen_t len)
{
    static const auto next = real<int (*)(int, const sockaddr*, socklen_t)>("connect");
    const QString outside = outsideDestination(addr);
    if (!outside.isEmpty()) {
        note(QStringLiteral("connect ") + outside);
        // Set after note(), whose locking and allocating may change errno.
        errno = ENETUNREACH;
        return -1;
    }
    return next(fd, addr, len);
}

extern "C" ssize_t sendto(int fd, const void* buf, size_t n, int flags, const sockaddr* addr, socklen_t len)
{
    static const auto next = real<ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t)>("sendto");
    const QString outside = outsideDestination(addr);
    if (!outside.isEmpty()) {
        note(QStringLiteral("datagram ") + outside);
        errno = ENETUNREACH;
        return -1;
    }
    return next(fd, buf, n, flags, addr, len);
}

extern "C" ssize_t sendmsg(int fd, const msghdr* msg, int flags)
{
    static const auto next = real<ssize_t (*)(int, const msghdr*, int)>("sendmsg");
    // A null header is passed on, so that the library itself reports it.
    const QString outside = msg ? outsideDestination(static_cast<const sockaddr*>(msg->msg_name)) : QString();
    if (!outside.isEmpty()) {
        note(QStringLiteral("datagram ") + outside);
        errno = ENETUNREACH;
        return -1;
    }
    return next(fd, msg, flags);
}

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res)
{
    static const auto next = real<int (*)(const char*, const char*, const addrinfo*, addrinfo**)>("getaddrinfo");
    if (node) {
        // Numbers need no lookup (where they lead is seen at the connection);
        // "localhost" is answered by the computer itself.
        unsigned char number[sizeof(in6_addr)];
        // The buffer has room for the longer IPv6 form; only the success of the parse counts, not
        // the bytes.
        const bool numeric = ::inet_pton(AF_INET, node, number) == 1 || ::inet_pton(AF_INET6, node, number) == 1;
        const QString name = QString::fromLatin1(node).toLower();
        if (!numeric && name != QLatin1String("localhost") && !name.endsWith(QLatin1String(".localhost"))) {
            note(QStringLiteral("lookup ") + QString::fromLatin1(node));
            // The resolver reports by return value, not errno. `res` stays untouched, so the
            // caller has no list to free.
            return EAI_FAIL;
        }
    }
    return next(node, service, hints, res);
}

namespace outbound {

QStringList attempts()
{
    const QMutexLocker lock(&guard());
    return noted();
}

void clear()
{
    const QMutexLocker lock(&guard());
    noted().clear();
}

namespace {

// A QObject because QDesktopServices calls its handler by slot name; the moc include at the end of
// the file serves this class.
class BrowserRecorder : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& url) { note(QStringLiteral("browser ") + url.toString()); }
};

BrowserRecorder& recorder()
{
    static BrowserRecorder r;
    return r;
}

const char* const kSchemes[] = {"http", "https", "ftp"};

} // namespace

BrowserWatch::BrowserWatch()
{
    for (const char* scheme : kSchemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder(), "open");
}

// Hands the schemes back to the desktop. Watches do not nest: the end of an inner one would also
// remove the handlers of the outer.
BrowserWatch::~BrowserWatch()
{
    for (const char* scheme : kSchemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

} // namespace outbound

#include "OutboundConnections.moc"
