#pragma once

#include <QString>

// Whatever a test process starts (a second PostgreSQL cluster, MariaDB,
// dovecot, sshd, dnsmasq, the HTTP, SMTP and OData fixtures) must end with it,
// also when the process ends without its destructors: a failed assertion that
// aborts, CTest's SIGTERM at the time-out, SIGKILL. A tether is a small shell
// outside this process (a session of its own, so neither a signal to this
// process group nor CTest's kill of this process's children reaches it) that
// reads a pipe only this process writes to. When the pipe ends without the
// word that the owner cleaned up itself, this process has gone, and the shell
// runs the clean-up it was given: it ends the server and removes its folder.
namespace peers {

class ServerTether {
public:
    ServerTether() = default;
    // Starts the watching shell; `cleanup` is shell text run once this process
    // is gone (unless released before).
    explicit ServerTether(const QString& cleanup);
    ~ServerTether();   // release()
    ServerTether(ServerTether&& other) noexcept;
    ServerTether& operator=(ServerTether&& other) noexcept;
    ServerTether(const ServerTether&) = delete;
    ServerTether& operator=(const ServerTether&) = delete;

    // The owner has ended the server itself: the shell ends without doing anything.
    void release();
    bool armed() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Shell text for a clean-up: ends a process (with SIGKILL: a throwaway
// server has nothing to keep) and every process of its own process group.
QString killScript(qint64 pid);
// Shell text that ends the postmaster whose data folder is `dataDir` (read
// from its postmaster.pid; an immediate shutdown ends its children with it).
QString stopPostgresScript(const QString& dataDir);
// Shell text that removes a folder and everything in it.
QString removeScript(const QString& folder);
// Shell text that ends the daemon whose pid file is `pidFile`.
QString killPidFileScript(const QString& pidFile);

} // namespace peers
