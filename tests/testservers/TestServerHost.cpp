// Starts one server of every kind the tests start, prints what it started
// and waits, so that a test can end it the way CTest or a developer does:
//
//   test_server_host
//
// Prints "pid N" for every server process and "folder PATH" for every folder
// a server keeps, then "ready". Ends normally (every server stopped by its
// owner) when its standard input closes.
#include "tests/mail/DovecotServer.h"
#include "tests/mail/SmtpSink.h"
#include "tests/movedb/SecondCluster.h"
#include "tests/support/LoopbackPeers.h"
#include "tests/support/MariaDbPeer.h"
#include "tests/support/Waits.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace {

void say(const char* what, const QString& value)
{
    std::printf("%s %s\n", what, qPrintable(value));
    std::fflush(stdout);
}

// The first line of a pid file, once the server has written it (a server
// may answer before its pid file is complete).
QString pidIn(const QString& path)
{
    QString pid;
    testwait::until([&] {
        QFile f(path);
        pid = f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readLine().trimmed()) : QString();
        return pid.toLongLong() > 0;
    });
    return pid;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        SecondCluster cluster;
        say("pid", pidIn(cluster.socketDir() + QStringLiteral("/data/postmaster.pid")));
        say("folder", cluster.socketDir());

        QString why;
        std::unique_ptr<peers::MariaDbPeer> mariadb = peers::MariaDbPeer::start(&why);
        if (!mariadb)
            throw std::runtime_error(why.toStdString());
        say("pid", pidIn(mariadb->folder() + QStringLiteral("/pid")));
        say("folder", mariadb->folder());

        DovecotServer dovecot;
        say("pid", pidIn(dovecot.folder() + QStringLiteral("/run/master.pid")));
        say("folder", dovecot.folder());

        SmtpSink smtp;
        say("pid", QString::number(smtp.process.processId()));
        say("folder", smtp.folder.path());

        QTemporaryDir site;
        std::unique_ptr<peers::Peer> http = peers::startHttp(site.path());
        std::unique_ptr<peers::Peer> dns = peers::startDns({{QStringLiteral("crm.test"), QStringLiteral("127.0.0.1")}});
        for (const peers::Peer* p : {http.get(), dns.get()}) {
            if (!p->error.isEmpty())
                throw std::runtime_error(p->error.toStdString());
            say("pid", QString::number(p->m_process->processId()));
        }
        std::unique_ptr<peers::Sshd> sshd = peers::startSshd(&why);
        if (!sshd)
            throw std::runtime_error(why.toStdString());
        say("pid", QString::number(sshd->m_process->processId()));
        say("folder", sshd->dir.path());
        say("account", sshd->user);

        say("ready", QString());
        std::string line;
        while (std::getline(std::cin, line)) {
        }
    } catch (const std::exception& e) {
        std::printf("failed %s\n", e.what());
        return 1;
    }
    return 0;
}
