#pragma once

// A loopback proxy (LoopbackProxy) that can keep back the server's answer to
// a cursor's commit, as a client sees it while the server is still keeping
// the rows of a big result for a cursor declared WITH HOLD: the statement has
// been sent and no answer has come.
//
// Armed (holdNextCommit), it watches what the clients send: on the first
// connection that declares a cursor named `cursorName` and then sends a
// plain COMMIT, everything the server sends that connection from then on is
// kept back until release(), until a cancel request passes (a real server
// answers a cancelled commit at once), or until `giveUpAfter` has passed
// (timedOut(): someone waited for the answer).

#include "tests/support/LoopbackProxy.h"

#include <chrono>
#include <cstring>
#include <utility>

namespace peers {

class CommitHoldingProxy : public LoopbackProxy {
public:
    CommitHoldingProxy(std::string socketPath, std::string cursorName, std::chrono::milliseconds giveUpAfter)
        : LoopbackProxy(std::move(socketPath)), m_declare("DECLARE " + cursorName), m_giveUpAfter(giveUpAfter)
    {
        start();
    }
    ~CommitHoldingProxy() override { stop(); }

    void holdNextCommit()
    {
        m_timedOut = false;
        m_armed = true;
    }
    // An answer is being kept back now.
    bool holding() const { return m_holding; }
    bool timedOut() const { return m_timedOut; }
    void release() { m_releaseAsked = true; }

protected:
    bool fromClient(Link& link, const char* data, size_t n) override
    {
        static const char kCommit[] = {'Q', 0, 0, 0, 11, 'C', 'O', 'M', 'M', 'I', 'T', 0};
        static const unsigned char kCancel[] = {0, 0, 0, 16, 0x04, 0xd2, 0x16, 0x2e};
        const std::string sent(data, n);
        // A cancel: the server answers what it was doing.
        m_cancelSeen = m_cancelSeen || (link.first && n >= sizeof kCancel && std::memcmp(data, kCancel, sizeof kCancel) == 0);
        link.marked = link.marked || sent.find(m_declare) != std::string::npos;   // the cursor's connection
        if (m_armed && link.marked && sent.find(std::string(kCommit, sizeof kCommit)) != std::string::npos) {
            m_armed = false;
            link.holding = true;
            m_holding = true;
            m_heldSince = std::chrono::steady_clock::now();
        }
        return writeAll(link.server, data, n);
    }
    bool fromServer(Link& link, const char* data, size_t n) override
    {
        if (!link.holding)
            return writeAll(link.client, data, n);
        link.kept.append(data, n);
        return true;
    }
    void betweenRounds(std::vector<Link>& links) override
    {
        const bool timeUp = m_holding && std::chrono::steady_clock::now() - m_heldSince > m_giveUpAfter;
        const bool release = m_releaseAsked.exchange(false) || timeUp || std::exchange(m_cancelSeen, false);
        m_timedOut = m_timedOut || timeUp;
        bool holding = false;
        for (Link& l : links) {
            if (l.holding && release) {
                l.holding = false;
                writeAll(l.client, l.kept.data(), l.kept.size());
                l.kept.clear();
            }
            holding = holding || l.holding;
        }
        m_holding = holding;
    }

private:
    const std::string m_declare;
    const std::chrono::milliseconds m_giveUpAfter;
    std::chrono::steady_clock::time_point m_heldSince;   // the proxy's thread only
    bool m_cancelSeen = false;                           // the proxy's thread only
    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_holding{false};
    std::atomic<bool> m_timedOut{false};
    std::atomic<bool> m_releaseAsked{false};
};

} // namespace peers
