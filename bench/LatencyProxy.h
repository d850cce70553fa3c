#pragma once

// A loopback TCP proxy of the benchmarks' own in front of the server's Unix
// socket: it holds every piece the client sends for a set time before passing
// it on, so that each round trip costs what it would on a team server's
// network. The replies pass at once. It listens on 127.0.0.1 only, on a port
// the system picks, and ends with the object.

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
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

private:
    struct Pair {
        int client = -1, server = -1;
    };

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
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int c = ::accept(m_listener, nullptr, nullptr);
                const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un u{};
                u.sun_family = AF_UNIX;
                m_socketPath.copy(u.sun_path, sizeof u.sun_path - 1);
                if (c >= 0 && s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&u), sizeof u) == 0) {
                    const int one = 1;
                    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    pairs.push_back({c, s});
                } else {
                    if (c >= 0)
                        ::close(c);
                    if (s >= 0)
                        ::close(s);
                }
            }
            std::vector<Pair> open;
            for (size_t i = 0; i < pairs.size(); ++i) {
                const pollfd& fc = fds[1 + 2 * i];
                const pollfd& fs = fds[2 + 2 * i];
                bool alive = true;
                if (fc.revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = ::read(pairs[i].client, buf, sizeof buf);
                    if (n <= 0) {
                        alive = false;
                    } else {
                        std::this_thread::sleep_for(m_delay);   // the way there and back
                        alive = writeAll(pairs[i].server, buf, size_t(n));
                    }
                }
                if (alive && (fs.revents & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t n = ::read(pairs[i].server, buf, sizeof buf);
                    alive = n > 0 && writeAll(pairs[i].client, buf, size_t(n));
                }
                if (alive) {
                    open.push_back(pairs[i]);
                } else {
                    ::close(pairs[i].client);
                    ::close(pairs[i].server);
                }
            }
            pairs.swap(open);
        }
        for (const Pair& p : pairs) {
            ::close(p.client);
            ::close(p.server);
        }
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
    std::thread m_thread;
};

} // namespace bench
