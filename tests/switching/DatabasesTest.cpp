// Creating and deleting company databases from the administration windows.
#include "tests/switching/SwitchFixture.h"
#include "tests/support/Waits.h"

#include "admin/NewDatabase.h"
#include "admin/DeleteDatabaseDialog.h"
#include "admin/NewDatabaseDialog.h"
#include "platform/db/Query.h"
#include "sql/installer/SchemaInstaller.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <atomic>
#include <thread>

namespace {

// Drives the dialogs that create and delete company databases against a PostgreSQL server, and
// checks both the messages shown and the databases left behind. The tests fill the dialog's field
// or pick from its list, call the click handler directly, then compare the recorded dialogs with
// the expected texts and look names up in pg_database. A database is shown to the user by a short
// name and stored with the prefix CRM, so it matters which of the two a helper takes. Names handed
// out during a test are collected in a list that the teardown drops.
const QString kTaken = QStringLiteral("База с таким наименованием уже существует.");
// Compared whole, so the three carriage returns are part of what is checked.
const QString kRefused = QStringLiteral("Не могу создать такую базу.\r\r\r* Имейте в виду: наименование должно состоять "
                                        "из одного слова и быть уникальным.");

class DatabasesTest : public SwitchTest {
protected:
    void TearDown() override
    {
        // A successful creation leaves the main window connected to the new database, and
        // PostgreSQL refuses a plain drop while sessions are connected. That is why the drops
        // follow the base teardown.
        SwitchTest::TearDown();
        // The list can hold names with no database behind them, such as a building name whose
        // leftover has since been replaced.
        for (const QString& n : created)
            testdb::dropDatabase(n);
    }
    bool exists(const QString& fullName)
    {
        // Expects the full name with its prefix and matches it case-sensitively. Database names
        // are unique on a server, so the count is 0 or 1.
        db::Query q(conn, QStringLiteral("select count(*) as n from pg_database where datname = :@n"));
        q.setParam(QStringLiteral("n"), fullName);
        q.open();
        return q.fieldByName(QStringLiteral("n")).toInt() == 1;
    }
    // Databases bearing one of `names` (with the "CRM" prefix, any case).
    int databasesNamed(const QStringList& names)
    {
        QStringList full;
        // The names travel as one parameter joined with slashes and are split again on the server,
        // so a name must not contain a slash itself. Two spellings of one name, such as baseB and
        // its upper-case form, match the same database and count it once.
        for (const QString& n : names)
            full << (QStringLiteral("CRM") + n).toLower();
        db::Query q(conn, QStringLiteral("select count(*) as n from pg_database where lower(datname) = any(string_to_array(:@names, '/'))"));
        q.setParam(QStringLiteral("names"), full.join(QLatin1Char('/')));
        q.open();
        return q.fieldByName(QStringLiteral("n")).toInt();
    }
    QString uniqueName(const char* stem)
    {
        // In process 4711 the first call with the stem h22new returns h22new4711x1 and registers
        // CRMh22new4711x1 for the teardown, before any database exists. The process id keeps
        // parallel runs apart and the counter keeps calls within a test apart; the counter
        // restarts with each test's fixture, so tests use different stems.
        const QString n = QStringLiteral("%1%2x%3").arg(QLatin1String(stem)).arg(QCoreApplication::applicationPid()).arg(++counter);
        created << QStringLiteral("CRM") + n;
        return n;
    }
    // Full names, prefix included, because the teardown passes them to dropDatabase unchanged.
    QStringList created;
    int counter = 0;
};

} // namespace

TEST_F(DatabasesTest, CreatingRefusesTakenBadAndOverlongNames)
{
    NewDatabaseDialog window(main.get());
    // The last two cases are about length in bytes. PostgreSQL keeps 63 bytes of an identifier by
    // default; with the prefix, 61 Latin letters make 64, while 31 Cyrillic letters make 65 in
    // UTF-8 although they are only 34 characters.
    const struct {
        QString name;
        QString message;
    } cases[] = {
        {baseB, kTaken},
        {baseB.toUpper(), kTaken},
        {QStringLiteral("a b"), kRefused},
        {QStringLiteral("a.b"), kRefused},
        {QStringLiteral("a-b"), kRefused},
        {QStringLiteral(" ab"), kRefused},
        {QStringLiteral("ab "), kRefused},
        {QStringLiteral("o'b"), kRefused},
        {QString(61, QLatin1Char('z')), kRefused},
        {QString(31, QChar(0x0416)), kRefused},
    };
    QStringList names;
    for (const auto& c : cases)
        names << c.name;
    const int before = databasesNamed(names);   // the taken one
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        dialogs.clear();
        window.leDB->setText(c.name);
        window.createDatabaseClicked();
        // Fatal, because the next check indexes the first text. On failure all recorded texts are
        // printed.
        ASSERT_EQ(dialogs.texts().size(), 2) << dialogs.texts().join('|').toStdString();
        EXPECT_EQ(dialogs.texts()[0], QStringLiteral("Наименование базы в дальнейшем изменить будет нельзя. "
                                                     "Вы уверены, что хотите оставить это наименование?"));
        // The confirmation counts in texts() but not in messages(), so only the refusal is
        // expected here.
        EXPECT_EQ(dialogs.messages(), QStringList{c.message});
    }
    // A refusal that still created a database under one of the names, in whatever case, would
    // raise the count.
    EXPECT_EQ(databasesNamed(names), before);

    // A blank name asks nothing: it is asked for.
    dialogs.clear();
    window.leDB->setText(QStringLiteral("   "));
    window.createDatabaseClicked();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Введите наименование базы.")});
    EXPECT_EQ(main->mainADOConnection.databaseName(), dbName);
}

TEST_F(DatabasesTest, CreatingMakesTheCreatorItsAdministratorAndSwitchesToIt)
{
    const QString name = uniqueName("h22new");
    NewDatabaseDialog window(main.get());
    window.leDB->setText(name);
    // Stands ready for a password prompt; its count staying at 0 shows that the switch to the new
    // database asked for none.
    PasswordAnswer answer(QStringLiteral("never typed"));
    window.createDatabaseClicked();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Операция завершена")});
    ASSERT_TRUE(exists(QStringLiteral("CRM") + name));
    EXPECT_EQ(answer.shown, 0);
    // The connection carries the full name, while currentDataBase and the list carry the short
    // one.
    EXPECT_EQ(main->mainADOConnection.databaseName(), QStringLiteral("CRM") + name);
    EXPECT_EQ(currentDataBase, name);
    EXPECT_EQ(main->lcDB->currentText(), name);
    // The creator is there, with the same password and the administrators' role.
    const int id = mainScalar(QStringLiteral("select id_user from tUser where name = 'user'")).toInt();
    EXPECT_EQ(currentUserId, id);
    EXPECT_EQ(mainScalar(QStringLiteral("select CurrentCrmUser()")).toInt(), id);
    EXPECT_EQ(mainScalar(QStringLiteral("select count(*) from tUserRole where id_role = 1 and id_user = %1").arg(id)).toInt(), 1);
    {
        db::Connection check;
        check.open(testdb::adminParams(QStringLiteral("CRM") + name));
        db::Query q(check, QStringLiteral("exec spCheckUser :@id, :@pwd, :@res OUTPUT"));
        q.setParam(QStringLiteral("id"), id);
        q.setParam(QStringLiteral("pwd"), password);
        // Goes in as 0, so a 1 afterwards must have come from the procedure.
        q.setParam(QStringLiteral("res"), 0);
        q.execSQL();
        EXPECT_EQ(q.paramValue(QStringLiteral("res")).toInt(), 1);
    }
}

TEST_F(DatabasesTest, CreatingWaitsWhileTheTemplateIsInUse)
{
    const QString name = uniqueName("h22busy");
    auto holder = std::make_unique<db::Connection>();
    // PostgreSQL will not copy a template database while another session is connected to it; this
    // connection is that session.
    holder->open(testdb::adminParams(schema::SchemaInstaller::templateDatabase()));
    // The template is let go once the creation has met it in use: the
    // creation then waits for it rather than failing.
    std::thread release([&] {
        // The thread needs a connection of its own, as the main thread is inside
        // createDatabaseClicked meanwhile.
        db::Connection watcher;
        watcher.open(testdb::adminParams());
        // Only the inner %1 is replaced: a building name X gives CREATE DATABASE %X%. The check is
        // not fatal, so the holder is closed even if the statement is never seen; returning early
        // would keep the template in use.
        EXPECT_TRUE(testwait::statementSeen(
            watcher, QStringLiteral("CREATE DATABASE %%1%").arg(newdatabase::buildingName(QStringLiteral("CRM") + name))));
        holder->close();
    });
    NewDatabaseDialog window(main.get());
    window.leDB->setText(name);
    window.createDatabaseClicked();
    // The thread must be joined before it is destroyed, or std::thread ends the whole process.
    release.join();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Операция завершена")});
    EXPECT_TRUE(exists(QStringLiteral("CRM") + name));
    EXPECT_EQ(main->mainADOConnection.databaseName(), QStringLiteral("CRM") + name);
}

// A creation cut off before its end leaves a database under the name it is
// built under only, which no list shows; creating the name again asks to
// replace it: "No" leaves everything, "Yes" creates the database whole.
TEST_F(DatabasesTest, ACreationCutOffIsReplacedWhenAsked)
{
    const QString name = uniqueName("h22half");
    const QString building = newdatabase::buildingName(QStringLiteral("CRM") + name);
    // uniqueName registered only the final name, so the building name is added for the teardown in
    // case the replacement fails.
    created << building;
    // Stands in for the interrupted creation: a copy of the template exists under the building
    // name and nothing under the final one.
    schema::SchemaInstaller::copyDatabase(conn, building, schema::SchemaInstaller::templateDatabase());
    main->openDatabaseList();
    EXPECT_LT(main->lcDB->findText(name), 0);

    NewDatabaseDialog window(main.get());
    window.leDB->setText(name);
    const QString question = QStringLiteral("Осталась незавершенная база CRM%1 от прерванного создания. "
                                            "Удалить ее и создать базу заново?").arg(name);
    // The answers are used in order: Ok for the confirmation of the name, No for the question
    // about the leftover.
    dialogs.queueResult(Answer::Ok);
    dialogs.queueResult(Answer::No);
    window.createDatabaseClicked();
    ASSERT_EQ(dialogs.texts().size(), 2);
    EXPECT_EQ(dialogs.texts()[1], question);
    EXPECT_TRUE(exists(building));
    EXPECT_FALSE(exists(QStringLiteral("CRM") + name));

    dialogs.clear();
    dialogs.queueResult(Answer::Ok);
    dialogs.queueResult(Answer::Yes);
    window.createDatabaseClicked();
    EXPECT_EQ(dialogs.texts().value(1), question);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Операция завершена")});
    EXPECT_FALSE(exists(building));
    EXPECT_TRUE(exists(QStringLiteral("CRM") + name));
    EXPECT_EQ(main->mainADOConnection.databaseName(), QStringLiteral("CRM") + name);
}

TEST_F(DatabasesTest, DeletingRefusesTheMainAndTheCurrentDatabase)
{
    DeleteDatabaseDialog window(main.get());
    window.openDatabases();
    EXPECT_GE(window.lcDB->findText(baseB), 0);

    // The main database, however its name is written: refused before any question.
    window.lcDB->addItem(QStringLiteral("SYSTEMHOME"), QStringLiteral("CRMSYSTEMHOME"));
    // The entry just added by hand is the last one, with its full name as item data.
    window.lcDB->setCurrentIndex(window.lcDB->count() - 1);
    window.bbAppleClick();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Основную базу удалять запрещено")});

    dialogs.clear();
    window.lcDB->setCurrentIndex(window.lcDB->findText(baseName));
    window.bbAppleClick();
    // Unlike the main database, the current one is refused only after the question. The extra
    // parentheses keep the commas of the list from splitting the macro's arguments.
    EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("Вы уверены, что желаете удалить базу ") + baseName + '?',
                                            QStringLiteral("Эту базу вы используете в данный момент. Удаление запрещено.")}));
    EXPECT_TRUE(exists(dbName));
}

TEST_F(DatabasesTest, DeletingADatabaseInUseGivesTheMessageAndForcesNobodyOff)
{
    DeleteDatabaseDialog window(main.get());
    window.openDatabases();
    window.lcDB->setCurrentIndex(window.lcDB->findText(baseB));
    window.bbAppleClick();   // connB is connected to B
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Не могу удалить базу. Проверьте не в использовании ли она.")});
    EXPECT_TRUE(exists(dbB));
    EXPECT_EQ(scalarIn(connB, QStringLiteral("select 1")).toInt(), 1);   // still connected

    connB.close();
    dialogs.clear();
    // The entry is not chosen again: the click acts on the selection that outlived the refusal.
    window.bbAppleClick();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("База успешно удалена.")});
    EXPECT_FALSE(exists(dbB));
    // The main window's own list must lose the entry too, while its current database stays
    // selected.
    EXPECT_EQ(main->lcDB->currentText(), baseName);
    EXPECT_LT(main->lcDB->findText(baseB), 0);
}
