#pragma once

// A loopback TCP proxy in front of a PostgreSQL server's Unix socket, for
// tests and benchmarks that put something between the program and its
// server: it listens on 127.0.0.1 only, on a port the system picks, passes
// every connection on to the socket and ends with the object. A subclass
// sees each piece passing (fromClient, fromServer) and decides when it goes
// on; it calls start() when it is made and stop() first when it ends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace peers {

class LoopbackProxy {
public:
    explicit LoopbackProxy(std::string socketPath) : m_socketPath(std::move(socketPath))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
            || ::listen(m_listener, 16) != 0)
            return;
        socklen_t len = sizeof a;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    virtual ~LoopbackProxy()
    {
        stop();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    LoopbackProxy(const LoopbackProxy&) = delete;
    LoopbackProxy& operator=(const LoopbackProxy&) = delete;

    int port() const { return m_port; }   // 0 when it could not listen
    long connections() const { return m_connections; }   // connections passed on so far

protected:
    // One connection through the proxy.
    struct Link {
        int client = -1, server = -1;
        bool first = true;   // nothing has come from the client yet
        // What the subclass keeps of the connection.
        bool holding = false;
        bool marked = false;
        std::string kept;
        // Pieces on their way to the server, each with the moment it is due.
        std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> due;
    };

    // A piece from the client, or from the server; the default passes it on.
    // False: the connection is over.
    virtual bool fromClient(Link& link, const char* data, size_t n) { return writeAll(link.server, data, n); }
    virtual bool fromServer(Link& link, const char* data, size_t n) { return writeAll(link.client, data, n); }
    // Once a round, with every open connection; a round lasts at most
    // roundMs(links) milliseconds.
    virtual void betweenRounds(std::vector<Link>& links) { (void)links; }
    virtual int roundMs(const std::vector<Link>& links) const
    {
        (void)links;
        return 20;
    }

    void start()
    {
        if (m_port > 0)
            m_thread = std::thread([this] { serve(); });
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    static bool writeAll(int fd, const char* data, size_t n)
    {
        while (n > 0) {
            const ssize_t w = ::write(fd, data, n);
            if (w <= 0)
                return false;
            data += w;
            n -= size_t(w);
        }
        return true;
    }

private:
    void serve()
    {
        std::vector<Link> links;
        std::vector<char> buf(65536);
        while (!m_stop) {
            betweenRounds(links);
            std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
            for (const Link& l : links) {
                fds.push_back({l.client, POLLIN, 0});
                fds.push_back({l.server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), roundMs(links)) <= 0)
                continue;
            std::vector<Link> open;
            for (size_t i = 0; i < links.size(); ++i) {
                Link& l = links[i];
                bool alive = true;
                if (fds[1 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = ::read(l.client, buf.data(), buf.size());
                    alive = n > 0 && fromClient(l, buf.data(), size_t(n));
                    l.first = false;
                }
                if (alive && (fds[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t n = ::read(l.server, buf.data(), buf.size());
                    alive = n > 0 && fromServer(l, buf.data(), size_t(n));
                }
                if (alive) {
                    open.push_back(std::move(l));
                } else {
                    ::close(l.client);
                    ::close(l.server);
                }
            }
            if (fds[0].revents & POLLIN)
                accept(&open);
            links.swap(open);
        }
        for (const Link& l : links) {
            ::close(l.client);
            ::close(l.server);
        }
    }

    void accept(std::vector<Link>* links)
    {
        const int c = ::accept(m_listener, nullptr, nullptr);
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un u{};
        u.sun_family = AF_UNIX;
        m_socketPath.copy(u.sun_path, sizeof u.sun_path - 1);
        if (c >= 0 && s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&u), sizeof u) == 0) {
            const int one = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            Link l;
            l.client = c;
            l.server = s;
            links->push_back(std::move(l));
            ++m_connections;
            return;
        }
        if (c >= 0)
            ::close(c);
        if (s >= 0)
            ::close(s);
    }

    std::string m_socketPath;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_connections{0};
    std::thread m_thread;
};

} // namespace peers
