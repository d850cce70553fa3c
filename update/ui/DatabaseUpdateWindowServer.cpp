// "Подготовить сервер" of the main window of Tarvix Update: a server without
// the template database gets the system's roles, "Vidoda" and the first
// company database from the schema installer (as the private server does),
// then the first administrator of Tarvix CRM.
#include "update/ui/DatabaseUpdateWindow.h"

#include "platform/db/Query.h"
#include "shell/LoginCore.h"
#include "shell/MessageWindows.h"
#include "shell/Messages.h"
#include "sql/installer/SchemaInstaller.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <exception>

namespace upd {

using schema::SchemaInstaller;

namespace {

// Title shared by the questions and messages of the preparation, the same words as on the button.
const QString caption = QStringLiteral("Подготовить сервер");

// The first company database is named in one place, so the connections, the log line and the
// messages below all mean the same database.
QString companyDatabase()
{
    return SchemaInstaller::companyPrefix() + SchemaInstaller::defaultCompanyName();
}

// The first administrator's name as the user table and its routines take it.
QString nameProblem(const QString& name)
{
    // An empty result means the name can be used; otherwise the text is a full sentence, to which
    // btnPrepareServerClick() adds that nothing was created.
    if (name.isEmpty())
        return QStringLiteral("Имя администратора не задано.");
    // size() counts UTF-16 units: 250 pass and 251 are refused, while a character outside the
    // basic plane takes two.
    if (name.size() > 250)
        return QStringLiteral("Имя администратора длиннее 250 знаков.");
    // Codes 0 to 31 are refused, so a tab (9) or line feed (10) fails and a space (32) passes.
    for (const QChar c : name)
        if (c.unicode() < 32)
            return QStringLiteral("Имя администратора содержит управляющие символы.");
    return QString();
}

} // namespace

// Switches the window both ways, depending only on serverNotPrepared. prepareOnShow() calls it
// first, and btnPrepareServerClick() calls it again once the flag is cleared, which hides the
// preparation controls and enables the upgrade ones.
void DatabaseUpdateWindow::showServerState()
{
    lblPrepareServer->setVisible(serverNotPrepared);
    btnPrepareServer->setVisible(serverNotPrepared);
    btnNewBase->setEnabled(!serverNotPrepared);
    selectAllBox->setEnabled(!serverNotPrepared);
    if (serverNotPrepared) {
        clbDataBase->clear();
        // All values go into one arg() call, so %1 can stand twice and a percent sign inside a
        // value is not taken for a place marker.
        lblPrepareServer->setText(
            QStringLiteral("На этом сервере нет баз Tarvix CRM: нет шаблона \"%1\". «Подготовить сервер» создаёт "
                           "роли %2 и %3, шаблон \"%1\", базу компании \"%4\" и первого администратора Tarvix CRM.")
                .arg(SchemaInstaller::templateDatabase(), SchemaInstaller::ownerRole(), SchemaInstaller::userRole(),
                     companyDatabase()));
    }
}

QStringList DatabaseUpdateWindow::missingPreparationRights()
{
    // Roles are made only when missing: a login that is already a member of
    // the owner role, with both roles there, needs no CREATEROLE.
    db::Query q(mainADOConnection, QStringLiteral(
        "select r.rolsuper::int as su, r.rolcreatedb::int as cdb, r.rolcreaterole::int as crole, "
        "(exists (select 1 from pg_roles u where u.rolname = :@userRole) "
        " and exists (select 1 from pg_roles o where o.rolname = :@ownerRole "
        "             and pg_has_role(current_user, o.oid, 'MEMBER')))::int as roles_ready "
        "from pg_roles r where r.rolname = current_user"));
    // The role names come from the installer, so the check looks for the same roles that the
    // messages name. The query casts its booleans to int, which is why the tests below compare
    // with 1.
    q.setParam(QStringLiteral("userRole"), SchemaInstaller::userRole());
    q.setParam(QStringLiteral("ownerRole"), SchemaInstaller::ownerRole());
    q.open();
    QStringList missing;
    // A superuser passes every permission check, so the separate attributes do not matter and the
    // empty list is returned.
    if (q.fieldByName(QStringLiteral("su")).toInt() == 1)
        return missing;
    if (q.fieldByName(QStringLiteral("cdb")).toInt() != 1)
        missing << QStringLiteral("CREATEDB");
    // Either condition is enough. A login with CREATEDB but no CREATEROLE, on a server where the
    // roles are not ready, gives a list with just "CREATEROLE"; with the roles ready and
    // membership in the owner role the list is empty.
    if (q.fieldByName(QStringLiteral("crole")).toInt() != 1 && q.fieldByName(QStringLiteral("roles_ready")).toInt() != 1)
        missing << QStringLiteral("CREATEROLE");
    return missing;
}

bool DatabaseUpdateWindow::setFirstAdministrator(const QString& name, const QString& password, QString* why)
{
    db::ConnectParams p = mainADOConnection.params();
    // The main connection is still on the maintenance database at this point, so the user is
    // edited over a separate connection to the company database.
    p.database = companyDatabase();
    db::Connection c;
    c.open(p);
    // User 1 as the installer seeds him: "user" with an empty password. The
    // sign-in makes him this connection's CRM user, whose routines follow.
    if (login::passwordWrong(c, QString(), 1)) {
        *why = QStringLiteral("У первого администратора базы \"%1\" пароль уже задан: он оставлен как был.")
                   .arg(companyDatabase());
        return false;
    }
    // spUserEdit takes the whole set of fields, so the present values are read first and handed
    // back unchanged; only the name differs.
    db::Query row(c, QStringLiteral("select edWrite, FIO, Email, Place, Office, Room, Phone1, Phone2, BitCloseTunnel "
                                    "from tUser where id_user = 1"));
    row.open();
    db::Query edit(c, QStringLiteral("exec spUserEdit :@id_user, :@Name, :@edWrite, :@FIO, :@Email, :@Place, :@Office, "
                                     ":@Room, :@Phone1, :@Phone2, :@BitCloseTunnel, :@Res OUTPUT"));
    edit.setParam(QStringLiteral("id_user"), 1);
    edit.setParam(QStringLiteral("Name"), name);
    // The names serve both as columns of the select above and as parameters of the call, so the
    // two statements and this list must keep the same spelling.
    for (const char* field : {"edWrite", "FIO", "Email", "Place", "Office", "Room", "Phone1", "Phone2", "BitCloseTunnel"})
        edit.setParam(QLatin1String(field), row.fieldByName(QLatin1String(field)));
    // Res is an output parameter that starts at 0; the routine's answer is read back from it after
    // execSQL().
    edit.setParam(QStringLiteral("Res"), 0);
    edit.execSQL();
    // An answer of -1 is treated as a name already in use. The return comes before the password
    // change, so the typed password is not stored for a user who could not be renamed.
    if (edit.paramValue(QStringLiteral("Res")).toInt() == -1) {
        *why = QStringLiteral("Пользователь «%1» уже есть в базе \"%2\".").arg(name, companyDatabase());
        return false;
    }
    db::Query change(c, QStringLiteral("exec CHANGE_PASSWORD_ID :@NewPassword, :@id_user"));
    change.setParam(QStringLiteral("NewPassword"), password);
    change.setParam(QStringLiteral("id_user"), 1);
    change.execSQL();
    return true;
}

// Runs in a fixed order: rights, questions, building, administrator, then the switch of the window
// to the new database. Every return comes before the building step, so cancelling or a refused
// entry leaves the server as it was.
void DatabaseUpdateWindow::btnPrepareServerClick()
{
    try {
        // Nothing is built for a login that may not build all of it.
        const QStringList missing = missingPreparationRights();
        if (!missing.isEmpty()) {
            QStringList rights;
            for (const QString& r : missing)
                rights << (r == QLatin1String("CREATEDB") ? QStringLiteral("создавать базы данных (CREATEDB)")
                                                          : QStringLiteral("создавать роли (CREATEROLE)"));
            // The user is empty when the login dialog signed in without a SQL name, so the server
            // is asked which role the session really has. The ALTER ROLE text needs that name.
            const QString login = mainADOConnection.params().user.isEmpty()
                                      ? db::Query(mainADOConnection, QStringLiteral("select current_user as login"))
                                            .run()
                                            .fieldByName(QStringLiteral("login"))
                                            .toString()
                                      : mainADOConnection.params().user;
            // With both rights missing for the login anna, %4 becomes "CREATEDB CREATEROLE", so a
            // single command grants both. The name is quoted as an identifier in the command but
            // shown plain in the sentence.
            askUser(QStringLiteral("Сервер не подготовлен: у входа «%1» нет права %2. Ничего не создано.\r\r"
                                          "Администратор сервера PostgreSQL даёт %5 командой\r"
                                          "ALTER ROLE %3 %4;\r"
                                          "или сам входит в Tarvix Update и нажимает «Подготовить сервер».")
                               .arg(login, rights.join(QStringLiteral(" и права ")),
                                    db::Connection::quoteIdent(login), missing.join(QLatin1Char(' ')),
                                    missing.size() > 1 ? QStringLiteral("эти права") : QStringLiteral("это право")),
                           MessageKind::Error, MessageButton::Ok, caption);
            return;
        }

        // The first administrator of Tarvix CRM, asked before anything is built.
        QString name;
        if (!showInputQueryDefault(caption, QStringLiteral("Имя первого администратора Tarvix CRM:"),
                                   QStringLiteral("user"), name))
            return;
        // Checked before the password is asked, so a bad name ends the dialog early.
        if (const QString problem = nameProblem(name); !problem.isEmpty()) {
            askUser(problem + QStringLiteral(" Ничего не создано."), MessageKind::Error, MessageButton::Ok, caption);
            return;
        }
        QString password, again;
        if (!showInputPassword(caption, QStringLiteral("Пароль администратора «%1»:").arg(name), password))
            return;
        // The test is on what passwordForm() makes of the entry, not on the raw text.
        if (login::passwordForm(password).isEmpty()) {
            // The server is reached over the network by every colleague's
            // login: its administrator has a password.
            askUser(QStringLiteral("Пароль администратора не задан. Ничего не создано."), MessageKind::Error, MessageButton::Ok, caption);
            return;
        }
        if (!showInputPassword(caption, QStringLiteral("Пароль администратора «%1» ещё раз:").arg(name), again))
            return;
        // Compared exactly as typed, including case and spaces.
        if (again != password) {
            askUser(QStringLiteral("Пароли не совпадают. Ничего не создано."), MessageKind::Error, MessageButton::Ok, caption);
            return;
        }

        // A copy, not a reference: mainADOConnection is reopened on another database further down,
        // and these parameters are still needed to build the later connections.
        const db::ConnectParams maintenance = mainADOConnection.params();
        login::runShowingInstallProgress(
            QStringLiteral("Подготовка сервера: создаются роли, шаблон \"%1\" и база компании \"%2\". "
                           "Это займёт некоторое время.")
                .arg(SchemaInstaller::templateDatabase(), companyDatabase()),
            [&maintenance] {
                // The work opens its own connection and does not touch the window's. maintenance
                // is captured by reference, so the work has to finish before this method returns.
                db::Connection admin;
                admin.open(maintenance);
                SchemaInstaller::ensureSystemDatabases(admin);
            });
        logger(QStringLiteral("--Сервер подготовлен: ") + SchemaInstaller::templateDatabase() + QStringLiteral(", ")
               + companyDatabase());

        QString why;
        // A false result does not undo or stop anything: the databases are already built, and the
        // reason in why goes into the closing message in place of the administrator's name.
        const bool adminSet = setFirstAdministrator(name, password, &why);

        // dblink comes only with a superuser's login; without it the client
        // makes no new company database.
        bool dblink = false;
        {
            db::ConnectParams p = maintenance;
            p.database = companyDatabase();
            db::Connection c;
            c.open(p);
            // pg_extension lists the extensions of the connected database only, so the question
            // has to be put to the company database and not to the maintenance one.
            dblink = db::Query(c, QStringLiteral("select count(*) as n from pg_extension where extname = 'dblink'"))
                         .run()
                         .fieldByName(QStringLiteral("n"))
                         .toInt()
                     > 0;
        }

        // The window goes on with the company database, as after a login.
        db::ConnectParams company = maintenance;
        company.database = companyDatabase();
        // Opened before the flag is cleared. If this throws, serverNotPrepared stays true and the
        // window still offers the preparation.
        mainADOConnection.open(company);
        // btnNewBaseClick() returns to this base after an upgrade; setting it here makes it agree
        // with the connection just opened.
        savedBaseName = SchemaInstaller::defaultCompanyName();
        serverNotPrepared = false;
        showSession(m_server, savedBaseName, QStringLiteral("нет"));
        // Must follow the change of serverNotPrepared, which it reads. The list is then filled
        // through the main connection, now on the company database.
        showServerState();
        fillDatabaseList();

        QString text = QStringLiteral("Сервер подготовлен: роли %1 и %2, шаблон \"%3\" и база компании \"%4\".\r")
                           .arg(SchemaInstaller::ownerRole(), SchemaInstaller::userRole(),
                                SchemaInstaller::templateDatabase(), companyDatabase());
        text += adminSet ? QStringLiteral("Первый администратор Tarvix CRM: «%1».\r").arg(name) : why + QLatin1Char('\r');
        text += QStringLiteral("\rВход коллеги добавляется командой\r"
                               "CREATE ROLE имя LOGIN PASSWORD 'пароль' IN ROLE %1;\r"
                               "(администратора CRM: IN ROLE %2).")
                    .arg(SchemaInstaller::userRole(), SchemaInstaller::ownerRole());
        // An extension belongs to a single database, so the hint names both the template and the
        // company database.
        if (!dblink)
            text += QStringLiteral("\r\rРасширение dblink не установлено (его ставит только суперпользователь): "
                                   "новые базы компании Tarvix CRM создаст после команды CREATE EXTENSION dblink; "
                                   "в базах \"%1\" и \"%2\".")
                        .arg(SchemaInstaller::templateDatabase(), companyDatabase());
        askUser(text, MessageKind::Information, MessageButton::Ok, caption);
    } catch (const db::DbError& e) {
        // Reached from any step above, so part of the work may already be on the server when this
        // text appears.
        askUser(shared::dbErrorText(e), MessageKind::Error, MessageButton::Ok, caption);
    } catch (const std::exception& e) {
        askUser(QString::fromUtf8(e.what()), MessageKind::Error, MessageButton::Ok, caption);
    }
}

} // namespace upd
