#include "tests/support/LoopbackPeers.h"
#include "tests/support/Waits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>
#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace peers {

namespace {
// Ports for the test servers come from below the kernel's range for outgoing
// connections, so no client socket of a parallel test takes one between the
// choice and the server's bind (nor can a connection to it meet itself). A
// lock file per port keeps two test processes from choosing the same one; the
// locks are held until this process ends.
quint16 reservePort(bool udp)
{
    int firstOutgoing = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly))
        firstOutgoing = QString::fromLatin1(range.readAll()).split(QRegularExpression(QStringLiteral("\\s+")))
                            .value(0)
                            .toInt();
    const int first = 24000;
    // With an outgoing range that begins at 32768 the span is 8768, giving ports 24000 to 32767. A
    // lower beginning narrows it, and the outer max keeps it at least 1, so bounded() and the
    // modulo never get zero or less.
    const int span = std::max(1, std::min(firstOutgoing, 32768) - first);
    const QString dir = QDir::tempPath() + QStringLiteral("/tarvix-test-ports");
    QDir().mkpath(dir);
    // A random start keeps parallel test processes from all trying the same ports first; the
    // modulo below wraps round, so each port in the span is tried once.
    const int start = int(QRandomGenerator::global()->bounded(span));
    for (int i = 0; i < span; ++i) {
        const quint16 port = quint16(first + (start + i) % span);
        const QByteArray lockName = QFile::encodeName(dir + QStringLiteral("/%1").arg(port));
        // O_CLOEXEC keeps the descriptor out of the servers started later. An flock lock belongs
        // to the open file, so a child that inherited it would hold the port's lock after this
        // process had ended.
        const int fd = ::open(lockName.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0)
            continue;
        // Every open() makes a separate lock holder, so this also fails for a port this same
        // process reserved before: two calls never return the same one.
        bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        // The lock only binds programs that use these files. A trial bind finds ports held by
        // others, and the socket closes at the end of its block, which frees the port for the
        // server.
        if (free && udp) {
            QUdpSocket s;
            free = s.bind(QHostAddress::LocalHost, port);
        } else if (free) {
            QTcpServer s;
            free = s.listen(QHostAddress::LocalHost, port);
        }
        if (free)
            return port;   // the descriptor stays open: the lock lasts with the process
        ::close(fd);
    }
    return 0;
}
} // namespace

quint16 freeTcpPort() { return reservePort(false); }

quint16 freeUdpPort() { return reservePort(true); }

// Asks the server to end, and kills it if it is still there after 3 seconds. The tether is
// released last, so its script stays in force as long as the process may be alive.
Peer::~Peer()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
    tether.release();
}

namespace {
// Tries a new connection until one succeeds or the time is up. A refused connection fails at once,
// so the pause keeps the loop from spinning; the last try may run about a quarter of a second over
// `ms`.
bool waitForTcp(quint16 port, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (s.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    return false;
}

// dnsmasq holds its port once it listens: until then a bind of our own to it
// succeeds. Stops early when dnsmasq has ended.
bool waitForUdpServer(const Peer& peer, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms && peer.running()) {
        QUdpSocket s;
        if (!s.bind(QHostAddress::LocalHost, peer.port, QAbstractSocket::DontShareAddress))
            return true;
        // Gives the port back before the pause, so that dnsmasq can take it meanwhile.
        s.close();
        QThread::msleep(50);
    }
    return false;
}
} // namespace

std::unique_ptr<Peer> startDns(const QMap<QString, QString>& names)
{
    auto peer = std::make_unique<Peer>();
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("dnsmasq"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (exe.isEmpty()) {
        peer->error = QStringLiteral("dnsmasq is not installed (Debian package dnsmasq-base)");
        return peer;
    }
    peer->port = freeUdpPort();
    // Nothing of the machine's own setup may influence the answers: no configuration file,
    // resolv.conf or hosts file is read, and names under "test" are never forwarded. Staying in
    // the foreground keeps the process id known to QProcess that of the server.
    QStringList args{QStringLiteral("--keep-in-foreground"), QStringLiteral("--conf-file=/dev/null"),
                     QStringLiteral("--port=%1").arg(peer->port), QStringLiteral("--listen-address=127.0.0.1"),
                     QStringLiteral("--bind-interfaces"), QStringLiteral("--no-resolv"), QStringLiteral("--no-hosts"),
                     QStringLiteral("--pid-file="), QStringLiteral("--local=/test/")};
    if (getuid() == 0)
        args << QStringLiteral("--user=root");
    for (auto it = names.begin(); it != names.end(); ++it)
        args << QStringLiteral("--host-record=%1,%2").arg(it.key(), it.value());
    peer->m_process = std::make_unique<QProcess>();
    peer->m_process->setProcessChannelMode(QProcess::MergedChannels);
    peer->m_process->start(exe, args);
    if (!peer->m_process->waitForStarted(testwait::hungMs)) {
        peer->error = QStringLiteral("dnsmasq did not start");
        return peer;
    }
    // Tied as soon as the process id is known and before the wait, so a test killed while waiting
    // leaves no server behind.
    peer->tether = ServerTether(killScript(peer->m_process->processId()));
    if (!waitForUdpServer(*peer, testwait::hungMs))
        peer->error = QStringLiteral("dnsmasq ended: ") + QString::fromLocal8Bit(peer->m_process->readAll());
    return peer;
}

std::unique_ptr<Peer> startHttp(const QString& folder)
{
    auto peer = std::make_unique<Peer>();
    // Debian's own Python first: a version manager's launcher in the PATH
    // (pyenv's) can take seconds to start on a busy machine.
    QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty())
        python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        peer->error = QStringLiteral("python3 is not installed");
        return peer;
    }
    peer->port = freeTcpPort();
    peer->m_process = std::make_unique<QProcess>();
    peer->m_process->start(python, {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(peer->port),
                                    QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                                    QStringLiteral("--directory"), folder});
    if (peer->m_process->waitForStarted(testwait::hungMs))
        peer->tether = ServerTether(killScript(peer->m_process->processId()));
    // running() comes first, so a server that never started does not cost the whole waiting time.
    if (!peer->running() || !waitForTcp(peer->port, testwait::hungMs))
        peer->error = QStringLiteral("http.server did not start");
    return peer;
}

// The server must be gone before userdel, which refuses an account that still has processes.
// `user` is empty when no account was made, and the account's tether is released only after the
// removal.
Sshd::~Sshd()
{
    stop();
    if (!user.isEmpty()) {
        QProcess::execute(QStringLiteral("userdel"), {user});
    }
    m_account.release();
}

// May be called repeatedly: start() calls it first to allow a restart, and the destructor calls it
// again.
void Sshd::stop()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        m_process->waitForFinished(3000);
    }
    m_process.reset();
    tether.release();
}

// Can be called again on the same object to restart the server. The same hostKeyName keeps the
// server's identity; a new name makes a new key, so clients meet a changed host.
bool Sshd::start(quint16 listenPort, const QString& hostKeyName)
{
    stop();
    port = listenPort;
    const QString key = dir.path() + QLatin1Char('/') + hostKeyName;
    if (!QFile::exists(key)
        && QProcess::execute(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                                            QStringLiteral("-N"), QString(), QStringLiteral("-f"), key})
               != 0) {
        error = QStringLiteral("ssh-keygen failed");
        return false;
    }
    const QString config = dir.path() + QStringLiteral("/sshd_config");
    QFile f(config);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The last arg() call fills %2 to %4 in a single pass, so a percent sign in a path is not
    // taken for a placeholder.
    f.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey \"%2\"\nPidFile \"%3/sshd.pid\"\nUsePAM no\n"
                           "PasswordAuthentication yes\nKbdInteractiveAuthentication no\nPubkeyAuthentication no\n"
                           "AuthorizedKeysFile none\nAllowTcpForwarding yes\nPermitRootLogin no\nAllowUsers %4\n"
                           "StrictModes no\nX11Forwarding no\nLogLevel ERROR\n")
                .arg(port)
                .arg(key, dir.path(), user)
                .toUtf8());
    f.close();
    // sshd refuses to start without this folder, which is otherwise made by the system's service.
    QDir().mkpath(QStringLiteral("/run/sshd"));
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // sshd starts itself again for connections and so insists on an absolute path. -D keeps it a
    // direct child, and -e sends its log to the output quoted in `error`.
    m_process->start(QStringLiteral("/usr/sbin/sshd"), {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config});
    if (m_process->state() != QProcess::NotRunning || m_process->waitForStarted(testwait::hungMs))
        tether = ServerTether(killScript(m_process->processId()));
    if (!m_process->waitForStarted(testwait::hungMs) || !waitForTcp(port, testwait::hungMs)) {
        // Gives a failing server a moment to end, so that its exit code and last output are
        // complete.
        m_process->waitForFinished(500);
        error = QStringLiteral("sshd did not start (%1, exit %2): ").arg(int(m_process->state())).arg(m_process->exitCode())
                + QString::fromLocal8Bit(m_process->readAll());
        return false;
    }
    return true;
}

std::unique_ptr<Sshd> startSshd(QString* whyNot)
{
    if (getuid() != 0) {
        *whyNot = QStringLiteral("an SSH server with a throwaway account needs root");
        return nullptr;
    }
    if (!QFile::exists(QStringLiteral("/usr/sbin/sshd"))) {
        *whyNot = QStringLiteral("openssh-server is not installed");
        return nullptr;
    }
    auto sshd = std::make_unique<Sshd>();
    // The process id sets parallel tests apart: 1234567 gives txtun34567. An account left by an
    // earlier run with the same number is removed first.
    const QString name = QStringLiteral("txtun%1").arg(getpid() % 100000);
    QProcess::execute(QStringLiteral("userdel"), {name});
    if (QProcess::execute(QStringLiteral("useradd"), {QStringLiteral("-M"), QStringLiteral("-N"), QStringLiteral("-s"),
                                                      QStringLiteral("/bin/false"), name})
        != 0) {
        *whyNot = QStringLiteral("useradd failed");
        return nullptr;
    }
    // Set only once useradd has succeeded, so the destructor never removes an account that this
    // object did not make.
    sshd->user = name;
    // The throwaway account and the server's folder go also with a killed test.
    sshd->m_account = ServerTether(QStringLiteral("userdel -f %1 2>/dev/null; ").arg(name) + removeScript(sshd->dir.path()));
    sshd->password = QStringLiteral("pw-%1").arg(QRandomGenerator::global()->generate());
    QProcess chpasswd;
    chpasswd.start(QStringLiteral("chpasswd"));
    chpasswd.waitForStarted();
    chpasswd.write((name + QLatin1Char(':') + sshd->password + QLatin1Char('\n')).toUtf8());
    // chpasswd reads lines until its input ends; without closing the channel the wait below would
    // run into its timeout.
    chpasswd.closeWriteChannel();
    chpasswd.waitForFinished();
    // The text is copied out before returning, because the return destroys the Sshd and with it
    // the account.
    if (!sshd->start(freeTcpPort(), QStringLiteral("host_key"))) {
        *whyNot = sshd->error;
        return nullptr;
    }
    return sshd;
}

} // namespace peers
