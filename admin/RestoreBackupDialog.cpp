#include "admin/RestoreBackupDialog.h"

#include "admin/Log.h"
#include "admin/NewDatabase.h"
#include "admin/BackupDialog.h"
#include "platform/db/Query.h"
#include "platform/scheduler/PgTools.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/SingleWindow.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/MessageWindows.h"
#include "shell/IMainWindow.h"
#include "sql/installer/SchemaInstaller.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QVBoxLayout>

namespace {

QString strsNameBase, strsErrCrBase1, strsErrCrBase2, strsInArch, strsReloadArch, strsResOk, strsBase, strsReloadTaken,
    strsNoExtension, strsOpenRestored, strsHalfRestored, strsRestoreFailed, strsNoListFile;

const char* const kNotCompanyArch = "Файл не является архивом базы Tarvix CRM.";

const NamedString kReloadArchStrings[] = {
    {&strsNameBase, "Введите наименование базы.", "Enter the database name."},
    {&strsErrCrBase1, "Не могу создать такую базу.", "Cannot create such a database."},
    {&strsErrCrBase2, "Имейте в виду: наименование должно состоять из одного слова и быть уникальным.",
     "Note: the name must be one word and unique."},
    {&strsInArch, "изучаем файл с архивом", "reading the archive"},
    {&strsReloadArch, "восстанавливаем базу из архива", "restoring the database"},
    {&strsResOk, "База из архива восстановлена успешно.", "The database has been restored."},
    {&strsBase, "База", "Database"},
    {&strsReloadTaken, "База с таким наименованием уже существует.", "A database of that name already exists."},
    {&strsNoExtension,
     "База не восстановлена: расширение %1 не создано (%2). Без него процедуры базы не работают. "
     "Восстановите архив под входом суперпользователя сервера или попросите администратора сервера.",
     "The database has not been restored: the extension %1 could not be made (%2). The database's routines "
     "need it. Restore the archive with a superuser login of the server or ask the server's administrator."},
    {&strsOpenRestored, "Открыть восстановленную базу %1?", "Open the restored database %1?"},
    {&strsRestoreFailed, "База из архива не восстановлена: %1.", "The database has not been restored: %1."},
    {&strsNoListFile, "База из архива не восстановлена: не удалось создать временный файл.",
     "The database has not been restored: a temporary file could not be made."},
    {&strsHalfRestored, "Осталась незавершенная база %1 от прерванного восстановления. Удалить ее и восстановить "
     "архив заново?", "A half-restored database %1 is left from a restore that was cut off. Delete it and restore "
     "the archive again?"},
};

// Entries of an archive's table of contents.
bool reloadHasTable(const QStringList& entries, const QString& table)
{
    const QRegularExpression re(QStringLiteral("^\\d+; \\d+ \\d+ TABLE public %1 ").arg(table),
                                QRegularExpression::CaseInsensitiveOption);
    return std::any_of(entries.cbegin(), entries.cend(), [&](const QString& e) { return re.match(e + QLatin1Char(' ')).hasMatch(); });
}

// Extensions are made by the login before the load (the owner role may not
// make them); the rest loads as the owner role.
bool reloadIsExtension(const QString& entry)
{
    static const QRegularExpression re(QStringLiteral("^\\d+; \\d+ \\d+ (EXTENSION|COMMENT - EXTENSION) "));
    return re.match(entry).hasMatch();
}

// An event trigger (a superuser's hook, made by an installer that ran as
// one) cannot be made by the owner role the archive loads as; the database
// works without it, as any database installed by a login that is no superuser.
bool reloadIsEventTrigger(const QString& entry)
{
    static const QRegularExpression re(QStringLiteral("^\\d+; \\d+ \\d+ (EVENT TRIGGER|COMMENT - EVENT TRIGGER) "));
    return re.match(entry).hasMatch();
}

db::ConnectParams reloadParams(const db::ConnectParams& server, const QString& database = QString())
{
    db::ConnectParams p = server;
    if (!database.isEmpty())
        p.database = database;
    p.applicationName = QStringLiteral("Tarvix CRM (databases)");
    return p;
}

} // namespace

ArchiveRestore restoreArchive(const db::ConnectParams& server, const QString& file, const QString& fullName,
                              const std::function<void()>& onLoad, bool replaceHalf)
{
    const QString building = newdatabase::buildingName(fullName);
    ArchiveRestore r;
    QStringList entries;
    const pgtools::ToolRun listed = pgtools::list(file, &entries);
    if (!listed.ok) {
        r.error = listed.output;
        r.command = listed.command;
        return r;
    }
    if (!reloadHasTable(entries, QStringLiteral("tuser")) || !reloadHasTable(entries, QStringLiteral("contacts"))) {
        r.error = QString::fromUtf8(kNotCompanyArch);
        return r;
    }
    QTemporaryFile listFile;
    QStringList extensions;
    if (!listFile.open()) {
        qCWarning(lcAdmin) << "restore: no temporary list file:" << listFile.errorString();
        r.error = strsNoListFile;
        return r;
    }
    for (const QString& e : entries) {
        if (reloadIsExtension(e)) {
            if (!e.contains(QLatin1String(" COMMENT ")))
                extensions << e.section(QLatin1Char(' '), 5, 5);
            listFile.write(";");
        } else if (reloadIsEventTrigger(e)) {
            listFile.write(";");
        }
        listFile.write((e + QLatin1Char('\n')).toUtf8());
    }
    listFile.flush();
    if (onLoad)
        onLoad();

    db::Connection admin;
    admin.open(reloadParams(server));
    if (replaceHalf)
        newdatabase::dropHalf(admin, fullName);
    schema::SchemaInstaller::createEmptyDatabase(admin, building);
    pgtools::ToolRun loaded;
    QString refusal;   // the server's answer to an extension the login could not make
    try {
        {
            db::Connection created;
            created.open(reloadParams(server, building));
            // Made before the load where the login may; checked after it.
            for (const QString& ext : extensions) {
                try {
                    created.exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS %1").arg(db::Connection::quoteIdent(ext)));
                } catch (const db::DbError& e) {
                    if (e.connectionLost())
                        throw;
                    refusal = e.message();
                }
            }
            // The owner role makes the archive's objects: those of public and
            // the schemas of its own (the masking view's).
            const QString owner = db::Connection::quoteIdent(schema::SchemaInstaller::ownerRole());
            created.exec(QStringLiteral("GRANT USAGE, CREATE ON SCHEMA public TO %1").arg(owner));
            created.exec(QStringLiteral("GRANT CREATE ON DATABASE %1 TO %2").arg(db::Connection::quoteIdent(building), owner));
        }
        loaded = pgtools::restore(server, building, file,
                                  {QStringLiteral("--no-owner"), QStringLiteral("--role=") + schema::SchemaInstaller::ownerRole(),
                                   QStringLiteral("--exit-on-error"), QStringLiteral("--single-transaction"),
                                   QStringLiteral("--use-list=") + listFile.fileName()},
                                  true);
        if (loaded.ok) {
            // The archive's routines need its extensions: a database without
            // one (a login that is no superuser may not make dblink) is no
            // restored database, and the user is told so.
            db::Connection created;
            created.open(reloadParams(server, building));
            for (const QString& ext : extensions) {
                db::Query made(created, QStringLiteral("select count(*) as N from pg_extension where extname = :@name"));
                made.setParam(QStringLiteral("name"), ext);
                made.open();
                if (made.fieldByName(QStringLiteral("N")).toInt() == 0) {
                    loaded.ok = false;
                    loaded.output = strsNoExtension.arg(ext, refusal);
                    loaded.command.clear();
                    break;
                }
            }
        }
        // Complete: the database takes its real name.
        if (loaded.ok)
            admin.exec(QStringLiteral("ALTER DATABASE %1 RENAME TO %2")
                           .arg(db::Connection::quoteIdent(building), db::Connection::quoteIdent(fullName)));
    } catch (const db::DbError& e) {
        loaded.ok = false;
        // 42P04: a database of the name was made while this one loaded.
        loaded.output = e.sqlState() == QLatin1String("42P04") ? strsReloadTaken : shared::dbErrorText(e);
        loaded.command.clear();
        if (e.connectionLost() && !admin.isOpen())
            throw;
    }
    if (!loaded.ok) {
        // Nothing of a failed load stays.
        // The user is told of the failed restore below; a half database that
        // cannot be dropped now is offered for replacing at the next restore.
        logOnly(lcAdmin(), [&] {
            admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(db::Connection::quoteIdent(building)));
        });
        r.error = loaded.output;
        r.command = loaded.command;
        return r;
    }
    r.ok = true;
    return r;
}

RestoreBackupDialog::RestoreBackupDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    applyNamedStrings(kReloadArchStrings);
    setObjectName(QStringLiteral("frmReloadArch"));
    setWindowTitle(QStringLiteral("Восстановление базы"));
    auto* lay = new QVBoxLayout(this);
    lay->setSizeConstraint(QLayout::SetFixedSize);
    auto* form = new QFormLayout;
    feName = archkit::fileRow(this, form, false);
    edDB = new QLineEdit(this);
    edDB->setObjectName(QStringLiteral("edDB"));
    form->addRow(QStringLiteral("Введите имя новой базы:"), edDB);
    lay->addLayout(form);
    const archkit::Bottom parts = archkit::bottom(this, lay, "lbRes", QStringLiteral("Восстановить"));
    lbRes = parts.label;
    pbWait = parts.wait;
    btnArch = parts.action;
    btnExit = parts.exit;
    connect(btnArch, &QPushButton::clicked, this, &RestoreBackupDialog::btnArchClick);
    // The archive written last on this computer, while it is there.
    const QString last = BackupDialog::lastWrittenFile();
    feName->setText(!last.isEmpty() && QFileInfo(last).isFile() ? last
                                                              : BackupDialog::proposedFolder() + QStringLiteral("TarvixCRM.bak"));
}

void RestoreBackupDialog::run()
{
    execSingleWindow<RestoreBackupDialog>();
}

void RestoreBackupDialog::btnArchClick()
{
    const QString name = edDB->text().trimmed();
    if (name.isEmpty()) {
        shared::showMessage(strsNameBase);
        return;
    }
    const QString fullName = schema::SchemaInstaller::companyPrefix() + name;
    switch (newdatabase::checkName(session::connection(), fullName)) {
    case newdatabase::NameCheck::Taken:
        shared::showMessage(strsReloadTaken);
        return;
    case newdatabase::NameCheck::Unfit:
        shared::showMessage(strsErrCrBase1 + QStringLiteral("\r\r\r") + strsErrCrBase2);
        return;
    case newdatabase::NameCheck::Free:
        break;
    }
    // What a restore cut off midway left under the name it is built under.
    bool replaceHalf = false;
    if (!newdatabase::offerToReplaceHalf(session::connection(), fullName, strsHalfRestored.arg(fullName), strsBase,
                                         replaceHalf))
        return;

    lbRes->setText(strsInArch);
    ArchiveRestore restored;
    try {
        const archkit::Busy busy({lbRes, pbWait, btnArch, btnExit});
        restored = restoreArchive(session::connection().params(), feName->text(), fullName,
                                  [this] { lbRes->setText(strsReloadArch); }, replaceHalf);
    } catch (const db::DbError& e) {
        if (e.connectionLost() && !session::connection().isOpen())
            throw;
        restored.error = e.sqlState() == QLatin1String("42P04") ? strsReloadTaken : shared::dbErrorText(e);
        restored.command.clear();
    }
    lbRes->clear();
    if (!restored.ok) {
        // An archive program's failure carries its command; every other
        // failure is in the user's words already.
        shared::showMessage(restored.command.isEmpty() ? restored.error
                                                       : strsRestoreFailed.arg(archToolReason(restored.error, false)));
        return;
    }

    const QString inUse = newdatabase::reloadDatabaseList();
    QComboBox* chooser = mainWindow()->databaseChooser();
    shared::showMessage(strsResOk + QLatin1Char('\r') + strsBase + QStringLiteral(" : ") + edDB->text());

    // The user stays in the database they were in unless they choose to open
    // the restored one (its password asked when it differs there).
    currentDataBase = inUse;
    const int i = chooser->findText(name, Qt::MatchFixedString);
    if (i >= 0
        && askUser(strsOpenRestored.arg(edDB->text()), MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, strsBase) == Answer::Ok) {
        chooser->setCurrentIndex(i);
        if (!mainWindow()->reopenDatabase()) {
            if (const int back = chooser->findText(inUse); back >= 0)
                chooser->setCurrentIndex(back);
        }
    }
    accept();
}
