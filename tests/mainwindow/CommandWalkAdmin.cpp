// The walk of the backup windows: "Архивирование базы" and the backup
// scheduler "Планировщик архивов" with its job windows, as the
// administrator and as an ordinary user. The archive goes into a home
// folder of the walk's own; the scheduler's timer units into a folder of
// the walk's own (the user's service manager is never told); the jobs are
// looked at in the jobs database, not only in the window.
#include "tests/mainwindow/CommandWalk.h"

#include "admin/BackupDialog.h"
#include "admin/BackupNoticeDialog.h"
#include "admin/NewBackupJobDialog.h"
#include "admin/BackupSchedulerDialog.h"
#include "admin/BackupJobTimeDialog.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/scheduler/Scheduler.h"
#include "update/BackupJobs.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTimeEdit>

namespace commandwalk {

namespace {

// The user's home for the walk: HOME and the XDG configuration folder
// (where a documents folder of another name would be set) point into a
// temporary folder, and are put back afterwards.
class WalkHome {
public:
    WalkHome()
    {
        for (const char* name : kNames)
            m_saved.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        qputenv("HOME", m_dir.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/.config")).toLocal8Bit());
    }
    ~WalkHome()
    {
        for (const Saved& s : std::as_const(m_saved)) {
            if (s.set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }
    QString path() const { return m_dir.path(); }

private:
    static constexpr const char* kNames[] = {"HOME", "XDG_CONFIG_HOME"};
    struct Saved {
        const char* name;
        bool set;
        QByteArray value;
    };
    QTemporaryDir m_dir;
    QList<Saved> m_saved;
};

QString fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

QStringList CommandWalk::walkBackupWindows(bool administrator)
{
    showFolder();
    const WalkHome home;
    m_walkSaid.clear();
    QStringList silent;

    // The notice before the backup windows.
    silent << walkShown([this] { return new BackupNoticeDialog(false, main.get()); });
    // "Архивирование базы": the proposed archive lies in the documents
    // folder of the walk's home.
    const QString archive = BackupDialog::proposedFileName(QDate::currentDate(), home.path() + QStringLiteral("/Documents/"));
    silent << walkShown([this] { return new BackupDialog(main.get()); });
    if (administrator) {
        EXPECT_GT(QFileInfo(archive).size(), 0) << archive.toStdString();
        EXPECT_EQ(BackupDialog::lastWrittenFile(), archive);
        EXPECT_TRUE(m_walkSaid.contains(QStringLiteral("Архив создан успешно.\rФайл: ") + archive))
            << m_walkSaid.join(QLatin1Char('\n')).toStdString();
    } else {
        EXPECT_FALSE(QFileInfo::exists(archive));
        EXPECT_FALSE(QFileInfo::exists(archive + QStringLiteral(".part")));
        EXPECT_TRUE(m_walkSaid.contains(QStringLiteral("Нет прав на архивирование базы: архив может сделать только "
                                                       "администратор, которому открыты все её таблицы.")))
            << m_walkSaid.join(QLatin1Char('\n')).toStdString();
    }

    // The scheduler: its timer units go into a folder of the walk's own and
    // the user's service manager is not told.
    QTemporaryDir units;
    Registry scheduler(QStringLiteral("Scheduler"));
    scheduler.writeString(QStringLiteral("Kind"), QStringLiteral("systemd"));
    scheduler.writeString(QStringLiteral("UnitFolder"), units.path());
    scheduler.writeString(QStringLiteral("Systemctl"), QString());
    if (!administrator) {
        // The jobs belong to the server's administrators: the menu command
        // says so and opens nothing.
        const Outcome o = fire([] { BackupSchedulerDialog::run(); });
        std::cout << "[walk] BackupSchedulerDialog as an ordinary user: " << o.text().toStdString() << std::endl;
        EXPECT_TRUE(o.windows.isEmpty() && o.modals.isEmpty()) << o.text().toStdString();
        EXPECT_EQ(o.said, QStringList{QStringLiteral("Нет прав на работу с планировщиком архивов: задания архивирования "
                                                     "ведёт только администратор сервера.")});
        return silent;
    }

    db::Connection jobs;
    backupjobs::open(jobs, conn.params());
    const QString task = QStringLiteral("Обход %1").arg(QCoreApplication::applicationPid());
    const QString job = QStringLiteral("CRM") + task;
    // Every job of the list as the jobs database holds it.
    const std::function<QString()> jobRows = [&jobs] {
        db::Query q(jobs, QStringLiteral("select coalesce(string_agg(concat_ws('|', job_id, name, database_name, folder, "
                                         "active_start_time), ';' order by job_id), '') as r from tBackupJob"));
        q.open();
        return q.fieldByName(QStringLiteral("r")).toString();
    };
    auto jobValue = [&jobs, &job](const char* column) {
        db::Query q(jobs, QStringLiteral("select %1 as v from tBackupJob where name = :@n").arg(QLatin1String(column)));
        q.setParam(QStringLiteral("n"), job);
        q.open();
        return q.isEmpty() ? QVariant() : q.fieldByName(QStringLiteral("v"));
    };
    auto dropJob = [&] {
        if (const QVariant id = jobValue("job_id"); id.isValid()) {
            QString error;
            EXPECT_TRUE(backupjobs::remove(jobs, id.toInt(), &error)) << error.toStdString();
        }
    };
    dropJob();   // left by a walk that stopped half-way
    const sched::Scheduler timers = sched::Scheduler::forThisComputer();
    auto makeAgent = [this]() -> QWidget* {
        auto* agent = new BackupSchedulerDialog(main.get());
        showingDbError([agent] { agent->prepareOnShow(); });
        return agent;
    };

    // The scheduler answered "Нет": no job changes.
    const QString jobsBefore = jobRows();
    m_dataLook = jobRows;
    silent << walkShown(makeAgent);
    m_dataLook = nullptr;
    if (jobsBefore.isEmpty())
        EXPECT_TRUE(m_walkSaid.contains(
            QStringLiteral("В списке нет ни одной задачи архивирования: добавьте её кнопкой «Добавить».")));

    // "Новая задача", its name typed by the user: "Применить" makes the
    // job's row and its timer.
    QPointer<BackupSchedulerDialog> agent = static_cast<BackupSchedulerDialog*>(makeAgent());
    silent << walkShown([&] {
        auto* dialog = new NewBackupJobDialog(agent);
        dialog->prepareOnShow();
        return dialog;
    }, [&task](QWidget* w) { static_cast<NewBackupJobDialog*>(w)->edName->setText(task); });
    EXPECT_EQ(jobValue("database_name").toString(), baseName);
    EXPECT_EQ(jobValue("folder").toString(), home.path() + QLatin1Char('/'));
    EXPECT_TRUE(QFileInfo::exists(timers.timerFile(job)));
    const int jobId = jobValue("job_id").toInt();

    // "Изменить задачу", a new time chosen: the row and the timer change.
    if (jobId != 0) {
        silent << walkShown([&] {
            auto* dialog = new BackupJobTimeDialog(agent, jobId);
            dialog->prepareOnShow();
            return dialog;
        }, [](QWidget* w) { static_cast<BackupJobTimeDialog*>(w)->teTime->setTime(QTime(1, 2, 3)); });
        EXPECT_EQ(jobValue("active_start_time").toInt(), 10203);
        EXPECT_TRUE(fileText(timers.timerFile(job)).contains(QStringLiteral("\nOnCalendar=*-*-* 01:02:03\n")));
    }
    delete agent;

    // A double click on the job shows its last message.
    {
        agent = static_cast<BackupSchedulerDialog*>(makeAgent());
        agent->show();
        agent->refreshList(job);
        m_walked = agent;
        QPointer<QAbstractItemView> view = agent->jobsGrid->view();
        const Outcome o = fire([view] {
            if (view)
                emit view->doubleClicked(view->currentIndex());
        });
        std::cout << "[walk] BackupSchedulerDialog / double click on a job: " << o.text().toStdString() << std::endl;
        EXPECT_TRUE(o.modals.contains(QStringLiteral("BackupJobMessageDialog:frmSqlAgentMessage"))) << o.text().toStdString();
        m_walked = nullptr;
        delete agent;
    }

    // The scheduler answered "Да", the job chosen: "Удалить" removes its row
    // and its timer.
    m_answerYes = true;
    silent << walkShown(makeAgent, [&job](QWidget* w) { static_cast<BackupSchedulerDialog*>(w)->refreshList(job); });
    m_answerYes = false;
    EXPECT_FALSE(jobValue("job_id").isValid());
    EXPECT_FALSE(QFileInfo::exists(timers.timerFile(job)));
    dropJob();
    return silent;
}

TEST_F(CommandWalk, EveryBackupCommandShowsWhatItDid)
{
    prepareData();
    main->refreshTree();
    const QStringList silent = walkBackupWindows(true);
    EXPECT_TRUE(silent.isEmpty()) << silent.join(QLatin1Char('\n')).toStdString();
}

TEST_F(CommandWalk, EveryOrdinaryUserBackupCommandShowsWhatItDid)
{
    prepareData();
    startOrdinary();
    const QStringList silent = walkBackupWindows(false);
    EXPECT_TRUE(silent.isEmpty()) << silent.join(QLatin1Char('\n')).toStdString();
}

} // namespace commandwalk
