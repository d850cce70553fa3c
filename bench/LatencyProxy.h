#pragma once

// A loopback TCP proxy of the benchmarks' own in front of the server's Unix
// socket: it holds every piece the client sends for a set time before passing
// it on, so that each round trip costs what it would on a team server's
// network. The replies pass at once; connections wait side by side. It listens on 127.0.0.1 only, on a port
// the system picks, and ends with the object. It counts the connections it
// passed and the pieces it held (each one round trip's wait), so that a
// benchmark can tell how many round trips a path made.

#include <arpa/inet.h>
#include <atomic>
#include <algorithm>
#include <chrono>
#include <deque>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

class LatencyProxy {
public:
    // `socketPath`: the server's socket file (folder + "/.s.PGSQL.<port>").
    LatencyProxy(std::string socketPath, std::chrono::microseconds delay)
        : m_socketPath(std::move(socketPath)), m_delay(delay)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
            || ::listen(m_listener, 8) != 0)
            return;
        socklen_t len = sizeof a;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~LatencyProxy()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    LatencyProxy(const LatencyProxy&) = delete;
    LatencyProxy& operator=(const LatencyProxy&) = delete;

    int port() const { return m_port; }   // 0 when it could not listen
    long connections() const { return m_connections; }
    long roundTrips() const { return m_roundTrips; }

private:
    using Moment = std::chrono::steady_clock::time_point;
    struct Piece {
        Moment due;   // when it reaches the server
        std::string bytes;
    };
    struct Pair {
        int client = -1, server = -1;
        std::deque<Piece> held;   // the client's pieces on their way, in order
    };

    // Every connection's pieces are held side by side: one connection's
    // wait never delays another's, as on a real network.
    void serve()
    {
        std::vector<Pair> pairs;
        char buf[65536];
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
            for (const Pair& p : pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), waitMs(pairs)) < 0)
                continue;
            if (fds[0].revents & POLLIN)
                accept(pairs);
            std::vector<Pair> open;
            for (size_t i = 0; i < pairs.size(); ++i) {
                Pair& p = pairs[i];
                const pollfd& fc = fds[1 + 2 * i];
                const pollfd& fs = fds[2 + 2 * i];
                bool alive = true;
                if (fc.revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = ::read(p.client, buf, sizeof buf);
                    if (n <= 0) {
                        alive = false;
                    } else {
                        p.held.push_back({std::chrono::steady_clock::now() + m_delay, std::string(buf, size_t(n))});
                        ++m_roundTrips;
                    }
                }
                if (alive && (fs.revents & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t n = ::read(p.server, buf, sizeof buf);
                    alive = n > 0 && writeAll(p.client, buf, size_t(n));
                }
                const Moment now = std::chrono::steady_clock::now();
                while (alive && !p.held.empty() && p.held.front().due <= now) {
                    alive = writeAll(p.server, p.held.front().bytes.data(), p.held.front().bytes.size());
                    p.held.pop_front();
                }
                if (alive) {
                    open.push_back(std::move(p));
                } else {
                    ::close(p.client);
                    ::close(p.server);
                }
            }
            pairs.swap(open);
        }
        for (const Pair& p : pairs) {
            ::close(p.client);
            ::close(p.server);
        }
    }

    // Milliseconds until the first held piece is due (at most 50).
    static int waitMs(const std::vector<Pair>& pairs)
    {
        auto wait = std::chrono::milliseconds(50);
        const Moment now = std::chrono::steady_clock::now();
        for (const Pair& p : pairs)
            if (!p.held.empty())
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(
                                          std::max(p.held.front().due - now, Moment::duration::zero())));
        return int(wait.count());
    }

    void accept(std::vector<Pair>& pairs)
    {
        const int c = ::accept(m_listener, nullptr, nullptr);
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un u{};
        u.sun_family = AF_UNIX;
        m_socketPath.copy(u.sun_path, sizeof u.sun_path - 1);
        if (c >= 0 && s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&u), sizeof u) == 0) {
            const int one = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            pairs.push_back({c, s, {}});
            ++m_connections;
            return;
        }
        if (c >= 0)
            ::close(c);
        if (s >= 0)
            ::close(s);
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

    std::string m_socketPath;
    std::chrono::microseconds m_delay;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_connections{0}, m_roundTrips{0};
    std::thread m_thread;
};

} // namespace bench
