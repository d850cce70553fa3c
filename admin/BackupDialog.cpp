#include "admin/BackupDialog.h"

#include "admin/BackupNoticeDialog.h"
#include "admin/AdminDialogKit.h"
#include "platform/db/Query.h"
#include "platform/registry/Registry.h"
#include "platform/scheduler/PgTools.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/SingleWindow.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

QString strsInputNameFile, strsArchDate, strsResFile, strsResFile1, strsS1, strsS2, strsArchNoFolder, strsArchNoRights;

const NamedString kArchStrings[] = {
    {&strsInputNameFile, "Введите имя файла.", "Enter the file name."},
    {&strsArchDate, "Архивация данных.", "Backing up the data."},
    {&strsResFile, "Замена файла", "Replacing the file"},
    {&strsResFile1, "Файл с таким именем уже существует. Заменить на новый?",
     "A file of that name exists. Replace it?"},
    {&strsS1, "Архив создан успешно.", "The backup has been made."},
    {&strsS2, "Файл:", "File:"},
    {&strsArchNoFolder, "На этом компьютере не существует указанной папки.", "The folder does not exist on this computer."},
    {&strsArchNoRights,
     "Нет прав на архивирование базы: архив может сделать только администратор, которому открыты все её таблицы.",
     "No right to back up the database: only an administrator who may read all its tables can."},
};

// Whether the login may read every table and sequence the archive holds
// (the archive program reads them all).
bool mayReadWholeDatabase()
{
    db::Query q(session::connection(),
                QStringLiteral("select count(*) as n from pg_class c join pg_namespace s on s.oid = c.relnamespace "
                               "where c.relkind in ('r', 'p', 'm', 'S') and s.nspname <> 'information_schema' "
                               "and s.nspname not like 'pg\\_%' and not has_table_privilege(c.oid, 'SELECT')"));
    q.open();
    return q.fieldByName(QStringLiteral("n")).toInt() == 0;
}

} // namespace

QString archStepError(const QString& error, const QString& command)
{
    return error + QStringLiteral("\rQuery:\r") + command;
}

namespace archkit {

QLineEdit* fileRow(QDialog* window, QFormLayout* form, bool forSaving)
{
    auto* row = new QHBoxLayout;
    auto* edit = new QLineEdit(window);
    edit->setObjectName(QStringLiteral("feName"));
    edit->setMinimumWidth(360);
    auto* browse = new QPushButton(QStringLiteral("..."), window);
    browse->setObjectName(QStringLiteral("btnBrowse"));
    row->addWidget(edit, 1);
    row->addWidget(browse);
    form->addRow(QStringLiteral("Имя файла архива"), row);
    QObject::connect(browse, &QPushButton::clicked, window, [window, edit, forSaving] {
        const QString f = forSaving
                              ? QFileDialog::getSaveFileName(window, window->windowTitle(), edit->text(), QStringLiteral("*.bak"))
                              : QFileDialog::getOpenFileName(window, window->windowTitle(), edit->text(), QStringLiteral("*.bak"));
        if (!f.isEmpty())
            edit->setText(f);
    });
    return edit;
}

Bottom bottom(QDialog* window, QVBoxLayout* lay, const char* labelName, const QString& actionCaption)
{
    Bottom b;
    b.label = new QLabel(window);
    b.label->setObjectName(QString::fromLatin1(labelName));
    lay->addWidget(b.label);
    b.wait = new QProgressBar(window);
    b.wait->setObjectName(QStringLiteral("pbWait"));
    b.wait->setTextVisible(false);
    b.wait->setRange(0, 0);
    b.wait->hide();
    lay->addWidget(b.wait);
    std::tie(b.action, b.exit) = adminkit::buttonRow(window, lay, "btnArch", actionCaption, "btnExit", QStringLiteral("Выход"));
    QObject::connect(b.exit, &QPushButton::clicked, window, &QDialog::reject);
    return b;
}

Busy::Busy(const Bottom& parts) : m_parts(parts)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_parts.wait->show();
    m_parts.action->setEnabled(false);
}

Busy::~Busy()
{
    m_parts.action->setEnabled(true);
    m_parts.wait->hide();
    QApplication::restoreOverrideCursor();
}

} // namespace archkit

BackupDialog::BackupDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    applyNamedStrings(kArchStrings);
    setObjectName(QStringLiteral("frmArch"));
    setWindowTitle(QStringLiteral("Архивирование базы"));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    lblDB = new QLabel(this);
    lblDB->setObjectName(QStringLiteral("lblDB"));
    form->addRow(QStringLiteral("База данных"), lblDB);
    feName = archkit::fileRow(this, form, true);
    lay->addLayout(form);
    const archkit::Bottom parts = archkit::bottom(this, lay, "lblEffect", QStringLiteral("Архивировать"));
    lblEffect = parts.label;
    pbWait = parts.wait;
    btnArch = parts.action;
    btnExit = parts.exit;
    connect(btnArch, &QPushButton::clicked, this, &BackupDialog::btnArchClick);

    lblDB->setText(mainWindow() && mainWindow()->databaseChooser() ? mainWindow()->databaseChooser()->currentText().trimmed() : currentDataBase);
    feName->setText(proposedFileName(QDate::currentDate(), proposedFolder()));
}

void BackupDialog::run()
{
    BackupNoticeDialog::showRequested(false);
    execSingleWindow<BackupDialog>();
}

QString BackupDialog::proposedFolder()
{
    // The user's documents folder, made when a new home lacks it.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        folder = QDir::homePath();
    return folder + QLatin1Char('/');
}

QString BackupDialog::lastWrittenFile()
{
    return Registry(QStringLiteral("frmArch")).readString(QStringLiteral("LastFile"));
}

QString BackupDialog::proposedFileName(const QDate& day, const QString& folder)
{
    return folder + QStringLiteral("TarvixCRM_%1_%2_%3.bak").arg(day.day()).arg(day.month()).arg(day.year());
}

void BackupDialog::btnArchClick()
{
    const QString file = feName->text().trimmed();
    feName->setText(file);
    if (file.isEmpty()) {
        shared::showMessage(strsInputNameFile);
        return;
    }
    const int slash = file.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash > 0 ? file.left(slash) : QString();
    if (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        shared::showMessage(strsArchNoFolder);
        return;
    }
    if (!mayReadWholeDatabase()) {
        shared::showMessage(strsArchNoRights);
        return;
    }
    lblEffect->setText(strsArchDate);
    if (QFileInfo::exists(file)
        && askUser(strsResFile1, MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, strsResFile) == Answer::Cancel) {
        lblEffect->clear();
        return;
    }

    // Written beside the file first: an existing archive is replaced only
    // by a complete one.
    const QString part = file + QStringLiteral(".part");
    const QString database = dataBasePrefix + lblDB->text();
    pgtools::ToolRun dumped;
    {
        const archkit::Busy busy({lblEffect, pbWait, btnArch, btnExit});
        dumped = pgtools::dump(session::connection().params(), database, part, true);
    }
    if (dumped.ok && QFileInfo::exists(file) && !QFile::remove(file)) {
        dumped.ok = false;
        dumped.output = QStringLiteral("%1: the file cannot be replaced.").arg(file);
    }
    if (dumped.ok && !QFile::rename(part, file)) {
        dumped.ok = false;
        dumped.output = QStringLiteral("%1: the file cannot be written.").arg(file);
    }
    if (!dumped.ok) {
        QFile::remove(part);
        lblEffect->clear();
        shared::showMessage(archStepError(dumped.output, dumped.command));
        return;
    }
    Registry(QStringLiteral("frmArch")).writeString(QStringLiteral("LastFile"), QFileInfo(file).absoluteFilePath());
    shared::showMessage(strsS1 + QLatin1Char('\r') + strsS2 + QLatin1Char(' ') + file);
    lblEffect->clear();
    accept();
}
