/*
 * Finds database servers on the network and resolves host names with DNS queries it builds itself.
 * Discovery is driven by events: a click sends one request, readReplies passes each datagram to
 * parseDiscoveryReply and adds the entries to the lists, and a timer closes the socket. Lookups
 * instead block the caller: lookupThrough tries the servers in turn with lookupA, which sends the
 * packet from buildQuery and reads the reply with parseAnswer. Both halves read their target
 * addresses with parseEndpoint.
 */
#include "shell/ServerDiscoveryWindow.h"

#include "platform/registry/Registry.h"
#include "shell/OutsideAddresses.h"
#include "shell/Log.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QTimer>
#include <QUdpSocket>
#include <QVBoxLayout>

#include <sys/socket.h>

namespace serverlist {

// Walks the text token by token, remembering whether the previous token was a key of interest.
// "ServerName;PC1;InstanceName;MSSQLSERVER;" gives "PC1" and then "PC1\MSSQLSERVER"; with the
// instance "SQL2" it gives only "PC1\SQL2". A datagram of three bytes or fewer has no text after
// the header and gives an empty list.
QStringList parseDiscoveryReply(const QByteArray& datagram)
{
    QStringList entries;
    if (datagram.size() <= 3)
        return entries;
    const QString text = QString::fromLatin1(datagram.mid(3));
    QString token, server;
    bool afterServerName = false, afterInstanceName = false;
    for (const QChar c : text) {
        if (c != QLatin1Char(';')) {
            token += c;
            continue;
        }
        if (afterServerName) {
            server = token;
        } else if (afterInstanceName) {
            if (token.toUpper() == QLatin1String("MSSQLSERVER"))
                entries << server;
            server = server + QLatin1Char('\\') + token;
            entries << server;
        }
        // Set after the token has been used, so the flags describe the previous token on the next
        // round. The key names are matched with exact letter case, unlike the default instance's
        // name.
        afterServerName = token == QLatin1String("ServerName");
        afterInstanceName = token == QLatin1String("InstanceName");
        token.clear();
    }
    return entries;   // what follows the last ";" never completes a token
}

Endpoint parseEndpoint(const QString& text, quint16 defaultPort)
{
    Endpoint e;
    const QString t = text.trimmed();
    const int colon = t.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        bool ok = false;
        const uint port = t.mid(colon + 1).toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            return e;
        e.host = t.left(colon).trimmed();
        e.port = quint16(port);
    } else {
        e.host = t;
        e.port = defaultPort;
    }
    return e;
}

Endpoint discoveryTarget()
{
    return parseEndpoint(outside::discovery(), 1434);
}

bool isBroadcastAddress(const QHostAddress& address)
{
    if (address == QHostAddress(QHostAddress::Broadcast))
        return true;
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry& entry : nic.addressEntries())
            if (!entry.broadcast().isNull() && entry.broadcast() == address)
                return true;
    return false;
}

QString resolvConfPath()
{
    const QString path = Registry(QStringLiteral("Network")).readString(QStringLiteral("ResolvConf")).trimmed();
    return path.isEmpty() ? QStringLiteral("/etc/resolv.conf") : path;
}

QString fallbackDnsServer()
{
    return outside::dnsFallback();
}

// A file that cannot be opened gives an empty list, just like one that names no server.
QStringList dnsServersFromFile(const QString& path)
{
    QStringList servers;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return servers;
    while (!f.atEnd()) {
        const QString line = QString::fromLocal8Bit(f.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        const QStringList parts = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (parts.size() < 2 || parts[0] != QLatin1String("nameserver"))
            continue;
        const QString address = parts[1].trimmed();
        // IPv4 only, as the server box's addresses are.
        const QHostAddress a(address);
        // A text that is no address has no IPv4 protocol either, so the last test drops host names
        // as well as IPv6 addresses.
        if (address.isEmpty() || address == QLatin1String("0.0.0.0") || a.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        servers << address;
    }
    return servers;
}

namespace {

// Builds a DNS query packet: a 12-byte header and one question. *ok turns true only at the end, so
// after an early return the bytes are incomplete and must not be sent.
QByteArray buildQuery(quint16 id, const QString& name, bool* ok)
{
    QByteArray q;
    *ok = false;
    // DNS numbers go high byte first: 0x0100 is appended as 01 00.
    auto put16 = [&q](quint16 v) { q.append(char(v >> 8)).append(char(v & 0xff)); };
    put16(id);
    put16(0x0100);   // a standard query, recursion desired
    // The four counts: one question, and no answer, authority or additional records.
    put16(1);
    put16(0);
    put16(0);
    put16(0);
    const QByteArray ace = QUrl::toAce(name.trimmed());
    // toAce encodes international names and returns nothing for a name it rejects; such a name is
    // then tried as it was typed.
    const QByteArray host = ace.isEmpty() ? name.trimmed().toLatin1() : ace;
    if (host.isEmpty() || host.size() > 253)
        return q;
    // Each label is preceded by its length and a zero byte ends the name: "db.local" becomes 2
    // "db" 5 "local" 0. Empty labels are skipped, so a trailing dot changes nothing; a zero length
    // in the middle would end the name early.
    for (const QByteArray& label : host.split('.')) {
        if (label.isEmpty())
            continue;
        // Only six bits of the length byte hold the length; the top two mark a compression
        // pointer, so 63 is the limit.
        if (label.size() > 63)
            return q;
        q.append(char(label.size())).append(label);
    }
    q.append(char(0));
    put16(1);   // A
    put16(1);   // IN
    *ok = true;
    return q;
}

// Skips a (possibly compressed) name; -1 when it runs off the message.
int skipName(const QByteArray& m, int pos)
{
    // A name of the permitted 255 bytes has at most 127 labels and the closing zero, so 128 rounds
    // are enough.
    for (int guard = 0; guard < 128 && pos < m.size(); ++guard) {
        const quint8 len = quint8(m[pos]);
        if (len == 0)
            return pos + 1;
        // Both top bits set mean a two-byte pointer, which ends the name. It need not be followed,
        // since only the position after the name matters.
        if ((len & 0xc0) == 0xc0)
            return pos + 2 <= m.size() ? pos + 2 : -1;
        pos += 1 + len;
    }
    return -1;
}

// The caller must make sure that pos and pos + 1 lie inside the message; there is no check here.
quint16 get16(const QByteArray& m, int pos)
{
    return quint16((quint8(m[pos]) << 8) | quint8(m[pos + 1]));
}

// Reads the first A record of an answer.
LookupResult parseAnswer(const QByteArray& m, quint16 id)
{
    LookupResult r;
    // The message must hold the full 12-byte header, carry the query's id and have the response
    // bit set. The size is tested first because the other tests read those bytes.
    if (m.size() < 12 || get16(m, 0) != id || !(quint8(m[2]) & 0x80)) {
        r.error = QStringLiteral("неверный ответ");
        return r;
    }
    const int rcode = quint8(m[3]) & 0x0f;
    const int qd = get16(m, 4), an = get16(m, 6);
    if (rcode != 0 && rcode != 3) {   // 3: the name does not exist, an answer all the same
        r.error = QStringLiteral("код ответа %1").arg(rcode);
        return r;
    }
    int pos = 12;
    for (int i = 0; i < qd && pos >= 0; ++i) {
        pos = skipName(m, pos);
        // Skips the question's type and class, two bytes each.
        if (pos >= 0)
            pos += 4;
    }
    // From here on the server counts as having answered. A reply with no usable A record, or one
    // cut short, ends as NoAddress and not as Failed.
    r.status = LookupStatus::NoAddress;
    for (int i = 0; i < an && pos >= 0 && pos < m.size(); ++i) {
        pos = skipName(m, pos);
        // Ten fixed bytes follow the name: type 2, class 2, lifetime 4 and data length 2, which is
        // why the length is read at pos + 8.
        if (pos < 0 || pos + 10 > m.size())
            break;
        const quint16 type = get16(m, pos), cls = get16(m, pos + 2), len = get16(m, pos + 8);
        pos += 10;
        if (pos + len > m.size())
            break;
        // Records of other kinds are stepped over by their length, so an alias record followed by
        // an A record still yields the address.
        if (type == 1 && cls == 1 && len == 4) {
            r.status = LookupStatus::Found;
            r.address = QStringLiteral("%1.%2.%3.%4")
                            .arg(quint8(m[pos]))
                            .arg(quint8(m[pos + 1]))
                            .arg(quint8(m[pos + 2]))
                            .arg(quint8(m[pos + 3]));
            return r;
        }
        pos += len;
    }
    return r;
}

} // namespace

// Blocks the calling thread: with the default arguments a silent server costs about two waits of
// 2000 ms, 4 seconds together.
LookupResult lookupA(const QString& name, const QString& server, int timeoutMs, int attempts)
{
    LookupResult r;
    const Endpoint ep = parseEndpoint(server, 53);
    // The server must be given as a numeric address; a host name gives a null address and is
    // refused.
    const QHostAddress address(ep.host);
    if (!ep.valid() || address.isNull()) {
        r.error = QStringLiteral("неверный адрес DNS-сервера \"%1\"").arg(server);
        return r;
    }
    // One id serves all attempts, so a late reply to the first packet is still accepted during the
    // second wait.
    const quint16 id = quint16(QRandomGenerator::global()->generate());
    bool ok = false;
    const QByteArray query = buildQuery(id, name, &ok);
    // A name that cannot be put into a query has no address whichever server is asked, so this is
    // NoAddress and nothing is sent.
    if (!ok) {
        r.status = LookupStatus::NoAddress;
        return r;
    }
    QUdpSocket socket;
    for (int attempt = 0; attempt < qMax(1, attempts); ++attempt) {
        if (socket.writeDatagram(query, address, ep.port) != query.size()) {
            r.error = socket.errorString();
            return r;
        }
        // Measures the whole attempt, so datagrams from other senders use up the time and do not
        // extend it.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(int(timeoutMs - waited.elapsed())))
                break;
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = socket.receiveDatagram();
                // Only the asked server's answer to this query counts.
                if (d.senderAddress().toIPv4Address() != address.toIPv4Address() || d.senderPort() != ep.port)
                    continue;
                const LookupResult answer = parseAnswer(d.data(), id);
                if (answer.status != LookupStatus::Failed || !answer.error.isEmpty())
                    return answer;
            }
        }
        r.error = QStringLiteral("нет ответа от %1").arg(server);
    }
    return r;
}

// NoAddress from one server does not end the search, as the next may know the name. If the first
// says NoAddress and the second is silent, the result is NoAddress; if all fail, the error of the
// last one is returned. An empty list is a failure with its own message.
LookupResult lookupThrough(const QString& name, const QStringList& servers)
{
    LookupResult last;
    if (servers.isEmpty())
        last.error = QStringLiteral("DNS-серверы не заданы");
    bool answered = false;
    for (const QString& server : servers) {
        const LookupResult r = lookupA(name, server);
        if (r.status == LookupStatus::Found)
            return r;
        if (r.status == LookupStatus::NoAddress)
            answered = true;
        else
            last = r;
    }
    if (answered) {
        LookupResult none;
        none.status = LookupStatus::NoAddress;
        return none;
    }
    return last;
}

} // namespace serverlist

ServerDiscoveryWindow::ServerDiscoveryWindow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmServer"));
    setWindowTitle(QStringLiteral("Server"));
    auto* layout = new QVBoxLayout(this);
    listBox = new QListWidget(this);
    listBox->setObjectName(QStringLiteral("ListBox"));
    btnServer = new QPushButton(QStringLiteral("Server"), this);
    btnServer->setObjectName(QStringLiteral("btnServer"));
    layout->addWidget(listBox);
    layout->addWidget(btnServer);
    connect(btnServer, &QPushButton::clicked, this, &ServerDiscoveryWindow::btnServerClick);
    m_closer = new QTimer(this);
    m_closer->setSingleShot(true);
    // A coarse timer may be off by some percent of its interval; the precise type keeps the
    // discovery's life close to discoveryLifeMs.
    m_closer->setTimerType(Qt::PreciseTimer);
    connect(m_closer, &QTimer::timeout, this, &ServerDiscoveryWindow::closeDiscovery);
}

bool ServerDiscoveryWindow::discoveryRunning() const
{
    return discoverySocket != nullptr;
}

void ServerDiscoveryWindow::btnServerClick()
{
    discoverySent = false;
    listBox->clear();
    // Ends a discovery still running from an earlier click, so there is at most one socket and the
    // old timer cannot cut the new request short.
    closeDiscovery();
    const serverlist::Endpoint target = serverlist::discoveryTarget();
    if (target.host.isEmpty())
        return;   // no discovery address set: nothing is sent
    const QHostAddress address(target.host);
    if (!target.valid() || address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol) {
        qCWarning(lcShell) << "server discovery: the address" << target.host << "is not an IPv4 address";
        return;
    }
    discoverySocket = new QUdpSocket(this);
    connect(discoverySocket, &QUdpSocket::readyRead, this, &ServerDiscoveryWindow::readReplies);
    // Port 0 lets the system choose a free port, to which the servers send their replies. Binding
    // also creates the socket descriptor that setsockopt needs.
    bool bound = discoverySocket->bind(QHostAddress::AnyIPv4, 0);
    if (bound) {
        // Qt lets every datagram socket broadcast: this one only when the
        // address set is a broadcast address.
        const int broadcast = serverlist::isBroadcastAddress(address) ? 1 : 0;
        bound = ::setsockopt(int(discoverySocket->socketDescriptor()), SOL_SOCKET, SO_BROADCAST, &broadcast,
                             sizeof broadcast) == 0;
    }
    if (!bound || discoverySocket->writeDatagram(QByteArray(1, char(0x02)), address, target.port) != 1) {
        // No network: the server box stays as it is.
        qCInfo(lcShell) << "server discovery:" << discoverySocket->errorString();
    }
    // Started after a failed send too, so the socket is released in the same way in both cases.
    m_closer->start(discoveryLifeMs);
    discoverySent = true;
}

void ServerDiscoveryWindow::readReplies()
{
    if (!discoverySocket)
        return;
    // Takes everything that is waiting, as one readyRead may stand for several datagrams.
    while (discoverySocket->hasPendingDatagrams()) {
        const QNetworkDatagram d = discoverySocket->receiveDatagram(64000);
        const QStringList found = serverlist::parseDiscoveryReply(d.data());
        for (const QString& s : found) {
            listBox->addItem(s);
            // The pointer clears itself when the box is destroyed, so a reply that arrives after
            // the login dialog has gone only fills listBox.
            if (m_target) {
                // A suggestion never replaces what the box says.
                const QString typed = m_target->currentText();
                // Adding the first item to an empty box makes it current and changes the edit
                // text, so the text is saved before and put back after.
                m_target->addItem(s);
                m_target->setEditText(typed);
            }
        }
    }
}

// Runs on the timeout and at the start of each click, and does no harm when nothing is open.
void ServerDiscoveryWindow::closeDiscovery()
{
    m_closer->stop();
    if (discoverySocket) {
        discoverySocket->close();   // later replies are lost
        discoverySocket->deleteLater();
        // The object itself lives until the event loop deletes it; clearing the pointer at once
        // makes discoveryRunning false and lets readReplies return early.
        discoverySocket = nullptr;
    }
}
