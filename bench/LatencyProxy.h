#pragma once

// A loopback TCP proxy of the benchmarks' own in front of the server's Unix
// socket: it holds every piece the client sends for a set time before passing
// it on, so that each round trip costs what it would on a team server's
// network. The replies pass at once; connections wait side by side. It listens
// on 127.0.0.1 only, on a port the system picks, and ends with the object. It
// counts the connections it passed and the pieces it held (each one round
// trip's wait), so that a benchmark can tell how many round trips a path made.

#include "tests/support/LoopbackProxy.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class LatencyProxy : public peers::LoopbackProxy {
public:
    // `socketPath`: the server's socket file (folder + "/.s.PGSQL.<port>").
    LatencyProxy(std::string socketPath, std::chrono::microseconds delay)
        : LoopbackProxy(std::move(socketPath)), m_delay(delay)
    {
        start();
    }
    ~LatencyProxy() override { stop(); }

    long roundTrips() const { return m_roundTrips; }

protected:
    bool fromClient(Link& link, const char* data, size_t n) override
    {
        link.due.emplace_back(Clock::now() + m_delay, std::string(data, n));
        ++m_roundTrips;
        return true;
    }

    // Every connection's pieces are held side by side: one connection's wait
    // never delays another's, as on a real network.
    void betweenRounds(std::vector<Link>& links) override
    {
        const Clock::time_point now = Clock::now();
        for (Link& l : links)
            while (!l.due.empty() && l.due.front().first <= now) {
                writeAll(l.server, l.due.front().second.data(), l.due.front().second.size());
                l.due.pop_front();
            }
    }

    // Until the first held piece is due (at most 50 ms).
    int roundMs(const std::vector<Link>& links) const override
    {
        auto wait = std::chrono::milliseconds(50);
        const Clock::time_point now = Clock::now();
        for (const Link& l : links)
            if (!l.due.empty())
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(
                                          std::max(l.due.front().first - now, Clock::duration::zero())));
        return int(wait.count());
    }

private:
    using Clock = std::chrono::steady_clock;
    const std::chrono::microseconds m_delay;
    std::atomic<long> m_roundTrips{0};
};

} // namespace bench
