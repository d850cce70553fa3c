#pragma once

// A loopback TCP proxy of the benchmarks' own in front of the server's Unix
// socket: it holds every piece the client sends for a set time before passing
// it on, so that each round trip costs what it would on a team server's
// network. The replies pass at once. It listens on 127.0.0.1 only, on a port
// the system picks, and ends with the object.

#include "tests/support/LoopbackProxy.h"

#include <chrono>
#include <thread>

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

protected:
    bool fromClient(Link& link, const char* data, size_t n) override
    {
        std::this_thread::sleep_for(m_delay);   // the way there and back
        return writeAll(link.server, data, n);
    }

private:
    std::chrono::microseconds m_delay;
};

} // namespace bench
