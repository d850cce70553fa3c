#include "card/CardHost.h"
#include "card/ContactCardWindow.h"
#include "contacts/ContactsWorkspace.h"
#include "platform/db/Query.h"
#include "shell/HelperModule.h"
#include "shell/MainWindow.h"
#include "shell/CrmLoginDialog.h"
#include "sql/installer/SchemaInstaller.h"
#include "sql/installer/UpgradeRunner.h"
#include "tests/support/PgFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/roles/SqlOutcome.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <atomic>

using db::Query;
using schema::SchemaInstaller;
using sqloutcome::failure;
using sqloutcome::scalarOn;

namespace {

// Server messages about refused rights that a swallowed failure would hide.
QStringList g_refusals;
void catchRefusals(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (text.contains(QLatin1String("42501")) || text.contains(QLatin1String("permission denied"))
        || text.contains(QLatin1String("row-level security")))
        g_refusals << text;
    if (type == QtFatalMsg)
        abort();
}

int passwordCheck(db::Connection& c, int idUser, const QString& password)
{
    c.exec(QStringLiteral("select SignInAttempt(%1)").arg(idUser));
    Query q(c, QStringLiteral("exec spCheckUser :@id, :@pwd, :@res OUTPUT"));
    q.setParam(QStringLiteral("id"), idUser);
    q.setParam(QStringLiteral("pwd"), password);
    q.setParam(QStringLiteral("res"), 0);
    q.execSQL();
    return q.paramValue(QStringLiteral("res")).toInt();
}

} // namespace

// A company database on a server with three logins of this test's own: an
// administrator's (member of the owner role), an ordinary user's and one that
// is in the user role but no CRM user. CRM users: "user" (1, the first
// administrator), anna and boris (role 2, a restricted role).
class Roles : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        adminLogin = makeLogin(QStringLiteral("tx_adm"), QStringLiteral("adm-pw"), QStringLiteral("IN ROLE tarvix_owner")).name();
        userLogin = makeLogin(QStringLiteral("tx_usr"), QStringLiteral("usr-pw")).name();
        outsiderLogin = makeLogin(QStringLiteral("tx_out"), QStringLiteral("out-pw")).name();

        run("select CHANGE_PASSWORD_ID('admin-pw', 1)");
        anna = createUser(QStringLiteral("anna"), QStringLiteral("anna-pw"));
        boris = createUser(QStringLiteral("boris"), QStringLiteral("boris-pw"));
        run(QStringLiteral("insert into tRole (id_role, name) values (2, 'Менеджеры');"
                           "insert into tUserRole (id_user, id_role) values (%1, 2), (%2, 2);"
                           "insert into tUserTree (id_role, Edit_Tree) values (2, 0);"
                           "insert into tRoleTablePanel (id_role, visible, ExcelVisible, UserMicroVisible) "
                           "values (2, 0, 0, 0);"
                           "insert into tMenuRole (id_menu, id_role) select id, 2 from tMenu where id < 20;")
                .arg(anna).arg(boris));
        // A contact field anna sees in the grid and the card, in a folder of her role.
        // A note on a short text column: the card widens it for its memo.
        run(QStringLiteral("ALTER TABLE Contacts ADD COLUMN Edit1 varchar(250) DEFAULT '';"
                           "ALTER TABLE Contacts ADD COLUMN Edit2 varchar(250) DEFAULT '';"
                           "INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('Edit1', 'Имя', 0), "
                           "('Edit2', 'Примечание', 0);"
                           "INSERT INTO tColumnRole (id_role, id_column, OnlyRead, ControlExit, StopExit) "
                           "SELECT r, id, 0, 0, 0 FROM Field_Name, (VALUES (1), (2)) v(r) WHERE Field IN ('Edit1', 'Edit2');"
                           "INSERT INTO contacts_design (Component, Name, NumberName, Field, X, Y, id_user, ShowButton, "
                           "ColumnWidth, ColumnIndex, ColumnVisible, ItIsNewElement, LinkGridLevel, LinkGridParent) "
                           "VALUES ('Edit', 'Edit', 1, 'Edit1', 10, 10, %1, 0, 120, 1, 1, 0, 0, 0), "
                           "('Memo', 'Memo', 1, 'Edit2', 10, 40, %1, 0, 120, 2, 1, 0, 0, 0);"
                           "INSERT INTO component_position (id_user, id_component, X, Y, Width, Height, SizeText, "
                           "Color, FontColor, TabNumber) SELECT %1, id, 10, 10, 150, 21, 8, 16777215, 0, 0 "
                           "FROM contacts_design WHERE id_user = %1;")
                .arg(anna));
        folder = scalarOn(conn, QStringLiteral("insert into tree (name, id_parent, id_user, IntSort) "
                                               "values ('Клиенты', 1, 1, 0) returning id_tree")).toInt();
        // Her role is allowed the folder and the root above it, as the folder
        // rights window stores them (a closed folder closes those below it).
        run(QStringLiteral("insert into tTreeDen (id_tree, id_role, Den, ReadOnly) values (%1, 1, 1, 0), (%1, 2, 1, 0), "
                           "(1, 2, 1, 0)")
                .arg(folder));
        contact = insertContact({{"Edit1", "Иван"}});
        run(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) values (%1, %2)").arg(folder).arg(contact));
        // Mail passwords of anna and boris.
        run(QStringLiteral("insert into CONSTANTS_SMTP (UserName, Password, Host, Port, id_user) values "
                           "('anna@example.com', 'anna-mail', '127.0.0.1', '25', %1), "
                           "('boris@example.com', 'boris-mail', '127.0.0.1', '25', %2);"
                           "insert into CONSTANTS_SENDING (id_user, UserName, Password) values (%1, 'anna', 'anna-send'), "
                           "(%2, 'boris', 'boris-send');"
                           "insert into Contacts_SqlScript (Event, SQL_SCRIPT) values ('FormCloseQuery', '')")
                .arg(anna).arg(boris));
    }
    void TearDown() override
    {
        sessions.clear();
        DbTest::TearDown();
    }

    void run(const QString& sql) { conn.exec(sql); }
    void run(const char* sql) { conn.exec(QString::fromUtf8(sql)); }
    int createUser(const QString& name, const QString& password)
    {
        Query q(conn, QStringLiteral("select CREATE_NEW_USER(:@n, :@p, '', '', '', '', '', '', '', '') as id"));
        q.setParam(QStringLiteral("n"), name);
        q.setParam(QStringLiteral("p"), password);
        q.open();
        return q.fieldByName(QStringLiteral("id")).toInt();
    }
    db::ConnectParams loginParams(const QString& login, const QString& password) const
    {
        db::ConnectParams p;
        p.host = QStringLiteral("127.0.0.1");
        p.port = testdb::tcpPort();
        p.user = login;
        p.password = password;
        p.database = dbName;
        return p;
    }
    // A connection of `login` that logged in as no CRM user yet.
    db::Connection& session(const QString& login, const QString& password)
    {
        sessions.push_back(std::make_unique<db::Connection>());
        sessions.back()->open(loginParams(login, password));
        return *sessions.back();
    }

    QString adminLogin, userLogin, outsiderLogin;
    int anna = 0, boris = 0, folder = 0, contact = 0;
    std::vector<std::unique_ptr<db::Connection>> sessions;
};

// The ordinary user logs in through the login dialog with a login of the user
// role, and the client works: start-up, folders, grid, card, a saved value.
// No step meets a refused right, even one the client would swallow.
TEST_F(Roles, AnOrdinaryLoginRunsTheClient)
{
    auto main = std::make_unique<MainWindow>();
    auto helper = std::make_unique<shared::Module>();
    ScriptedDialogs dialogs;
    g_refusals.clear();
    const QtMessageHandler previous = qInstallMessageHandler(catchRefusals);
    {
        CrmLoginDialog dlg(main.get());
        dlg.prepareOnShow();
        dlg.cbServers->setEditText(QStringLiteral("127.0.0.1:%1").arg(testdb::tcpPort()));
        dlg.edBase->setText(baseName);
        dlg.findChild<QRadioButton*>(QStringLiteral("rbnamePassword"))->setChecked(true);
        dlg.edSQLName->setText(userLogin);
        dlg.edSQLPassword->setText(QStringLiteral("usr-pw"));
        dlg.edName->setText(QStringLiteral("anna"));
        dlg.edPassword->setText(QStringLiteral("anna-pw"));
        dlg.findChild<QPushButton*>(QStringLiteral("btnOpen"))->click();
        EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('|').toStdString();
        ASSERT_TRUE(dlg.loginOk);
    }
    db::Connection& cn = main->mainADOConnection;
    EXPECT_EQ(cn.userName(), userLogin);
    EXPECT_EQ(currentUserId, anna);
    EXPECT_EQ(scalarOn(cn, QStringLiteral("select CurrentCrmUser()")).toInt(), anna);

    main->prepareOnShow();
    installContactsWorkspace(main.get());
    main->openDatabaseList();
    main->lcDB->setCurrentIndex(main->lcDB->findText(baseName));
    main->readBigBranchLimit();
    main->restructureTable();
    main->refreshTree();
    QTreeWidgetItem* node = main->leftTreeList->findNode(0, QString::number(folder));
    ASSERT_TRUE(node);
    main->leftTreeList->setCurrentItem(node);
    ASSERT_TRUE(main->locateContact(contact));
    main->mainDBGridDblClick();
    ASSERT_NE(ContactCardWindow::instance(), nullptr);
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select character_maximum_length from information_schema.columns "
                                            "where table_schema = 'public' and table_name = 'contacts' and column_name = 'edit2'")).toInt(), 1000);
    auto* edit = qobject_cast<CardButtonEdit*>(ContactCardWindow::instance()->element(QStringLiteral("Edit1")));
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->text(), QStringLiteral("Иван"));
    ContactCardWindow::instance()->editEntered(edit);
    edit->setText(QStringLiteral("Иван Петрович"));
    ContactCardWindow::instance()->buttonEditLeft(edit);

    // A new contact column, through the routine the card design uses: it runs
    // with the owner's rights, and the column belongs to the owner.
    Query element(cn, QStringLiteral("exec INSERT_NEW_ELEMENT :@c, :@f, :@t, 10, 40, :@u, 0, :@id OUTPUT"));
    element.setParam(QStringLiteral("c"), QStringLiteral("Edit"));
    element.setParam(QStringLiteral("f"), QStringLiteral("Телефон"));
    element.setParam(QStringLiteral("t"), QString());
    element.setParam(QStringLiteral("u"), anna);
    element.setParam(QStringLiteral("id"), QVariant());
    element.execSQL();
    EXPECT_GT(element.paramValue(QStringLiteral("id")).toInt(), 0);
    const QString column = scalarOn(conn, QStringLiteral("select Field from Field_Name where Field_Name = 'Телефон'")).toString();
    ASSERT_FALSE(column.isEmpty());
    // Every contact has the column's default; the field stays hidden from
    // her until a role of hers is given it.
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select count(*) from Contacts where %1 is not null")
                                 .arg(db::Connection::quoteIdent(column.toLower()))).toInt(),
              scalarOn(conn, QStringLiteral("select count(*) from Contacts")).toInt());
    EXPECT_EQ(scalarOn(cn, QStringLiteral("select count(*) from Contacts where %1 is not null")
                               .arg(db::Connection::quoteIdent(column.toLower()))).toInt(), 0);
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select relowner::regrole::text from pg_class where oid = 'contacts'::regclass"))
                  .toString(), QStringLiteral("tarvix_owner"));

    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_refusals.isEmpty()) << g_refusals.join('\n').toStdString();
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('|').toStdString();
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select Edit1 from Contacts where id_contacts = %1").arg(contact)).toString(),
              QStringLiteral("Иван Петрович"));
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select count(*) from Shadowing_Contacts where id_contacts = %1 "
                                            "and NewValue = 'Иван Петрович'").arg(contact)).toInt(), 1);

    ContactCardWindow::freeCard(false);
    QApplication::processEvents();
    setCardHost(nullptr);
    helper.reset();
    main.reset();
    currentUserId = 0;
}

// Direct SQL on the ordinary login, logged in as anna, cannot do what the
// client forbids her; what ordinary work needs still works.
TEST_F(Roles, DirectSqlOfAnOrdinaryLoginIsRefusedWhatTheClientForbids)
{
    db::Connection& c = session(userLogin, QStringLiteral("usr-pw"));
    ASSERT_EQ(passwordCheck(c, anna, QStringLiteral("anna-pw")), 1);
    const QString Refused = QStringLiteral("42501");
    struct Case { const char* sql; QString state; };
    const Case cases[] = {
        {"select password from tUser", Refused},
        {"select * from tUser", Refused},
        {"select * from tUserClient", Refused},
        {"select * from tSecret", Refused},
        {"select * from tSessionUser", Refused},
        {"select uspGetProductCode('anna-pw')", Refused},
        {"select spPWD2('anna-pw')", Refused},
        {"select * from LOG_CONSTANTS_SENDING", Refused},
        {"insert into tUserRole (id_user, id_role) select id_user, 1 from tUser where name = 'anna'", Refused},
        {"update tUser set password = '' where id_user = 1", Refused},
        {"update tUser set \"delete\" = 1 where id_user = 1", Refused},
        {"update tUser set name = 'anna2' where name = 'anna'", Refused},
        {"delete from tUser where id_user = 1", Refused},
        {"delete from Shadowing_Contacts", Refused},
        {"update Shadowing_Contacts set NewValue = ''", Refused},
        {"truncate Shadowing_Contacts", Refused},
        {"delete from journal_task", Refused},
        {"insert into Contacts_SqlScript (Event, SQL_SCRIPT) values ('FormShow', 'delete from Contacts')", Refused},
        {"update Contacts_SqlScript set SQL_SCRIPT = 'delete from Contacts'", Refused},
        {"delete from tColumnRole", Refused},
        {"insert into tUserPage (id_role, id_page, OnlyRead) values (2, -1, 0)", Refused},
        {"insert into tMenuRole (id_menu, id_role) values (28, 2)", Refused},
        {"insert into tUserTree (id_role, Edit_Tree) values (2, 1)", Refused},
        {"insert into tRoleTablePanel (id_role, visible, ExcelVisible, UserMicroVisible) values (2, 1, 1, 1)", Refused},
        {"insert into tTreeDen (id_tree, id_role, Den, ReadOnly) select id_tree, 2, 1, 0 from tree", Refused},
        {"update SQLRight set BitVisible = 1", Refused},
        {"ALTER TABLE Contacts ADD COLUMN Evil integer", Refused},
        {"ALTER TABLE Contacts DROP COLUMN Edit1", Refused},
        {"DROP TABLE Shadowing_Contacts", Refused},
        {"CREATE TABLE Evil (x integer)", Refused},
        {"SET ROLE tarvix_owner", Refused},
        {"select CREATE_NEW_USER('mallory', 'pw', '', '', '', '', '', '', '', '')", Refused},
        {"select DELETE_USER('boris')", Refused},
        {"select CHANGE_PASSWORD('', 'user')", Refused},
        {"select CHANGE_PASSWORD_ID('', 1)", Refused},
        // What ordinary work needs.
        {"select id_user, name, FIO from tUser", {}},
        {"update Contacts set Edit1 = 'x' where id_contacts > 0", {}},
        {"insert into Shadowing_Contacts (Field, \"user\", NewValue, id_contacts, date) "
         "select 'Edit1', CurrentCrmUser(), 'x', 1, getdate()", Refused},
        {"select JournalWrite('shadowing_contacts', '{\"field\": \"Edit1\", \"newvalue\": \"x\", \"id_contacts\": 1}')", {}},
        {"select count(*) from Shadowing_Contacts", {}},
        {"update tUser set changeUser = 0 where id_user = CurrentCrmUser()", {}},
        {"select CHANGE_PASSWORD_ID('anna-new', CurrentCrmUser())", {}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(failure(c, QString::fromUtf8(k.sql)), k.state) << k.sql;

    // No routine of an extension that outside users may not run (a
    // connection without password as the server's own account).
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select count(*) from pg_proc where proname = 'dblink_connect_u' "
                                            "and has_function_privilege('tarvix_user', oid, 'EXECUTE')")).toInt(), 0);
    // The digest key is no setting anyone can read.
    EXPECT_TRUE(scalarOn(c, QStringLiteral("select coalesce(current_setting('tarvix.password_key', true), '')"))
                    .toString().isEmpty());
    // Mail passwords: no column of them; her own through the routine her
    // program uses, never another user's.
    EXPECT_EQ(failure(c, QStringLiteral("select string_agg(Password, ',') from CONSTANTS_SMTP")), Refused);
    EXPECT_EQ(scalarOn(c, QStringLiteral("select MailPassword('CONSTANTS_SMTP', %1)").arg(anna)).toString(),
              QStringLiteral("anna-mail"));
    EXPECT_EQ(scalarOn(c, QStringLiteral("select MailPassword('CONSTANTS_SENDING', %1)").arg(anna)).toString(),
              QStringLiteral("anna-send"));
    EXPECT_EQ(failure(c, QStringLiteral("select MailPassword('CONSTANTS_SMTP', %1)").arg(boris)), Refused);
    EXPECT_EQ(failure(c, QStringLiteral("update CONSTANTS_SMTP set id_user = %1").arg(boris)), Refused);
    c.exec(QStringLiteral("update CONSTANTS_SMTP set Password = 'x' where id_user = %1").arg(boris));
    c.exec(QStringLiteral("delete from CONSTANTS_SENDING where id_user = %1").arg(boris));
    c.exec(QStringLiteral("update tTreeDen set Den = 0 where id_role = 2"));
    c.exec(QStringLiteral("update tUser set changeUser = 1 where id_user = 1"));
    // Nothing of it reached the rows of others or the rights.
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select Password from CONSTANTS_SMTP where id_user = %1").arg(boris)).toString(),
              QStringLiteral("boris-mail"));
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select count(*) from CONSTANTS_SENDING where id_user = %1").arg(boris)).toInt(), 1);
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select count(*) from tUserRole where id_role = 1")).toInt(), 1);
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select min(Den) from tTreeDen where id_role = 2")).toInt(), 1);
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select coalesce(changeUser, 0) from tUser where id_user = 1")).toInt(), 0);
    EXPECT_EQ(passwordCheck(conn, 1, QStringLiteral("admin-pw")), 1);
    EXPECT_EQ(passwordCheck(conn, anna, QStringLiteral("anna-new")), 1);
}

// Without the password of a CRM user no connection acts as one: not the
// login that is no CRM user, not a connection that only claims an identity,
// not one whose check failed.
TEST_F(Roles, NoConnectionActsAsACrmUserWithoutHisPassword)
{
    db::Connection& anna1 = session(userLogin, QStringLiteral("usr-pw"));
    ASSERT_EQ(passwordCheck(anna1, anna, QStringLiteral("anna-pw")), 1);
    const QString token = scalarOn(anna1, QStringLiteral("select current_setting('tarvix.crm_session')")).toString();
    ASSERT_FALSE(token.isEmpty());

    db::Connection& outsider = session(outsiderLogin, QStringLiteral("out-pw"));
    db::Connection& guesser = session(userLogin, QStringLiteral("usr-pw"));
    db::Connection& failed = session(userLogin, QStringLiteral("usr-pw"));
    ASSERT_EQ(passwordCheck(failed, anna, QStringLiteral("anna-pw")), 1);
    EXPECT_EQ(passwordCheck(failed, 1, QStringLiteral("guess")), 0);
    // Another connection's token is no identity of this one.
    guesser.exec(QStringLiteral("select set_config('tarvix.crm_session', %1, false)").arg(db::Connection::quoteLiteral(token)));

    for (db::Connection* c : {&outsider, &guesser, &failed}) {
        EXPECT_TRUE(scalarOn(*c, QStringLiteral("select CurrentCrmUser()")).isNull());
        EXPECT_FALSE(scalarOn(*c, QStringLiteral("select CrmAdministrator()")).toBool());
        for (const QString& sql : {QStringLiteral("select CHANGE_PASSWORD_ID('x', %1)").arg(anna),
                                   QStringLiteral("select CHANGE_PASSWORD_ID('x', 1)"),
                                   QStringLiteral("select CHANGE_PASSWORD('x', 'anna')"),
                                   QStringLiteral("select DELETE_USER('anna')"),
                                   QStringLiteral("select CREATE_NEW_USER('m', 'pw', '', '', '', '', '', '', '', '')")})
            EXPECT_EQ(failure(*c, sql), QStringLiteral("42501")) << sql.toStdString();
        EXPECT_EQ(failure(*c, QStringLiteral("select string_agg(Password, ',') from CONSTANTS_SMTP")), QStringLiteral("42501"));
        EXPECT_EQ(failure(*c, QStringLiteral("select MailPassword('CONSTANTS_SMTP', %1)").arg(anna)), QStringLiteral("42501"));
        EXPECT_EQ(failure(*c, QStringLiteral("update tUser set changeUser = 1")), QString());
    }
    // The identity holds only on its own connection, and nothing changed.
    EXPECT_EQ(scalarOn(anna1, QStringLiteral("select CurrentCrmUser()")).toInt(), anna);
    EXPECT_EQ(passwordCheck(conn, anna, QStringLiteral("anna-pw")), 1);
    EXPECT_EQ(passwordCheck(conn, 1, QStringLiteral("admin-pw")), 1);
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select count(*) from tUser where coalesce(changeUser, 0) = 1")).toInt(), 0);
}

// Guessing a CRM user's password is slowed down: after five wrong passwords
// in a row from one login the next try for him from it waits, even with the
// right password, and the message says how long. Other users sign in as
// before, and a right password after the wait clears the count.
TEST_F(Roles, WrongPasswordsInARowSlowTheNextTriesDown)
{
    db::Connection& guesser = session(userLogin, QStringLiteral("usr-pw"));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(passwordCheck(guesser, anna, QStringLiteral("guess%1").arg(i)), 0);
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select failures from tSignInAttempt where id_user = %1").arg(anna)).toInt(), 5);
    // However slow this machine is, the wait has not passed.
    run(QStringLiteral("update tSignInAttempt set last_failure = clock_timestamp() + interval '1 hour'"));
    QString refusal;
    try {
        passwordCheck(guesser, anna, QStringLiteral("anna-pw"));
    } catch (const db::DbError& e) {
        EXPECT_EQ(e.sqlState(), QStringLiteral("TXL01"));
        refusal = e.message();
    }
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("Слишком много неверных паролей подряд"))) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(QStringLiteral("повторите через 36"))) << refusal.toStdString();
    EXPECT_TRUE(scalarOn(guesser, QStringLiteral("select CurrentCrmUser()")).isNull());
    // The count is the server's own: the user role neither reads nor clears it.
    EXPECT_EQ(failure(guesser, QStringLiteral("delete from tSignInAttempt")), QStringLiteral("42501"));
    EXPECT_EQ(passwordCheck(session(userLogin, QStringLiteral("usr-pw")), boris, QStringLiteral("boris-pw")), 1);

    // The wait is over: the right password signs her in and clears the count.
    run(QStringLiteral("update tSignInAttempt set last_failure = clock_timestamp() - interval '1 minute'"));
    EXPECT_EQ(passwordCheck(guesser, anna, QStringLiteral("anna-pw")), 1);
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select count(*) from tSignInAttempt where id_user = %1").arg(anna)).toInt(), 0);
}

// Administrators: the owner role's login does what the administration
// allows directly; an ordinary login whose CRM user is in role 1 runs the
// administration's procedures, but gets no direct rights on the tables.
TEST_F(Roles, AdministratorsAdministerTheCrm)
{
    db::Connection& owner = session(adminLogin, QStringLiteral("adm-pw"));
    ASSERT_EQ(passwordCheck(owner, 1, QStringLiteral("admin-pw")), 1);
    EXPECT_EQ(scalarOn(owner, QStringLiteral("select CREATE_NEW_USER('clara', 'pw', '', '', '', '', '', '', '', '')"))
                  .toInt() > 0, true);
    for (const char* sql : {"insert into tUserRole (id_user, id_role) select id_user, 2 from tUser where name = 'clara'",
                            "update tUser set changeUser = 1 where name = 'clara'",
                            "select name, password from tUser",
                            "update Contacts_SqlScript set SQL_SCRIPT = 'select 1'",
                            "insert into tMenuRole (id_menu, id_role) values (28, 2)",
                            "ALTER TABLE Contacts ADD COLUMN Edit9 varchar(250)",
                            "select CHANGE_PASSWORD('clara-pw', 'clara')",
                            "select DELETE_USER('boris')"})
        EXPECT_EQ(failure(owner, QString::fromUtf8(sql)), QString()) << sql;

    db::Connection& crmAdmin = session(userLogin, QStringLiteral("usr-pw"));
    ASSERT_EQ(passwordCheck(crmAdmin, 1, QStringLiteral("admin-pw")), 1);
    EXPECT_TRUE(scalarOn(crmAdmin, QStringLiteral("select CrmAdministrator()")).toBool());
    EXPECT_EQ(failure(crmAdmin, QStringLiteral("select CHANGE_PASSWORD_ID('anna-2', %1)").arg(anna)), QString());
    EXPECT_EQ(failure(crmAdmin, QStringLiteral("select CREATE_NEW_USER('dora', 'pw', '', '', '', '', '', '', '', '')")),
              QString());
    EXPECT_EQ(failure(crmAdmin, QStringLiteral("insert into tUserRole (id_user, id_role) values (%1, 1)").arg(anna)),
              QStringLiteral("42501"));
    EXPECT_EQ(failure(crmAdmin, QStringLiteral("select password from tUser")), QStringLiteral("42501"));
    EXPECT_EQ(passwordCheck(conn, anna, QStringLiteral("anna-2")), 1);
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select count(*) from tUser where name in ('clara', 'dora')")).toInt(), 2);
}

// Without the superuser's hooks on ALTER TABLE (an installer that was no
// superuser), an administrator's login that drops a contact column by hand is
// refused while the ordinary users' view shows it; the view names the
// routines that let the column go, and ordinary users read contacts after
// them.
TEST_F(Roles, AColumnDroppedByHandGoesThroughTheViewsRoutines)
{
    conn.exec(QStringLiteral("DROP EVENT TRIGGER IF EXISTS tarvix_contacts_ddl_start;"
                             "DROP EVENT TRIGGER IF EXISTS tarvix_contacts_ddl_end"));
    db::Connection& owner = session(adminLogin, QStringLiteral("adm-pw"));
    ASSERT_EQ(failure(owner, QStringLiteral("ALTER TABLE public.Contacts ADD COLUMN tx_gone varchar(20);"
                                            "SELECT tarvix_contacts_view_build()")), QString());
    EXPECT_EQ(failure(owner, QStringLiteral("ALTER TABLE public.Contacts DROP COLUMN tx_gone")), QStringLiteral("2BP01"));
    const QString note = scalarOn(owner, QStringLiteral("select obj_description('tarvix_masked.contacts'::regclass)")).toString();
    EXPECT_TRUE(note.contains(QLatin1String("tarvix_contacts_view_drop()")) && note.contains(QLatin1String("tarvix_contacts_view_build()")))
        << note.toStdString();
    EXPECT_EQ(failure(owner, QStringLiteral("SELECT tarvix_contacts_view_drop(); ALTER TABLE public.Contacts DROP COLUMN tx_gone; "
                                            "SELECT tarvix_contacts_view_build()")), QString());
    db::Connection& c = session(userLogin, QStringLiteral("usr-pw"));
    ASSERT_EQ(passwordCheck(c, anna, QStringLiteral("anna-pw")), 1);
    EXPECT_EQ(failure(c, QStringLiteral("select * from Contacts")), QString());
}

namespace {

// Owners and the user role's rights over every table, sequence and routine
// (but an extension's, which keep what the extension gave them), the password
// columns, the row policies and the default rights.
QStringList rightsPicture(db::Connection& c)
{
    Query q(c, QStringLiteral(
        "select 'rel ' || c.relname || ' ' || c.relkind::text || ' ' || c.relowner::regrole::text || ' '"
        "  || (select string_agg(p, '') from unnest(array['SELECT','INSERT','UPDATE','DELETE','TRUNCATE']) p"
        "      where c.relkind <> 'S' and has_table_privilege('tarvix_user', c.oid, p))"
        "  || coalesce((select string_agg(p, '') from unnest(array['USAGE','SELECT','UPDATE']) p"
        "      where c.relkind = 'S' and has_sequence_privilege('tarvix_user', c.oid, p)), '')"
        "  || ' rls=' || c.relrowsecurity || ' acl=' || coalesce(c.relacl::text, '-') as line"
        " from pg_class c where c.relnamespace = 'public'::regnamespace and c.relkind in ('r', 'v', 'S', 'p')"
        "  and not exists (select 1 from pg_depend d where d.objid = c.oid and d.deptype = 'e')"
        " union all "
        "select 'fn ' || p.oid::regprocedure::text || ' ' || p.proowner::regrole::text || ' '"
        "  || has_function_privilege('tarvix_user', p.oid, 'EXECUTE') || ' acl=' || coalesce(p.proacl::text, '-')"
        " from pg_proc p where p.pronamespace = 'public'::regnamespace"
        "  and not exists (select 1 from pg_depend d where d.objid = p.oid and d.deptype = 'e')"
        " union all "
        "select 'col ' || attrelid::regclass::text || '.' || attname || ' '"
        "  || has_column_privilege('tarvix_user', attrelid, attnum, 'SELECT')"
        " from pg_attribute where attrelid in ('tuser'::regclass, 'tuserclient'::regclass) and attnum > 0"
        "  and not attisdropped"
        " union all "
        "select 'policy ' || tablename || ' ' || policyname || ' ' || cmd || ' ' || array_to_string(roles, ',')"
        "  || ' ' || coalesce(qual, '') || ' ' || coalesce(with_check, '') from pg_policies"
        " union all "
        "select 'default ' || defaclrole::regrole::text || ' ' || defaclobjtype::text || ' ' || defaclacl::text"
        " from pg_default_acl"
        " order by 1"));
    q.open();
    QStringList lines;
    for (; !q.eof(); q.next())
        lines << q.fieldByName(QStringLiteral("line")).toString();
    return lines;
}

} // namespace

// The installer run twice, and an upgrade of a database set up before the
// roles existed (every object the installing superuser's, no grants), end
// with the same owners and rights; the stored passwords stay valid.
TEST_F(Roles, InstallAgainAndUpgradeEndWithTheSameRights)
{
    const QStringList installed = rightsPicture(conn);
    ASSERT_FALSE(installed.isEmpty());
    EXPECT_TRUE(installed.filter(QStringLiteral(" postgres ")).isEmpty())
        << installed.filter(QStringLiteral(" postgres ")).join('\n').toStdString();
    EXPECT_TRUE(installed.contains(QStringLiteral("col tuser.password false")));

    SchemaInstaller::install(conn);
    EXPECT_EQ(rightsPicture(conn), installed);

    // A database of the time before: the installing superuser owns
    // everything, nothing is granted, the secrets live in no table.
    run("DROP TABLE tSecret, tSessionUser;"
        "REASSIGN OWNED BY tarvix_owner TO postgres;"
        "DROP OWNED BY tarvix_user, tarvix_owner;"
        "GRANT CREATE ON SCHEMA public TO PUBLIC;"
        "DO $$ DECLARE r record; BEGIN FOR r IN SELECT oid::regclass AS t FROM pg_class WHERE relrowsecurity LOOP "
        "EXECUTE format('ALTER TABLE %s DISABLE ROW LEVEL SECURITY', r.t); END LOOP; "
        "FOR r IN SELECT p.oid::regprocedure AS f FROM pg_proc p WHERE p.pronamespace = 'public'::regnamespace "
        "AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.objid = p.oid AND d.deptype = 'e') LOOP "
        "EXECUTE format('GRANT EXECUTE ON ROUTINE %s TO PUBLIC', r.f); END LOOP; END $$;");
    const QString before = rightsPicture(conn).join('\n');
    EXPECT_FALSE(before.contains(QStringLiteral("tarvix_owner")));
    // The role's name, not a routine named after it (tarvix_user_date).
    EXPECT_FALSE(before.contains(QRegularExpression(QStringLiteral("tarvix_user(?![_a-z])")))) << before.toStdString();

    // Tarvix Update: the step list twice, then the rights.
    for (int pass = 0; pass < 2; ++pass) {
        const schema::RunResult r = schema::UpgradeRunner(conn).run();
        EXPECT_TRUE(r.ok()) << r.stepId.toStdString() << ": " << r.error.toStdString();
    }
    EXPECT_EQ(SchemaInstaller::tryApplyRights(conn), QString());
    EXPECT_EQ(rightsPicture(conn), installed);
    EXPECT_EQ(passwordCheck(conn, anna, QStringLiteral("anna-pw")), 1);
    EXPECT_EQ(passwordCheck(conn, anna, QStringLiteral("other")), 0);
}

// A login that may neither make the roles nor act as the owner is told what
// is missing, and nothing is half done.
TEST_F(Roles, ALoginWithoutTheOwnersRightsIsToldWhatIsMissing)
{
    db::Connection& c = session(userLogin, QStringLiteral("usr-pw"));
    const QString error = SchemaInstaller::tryApplyRights(c);
    EXPECT_TRUE(error.contains(QStringLiteral("GRANT tarvix_owner TO ") + userLogin)) << error.toStdString();
    EXPECT_EQ(scalarOn(conn, QStringLiteral("select count(*) from pg_class where relnamespace = 'public'::regnamespace "
                                            "and relowner <> 'tarvix_owner'::regrole and relkind in ('r', 'S', 'v')")).toInt(), 0);
}
