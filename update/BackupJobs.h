#pragma once

#include "platform/db/Connection.h"
#include "platform/scheduler/Scheduler.h"

#include <QDateTime>
#include <QString>
#include <QTime>
#include <optional>

// Scheduled backups of company databases. A job is a row of a small
// database of the program on the server (made on first use, beside the
// company databases and the template), run every day by this computer's
// scheduler as `tarvix-update --run-backup-job <name>`: a pg_dump of its
// company database into its folder, the outcome written back to the row.
//
// The computer where a job is made keeps what the run needs to connect (the
// server, the role and, in a password file readable by the user only, its
// password) in a folder beside the settings store.
namespace backupjobs {

// The program's jobs database ("TarvixAgent").
QString databaseName();
// The argument of tarvix-update that runs a job.
QString runArgument();   // "--run-backup-job"

struct Job {
    int id = 0;
    QString name;        // "CRM" + the task name
    QString database;    // the company database's short name
    QString folder;      // ends in "/"
    int startTime = 0;   // HHMMSS
};

// Opens `conn` on the jobs database of the server `server` points at (its
// database: one the login may enter, the company database in use), making
// the database and its table first when missing.
void open(db::Connection& conn, const db::ConnectParams& server);

// The job list: job_id, name, LastDate, NextDate, last_outcome_message,
// Status, last_run_outcome; only the program's jobs (names starting "CRM").
QString listSql();
std::optional<Job> find(db::Connection& conn, int jobId);
bool nameTaken(db::Connection& conn, const QString& name);

// The time as the integer HHMMSS, and that integer again as hh:mm:ss.
int timeCode(const QTime& time);
QTime timeOf(int code);
// The archive a run writes: folder + database + the date and time with ":"
// and " " as "_" + ".bak".
QString dumpFileName(const Job& job, const QDateTime& when);

// The row, the run's connection settings and the schedule entry, made
// together or not at all: false with the reason.
bool add(db::Connection& conn, const db::ConnectParams& server, const Job& job, QString* error);
// A new start time: the row and the entry (rewritten) together.
bool changeTime(db::Connection& conn, const db::ConnectParams& server, int jobId, int startTime, QString* error);
// The row, the entry and the run's settings.
bool remove(db::Connection& conn, int jobId, QString* error);

// The scheduler's entry for a job: this program with the run argument.
sched::DailyJob scheduled(const Job& job);

// The run of a job by the scheduler: 0 when the archive was made; the
// outcome and message are written to the job's row.
int run(const QString& name);

} // namespace backupjobs
