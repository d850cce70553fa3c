#include "tests/support/ServerTether.h"

#include <QByteArray>
#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace peers {

namespace {
// The shell's text: the watcher runs as a background job of a short-lived
// shell, in a session of its own (setsid), so that it is no child of this
// process by the time this process is killed. A background job's standard
// input would be /dev/null: the pipe comes on descriptor 3.
constexpr char kOuter[] =
    "setsid /bin/sh -c 'read -r word; [ \"$word\" = done ] || eval \"$1\"' tether \"$1\" <&3 3<&- >/dev/null 2>&1 &";

QString quoted(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}
} // namespace

ServerTether::ServerTether(const QString& cleanup)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    const QByteArray script = cleanup.toLocal8Bit();
    char sh[] = "/bin/sh", dashC[] = "-c", name[] = "tether";
    char* argv[] = {sh, dashC, const_cast<char*>(kOuter), name, const_cast<char*>(script.constData()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 3);   // dup2 clears close-on-exec on the copy
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t shell = -1;
    const int rc = posix_spawn(&shell, "/bin/sh", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[0]);
    if (rc != 0) {
        ::close(ends[1]);
        return;
    }
    // The short-lived shell ends at once, leaving its background job.
    while (::waitpid(shell, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_fd = ends[1];
}

ServerTether::~ServerTether()
{
    release();
}

ServerTether::ServerTether(ServerTether&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

ServerTether& ServerTether::operator=(ServerTether&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void ServerTether::release()
{
    if (m_fd < 0)
        return;
    const char word[] = "done\n";
    // A full pipe cannot happen (nothing else is written); an interrupted
    // write is tried again.
    while (::write(m_fd, word, sizeof word - 1) < 0 && errno == EINTR) {
    }
    ::close(m_fd);
    m_fd = -1;
}

QString killScript(qint64 pid)
{
    return QStringLiteral("kill -KILL -%1 2>/dev/null; kill -KILL %1 2>/dev/null;").arg(pid);
}

QString stopPostgresScript(const QString& dataDir)
{
    const QString pidFile = quoted(dataDir + QStringLiteral("/postmaster.pid"));
    // At most a minute for the shutdown, then the postmaster is killed.
    return QStringLiteral("p=$(head -n 1 %1 2>/dev/null) && [ -n \"$p\" ] && kill -QUIT \"$p\" 2>/dev/null && "
                          "{ i=0; while kill -0 \"$p\" 2>/dev/null && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done; "
                          "kill -KILL \"$p\" 2>/dev/null; };")
        .arg(pidFile);
}

QString killPidFileScript(const QString& pidFile)
{
    return QStringLiteral("p=$(head -n 1 %1 2>/dev/null) && [ -n \"$p\" ] && kill -KILL \"$p\" 2>/dev/null;")
        .arg(quoted(pidFile));
}

QString removeScript(const QString& folder)
{
    return QStringLiteral("rm -rf %1;").arg(quoted(folder));
}

} // namespace peers
