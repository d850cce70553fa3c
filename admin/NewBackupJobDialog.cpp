/*
 * Asks for the name, database, time and folder of a new backup job and adds it to the jobs of the
 * scheduler dialog that opened it. prepareOnShow fills the fields that depend on the moment of
 * showing, and btnOpenClick checks the input, builds the job and stores it. A refused check shows
 * its message and leaves the dialog open for correction; success refreshes the scheduler's list
 * and accepts the dialog.
 */
#include "admin/NewBackupJobDialog.h"

#include "admin/BackupSchedulerDialog.h"
#include "admin/AdminDialogKit.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"
#include "update/BackupJobs.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Filled by applyNamedStrings in the constructor; empty before that.
QString strstrRT, strrsNoFolder, strsEnterFolder, strsChooseBase;

const NamedString kNewAgentTaskStrings[] = {
    {&strstrRT, "Задача с таким наименованием уже существует", "A job of that name exists"},
    {&strrsNoFolder, "На этом компьютере не существует указанной папки для архива.", "The backup folder does not exist on this computer."},
    {&strsEnterFolder, "Укажите папку для архива.", "Enter the backup folder."},
    {&strsChooseBase, "Выберите базу, которую нужно архивировать.", "Choose the database to back up."},
};

// "CRM" + the task name fits the jobs' name column.
constexpr int kTaskNameLength = 125;

} // namespace

NewBackupJobDialog::NewBackupJobDialog(BackupSchedulerDialog* agent)
    : QDialog(agent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_agent(agent)
{
    applyNamedStrings(kNewAgentTaskStrings);
    setObjectName(QStringLiteral("frmNewAgentTask"));
    setWindowTitle(QStringLiteral("Новая задача"));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edName = adminkit::edit(this, form, "edName", QStringLiteral("Наименование задачи"), kTaskNameLength);
    edName->setText(QStringLiteral("Новая резервная копия"));
    lcBase = new QComboBox(this);
    lcBase->setObjectName(QStringLiteral("lcBase"));
    form->addRow(QStringLiteral("База"), lcBase);
    teTime = new QTimeEdit(this);
    teTime->setObjectName(QStringLiteral("teTime"));
    teTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    form->addRow(QStringLiteral("Время"), teTime);
    edPth = new QLineEdit(this);
    edPth->setObjectName(QStringLiteral("edPth"));
    edPth->setMinimumWidth(320);
    edPth->setText(QDir::homePath() + QLatin1Char('/'));
    form->addRow(QStringLiteral("Путь к папке на этом компьютере"), edPth);
    lay->addLayout(form);
    // buttonRow returns both buttons together, and std::tie spreads them over the two members.
    std::tie(btnOpen, btnCancel) =
        adminkit::buttonRow(this, lay, "btnOpen", QStringLiteral("Применить"), "btnCancel", QStringLiteral("Отмена"));
    connect(btnOpen, &QPushButton::clicked, this, [this] { adminkit::runRefusable([this] { btnOpenClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Must run before the dialog is used, as the constructor leaves the database list empty. Clearing
// first keeps a repeated call from doubling the entries.
void NewBackupJobDialog::prepareOnShow()
{
    lcBase->clear();
    if (mainWindow() && mainWindow()->databaseChooser()) {
        for (int i = 0; i < mainWindow()->databaseChooser()->count(); ++i)
            lcBase->addItem(mainWindow()->databaseChooser()->itemText(i));
        // If the chooser's current text is not in the list, findText gives -1 and nothing is
        // selected. btnOpenClick then refuses the empty choice, as it does when there is no
        // chooser.
        lcBase->setCurrentIndex(lcBase->findText(mainWindow()->databaseChooser()->currentText()));
    }
    teTime->setTime(QTime::currentTime());
}

void NewBackupJobDialog::btnOpenClick()
{
    QString folder = edPth->text().trimmed();
    if (folder.isEmpty()) {
        shared::showMessage(strsEnterFolder);
        return;
    }
    // Gives the folder one form for the job: "/backup" becomes "/backup/", while "/backup/" stays
    // as it is. The result is written back so the user sees the path being used.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    edPth->setText(folder);
    // False for a missing path and also for one that is not a folder.
    if (!QFileInfo(folder).isDir()) {
        shared::showMessage(strrsNoFolder);
        return;
    }
    backupjobs::Job job;
    // The prefix is added before the duplicate check, so "Nightly" is compared and stored as
    // "CRMNightly". A name of the full 125 characters comes to 128.
    job.name = QStringLiteral("CRM") + edName->text().trimmed();
    if (backupjobs::nameTaken(m_agent->jobs(), job.name)) {
        shared::showMessage(strstrRT);
        return;
    }
    if (lcBase->currentText().isEmpty()) {
        shared::showMessage(strsChooseBase);
        return;
    }
    job.database = lcBase->currentText();
    job.folder = folder;
    job.startTime = backupjobs::timeCode(teTime->time());
    QString error;
    // add() can still fail after the checks above; its error text is shown and the dialog stays
    // open.
    if (!backupjobs::add(m_agent->jobs(), session::connection().params(), job, &error)) {
        shared::showMessage(error);
        return;
    }
    // Done before accept(), so the scheduler's list is up to date when this dialog closes; the
    // name passed is the prefixed one.
    m_agent->refreshList(job.name);
    accept();
}
