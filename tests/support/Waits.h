#pragma once

#include "platform/db/Connection.h"
#include "platform/db/Query.h"

#include <QDeadlineTimer>
#include <QThread>

#include <functional>

// How long a test waits for something that must happen (a notice, a child
// process, a window becoming active, a receive to end): only a hung program
// takes that long, a machine loaded many times over never does (work of 15
// seconds took well over a minute there). A wait returns as soon as its
// condition holds, so a passing test never waits that long; it stays under
// the test runner's own limit, so a hang is reported as the wait that hung.
namespace testwait {
constexpr int hungMs = 240000;

// Asks `condition` until it holds (true) or `ms` have passed (false). No
// event loop runs meanwhile (QTest::qWaitFor runs one): for conditions that
// other threads or the server make true.
inline bool until(const std::function<bool()>& condition, int ms = hungMs)
{
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // Asked again at once: the server's answer paces a question of
        // the server, the other thread's progress one of memory.
        QThread::yieldCurrentThread();
    }
    return true;
}

// The server session `pid` is seen waiting for a lock that the session
// `heldBy` holds (the server lists `heldBy` among the sessions blocking
// `pid`), asked over `watcher`, a connection that is not the waiting one.
// A passing wait for another lock (the server's own, autovacuum's, another
// table's) does not count. The lock table is read live, so the watcher may
// be inside a transaction (even the holder itself), where the activity view
// would keep showing what it showed first. False when `over` tells first
// that the other side ended without waiting (or after hungMs).
inline bool waitsForLock(db::Connection& watcher, int pid, int heldBy, const std::function<bool()>& over = {})
{
    bool seen = false;
    until([&] {
        db::Query q(watcher, QStringLiteral("select count(*) as n where :@held = any(pg_blocking_pids(:@pid))"));
        q.setParam(QStringLiteral("pid"), pid);
        q.setParam(QStringLiteral("held"), heldBy);
        q.open();
        seen = q.fieldByName(QStringLiteral("n")).toInt() > 0;
        return seen || (over && over());
    });
    return seen;
}

// A session of the server (`pid`, or any but `watcher`'s own when 0) has
// run or runs a statement whose text is like `pattern` (SQL ILIKE), as
// pg_stat_activity reports it; asked until it is so (true) or hungMs pass
// (false). `running`: the statement is under way.
inline bool statementSeen(db::Connection& watcher, const QString& pattern, bool running = false, int pid = 0)
{
    return until([&] {
        db::Query q(watcher, QStringLiteral("select count(*) as n from pg_stat_activity where pid <> pg_backend_pid() "
                                            "and (:@pid = 0 or pid = :@pid) and query ilike :@p "
                                            "and (:@running = 0 or state = 'active')"));
        q.setParam(QStringLiteral("pid"), pid);
        q.setParam(QStringLiteral("p"), pattern);
        q.setParam(QStringLiteral("running"), running ? 1 : 0);
        q.open();
        return q.fieldByName(QStringLiteral("n")).toInt() > 0;
    });
}

} // namespace testwait
