#pragma once

#include <QString>
#include <QStringList>
#include <QTime>

namespace sched {

// A job run once a day at `time` by this computer's scheduler: `program`
// with `arguments` (an argument list; nothing passes through a shell string
// that the scheduler does not need).
struct DailyJob {
    QString name;           // any text; entries are named after it
    QTime time;
    QString program;
    QStringList arguments;
};

// The scheduler of this computer, for the current user: a systemd user timer
// (Persistent, so a run missed while the computer was off is made up) where
// the user's systemd manager runs, else a line of the user's crontab.
//
// Settings (key "Scheduler"), which tests point at temporary places:
//   Kind       "systemd" or "cron"; empty or missing: chosen as above
//   UnitFolder where the timer and service units go (default
//              ~/.config/systemd/user)
//   Systemctl  the manager's command (default "systemctl --user"); written
//              empty: the units are written but the manager is not told
//   Crontab    the crontab command (default "crontab")
class Scheduler {
public:
    enum class Kind { SystemdTimer, Crontab };

    static Scheduler forThisComputer();

    Kind kind() const { return m_kind; }

    // Writes the job's entry, replacing the one of the same name; false with
    // the reason when it could not be made (nothing of it is left then, and
    // a replaced entry is put back).
    bool install(const DailyJob& job, QString* error) const;
    // Removes the job's entry; true when there is none.
    bool remove(const QString& name, QString* error) const;
    bool hasEntry(const QString& name) const;

    // "Running." while the scheduler's service runs, else "Stopped.".
    QString state() const;
    static QString runningState() { return QStringLiteral("Running."); }

    // The timer and service files of a job (systemd).
    QString timerFile(const QString& name) const;
    QString serviceFile(const QString& name) const;
    QString unitFolder() const { return m_unitFolder; }

    // A name made of letters, digits and "_" only, one to one with `name`
    // (other characters become "_" and two hexadecimal digits per byte).
    static QString entryName(const QString& name);
    // The cron line of a job.
    static QString cronLine(const DailyJob& job);
    // The lines of the job's units.
    static QString timerUnit(const DailyJob& job);
    static QString serviceUnit(const DailyJob& job);

private:
    bool installTimer(const DailyJob& job, QString* error) const;
    bool removeTimer(const QString& name, QString* error) const;
    bool installCron(const DailyJob& job, QString* error) const;
    bool removeCron(const QString& name, QString* error) const;
    bool readCrontab(QStringList* lines, QString* error) const;
    bool writeCrontab(const QStringList& lines, QString* error) const;
    bool systemctl(const QStringList& arguments, QString* error) const;

    Kind m_kind = Kind::Crontab;
    QString m_unitFolder;
    QStringList m_systemctl;
    QStringList m_crontab;
};

// Runs a program with an argument list and waits for it (the events of the
// program go on being handled meanwhile when `keepEventsFlowing` is set):
// true when it ran and ended with 0. `output` gets what it wrote (standard
// error after standard output).
struct ProgramRun {
    QString program;
    QStringList arguments;
    QStringList environment;    // extra NAME=value pairs
    QByteArray input;           // written to its standard input
    bool keepEventsFlowing = false;
    int timeoutMs = -1;         // -1: no limit
    // The program is ended (SIGTERM) when the thread that started it goes,
    // with its process killed or ending: nothing of it runs on unattended.
    bool endsWithCaller = false;
};
bool runProgram(const ProgramRun& run, QString* output);

} // namespace sched
