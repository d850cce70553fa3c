/*
 * Runs other programs as child processes and, on top of that, puts daily jobs into systemd user
 * timers or the user's crontab and takes them out again. The registry or a look at the running
 * system picks the kind once, in forThisComputer, and the public calls branch on it. A timer job
 * is a pair of unit files followed by systemctl calls; a cron job is one marked line in a crontab
 * that is read whole, changed and written back. Both find a job again through entryName, so its
 * encoding has to stay stable between installing and removing.
 */
#include "platform/scheduler/Scheduler.h"

#include "platform/registry/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace sched {

namespace {

// Installed timers and cron lines are found again by these two texts: with a changed one, entries
// already in place would no longer be recognised.
const QString kUnitPrefix = QStringLiteral("tarvix-backup-");
const QString kCronMark = QStringLiteral(" # tarvix-job:");

// A value that exists but is empty gives an empty list, not the standard command. systemctl()
// takes that as nothing to do, readCrontab() as an error.
QStringList commandSetting(const Registry& reg, const QString& name, const QString& standard)
{
    return QProcess::splitCommand(reg.valueExists(name) ? reg.readString(name) : standard);
}

// Looks for the user manager's socket and for the systemctl program, without starting anything.
bool userManagerRuns()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/systemd/private"))
           && !QStandardPaths::findExecutable(QStringLiteral("systemctl")).isEmpty();
}

bool cronDaemonRuns()
{
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        // A process may end between the listing and this open, and entries of /proc that are no
        // process have no such file; both are passed over.
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        if (name == "cron" || name == "crond")
            return true;
    }
    return false;
}

// One word of an ExecStart line: quoted, with the characters systemd expands
// written so that they arrive as typed.
QString unitWord(QString word)
{
    // Backslashes go first: done later, this would double the ones added before quotes. The word
    // a"b becomes "a\"b", with the outer quotes.
    word.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    word.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    word.replace(QLatin1Char('%'), QStringLiteral("%%"));
    word.replace(QLatin1Char('$'), QStringLiteral("$$"));
    return QLatin1Char('"') + word + QLatin1Char('"');
}

// One word of a cron line: cron hands the line to /bin/sh and turns "%"
// into a line break.
QString cronWord(QString word)
{
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and a new one opened: it's becomes 'it'\''s'.
    word.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    word.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    return QLatin1Char('\'') + word + QLatin1Char('\'');
}

// Text for a Description= line: "%" would start a systemd specifier, and a line break would end
// the setting and let the rest of the name be read as a line of its own.
QString description(const QString& name)
{
    QString text = QStringLiteral("Tarvix CRM backup job ") + name;
    text.replace(QLatin1Char('%'), QStringLiteral("%%"));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

bool readWhole(const QString& path, QByteArray* content)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *content = f.readAll();
    return true;
}

// The content goes to a temporary file that replaces the target only at commit, so a failed write
// leaves the former file as it was. The error pointer must not be null.
bool writeWhole(const QString& path, const QByteArray& content, QString* error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size() || !f.commit()) {
        *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

} // namespace

bool runProgram(const ProgramRun& run, QString* output)
{
    QProcess p;
    // A process environment that is set replaces the inherited one entirely, so the additions go
    // into a copy of this program's own. Later pairs win over earlier ones and over inherited
    // values.
    if (!run.environment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& pair : run.environment) {
            // Split at the first "=" only, so A=b=c sets A to b=c.
            const int eq = pair.indexOf(QLatin1Char('='));
            env.insert(pair.left(eq), pair.mid(eq + 1));
        }
        p.setProcessEnvironment(env);
    }
    if (run.endsWithCaller) {
        // Taken before the fork, since the child compares it with its parent at that moment; a
        // later end of the caller is reported by the signal asked for here.
        const pid_t caller = getpid();
        p.setChildProcessModifier([caller] {
            // Between the fork and this line the caller may have gone
            // already: then the child ends at once.
            if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != caller)
                _exit(127);
        });
    }
    p.start(run.program, run.arguments);
    if (!p.waitForStarted(10000)) {
        if (output)
            *output = QStringLiteral("%1: %2").arg(run.program, p.errorString());
        return false;
    }
    if (!run.input.isEmpty())
        p.write(run.input);
    // A program that reads its input to the end would otherwise wait for more; input already
    // written is still delivered.
    p.closeWriteChannel();
    bool finished = true;
    if (run.keepEventsFlowing) {
        QEventLoop loop;
        QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
        // The program may have ended before the loop starts, and its finished signal would then
        // never come to quit it. The time limit applies to the other branch only.
        if (p.state() != QProcess::NotRunning)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    } else {
        finished = p.waitForFinished(run.timeoutMs);
    }
    if (!finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    // Standard output comes first and error output after it, whatever order they were written in.
    // Callers find messages such as crontab's "no crontab" here.
    if (output)
        *output = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A Kind of "systemd" or "cron" in the registry is taken as set; anything else, missing included,
// leaves the choice to userManagerRuns(). An entry made under one kind is not looked for under the
// other.
Scheduler Scheduler::forThisComputer()
{
    const Registry reg(QStringLiteral("Scheduler"));
    Scheduler s;
    const QString kind = reg.readString(QStringLiteral("Kind")).trimmed().toLower();
    if (kind == QLatin1String("systemd"))
        s.m_kind = Kind::SystemdTimer;
    else if (kind == QLatin1String("cron"))
        s.m_kind = Kind::Crontab;
    else
        s.m_kind = userManagerRuns() ? Kind::SystemdTimer : Kind::Crontab;
    s.m_unitFolder = reg.readString(QStringLiteral("UnitFolder"));
    if (s.m_unitFolder.isEmpty())
        s.m_unitFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                         + QStringLiteral("/systemd/user");
    s.m_systemctl = commandSetting(reg, QStringLiteral("Systemctl"), QStringLiteral("systemctl --user"));
    s.m_crontab = commandSetting(reg, QStringLiteral("Crontab"), QStringLiteral("crontab"));
    return s;
}

// Letters and digits stay; each other UTF-8 byte becomes "_" and two hex digits. The underscore is
// encoded too, which keeps different names apart: "a b" gives a_20b and "a_b" gives a_5fb. The
// result fits a file name, a unit name and the end of a cron line alike.
QString Scheduler::entryName(const QString& name)
{
    QString out;
    for (const char c : name.toUtf8()) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9'))
            out += QLatin1Char(c);
        else
            out += QStringLiteral("_%1").arg(b, 2, 16, QLatin1Char('0'));
    }
    return out;
}

QString Scheduler::timerFile(const QString& name) const
{
    return m_unitFolder + QLatin1Char('/') + kUnitPrefix + entryName(name) + QStringLiteral(".timer");
}

QString Scheduler::serviceFile(const QString& name) const
{
    return m_unitFolder + QLatin1Char('/') + kUnitPrefix + entryName(name) + QStringLiteral(".service");
}

QString Scheduler::timerUnit(const DailyJob& job)
{
    // Persistent makes up for a run missed while the timer was not active. The three texts are
    // filled in by one arg() call, so a "%1" inside a job's name is not taken for a placeholder.
    return QStringLiteral("[Unit]\nDescription=%1\n\n[Timer]\nOnCalendar=*-*-* %2\nPersistent=true\nUnit=%3.service\n\n"
                          "[Install]\nWantedBy=timers.target\n")
        .arg(description(job.name), job.time.toString(QStringLiteral("HH:mm:ss")), kUnitPrefix + entryName(job.name));
}

// The burst of 6 is the first run plus five retries. Their pauses add up to 25 minutes, so the 3h
// window leaves room for the time the failing runs take themselves.
QString Scheduler::serviceUnit(const DailyJob& job)
{
    QStringList words{unitWord(job.program)};
    for (const QString& a : job.arguments)
        words << unitWord(a);
    // A failed run is tried again five times, five minutes apart.
    return QStringLiteral("[Unit]\nDescription=%1\nStartLimitIntervalSec=3h\nStartLimitBurst=6\n\n"
                          "[Service]\nType=oneshot\nExecStart=%2\nRestart=on-failure\nRestartSec=5min\n")
        .arg(description(job.name), words.join(QLatin1Char(' ')));
}

// A job "a b" at 02:30 gives: 30 2 * * * 'program' 'argument' # tarvix-job:a_20b. The shell takes
// the mark for a comment. Seconds are dropped, as cron counts in minutes.
QString Scheduler::cronLine(const DailyJob& job)
{
    QStringList words{cronWord(job.program)};
    for (const QString& a : job.arguments)
        words << cronWord(a);
    // The numbers go in first and the texts together in one call, so that a "%4" within an
    // argument is not replaced.
    return QStringLiteral("%1 %2 * * * %3%4%5")
        .arg(job.time.minute())
        .arg(job.time.hour())
        .arg(words.join(QLatin1Char(' ')), kCronMark, entryName(job.name));
}

bool Scheduler::install(const DailyJob& job, QString* error) const
{
    return m_kind == Kind::SystemdTimer ? installTimer(job, error) : installCron(job, error);
}

bool Scheduler::remove(const QString& name, QString* error) const
{
    return m_kind == Kind::SystemdTimer ? removeTimer(name, error) : removeCron(name, error);
}

// For timers the timer file alone decides, whether or not it is enabled. A crontab that cannot be
// read counts as having no entry.
bool Scheduler::hasEntry(const QString& name) const
{
    if (m_kind == Kind::SystemdTimer)
        return QFileInfo::exists(timerFile(name));
    QStringList lines;
    QString error;
    if (!readCrontab(&lines, &error))
        return false;
    // The mark's fixed start is part of the comparison, so job "b" does not match the line of job
    // "ab".
    const QString mark = kCronMark + entryName(name);
    return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.endsWith(mark); });
}

QString Scheduler::state() const
{
    const bool runs = m_kind == Kind::SystemdTimer ? userManagerRuns() : cronDaemonRuns();
    return runs ? runningState() : QStringLiteral("Stopped.");
}

bool Scheduler::systemctl(const QStringList& arguments, QString* error) const
{
    // With an empty command set, the unit files are still written and removed, but no manager is
    // told.
    if (m_systemctl.isEmpty())
        return true;
    ProgramRun run;
    run.program = m_systemctl.first();
    run.arguments = m_systemctl.mid(1) + arguments;
    run.timeoutMs = 60000;
    QString out;
    if (runProgram(run, &out))
        return true;
    *error = QStringLiteral("%1 %2: %3").arg(m_systemctl.join(QLatin1Char(' ')), arguments.join(QLatin1Char(' ')), out);
    return false;
}

bool Scheduler::installTimer(const DailyJob& job, QString* error) const
{
    if (!QDir().mkpath(m_unitFolder)) {
        *error = QStringLiteral("%1: the folder cannot be made.").arg(m_unitFolder);
        return false;
    }
    const QString timer = timerFile(job.name);
    const QString service = serviceFile(job.name);
    QByteArray oldTimer, oldService;
    // Both old files must be readable for a replacement; otherwise a failure removes the pair
    // instead of restoring it.
    const bool replacing = readWhole(timer, &oldTimer) && readWhole(service, &oldService);
    const QString timerName = QFileInfo(timer).fileName();

    // Errors in here go to a text of their own, so the caller still gets the reason of the step
    // that failed first.
    auto putBack = [&] {
        QString ignored;
        if (replacing) {
            writeWhole(timer, oldTimer, &ignored);
            writeWhole(service, oldService, &ignored);
        } else {
            QFile::remove(timer);
            QFile::remove(service);
        }
        systemctl({QStringLiteral("daemon-reload")}, &ignored);
        if (replacing)
            systemctl({QStringLiteral("restart"), timerName}, &ignored);
    };

    // The first failure stops the chain. The manager must reload before it can enable the new
    // units, and a restart, unlike a start, makes an already active timer take up its new time.
    if (!writeWhole(service, serviceUnit(job).toUtf8(), error) || !writeWhole(timer, timerUnit(job).toUtf8(), error)
        || !systemctl({QStringLiteral("daemon-reload")}, error)
        || !systemctl({QStringLiteral("enable"), timerName}, error)
        || !systemctl({QStringLiteral("restart"), timerName}, error)) {
        putBack();
        return false;
    }
    return true;
}

bool Scheduler::removeTimer(const QString& name, QString* error) const
{
    const QString timer = timerFile(name);
    if (!QFileInfo::exists(timer) && !QFileInfo::exists(serviceFile(name)))
        return true;
    // Comes before the files are deleted, because systemctl needs the unit to disable it. If it
    // fails the files stay, and the removal can be tried again.
    if (QFileInfo::exists(timer) && !systemctl({QStringLiteral("disable"), QStringLiteral("--now"), QFileInfo(timer).fileName()}, error))
        return false;
    if ((QFileInfo::exists(timer) && !QFile::remove(timer))
        || (QFileInfo::exists(serviceFile(name)) && !QFile::remove(serviceFile(name)))) {
        *error = QStringLiteral("%1: the unit cannot be removed.").arg(timer);
        return false;
    }
    QString ignored;
    systemctl({QStringLiteral("daemon-reload")}, &ignored);
    return true;
}

bool Scheduler::readCrontab(QStringList* lines, QString* error) const
{
    lines->clear();
    if (m_crontab.isEmpty()) {
        *error = QStringLiteral("No crontab command is set.");
        return false;
    }
    ProgramRun run;
    run.program = m_crontab.first();
    run.arguments = m_crontab.mid(1) + QStringList{QStringLiteral("-l")};
    run.timeoutMs = 30000;
    QString out;
    if (!runProgram(run, &out)) {
        // A user without a crontab yet.
        if (out.contains(QLatin1String("no crontab"), Qt::CaseInsensitive))
            return true;
        *error = QStringLiteral("crontab -l: ") + out;
        return false;
    }
    *lines = out.split(QLatin1Char('\n'));
    // Splitting an empty output gives one empty string; this turns it into an empty list and keeps
    // blank lines from gathering at the end.
    while (!lines->isEmpty() && lines->last().trimmed().isEmpty())
        lines->removeLast();
    return true;
}

// Replaces the user's whole crontab, so the lines must include those of other origin. Callers come
// through readCrontab() first, which has ruled out an empty command.
bool Scheduler::writeCrontab(const QStringList& lines, QString* error) const
{
    QTemporaryFile file;
    if (!file.open()) {
        *error = file.errorString();
        return false;
    }
    file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    // The child opens the file by its name, so the text must have left this process's buffer. The
    // file is deleted when this method returns, after the child has ended.
    file.flush();
    ProgramRun run;
    run.program = m_crontab.first();
    run.arguments = m_crontab.mid(1) + QStringList{file.fileName()};
    run.timeoutMs = 30000;
    QString out;
    if (runProgram(run, &out))
        return true;
    *error = QStringLiteral("crontab: ") + out;
    return false;
}

bool Scheduler::installCron(const DailyJob& job, QString* error) const
{
    QStringList lines;
    if (!readCrontab(&lines, error))
        return false;
    const QString mark = kCronMark + entryName(job.name);
    // The job's former line goes before the new one is added, so installing twice leaves one
    // entry; lines without this mark keep their order.
    lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const QString& l) { return l.endsWith(mark); }),
                lines.end());
    lines << cronLine(job);
    return writeCrontab(lines, error);
}

bool Scheduler::removeCron(const QString& name, QString* error) const
{
    QStringList lines;
    if (!readCrontab(&lines, error))
        return false;
    const QString mark = kCronMark + entryName(name);
    const qsizetype before = lines.size();
    lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const QString& l) { return l.endsWith(mark); }),
                lines.end());
    // With no line taken out the crontab is not written at all, and removing an absent job
    // succeeds.
    return lines.size() == before || writeCrontab(lines, error);
}

} // namespace sched
