/*
 * Lists the backup jobs in a grid and lets the user add, retime, delete and inspect them. run
 * shows the pending notice, has prepareOnShow open the jobs connection and load the list, and only
 * then runs the window modally. The job dialogs work on that same connection through their pointer
 * to this window, and refreshList is the one place that reads the rows again. Actions find their
 * job through the grid's current row, where id 0 stands for no job.
 */
#include "admin/BackupSchedulerDialog.h"

#include "admin/BackupNoticeDialog.h"
#include "admin/NewBackupJobDialog.h"
#include "admin/BackupJobTimeDialog.h"
#include "admin/AdminDialogKit.h"
#include "platform/db/Query.h"
#include "platform/scheduler/Scheduler.h"
#include "platform/widgets/GridView.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/ShowDbError.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"
#include "shell/Commands.h"
#include "update/BackupJobs.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// These stay empty until the constructor passes the table below to applyNamedStrings, so no
// message built from them may be shown before a window has been constructed.
QString strS1, strS2, strS3, strS4, strsDeleteQuestTop, strsDeleteQuest, strsNoJobs, strsChooseJob;

const NamedString kSqlAgentStrings[] = {
    {&strS1, "Внимание!", "Attention!"},
    {&strS2, "Планировщик заданий этого компьютера (таймеры systemd или cron) не запущен, без него "
             "автоматическое архивирование невозможно.",
     "The scheduler of this computer (systemd timers or cron) is not running; scheduled backups need it."},
    {&strS3, "Запустите службу cron или войдите в систему под этим пользователем,",
     "Start the cron service or log in as this user,"},
    {&strS4, "чтобы работал его менеджер служб systemd.", "so that his systemd service manager runs."},
    {&strsDeleteQuestTop, "Вы уверены, что желаете удалить задачу?", "Delete the job?"},
    {&strsDeleteQuest, "Удаление", "Deleting"},
    {&strsNoJobs, "В списке нет ни одной задачи архивирования: добавьте её кнопкой «Добавить».",
     "There is no backup job yet: add one with \"Add\"."},
    {&strsChooseJob, "Выберите задачу в списке.", "Choose a job in the list."},
};

const QString kSqlAgentKey = QStringLiteral("frmSqlAgent");

} // namespace

BackupSchedulerDialog::BackupSchedulerDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint)
{
    applyNamedStrings(kSqlAgentStrings);
    setObjectName(QStringLiteral("frmSqlAgent"));
    setWindowTitle(QStringLiteral("Планировщик архивов"));
    resize(760, 420);
    auto* lay = new QVBoxLayout(this);
    tbMain = new QToolBar(this);
    tbMain->setObjectName(QStringLiteral("tbMain"));
    tbPlus = tbMain->addAction(QStringLiteral("Добавить"));
    tbPlus->setObjectName(QStringLiteral("tbPlus"));
    tbEdit = tbMain->addAction(QStringLiteral("Редактировать"));
    tbEdit->setObjectName(QStringLiteral("tbEdit"));
    tbDelete = tbMain->addAction(QStringLiteral("Удалить"));
    tbDelete->setObjectName(QStringLiteral("tbDelete"));
    tbRefresh = tbMain->addAction(QStringLiteral("Обновить список"));
    tbRefresh->setObjectName(QStringLiteral("tbRefresh"));
    lay->addWidget(tbMain);

    auto* top = new QHBoxLayout;
    schedulerNoticeButton = new QPushButton(QStringLiteral("!"), this);
    schedulerNoticeButton->setObjectName(QStringLiteral("abfImage1"));
    schedulerNoticeButton->setFixedWidth(28);
    lblAgent = new QLabel(this);
    lblAgent->setObjectName(QStringLiteral("lblAgent"));
    top->addWidget(schedulerNoticeButton);
    top->addWidget(lblAgent, 1);
    lay->addLayout(top);

    jobsGrid = new GridView(this);
    jobsGrid->setObjectName(QStringLiteral("dxAgentTask"));
    qryAgent = new AdminModel(this);
    qryAgent->setCaption(QStringLiteral("name"), QStringLiteral("Задача"));
    qryAgent->setCaption(QStringLiteral("LastDate"), QStringLiteral("Последний запуск"));
    qryAgent->setCaption(QStringLiteral("NextDate"), QStringLiteral("Время запуска"));
    qryAgent->setCaption(QStringLiteral("Status"), QStringLiteral("Состояние"));
    qryAgent->setCaption(QStringLiteral("last_outcome_message"), QStringLiteral("Сообщения"));
    jobsGrid->setModel(qryAgent);
    // A failed job stands out: bold white on red.
    jobsGrid->setCellStyleHook([this](GridView::CellStyle& cell) {
        // The outcome is read from the model by source row, so its column need not be visible. A
        // null outcome and a non-zero one keep the normal look; only 0 counts as failed.
        const QVariant outcome = qryAgent->value(cell.sourceRow, QStringLiteral("last_run_outcome"));
        if (outcome.isNull() || outcome.toInt() != 0)
            return;
        cell.foreground = Qt::white;
        // A selected failed row keeps the palette's highlight instead of red, so the selection
        // stays visible; white text remains readable on it.
        if (cell.selected) {
            cell.background = palette().color(QPalette::Highlight);
            cell.bold = false;
        } else {
            cell.background = Qt::red;
            cell.bold = true;
        }
    });
    lay->addWidget(jobsGrid, 1);
    connect(jobsGrid->view(), &QAbstractItemView::doubleClicked, this, [this] { showJobMessage(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnChange = new QPushButton(QStringLiteral("Изменить"), this);
    btnChange->setObjectName(QStringLiteral("btnChange"));
    btnExit = new QPushButton(QStringLiteral("Выход"), this);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    buttons->addWidget(btnChange);
    buttons->addWidget(btnExit);
    lay->addLayout(buttons);

    // Wraps a click handler so that it runs inside adminkit::runRefusable. The handler is captured
    // by value because the connection outlives this constructor's locals.
    auto guarded = [](auto handler) { return [handler] { adminkit::runRefusable(handler); }; };
    onTriggered(tbPlus, this, guarded([this] { tbPlusClick(); }));
    onTriggered(tbEdit, this, guarded([this] { tbEditClick(); }));
    connect(btnChange, &QPushButton::clicked, this, guarded([this] { tbEditClick(); }));
    onTriggered(tbDelete, this, guarded([this] { tbDeleteClick(); }));
    onTriggered(tbRefresh, this, guarded([this] { tbRefreshClick(); }));
    connect(schedulerNoticeButton, &QPushButton::clicked, this, [this] { showSchedulerNotice(); });
    connect(btnExit, &QPushButton::clicked, this, &QDialog::reject);
    shared::restoreWindowPlace(this);
}

void BackupSchedulerDialog::run()
{
    BackupNoticeDialog::showRequested(true);
    // A window that already exists is run again as it is, without a second prepareOnShow, so its
    // connection and list are reused.
    if (BackupSchedulerDialog* open = BackupSchedulerDialog::instance()) {
        open->exec();
        return;
    }
    BackupSchedulerDialog window(mainWindowWidget());
    // Stays false when loading throws, and the window is then never shown. It also never reaches
    // done, so a failed start does not overwrite the saved place and column layout.
    bool opened = false;
    showingDbError([&] {
        try {
            window.prepareOnShow();
            opened = true;
        } catch (const db::DbError& e) {
            // The jobs belong to the server's owner role: a colleague whose
            // menu shows the scheduler is told so, not shown the server's words.
            if (e.sqlState() != QLatin1String("42501"))
                throw;
            shared::showMessage(QStringLiteral("Нет прав на работу с планировщиком архивов: задания архивирования "
                                                       "ведёт только администратор сервера."));
        }
    });
    if (opened)
        window.exec();
}

void BackupSchedulerDialog::done(int result)
{
    // The button, Escape and the title bar all end here, so the place and the grid layout are
    // saved however the window is closed.
    shared::saveWindowPlace(this);
    jobsGrid->saveLayout(kSqlAgentKey);
    QDialog::done(result);
}

void BackupSchedulerDialog::prepareOnShow()
{
    // The order matters: refreshList queries m_jobs, so the connection must be open first. The
    // default columns are chosen once the list has been filled, and the saved layout is applied
    // last so that the user's own arrangement is the one that stays.
    backupjobs::open(m_jobs, session::connection().params());
    refreshList();
    adminkit::showColumns(jobsGrid, {QStringLiteral("name"), QStringLiteral("LastDate"), QStringLiteral("NextDate"),
                                        QStringLiteral("Status"), QStringLiteral("last_outcome_message")});
    jobsGrid->restoreLayout(kSqlAgentKey);
    const QString state = sched::Scheduler::forThisComputer().state();
    if (state != sched::Scheduler::runningState())
        showSchedulerNotice();
    lblAgent->setText(agentStateText(state));
}

QString BackupSchedulerDialog::agentStateText(const QString& schedulerState)
{
    // Any state other than the exact running value is reported as stopped. The one-day period is
    // fixed text and is not read from the jobs.
    return QStringLiteral("Период архивации: 1 день.   Планировщик заданий: ")
           + (schedulerState == sched::Scheduler::runningState() ? QStringLiteral("работает.")
                                                                 : QStringLiteral("остановлен."));
}

void BackupSchedulerDialog::showSchedulerNotice()
{
    // The first three strings start lines of their own; the third and fourth are two halves of one
    // sentence, so a space joins them.
    shared::showMessage(strS1 + QLatin1Char('\r') + strS2 + QLatin1Char('\r') + strS3 + QLatin1Char(' ') + strS4);
}

void BackupSchedulerDialog::refreshList(const QString& selectName)
{
    db::Query q(m_jobs, backupjobs::listSql());
    adminkit::fill(qryAgent, q);
    // With no name given, no row is looked up after the refill. The lookup goes by name, not by
    // id, so callers pass the text shown in the grid.
    if (!selectName.isEmpty())
        adminkit::locate(jobsGrid, qryAgent, QStringLiteral("name"), selectName);
}

int BackupSchedulerDialog::currentJobId() const
{
    const QVariant id = adminkit::current(jobsGrid, qryAgent, QStringLiteral("job_id"));
    // A missing current row gives a null value, returned as 0; jobChosen and showJobMessage rely
    // on 0 meaning that there is nothing to act on.
    return id.isNull() ? 0 : id.toInt();
}

QString BackupSchedulerDialog::currentJobName() const
{
    return adminkit::current(jobsGrid, qryAgent, QStringLiteral("name")).toString();
}

void BackupSchedulerDialog::tbPlusClick()
{
    NewBackupJobDialog dialog(this);
    dialog.prepareOnShow();
    dialog.exec();
}

bool BackupSchedulerDialog::jobChosen() const
{
    if (currentJobId() != 0)
        return true;
    // An empty list and a list without a current row get different advice: add a job, or choose
    // one.
    shared::showMessage(qryAgent->rowCount() == 0 ? strsNoJobs : strsChooseJob);
    return false;
}

void BackupSchedulerDialog::tbEditClick()
{
    if (!jobChosen())
        return;
    // The id is fixed when the dialog is created, so a later move of the grid's current row does
    // not change which job is edited.
    BackupJobTimeDialog dialog(this, currentJobId());
    dialog.prepareOnShow();
    dialog.exec();
}

void BackupSchedulerDialog::tbDeleteClick()
{
    if (!jobChosen())
        return;
    // Taken before the question is asked, so the job deleted is the one that was current when the
    // user clicked.
    const int id = currentJobId();
    if (askUser(strsDeleteQuestTop, MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, strsDeleteQuest) == Answer::Cancel)
        return;
    QString error;
    // The list is read again after a refusal too, so the grid shows what the database holds. No
    // name is passed, because after a success the job is gone.
    if (!backupjobs::remove(m_jobs, id, &error))
        shared::showMessage(error);
    refreshList();
}

void BackupSchedulerDialog::tbRefreshClick()
{
    // The name is read as the argument, before the refill replaces the rows, so the grid can
    // return to the same job.
    refreshList(currentJobName());
}

void BackupSchedulerDialog::showJobMessage()
{
    // A double-click without a current job is ignored silently, unlike the edit and delete
    // actions, which explain themselves through jobChosen.
    if (currentJobId() == 0)
        return;
    BackupJobMessageDialog message(adminkit::current(jobsGrid, qryAgent, QStringLiteral("last_outcome_message")).toString(),
                                this);
    message.exec();
}

BackupJobMessageDialog::BackupJobMessageDialog(const QString& text, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmSqlAgentMessage"));
    setWindowTitle(QStringLiteral("Сообщение"));
    resize(480, 260);
    auto* lay = new QVBoxLayout(this);
    mMessage = new QPlainTextEdit(this);
    mMessage->setObjectName(QStringLiteral("mMessage"));
    mMessage->setReadOnly(true);
    // Set as plain text, so characters such as angle brackets in the message are shown literally
    // and not taken as markup.
    mMessage->setPlainText(text);
    lay->addWidget(mMessage, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    btnOk = new QPushButton(QStringLiteral("Ок"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    row->addWidget(btnOk);
    lay->addLayout(row);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    shared::restoreWindowPlace(this);
}

void BackupJobMessageDialog::done(int result)
{
    shared::saveWindowPlace(this);
    QDialog::done(result);
}
