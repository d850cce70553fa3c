#include "platform/db/Query.h"
#include "shell/ProgramVersion.h"
#include "platform/registry/Registry.h"
#include "shell/LoginCore.h"
#include "shell/MainWindow.h"
#include "shell/CrmLoginDialog.h"
#include "platform/secrets/SecretStore.h"
#include "tests/support/SecretProbe.h"
#include "shell/Crypt32.h"
#include "shell/HelperModule.h"

#include <QAction>
#include <algorithm>
#include "tests/card/StatementCounter.h"
#include "tests/support/PgFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "sql/installer/SchemaInstaller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {
const QString notFoundServer = QStringLiteral("SQL-сервер не найден.");
const QString noDatabase = QStringLiteral("Связь с сервером установлена. Не могу войти в указанную базу.");
const QString refusal = QStringLiteral("Сервер найден. Неправильные имя или пароль для входа в SQL-сервер.");
const QString notRemembered =
    QStringLiteral("Пароль для входа в SQL-сервер не запомнен. Введите пароль и нажмите \"Вход\" ещё раз.");
const QString noUser = QStringLiteral("Пользователь не найден.");
const QString noStructure = QStringLiteral("Выбраная база не имеет структуры Tarvix CRM.");
const QString wrongPassword = QStringLiteral("Пароль введен неверно.");
const QString versionWarning = QStringLiteral("Версия исполняемого файла Tarvix CRM.exe не соответствует версии базы данных.\r\r"
                                              "Программа может работать некорректно. Обратитесь к Администратору CRM-системы.");

void setTemplateVersion(int v)
{
    testdb::execAdmin(QStringLiteral("update tVersionNumberUpdate set VersionUpdate = %1 where id = 1").arg(v),
                      schema::SchemaInstaller::templateDatabase());
}
} // namespace

class Login : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        setTemplateVersion(0);
        main = std::make_unique<MainWindow>();
        dlg = std::make_unique<CrmLoginDialog>(main.get());
        dlg->prepareOnShow();
    }
    void TearDown() override
    {
        dlg.reset();
        main.reset();
        DbTest::TearDown();
    }
    QString socketServer() const { return testdb::socketDir() + QLatin1Char(':') + QString::number(testdb::tcpPort()); }
    // Types into the dialog as a person would, presses "Вход" and returns the messages shown.
    QStringList attempt(const QString& server, const QString& base, const QString& name, const QString& password,
                        bool nt = true, const QString& sqlName = QString(), const QString& sqlPassword = QString())
    {
        ScriptedDialogs dialogs;
        dlg->cbServers->setEditText(server);
        dlg->edBase->setText(base);
        dlg->findChild<QRadioButton*>(nt ? QStringLiteral("rbNT") : QStringLiteral("rbnamePassword"))->setChecked(true);
        dlg->edSQLName->setText(sqlName);
        dlg->edSQLPassword->setText(sqlPassword);
        dlg->edName->setText(name);
        dlg->edPassword->setText(password);
        dlg->findChild<QPushButton*>(QStringLiteral("btnOpen"))->click();
        return dialogs.messages();
    }
    // A superuser login of the test's own, password "right".
    QString makeSqlRole()
    {
        return makeLogin(QStringLiteral("tx_login"), QStringLiteral("right"), QStringLiteral("SUPERUSER")).name();
    }

    std::unique_ptr<MainWindow> main;
    std::unique_ptr<CrmLoginDialog> dlg;
};

TEST_F(Login, FailuresShowTheirMessageAndKeepTheDialogOpen)
{
    const QString sqlRole = makeSqlRole();
    const QString tcp = QStringLiteral("127.0.0.1:%1").arg(testdb::tcpPort());
    db::Connection admin;
    admin.open(testdb::adminParams());
    admin.exec(QStringLiteral("DROP DATABASE IF EXISTS \"CRMbare%1\"").arg(QCoreApplication::applicationPid()));
    admin.exec(QStringLiteral("CREATE DATABASE \"CRMbare%1\" TEMPLATE template0").arg(QCoreApplication::applicationPid()));
    conn.exec(QStringLiteral("update tUser set password = (select p_productname from uspGetProductCode('x1915')) "
                             "where id_user = 1"));

    struct Case { QString server, base, name, password; bool nt; QString sqlName, sqlPassword; QString message; };
    const QString bare = QStringLiteral("bare%1").arg(QCoreApplication::applicationPid());
    const QString ghostRole = QStringLiteral("tx_ghost%1").arg(QCoreApplication::applicationPid());
    const Case cases[] = {
        {QStringLiteral("127.0.0.1:1"), baseName, QStringLiteral("user"), QString(), true, {}, {}, notFoundServer},
        {socketServer(), QStringLiteral("nosuchbase"), QStringLiteral("user"), QString(), true, {}, {}, noDatabase},
        {tcp, baseName, QStringLiteral("user"), QString(), false, sqlRole, QStringLiteral("wrong"), refusal},
        // A login the server does not know is named.
        {socketServer(), baseName, QStringLiteral("user"), QString(), false, ghostRole, QStringLiteral("x"),
         QStringLiteral("На сервере нет учётной записи \"%1\" для входа. Попросите администратора сервера добавить её.")
             .arg(ghostRole)},
        // No password in the box (none remembered): the user is asked to type it.
        {tcp, baseName, QStringLiteral("user"), QString(), false, sqlRole, QString(), notRemembered},
        {socketServer(), baseName, QStringLiteral("ghost"), QString(), true, {}, {}, noUser},
        {socketServer(), baseName, QStringLiteral("    "), QString(), true, {}, {}, noUser},
        {socketServer(), bare, QStringLiteral("user"), QString(), true, {}, {}, noStructure},
        {socketServer(), baseName, QStringLiteral("user"), QStringLiteral("1915"), true, {}, {}, wrongPassword},
        // A name longer than the column is not cut to someone else's.
        {socketServer(), baseName, QStringLiteral("user") + QString(300, QLatin1Char(' ')) + QStringLiteral("x"), QString(),
         true, {}, {}, noUser},
        {socketServer(), baseName, QStringLiteral("user"), QStringLiteral("nope"), true, {}, {}, wrongPassword},
    };
    for (const Case& c : cases) {
        QElapsedTimer t;
        t.start();
        const QStringList shown = attempt(c.server, c.base, c.name, c.password, c.nt, c.sqlName, c.sqlPassword);
        EXPECT_EQ(shown, QStringList{c.message}) << c.base.toStdString() << " " << c.name.toStdString();
        EXPECT_LT(t.elapsed(), 15000);
        EXPECT_FALSE(dlg->loginOk);
        EXPECT_FALSE(dlg->loginBusy);
        EXPECT_FALSE(dlg->pbLoad->isVisibleTo(dlg.get()));   // no bar left behind
        EXPECT_EQ(dlg->pbLoad->value(), 0);
        // A refused server login opens the settings that hold its password.
        if (c.message == notRemembered || c.message == refusal) {
            EXPECT_TRUE(dlg->gbSettings->isVisibleTo(dlg.get())) << c.message.toStdString();
            EXPECT_EQ(dlg->focusWidget(), dlg->edSQLPassword) << c.message.toStdString();
        }
    }
    admin.exec(QStringLiteral("DROP DATABASE \"CRMbare%1\" WITH (FORCE)").arg(QCoreApplication::applicationPid()));
}

TEST_F(Login, SuccessSetsTheSessionCaptionAndSettings)
{
    const QString sqlRole = makeSqlRole();
    conn.exec(QStringLiteral("update tUser set password = (select p_productname from uspGetProductCode('t1915')) "
                             "where id_user = 1"));
    const QStringList shown = attempt(QStringLiteral("127.0.0.1:%1").arg(testdb::tcpPort()), baseName,
                                      QStringLiteral(" user "), QStringLiteral("1915"), false,
                                      sqlRole, QStringLiteral("right"));
    EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(dlg->loginOk);
    EXPECT_TRUE(loginDone);
    EXPECT_EQ(currentUserId, 1);
    EXPECT_EQ(currentUserName, QStringLiteral("user"));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Tarvix CRM %1 *** Сервер: 127.0.0.1:%2 *** База: %3 *** Пользователь: user ***")
                                       .arg(programVersion())
                                       .arg(testdb::tcpPort())
                                       .arg(baseName));
    EXPECT_TRUE(main->mainADOConnection.isOpen());
    EXPECT_EQ(main->lcDB->currentText(), baseName);

    Registry reg;
    EXPECT_EQ(reg.readString(QStringLiteral("DataBase")), QStringLiteral("CRM") + baseName);
    EXPECT_EQ(reg.readString(QStringLiteral("UserName")), QStringLiteral("user"));
    EXPECT_FALSE(reg.readBool(QStringLiteral("klfReturnAlign"), true));
    EXPECT_FALSE(reg.readBool(QStringLiteral("Visible_RightPanel"), true));
    // The SQL role's name is kept scrambled and comes back next time; its
    // password is not remembered unless "Запомнить пароль" was ticked.
    EXPECT_FALSE(reg.valueExists(QStringLiteral("klfReturnWidth")));
    CrmLoginDialog again(main.get());
    again.prepareOnShow();
    EXPECT_EQ(again.edSQLName->text(), sqlRole);
    EXPECT_EQ(again.edSQLPassword->text(), QString());
    EXPECT_EQ(again.edBase->text(), baseName);

    // The folder rows of the user's roles exist, and the bare tree shows the root under the base's name.
    db::Query q(conn, QStringLiteral("select count(*) as n from tree t where not exists "
                                     "(select 1 from tTreeDen d where d.id_tree = t.id_tree and d.id_role = 1)"));
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("n")).toInt(), 0);
    ASSERT_GE(main->leftTreeList->topLevelItemCount(), 1);
    EXPECT_EQ(main->leftTreeList->topLevelItem(0)->text(1), baseName);
}

TEST_F(Login, EmptyBaseMeansSystemhome)
{
    attempt(socketServer(), QString(), QStringLiteral("user"), QString());
    EXPECT_EQ(dlg->edBase->text(), QStringLiteral("systemhome"));
    EXPECT_EQ(Registry().readString(QStringLiteral("Initial_Catalog")), QStringLiteral("CRMsystemhome"));
}

TEST_F(Login, NewerTemplateVersionWarnsOnceOthersSayNothing)
{
    const int own = login::versionDigits(MainWindow::fileVersion());
    ASSERT_EQ(own, 3930);
    struct Case { int stamp; QStringList shown; };
    const Case cases[] = {{own + 10, {versionWarning}}, {own, {}}, {own - 10, {}}};
    for (const Case& c : cases) {
        setTemplateVersion(c.stamp);
        dlg->loginOk = false;
        EXPECT_EQ(attempt(socketServer(), baseName, QStringLiteral("user"), QString()), c.shown) << c.stamp;
        EXPECT_TRUE(dlg->loginOk);
    }
    setTemplateVersion(0);
}

TEST_F(Login, EnterTwiceRunsTheLoginOnce)
{
    dlg->loginBusy = true;   // a login already running
    EXPECT_TRUE(attempt(socketServer(), baseName, QStringLiteral("user"), QString()).isEmpty());
    EXPECT_FALSE(dlg->loginOk);
    dlg->loginBusy = false;
}

// A password of any length works the next time, whatever blanks surround it
// where it was set; a prefix of it does not.
TEST_F(Login, LongPasswordsWorkWholeTheNextTime)
{
    const QString pwd = QStringLiteral("очень длинный пароль, больше тридцати знаков 1234567890");
    db::Query set(conn, QStringLiteral("exec CHANGE_PASSWORD_ID :@NewPassword, :@id_user"));
    set.setParam(QStringLiteral("NewPassword"), QStringLiteral("  ") + pwd + QStringLiteral(" "));
    set.setParam(QStringLiteral("id_user"), 1);
    set.execSQL();
    EXPECT_EQ(attempt(socketServer(), baseName, QStringLiteral("user"), pwd.left(30)), QStringList{wrongPassword});
    EXPECT_FALSE(dlg->loginOk);
    EXPECT_TRUE(attempt(socketServer(), baseName, QStringLiteral("user"), pwd).isEmpty());
    EXPECT_TRUE(dlg->loginOk);
}

namespace {
QByteArray settingsFile()
{
    Registry().sync();
    QFile f(Registry::filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using testdb::secretServiceWorks;

void forgetRemembered()
{
    Registry form(QStringLiteral("frmPassword"));
    form.deleteValue(QStringLiteral("SavePassword"));
    form.deleteValue(QStringLiteral("CurPassword"));
    Registry().deleteValue(QStringLiteral("klfReturnWidth"));
    remembered::keep(remembered::sqlPasswordKey(), QString(), false);
    remembered::keep(remembered::loginPasswordKey(), QString(), false);
}
} // namespace

// The SQL role's password (and the login password) are remembered only while
// "Запомнить пароль" is ticked, and then only in the secret store: never in the
// settings, scrambled or not. Without a secret service they are not remembered
// and the login goes on without a word.
TEST_F(Login, PasswordsAreRememberedOnlyWhenTickedAndOnlyInTheSecretStore)
{
    const QString sqlRole = makeSqlRole();
    forgetRemembered();
    const bool storeWorks = secretServiceWorks();
    const QString tcp = QStringLiteral("127.0.0.1:%1").arg(testdb::tcpPort());
    const QByteArray scrambledRole = Crypt32::encryptText(QStringLiteral("right"), Crypt32::settingsTriple()).toLatin1();
    for (const bool tick : {false, true}) {
        SCOPED_TRACE(tick ? "ticked" : "not ticked");
        dlg->prepareOnShow();
        dlg->cbSavePassword->setChecked(tick);
        dlg->loginOk = false;
        EXPECT_TRUE(attempt(tcp, baseName, QStringLiteral("user"), QString(), false, sqlRole,
                            QStringLiteral("right")).isEmpty());
        EXPECT_TRUE(dlg->loginOk);
        EXPECT_EQ(Registry(QStringLiteral("frmPassword")).readString(QStringLiteral("SavePassword")),
                  tick ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_FALSE(Registry().valueExists(QStringLiteral("klfReturnWidth")));
        EXPECT_FALSE(Registry(QStringLiteral("frmPassword")).valueExists(QStringLiteral("CurPassword")));
        for (const QByteArray& line : settingsFile().split('\n')) {
            EXPECT_FALSE(line.trimmed().endsWith("=right")) << line.toStdString();
            EXPECT_FALSE(line.contains(scrambledRole)) << line.toStdString();
        }

        CrmLoginDialog next(main.get());
        next.prepareOnShow();
        EXPECT_EQ(next.edSQLName->text(), sqlRole);
        EXPECT_EQ(next.cbSavePassword->isChecked(), tick);
        EXPECT_EQ(next.edSQLPassword->text(), tick && storeWorks ? QStringLiteral("right") : QString());
    }
    forgetRemembered();
}

// Passwords that an older version kept scrambled in the settings are read
// once, then leave the settings (into the secret store when there is one).
TEST_F(Login, PasswordsOfOldSettingsAreReadOnceAndMoved)
{
    forgetRemembered();
    const bool storeWorks = secretServiceWorks();
    Registry reg;
    reg.writeBool(QStringLiteral("klfReturnAlign"), false);
    reg.writeString(QStringLiteral("klfReturnSize"), Crypt32::encryptText(QStringLiteral("tx_login"), Crypt32::settingsTriple()));
    reg.writeString(QStringLiteral("klfReturnWidth"), Crypt32::encryptText(QStringLiteral("right"), Crypt32::settingsTriple()));
    Registry form(QStringLiteral("frmPassword"));
    form.writeString(QStringLiteral("SavePassword"), QStringLiteral("1"));
    form.writeString(QStringLiteral("CurPassword"),
                     Crypt32::encryptText(QStringLiteral("старый пароль"), Crypt32::loginPasswordTriple()));

    CrmLoginDialog first(main.get());
    first.prepareOnShow();
    EXPECT_EQ(first.edSQLPassword->text(), QStringLiteral("right"));
    EXPECT_EQ(first.edPassword->text(), QStringLiteral("старый пароль"));
    EXPECT_FALSE(Registry().valueExists(QStringLiteral("klfReturnWidth")));
    EXPECT_FALSE(Registry(QStringLiteral("frmPassword")).valueExists(QStringLiteral("CurPassword")));
    EXPECT_EQ(Registry().readString(QStringLiteral("klfReturnSize")),
              Crypt32::encryptText(QStringLiteral("tx_login"), Crypt32::settingsTriple()));

    CrmLoginDialog second(main.get());
    second.prepareOnShow();
    EXPECT_EQ(second.edSQLPassword->text(), storeWorks ? QStringLiteral("right") : QString());
    EXPECT_EQ(second.edPassword->text(), storeWorks ? QStringLiteral("старый пароль") : QString());

    // Without the tick an old value is dropped unread.
    forgetRemembered();
    reg.writeString(QStringLiteral("klfReturnWidth"), Crypt32::encryptText(QStringLiteral("right"), Crypt32::settingsTriple()));
    CrmLoginDialog third(main.get());
    third.prepareOnShow();
    EXPECT_EQ(third.edSQLPassword->text(), QString());
    EXPECT_FALSE(Registry().valueExists(QStringLiteral("klfReturnWidth")));
    forgetRemembered();
}

// The login opens its connection once and reads the folder tree in one
// statement: a login with 200 folders sends no more statements than one with
// 10, and the tree shows every folder in the place and order that reading
// the folders of each parent gives.
TEST_F(Login, FolderTreeOfAnySizeIsOneReadOnOneConnection)
{
    conn.exec(QStringLiteral("update tUser set password = (select p_productname from uspGetProductCode('t1915')) "
                             "where id_user = 1"));
    const auto scalarInt = [&](const QString& sql) {
        db::Query q(conn, sql);
        q.open();
        return q.value(0, q.fieldNames().value(0)).toInt();
    };
    const int root = scalarInt(QStringLiteral("select min(id_tree) from tree where id_parent = 0"));
    QList<int> folders;
    // Folders under the root and under folders made before, in a mixed order.
    const auto addFolders = [&](int upTo) {
        for (int i = int(folders.size()); i < upTo; ++i) {
            const int parent = i % 4 == 0 ? root : folders.value(i / 2, root);
            folders << scalarInt(QStringLiteral("insert into tree (name, id_parent, IntSort) "
                                                "values ('Папка %1', %2, %3) returning id_tree")
                                     .arg(i)
                                     .arg(parent)
                                     .arg((i * 7) % 5));
        }
        conn.exec(QStringLiteral("insert into linksTreeContacts (id_tree, id_contacts) select %1, id_contacts "
                                 "from Contacts where not exists (select 1 from linksTreeContacts l "
                                 "where l.id_tree = %1 and l.id_contacts = Contacts.id_contacts)")
                      .arg(folders.last()));
    };
    // The tree as the folder read of each parent shows it.
    const std::function<void(int, int, QStringList&)> readParent = [&](int parent, int depth, QStringList& out) {
        db::Query q(conn, QStringLiteral("exec fsSelectVer2 :@p, 1"));
        q.setParam(QStringLiteral("p"), parent);
        QList<QStringList> rows;
        for (q.open(); !q.eof(); q.next())
            rows << QStringList{q.fieldByName(QStringLiteral("id_tree")).toString(),
                                parent == 0 ? baseName : q.fieldByName(QStringLiteral("name")).toString(),
                                q.fieldByName(QStringLiteral("Den")).toString(),
                                q.fieldByName(QStringLiteral("ReadOnly")).toString(),
                                q.fieldByName(QStringLiteral("KOL")).toString()};
        for (const QStringList& r : rows) {
            out << QString::number(depth) + QLatin1Char('|') + r.join(QLatin1Char('|'));
            readParent(r.first().toInt(), depth + 1, out);
        }
    };
    const auto shownTree = [&] {
        QStringList out;
        for (QTreeWidgetItemIterator it(main->leftTreeList); *it; ++it) {
            int depth = 0;
            for (QTreeWidgetItem* up = (*it)->parent(); up; up = up->parent())
                ++depth;
            QStringList cells;
            for (int c = 0; c < 5; ++c)
                cells << (*it)->text(c);
            out << QString::number(depth) + QLatin1Char('|') + cells.join(QLatin1Char('|'));
        }
        return out;
    };

    int opens = 0;
    std::unique_ptr<StatementCounter> counter;
    main->mainADOConnection.addSessionInit(QStringLiteral("test.count"), [&](db::Connection& c) {
        ++opens;
        // An open closes the session the last trace was on first.
        if (counter)
            counter->connectionClosed();
        counter = std::make_unique<StatementCounter>(c.raw());
    });
    const auto login = [&] {
        opens = 0;
        const QStringList shown = attempt(socketServer(), baseName, QStringLiteral("user"), QStringLiteral("1915"));
        EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(dlg->loginOk);
        EXPECT_EQ(opens, 1);
        return counter ? counter->stop() : -1;
    };

    addFolders(10);
    const int small = login();
    QStringList expected;
    readParent(0, 0, expected);
    EXPECT_EQ(shownTree(), expected);
    EXPECT_EQ(expected.size(), 11);

    addFolders(200);
    const int large = login();
    expected.clear();
    readParent(0, 0, expected);
    EXPECT_EQ(shownTree(), expected);
    EXPECT_EQ(expected.size(), 201);
    EXPECT_GT(small, 0);
    EXPECT_EQ(large, small);
}

// From the password on, the login and the main window's start-up that follows
// (as the program shows the window) send their statements in few round trips:
// the start-up's reads and the writes that keep its tables complete go as one
// round, whatever the number of its settings, and the window comes up whole.
TEST_F(Login, TheMainWindowTakesInputWithinTenRoundTripsAfterThePassword)
{
    conn.exec(QStringLiteral("update tUser set password = (select p_productname from uspGetProductCode('t1915')) "
                             "where id_user = 1"));
    // Settings the start-up reads: the main window's place, and the sending
    // settings with their name server (else one of the machine's is written).
    conn.exec(QStringLiteral("insert into position_forms (FormName, id_user, x, y, width, height, FormOpen, WidthTree) "
                             "values ('frmMain', 1, 0, 0, 800, 600, 0, 180)"));
    conn.exec(QStringLiteral("delete from constants_sending where id_user = 1; "
                             "insert into constants_sending (id_user, IP_DNS) values (1, '127.0.0.1')"));
    shared::Module helper;
    std::unique_ptr<StatementCounter> counter;
    main->mainADOConnection.addSessionInit(QStringLiteral("test.count"), [&](db::Connection& c) {
        if (counter)
            counter->connectionClosed();
        counter = std::make_unique<StatementCounter>(c.raw());
    });
    const QStringList shown = attempt(socketServer(), baseName, QStringLiteral("user"), QStringLiteral("1915"));
    ASSERT_TRUE(dlg->loginOk) << shown.join(QLatin1Char('|')).toStdString();
    dlg.release()->hide();   // the start-up frees the login window
    ScriptedDialogs dialogs;
    main->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join(QLatin1Char('|')).toStdString();

    ASSERT_TRUE(counter);
    const std::vector<std::string> texts = counter->texts();
    const auto password = std::find_if(texts.rbegin(), texts.rend(),
                                       [](const std::string& t) { return t.find("spCheckUser") != std::string::npos; });
    ASSERT_NE(password, texts.rend());
    std::string listing;
    for (auto it = texts.rbegin(); it != password; ++it)
        listing = *it + "\n" + listing;
    // The login's round, the start-up's round, the menu captions stored on
    // a database's first login, the session's row (written once the steps
    // before it have run) and the chat presence sent without waiting.
    EXPECT_LE(std::distance(texts.rbegin(), password), 5) << listing;

    // The window as the start-up leaves it: the user's session registered,
    // his menus and tree shown, his main window's tree width taken.
    EXPECT_GT(main->sessionStatId, 0);
    EXPECT_TRUE(main->menuItem(QStringLiteral("mmExit"))->isVisible());
    EXPECT_TRUE(main->menuItem(QStringLiteral("miAdm"))->isVisible());
    EXPECT_GT(main->leftTreeList->topLevelItemCount(), 0);
    EXPECT_EQ(db::Query(conn, QStringLiteral("select count(*) as n from tUserStat where id_user = 1")).run()
                  .fieldByName(QStringLiteral("n")).toInt(),
              1);
    // The sending settings and the session table came with the round: the
    // stored name server kept, the empty port taken as 25, the table holding
    // the user's number.
    EXPECT_EQ(smtpIpDns, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(smtpPort, QStringLiteral("25"));
    EXPECT_EQ(db::Query(main->mainADOConnection, QStringLiteral("select value from tarvix_sessioninfo")).run()
                  .fieldByName(QStringLiteral("value")).toString(),
              QStringLiteral("1"));
}
