// The backup scheduler: jobs as rows of the server's jobs database, their
// timer units (written into a folder of the test's own; the user's systemd
// manager is never told) or crontab lines, and the job run of tarvix-update.
#include "tests/backup/BackupFixture.h"
#include "tests/support/Waits.h"

#include "admin/NewBackupJobDialog.h"
#include "admin/RestoreBackupDialog.h"
#include "admin/BackupSchedulerDialog.h"
#include "admin/BackupJobTimeDialog.h"
#include "admin/AdminDialogKit.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/scheduler/Scheduler.h"
#include "platform/widgets/GridView.h"
#include "admin/AdminWindows.h"
#include "admin/BackupNoticeDialog.h"
#include "update/BackupJobs.h"
#include "tests/support/ScriptedDialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimeEdit>
#include <QTimer>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <unistd.h>

namespace {

// The refusal test compares the whole list of dialog texts with one of these, so a changed word or
// an additional message makes it fail.
const QString kDuplicateJob = QStringLiteral("Задача с таким наименованием уже существует");
const QString kNoJobFolder = QStringLiteral("На этом компьютере не существует указанной папки для архива.");

// A file that cannot be opened reads as empty text, so a check that something is not in a file
// says nothing about whether the file exists.
QString fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The tests create, change, run and delete backup jobs through the administrator's dialogs and
// compare three places: the row in tBackupJob, the schedule entry and the list on screen. SetUp
// points the scheduler's settings at a temporary folder, and a test may switch them to cron before
// it opens the scheduler window. openAgent() has to come before addJob(), listRow() and listed(),
// which work through that window. jobValue() reads the table itself, so it can disagree with a
// list that has not been refreshed. runJob() starts the real update program with the arguments the
// schedule entry would hold.
class AgentTest : public BackupTest {
protected:
    void SetUp() override
    {
        BackupTest::SetUp();
        ASSERT_TRUE(units.isValid());
        // The settings must be in place before a Scheduler is made, because the tests take their
        // scheduler from forThisComputer(), which is given no folder or kind.
        Registry reg(QStringLiteral("Scheduler"));
        reg.writeString(QStringLiteral("Kind"), QStringLiteral("systemd"));
        reg.writeString(QStringLiteral("UnitFolder"), units.path());
        reg.writeString(QStringLiteral("Systemctl"), QString());
        reg.writeString(QStringLiteral("Program"), QStringLiteral(TARVIX_UPDATE_PROGRAM));
        backupjobs::open(jobsConn, conn.params());
    }
    void TearDown() override
    {
        // The rows live in the jobs database and not in a base of the test's own, so they are
        // removed by name. A name whose job was refused or already deleted simply matches no row.
        for (const QString& n : jobNames) {
            db::Query q(jobsConn, QStringLiteral("delete from tBackupJob where name = :@n"));
            q.setParam(QStringLiteral("n"), n);
            q.execSQL();
        }
        jobsConn.close();
        // The window was built on main, so it goes before the base class takes its own objects
        // down.
        agent.reset();
        BackupTest::TearDown();
    }

    // The process id keeps parallel runs apart and the counter keeps the names within one test
    // apart. The full name with its "CRM" prefix is noted before any job exists, so a test that
    // stops halfway is still tidied up.
    QString newTask()
    {
        const QString task = QStringLiteral("Архив %1 x%2").arg(QCoreApplication::applicationPid()).arg(++counter);
        jobNames << QStringLiteral("CRM") + task;
        return task;
    }
    BackupSchedulerDialog* openAgent()
    {
        agent = std::make_unique<BackupSchedulerDialog>(main.get());
        // Fills the window as showing it would, without putting it on screen.
        agent->prepareOnShow();
        return agent.get();
    }
    // "Новая задача" filled in and applied.
    void addJob(const QString& task, const QTime& time, const QString& path)
    {
        // Nothing is returned: a refusal appears only as a dialog message, so callers look at the
        // messages or at the job's row afterwards.
        NewBackupJobDialog dialog(agent.get());
        dialog.prepareOnShow();
        dialog.edName->setText(task);
        dialog.teTime->setTime(time);
        dialog.edPth->setText(path);
        dialog.btnOpenClick();
    }
    // A missing job gives an invalid value, and the tests use isValid() on job_id to ask whether
    // the row exists.
    QVariant jobValue(const QString& name, const QString& column)
    {
        db::Query q(jobsConn, QStringLiteral("select * from tBackupJob where name = :@n"));
        q.setParam(QStringLiteral("n"), name);
        q.open();
        return q.isEmpty() ? QVariant() : q.fieldByName(column);
    }
    int listRow(const QString& name)
    {
        return agent->qryAgent->rowOf(QStringLiteral("name"), name);
    }
    QString listed(const QString& name, const QString& column)
    {
        // A job that is not listed gives an empty string, the same as an empty cell; listRow()
        // tells the two apart.
        const int row = listRow(name);
        return row < 0 ? QString() : agent->qryAgent->value(row, column).toString();
    }
    // The job run as the scheduler starts it.
    int runJob(const QString& name, QString* output)
    {
        // The result of find() is used unchecked, so the job must exist; the tests assert its
        // job_id before they come here.
        const sched::DailyJob entry = backupjobs::scheduled(*backupjobs::find(jobsConn, jobValue(name, QStringLiteral("job_id")).toInt()));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child process has to find the settings of this test, which lie in the folder of the
        // registry file.
        env.insert(QStringLiteral("TARVIX_SETTINGS_DIR"), QFileInfo(Registry::filePath()).absolutePath());
        // A timer starts the program without a desktop session. With these variables removed, the
        // run has to manage without a display here as well.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(env);
        p.start(entry.program, entry.arguments);
        // What is handed back is the error output, and -1 stands for a crash, which keeps it apart
        // from the program's own exit code 1.
        EXPECT_TRUE(p.waitForFinished(testwait::hungMs));
        *output = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QTemporaryDir units;
    db::Connection jobsConn;
    std::unique_ptr<BackupSchedulerDialog> agent;
    QStringList jobNames;
};

} // namespace

// Follows one job from its creation to a change of time, checking at both points that the row, the
// timer file and the list agree.
TEST_F(AgentTest, NewJobStoresTimeAsHhmmssAndWritesTimer)
{
    openAgent();
    // Whether the scheduler runs depends on the machine, so the test accepts both states and
    // expects the warning only when it is stopped.
    const QString state = sched::Scheduler::forThisComputer().state();
    EXPECT_EQ(agent->lblAgent->text(), QStringLiteral("Период архивации: 1 день.   Планировщик заданий: ")
                                           + (state == sched::Scheduler::runningState() ? QStringLiteral("работает.")
                                                                                        : QStringLiteral("остановлен.")));
    if (state != sched::Scheduler::runningState()) {
        EXPECT_TRUE(dialogs.messages().value(0).startsWith(QStringLiteral("Внимание!\rПланировщик заданий этого компьютера")));
    }

    const QString task = newTask();
    const QString job = QStringLiteral("CRM") + task;
    dialogs.clear();
    // The folder typed without its closing "/".
    addJob(task, QTime(7, 5, 9), folder.path());
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
    // The time is stored as one number, hours * 10000 + minutes * 100 + seconds: 7 * 10000 + 5 *
    // 100 + 9 = 70509. The leading zero is lost, and the list has to put it back.
    EXPECT_EQ(jobValue(job, QStringLiteral("active_start_time")).toInt(), 70509);
    // The closing slash is added on saving.
    EXPECT_EQ(jobValue(job, QStringLiteral("folder")).toString(), folder.path() + QLatin1Char('/'));
    EXPECT_EQ(jobValue(job, QStringLiteral("database_name")).toString(), baseName);
    EXPECT_EQ(listed(job, QStringLiteral("NextDate")), QStringLiteral("07:05:09"));
    // The new job becomes the current one, and the change of time further down relies on that.
    EXPECT_EQ(agent->currentJobName(), job);

    // The timer: daily at the job's time, made up after a time off; the
    // service runs the program with the job's name as one argument.
    const sched::Scheduler scheduler = sched::Scheduler::forThisComputer();
    const QString timer = fileText(scheduler.timerFile(job));
    // The line breaks on both sides make sure that a whole line matches and not a part of one.
    EXPECT_TRUE(timer.contains(QStringLiteral("\nPersistent=true\n")));
    // A dot does not match a line break, so the capture ends with this line.
    const QRegularExpressionMatch calendar = QRegularExpression(QStringLiteral("\nOnCalendar=(.*)\n")).match(timer);
    ASSERT_TRUE(calendar.hasMatch()) << timer.toStdString();
    EXPECT_EQ(calendar.captured(1), QStringLiteral("*-*-* 07:05:09"));
    // Where systemd's own checker is installed, it confirms that the time and both unit files are
    // valid; elsewhere this part is left out.
    if (!QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty()) {
        QProcess analyze;
        analyze.start(QStringLiteral("systemd-analyze"), {QStringLiteral("calendar"), calendar.captured(1)});
        ASSERT_TRUE(analyze.waitForFinished(testwait::hungMs));
        EXPECT_EQ(analyze.exitCode(), 0) << analyze.readAllStandardError().toStdString();
        EXPECT_TRUE(analyze.readAllStandardOutput().contains("07:05:09"));
        QProcess verify;
        verify.start(QStringLiteral("systemd-analyze"),
                     {QStringLiteral("verify"), scheduler.serviceFile(job), scheduler.timerFile(job)});
        ASSERT_TRUE(verify.waitForFinished(testwait::hungMs));
        EXPECT_EQ(verify.exitCode(), 0) << verify.readAllStandardError().toStdString();
    }
    // The arguments are quoted one by one because the job's name contains spaces and would
    // otherwise reach the program in pieces.
    EXPECT_TRUE(fileText(scheduler.serviceFile(job))
                    .contains(QStringLiteral("ExecStart=\"%1\" \"--run-backup-job\" \"%2\"\n").arg(QStringLiteral(TARVIX_UPDATE_PROGRAM), job)));

    // A new time rewrites row and timer.
    BackupJobTimeDialog change(agent.get(), agent->currentJobId());
    change.prepareOnShow();
    EXPECT_EQ(change.teTime->time(), QTime(7, 5, 9));
    EXPECT_EQ(change.edName->text(), job);
    EXPECT_EQ(change.edBase->text(), baseName);
    change.teTime->setTime(QTime(23, 0, 1));
    change.btnOpenClick();
    // 23 * 10000 + 0 * 100 + 1 = 230001.
    EXPECT_EQ(jobValue(job, QStringLiteral("active_start_time")).toInt(), 230001);
    EXPECT_TRUE(fileText(scheduler.timerFile(job)).contains(QStringLiteral("\nOnCalendar=*-*-* 23:00:01\n")));
    EXPECT_EQ(listed(job, QStringLiteral("NextDate")), QStringLiteral("23:00:01"));
}

// A refused job must leave no trace: no row, no unit files, and no change to the job that already
// has the name.
TEST_F(AgentTest, RefusesDuplicateNameAndMissingFolderBeforeMakingAnything)
{
    openAgent();
    const QString task = newTask();
    addJob(task, QTime(1, 2, 3), folder.path() + QLatin1Char('/'));
    // 01:02:03 is stored as 10203. The refused attempts below use 04:05:06, so an overwritten time
    // would be noticed.
    ASSERT_EQ(jobValue(QStringLiteral("CRM") + task, QStringLiteral("active_start_time")).toInt(), 10203);
    const QString timer = fileText(sched::Scheduler::forThisComputer().timerFile(QStringLiteral("CRM") + task));

    // The name is taken once as it stands and once in capitals, since case does not make a new
    // name. The third case has a fresh name but a folder that does not exist.
    const struct {
        QString task;
        QString path;
        QString message;
    } cases[] = {
        {task, folder.path(), kDuplicateJob},
        {task.toUpper(), folder.path(), kDuplicateJob},
        {newTask(), folder.filePath(QStringLiteral("gone")), kNoJobFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.task.toStdString());
        dialogs.clear();
        addJob(c.task, QTime(4, 5, 6), c.path);
        EXPECT_EQ(dialogs.texts(), QStringList{c.message});
    }
    // Two files are the timer and the service of the first job, so none of the refused attempts
    // wrote a unit.
    EXPECT_EQ(QDir(units.path()).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(fileText(sched::Scheduler::forThisComputer().timerFile(QStringLiteral("CRM") + task)), timer);
    EXPECT_EQ(jobValue(QStringLiteral("CRM") + task, QStringLiteral("active_start_time")).toInt(), 10203);
    // The last name noted is the one from the missing folder case, because newTask() was called
    // there last.
    EXPECT_FALSE(jobValue(jobNames.last(), QStringLiteral("job_id")).isValid());
}

// The jobs table can hold rows of other programs. The list must leave them out and show names
// beginning with "CRM".
TEST_F(AgentTest, OnlyTheProgramsJobsAreListed)
{
    const QString other = QStringLiteral("Other %1").arg(QCoreApplication::applicationPid());
    // Noted by hand because this row does not come from newTask(), and TearDown has to delete it
    // as well.
    jobNames << other;
    db::Query ins(jobsConn, QStringLiteral("insert into tBackupJob (name, database_name, folder, active_start_time) "
                                           "values (:@n, 'x', '/tmp/', 10000)"));
    ins.setParam(QStringLiteral("n"), other);
    ins.execSQL();
    // Opened after the insert, so the foreign row is already there when the list is first filled.
    openAgent();
    const QString task = newTask();
    addJob(task, QTime(1, 0, 0), folder.path());
    EXPECT_GE(listRow(QStringLiteral("CRM") + task), 0);
    EXPECT_LT(listRow(other), 0);
    for (int r = 0; r < agent->qryAgent->rowCount(); ++r)
        EXPECT_TRUE(agent->qryAgent->value(r, QStringLiteral("name")).toString().startsWith(QStringLiteral("CRM")));
}

// The row and the schedule entry belong together. If the entry cannot be written there must be no
// row, or the list would show a job that nothing ever starts.
TEST_F(AgentTest, JobRowIsNotMadeWhenTheScheduleEntryCannotBe)
{
    Registry reg(QStringLiteral("Scheduler"));
    reg.writeString(QStringLiteral("Kind"), QStringLiteral("cron"));
    // Naming a program that does not exist makes writing the cron entry fail.
    reg.writeString(QStringLiteral("Crontab"), folder.filePath(QStringLiteral("no-such-crontab")));
    openAgent();
    const QString task = newTask();
    dialogs.clear();
    addJob(task, QTime(1, 0, 0), folder.path());
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].contains(QStringLiteral("crontab")));
    EXPECT_FALSE(jobValue(QStringLiteral("CRM") + task, QStringLiteral("job_id")).isValid());
    EXPECT_LT(listRow(QStringLiteral("CRM") + task), 0);
}

// The same deletion is tried twice, first cancelled and then confirmed.
TEST_F(AgentTest, DeletingAsksThenRemovesRowAndEntry)
{
    openAgent();
    const QString task = newTask();
    const QString job = QStringLiteral("CRM") + task;
    addJob(task, QTime(2, 0, 0), folder.path());
    // The path is worked out while the job exists and used again after the deletion.
    const QString timer = sched::Scheduler::forThisComputer().timerFile(job);
    ASSERT_TRUE(QFile::exists(timer));

    dialogs.clear();
    dialogs.queueResult(Answer::Cancel);
    agent->tbDeleteClick();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Вы уверены, что желаете удалить задачу?")});
    EXPECT_EQ(dialogs.requests()[0].caption, QStringLiteral("Удаление"));
    EXPECT_TRUE(jobValue(job, QStringLiteral("job_id")).isValid());
    EXPECT_TRUE(QFile::exists(timer));

    dialogs.clear();
    dialogs.queueResult(Answer::Ok);
    agent->tbDeleteClick();
    EXPECT_FALSE(jobValue(job, QStringLiteral("job_id")).isValid());
    EXPECT_FALSE(QFile::exists(timer));
    // Both unit files have to go; a service left behind would still name the deleted job.
    EXPECT_FALSE(QFile::exists(sched::Scheduler::forThisComputer().serviceFile(job)));
    EXPECT_LT(listRow(job), 0);
}

TEST_F(AgentTest, CronLineReachesTheProgramAsTyped)
{
    // The command part of the line, as cron hands it to /bin/sh ("\%" is a
    // percent sign there).
    sched::DailyJob job;
    // The apostrophe, percent sign, double quotes, dollar sign and spaces all have a meaning for
    // cron or the shell, so any gap in the quoting changes the output.
    job.name = QStringLiteral("CRMit's 100% \"x\" $HOME");
    job.time = QTime(7, 5, 9);
    job.program = QStringLiteral("/usr/bin/printf");
    // printf repeats its format for further arguments, so a name split into several would show
    // more than one bar.
    job.arguments = QStringList{QStringLiteral("%s|"), job.name};
    const QString line = sched::Scheduler::cronLine(job);
    // Cron lines begin with the minute and then the hour, and they have no seconds, so 07:05:09
    // becomes "5 7" and the 9 is dropped.
    ASSERT_TRUE(line.startsWith(QStringLiteral("5 7 * * * "))) << line.toStdString();
    QString command = line.mid(QStringLiteral("5 7 * * * ").size());
    command.replace(QStringLiteral("\\%"), QStringLiteral("%"));
    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    ASSERT_TRUE(sh.waitForFinished(testwait::hungMs));
    EXPECT_EQ(QString::fromUtf8(sh.readAllStandardOutput()), job.name + QLatin1Char('|'));
}

TEST_F(AgentTest, CrontabLineIsWrittenAndRemoved)
{
    if (QStandardPaths::findExecutable(QStringLiteral("crontab")).isEmpty())
        GTEST_SKIP() << "crontab is not installed on this machine";
    // Only another account's crontab may be changed by a test: root's
    // crontab of the system user "nobody".
    if (::getuid() != 0)
        GTEST_SKIP() << "crontab would change this user's own crontab";
    Registry reg(QStringLiteral("Scheduler"));
    reg.writeString(QStringLiteral("Kind"), QStringLiteral("cron"));
    // The setting may contain arguments as well as the program's name.
    reg.writeString(QStringLiteral("Crontab"), QStringLiteral("crontab -u nobody"));
    const sched::Scheduler cron = sched::Scheduler::forThisComputer();
    sched::DailyJob job;
    job.name = QStringLiteral("CRMtest %1").arg(QCoreApplication::applicationPid());
    job.time = QTime(3, 4, 0);
    job.program = QStringLiteral(TARVIX_UPDATE_PROGRAM);
    job.arguments = QStringList{backupjobs::runArgument(), job.name};
    QString error;
    ASSERT_TRUE(cron.install(job, &error)) << error.toStdString();
    EXPECT_TRUE(cron.hasEntry(job.name));
    job.time = QTime(5, 6, 0);
    // Installing under the same name again has to replace the line, so below the marker is counted
    // exactly once and the line carries the new time.
    ASSERT_TRUE(cron.install(job, &error)) << error.toStdString();
    QProcess list;
    list.start(QStringLiteral("crontab"), {QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("-l")});
    list.waitForFinished(testwait::hungMs);
    const QString lines = QString::fromUtf8(list.readAllStandardOutput());
    EXPECT_EQ(lines.count(QStringLiteral("tarvix-job:") + sched::Scheduler::entryName(job.name)), 1);
    EXPECT_TRUE(lines.contains(sched::Scheduler::cronLine(job)));
    ASSERT_TRUE(cron.remove(job.name, &error)) << error.toStdString();
    EXPECT_FALSE(cron.hasEntry(job.name));
}

TEST_F(AgentTest, TheRunMakesARestorableArchiveAndRecordsTheOutcome)
{
    openAgent();
    const QString task = newTask();
    const QString job = QStringLiteral("CRM") + task;
    // A folder of its own, so that the files found in it later can only come from the run.
    const QString dumps = folder.filePath(QStringLiteral("dumps"));
    ASSERT_TRUE(QDir().mkpath(dumps));
    // The dialog refuses a missing folder, so this one is created first and taken away only after
    // the first run.
    addJob(task, QTime(3, 0, 0), dumps);
    ASSERT_TRUE(jobValue(job, QStringLiteral("job_id")).isValid()) << dialogs.texts().join('|').toStdString();

    QString output;
    EXPECT_EQ(runJob(job, &output), 0) << output.toStdString();
    const QStringList made = QDir(dumps).entryList(QDir::Files);
    ASSERT_EQ(made.size(), 1);
    // The file name is the base's name followed directly by date and time, for example
    // "2024-03-04_07_05_09.bak" after the name.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1\\d{4}-\\d\\d-\\d\\d_\\d\\d_\\d\\d_\\d\\d\\.bak$").arg(baseName))
                    .match(made[0]).hasMatch())
        << made[0].toStdString();
    // The outcome was recorded by another process, so the list shows it only after a refresh.
    agent->tbRefreshClick();
    EXPECT_EQ(listed(job, QStringLiteral("Status")), QStringLiteral("Succeeded"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8} \\d\\d:\\d\\d:\\d\\d$")).match(listed(job, QStringLiteral("LastDate"))).hasMatch());

    const QString name = newBaseName("fromjob");
    const ArchiveRestore restored = restoreArchive(conn.params(), QDir(dumps).filePath(made[0]), QStringLiteral("CRM") + name);
    ASSERT_TRUE(restored.ok) << restored.error.toStdString();
    // An exit code of 0 is not taken as proof: the archive is restored into a new base and its
    // contents are compared with the source.
    EXPECT_EQ(contentOf(QStringLiteral("CRM") + name), contentOf(dbName));

    // Its folder gone: "Failed" with the program's message, drawn bold white on red.
    ASSERT_TRUE(QDir(dumps).removeRecursively());
    EXPECT_EQ(runJob(job, &output), 1);
    agent->tbRefreshClick();
    EXPECT_EQ(listed(job, QStringLiteral("Status")), QStringLiteral("Failed"));
    EXPECT_TRUE(listed(job, QStringLiteral("last_outcome_message")).contains(QStringLiteral("pg_dump")));
    // The failed run must not create the missing folder again.
    EXPECT_FALSE(QFile::exists(dumps));
    const int row = listRow(job);
    // The grid's style hook is called directly, so nothing has to be painted. It finds the job
    // through sourceRow, which must be set first.
    GridView::CellStyle cell;
    cell.sourceRow = row;
    agent->jobsGrid->cellStyleHook()(cell);
    EXPECT_TRUE(cell.bold);
    EXPECT_EQ(cell.foreground, QColor(Qt::white));
    EXPECT_EQ(cell.background, QColor(Qt::red));
    cell = GridView::CellStyle();
    cell.sourceRow = row;
    // In a selected row the failed job is no longer bold but keeps the white text.
    cell.selected = true;
    agent->jobsGrid->cellStyleHook()(cell);
    EXPECT_FALSE(cell.bold);
    EXPECT_EQ(cell.foreground, QColor(Qt::white));
}

TEST_F(AgentTest, JobRunsWithThePasswordFromItsOwnFile)
{
    // The administrator logged in with a password role over the loopback
    // listener; the run gets the password from the job's file only.
    const QString secret = QStringLiteral("o'k:\\pw");
    loginWithPassword("tarvix_job", secret, false);

    openAgent();
    const QString task = newTask();
    const QString job = QStringLiteral("CRM") + task;
    addJob(task, QTime(3, 0, 0), folder.path());
    ASSERT_TRUE(jobValue(job, QStringLiteral("job_id")).isValid()) << dialogs.texts().join('|').toStdString();
    const sched::Scheduler scheduler = sched::Scheduler::forThisComputer();
    // The password must be neither in the service file nor in the .conf files beside the registry
    // file, but only in the job's own .pgpass file.
    EXPECT_FALSE(fileText(scheduler.serviceFile(job)).contains(secret));
    const QDir runs(QFileInfo(Registry::filePath()).absolutePath() + QStringLiteral("/backup-jobs"));
    const QString passfile = runs.filePath(sched::Scheduler::entryName(job) + QStringLiteral(".pgpass"));
    ASSERT_TRUE(QFile::exists(passfile));
    // Takes the owner's read and write bits away and expects nothing to be left, so group and
    // others have no access. Qt reports owner and user as separate flags, which is why both are
    // listed.
    EXPECT_EQ(QFile::permissions(passfile) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadOwner | QFileDevice::WriteOwner),
              QFileDevice::Permissions());
    for (const QString& f : runs.entryList(QDir::Files))
        EXPECT_FALSE(f.endsWith(QLatin1String(".conf")) && fileText(runs.filePath(f)).contains(secret));

    QString output;
    EXPECT_EQ(runJob(job, &output), 0) << output.toStdString();
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("*.bak")}, QDir::Files).size(), 1);

    // Deleting the job removes its password file too.
    dialogs.queueResult(Answer::Ok);
    // Deletion works on the current row, so the list is reloaded with this job selected.
    agent->refreshList(job);
    agent->tbDeleteClick();
    EXPECT_FALSE(QFile::exists(passfile));

}

// A colleague whose rights show the scheduler in the menu may not read the
// server's jobs: he is told so in words, and no window opens.
TEST_F(AgentTest, AnOrdinaryLoginIsToldItMayNotKeepJobs)
{
    const testdb::TestLogin& login = makeLogin("agentuser");
    // The main window's connection is reopened with the ordinary login, because the scheduler
    // window is started below without being given a connection.
    main->mainADOConnection.open(testdb::loginParams(main->mainADOConnection.params(), login.name(), login.password()));
    // Hides the fixture's member of the same name, so the check below reads the messages of this
    // object.
    ScriptedDialogs dialogs;
    BackupSchedulerDialog::run();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Нет прав на работу с планировщиком архивов: задания "
                                                             "архивирования ведёт только администратор сервера.")});
    EXPECT_EQ(BackupSchedulerDialog::instance(), nullptr);
}

TEST_F(AgentTest, NoticeComesFirstUntilTickedForEachWindowOnItsOwn)
{
    installAdminWindows();
    // Both ticks are cleared, so that the notice is due for both windows whatever earlier runs
    // have stored.
    Registry(QStringLiteral("frmArchWarning")).deleteValue(QStringLiteral("frmArch"));
    Registry(QStringLiteral("frmArchWarning")).deleteValue(QStringLiteral("frmSqlAgent"));
    QStringList shown;
    // trigger() returns only when the modal windows are closed. The timer keeps firing inside
    // their event loops and answers them from there.
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        // The mark stops a window from being noted and answered twice if the timer fires again
        // before it has closed.
        if (!w || w->property("answered").toBool())
            return;
        w->setProperty("answered", true);
        shown << w->objectName();
        // The notice is ticked and confirmed; any other window is left through its exit button.
        if (auto* notice = qobject_cast<BackupNoticeDialog*>(w)) {
            notice->cbNoMore->setChecked(true);
            notice->btnOk->click();
        } else if (auto* exit = w->findChild<QPushButton*>(QStringLiteral("btnExit"))) {
            exit->click();
        }
    });
    answer.start();
    main->menuItem(QStringLiteral("mmArchBase"))->trigger();
    // The order counts: first the notice, then the window it belongs to. The tick is stored under
    // that window's name.
    EXPECT_EQ(shown, QStringList({QStringLiteral("frmArchWarning"), QStringLiteral("frmArch")}));
    EXPECT_EQ(Registry(QStringLiteral("frmArchWarning")).readString(QStringLiteral("frmArch")), QStringLiteral("1"));
    shown.clear();
    main->menuItem(QStringLiteral("mmArchBase"))->trigger();
    // With the tick stored, the same menu item opens its window directly.
    EXPECT_EQ(shown, QStringList{QStringLiteral("frmArch")});
    // The scheduler keeps its own value.
    shown.clear();
    main->menuItem(QStringLiteral("mmSqlAgent"))->trigger();
    EXPECT_EQ(shown, QStringList({QStringLiteral("frmArchWarning"), QStringLiteral("frmSqlAgent")}));
    EXPECT_EQ(Registry(QStringLiteral("frmArchWarning")).readString(QStringLiteral("frmSqlAgent")), QStringLiteral("1"));
}
