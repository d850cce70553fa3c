// A team server from nothing: a PostgreSQL server of its own (no "Vidoda"),
// prepared through Tarvix Update's window, then used by two colleagues'
// clients, each signing in with a login of his own over 127.0.0.1.
#include "platform/db/Query.h"
#include "shell/MainWindow.h"
#include "shell/CrmLoginDialog.h"
#include "sql/installer/SchemaInstaller.h"
#include "tests/movedb/SecondCluster.h"
#include "tests/support/PgFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "update/ui/DatabaseUpdateWindow.h"
#include "update/ui/UpdateLoginDialog.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <functional>

namespace {

using schema::SchemaInstaller;

const QString home = QStringLiteral("CRMsystemhome");

// A throwaway cluster of this test alone (the shared test server already
// has the system's databases), reached over 127.0.0.1 with password logins.
// Stopped and removed, with every role and database the test made, when the
// object goes.
class OwnServer : public SecondCluster {
public:
    bool running() const { return port() > 0; }
    QString tcpServer() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    db::ConnectParams superuser(const QString& database = QStringLiteral("postgres")) const { return adminParams(database); }
    db::ConnectParams login(const QString& name, const QString& password, const QString& database) const
    {
        db::ConnectParams p;
        p.host = QStringLiteral("127.0.0.1");
        p.port = port();
        p.user = name;
        p.password = password;
        p.database = database;
        return p;
    }
    QStringList databases() const
    {
        return column(QStringLiteral("select datname as v from pg_database where not datistemplate order by datname"));
    }
    // The lines of the server's log that report an error, each with the
    // statement after it.
    QStringList logErrors() const
    {
        QFile file(socketDir() + QStringLiteral("/log"));
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("no log: ") + file.fileName()};
        QStringList errors;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(QLatin1String(" ERROR: ")))
                errors << lines[i] + QLatin1Char('\n') + lines.value(i + 1);
        return errors;
    }
    QStringList roles() const
    {
        return column(QStringLiteral("select rolname as v from pg_roles where rolname like 'tarvix%' order by rolname"));
    }

private:
    // The column "v" of every row of `sql`.
    QStringList column(const QString& sql) const
    {
        db::Connection c;
        c.open(superuser());
        QStringList values;
        db::Query q(c, sql);
        for (q.open(); !q.eof(); q.next())
            values << q.fieldByName(QStringLiteral("v")).toString();
        return values;
    }
};

// Types into a login dialog (the client's or Tarvix Update's) as a person
// would, with a PostgreSQL login and its password, and presses "Вход".
template <class Dialog>
void signIn(Dialog& dlg, const QString& server, const QString& sqlName, const QString& sqlPassword,
            const QString& crmName, const QString& crmPassword)
{
    dlg.prepareOnShow();
    dlg.cbServers->setEditText(server);
    dlg.edBase->setText(QStringLiteral("systemhome"));
    dlg.rbnamePassword->setChecked(true);
    dlg.edSQLName->setText(sqlName);
    dlg.edSQLPassword->setText(sqlPassword);
    dlg.edName->setText(crmName);
    dlg.edPassword->setText(crmPassword);
    dlg.btnOpen->click();
}

QPushButton* button(QWidget& w, const char* name)
{
    return w.findChild<QPushButton*>(QLatin1String(name));
}

} // namespace

// A login that may create databases and roles, but is no superuser, prepares
// an empty server from Tarvix Update's window; the administrator it names
// and a colleague added as the README says sign in with their own clients
// and work in one company database.
TEST(TeamServer, ALoginThatMayCreateDatabasesAndRolesPreparesTheServerForTwoColleagues)
{
    OwnServer server;
    ASSERT_TRUE(server.running());
    const QString builder = testdb::uniqueName(QStringLiteral("tx_builder"));
    server.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'builder-pw' CREATEDB CREATEROLE")
                    .arg(db::Connection::quoteIdent(builder)));

    // Tarvix Update on the empty server: the login succeeds and the window
    // offers "Подготовить сервер" instead of the upgrade.
    upd::DatabaseUpdateWindow update;
    {
        upd::UpdateLoginDialog dlg(&update);
        ScriptedDialogs dialogs;
        signIn(dlg, server.tcpServer(), builder, QStringLiteral("builder-pw"), QStringLiteral("user"), QString());
        EXPECT_EQ(dialogs.messages(), QStringList());
        ASSERT_TRUE(dlg.loginOk);
    }
    ASSERT_TRUE(update.serverNotPrepared);
    // No company database and no CRM user were used yet.
    EXPECT_TRUE(update.windowTitle().endsWith(QStringLiteral("*** База: нет *** Пользователь: нет ***")))
        << update.windowTitle().toStdString();
    update.show();
    QPushButton* prepare = button(update, "btnPrepareServer");
    ASSERT_TRUE(prepare->isVisible());
    EXPECT_FALSE(button(update, "btnNewBase")->isEnabled());
    EXPECT_TRUE(update.findChild<QLabel*>(QStringLiteral("lblPrepareServer"))->text().contains(QLatin1String("Vidoda")));

    {
        ScriptedDialogs dialogs;
        dialogs.queueInput(QStringLiteral("Анна Петровна"));
        dialogs.queueInput(QStringLiteral("s3cret pw"));
        dialogs.queueInput(QStringLiteral("s3cret pw"));
        prepare->click();
        ASSERT_EQ(dialogs.requests().size(), 4) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(dialogs.requests()[1].kind, DialogRequest::Kind::InputPassword);
        EXPECT_EQ(dialogs.requests()[2].kind, DialogRequest::Kind::InputPassword);
        const QString done = dialogs.texts().last();
        EXPECT_TRUE(done.startsWith(QStringLiteral("Сервер подготовлен"))) << done.toStdString();
        EXPECT_TRUE(done.contains(QStringLiteral("Первый администратор Tarvix CRM: «Анна Петровна»."))) << done.toStdString();
        // dblink comes only with a superuser; the message says how it is added.
        EXPECT_TRUE(done.contains(QStringLiteral("CREATE EXTENSION dblink;"))) << done.toStdString();
    }
    EXPECT_FALSE(update.serverNotPrepared);
    EXPECT_FALSE(prepare->isVisible());
    EXPECT_TRUE(button(update, "btnNewBase")->isEnabled());
    const auto* list = update.findChild<QListWidget*>(QStringLiteral("clbDataBase"));
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("systemhome"));
    EXPECT_EQ(update.mainADOConnection.databaseName(), home);
    EXPECT_TRUE(update.windowTitle().endsWith(QStringLiteral("*** Сервер: %1 *** База: systemhome *** Пользователь: нет ***")
                                                  .arg(server.tcpServer())))
        << update.windowTitle().toStdString();
    // One upgrade of what was just built; neither it nor the preparation
    // leaves an error in the server's log (statements expected to fail, such
    // as a column that is there already, are caught by the server), where
    // its administrator looks for real ones.
    {
        ScriptedDialogs dialogs;
        update.ignoreConnections = true;
        update.btnNewBase->click();
        EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Обновление закончено успешно.")});
    }
    const QStringList errors = server.logErrors();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();

    EXPECT_TRUE(server.databases().contains(QStringLiteral("Vidoda")));
    EXPECT_TRUE(server.databases().contains(home));
    EXPECT_FALSE(server.databases().contains(SchemaInstaller::templateBuildName()));
    EXPECT_EQ(server.roles(), (QStringList{SchemaInstaller::ownerRole(), SchemaInstaller::userRole()}));
    {
        // Every object of the company database belongs to the owner role.
        db::Connection c;
        c.open(server.superuser(home));
        db::Query q(c, QStringLiteral("select count(*) as n from pg_class c join pg_namespace n on n.oid = c.relnamespace "
                                      "where n.nspname = 'public' and pg_get_userbyid(c.relowner) <> 'tarvix_owner'"));
        q.open();
        EXPECT_EQ(q.fieldByName(QStringLiteral("n")).toInt(), 0);
    }

    // The colleague's login, made by the administrator's login as the README
    // says, and her CRM user, made by the administrator in the client.
    const QString colleague = testdb::uniqueName(QStringLiteral("tx_anna"));
    {
        db::Connection c;
        c.open(server.login(builder, QStringLiteral("builder-pw"), home));
        c.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'anna-pw' IN ROLE tarvix_user")
                   .arg(db::Connection::quoteIdent(colleague)));
    }

    // A client signed in with a login and a CRM user of the company
    // database; `work` gets its connection.
    auto inClient = [&](const QString& login, const QString& loginPassword, const QString& crmName,
                        const QString& crmPassword, const std::function<void(db::Connection&)>& work) {
        MainWindow main;
        CrmLoginDialog dlg(&main);
        ScriptedDialogs dialogs;
        signIn(dlg, server.tcpServer(), login, loginPassword, crmName, crmPassword);
        ASSERT_TRUE(dlg.loginOk) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
        db::Connection& c = main.mainADOConnection;
        EXPECT_EQ(c.databaseName(), home);
        work(c);
    };

    // The administrator's client.
    int contact = 0;
    ASSERT_NO_FATAL_FAILURE(inClient(builder, QStringLiteral("builder-pw"), QStringLiteral("Анна Петровна"),
                                     QStringLiteral("s3cret pw"), [&](db::Connection& c) {
        db::Query user(c, QStringLiteral("exec CREATE_NEW_USER :@UserName, :@Password, '', '', '', '', '', '', '', '', "
                                         ":@RES OUTPUT"));
        user.setParam(QStringLiteral("UserName"), QStringLiteral("Мария"));
        user.setParam(QStringLiteral("Password"), QStringLiteral("maria-pw"));
        user.setParam(QStringLiteral("RES"), 0);
        user.execSQL();
        db::Query add(c, QStringLiteral("insert into Contacts default values returning id_contacts"));
        add.open();
        contact = add.fieldByName(QStringLiteral("id_contacts")).toInt();
        ASSERT_GT(contact, 0);
    }));

    // The colleague's client, with her own login: the same company database,
    // the contact the administrator made.
    ASSERT_NO_FATAL_FAILURE(inClient(colleague, QStringLiteral("anna-pw"), QStringLiteral("Мария"),
                                     QStringLiteral("maria-pw"), [&](db::Connection& c) {
        db::Query seen(c, QStringLiteral("select count(*) as n from Contacts where id_contacts = :@id"));
        seen.setParam(QStringLiteral("id"), contact);
        seen.open();
        EXPECT_EQ(seen.fieldByName(QStringLiteral("n")).toInt(), 1);
        // An ordinary login: no structure of its own.
        EXPECT_THROW(c.exec(QStringLiteral("create table tx_mine (i integer)")), db::DbError);
    }));
}

// Logins without the rights are told which one is missing, and nothing is
// built; the client pointed at the empty server says where it is prepared.
TEST(TeamServer, ALoginWithoutTheRightsIsToldWhichAndNothingIsBuilt)
{
    OwnServer server;
    ASSERT_TRUE(server.running());
    const QStringList before = server.databases();

    struct Case {
        QString options;
        QString missing;   // as the message names it
        QString command;
    };
    const Case cases[] = {
        {QStringLiteral("CREATEROLE"), QStringLiteral("нет права создавать базы данных (CREATEDB)"),
         QStringLiteral("CREATEDB;")},
        {QStringLiteral("CREATEDB"), QStringLiteral("нет права создавать роли (CREATEROLE)"), QStringLiteral("CREATEROLE;")},
        {QString(), QStringLiteral("нет права создавать базы данных (CREATEDB) и права создавать роли (CREATEROLE)"),
         QStringLiteral("CREATEDB CREATEROLE;")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.options.toStdString());
        const QString name = testdb::uniqueName(QStringLiteral("tx_weak"));
        server.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'weak-pw' %2")
                        .arg(db::Connection::quoteIdent(name), k.options));

        upd::DatabaseUpdateWindow update;
        {
            upd::UpdateLoginDialog dlg(&update);
            ScriptedDialogs dialogs;
            signIn(dlg, server.tcpServer(), name, QStringLiteral("weak-pw"), QStringLiteral("user"), QString());
            ASSERT_TRUE(dlg.loginOk);
        }
        ASSERT_TRUE(update.serverNotPrepared);
        update.show();
        ScriptedDialogs dialogs;
        button(update, "btnPrepareServer")->click();
        // No question is asked: one message, naming the login and the right.
        ASSERT_EQ(dialogs.requests().size(), 1);
        const QString text = dialogs.texts().first();
        EXPECT_TRUE(text.contains(QStringLiteral("у входа «%1» %2").arg(name, k.missing))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("ALTER ROLE \"%1\" %2").arg(name, k.command))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Ничего не создано."))) << text.toStdString();
        EXPECT_TRUE(update.serverNotPrepared);
        EXPECT_EQ(server.databases(), before);
        EXPECT_EQ(server.roles(), QStringList());
    }

    // The client on the server nobody prepared yet.
    const QString name = testdb::uniqueName(QStringLiteral("tx_user"));
    server.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'pw'").arg(db::Connection::quoteIdent(name)));
    MainWindow main;
    CrmLoginDialog dlg(&main);
    ScriptedDialogs dialogs;
    signIn(dlg, server.tcpServer(), name, QStringLiteral("pw"), QStringLiteral("user"), QString());
    EXPECT_FALSE(dlg.loginOk);
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.messages().first(),
              QStringLiteral("Связь с сервером установлена. Не могу войти в указанную базу.\r\r"
                             "На этом сервере ещё нет баз Tarvix CRM: сервер не подготовлен. Откройте Tarvix Update "
                             "с входом, которому разрешено создавать базы данных и роли, и нажмите «Подготовить сервер»."));
}
