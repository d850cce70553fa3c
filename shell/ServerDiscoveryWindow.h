#pragma once

#include "shell/SingleWindow.h"
#include <QComboBox>
#include <QHostAddress>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QListWidget;
class QPushButton;
class QTimer;
class QUdpSocket;

// Server lists of the login dialog: the discovery request/reply (one byte 0x02
// to an address kept in the settings; replies are the semicolon-separated
// "ServerName;...;InstanceName;..." text after three header bytes) and the
// DNS A-record lookup of the resolving login mode.
namespace serverlist {

// Entries of one reply in reply order: for the default instance (any letter
// case) the server alone, then always server + "\" + instance as received.
QStringList parseDiscoveryReply(const QByteArray& datagram);

// "host[:port]" split into an IPv4 address (or a name) and a port.
struct Endpoint {
    QString host;
    quint16 port = 0;
    bool valid() const { return !host.isEmpty() && port != 0; }
};
Endpoint parseEndpoint(const QString& text, quint16 defaultPort);

// Where the discovery request goes (shell/OutsideAddresses: not set by
// default, then nothing is sent), the resolver file naming the DNS servers
// (setting Network\ResolvConf, default /etc/resolv.conf) and the DNS server
// asked when it names none (not set by default).
Endpoint discoveryTarget();
// The limited broadcast address, or the broadcast address of one of this
// computer's networks.
bool isBroadcastAddress(const QHostAddress& address);
QString resolvConfPath();
QString fallbackDnsServer();

// The "nameserver" addresses of a resolver file, in order, without empty
// texts and "0.0.0.0".
QStringList dnsServersFromFile(const QString& path);

// One A query for `name` to `server` ("address[:port]", port 53 by default).
enum class LookupStatus { Found, NoAddress, Failed };
struct LookupResult {
    LookupStatus status = LookupStatus::Failed;
    QString address;
    QString error;
};
LookupResult lookupA(const QString& name, const QString& server, int timeoutMs = 2000, int attempts = 2);

// Asks the servers in order and stops at the first address. Failed only
// when no server answered at all.
LookupResult lookupThrough(const QString& name, const QStringList& servers);

} // namespace serverlist

// The discovery window "Server" (never shown): each btnServerClick sends one
// request, when a discovery address is set, and lists the replies that arrive
// within 5000 ms in the target box.
class ServerDiscoveryWindow : public QWidget, public SingleWindow<ServerDiscoveryWindow> {
    Q_OBJECT
public:
    explicit ServerDiscoveryWindow(QWidget* parent = nullptr);

    // The box that receives the servers found (the login's server box).
    void setTarget(QComboBox* box) { m_target = box; }

    bool discoverySent = false;
    static constexpr int discoveryLifeMs = 5000;

    void btnServerClick();
    bool discoveryRunning() const;

private:
    void readReplies();
    void closeDiscovery();

    QListWidget* listBox;
    QPushButton* btnServer;
    QUdpSocket* discoverySocket = nullptr;
    QTimer* m_closer;
    QPointer<QComboBox> m_target;
};

