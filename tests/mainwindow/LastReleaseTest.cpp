// A company database and a settings file as the last release left them,
// brought up to date the way a user does it: Tarvix Update's upgrade run over
// the database, then the client's next start over the settings. The release's
// state lies in tests/mainwindow/last_release: the database its private server
// made, with a few rows of every kind written by that release, dumped as plain
// SQL, and the settings file it wrote during a session.
#include "tests/mainwindow/MainWindowFixture.h"

#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/pgserver/PrivateServer.h"
#include "platform/registry/Registry.h"
#include "shell/CrmLoginDialog.h"
#include "shell/MainMenu.h"
#include "sql/installer/SchemaInstaller.h"
#include "tests/support/PrivateBase.h"
#include "tests/support/ScriptedDialogs.h"
#include "update/ui/DatabaseUpdateWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>

namespace {

const QString kFolder = QStringLiteral(TARVIX_LAST_RELEASE_DIR);

QString text(db::Connection& c, const QString& sql)
{
    db::Query q(c, sql);
    q.open();
    return q.isEmpty() ? QString() : q.value(0, q.fieldNames().value(0)).toString();
}

// Every base table of the database with its number of rows, in one statement.
QMap<QString, qint64> rowCounts(db::Connection& c)
{
    db::Query q(c, QStringLiteral(
                       "select c.relname as t, (xpath('/row/n/text()', query_to_xml(format('select count(*) as n from %I', "
                       "c.relname), false, true, '')))[1]::text::bigint as n from pg_class c "
                       "where c.relnamespace = 'public'::regnamespace and c.relkind in ('r', 'p') order by 1"));
    q.open();
    QMap<QString, qint64> counts;
    for (q.first(); !q.eof(); q.next())
        counts.insert(q.fieldByName(QStringLiteral("t")).toString(), q.fieldByName(QStringLiteral("n")).toLongLong());
    return counts;
}

// Every routine of the database with its input types.
QSet<QString> routines(db::Connection& c)
{
    db::Query q(c, QStringLiteral("select p.oid::regprocedure::text as r from pg_proc p "
                                  "where p.pronamespace = 'public'::regnamespace"));
    q.open();
    QSet<QString> all;
    for (q.first(); !q.eof(); q.next())
        all << q.fieldByName(QStringLiteral("r")).toString();
    return all;
}

// psql runs the dump into the database of `p`, stopping at its first error;
// the server's complaint when it failed.
QString restore(const db::ConnectParams& p)
{
    QProcess unzip;
    unzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), kFolder + QStringLiteral("/crm.sql.gz")});
    if (!unzip.waitForFinished(-1) || unzip.exitCode() != 0)
        return QStringLiteral("gzip: ") + QString::fromLocal8Bit(unzip.readAllStandardError());
    QProcess psql;
    psql.start(db::PrivateServer::binDir() + QStringLiteral("/psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                QStringLiteral("-h"), p.host, QStringLiteral("-p"), QString::number(p.port), QStringLiteral("-U"), p.user,
                QStringLiteral("-d"), p.database});
    psql.write(unzip.readAllStandardOutput());
    psql.closeWriteChannel();
    if (!psql.waitForFinished(-1) || psql.exitStatus() != QProcess::NormalExit || psql.exitCode() != 0)
        return QStringLiteral("psql: ") + QString::fromLocal8Bit(psql.readAllStandardError());
    return QString();
}

} // namespace

class LastRelease : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        oldBase = testdb::uniqueName(QStringLiteral("CRMlast"));
        db::Connection admin;
        admin.open(testdb::adminParams());
        schema::SchemaInstaller::createEmptyDatabase(admin, oldBase);
        const QString failed = restore(testdb::adminParams(oldBase));
        ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
        old.open(testdb::adminParams(oldBase));
    }
    void TearDown() override
    {
        main.reset();
        helper.reset();
        old.close();
        testdb::dropDatabase(oldBase);
        MainWindowTest::TearDown();
    }

    // Tarvix Update's run over the old database, as the administrator's login.
    void upgradeWithTarvixUpdate()
    {
        upd::DatabaseUpdateWindow update;
        db::Connection conn;
        db::ConnectParams p = testdb::adminParams(oldBase);
        p.applicationName = QStringLiteral("Tarvix Update");
        conn.open(p);
        const schema::RunResult r = update.upgradeDatabase(conn);
        ASSERT_TRUE(r.ok()) << r.stepId.toStdString() << ": " << r.error.toStdString();
    }

    QString oldBase;
    db::Connection old;
};

// Upgraded by Tarvix Update, the last release's database keeps every row,
// has every routine a new database has, and its rights hold for an ordinary
// login; the client's next start on it, with the settings that release wrote,
// sends nothing off the computer.
TEST_F(LastRelease, TheUpgradeKeepsEveryRowAndTheNextStartSendsNothing)
{
    const QMap<QString, qint64> before = rowCounts(old);
    ASSERT_GT(before.size(), 150);

    ASSERT_NO_FATAL_FAILURE(upgradeWithTarvixUpdate());
    // It has taken every step of this program's list.
    EXPECT_EQ(schema::SchemaInstaller::stepsNotTaken(old), QStringList());

    // No row lost.
    const QMap<QString, qint64> after = rowCounts(old);
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_GE(after.value(it.key(), -1), it.value()) << it.key().toStdString();

    // Every routine a database made today has.
    {
        db::Connection fresh;
        fresh.open(testdb::adminParams(testdb::templateName()));
        QStringList missing = (routines(fresh) - routines(old)).values();
        missing.sort();
        EXPECT_EQ(missing, QStringList());
    }

    // The reminders written before know their author: from their owner
    // records, from their group's, or from their first audit row.
    EXPECT_EQ(text(old, QStringLiteral("select string_agg(id_usertask || ':' || coalesce(id_author::text, '-'), ' ' "
                                       "order by id_usertask) from UserTask")),
              QStringLiteral("1:1 2:1 3:2 4:1"));

    // The rights hold for an ordinary login signed in as the restricted user,
    // with the password he had: the closed folder's contact with its page
    // rows and the administrator's own reminder stay hidden, his role's
    // rights and the passwords out of his reach.
    {
        testdb::TestLogin login(QStringLiteral("tx_last"));
        db::Connection user;
        user.open(login.params(oldBase));
        ASSERT_TRUE(testdb::signInCrmUser(user, 2, QStringLiteral("manager-pw")));
        EXPECT_EQ(text(user, QStringLiteral("select string_agg(id_contacts::text, ' ' order by id_contacts) from Contacts")),
                  QStringLiteral("1 2 4"));
        EXPECT_EQ(text(user, QStringLiteral("select string_agg(id_usertask::text, ' ' order by id_usertask) from UserTask")),
                  QStringLiteral("1 2 3"));
        EXPECT_EQ(text(user, QStringLiteral("select string_agg(id::text, ' ' order by id) from Pay")), QStringLiteral("1 2"));
        // His role's folder rights are not his to change, nor are the passwords his to read.
        user.exec(QStringLiteral("update tTreeDen set Den = 1 where id_role = 2 and id_tree = 101"));
        EXPECT_EQ(text(old, QStringLiteral("select Den from tTreeDen where id_role = 2 and id_tree = 101")), QStringLiteral("0"));
        try {
            user.exec(QStringLiteral("select password from tUser"));
            ADD_FAILURE() << "the passwords were read";
        } catch (const db::DbError& e) {
            EXPECT_EQ(e.sqlState(), QStringLiteral("42501")) << e.message().toStdString();
        }
    }

    // The next start, with the settings that release wrote.
    QTemporaryDir settings;
    ASSERT_TRUE(settings.isValid());
    ASSERT_TRUE(QFile::copy(kFolder + QStringLiteral("/Tarvix.ini"), settings.filePath(QFileInfo(Registry::filePath()).fileName())));
    QFile::setPermissions(settings.filePath(QFileInfo(Registry::filePath()).fileName()), QFile::ReadOwner | QFile::WriteOwner);
    const QString settingsFile = settings.filePath(QFileInfo(Registry::filePath()).fileName());
    const QStringList written = QSettings(settingsFile, QSettings::IniFormat).allKeys();
    params.database = oldBase;
    startAs(1);
    expectNothingLeavesTheComputer(settings.path());
    // Nothing else of the settings went: only the defaults that release
    // stored on its own.
    QStringList gone;
    const QStringList kept = QSettings(settingsFile, QSettings::IniFormat).allKeys();
    for (const QString& key : written)
        if (!kept.contains(key))
            gone << key;
    gone.sort();
    EXPECT_EQ(gone.join(QLatin1Char(' ')).toStdString(),
              "Network/ChatPort Update/Site Update/VersionPage");
}

namespace {

const QString NotUpdated = QStringLiteral("не обновлена до этой версии Tarvix CRM");

// Types into the login dialog as a person would and presses "Вход"; the
// messages shown.
QStringList signIn(CrmLoginDialog& dlg, const QString& server, const QString& base, const QString& sqlName,
                   const QString& sqlPassword, const QString& name, const QString& password)
{
    ScriptedDialogs dialogs;
    dlg.cbServers->setEditText(server);
    dlg.edBase->setText(base);
    (sqlName.isEmpty() ? dlg.rbNT : dlg.rbnamePassword)->setChecked(true);
    dlg.edSQLName->setText(sqlName);
    dlg.edSQLPassword->setText(sqlPassword);
    dlg.edName->setText(name);
    dlg.edPassword->setText(password);
    dlg.btnOpen->click();
    return dialogs.messages();
}

} // namespace

// On a team server an ordinary user's login may not upgrade: at the last
// release's database it stops before reading anything else, says that the
// administrator brings the database up to date with Tarvix Update, and
// changes nothing in it; the dialog stays usable, and once the administrator
// has run Tarvix Update the same login goes through.
TEST_F(LastRelease, AnOrdinaryLoginOnATeamServerIsSentToTarvixUpdateAndChangesNothing)
{
    const QMap<QString, qint64> rowsBefore = rowCounts(old);
    const QSet<QString> routinesBefore = routines(old);
    ASSERT_FALSE(schema::SchemaInstaller::stepsNotTaken(old).isEmpty());
    testdb::TestLogin login(QStringLiteral("tx_oldbase"));
    const QString server = QStringLiteral("127.0.0.1:%1").arg(testdb::tcpPort());

    CrmLoginDialog dlg(main.get());
    dlg.prepareOnShow();
    const QStringList told = signIn(dlg, server, oldBase.mid(3), login.name(), login.password(),
                                    QStringLiteral("manager"), QStringLiteral("manager-pw"));
    ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("База данных «%1» ").arg(oldBase) + NotUpdated)) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("Базу данных должен обновить администратор программой Tarvix Update.")))
        << told[0].toStdString();
    EXPECT_FALSE(dlg.loginOk);
    EXPECT_FALSE(dlg.loginBusy);
    EXPECT_TRUE(dlg.btnOpen->isEnabled());
    EXPECT_FALSE(main->mainADOConnection.isOpen());
    EXPECT_EQ(rowCounts(old), rowsBefore);
    EXPECT_EQ(routines(old), routinesBefore);

    ASSERT_NO_FATAL_FAILURE(upgradeWithTarvixUpdate());
    const QStringList again = signIn(dlg, server, oldBase.mid(3), login.name(), login.password(),
                                     QStringLiteral("manager"), QStringLiteral("manager-pw"));
    EXPECT_TRUE(dlg.loginOk) << again.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(again.join(QLatin1Char('\n')).contains(NotUpdated));
    EXPECT_EQ(main->mainADOConnection.databaseName(), oldBase);
}

// The last release's private server, as that release left it on the
// computer (its company database and its template): the next login over
// the private server brings the company database up to date with the steps
// Tarvix Update runs, keeping every row, and the main window then starts
// whole, its menus shown by the rights.
TEST(LastReleaseOnThePrivateServer, TheLoginBringsTheDatabaseUpToDateAndTheMainWindowShowsItsMenus)
{
    using schema::SchemaInstaller;
    const auto base = privateBase();
    ASSERT_TRUE(base->isValid());
    db::PrivateServer::setBaseFolder(base->path());
    const auto released = qScopeGuard([] {
        db::PrivateServer::instance().release();
        db::PrivateServer::setBaseFolder(QString());
        currentUserId = 0;
    });
    db::PrivateServer& server = db::PrivateServer::instance();
    QString error;
    ASSERT_TRUE(server.ensureRunning(&error)) << error.toStdString();
    const auto paramsOf = [&server](const QString& database) {
        db::ConnectParams p;
        p.host = server.socketDir();
        p.port = db::PrivateServer::port;
        p.user = server.superUser();
        p.database = database;
        return p;
    };
    const QString home = SchemaInstaller::companyPrefix() + SchemaInstaller::defaultCompanyName();
    {
        db::Connection admin;
        admin.open(paramsOf(QStringLiteral("postgres")));
        admin.exec(SchemaInstaller::sqlSource(QStringLiteral("rights/10_roles.sql")));
        SchemaInstaller::createEmptyDatabase(admin, home);
        const QString failed = restore(paramsOf(home));
        ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
        SchemaInstaller::copyDatabase(admin, SchemaInstaller::templateDatabase(), home);
    }
    QMap<QString, qint64> rowsBefore;
    {
        db::Connection c;
        c.open(paramsOf(home));
        rowsBefore = rowCounts(c);
        ASSERT_FALSE(SchemaInstaller::stepsNotTaken(c).isEmpty());
    }

    MainWindow window;
    {
        CrmLoginDialog dlg(&window);
        dlg.prepareOnShow();
        const QStringList told = signIn(dlg, QString(), SchemaInstaller::defaultCompanyName(), QString(), QString(),
                                        QStringLiteral("user"), QString());
        ASSERT_TRUE(dlg.loginOk) << told.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(told.join(QLatin1Char('\n')).contains(QStringLiteral("обновить"))) << told.join(QLatin1Char('\n')).toStdString();
    }
    {
        db::Connection c;
        c.open(paramsOf(home));
        EXPECT_EQ(SchemaInstaller::stepsNotTaken(c), QStringList());
        const QMap<QString, qint64> rowsAfter = rowCounts(c);
        for (auto it = rowsBefore.cbegin(); it != rowsBefore.cend(); ++it)
            EXPECT_GE(rowsAfter.value(it.key(), -1), it.value()) << it.key().toStdString();
    }

    shared::Module helper;
    ScriptedDialogs dialogs;
    window.prepareOnShow();
    EXPECT_EQ(dialogs.messages(), QStringList());
    for (const char* item : {"miBK", "miAdm", "miUserAndPwd", "mmExit"}) {
        SCOPED_TRACE(item);
        EXPECT_TRUE(window.mainMenu->items().value(QString::fromLatin1(item)) != nullptr
                    && window.mainMenu->items().value(QString::fromLatin1(item))->isVisible());
    }
    window.mainADOConnection.close();
}
