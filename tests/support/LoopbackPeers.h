#pragma once

#include "tests/support/ServerTether.h"

#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// Real servers on 127.0.0.1 for the tests of network features, each started on
// a free port and ended with the object.
namespace peers {

// A port nothing else on this computer will take while this test process
// runs: not from the range the kernel gives outgoing connections, and kept
// from other test processes by a lock.
quint16 freeTcpPort();
quint16 freeUdpPort();

class Peer {
public:
    Peer() = default;
    ~Peer();
    bool running() const { return m_process && m_process->state() == QProcess::Running; }
    QString error;   // why it could not start
    quint16 port = 0;
    std::unique_ptr<QProcess> m_process;
    // Ends the server should this process end without its destructors.
    ServerTether tether;
};

// dnsmasq answering only from `names` (name -> IPv4 address) for the domain
// "test"; other names of that domain do not exist.
std::unique_ptr<Peer> startDns(const QMap<QString, QString>& names);

// Python's http.server serving `folder`.
std::unique_ptr<Peer> startHttp(const QString& folder);

// OpenSSH's server with a throwaway host key, accepting the password of a
// throwaway account (made and removed here; needs root).
class Sshd : public Peer {
public:
    ~Sshd();
    QString user, password;
    QTemporaryDir dir;
    bool start(quint16 port, const QString& hostKeyName);
    void stop();
    ServerTether m_account;   // removes the account and the folder
};
std::unique_ptr<Sshd> startSshd(QString* whyNot);

} // namespace peers
