// The chat's network notice to the colleagues' clients.
#include "mail/chat/untTalk.h"

#include "platform/registry/Registry.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QUdpSocket>

#include <sys/socket.h>

Q_DECLARE_LOGGING_CATEGORY(lcMailChat)

void SendTalkNotification(const QString& database, int sender, int recipient, const QString& text)
{
    Registry net(QStringLiteral("Network"));
    QString address = net.readString(QStringLiteral("ChatAddress")).trimmed();
    if (address.isEmpty())
        address = QStringLiteral("255.255.255.255");
    bool ok = false;
    int port = net.readInteger(QStringLiteral("ChatPort"), &ok);
    if (!net.valueExists(QStringLiteral("ChatPort")))
        port = 23571, ok = true;
    const QHostAddress host(address);
    if (!ok || port <= 0 || port > 65535 || host.isNull() || host.protocol() != QAbstractSocket::IPv4Protocol) {
        qCWarning(lcMailChat) << "chat notice not sent: address" << address << "port" << port;
        return;
    }
    const QByteArray payload = (database + QLatin1Char('\r') + QString::number(sender) + QLatin1Char('\r')
                                + QString::number(recipient) + QLatin1Char('\r') + text)
                                   .toUtf8();
    QUdpSocket socket;
    if (!socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
        qCWarning(lcMailChat) << "chat notice not sent:" << socket.errorString();
        return;
    }
    // Broadcasting is allowed only when the notice goes to the broadcast address.
    const int broadcast = host == QHostAddress(QHostAddress::Broadcast) ? 1 : 0;
    ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_BROADCAST, &broadcast, sizeof broadcast);
    if (socket.writeDatagram(payload, host, quint16(port)) < 0)
        qCInfo(lcMailChat) << "chat notice not sent:" << socket.errorString();
}
