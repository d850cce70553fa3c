/*
 * Drives the upgrade program's main window and login dialog against a running PostgreSQL server.
 * The UpdateWindow fixture gives a test a company database of its own, sets the template's version
 * mark back to 0 and moves to a temporary working directory, where logLines() later reads the log.
 * Tests click the real buttons while ScriptedDialogs collects the message texts, then compare
 * those texts, the log and the database contents. UpdateLogin prepares the stored settings
 * instead, and these have to be written before prepareOnShow() reads them. The template database
 * outlives a single test, so a test that damages it must rebuild it.
 */
#include "platform/db/Query.h"
#include "shell/ProgramVersion.h"
#include "platform/registry/Registry.h"
#include "shell/Crypt32.h"
#include "shell/LoginCore.h"
#include "tests/support/PgFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/Waits.h"
#include "tests/update/UpgradeFixture.h"
#include "sql/installer/SchemaInstaller.h"
#include "update/ui/DatabaseUpdateWindow.h"
#include "update/ui/UpdateLoginDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

namespace {

// Separator of the log. The checks compare whole lines, so the number of hyphens matters.
const QString hyphens = QStringLiteral("---------------------------------------------------");
// Name of the template database, in the same case as the literal compared with datname further
// down.
const QString vidoda = QStringLiteral("Vidoda");

// Server in the form the login dialog keeps and shows: directory "/tmp/pg" and port 5433 give
// "/tmp/pg:5433".
QString serverText()
{
    return testdb::socketDir() + QLatin1Char(':') + QString::number(testdb::tcpPort());
}

// Reads the template's version mark over a connection of its own. SetUp() puts 0 there and a
// successful run leaves 3930, so 0 afterwards means that the run never got that far.
int templateVersion()
{
    db::Connection c;
    c.open(testdb::adminParams(vidoda));
    db::Query q(c, QStringLiteral("select VersionUpdate from tVersionNumberUpdate where id = 1"));
    q.open();
    return q.fieldByName(QStringLiteral("VersionUpdate")).toInt();
}

} // namespace

// The main window on a company database of its own, logged in as the login
// dialog would leave it; the log file goes to a folder of the test.
class UpdateWindow : public ::testing::Test {
protected:
    // The order matters: the directory changes before the log file is touched, and the database
    // exists before openWindow() uses its name.
    void SetUp() override
    {
        testdb::ensureVidoda();
        oldCurrent = QDir::currentPath();
        QDir::setCurrent(folder.path());
        QFile::remove(upd::DatabaseUpdateWindow::logFileName());
        // Without this reset, the 3930 left by an earlier test would pass for the result of the
        // current one.
        testdb::execAdmin(QStringLiteral("update tVersionNumberUpdate set VersionUpdate = 0 where id = 1"), vidoda);
        base = addDatabase();
        openWindow();
    }
    // Stands in for the login dialog: opens the window's connection directly, under the
    // application name that the dialog also gives it.
    void openWindow()
    {
        window = std::make_unique<upd::DatabaseUpdateWindow>();
        db::ConnectParams p = testdb::adminParams(base);
        p.applicationName = QStringLiteral("Tarvix Update");
        window->mainADOConnection.open(p);
        // The window keeps names without the three-letter prefix: "CRMabc" becomes "abc".
        // tickOnly() puts the prefix back.
        window->savedBaseName = base.mid(3);
    }
    // "Обновить базы" on the one database, in a window opened afresh when
    // none is open; the texts of the messages shown.
    QStringList upgradeOnly(const QString& database)
    {
        if (!window)
            openWindow();
        // Must exist before show(), because the warning about other programs already appears while
        // the window is being shown.
        ScriptedDialogs dialogs;
        // Keeps that warning out, so the returned list holds the messages of the run alone.
        window->ignoreConnections = true;
        window->show();
        tickOnly({database});
        window->btnNewBase->click();
        return dialogs.texts();
    }
    // The window goes first because its connection may still be on a test database, and PostgreSQL
    // refuses a plain drop while sessions are connected.
    void TearDown() override
    {
        window.reset();
        for (const QString& name : databases)
            testdb::dropDatabase(name);
        // Leaves the temporary folder before its QTemporaryDir member removes it, which happens
        // when the fixture is destroyed, after TearDown().
        QDir::setCurrent(oldCurrent);
    }
    // Creates a database and records its name at once, so TearDown() drops it even when the test
    // fails halfway.
    QString addDatabase()
    {
        databases << testdb::createDatabase();
        return databases.last();
    }
    // Leaves only the given databases ticked.
    void tickOnly(const QStringList& names)
    {
        for (int i = 0; i < window->clbDataBase->count(); ++i) {
            QListWidgetItem* item = window->clbDataBase->item(i);
            // Items show the name without "CRM" while callers pass full names. An empty list
            // unticks everything, which leaves only the template to upgrade.
            item->setCheckState(names.contains(QStringLiteral("CRM") + item->text()) ? Qt::Checked : Qt::Unchecked);
        }
    }
    // Returns the log without line ends. A file that cannot be opened gives an empty list, which
    // is how tests see that nothing was logged.
    QStringList logLines() const
    {
        QFile f(upd::DatabaseUpdateWindow::logFileName());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray all = f.readAll();
        EXPECT_TRUE(all.endsWith("\r\n"));
        QStringList lines = QString::fromUtf8(all).split(QStringLiteral("\r\n"));
        // The text ends with a line break, so the split leaves an empty last piece: "a\r\nb\r\n"
        // gives "a", "b" and "".
        lines.removeLast();
        return lines;
    }
    // The four lines that open the section of a company database. Element 1, the "use" line, also
    // serves to find where a section starts. The template's section has no version line, so it is
    // not compared with this.
    QStringList header(const QString& database) const
    {
        return {hyphens, QStringLiteral("--Обновляем базу: use [%1]").arg(database),
                QStringLiteral("--Версия Update: 3.9.3.0"), hyphens};
    }

    QTemporaryDir folder;
    QString oldCurrent;
    // Full name with the "CRM" prefix, as the server knows it.
    QString base;
    // Databases that TearDown() drops; base is the first of them.
    QStringList databases;
    // Null once a test has reset it; upgradeOnly() then opens another.
    std::unique_ptr<upd::DatabaseUpdateWindow> window;
};

// Opens sessions under several application names and checks which of them the warning lists, then
// leaves the window without starting an upgrade. The sessions are local variables, so they are
// still open when show() looks for them.
TEST_F(UpdateWindow, WarnsAboutOtherProgramsAndUpgradesNothingUntilAsked)
{
    db::Connection other;
    db::ConnectParams p = testdb::adminParams(base);
    p.applicationName = QStringLiteral("Outlook Helper");
    other.open(p);
    db::Connection secondUpdate;
    p.applicationName = QStringLiteral("Tarvix Update");
    secondUpdate.open(p);
    // A client: its own connection and the one that waits for notices.
    db::Connection client, clientNotices;
    p.applicationName = QStringLiteral("Tarvix CRM");
    client.open(p);
    p.applicationName = QStringLiteral("Tarvix CRM notices");
    clientNotices.open(p);
    // The login is asked from the server, so the test does not depend on the role that
    // adminParams() uses.
    const QString login =
        db::Query(other, QStringLiteral("select current_user as u")).run().fieldByName(QStringLiteral("u")).toString();

    ScriptedDialogs dialogs;
    window->show();
    // Stops the test here if no message came, because first() must not be called on an empty list.
    ASSERT_FALSE(dialogs.texts().isEmpty());
    const QString warning = dialogs.texts().first();
    EXPECT_TRUE(warning.startsWith(QStringLiteral("С базами Tarvix работают следующие программы:\r")));
    // One line a program, with the login it works as.
    EXPECT_TRUE(warning.contains(QStringLiteral("\rOutlook Helper — %1\r").arg(login))) << warning.toStdString();
    // The client holds two sessions, one of them for notices, yet must appear exactly once:
    // neither 0 nor 2 lines.
    EXPECT_EQ(warning.count(QStringLiteral("\rTarvix CRM — %1\r").arg(login)), 1) << warning.toStdString();
    EXPECT_FALSE(warning.contains(QStringLiteral("notices")));
    EXPECT_FALSE(warning.contains(QStringLiteral("\rTarvix Update\r")));
    EXPECT_TRUE(warning.endsWith(QStringLiteral("\r\rВнимание !\r\r"
                                                "Для корректного обновления, следует закрыть все соединения с сервером PostgreSQL.")));

    // Every company database is listed and ticked.
    QStringList listed;
    for (int i = 0; i < window->clbDataBase->count(); ++i) {
        listed << window->clbDataBase->item(i)->text();
        EXPECT_EQ(window->clbDataBase->item(i)->checkState(), Qt::Checked);
    }
    EXPECT_TRUE(listed.contains(base.mid(3)));
    // Every item starts ticked, so one click on the box has to clear them all.
    window->selectAllBox->click();
    for (int i = 0; i < window->clbDataBase->count(); ++i)
        EXPECT_EQ(window->clbDataBase->item(i)->checkState(), Qt::Unchecked);

    // Leaving without "Обновить базы" upgrades nothing.
    window->exitButton->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(logLines(), QStringList());
    // Still the value written by SetUp(), so the template was not upgraded either.
    EXPECT_EQ(templateVersion(), 0);
}

// The normal path: one ticked database, then the template, then success. Both the messages and the
// order of the log sections are checked.
TEST_F(UpdateWindow, RunUpgradesTickedDatabasesThenTheTemplate)
{
    ScriptedDialogs dialogs;
    window->ignoreConnections = true;
    window->show();
    // No message on showing the window, so the single text expected after the run can only come
    // from the run.
    EXPECT_EQ(dialogs.texts(), QStringList());
    tickOnly({base});
    window->btnNewBase->click();

    EXPECT_EQ(templateVersion(), 3930);
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Обновление закончено успешно.")});
    // After success the window closes by itself; after a failure on the template it stays open.
    EXPECT_FALSE(window->isVisible());

    const QStringList log = logLines();
    ASSERT_GT(log.size(), 20);
    EXPECT_EQ(log.mid(0, 5), header(base) + QStringList{QStringLiteral("Удаляем старые пункты меню.")});
    // Two runs on each database.
    EXPECT_EQ(log.count(QStringLiteral("Удаляем старые пункты меню.")), 4);
    const int tmpl = log.indexOf(QStringLiteral("--Обновляем базу: use [Vidoda]"));
    // The index must be above 0: the line before it is read next, and a section at the very start
    // would mean that the template came before the ticked database.
    ASSERT_GT(tmpl, 0);
    EXPECT_EQ(log.mid(tmpl - 1, 4), (QStringList{hyphens, QStringLiteral("--Обновляем базу: use [Vidoda]"), hyphens,
                                                 QStringLiteral("Удаляем старые пункты меню.")}));
    // The log ends by going back to the database the window was logged in to, followed by the
    // closing line.
    EXPECT_EQ(log.mid(log.size() - 4),
              (QStringList{hyphens, QStringLiteral("--Возвращаемся к базе: use [%1]").arg(base), hyphens,
                           QStringLiteral("-------all Ok ")}));

    // The template keeps no session of the program (nor of the checks
    // above): a closed connection's server process leaves a moment after
    // the client has let it go.
    db::Connection admin;
    // This session must not be on the template itself, or it would count itself and the number
    // could never reach 0.
    admin.open(testdb::adminParams());
    db::Query q(admin, QStringLiteral("select count(*) as KOL from pg_stat_activity where datname = 'Vidoda'"));
    // Each poll calls run() again, because the count from an earlier execution would never change.
    EXPECT_TRUE(testwait::until([&] { return q.run().fieldByName(QStringLiteral("KOL")).toInt() == 0; }));
}

// Ticks two databases that fail in different ways and a sound one. Each failure must be reported
// without stopping the rest, and the template must still be upgraded at the end.
TEST_F(UpdateWindow, FailingDatabaseIsReportedAndTheOthersFollow)
{
    // One database whose check query fails (bare), one whose cipher procedure
    // cannot be replaced (stop), one sound.
    const QString bare = addDatabase();
    const QString stop = addDatabase();
    testdb::execAdmin(QStringLiteral("drop table ADV_GUIDE_IFING"), bare);
    // Another administrator's Tarvix Update is replacing the cipher procedure
    // there and has not committed yet; this database's logins give up waiting
    // for a lock after a time-out the server's administrator set.
    testdb::execAdmin(QStringLiteral("alter database %1 set lock_timeout = '200ms'").arg(db::Connection::quoteIdent(stop)));
    db::Connection otherUpdate;
    otherUpdate.open(testdb::adminParams(stop));
    // No commit follows, so the replacement made below stays pending, with its locks, while the
    // window runs.
    otherUpdate.exec(QStringLiteral("begin"));
    {
        db::Query def(otherUpdate, QStringLiteral("select pg_get_functiondef('uspGetProductCode'::regproc) as d"));
        // The server returns a complete "create or replace" statement. Running it leaves the text
        // as it was, but until this transaction ends another replacement of the routine has to
        // wait, here until the 200 ms are over.
        def.open();
        otherUpdate.exec(def.fieldByName(QStringLiteral("d")).toString());
    }

    ScriptedDialogs dialogs;
    window->ignoreConnections = true;
    window->show();
    tickOnly({bare, stop, base});
    window->btnNewBase->click();

    // Ends the message about a failed company database. A failure on the template comes without
    // it, as nothing follows the template.
    const QString tail = QStringLiteral("\rПосле Ок будет продолжено обновление прочих баз.");
    // The first database gives one message. The second gives two: the server's error as it stands,
    // then the report with "Operation aborted". The sound one adds none, and the success text
    // still closes the run because the template went through.
    EXPECT_EQ(dialogs.texts(),
              (QStringList{QStringLiteral("Возникли проблемы с базой: %1\rОшибка: relation \"adv_guide_ifing\" does not exist")
                                   .arg(bare) + tail,
                           QStringLiteral("canceling statement due to lock timeout"),
                           QStringLiteral("Возникли проблемы с базой: %1\rОшибка: Operation aborted").arg(stop) + tail,
                           QStringLiteral("Обновление закончено успешно.")}));
    // A database that failed in its first run gets no second run.
    const QStringList log = logLines();
    // The log between the "use" lines of the two failing databases is the section of the first
    // one.
    const int from = log.indexOf(header(bare)[1]), to = log.indexOf(header(stop)[1]);
    // Both positions must be valid and in order, or the length to - from below would make no
    // sense.
    ASSERT_TRUE(from >= 0 && to > from);
    // Each run logs this line once, so a sound database would show 2 here.
    EXPECT_EQ(log.mid(from, to - from).count(QStringLiteral("Удаляем старые пункты меню.")), 1);
    EXPECT_EQ(log.last(), QStringLiteral("-------all Ok "));
}

// With nothing ticked, the template is the only database the run works on, so its failure decides
// how the run ends.
TEST_F(UpdateWindow, FailureOnTheTemplateEndsWithoutSuccess)
{
    testdb::execAdmin(QStringLiteral("drop table ADV_GUIDE_IFING"), vidoda);
    ScriptedDialogs dialogs;
    window->ignoreConnections = true;
    window->show();
    tickOnly({});
    window->btnNewBase->click();
    // Rebuilt before the checks, so that the other tests find a whole template whatever the checks
    // say.
    testdb::rebuildVidoda();

    // Only the server's own text appears: no report naming a database and no success message.
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("relation \"adv_guide_ifing\" does not exist")});
    EXPECT_TRUE(window->isVisible());
    const QStringList log = logLines();
    // The log starts with the template's section, which shows that no company database was touched
    // before it.
    EXPECT_EQ(log.mid(0, 4), (QStringList{hyphens, QStringLiteral("--Обновляем базу: use [Vidoda]"), hyphens,
                                          QStringLiteral("Удаляем старые пункты меню.")}));
    EXPECT_FALSE(log.contains(QStringLiteral("-------all Ok ")));
}

namespace {

// Runs one statement and returns a single value: the output parameter of a procedure call, or else
// the first field of the first row.
QVariant value(db::Connection& c, const QString& sql, const QVariantMap& params = {})
{
    db::Query q(c, sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.setParam(it.key(), it.value());
    // Such a call returns its result through the parameter "out", so params must contain that key,
    // usually with an empty QVariant. Both tests are case-sensitive: "exec " has to open the text
    // and "OUTPUT" has to be in capitals.
    if (sql.startsWith(QLatin1String("exec ")) && sql.contains(QLatin1String("OUTPUT"))) {
        q.execSQL();
        return q.paramValue(QStringLiteral("out"));
    }
    q.open();
    // No row gives an invalid QVariant, which toInt() turns into 0 and toString() into an empty
    // text.
    return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().value(0));
}

// Signatures of the routines in the public schema as one sorted string, so two states compare with
// a single test. Overloads count separately, while a changed body goes unnoticed; routineTexts()
// catches that.
QString routines(db::Connection& c)
{
    return value(c, QStringLiteral("select string_agg(p.oid::regprocedure::text, ' ' order by p.oid::regprocedure::text) from pg_proc p "
                                   "where p.pronamespace = 'public'::regnamespace")).toString();
}

// Each routine of the database with a digest of its text.
QStringList routineTexts(db::Connection& c)
{
    // Aggregates are left out because pg_get_functiondef raises an error on them.
    db::Query q(c, QStringLiteral("select p.oid::regprocedure::text || ' ' || md5(pg_get_functiondef(p.oid)) as r "
                                  "from pg_proc p where p.pronamespace = 'public'::regnamespace and p.prokind <> 'a' order by 1"));
    q.open();
    QStringList rows;
    for (q.first(); !q.eof(); q.next())
        rows << q.fieldByName(QStringLiteral("r")).toString();
    return rows;
}

} // namespace

// A company database made by the installer and used (folders, contacts, a
// card design, a page, a user's view, a picture in the old column), upgraded
// by Tarvix Update twice: both runs succeed with the same log, no routine is
// lost, and the client then works on it.
TEST_F(UpdateWindow, RealUpgradeTwiceKeepsEverythingAndTheClientWorks)
{
    db::Connection c;
    c.open(testdb::adminParams(base));
    // The two calls create a text field and a date field, which the checks at the end use as the
    // columns Edit1 and DateEdit1.
    value(c, QStringLiteral("exec INSERT_NEW_ELEMENT 'Edit', 'Имя', '', 10, 10, 1, 0, :@out OUTPUT"), {{"out", QVariant()}});
    value(c, QStringLiteral("exec INSERT_NEW_ELEMENT 'DateEdit', 'Визит', 'datetime', 10, 40, 1, 0, :@out OUTPUT"),
          {{"out", QVariant()}});
    const int tree = value(c, QStringLiteral("exec treeNewNode 'Клиенты', 1, 1, :@out OUTPUT"), {{"out", QVariant()}}).toInt();
    const int anna = value(c, QStringLiteral("exec INSERT_NEW_CONTACT2 :@t, :@u, :@f, :@out OUTPUT"),
                           {{"t", tree}, {"u", 1}, {"f", 0}, {"out", QVariant()}}).toInt();
    const int boris = value(c, QStringLiteral("exec INSERT_NEW_CONTACT2 :@t, :@u, :@f, :@out OUTPUT"),
                            {{"t", tree}, {"u", 1}, {"f", 0}, {"out", QVariant()}}).toInt();
    ASSERT_GT(anna, 0);
    // The view calls two routines, so PostgreSQL would refuse to drop either of them without
    // cascade; the upgrade has to cope with this and keep the view. The picture column gets its
    // old name back and one row of three bytes, to prove that the upgrade renames the column
    // without losing data.
    c.exec(QStringLiteral("select Insert_New_Page('Page_1', 'Встречи', 0, 0, 1); "
                          "select INSERT_PAGE_COLUMN('f_note', 'Заметка', 'Page_1', 'varchar(250)', ''); "
                          "insert into page_1 (id_contacts, id_user, daterecord, f_note) values (1, 1, now(), 'x'); "
                          "create view user_guides as select multiGuideForContacts(1::bigint) as v, "
                          "DateTimeToFormatStr(timestamp '2024-01-02') as d; "
                          "alter table SHEDULER_IMAGE rename column image to bytea; "
                          "insert into SHEDULER_IMAGE (id_task, bytea) values (7, '\\x00ff10')"));
    const QString before = routines(c);
    c.close();

    QStringList logs[2];
    // Removing the log after each pass keeps the second list free of lines from the first, and the
    // reset makes upgradeOnly() start with a new window.
    for (QStringList& log : logs) {
        EXPECT_EQ(upgradeOnly(base), QStringList{QStringLiteral("Обновление закончено успешно.")});
        log = logLines();
        QFile::remove(upd::DatabaseUpdateWindow::logFileName());
        window.reset();
    }
    // Must match although only the first pass meets the old picture column.
    EXPECT_EQ(logs[0], logs[1]);

    c.open(testdb::adminParams(base));
    EXPECT_EQ(routines(c), before);
    // Compared with a direct call rather than a fixed text: the point is that the view still
    // works, not which date format is set.
    EXPECT_EQ(value(c, QStringLiteral("select d from user_guides")).toString(),
              value(c, QStringLiteral("select DateTimeToFormatStr(timestamp '2024-01-02')")).toString());
    // The bytes 00 ff 10 written under the old column name are now read under the new one.
    EXPECT_EQ(value(c, QStringLiteral("select encode(image, 'hex') from SHEDULER_IMAGE where id_task = 7")).toString(),
              QStringLiteral("00ff10"));

    // The client on the upgraded database: login, the grid, a card saving a
    // text and a date with their history, a new folder, a relation link.
    c.exec(QStringLiteral("select CHANGE_PASSWORD_ID('1915', 1)"));
    const login::UserRow user = login::findUser(c, QStringLiteral("user"));
    // The id of the user is needed next, so the test cannot go on without the row.
    ASSERT_TRUE(user.found);
    EXPECT_FALSE(login::passwordWrong(c, QStringLiteral("1915"), user.id));
    db::Query grid(c, QStringLiteral("exec SELECT_CONTACTS :@t, 1"));
    grid.setParam(QStringLiteral("t"), tree);
    grid.open();
    // The folder holds the two contacts created before the upgrade.
    EXPECT_EQ(grid.recordCount(), 2);
    EXPECT_TRUE(grid.fieldExists(QStringLiteral("Edit1")));
    value(c, QStringLiteral("select UPDATE_EDIT('Анна', 'Edit1', :@id, 1)"), {{"id", anna}});
    value(c, QStringLiteral("select UPDATE_EDIT_Date(2024, 5, 6, 7, 8, 0, 0, 'DateEdit1', :@id, 1)"), {{"id", anna}});
    // Both saved values in one text: the arguments 2024, 5, 6, 7, 8, 0 come back as 2024-05-06
    // 07:08:00.
    EXPECT_EQ(value(c, QStringLiteral("select Edit1 || ' ' || DateEdit1::text from Contacts where id_contacts = :@id"),
                    {{"id", anna}}).toString(),
              QStringLiteral("Анна 2024-05-06 07:08:00"));
    // One history row for each of the two saves. lower() makes the test independent of the case in
    // which the field name is stored.
    EXPECT_EQ(value(c, QStringLiteral("select count(*) from Shadowing_Contacts where id_contacts = :@id "
                                      "and lower(Field) in ('edit1', 'dateedit1')"), {{"id", anna}}).toInt(), 2);
    // New folders get growing ids, so the subfolder's id must be above its parent's.
    EXPECT_GT(value(c, QStringLiteral("exec treeNewNode 'Партнёры', :@p, 1, :@out OUTPUT"),
                    {{"p", tree}, {"out", QVariant()}}).toInt(), tree);
    EXPECT_GT(value(c, QStringLiteral("exec Insert_NewContactsLinks :@a, 0, :@b, 1, :@out OUTPUT"),
                    {{"a", anna}, {"b", boris}, {"out", QVariant()}}).toLongLong(), 0);
}

// A database made by an older release lacks routines that came with the
// template later: the upgrade adds them and leaves the others alone.
TEST_F(UpdateWindow, MissingTemplateRoutinesAreAdded)
{
    db::Connection c;
    c.open(testdb::adminParams(base));
    c.exec(QStringLiteral("drop function SELECT_ORDERS(integer); drop function REPORT_TREE"));
    // Taken after the drops, so the list lacks the two routines and the upgrade has to add exactly
    // two entries.
    const QStringList before = routineTexts(c);
    c.close();

    EXPECT_EQ(upgradeOnly(base), QStringList{QStringLiteral("Обновление закончено успешно.")});
    window.reset();

    c.open(testdb::adminParams(base));
    EXPECT_EQ(value(c, QStringLiteral("select count(*) from pg_proc where lower(proname) in ('select_orders', 'report_tree')")).toInt(), 2);
    // Everything that was there is unchanged; only the two came.
    const QStringList after = routineTexts(c);
    // An entry is a signature plus the digest of its text, so a routine with a changed body would
    // count as missing here.
    for (const QString& routine : before)
        EXPECT_TRUE(after.contains(routine)) << routine.toStdString();
    // Together with the loop above, this rules out any addition beyond the two.
    EXPECT_EQ(after.size(), before.size() + 2);
}

// The login dialog of the upgrade program.
class UpdateLogin : public DbTest {
protected:
    // Points the stored settings at the test's own server and database, then lets the dialog load
    // them as it would when shown.
    void SetUp() override
    {
        DbTest::SetUp();
        window = std::make_unique<upd::DatabaseUpdateWindow>();
        dlg = std::make_unique<upd::UpdateLoginDialog>(window.get());
        Registry reg;
        reg.writeString(QStringLiteral("SQL_Server"), serverText());
        reg.writeString(QStringLiteral("Initial_Catalog"), dbName);
        reg.writeString(QStringLiteral("DataBase"), dbName);
        // True selects Windows authentication; signing in with an SQL Server login stores false.
        reg.writeBool(QStringLiteral("klfReturnAlign"), true);
        dlg->prepareOnShow();
    }
    // The dialog was built on the window, so it goes first. Both are gone before the base class
    // clears up the database they were connected to.
    void TearDown() override
    {
        dlg.reset();
        window.reset();
        DbTest::TearDown();
    }
    // Fills in the dialog, presses the button and returns the messages shown. An empty list means
    // that the dialog raised no objection.
    QStringList attempt(const QString& name, const QString& password)
    {
        ScriptedDialogs dialogs;
        dlg->edName->setText(name);
        dlg->edPassword->setText(password);
        dlg->btnOpen->click();
        return dialogs.messages();
    }
    std::unique_ptr<upd::DatabaseUpdateWindow> window;
    std::unique_ptr<upd::UpdateLoginDialog> dlg;
};

TEST_F(UpdateLogin, ChecksUserAndPasswordInTheClientsPasswordForm)
{
    // The stored form of "1915" (the cipher puts "t" in front, as the client does).
    conn.exec(QStringLiteral("insert into tUser (name, password, \"delete\") "
                             "select 'adm', p_productName, 0 from uspGetProductCode('1915')"));
    // The dialog shows the database without its prefix, although the setting holds the full name.
    EXPECT_EQ(dlg->edBase->text(), baseName);
    // An empty and an unknown name get the same answer. The last case has a known user and a
    // password that differs from the stored one in a single digit.
    const struct {
        const char* name;
        const char* password;
        const char* message;
    } failures[] = {
        {"", "", "Пользователь не найден."},
        {"nobody", "", "Пользователь не найден."},
        {"adm", "1916", "Пароль введен неверно."},
    };
    for (const auto& f : failures) {
        EXPECT_EQ(attempt(QString::fromUtf8(f.name), QString::fromUtf8(f.password)),
                  QStringList{QString::fromUtf8(f.message)}) << f.name;
        EXPECT_FALSE(dlg->loginOk);
        // A refused sign-in names no user in the title.
        EXPECT_FALSE(window->windowTitle().contains(QStringLiteral("Пользователь: %1 ").arg(QString::fromUtf8(f.name))))
            << window->windowTitle().toStdString();
    }
    // Spaces around the name and the password are dropped, so " 1915 " still matches the stored
    // form of "1915".
    EXPECT_EQ(attempt(QStringLiteral(" adm "), QStringLiteral(" 1915 ")), QStringList());
    EXPECT_TRUE(dlg->loginOk);
    EXPECT_EQ(Registry().readString(QStringLiteral("UserName")), QStringLiteral("adm"));
    // Success leaves the window connected to the full database name, prefix included.
    EXPECT_EQ(window->mainADOConnection.databaseName(), dbName);
    EXPECT_EQ(window->mainADOConnection.params().applicationName, QStringLiteral("Tarvix Update"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tarvix Update %1 *** Сервер: %2 *** База: %3 *** Пользователь: adm ***")
                                         .arg(programVersion(), serverText(), baseName));
}

TEST_F(UpdateLogin, SettingsAndUnreachableDatabase)
{
    // A stored name loses its first three characters whatever they are; an
    // empty box means "systemhome".
    Registry reg;
    reg.writeString(QStringLiteral("Initial_Catalog"), QStringLiteral("XYZabc"));
    dlg->prepareOnShow();
    EXPECT_EQ(dlg->edBase->text(), QStringLiteral("abc"));
    EXPECT_EQ(attempt(QStringLiteral("user"), QString()), QStringList{QStringLiteral("Невозможно найти сервер или базу.")});
    dlg->edBase->clear();
    // The messages do not matter here, only what the attempt writes to the settings and the box.
    attempt(QStringLiteral("user"), QString());
    EXPECT_EQ(reg.readString(QStringLiteral("Initial_Catalog")), QStringLiteral("CRMsystemhome"));
    EXPECT_EQ(dlg->edBase->text(), QStringLiteral("systemhome"));

    // SQL Server authentication stores the scrambled login; Windows
    // authentication leaves it as it was.
    dlg->rbnamePassword->setChecked(true);
    dlg->edSQLName->setText(QStringLiteral(" sa "));
    dlg->edSQLPassword->setText(QStringLiteral("secret"));
    attempt(QStringLiteral("user"), QString());
    // The same key material the dialog uses, needed to read the stored login back.
    const Crypt32::Triple a = Crypt32::settingsTriple();
    EXPECT_EQ(Crypt32::decryptText(reg.readString(QStringLiteral("klfReturnSize")), a), QStringLiteral("sa"));
    EXPECT_FALSE(reg.readBool(QStringLiteral("klfReturnAlign")));
    dlg->rbNT->setChecked(true);
    attempt(QStringLiteral("user"), QString());
    // The attempt with Windows authentication has changed the flag but not the login saved before
    // it.
    EXPECT_EQ(Crypt32::decryptText(reg.readString(QStringLiteral("klfReturnSize")), a), QStringLiteral("sa"));
    // The password never goes to the settings (only to the secret store, when remembered).
    EXPECT_FALSE(reg.valueExists(QStringLiteral("klfReturnWidth")));
    EXPECT_TRUE(reg.readBool(QStringLiteral("klfReturnAlign")));
}
