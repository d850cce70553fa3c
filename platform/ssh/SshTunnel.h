#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace ssh {

// What the user is asked when an SSH server shows a host key that the known
// hosts file does not hold yet.
struct HostKeyQuestion {
    QString host;
    int port = 22;
    QString keyType;       // "ssh-ed25519", "ecdsa-sha2-nistp256", ...
    QString fingerprint;   // "SHA256:..."
};
// True: trust the key and remember it in the known hosts file.
using HostKeyConfirm = std::function<bool(const HostKeyQuestion&)>;

// A local port forwarded through an SSH server (libssh direct-tcpip): the
// tunnel listens on 127.0.0.1 only and opens one forwarded channel to
// DestHostname:destinationPort for every connection it accepts.
//
// The server's host key is checked against the known hosts file: a known key
// passes, an unknown one is trusted only when the confirm routine says so
// (and is then remembered), a changed or otherwise mismatching key is
// refused. The password is sent to the server and never logged.
class Tunnel : public QObject {
    Q_OBJECT
public:
    explicit Tunnel(QObject* parent = nullptr);
    ~Tunnel() override;

    QString destHostname;
    int destinationPort = 0;
    QString sshHostname;
    int sshServerPort = 22;
    QString sshLogin;
    QString sshUserPassword;
    int connectTimeoutSec = 15;

    // Connects and authenticates, then accepts on 127.0.0.1:localPort.
    // False with lastErrorText() when any of that fails.
    bool beginAccepting(int localPort);
    // Stops accepting and ends the forwarded connections; the local port is
    // free again when it returns. True also when nothing was accepting.
    bool stopAccepting();
    // Ends the SSH session, waiting up to maxWaitMs for the forwarding to end.
    bool closeTunnel(int maxWaitMs);

    bool isAccepting() const { return m_accepting.load(); }
    int localPort() const { return m_localPort; }
    QString lastErrorText() const;

    // Where the trusted host keys are kept (OpenSSH's known_hosts format).
    void setKnownHostsFile(const QString& path) { m_knownHosts = path; }
    QString knownHostsFile() const { return m_knownHosts; }
    void setHostKeyConfirm(HostKeyConfirm confirm) { m_confirm = std::move(confirm); }

private:
    struct Session;
    void fail(const QString& text);
    bool connectSession();
    void forwardLoop();

    std::unique_ptr<Session> m_session;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_accepting{false};
    int m_listenFd = -1;
    int m_localPort = 0;
    QString m_knownHosts;
    HostKeyConfirm m_confirm;
    mutable std::mutex m_errorMutex;
    QString m_error;
};

} // namespace ssh
