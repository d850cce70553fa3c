#pragma once

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "tests/support/Waits.h"

#include <QString>
#include <array>

// The server-wide failures the tests cut a batch with in the middle of its
// run: its session ended by another one, or its wait for a lock that another
// session holds running out. Neither is a fault of a row.
namespace serverfailure {

enum class Kind { ConnectionEnded, LockWaitRunsOut };

struct Case {
    Kind kind;
    QString why;   // the reason the user reads first, without its full stop
};

inline const std::array<Case, 2>& cases()
{
    static const std::array<Case, 2> all = {
        {{Kind::ConnectionEnded, QStringLiteral("Связь с сервером прервана")},
         {Kind::LockWaitRunsOut,
          QStringLiteral("Не дождались записи, которую держит другой пользователь (истекло время ожидания)")}}};
    return all;
}

// Every new session of `database` waits at most 50 ms for a lock (on), or
// as long as the server's default says (off).
inline void shortLockWaits(db::Connection& conn, const QString& database, bool on)
{
    const QString base = db::Connection::quoteIdent(database);
    conn.exec(on ? QStringLiteral("alter database %1 set lock_timeout = '50ms'").arg(base)
                 : QStringLiteral("alter database %1 reset lock_timeout").arg(base));
}

// Opens a transaction on `blocker` that holds the row the `nth` next insert
// into `table` will make: a row of the same identity number, entered and not
// committed. That insert waits for the blocker's transaction, as a batch
// waits for a colleague's row, until the blocker rolls back, its own lock
// wait runs out or its session is ended.
inline void holdNewRow(db::Connection& blocker, const QString& table, int nth)
{
    const QString sequence = db::Query(blocker, QStringLiteral("select pg_get_serial_sequence(:@t, 'id') as s"))
                                 .bind(QStringLiteral("t"), table.toLower())
                                 .run()
                                 .fieldByName(QStringLiteral("s"))
                                 .toString();
    blocker.exec(QStringLiteral("BEGIN"));
    blocker.exec(QStringLiteral("insert into %1 (id) select last_value + case when is_called then %2 else %3 end from %4")
                     .arg(table)
                     .arg(nth)
                     .arg(nth - 1)
                     .arg(sequence));
}

// Waits until a session waits for `blocker`'s transaction, then ends it;
// false when none came to wait.
inline bool endSessionWaitingFor(db::Connection& blocker)
{
    int waiting = 0;
    const bool came = testwait::until([&] {
        waiting = db::Query(blocker, QStringLiteral("select coalesce(max(l.pid), 0) as p from pg_locks l "
                                                    "where not l.granted and pg_backend_pid() = any(pg_blocking_pids(l.pid))"))
                      .run()
                      .fieldByName(QStringLiteral("p"))
                      .toInt();
        return waiting != 0;
    });
    if (came)
        blocker.exec(QStringLiteral("select pg_terminate_backend(%1)").arg(waiting));
    return came;
}

// Ends the session `pid` and waits until it is gone, so that it has let go
// of every lock it held; false when it could not be ended.
inline bool endSession(db::Connection& watcher, int pid)
{
    db::Query end(watcher, QStringLiteral("select pg_terminate_backend(:@pid) as ok"));
    end.setParam(QStringLiteral("pid"), pid);
    if (!end.run().fieldByName(QStringLiteral("ok")).toBool())
        return false;
    return testwait::until([&] {
        return db::Query(watcher, QStringLiteral("select count(*) as n from pg_stat_activity where pid = %1").arg(pid))
                   .run()
                   .fieldByName(QStringLiteral("n"))
                   .toInt()
               == 0;
    });
}

} // namespace serverfailure
