#include "tests/support/Waits.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <csignal>
#include <ostream>
#include <pwd.h>

namespace {

// A process that has ended: no such process, or one only waiting to be
// reaped (a container's first process may reap late or never).
bool ended(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

struct Started {
    QList<qint64> pids;
    QStringList folders;
    QString account;
};

// What the host started, once it says it is ready.
Started readHost(QProcess& host)
{
    Started s;
    const QDeadlineTimer deadline(testwait::hungMs);
    while (!deadline.hasExpired()) {
        if (!host.canReadLine() && !host.waitForReadyRead(int(deadline.remainingTime())))
            break;
        while (host.canReadLine()) {
            const QString line = QString::fromLocal8Bit(host.readLine()).trimmed();
            const QString value = line.section(QLatin1Char(' '), 1);
            if (line.startsWith(QLatin1String("pid ")))
                s.pids << value.toLongLong();
            else if (line.startsWith(QLatin1String("folder ")))
                s.folders << value;
            else if (line.startsWith(QLatin1String("account ")))
                s.account = value;
            else if (line == QLatin1String("ready"))
                return s;
            else
                ADD_FAILURE() << line.toStdString();
        }
    }
    ADD_FAILURE() << "the host did not get ready: " << host.readAll().toStdString();
    return s;
}

// Nothing of what was started is left: every server process has ended, every
// folder is gone, the throwaway account too.
bool nothingLeft(const Started& s, QString* left)
{
    left->clear();
    for (qint64 pid : s.pids)
        if (!ended(pid))
            *left += QStringLiteral(" process %1").arg(pid);
    for (const QString& f : s.folders)
        if (QFileInfo::exists(f))
            *left += QStringLiteral(" folder ") + f;
    if (!s.account.isEmpty() && ::getpwnam(s.account.toLocal8Bit().constData()))
        *left += QStringLiteral(" account ") + s.account;
    return left->isEmpty();
}

struct Ending {
    const char* name;
    int signal;   // 0: the host ends by itself, its owners stopping their servers
};

void PrintTo(const Ending& e, std::ostream* os)
{
    *os << e.name;
}

class TestServersEnd : public ::testing::TestWithParam<Ending> {};

} // namespace

// A test program started a second PostgreSQL cluster, MariaDB, dovecot, the
// SMTP sink, the HTTP server, dnsmasq and sshd; however it ends, none of them
// and none of their folders outlive it.
TEST_P(TestServersEnd, NoServerOutlivesItsTestProgram)
{
    QProcess host;
    host.setProcessChannelMode(QProcess::SeparateChannels);
    host.start(QStringLiteral(TARVIX_TEST_SERVER_HOST));
    ASSERT_TRUE(host.waitForStarted(testwait::hungMs));
    const Started started = readHost(host);
    ASSERT_FALSE(started.pids.isEmpty()) << host.readAllStandardError().toStdString();
    for (qint64 pid : started.pids)
        ASSERT_GT(pid, 0);
    QString left;
    ASSERT_FALSE(nothingLeft(started, &left)) << "the servers were not running";

    if (GetParam().signal)
        ::kill(pid_t(host.processId()), GetParam().signal);
    else
        host.closeWriteChannel();
    ASSERT_TRUE(host.waitForFinished(testwait::hungMs));

    EXPECT_TRUE(QTest::qWaitFor([&] { return nothingLeft(started, &left); }, testwait::hungMs))
        << "left behind:" << left.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Endings, TestServersEnd,
                         ::testing::Values(Ending{"Terminated", SIGTERM}, Ending{"Killed", SIGKILL},
                                           Ending{"NormalEnd", 0}),
                         [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });
