#pragma once

// A loopback TCP proxy in front of the test server's Unix socket that can
// keep back the server's answer to a cursor's commit, as a client sees it
// while the server is still keeping the rows of a big result for a cursor
// declared WITH HOLD: the statement has been sent and no answer has come.
//
// Armed (holdNextCommit), it watches what the clients send: on the first
// connection that declares a cursor named `cursorName` and then sends a
// plain COMMIT, everything the server sends that connection from then on is
// kept back until release(), until a cancel request passes (a real server
// answers a cancelled commit at once), or until `giveUpAfter` has passed
// (timedOut(): someone waited for the answer). It listens on 127.0.0.1
// only, on a port the system picks, and ends with the object.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace peers {

class CommitHoldingProxy {
public:
    CommitHoldingProxy(std::string socketPath, std::string cursorName,
                       std::chrono::milliseconds giveUpAfter = std::chrono::seconds(30))
        : m_socketPath(std::move(socketPath)), m_cursorName(std::move(cursorName)), m_giveUpAfter(giveUpAfter)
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
        m_thread = std::thread([this] { serve(); });
    }
    ~CommitHoldingProxy()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    CommitHoldingProxy(const CommitHoldingProxy&) = delete;
    CommitHoldingProxy& operator=(const CommitHoldingProxy&) = delete;

    int port() const { return m_port; }   // 0 when it could not listen

    void holdNextCommit()
    {
        m_timedOut = false;
        m_armed = true;
    }
    // An answer is being kept back now.
    bool holding() const { return m_holding; }
    bool timedOut() const { return m_timedOut; }
    void release() { m_releaseAsked = true; }

private:
    struct Pair {
        int client = -1, server = -1;
        bool first = true;      // nothing read from the client yet
        bool declared = false;  // the client declared the watched cursor
        bool holding = false;
        std::string kept;       // the server's bytes kept back
    };

    void serve()
    {
        static const char kCommit[] = {'Q', 0, 0, 0, 11, 'C', 'O', 'M', 'M', 'I', 'T', 0};
        static const unsigned char kCancel[] = {0, 0, 0, 16, 0x04, 0xd2, 0x16, 0x2e};
        std::vector<Pair> pairs;
        std::vector<char> buf(65536);
        std::chrono::steady_clock::time_point heldSince;
        auto flush = [&](Pair& p) {
            p.holding = false;
            const bool ok = writeAll(p.client, p.kept.data(), p.kept.size());
            p.kept.clear();
            return ok;
        };
        while (!m_stop) {
            const bool timeUp = m_holding && std::chrono::steady_clock::now() - heldSince > m_giveUpAfter;
            if (m_releaseAsked.exchange(false) || timeUp) {
                m_timedOut = m_timedOut || timeUp;
                for (Pair& p : pairs)
                    if (p.holding)
                        flush(p);
                m_holding = false;
            }
            std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
            for (const Pair& p : pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            const size_t polled = pairs.size();
            if (::poll(fds.data(), fds.size(), 20) <= 0)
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
                    Pair p;
                    p.client = c;
                    p.server = s;
                    pairs.push_back(p);
                } else {
                    if (c >= 0)
                        ::close(c);
                    if (s >= 0)
                        ::close(s);
                }
            }
            std::vector<Pair> open;
            bool cancelSeen = false;
            for (size_t i = 0; i < polled; ++i) {
                Pair& p = pairs[i];
                const pollfd& fc = fds[1 + 2 * i];
                const pollfd& fs = fds[2 + 2 * i];
                bool alive = true;
                if (fc.revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = ::read(p.client, buf.data(), buf.size());
                    if (n <= 0) {
                        alive = false;
                    } else {
                        const std::string sent(buf.data(), size_t(n));
                        if (p.first && sent.size() >= sizeof kCancel
                            && std::memcmp(sent.data(), kCancel, sizeof kCancel) == 0) {
                            // A cancel: the server answers what it was doing.
                            cancelSeen = true;
                        }
                        p.first = false;
                        p.declared = p.declared || sent.find("DECLARE " + m_cursorName) != std::string::npos;
                        if (m_armed && p.declared
                            && sent.find(std::string(kCommit, sizeof kCommit)) != std::string::npos) {
                            m_armed = false;
                            p.holding = true;
                            m_holding = true;
                            heldSince = std::chrono::steady_clock::now();
                        }
                        alive = writeAll(p.server, sent.data(), sent.size());
                    }
                }
                if (alive && (fs.revents & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t n = ::read(p.server, buf.data(), buf.size());
                    if (n <= 0)
                        alive = false;
                    else if (p.holding)
                        p.kept.append(buf.data(), size_t(n));
                    else
                        alive = writeAll(p.client, buf.data(), size_t(n));
                }
                if (alive) {
                    open.push_back(std::move(p));
                } else {
                    ::close(p.client);
                    ::close(p.server);
                }
            }
            for (size_t i = polled; i < pairs.size(); ++i)
                open.push_back(std::move(pairs[i]));
            pairs.swap(open);
            if (cancelSeen)
                for (Pair& p : pairs)
                    if (p.holding)
                        flush(p);
            bool any = false;
            for (const Pair& p : pairs)
                any = any || p.holding;
            m_holding = any;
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
    std::string m_cursorName;
    std::chrono::milliseconds m_giveUpAfter;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_holding{false};
    std::atomic<bool> m_timedOut{false};
    std::atomic<bool> m_releaseAsked{false};
    std::thread m_thread;
};

} // namespace peers
