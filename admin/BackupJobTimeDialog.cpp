/*
 * Moves an existing backup job to another start time, showing its name and database as read-only
 * text. The scheduler dialog passed in as agent supplies the jobs connection and has its list
 * refreshed after a change, so it must outlive this dialog. Call prepareOnShow before exec,
 * because the constructor leaves the fields empty.
 */
#include "admin/BackupJobTimeDialog.h"

#include "admin/BackupSchedulerDialog.h"
#include "admin/AdminDialogKit.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "update/BackupJobs.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

BackupJobTimeDialog::BackupJobTimeDialog(BackupSchedulerDialog* agent, int jobId)
    : QDialog(agent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_agent(agent), m_jobId(jobId)
{
    setObjectName(QStringLiteral("frmUpdateAgent"));
    setWindowTitle(QStringLiteral("Изменить задачу"));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edName = adminkit::edit(this, form, "edName", QStringLiteral("Наименование задачи"), 128);
    edName->setReadOnly(true);
    edBase = adminkit::edit(this, form, "edBase", QStringLiteral("База"), 128);
    edBase->setReadOnly(true);
    teTime = new QTimeEdit(this);
    teTime->setObjectName(QStringLiteral("teTime"));
    teTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    form->addRow(QStringLiteral("Время"), teTime);
    lay->addLayout(form);
    std::tie(btnOpen, btnCancel) =
        adminkit::buttonRow(this, lay, "btnOpen", QStringLiteral("Применить"), "btnCancel", QStringLiteral("Отмена"));
    connect(btnOpen, &QPushButton::clicked, this, [this] { adminkit::runRefusable([this] { btnOpenClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void BackupJobTimeDialog::prepareOnShow()
{
    // A job that is no longer found leaves both texts empty and the time at the editor's default,
    // with no message here.
    if (const auto job = backupjobs::find(m_agent->jobs(), m_jobId)) {
        edName->setText(job->name);
        edBase->setText(job->database);
        teTime->setTime(backupjobs::timeOf(job->startTime));
    }
    teTime->setFocus();
}

void BackupJobTimeDialog::btnOpenClick()
{
    QString error;
    // A refused change shows its reason and keeps the dialog open with the time still entered.
    // After a success the list is read again before the dialog closes, and the grid returns to
    // this job by its name.
    if (!backupjobs::changeTime(m_agent->jobs(), session::connection().params(), m_jobId,
                                backupjobs::timeCode(teTime->time()), &error)) {
        shared::showMessage(error);
        return;
    }
    m_agent->refreshList(edName->text());
    accept();
}
