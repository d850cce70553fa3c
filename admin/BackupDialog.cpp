/*
 * Backs up the current database to a file with the server's archive program, and holds the file
 * row, button row and busy state for windows of this kind. The dialog proposes a dated file name
 * in the documents folder; on a click it checks the name, the folder and the login's read rights,
 * and asks before replacing a file. The dump goes to a temporary name and takes the chosen one
 * only when complete. A failure is turned by archToolReason into a short reason for the user,
 * while the program's full output goes to the log. After a success the path is kept in the
 * registry, where lastWrittenFile finds it.
 */
#include "admin/BackupDialog.h"

#include "admin/BackupNoticeDialog.h"
#include "admin/AdminDialogKit.h"
#include "admin/Log.h"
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

QString strsInputNameFile, strsArchDate, strsResFile, strsResFile1, strsS1, strsS2, strsArchNoFolder, strsArchNoRights,
    strsArchFailed, strsArchNotReplaced, strsArchNotRenamed;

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
    {&strsArchFailed, "Архив не создан: %1.\rФайл: %2", "The backup was not made: %1.\rFile: %2"},
    {&strsArchNotReplaced, "прежний файл архива не удалось заменить", "the earlier archive file could not be replaced"},
    {&strsArchNotRenamed, "файл архива не удалось записать под этим именем", "the archive file could not be written under this name"},
};

// Whether the login may read every table and sequence the archive holds
// (the archive program reads them all).
bool mayReadWholeDatabase()
{
    // Counts what the login may not read among ordinary and partitioned tables, materialized views
    // and sequences, leaving out the system schemas. A single unreadable table gives n = 1 and so
    // a refusal. The backslash makes the underscore literal; bare, it would match any character
    // and also drop a schema such as "pgdata".
    db::Query q(session::connection(),
                QStringLiteral("select count(*) as n from pg_class c join pg_namespace s on s.oid = c.relnamespace "
                               "where c.relkind in ('r', 'p', 'm', 'S') and s.nspname <> 'information_schema' "
                               "and s.nspname not like 'pg\\_%' and not has_table_privilege(c.oid, 'SELECT')"));
    q.open();
    return q.fieldByName(QStringLiteral("n")).toInt() == 0;
}

} // namespace

QString archToolReason(const QString& output, bool writing)
{
    // The raw output is kept in the log because the user is shown only the short reason found
    // below.
    qCWarning(lcAdmin).noquote() << "archive program failed:" << output.trimmed();
    const struct {
        const char* said;      // what the program's text holds
        const char* written;   // the reason for a backup
        const char* read;      // the reason for a restore
    } reasons[] = {
        // The server's refusals first: its "permission denied for table"
        // is no file right.
        {"permission denied for", "нет прав на чтение всех таблиц базы", "нет прав на создание объектов базы"},
        {"could not connect", "нет связи с сервером базы данных", "нет связи с сервером базы данных"},
        {"connection to server", "нет связи с сервером базы данных", "нет связи с сервером базы данных"},
        {"server closed the connection", "связь с сервером базы данных прервана", "связь с сервером базы данных прервана"},
        {"No space left on device", "на диске нет свободного места", "на диске сервера нет свободного места"},
        {"Disk quota exceeded", "исчерпана дисковая квота", "исчерпана дисковая квота"},
        {"File too large", "файл больше, чем допускает диск", "файл больше, чем допускает диск"},
        {"Read-only file system", "диск открыт только для чтения", "диск открыт только для чтения"},
        {"Permission denied", "нет права записи в эту папку или файл", "нет права чтения файла"},
        {"No such file or directory", "папка не существует", "файл не найден"},
        {"Is a directory", "указана папка, а не файл", "указана папка, а не файл"},
        {"not appear to be a valid archive", "", "файл не является архивом базы"},
        {"end of file", "", "архив повреждён или записан не полностью"},
        {"could not read input file", "", "архив повреждён или записан не полностью"},
        {"unsupported version", "", "архив записан более новой версией сервера"},
    };
    // The first matching row wins and the match is case-sensitive: "permission denied for table x"
    // stops at the server's refusal, while "Permission denied" reaches the file-rights row. An
    // empty reason makes the row not apply, so during a backup "end of file" is skipped and the
    // search goes on to later rows and then the general text.
    for (const auto& r : reasons)
        if (output.contains(QLatin1String(r.said)) && *(writing ? r.written : r.read))
            return QString::fromUtf8(writing ? r.written : r.read);
    return QStringLiteral("программа архивирования завершилась с ошибкой (подробности — в журнале программы)");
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
    // The window is the connection's context object, so the lambda cannot run once the window is
    // gone. The file dialog starts from the path already in the edit, and cancelling it leaves
    // that path unchanged.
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
    // A range of 0 to 0 makes Qt show a moving bar without a percentage, as the archive program's
    // progress is not known here. It stays hidden until a Busy object shows it.
    b.wait->setRange(0, 0);
    b.wait->hide();
    lay->addWidget(b.wait);
    std::tie(b.action, b.exit) = adminkit::buttonRow(window, lay, "btnArch", actionCaption, "btnExit", QStringLiteral("Выход"));
    QObject::connect(b.exit, &QPushButton::clicked, window, &QDialog::reject);
    return b;
}

Busy::Busy(const Bottom& parts) : m_parts(parts)
{
    // Holds the waiting state for as long as the object lives. The action button is disabled so
    // that a second run cannot be started during the first.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_parts.wait->show();
    m_parts.action->setEnabled(false);
}

Busy::~Busy()
{
    // Undoes the constructor's steps in reverse order. Being a destructor, it also runs when the
    // work throws, so the window is not left disabled under a wait cursor.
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

    // btnArchClick builds the server's database name from this label, so it must hold the bare
    // name without the prefix or any added text.
    lblDB->setText(mainWindow() && mainWindow()->databaseChooser() ? mainWindow()->databaseChooser()->currentText().trimmed() : currentDataBase);
    feName->setText(proposedFileName(QDate::currentDate(), proposedFolder()));
}

void BackupDialog::run()
{
    // A notice requested earlier has to come up before the backup window, which is modal and holds
    // control until it closes.
    BackupNoticeDialog::showRequested(false);
    execSingleWindow<BackupDialog>();
}

QString BackupDialog::proposedFolder()
{
    // The user's documents folder, made when a new home lacks it.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // mkpath also succeeds when the folder already exists, so the home folder is used only when
    // there is no documents location or it cannot be made.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        folder = QDir::homePath();
    // The trailing slash is needed: proposedFileName joins folder and name without adding one.
    return folder + QLatin1Char('/');
}

QString BackupDialog::lastWrittenFile()
{
    return Registry(QStringLiteral("frmArch")).readString(QStringLiteral("LastFile"));
}

QString BackupDialog::proposedFileName(const QDate& day, const QString& folder)
{
    // Day and month have no leading zeros, so the fifth of March gives "_5_3_" before the year. A
    // second backup on the same day is proposed under the same name and leads to the replace
    // question.
    return folder + QStringLiteral("TarvixCRM_%1_%2_%3.bak").arg(day.day()).arg(day.month()).arg(day.year());
}

void BackupDialog::btnArchClick()
{
    const QString file = feName->text().trimmed();
    // The trimmed name is put back so that the user sees exactly the path that will be used.
    feName->setText(file);
    if (file.isEmpty()) {
        shared::showMessage(strsInputNameFile);
        return;
    }
    const int slash = file.lastIndexOf(QLatin1Char('/'));
    // "/data/a.bak" has its last slash at 5 and gives "/data". A bare "a.bak" and "/a.bak" both
    // give an empty folder, and the folder check is then skipped.
    const QString folder = slash > 0 ? file.left(slash) : QString();
    if (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        shared::showMessage(strsArchNoFolder);
        return;
    }
    // Checked before the dump, which would otherwise run until it met the first table it may not
    // read.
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
    // The label shows the name without the prefix, so the prefix is put back for the server.
    const QString database = dataBasePrefix + lblDB->text();
    pgtools::ToolRun dumped;
    {
        // The inner block ends the busy state before any message appears, so the cursor and the
        // button are back to normal by then.
        const archkit::Busy busy({lblEffect, pbWait, btnArch, btnExit});
        dumped = pgtools::dump(session::connection().params(), database, part, true);
    }
    QString reason;
    // Each step runs only if the one before it succeeded, so a failed dump never touches the
    // existing archive. The old file has to be removed first because QFile::rename does not
    // overwrite.
    if (!dumped.ok)
        reason = archToolReason(dumped.output, true);
    else if (QFileInfo::exists(file) && !QFile::remove(file))
        reason = strsArchNotReplaced;
    else if (!QFile::rename(part, file))
        reason = strsArchNotRenamed;
    // Any reason keeps the dialog open with the file name in place for another try. The
    // two-argument arg fills both places in one pass, so a "%1" inside the file name is not taken
    // for a placeholder.
    if (!reason.isEmpty()) {
        QFile::remove(part);
        lblEffect->clear();
        shared::showMessage(strsArchFailed.arg(reason, file));
        return;
    }
    // Stored only after the archive has its final name, and as an absolute path, so that it still
    // points to the file when the working folder differs.
    Registry(QStringLiteral("frmArch")).writeString(QStringLiteral("LastFile"), QFileInfo(file).absoluteFilePath());
    shared::showMessage(strsS1 + QLatin1Char('\r') + strsS2 + QLatin1Char(' ') + file);
    lblEffect->clear();
    accept();
}
