#include "platform/registry/Registry.h"
#include "shell/Abort.h"
#include "shell/MainWindow.h"
#include "shell/CrmLoginDialog.h"
#include "shell/ServerDiscoveryWindow.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/Waits.h"
#include "tests/support/ScriptedDialogs.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTemporaryFile>
#include <QTest>
#include <QUdpSocket>
#include <gtest/gtest.h>

namespace {
QByteArray reply(const QByteArray& text)
{
    return QByteArray("\x05\x00\x00", 3) + text;
}
} // namespace

TEST(ServerList, RepliesGiveServersAndInstancesInReplyOrder)
{
    struct Case { QByteArray text; QStringList entries; };
    const Case cases[] = {
        {"ServerName;SRV;InstanceName;MSSQLSERVER;IsClustered;No;Version;8.0;tcp;1433;;"
         "ServerName;SRV;InstanceName;SQLEXPRESS;IsClustered;No;Version;9.0;;",
         {QStringLiteral("SRV"), QStringLiteral("SRV\\MSSQLSERVER"), QStringLiteral("SRV\\SQLEXPRESS")}},
        // The default instance in any letter case; the joined entry keeps the case.
        {"ServerName;db1;InstanceName;mssqlserver;;", {QStringLiteral("db1"), QStringLiteral("db1\\mssqlserver")}},
        // Text after the last ";" never completes a token.
        {"ServerName;A;InstanceName;X;ServerName;B;InstanceName;Y", {QStringLiteral("A\\X")}},
        // Names are matched exactly.
        {"servername;A;InstanceName;X;", {QStringLiteral("\\X")}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(serverlist::parseDiscoveryReply(reply(c.text)), c.entries) << c.text.toStdString();
    EXPECT_TRUE(serverlist::parseDiscoveryReply("ab").isEmpty());
}

// A responder on 127.0.0.1 answers the discovery request; only replies within
// the discovery's five seconds reach the server box.
TEST(ServerList, DiscoveryListsRepliesThatArriveInTime)
{
    QUdpSocket responder;
    ASSERT_TRUE(responder.bind(QHostAddress::LocalHost, 0));
    Registry(QStringLiteral("Network")).writeString(QStringLiteral("DiscoveryAddress"),
                                                    QStringLiteral("127.0.0.1:%1").arg(responder.localPort()));
    QComboBox box;
    box.setEditable(true);
    box.setEditText(QStringLiteral("typed"));
    ServerDiscoveryWindow server;
    server.setTarget(&box);
    QElapsedTimer life;
    life.start();
    server.btnServerClick();
    ASSERT_TRUE(server.discoverySent);

    ASSERT_TRUE(QTest::qWaitFor([&] { return responder.hasPendingDatagrams(); }, testwait::hungMs));
    const QNetworkDatagram request = responder.receiveDatagram();
    EXPECT_EQ(request.data(), QByteArray(1, char(0x02)));
    responder.writeDatagram(reply("ServerName;SRV;InstanceName;MSSQLSERVER;;"), request.senderAddress(), request.senderPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.count() == 2; }, testwait::hungMs));
    EXPECT_EQ(box.itemText(0), QStringLiteral("SRV"));
    EXPECT_EQ(box.itemText(1), QStringLiteral("SRV\\MSSQLSERVER"));
    EXPECT_EQ(box.currentText(), QStringLiteral("typed"));

    // After five seconds the discovery has ended, its socket closed: a late
    // reply reaches nothing that could read it, and adds nothing.
    EXPECT_TRUE(server.discoveryRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.discoveryRunning(); }, testwait::hungMs));
    EXPECT_GE(life.elapsed(), ServerDiscoveryWindow::discoveryLifeMs - 50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(server.findChildren<QUdpSocket*>().size(), 0);
    responder.writeDatagram(reply("ServerName;LATE;InstanceName;X;;"), request.senderAddress(), request.senderPort());
    QCoreApplication::processEvents();
    EXPECT_EQ(box.count(), 2);
}

// With no discovery address set nothing is sent: no socket, no request; only
// a broadcast address set by hand lets the request broadcast.
TEST(ServerList, NoDiscoveryAddressSendsNothing)
{
    Registry net(QStringLiteral("Network"));
    const QString kept = net.readString(QStringLiteral("DiscoveryAddress"));
    net.writeString(QStringLiteral("DiscoveryAddress"), QString());
    {
        ServerDiscoveryWindow server;
        server.btnServerClick();
        EXPECT_FALSE(server.discoverySent);
        EXPECT_FALSE(server.discoveryRunning());
        EXPECT_FALSE(serverlist::discoveryTarget().valid());
    }
    net.writeString(QStringLiteral("DiscoveryAddress"), kept);

    EXPECT_TRUE(serverlist::isBroadcastAddress(QHostAddress(QHostAddress::Broadcast)));
    EXPECT_FALSE(serverlist::isBroadcastAddress(QHostAddress(QStringLiteral("127.0.0.1"))));
}

TEST(ServerList, ResolverFileNamesTheDnsServers)
{
    QTemporaryFile f;
    ASSERT_TRUE(f.open());
    f.write("# generated\nsearch example\nnameserver 127.0.0.2\nnameserver 0.0.0.0\nnameserver   127.0.0.3  \n"
            "nameserver fe80::1\n;nameserver 127.9.9.9\n");
    f.close();
    EXPECT_EQ(serverlist::dnsServersFromFile(f.fileName()), (QStringList{QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")}));
    EXPECT_TRUE(serverlist::dnsServersFromFile(QStringLiteral("/nonexistent/resolv.conf")).isEmpty());
}

// Two dnsmasq servers on 127.0.0.1: the first does not know the name, the
// second answers.
TEST(ServerList, LookupAsksTheServersInOrder)
{
    auto first = peers::startDns({});
    auto second = peers::startDns({{QStringLiteral("srv.test"), QStringLiteral("127.1.2.3")}});
    ASSERT_TRUE(first->error.isEmpty() && second->error.isEmpty()) << (first->error + second->error).toStdString();
    const QString a = QStringLiteral("127.0.0.1:%1").arg(first->port);
    const QString b = QStringLiteral("127.0.0.1:%1").arg(second->port);

    EXPECT_EQ(serverlist::lookupA(QStringLiteral("srv.test"), a).status, serverlist::LookupStatus::NoAddress);
    const serverlist::LookupResult found = serverlist::lookupThrough(QStringLiteral("srv.test"), {a, b});
    EXPECT_EQ(found.status, serverlist::LookupStatus::Found);
    EXPECT_EQ(found.address, QStringLiteral("127.1.2.3"));
    EXPECT_EQ(serverlist::lookupThrough(QStringLiteral("other.test"), {a, b}).status, serverlist::LookupStatus::NoAddress);
}

// The resolving login mode: the fallback server is asked when the resolver
// file names none; a lookup nobody answers shows a message naming the server.
TEST(ServerList, ResolveUsesTheFallbackAndReportsFailures)
{
    auto dns = peers::startDns({{QStringLiteral("crm.test"), QStringLiteral("127.4.5.6")}});
    ASSERT_TRUE(dns->error.isEmpty()) << dns->error.toStdString();
    QTemporaryFile empty;
    ASSERT_TRUE(empty.open());
    Registry net(QStringLiteral("Network"));
    net.writeString(QStringLiteral("ResolvConf"), empty.fileName());
    net.writeString(QStringLiteral("DnsFallback"), QStringLiteral("127.0.0.1:%1").arg(dns->port));

    MainWindow main;
    CrmLoginDialog dlg(&main);
    dlg.cbServers->setEditText(QStringLiteral("crm.test:5433"));
    dlg.btnResolveClick();
    EXPECT_EQ(main.resolvedServerAddress, QStringLiteral("127.4.5.6:5433"));

    // Nobody answers: the message names the server and the login stops there.
    net.writeString(QStringLiteral("DnsFallback"), QStringLiteral("127.0.0.1:%1").arg(peers::freeUdpPort()));
    ScriptedDialogs dialogs;
    EXPECT_THROW(dlg.btnResolveClick(), EAbort);
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].contains(QStringLiteral("crm.test"))) << dialogs.messages()[0].toStdString();
    EXPECT_TRUE(main.resolvedServerAddress.isEmpty());

    // No server in the resolver file and none set: nobody is asked, and the
    // message says so.
    net.deleteValue(QStringLiteral("DnsFallback"));
    dialogs.clear();
    EXPECT_THROW(dlg.btnResolveClick(), EAbort);
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].contains(QStringLiteral("DNS-серверы не заданы"))) << dialogs.messages()[0].toStdString();
    net.deleteValue(QStringLiteral("ResolvConf"));
    net.writeString(QStringLiteral("DnsFallback"), QStringLiteral("127.0.0.1:9"));
}
