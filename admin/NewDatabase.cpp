/*
 * Vets a new database's name, clears away what a cut-off attempt left, and moves the main window
 * to the finished database. NewDatabaseDialog calls checkName first, then offerToReplaceHalf,
 * whose `replace` decides whether dropHalf runs before the copy is made under buildingName. After
 * the rename, reloadDatabaseList has to come before switchWithoutPassword, which finds the
 * database by its text in that list.
 */
#include "admin/NewDatabase.h"

#include "platform/db/Query.h"
#include "shell/Abort.h"
#include "shell/MessageWindows.h"
#include "sql/installer/SchemaInstaller.h"
#include "shell/Session.h"
#include "shell/IMainWindow.h"

#include <QComboBox>
#include <QCryptographicHash>

namespace newdatabase {

NameCheck checkName(db::Connection& conn, const QString& fullName)
{
    // Names differing only in letter case would be taken for one another.
    db::Query q(conn, QStringLiteral("select count(datname) as KOL from pg_database where lower(datname) = lower(:@name)"));
    q.setParam(QStringLiteral("name"), fullName);
    q.open();
    if (q.fieldByName(QStringLiteral("KOL")).toInt() >= 1)
        return NameCheck::Taken;
    if (!IMainWindow::checkDbName(fullName) || !IMainWindow::dbNameFits(fullName))
        return NameCheck::Unfit;
    return NameCheck::Free;
}

// Hashing keeps the length fixed whatever the name: 12 characters of prefix and 32 hex digits make
// 44, within PostgreSQL's 63-byte limit.
QString buildingName(const QString& fullName)
{
    // Never "CRM...". Names differing in letter case are one database.
    return QStringLiteral("tarvix_copy_")
           + QString::fromLatin1(QCryptographicHash::hash(fullName.toLower().toUtf8(), QCryptographicHash::Md5).toHex());
}

bool offerToReplaceHalf(db::Connection& conn, const QString& fullName, const QString& question,
                        const QString& caption, bool& replace)
{
    replace = false;
    if (!schema::SchemaInstaller::databaseExists(conn, buildingName(fullName)))
        return true;
    if (askUser(question, MessageKind::Question, MessageButton::Yes | MessageButton::No, caption) != Answer::Yes)
        return false;
    replace = true;
    return true;
}

void dropHalf(db::Connection& server, const QString& fullName)
{
    // A database name cannot be a statement parameter, so it goes in as a quoted identifier.
    server.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(db::Connection::quoteIdent(buildingName(fullName))));
}

QString ownStoredPassword()
{
    db::Query own(session::connection(), QStringLiteral("exec spPWD :@UserName, :@Password OUTPUT"));
    own.setParam(QStringLiteral("UserName"), currentUserName);
    own.setParam(QStringLiteral("Password"), QString());
    own.execSQL();
    const QVariant stored = own.paramValue(QStringLiteral("Password"));
    // Without this test toString would turn a null output into an empty string, and that would be
    // stored as the password.
    if (stored.isNull())
        throw db::DbError(QStringLiteral("42501"), QStringLiteral("Пароль пользователя \"%1\" не получен.").arg(currentUserName));
    return stored.toString();
}

QString reloadDatabaseList()
{
    QComboBox* chooser = mainWindow()->databaseChooser();
    // Remembered as text, because rereading the list can shift the indexes.
    const QString inUse = chooser->currentText();
    mainWindow()->openDatabaseList();
    if (const int i = chooser->findText(inUse); i >= 0)
        chooser->setCurrentIndex(i);
    return inUse;
}

void switchWithoutPassword(const QString& name)
{
    QComboBox* chooser = mainWindow()->databaseChooser();
    if (const int i = chooser->findText(name); i >= 0) {
        chooser->setCurrentIndex(i);
        askPasswordOnSwitch = false;
        try {
            // An EAbort from the switch ends here, so the caller still carries on and closes its
            // window.
            mainWindow()->lcDBCloseUp();
        } catch (const EAbort&) {
        }
    }
}

} // namespace newdatabase
