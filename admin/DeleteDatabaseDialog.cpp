/*
 * Lists the databases that SELECT_USERDATABASE returns for the current user and drops the chosen
 * one. The list is read anew when the program shows the window. A click on the delete button
 * passes a chain of checks (something chosen, not the main database, user's consent, not the
 * session's own database) before the DROP runs on a separate connection. A refusal leaves the
 * dialog open, while success closes it. The message texts are file-level strings that the
 * constructor fills before any of them is needed.
 */
#include "admin/DeleteDatabaseDialog.h"

#include "admin/Log.h"
#include "admin/NewDatabase.h"
#include "platform/db/Query.h"
#include "shell/NamedStrings.h"
#include "shell/Session.h"
#include "shell/SingleWindow.h"
#include "shell/Swallow.h"
#include "shell/Messages.h"
#include "shell/WindowSettings.h"
#include "shell/IMainWindow.h"
#include "sql/installer/SchemaInstaller.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

QString strsDB, strsDelBase, strsErrMainBase, strsDelStop, strsUseDB, strsDelSuc, strsNoBase;

// strsDelBase ends in a space because bbAppleClick appends the database name and a question mark
// to it.
const NamedString kDeleteDBStrings[] = {
    {&strsDB, "Удаление базы", "Deleting a database"},
    {&strsDelBase, "Вы уверены, что желаете удалить базу ", "Are you sure you want to delete the database "},
    {&strsErrMainBase, "Основную базу удалять запрещено", "The main database may not be deleted"},
    {&strsDelStop, "Эту базу вы используете в данный момент. Удаление запрещено.",
     "You are using this database now. It cannot be deleted."},
    {&strsUseDB, "Не могу удалить базу. Проверьте не в использовании ли она.",
     "Cannot delete the database. Check whether it is in use."},
    {&strsDelSuc, "База успешно удалена.", "The database was deleted."},
    {&strsNoBase, "Нет ни одной базы, которую вы можете удалить.", "There is no database you may delete."},
};

} // namespace

DeleteDatabaseDialog::DeleteDatabaseDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    updateTexts();
    setObjectName(QStringLiteral("frmDeleteDB"));
    setWindowTitle(QStringLiteral("Удалить базу"));

    auto* lay = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("База"), this));
    lcDB = new QComboBox(this);
    lcDB->setObjectName(QStringLiteral("lcDB"));
    lcDB->setMinimumWidth(220);
    row->addWidget(lcDB, 1);
    lay->addLayout(row);
    auto* buttons = new QHBoxLayout;
    bbApple = new QPushButton(QStringLiteral("Удалить"), this);
    bbApple->setObjectName(QStringLiteral("bbApple"));
    bbClose = new QPushButton(QStringLiteral("Выход"), this);
    bbClose->setObjectName(QStringLiteral("bbClose"));
    buttons->addStretch(1);
    buttons->addWidget(bbApple);
    buttons->addWidget(bbClose);
    lay->addLayout(buttons);
    connect(bbApple, &QPushButton::clicked, this, &DeleteDatabaseDialog::bbAppleClick);
    connect(bbClose, &QPushButton::clicked, this, &QDialog::reject);
    shared::restoreWindowPlace(this);
}

void DeleteDatabaseDialog::run()
{
    execSingleWindow<DeleteDatabaseDialog>();
}

void DeleteDatabaseDialog::updateTexts()
{
    applyNamedStrings(kDeleteDBStrings);
}

void DeleteDatabaseDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Reloading then would throw away the user's choice.
    if (!e->spontaneous())
        openDatabases();
}

// accept, reject and the title bar's close button all end here, so the window's place is saved
// however the dialog is closed.
void DeleteDatabaseDialog::done(int result)
{
    shared::saveWindowPlace(this);
    QDialog::done(result);
}

void DeleteDatabaseDialog::openDatabases()
{
    db::Query q(session::connection(), QStringLiteral("exec SELECT_USERDATABASE :@UserName"));
    q.setParam(QStringLiteral("UserName"), currentUserName);
    q.open();
    // The window may be shown again, and without clearing, the names would be added twice.
    lcDB->clear();
    for (q.first(); !q.eof(); q.next())
        lcDB->addItem(q.fieldByName(QStringLiteral("ShortName")).toString(), q.fieldByName(QStringLiteral("name")));
    if (lcDB->count() > 0)
        lcDB->setCurrentIndex(0);
}

void DeleteDatabaseDialog::bbAppleClick()
{
    // The index is -1 when the list came back empty.
    if (lcDB->currentIndex() < 0) {
        shared::showMessage(strsNoBase);
        return;
    }
    // The full name identifies the database in the checks and in the DROP; the short one appears
    // only in the question to the user.
    const QString fullName = lcDB->currentData().toString();
    const QString shortName = lcDB->currentText();
    // The main database, however its name is written.
    const QString mainDatabase =
        schema::SchemaInstaller::companyPrefix() + schema::SchemaInstaller::defaultCompanyName();
    if (fullName.compare(mainDatabase, Qt::CaseInsensitive) == 0) {
        shared::showMessage(strsErrMainBase);
        return;
    }
    // For a short name "Demo" the question ends in "Demo?". Any answer but Ok leaves the database
    // alone.
    if (askUser(strsDelBase + shortName.trimmed() + QLatin1Char('?'), MessageKind::Question, MessageButton::Ok | MessageButton::Cancel, strsDB)
        != Answer::Ok)
        return;
    db::Connection& conn = session::connection();
    if (fullName == conn.databaseName()) {
        shared::showMessage(strsDelStop);
        return;
    }
    // Never forces anybody off: a database in use stays.
    try {
        // PostgreSQL refuses DROP DATABASE inside a transaction block, so a new connection keeps
        // it apart from whatever the session's connection is doing. It copies the session's
        // parameters and so opens the current database, which the check above has ruled out as the
        // one to drop.
        db::Connection server;
        db::ConnectParams p = conn.params();
        p.applicationName = QStringLiteral("Tarvix CRM (databases)");
        server.open(p);
        // An identifier cannot be passed as a query parameter, so the name is quoted into the
        // text; quoting also keeps its letter case.
        server.exec(QStringLiteral("DROP DATABASE %1").arg(db::Connection::quoteIdent(fullName)));
    } catch (const db::DbError& e) {
        logDbError(lcAdmin(), e, "deleting a database");
        // 55006: sessions use the database; any other refusal by its reason.
        shared::showMessage(e.sqlState() == QLatin1String("55006") ? strsUseDB : shared::dbErrorText(e));
        // The dialog stays open with its list, so the user can try again or pick another database.
        return;
    }
    // The reload comes only after a successful drop, and only when there is a main window.
    if (mainWindow())
        newdatabase::reloadDatabaseList();
    shared::showMessage(strsDelSuc);
    accept();
}
