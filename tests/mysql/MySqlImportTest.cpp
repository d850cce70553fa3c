#include "tests/support/ServerFailures.h"
#include "tests/mysql/MySqlFixture.h"
#include "tests/support/Waits.h"

#include "platform/db/Query.h"
#include "shell/LoginCore.h"
#include "shell/Scramblers.h"

#include <QSignalSpy>

using Status = MySqlRunResult::Status;

namespace {

// The source of most cases: clients with an e-mail (the key link), a name,
// a column called `index`, a Unix time and a note; a cp1251 table, so that
// Cyrillic has to be converted on the way.
void makeClients(peers::MariaDbPeer& m)
{
    m.exec(QStringLiteral("CREATE TABLE shop.clients (id int primary key, email varchar(100), name varchar(100), "
                          "`index` varchar(20), born bigint, note text) DEFAULT CHARSET=cp1251"));
    m.exec(QStringLiteral("INSERT INTO shop.clients VALUES "
                          "(1, 'a@x', 'O''Brien', '5', 1300000000, 'first `quoted` ‘note’'),"
                          "(2, 'b@x', 'Иванов', '6', NULL, 'Привет'),"
                          "(3, 'a@x', 'O''Brien', '7', 1300000000, NULL)"));
}

const QStringList kClientsMapping{
    QStringLiteral("email>Contacts.email"), QStringLiteral("name>Contacts.name"), QStringLiteral("born>Contacts.born"),
    QStringLiteral("index>TestPage.amount"), QStringLiteral("name>TestPage.note"),
    QStringLiteral("note>HISTORYCONTACTS.Message")};

} // namespace

TEST_F(MySqlImportTest, ConnectsWithTheStoredSettingsAndFailsSilentlyOnAWrongPassword)
{
    EXPECT_TRUE(dm->connectMySql(conn));
    EXPECT_TRUE(dm->link().mysqlConnection.databases().contains(QStringLiteral("shop")));
    storeSettings(QStringLiteral("wrong"));
    EXPECT_FALSE(dm->connectMySql(conn));
    EXPECT_FALSE(dm->link().mysqlConnection.isOpen());
    conn.exec(QStringLiteral("delete from MySqlSettings"));
    EXPECT_FALSE(dm->connectMySql(conn));
    EXPECT_TRUE(messages.isEmpty());
}

// The settings are one row that every user reads: the passwords are not in
// it (they live in the desktop's secret store); ones an older version kept
// there scrambled are read once and leave it.
TEST_F(MySqlImportTest, SettingsKeepOneRowWithoutPasswords)
{
    storeSettings(QStringLiteral("secret"));
    storeSettings(QStringLiteral("secret"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from MySqlSettings")), 1);
    EXPECT_EQ(scalar(QStringLiteral("select TunnelerInfo || '|' || TunnelerInfoSsh from MySqlSettings")).toString(),
              QStringLiteral("|"));
    MySqlImportSettings s;
    ASSERT_TRUE(MySqlImportSettings::read(conn, s));
    EXPECT_EQ(s.serverPassword, QStringLiteral("secret"));
    db::Query old(conn, QStringLiteral("update MySqlSettings set TunnelerInfo = :@p, TunnelerInfoSsh = :@s"));
    old.bind(QStringLiteral("p"), shared::encodePassword(QStringLiteral("old secret")));
    old.bind(QStringLiteral("s"), shared::encodePassword(QStringLiteral("old ssh")));
    old.execSQL();
    ASSERT_TRUE(MySqlImportSettings::read(conn, s));
    EXPECT_EQ(s.serverPassword, QStringLiteral("old secret"));
    EXPECT_EQ(s.sshUserPassword, QStringLiteral("old ssh"));
    EXPECT_EQ(scalar(QStringLiteral("select TunnelerInfo || '|' || TunnelerInfoSsh from MySqlSettings")).toString(),
              QStringLiteral("|"));
    // Missing tables are made again, rows that are there stay.
    conn.exec(QStringLiteral("drop table MySqlKeyLink"));
    createMySqlTables(conn);
    createMySqlTables(conn);
    EXPECT_EQ(count(QStringLiteral("select count(*) from MySqlKeyLink")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from MySqlSettings")), 1);
}

// The main road: every row above an empty key, contacts found or created,
// values unchanged, page rows and history, the key and the stamp stored.
TEST_F(MySqlImportTest, FirstRunImportsEveryRowAndCreatesContactsOnce)
{
    makeClients(*maria);
    storeKey(QStringLiteral("clients"), QStringLiteral("id"), QVariant());
    storeMapping(QStringLiteral("clients"), kClientsMapping);
    storeLinks({QStringLiteral("email=email")});

    const MySqlRunResult r = runUnattended();
    ASSERT_EQ(r.status, Status::Imported) << r.message.toStdString();
    EXPECT_EQ(r.rows, 3);
    EXPECT_EQ(r.created, 2);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // Two rows with the same key: one contact, one "INSERT" notice, two page rows.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from MySqlHint where TypeInfo='INSERT'")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from MySqlHintJourn where id_user=1 and bitCheck=0")), 2);
    const int a = count(QStringLiteral("select id_contacts from Contacts where email='a@x'"));
    const int b = count(QStringLiteral("select id_contacts from Contacts where email='b@x'"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from testpage where id_contacts=%1").arg(a)), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from testpage where id_user=1")), 3);
    EXPECT_EQ(count(QStringLiteral("select sum(amount) from testpage")), 18);   // the column `index`

    // Values arrive unchanged: apostrophes, back quotes, typographic quotes, Cyrillic.
    EXPECT_EQ(scalar(QStringLiteral("select name from Contacts where id_contacts=%1").arg(a)).toString(), QStringLiteral("O'Brien"));
    EXPECT_EQ(scalar(QStringLiteral("select name from Contacts where id_contacts=%1").arg(b)).toString(), QStringLiteral("Иванов"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from HistoryContacts where Message='first `quoted` ‘note’'")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from HistoryContacts where Message='Привет' and id_contacts=%1").arg(b)), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from HistoryContacts where date is not null")), 3);

    // 1300000000 seconds after 1970 is a day in March 2011.
    EXPECT_EQ(scalar(QStringLiteral("select to_char(born, 'YYYY-MM-DD') from Contacts where id_contacts=%1").arg(a)).toString(),
              QStringLiteral("2011-03-13"));

    // "TempMySql" once, with its rights; the new contacts are in it.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tree where name='TempMySql'")), 1);
    const int folder = count(QStringLiteral("select id_tree from tree where name='TempMySql'"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from linksTreeContacts where id_tree=%1").arg(folder)), 2);
    EXPECT_GE(count(QStringLiteral("select count(*) from tTreeDen where id_tree=%1 and den=1").arg(folder)), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contact_Responsible where id_user=1")), 2);

    EXPECT_EQ(scalar(QStringLiteral("select CurValue from MySqlId")).toString(), QStringLiteral("3"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from MySqlCheck where DateOldCheck is not null")), 1);

    // The next rows reuse the folder and the contact; rows already taken stay out.
    maria->exec(QStringLiteral("INSERT INTO shop.clients VALUES (4, 'c@x', 'New', '1', NULL, 'x')"));
    const MySqlRunResult second = runUnattended();
    ASSERT_EQ(second.status, Status::Imported) << second.message.toStdString();
    EXPECT_EQ(second.rows, 1);
    // The row at the start key (taken by the first run) stays out, and the log counts it.
    EXPECT_EQ(second.atStartKey, 1);
    EXPECT_TRUE(keyLog().contains(QStringLiteral("Записей с ключом, равным начальному значению <3>, не перенесено: 1")));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tree where name='TempMySql'")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from testpage")), 4);
    EXPECT_EQ(runUnattended().status, Status::NothingToImport);
    EXPECT_EQ(count(QStringLiteral("select count(*) from testpage")), 4);
}

// Contacts that exist: filled fields stay (rewrite off), empty ones get the
// value; a row matching two contacts gives one notice; the key-link column is
// fetched though no target takes it.
TEST_F(MySqlImportTest, MatchedContactsKeepFilledFieldsAndGetOneNotice)
{
    maria->exec(QStringLiteral("CREATE TABLE shop.people (num int primary key, mail varchar(100), name varchar(100))"));
    maria->exec(QStringLiteral("INSERT INTO shop.people VALUES (1, 'a@x', 'New A'), (2, 'b@x', 'New B')"));
    insertContact({{QStringLiteral("email"), QStringLiteral("a@x")}, {QStringLiteral("name"), QStringLiteral("Keep")}});
    insertContact({{QStringLiteral("email"), QStringLiteral("a@x")}, {QStringLiteral("name"), QStringLiteral("Keep")}});
    const int b = insertContact({{QStringLiteral("email"), QStringLiteral("b@x")}, {QStringLiteral("name"), QString("")}});
    storeKey(QStringLiteral("people"), QStringLiteral("num"), QStringLiteral(""));
    storeMapping(QStringLiteral("people"), {QStringLiteral("name>Contacts.name")});
    storeLinks({QStringLiteral("mail=email")});

    const MySqlRunResult r = runUnattended();
    ASSERT_EQ(r.status, Status::Imported) << r.message.toStdString();
    EXPECT_EQ(r.created, 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts")), 3);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts where name='Keep'")), 2);
    EXPECT_EQ(scalar(QStringLiteral("select name from Contacts where id_contacts=%1").arg(b)).toString(), QStringLiteral("New B"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from MySqlHint where TypeInfo='UPDATE'")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from MySqlHintJourn")), 2);

    // With rewrite on, the imported values replace the stored ones.
    storeSettings(maria->password, true);
    storeKey(QStringLiteral("people"), QStringLiteral("num"), QStringLiteral("0"));
    ASSERT_EQ(runUnattended().status, Status::Imported);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts where name='New A'")), 1);
}

// The stored key decides what is fetched (a table of cases).
TEST_F(MySqlImportTest, StoredKeyCases)
{
    maria->exec(QStringLiteral("CREATE TABLE shop.t (k int primary key, code varchar(10), tk varchar(10))"));
    maria->exec(QStringLiteral("INSERT INTO shop.t VALUES (99, 'a', '9'), (100, 'b', '10')"));
    storeMapping(QStringLiteral("t"), {QStringLiteral("code>Contacts.email")});
    storeLinks({QStringLiteral("code=email")});
    struct Case {
        const char* key;
        QVariant stored;
        Status status;
        int contacts;
    } cases[] = {
        {"k", QStringLiteral("100"), Status::NothingToImport, 0},   // keys up to the stored one: nothing changes
        {"k", QStringLiteral("99"), Status::Imported, 1},
        // A text key that MySQL finds above the stored one, but whose value is lower: refused.
        {"tk", QStringLiteral("10"), Status::Refused, 1},
    };
    for (const Case& c : cases) {
        storeKey(QStringLiteral("t"), QLatin1String(c.key), c.stored);
        const MySqlRunResult r = runUnattended();
        EXPECT_EQ(r.status, c.status) << c.key << " " << c.stored.toString().toStdString();
        EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts")), c.contacts);
        EXPECT_EQ(scalar(QStringLiteral("select CurValue from MySqlId")).toString(),
                  c.status == Status::Imported ? QStringLiteral("100") : c.stored.toString());
    }
    const QStringList log = keyLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Отказано в переносе. Старый key больше нового. Новый = 9 старый = 10")))
        << log.join('\n').toStdString();
}

// Values a column refuses (no number, too long): their rows are named with
// the key, the column and the value in the results and the log and stay out;
// every other row is written and the key moves on, so the run is not blocked.
TEST_F(MySqlImportTest, RefusedValuesAreNamedAndTheOtherRowsWritten)
{
    makeClients(*maria);
    const QString longName = QString(260, QLatin1Char('n'));
    maria->exec(QStringLiteral("ALTER TABLE shop.clients MODIFY name varchar(300)"));
    maria->exec(QStringLiteral("UPDATE shop.clients SET `index`='12abc' WHERE id=2"));
    maria->exec(QStringLiteral("INSERT INTO shop.clients VALUES (4, 'c@x', '%1', '1', NULL, 'long')").arg(longName));
    storeKey(QStringLiteral("clients"), QStringLiteral("id"), QStringLiteral("0"));
    storeMapping(QStringLiteral("clients"), kClientsMapping);
    storeLinks({QStringLiteral("email=email")});

    const MySqlRunResult r = runUnattended();
    ASSERT_EQ(r.status, Status::Imported) << r.message.toStdString();
    EXPECT_EQ(r.rows, 4);
    EXPECT_EQ(r.skipped, 2);
    // In the order of the mapping: the name is too long for Contacts.name and TestPage.note.
    ASSERT_EQ(r.failures.size(), 3) << r.failures.join('\n').toStdString();
    const QString name60 = longName.left(60);
    EXPECT_EQ(r.failures[0], QStringLiteral("Запись id = 4: значение \"%1\" не записано в поле Contacts.name "
                                            "(значение длиннее, чем вмещает поле).").arg(name60));
    EXPECT_TRUE(r.failures[1].startsWith(QStringLiteral("Запись id = 2: значение \"12abc\" не записано в поле TestPage.amount ")))
        << r.failures[1].toStdString();
    EXPECT_EQ(r.failures[2], QStringLiteral("Запись id = 4: значение \"%1\" не записано в поле TestPage.note "
                                            "(значение длиннее, чем вмещает поле).").arg(name60));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Не перенесено записей: 2"))) << messages[0].toStdString();
    const QStringList log = keyLog();
    for (const QString& failure : r.failures)
        EXPECT_TRUE(log.contains(failure)) << failure.toStdString();

    // The other rows are written; the refused ones nowhere.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from testpage")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from HistoryContacts")), 2);
    EXPECT_EQ(scalar(QStringLiteral("select CurValue from MySqlId")).toString(), QStringLiteral("4"));
    EXPECT_EQ(runUnattended().status, Status::NothingToImport);
}

// Keys match as user texts compare: letter case and trailing blanks aside.
TEST_F(MySqlImportTest, KeysMatchWithoutCaseAndTrailingBlanks)
{
    maria->exec(QStringLiteral("CREATE TABLE shop.people (num int primary key, mail varchar(100), name varchar(100))"));
    maria->exec(QStringLiteral("INSERT INTO shop.people VALUES (1, 'Ivan@Mail.ru', 'A'), (2, 'IVAN@MAIL.RU  ', 'B'), "
                               "(3, 'New@X', 'C'), (4, 'new@x ', 'D'), (5, ' new@x', 'E')"));
    const int ivan = insertContact({{QStringLiteral("email"), QStringLiteral("ivan@mail.ru")}});
    storeKey(QStringLiteral("people"), QStringLiteral("num"), QStringLiteral("0"));
    storeMapping(QStringLiteral("people"), {QStringLiteral("name>Contacts.name")});
    storeLinks({QStringLiteral("mail=email")});

    const MySqlRunResult r = runUnattended();
    ASSERT_EQ(r.status, Status::Imported) << r.message.toStdString();
    EXPECT_EQ(r.matched, 1);
    EXPECT_EQ(r.created, 2);   // "new@x" in two spellings once, " new@x" (a leading blank) once
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts")), 3);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts where tarvix_text_key(email) = 'ivan@mail.ru'")), 1);
    EXPECT_EQ(scalar(QStringLiteral("select name from Contacts where id_contacts=%1").arg(ivan)).toString(), QStringLiteral("B"));
}

TEST_F(MySqlImportTest, WithoutKeyLinksNothingIsWritten)
{
    makeClients(*maria);
    storeKey(QStringLiteral("clients"), QStringLiteral("id"), QStringLiteral("0"));
    storeMapping(QStringLiteral("clients"), kClientsMapping);
    storeLinks({});
    const MySqlRunResult r = runUnattended();
    EXPECT_EQ(r.status, Status::NoKeyLinks);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from testpage")), 0);
    EXPECT_EQ(scalar(QStringLiteral("select CurValue from MySqlId")).toString(), QStringLiteral("0"));
}

// Another client's run holds the database: this one is told it is busy.
TEST_F(MySqlImportTest, SecondRunAtOnceIsToldItIsBusy)
{
    makeClients(*maria);
    storeKey(QStringLiteral("clients"), QStringLiteral("id"), QStringLiteral("0"));
    storeMapping(QStringLiteral("clients"), kClientsMapping);
    storeLinks({QStringLiteral("email=email")});

    // The other client: a run that holds the lock while it waits for the question.
    db::Connection other;
    other.open(params);
    MySqlImportEngine otherDm;
    MySqlRunOptions o = options(MySqlRunOptions::Mode::Wizard);
    o.settings.serverPort = QString::number(maria->port);
    o.settings.login = maria->user;
    o.settings.serverPassword = maria->password;
    o.database = QStringLiteral("shop");
    o.table = QStringLiteral("clients");
    o.keyColumn = QStringLiteral("id");
    MySqlRunResult mine;
    o.confirmCreate = [&](int total, int unlinked) {
        EXPECT_EQ(total, 3);
        EXPECT_EQ(unlinked, 3);
        mine = runUnattended();   // meanwhile, this client's unattended run
        return true;
    };
    ASSERT_EQ(otherDm.link().open(o.settings, nullptr, false), MySqlConnectStatus::Ok);
    const MySqlRunResult theirs = otherDm.importNewRecords(other, o);
    EXPECT_EQ(mine.status, Status::Busy);
    EXPECT_TRUE(messages.isEmpty());   // the unattended run stays silent
    EXPECT_EQ(theirs.status, Status::Imported) << theirs.message.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts")), 2);

    // The wizard is told.
    db::Query(other, QStringLiteral("select pg_advisory_lock(%1, %2)").arg(MySqlImportEngine::lockClass).arg(MySqlImportEngine::lockId)).open();
    EXPECT_EQ(runWizard(o).status, Status::Busy);
    EXPECT_EQ(messages, QStringList{MySqlImportEngine::busyText()});
}

// The unattended run off the GUI thread: its signals and the key log in order.
TEST_F(MySqlImportTest, UnattendedRunLogsItsEventsInOrder)
{
    makeClients(*maria);
    storeKey(QStringLiteral("clients"), QStringLiteral("id"), QStringLiteral(""));
    storeMapping(QStringLiteral("clients"), kClientsMapping);
    storeLinks({QStringLiteral("email=email")});
    QSignalSpy finished(dm.get(), &MySqlImportEngine::finished);
    QSignalSpy progress(dm.get(), &MySqlImportEngine::progress);
    ASSERT_TRUE(dm->start(options(MySqlRunOptions::Mode::Unattended)));
    EXPECT_FALSE(dm->start(options(MySqlRunOptions::Mode::Unattended)));
    ASSERT_TRUE(finished.wait(testwait::hungMs));
    const auto r = finished.at(0).at(0).value<MySqlRunResult>();
    EXPECT_EQ(r.status, Status::Imported) << r.message.toStdString();
    EXPECT_FALSE(progress.isEmpty());
    const QStringList log = keyLog();
    const QStringList starts{QStringLiteral("Перенос данных из MySql-сервера "), QStringLiteral("Проверяем коннект "),
                             QStringLiteral("Получили новый ключ для переноса = 3 старый = 0"),
                             QStringLiteral("Вошли в процедуру UpdateContacts "),
                             QStringLiteral("Заносим последнюю перенесенную запись <3>")};
    ASSERT_EQ(log.size(), starts.size()) << log.join('\n').toStdString();
    for (int i = 0; i < starts.size(); ++i)
        EXPECT_TRUE(log[i].startsWith(starts[i])) << log[i].toStdString();
    // The transfer table went with the run's connection; the tunnel was never made.
    EXPECT_FALSE(dm->link().hasTunnel());

    // A failed connection is logged.
    storeSettings(QStringLiteral("wrong"));
    finished.clear();
    ASSERT_TRUE(dm->start(options(MySqlRunOptions::Mode::Unattended)));
    ASSERT_TRUE(finished.wait(testwait::hungMs));
    EXPECT_EQ(finished.at(0).at(0).value<MySqlRunResult>().status, Status::NoConnection);
    EXPECT_EQ(keyLog().last(), QStringLiteral("Процедура MySqlConnect=false, нет соединения"));
}

// The wizard's run: the checked columns, the question, the key row made.
TEST_F(MySqlImportTest, WizardRunAsksBeforeCreatingContacts)
{
    makeClients(*maria);
    storeMapping(QStringLiteral("clients"), kClientsMapping);
    storeLinks({QStringLiteral("email=email")});
    conn.exec(QStringLiteral("delete from MySqlId"));
    MySqlRunOptions o = options(MySqlRunOptions::Mode::Wizard);
    o.settings.serverPort = QString::number(maria->port);
    o.settings.login = maria->user;
    o.settings.serverPassword = maria->password;
    o.database = QStringLiteral("shop");
    o.table = QStringLiteral("clients");
    o.keyColumn = QStringLiteral("id");
    o.startValue = QStringLiteral("1");
    o.columns = QStringList{QStringLiteral("name"), QStringLiteral("index"), QStringLiteral("born"), QStringLiteral("note")};
    QList<QPair<int, int>> asked;
    bool answer = false;
    o.confirmCreate = [&](int total, int unlinked) {
        asked.append({total, unlinked});
        return answer;
    };
    QSignalSpy steps(dm.get(), &MySqlImportEngine::stepFinished);
    EXPECT_EQ(runWizard(o).status, Status::Cancelled);
    EXPECT_EQ(asked, (QList<QPair<int, int>>{{2, 2}}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from MySqlId")), 0);

    answer = true;
    const MySqlRunResult r = runWizard(o);
    ASSERT_EQ(r.status, Status::Imported) << r.message.toStdString();
    EXPECT_EQ(r.newKey, QStringLiteral("3"));
    EXPECT_EQ(scalar(QStringLiteral("select CurValue from MySqlId where ColumnName='id' and TableName='clients'")).toString(),
              QStringLiteral("3"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contact_Responsible")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from testpage")), 2);
    EXPECT_TRUE(keyLog().last().startsWith(QStringLiteral("Кон.пров.рук.Внесли нов.ключ для перен.CurValue=3")));
    EXPECT_GE(steps.size(), 4);

    o.startValue = QStringLiteral("3");
    EXPECT_EQ(runWizard(o).status, Status::NothingToImport);
    EXPECT_EQ(messages.last(), QStringLiteral("Нет данных для импорта."));
}

// The run needs no more than an ordinary user's rights (the tests above run
// as the cluster's superuser): an ordinary login signed in as a colleague
// outside the administrators' role who holds the import's menu items and
// sees the root folder and every field.
TEST_F(MySqlImportTest, AnOrdinaryUserRunsTheImport)
{
    makeClients(*maria);
    storeKey(QStringLiteral("clients"), QStringLiteral("id"), QStringLiteral("0"));
    storeMapping(QStringLiteral("clients"), kClientsMapping);
    storeLinks({QStringLiteral("email=email")});
    conn.exec(QStringLiteral("grant select, insert on testpage to tarvix_user"));
    const int colleague = addUser(QStringLiteral("Импорт"), {5});
    conn.exec(QStringLiteral("insert into tMenuRole (id_menu, id_role) values (146, 5), (149, 5);"
                             "insert into tTreeDen (id_tree, id_role, Den, ReadOnly) values (1, 5, 1, 0);"
                             "insert into tColumnRole (id_role, id_column, OnlyRead, ControlExit, StopExit) "
                             "select 5, id, 0, 0, 0 from Field_Name;"
                             "update MySqlHintUser set id_user = %1; update MySqlCheck set id_user = %1").arg(colleague));
    const QString login = makeLogin(QStringLiteral("tx_mysql")).name();
    {
        db::ConnectParams p = params;
        p.user = login;
        p.password = QStringLiteral("pw");
        db::Connection user;
        user.open(p);
        // Logged in as the CRM user, as the login dialog does.
        ASSERT_TRUE(testdb::signInCrmUser(user, colleague, QString()));
        // ... whose session the import's own connection joins.
        login::carryCrmSession(user);
        ASSERT_TRUE(dm->connectMySql(user));
        MySqlRunOptions o = options(MySqlRunOptions::Mode::Unattended);
        o.pg = p;
        o.userId = colleague;
        o.userName = QStringLiteral("Импорт");
        const MySqlRunResult r = dm->importNewRecords(user, o);
        EXPECT_EQ(r.status, Status::Imported) << r.message.toStdString();
        EXPECT_TRUE(keyLog().contains(QStringLiteral("Заносим последнюю перенесенную запись <3>")));
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts")), 2);
    // Each contact it made has its creation row in the change journal, by him.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Shadowing_Contacts s join Contacts c on c.id_contacts = s.id_contacts "
                                   "where s.NewValue = 'CREATE CONTACT' and s.Field = 'id_contacts' and s.\"user\" = %1")
                        .arg(colleague)),
              2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from testpage")), 3);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tTreeDen t join tree f on f.id_tree=t.id_tree where f.name='TempMySql'")), 1);
}

// Each kind of source value reaches a column of its kind unchanged.
TEST_F(MySqlImportTest, ValueKindsArriveUnchanged)
{
    maria->exec(QStringLiteral("CREATE TABLE shop.k (id int primary key, mail varchar(20), dbl double, dec2 decimal(10,2), "
                               "dt datetime, zd datetime, tm time, bt bit(1), big bigint unsigned, tx longtext)"));
    maria->exec(QStringLiteral("SET SESSION sql_mode=''"));
    maria->exec(QStringLiteral("INSERT INTO shop.k VALUES (1, 'a@x', 1.5, 12345.67, '2020-05-06 07:08:09', "
                               "'0000-00-00 00:00:00', '10:20:30', b'1', 9007199254740993, REPEAT('Ж', 3000))"));
    conn.exec(QStringLiteral("create table kinds (id integer generated by default as identity primary key, id_contacts integer, "
                             "id_user integer, d double precision, n numeric(19,4), ts timestamp, z timestamp, t timestamp, "
                             "b smallint, big bigint, tx text)"));
    storeKey(QStringLiteral("k"), QStringLiteral("id"), QStringLiteral("0"));
    storeMapping(QStringLiteral("k"), {QStringLiteral("dbl>kinds.d"), QStringLiteral("dec2>kinds.n"), QStringLiteral("dt>kinds.ts"),
                                       QStringLiteral("zd>kinds.z"), QStringLiteral("tm>kinds.t"), QStringLiteral("bt>kinds.b"),
                                       QStringLiteral("big>kinds.big"), QStringLiteral("tx>kinds.tx")});
    storeLinks({QStringLiteral("mail=email")});
    const MySqlRunResult r = runUnattended();
    ASSERT_EQ(r.status, Status::Imported) << r.message.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select d::text || '|' || n::text || '|' || ts::text || '|' || coalesce(z::text, 'null') "
                                    "|| '|' || t::text || '|' || b::text || '|' || big::text || '|' || length(tx) from kinds"))
                  .toString(),
              QStringLiteral("1.5|12345.6700|2020-05-06 07:08:09|null|1899-12-30 10:20:30|1|9007199254740993|3000"));
}

// Odd values a real MariaDB holds: each value its target refuses (too large,
// an impossible date, a time beyond a day) names the row's key, the column
// and the value, and every other row arrives exactly: a DECIMAL(30,10) that
// fits to the last digit, bytes of a BLOB, latin1 text, a zero date as none.
TEST_F(MySqlImportTest, OddSourceValuesAreNamedOrArriveExactly)
{
    maria->exec(QStringLiteral("SET SESSION sql_mode='ALLOW_INVALID_DATES'"));
    maria->exec(QStringLiteral("CREATE TABLE shop.odd (id int primary key, mail varchar(20), big decimal(30,10), "
                               "raw blob, lat varchar(20) CHARACTER SET latin1, d date, tm time)"));
    maria->exec(QStringLiteral(
        "INSERT INTO shop.odd VALUES "
        "(1, 'a@x', 123456789012345.1234000000, x'00FF10', 'Café', '2021-02-28', '10:00:00'),"
        "(2, 'b@x', 12345678901234567890.1234567890, x'41', 'x', '2021-03-01', '11:00:00'),"
        "(3, 'c@x', 1.5, x'', 'y', '2021-02-30', '12:00:00'),"
        "(4, 'd@x', 2.5, NULL, 'z', '0000-00-00', '30:00:00'),"
        "(5, 'e@x', -0.0001, x'FFFE0000', 'w', NULL, NULL)"));
    conn.exec(QStringLiteral("create table odd (id integer generated by default as identity primary key, id_contacts integer, "
                             "id_user integer, n numeric(19,4), b bytea, l varchar(20), d timestamp, t timestamp)"));
    storeKey(QStringLiteral("odd"), QStringLiteral("id"), QStringLiteral("0"));
    storeMapping(QStringLiteral("odd"), {QStringLiteral("big>odd.n"), QStringLiteral("raw>odd.b"), QStringLiteral("lat>odd.l"),
                                         QStringLiteral("d>odd.d"), QStringLiteral("tm>odd.t")});
    storeLinks({QStringLiteral("mail=email")});

    const MySqlRunResult r = runUnattended();
    ASSERT_EQ(r.status, Status::Imported) << r.message.toStdString();
    EXPECT_EQ(r.rows, 5);
    EXPECT_EQ(r.skipped, 3);
    const QStringList expected{
        QStringLiteral("Запись id = 3: значение \"2021-02-30\" не записано в поле odd.d (такой даты нет)."),
        QStringLiteral("Запись id = 4: значение \"30:00:00\" не записано в поле odd.t (время вне суток)."),
        QStringLiteral("Запись id = 2: значение \"12345678901234567890.1234567890\" не записано в поле odd.n "
                       "(число вне пределов поля).")};
    EXPECT_EQ(r.failures, expected);
    const QStringList log = keyLog();
    for (const QString& failure : expected)
        EXPECT_TRUE(log.contains(failure)) << failure.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select CurValue from MySqlId")).toString(), QStringLiteral("5"));

    db::Query rows(conn, QStringLiteral("select o.n::text as n, encode(o.b, 'hex') as b, o.l, o.d::text as d, o.t::text as t "
                                        "from odd o join Contacts c on c.id_contacts = o.id_contacts order by c.email"));
    rows.open();
    QStringList got;
    for (rows.first(); !rows.eof(); rows.next())
        got << QStringList{rows.valueOrNull(QStringLiteral("n")).toString(), rows.valueOrNull(QStringLiteral("b")).toString(),
                           rows.valueOrNull(QStringLiteral("l")).toString(), rows.valueOrNull(QStringLiteral("d")).toString(),
                           rows.valueOrNull(QStringLiteral("t")).toString()}
                   .join(QLatin1Char('|'));
    EXPECT_EQ(got, (QStringList{QStringLiteral("123456789012345.1234|00ff10|Café|2021-02-28 00:00:00|1899-12-30 10:00:00"),
                                QStringLiteral("-0.0001|fffe0000|w||")}));
}

// A statement the server refuses reaches the user in Russian; the server's
// own words go to the import's log.
TEST_F(MySqlImportTest, ServerErrorsReachTheUserInRussian)
{
    makeClients(*maria);
    storeKey(QStringLiteral("clients"), QStringLiteral("id"), QStringLiteral("0"));
    storeMapping(QStringLiteral("clients"), {QStringLiteral("nosuch>Contacts.name")});
    storeLinks({QStringLiteral("email=email")});
    const MySqlRunResult r = runUnattended();
    EXPECT_EQ(r.status, Status::Failed);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("В таблице MySQL нет такого поля."))) << messages[0].toStdString();
    EXPECT_FALSE(messages[0].contains(QStringLiteral("Unknown column")));
    bool logged = false;
    for (const QString& line : keyLog())
        logged = logged || (line.contains(QStringLiteral("1054")) && line.contains(QStringLiteral("Unknown column")));
    EXPECT_TRUE(logged) << keyLog().join('\n').toStdString();
}

// The source is read row by row as it is copied: a table larger than one
// read of the client library's buffers arrives whole and in order.
TEST_F(MySqlImportTest, ALargeSourceIsReadInBatchesAndArrivesWhole)
{
    maria->exec(QStringLiteral("CREATE TABLE shop.many (id int primary key, mail varchar(20), note varchar(300))"));
    maria->exec(QStringLiteral("INSERT INTO shop.many SELECT seq, concat('m', seq, '@x'), repeat('ж', 300) "
                               "FROM shop.seq_1_to_20000"));
    conn.exec(QStringLiteral("create table many (id integer generated by default as identity primary key, id_contacts integer, "
                             "id_user integer, note text)"));
    storeKey(QStringLiteral("many"), QStringLiteral("id"), QStringLiteral("0"));
    storeMapping(QStringLiteral("many"), {QStringLiteral("note>many.note")});
    storeLinks({QStringLiteral("mail=email")});
    const MySqlRunResult r = runUnattended();
    ASSERT_EQ(r.status, Status::Imported) << r.message.toStdString();
    EXPECT_EQ(r.rows, 20000);
    EXPECT_EQ(count(QStringLiteral("select count(*) from many where length(note) = 300")), 20000);
    EXPECT_EQ(count(QStringLiteral("select count(distinct id_contacts) from many")), 20000);
}

// MariaDB stops while the import waits for the next rows of its read (the
// first progress step, with most rows still on the server): the user is told
// in Russian, nothing is written, the stored key stays where it was; a rerun
// once the server is back with the same rows imports every row once.
TEST_F(MySqlImportTest, AServerStoppedMidReadLeavesNothingAndARerunCompletes)
{
    // 20,000 rows of 2 kB: far more than the connection's buffers hold, so
    // the read cannot have them all when the server goes.
    const auto fill = [](peers::MariaDbPeer& m) {
        m.exec(QStringLiteral("CREATE TABLE shop.many (id int primary key, mail varchar(20), note text)"));
        m.exec(QStringLiteral("INSERT INTO shop.many SELECT seq, concat('m', seq, '@x'), repeat('ж', 1000) "
                              "FROM shop.seq_1_to_20000"));
    };
    fill(*maria);
    conn.exec(QStringLiteral("create table many (id integer generated by default as identity primary key, id_contacts integer, "
                             "id_user integer, note text)"));
    storeKey(QStringLiteral("many"), QStringLiteral("id"), QStringLiteral("0"));
    storeMapping(QStringLiteral("many"), {QStringLiteral("note>many.note")});
    storeLinks({QStringLiteral("mail=email")});
    int stoppedAt = 0;
    const QMetaObject::Connection stopping =
        QObject::connect(dm.get(), &MySqlImportEngine::progress, [&](int done, int total, const QString&) {
            if (!stoppedAt && done < total) {
                stoppedAt = done;
                maria->stop();
            }
        });
    const MySqlRunResult broken = runUnattended();
    QObject::disconnect(stopping);
    ASSERT_GT(stoppedAt, 0);
    EXPECT_EQ(broken.status, Status::Failed);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Чтение строк из MySQL прервано; ничего не перенесено."))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("Соединение с сервером MySQL прервано."))) << messages[0].toStdString();
    EXPECT_FALSE(messages[0].contains(QStringLiteral("Lost connection"))) << messages[0].toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from many")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts")), 0);
    EXPECT_EQ(scalar(QStringLiteral("select CurValue from MySqlId")).toString(), QStringLiteral("0"));

    // The server back, with the same rows.
    delete maria;
    maria = peers::MariaDbPeer::start(&whyNot).release();
    ASSERT_TRUE(maria) << whyNot.toStdString();
    maria->recreateDatabase(QStringLiteral("shop"));
    fill(*maria);
    storeSettings(maria->password);
    messages.clear();
    const MySqlRunResult r = runUnattended();
    ASSERT_EQ(r.status, Status::Imported) << r.message.toStdString() << messages.join('\n').toStdString();
    EXPECT_EQ(r.rows, 20000);
    EXPECT_EQ(count(QStringLiteral("select count(*) from many where length(note) = 1000")), 20000);
    EXPECT_EQ(count(QStringLiteral("select count(distinct id_contacts) from many")), 20000);
    EXPECT_EQ(scalar(QStringLiteral("select CurValue from MySqlId")).toString(), QStringLiteral("20000"));
}

// The server fails the run while it waits to write the page rows (the
// contacts already made in its transaction): its connection is ended, or its
// wait for the table another session holds runs out. The user is told in
// Russian what happened and that nothing was kept; no row is counted as
// refused, the stored key stays, and the next run brings every row once.
TEST_F(MySqlImportTest, AServerFailureMidRunKeepsNothingAndTheNextRunBringsEveryRow)
{
    makeClients(*maria);
    storeKey(QStringLiteral("clients"), QStringLiteral("id"), QStringLiteral("0"));
    storeMapping(QStringLiteral("clients"), kClientsMapping);
    storeLinks({QStringLiteral("email=email")});
    for (const auto& c : serverfailure::cases()) {
        SCOPED_TRACE(c.why.toStdString());
        messages.clear();
        if (c.kind == serverfailure::Kind::LockWaitRunsOut)
            serverfailure::shortLockWaits(conn, dbName, true);
        db::Connection blocker;
        blocker.open(params);
        const int blockerPid =
            db::Query(blocker, QStringLiteral("select pg_backend_pid() as p")).run().fieldByName(QStringLiteral("p")).toInt();
        blocker.exec(QStringLiteral("BEGIN"));
        blocker.exec(QStringLiteral("LOCK TABLE testpage IN SHARE MODE"));

        QSignalSpy finished(dm.get(), &MySqlImportEngine::finished);
        ASSERT_TRUE(dm->start(options(MySqlRunOptions::Mode::Unattended)));
        if (c.kind == serverfailure::Kind::ConnectionEnded) {
            db::Connection watcher;
            watcher.open(params);
            int pid = 0;
            ASSERT_TRUE(testwait::until([&] {
                db::Query q(watcher, QStringLiteral("select coalesce(max(pid), 0) as pid from pg_stat_activity where datname = :@d "
                                                    "and application_name = 'Tarvix CRM (MySQL import)'"));
                q.setParam(QStringLiteral("d"), dbName);
                pid = q.run().fieldByName(QStringLiteral("pid")).toInt();
                return pid != 0 || !finished.isEmpty();
            }));
            ASSERT_TRUE(testwait::waitsForLock(watcher, pid, blockerPid, [&] { return !finished.isEmpty(); }));
            // The ended session has let go of the import's lock.
            ASSERT_TRUE(serverfailure::endSession(watcher, pid));
        }
        ASSERT_TRUE(!finished.isEmpty() || finished.wait(testwait::hungMs));
        blocker.exec(QStringLiteral("ROLLBACK"));
        if (c.kind == serverfailure::Kind::LockWaitRunsOut)
            serverfailure::shortLockWaits(conn, dbName, false);
        const auto r = finished.at(0).at(0).value<MySqlRunResult>();
        EXPECT_EQ(r.status, Status::Failed);
        EXPECT_EQ(r.skipped, 0);
        EXPECT_TRUE(r.failures.isEmpty()) << r.failures.join('\n').toStdString();
        EXPECT_EQ(messages, QStringList{c.why + QStringLiteral(". Импорт из MySQL не закончен: ничего не перенесено, начальное "
                                                              "значение ключа не изменилось. Следующий запуск импорта "
                                                              "перенесёт все эти записи.")});
        EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts")), 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from testpage")), 0);
        EXPECT_EQ(scalar(QStringLiteral("select CurValue from MySqlId")).toString(), QStringLiteral("0"));
    }
    messages.clear();
    const MySqlRunResult r = runUnattended();
    ASSERT_EQ(r.status, Status::Imported) << r.message.toStdString();
    EXPECT_EQ(r.rows, 3);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Contacts")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from testpage")), 3);
    EXPECT_EQ(count(QStringLiteral("select count(*) from HistoryContacts where date is not null")), 3);
    EXPECT_EQ(scalar(QStringLiteral("select CurValue from MySqlId")).toString(), QStringLiteral("3"));
}
