// Copying the company database in use to a new database of a second server.
#include "admin/AdminWindows.h"
#include "admin/MoveDatabaseWindow.h"
#include "admin/NewDatabase.h"
#include "platform/db/Query.h"
#include "platform/db/DbError.h"
#include "platform/registry/Registry.h"
#include "shell/LoginCore.h"
#include "shell/Crypt32.h"
#include "tests/admin/AdminFixture.h"
#include "tests/movedb/SecondCluster.h"
#include "tests/support/SecretProbe.h"
#include "tests/support/Waits.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

const char* const kCopierApp = "Tarvix CRM (database copy)";

QStringList rows(db::Connection& c, const QString& sql)
{
    db::Query q(c, sql);
    q.open();
    QStringList out;
    for (; !q.eof(); q.next()) {
        QStringList cells;
        for (const QString& f : q.fieldNames())
            cells << q.fieldByName(f).toString();
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// Every table with a digest of its rows; the routines with their texts; the
// triggers with their definitions.
QStringList tablesWithRows(db::Connection& c)
{
    QStringList out;
    for (const QString& t : rows(c, "select relname from pg_class where relnamespace = 'public'::regnamespace "
                                    "and relkind = 'r' order by 1"))
        out << t + ": " + rows(c, QStringLiteral("select count(*), md5(coalesce(string_agg(md5(x::text), ',' order by "
                                                 "md5(x::text)), '')) from %1 x").arg(db::Connection::quoteIdent(t)))
                              .join(QString());
    return out;
}

const char* const kRoutines =
    "select p.proname, md5(pg_get_functiondef(p.oid)) from pg_proc p where p.pronamespace = 'public'::regnamespace "
    "and p.prokind in ('f','p') and not exists (select 1 from pg_depend d where d.classid = 'pg_proc'::regclass "
    "and d.objid = p.oid and d.deptype = 'e') order by 1, 2";
const char* const kIndexes =
    "select indexdef from pg_indexes where schemaname = 'public' order by 1";
const char* const kTriggers =
    "select pg_get_triggerdef(t.oid) from pg_trigger t where not t.tgisinternal order by 1";

} // namespace

class MoveDBTest : public AdminTest {
protected:
    // A target that did not start fails each test with the reason (an
    // exception here would only mark the tests skipped).
    static void SetUpTestSuite()
    {
        try {
            target = std::make_unique<SecondCluster>();
        } catch (const std::exception& e) {
            targetError = e.what();
        }
    }
    static void TearDownTestSuite() { target.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(target) << targetError;
        AdminTest::SetUp();
        installAdminWindows();
        target->exec("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tx_mover') THEN "
                     "CREATE ROLE tx_mover LOGIN CREATEDB PASSWORD 'it''s secret'; END IF; END $$");
    }
    void TearDown() override
    {
        delete MoveDatabaseWindow::instance();
        AdminTest::TearDown();
    }

    MoveDatabaseWindow* window()
    {
        if (!MoveDatabaseWindow::instance())
            MainWindow::instance()->openRegisteredWindow("MoveDatabaseWindow");
        return MoveDatabaseWindow::instance();
    }
    template <class T>
    T* child(const char* name) { return window()->findChild<T*>(QString::fromLatin1(name)); }

    // Fills the window: a name, the server box, and a role with its password
    // (empty role: the operating-system user).
    void fill(const QString& name, const QString& server, const QString& role = {}, const QString& password = {})
    {
        child<QLineEdit>("edName")->setText(name);
        child<QLineEdit>("edServer")->setText(server);
        child<QRadioButton>(role.isEmpty() ? "rbMix" : "rbNamePassword")->setChecked(true);
        child<QLineEdit>("edNameUser")->setText(role);
        child<QLineEdit>("edPwdUser")->setText(password);
    }
    bool copyEnds(int ms = 240000)
    {
        return QTest::qWaitFor([this] { return !window()->transferRunning(); }, ms);
    }
    QStringList log()
    {
        QStringList out;
        auto* list = child<QListWidget>("lbItog");
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    // The copy waits for the source table `blocker` holds, as the source
    // server reports it (not a passing wait for another lock).
    bool copyWaitsFor(const db::Connection& blocker)
    {
        db::Connection watcher;
        watcher.open(params);
        return QTest::qWaitFor([&] {
            db::Query q(watcher, "select count(*) as n from pg_stat_activity a where application_name = :@a "
                                 "and datname = current_database() and :@held = any(pg_blocking_pids(a.pid))");
            q.setParam("a", QString::fromLatin1(kCopierApp));
            q.setParam("held", blocker.serverPid());
            return q.run().fieldByName("n").toInt() > 0;
        }, testwait::hungMs);
    }
    db::ConnectParams targetParams(const QString& database) { return target->adminParams(database); }
    // The copy has no session left on `server`: a closed connection's server
    // process leaves a moment after the client has let it go.
    bool copierSessionsGone(const db::ConnectParams& server)
    {
        db::Connection c;
        c.open(server);
        db::Query q(c, "select count(*) as n from pg_stat_activity where application_name = :@a");
        q.setParam("a", QString::fromLatin1(kCopierApp));
        return testwait::until([&] { return q.run().fieldByName("n").toInt() == 0; });
    }

    static std::unique_ptr<SecondCluster> target;
    static std::string targetError;
};

std::unique_ptr<SecondCluster> MoveDBTest::target;
std::string MoveDBTest::targetError;

// The whole database arrives: every table's rows (contacts with a
// numeric(18,4) field, a page of pictures and 1 MB texts), the routines - one
// whose text holds ":" - and the triggers, which still journal; identities go
// on after the source's; the indexes are there. The login is the
// operating-system user.
TEST_F(MoveDBTest, CopiesTablesRowsRoutinesAndTriggers)
{
    conn.exec("alter table contacts add column tx_amount numeric(18,4), add column tx_note text");
    conn.exec("insert into contacts (tx_amount, tx_note) select g / 7.0, 'заметка ' || g from generate_series(1, 400) g");
    conn.exec("delete from contacts where id_contacts = (select max(id_contacts) from contacts)");
    conn.exec("create table pageforcont901 (id integer generated by default as identity primary key, "
              "id_contacts integer, id_user integer, \"1\" bytea, \"2\" text)");
    conn.exec("insert into pagename (name, namerus) values ('PageForCont901', 'Файлы')");
    conn.exec("insert into pagefield (pagename, field, fieldrus, stringtype) values "
              "('PageForCont901', '1', 'Картинка', 'image'), ('PageForCont901', '2', 'Текст', 'text')");
    conn.exec("insert into pageforcont901 (id_contacts, id_user, \"1\", \"2\") select g, 1, "
              "decode(repeat(md5(g::text), 65536), 'hex'), repeat('абвгд', 210000) from generate_series(1, 4) g");
    conn.exec("create index tx_contacts_amount on contacts (tx_amount)");
    // A field hidden from an ordinary user's role.
    conn.exec("alter table contacts add column tx_secret text");
    conn.exec("update contacts set tx_secret = 'тайна' where tx_note is not null");
    conn.exec("insert into Field_Name (Field, Field_Name) values ('tx_secret', 'Скрыто')");
    const int role = createRole("Продажи");
    const int user = createUser("anna");
    conn.exec(QStringLiteral("delete from tUserRole where id_user = %1; insert into tUserRole (id_user, id_role) values (%1, %2)")
                  .arg(user).arg(role));

    fill("Moved", target->serverText());
    child<QPushButton>("bbExecute")->click();
    ASSERT_TRUE(copyEnds());
    EXPECT_EQ(dialogs.messages(), QStringList{"Перенос закончен."});
    const QStringList lines = log();
    EXPECT_EQ(lines.value(0), "Создание базы данных");
    EXPECT_EQ(lines.value(1), "...успешно.");
    EXPECT_TRUE(lines.contains(QString::fromUtf8("° Создаем структуру таблицы  contacts")));
    EXPECT_TRUE(lines.contains(QString::fromUtf8("° Объект: datetimetoformatstr")));
    EXPECT_TRUE(lines.contains(QString::fromUtf8("° Объект: trafterupdateconstants_sending")));
    EXPECT_EQ(lines.last(), "...успешно.");

    db::Connection moved;
    moved.open(targetParams("CRMMoved"));
    EXPECT_EQ(tablesWithRows(moved), tablesWithRows(conn));
    EXPECT_EQ(rows(moved, kRoutines), rows(conn, kRoutines));
    EXPECT_EQ(rows(moved, kTriggers), rows(conn, kTriggers));
    EXPECT_EQ(rows(moved, kIndexes), rows(conn, kIndexes));
    // Defaults, also those calling routines made after the tables.
    const char* defaults = "select c.relname || '.' || a.attname || ' ' || pg_get_expr(d.adbin, d.adrelid) from pg_attrdef d"
                           " join pg_class c on c.oid = d.adrelid join pg_attribute a on a.attrelid = d.adrelid"
                           " and a.attnum = d.adnum where c.relnamespace = 'public'::regnamespace and c.relkind = 'r'"
                           " order by 1";
    EXPECT_EQ(rows(moved, defaults), rows(conn, defaults));
    EXPECT_TRUE(rows(moved, defaults).contains("filters_result.crm_session filterresultsession()"));
    EXPECT_EQ(rows(moved, "select tx_amount::text from contacts where tx_amount is not null order by id_contacts limit 2"),
              (QStringList{"0.1429", "0.2857"}));
    // An installed routine whose text holds colons (casts) works in the copy.
    EXPECT_EQ(rows(moved, "select DateTimeToFormatStr(timestamp '2024-05-06 07:08')"), QStringList{"06/05/2024"});
    EXPECT_EQ(rows(moved, "select octet_length(\"1\"), char_length(\"2\") from pageforcont901 where id = 4"),
              QStringList{"1048576|1050000"});
    // Identities continue after every id the source handed out.
    const int lastGiven = rows(conn, "select pg_sequence_last_value(pg_get_serial_sequence('contacts', 'id_contacts'))")
                              .value(0).toInt();
    EXPECT_EQ(rows(moved, "insert into contacts default values returning id_contacts"),
              QStringList{QString::number(lastGiven + 1)});
    // The settings journal still writes.
    moved.exec("insert into constants_sending (id_user, postmail) values (1, 'a@b')");
    const int journal = rows(moved, "select count(*) from log_constants_sending").value(0).toInt();
    moved.exec("update constants_sending set postmail = 'c@d' where id_user = 1");
    EXPECT_EQ(rows(moved, "select count(*) from log_constants_sending").value(0).toInt(), journal + 2);

    // The copy holds the rights at once: an ordinary login signed in as the
    // user reads the contacts with the hidden field masked, never the table.
    target->exec("CREATE ROLE tx_moved_user LOGIN PASSWORD 'pw' IN ROLE tarvix_user");
    db::ConnectParams ordinaryParams = targetParams("CRMMoved");
    ordinaryParams.user = "tx_moved_user";
    ordinaryParams.password = "pw";
    db::Connection ordinary;
    ordinary.open(ordinaryParams);
    ASSERT_FALSE(login::passwordWrong(ordinary, "pw", user));
    const QString masked = "select count(tx_note) as n, count(tx_secret) as s from contacts";
    EXPECT_EQ(rows(ordinary, masked), QStringList{"399|0"});
    EXPECT_EQ(rows(moved, masked), QStringList{"399|399"});
    EXPECT_THROW(rows(ordinary, "select count(*) from public.contacts"), db::DbError);
}

// A server that does not answer: the connection message alone, nothing logged.
TEST_F(MoveDBTest, UnreachableTargetStopsWithTheMessageAlone)
{
    fill("Nowhere", "127.0.0.1:9", "tx_mover", "x");
    child<QPushButton>("bbExecute")->click();
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].startsWith("Не смог соединиться с сервером.\r")) << dialogs.messages()[0].toStdString();
    EXPECT_TRUE(log().isEmpty());
    EXPECT_FALSE(window()->transferRunning());
}

// The name's checks come after the connection; an existing database of that
// name ends the run at its creation, with the server's error in the log and
// the database left as it was. The role's password holds an apostrophe and
// is kept scrambled in the settings.
TEST_F(MoveDBTest, NamesAndAnExistingTarget)
{
    const QString server = "127.0.0.1:" + QString::number(target->port());
    const struct {
        const char* name;
        QString message;
    } refused[] = {
        {"  ", "Введите имя базы, в которую осуществляется передача информации."},
        {"two words", "Не могу создать такую базу.\r\r\rИмейте в виду: наименование должно состоять из одного слова и быть уникальным."},
    };
    for (const auto& c : refused) {
        dialogs.clear();
        fill(c.name, server, "tx_mover", "it's secret");
        child<QPushButton>("bbExecute")->click();
        EXPECT_EQ(dialogs.messages(), QStringList{c.message}) << c.name;
        EXPECT_FALSE(window()->transferRunning());
    }

    // "Соединиться" checks the login alone.
    for (const auto& [password, ok] : {std::pair<QString, bool>{"wrong", false}, {"it's secret", true}}) {
        dialogs.clear();
        fill("", server, "tx_mover", password);
        child<QPushButton>("bConnect")->click();
        ASSERT_EQ(dialogs.messages().size(), 1);
        EXPECT_EQ(dialogs.messages()[0].startsWith("Не смог соединиться с сервером.\r"), !ok);
        EXPECT_EQ(dialogs.messages()[0] == "Соединение прошло успешно", ok);
    }

    // A database of the name, also in other letters' case, is told and left
    // as it was; no copy starts.
    target->exec("CREATE DATABASE \"CRMTaken\" OWNER tx_mover");
    target->exec("CREATE TABLE keep (v integer); INSERT INTO keep VALUES (5)", "CRMTaken");
    for (const char* name : {"Taken", "TAKEN"}) {
        dialogs.clear();
        fill(name, server, "tx_mover", "it's secret");
        child<QPushButton>("bbExecute")->click();
        EXPECT_FALSE(window()->transferRunning());
        const QString told = QStringLiteral("На сервере-приемнике уже есть база CRM%1. Перенос в нее запрещен: "
                                            "выберите другое название.").arg(name);
        EXPECT_EQ(dialogs.messages(), QStringList{told});
        EXPECT_EQ(log(), QStringList{told});
    }
    db::Connection taken;
    taken.open(targetParams("CRMTaken"));
    EXPECT_EQ(rows(taken, "select relname from pg_class where relnamespace = 'public'::regnamespace and relkind = 'r'"),
              QStringList{"keep"});
    EXPECT_EQ(rows(taken, "select count(*) from pg_database where datname = '" + newdatabase::buildingName("CRMTaken") + "'"),
              QStringList{"0"});

    window()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(MoveDatabaseWindow::instance());
    Registry reg("frmMoveDb");
    EXPECT_EQ(reg.readString("Server"), server);
    EXPECT_EQ(reg.readString("UserName"), "tx_mover");
    EXPECT_TRUE(reg.readBool("CheckPassword"));
    EXPECT_FALSE(reg.readBool("CheckMix", true));
    // The password is no setting, scrambled or not: it lives in the
    // desktop's secret store, where there is one.
    EXPECT_FALSE(reg.valueExists("Password"));
    // A new window reads them back.
    EXPECT_EQ(child<QLineEdit>("edPwdUser")->text(), testdb::secretServiceWorks() ? "it's secret" : QString());
    EXPECT_TRUE(child<QRadioButton>("rbNamePassword")->isChecked());
}

// A password an older version kept scrambled in the settings is read once,
// then leaves them.
TEST_F(MoveDBTest, APasswordOfOldSettingsIsReadOnceAndMoved)
{
    int k = 0, m = 0, a = 0;
    MoveDatabaseWindow::passwordTriple(k, m, a);
    Registry("frmMoveDb").writeString("Password", Crypt32::encryptText("old secret", {quint16(k), quint16(m), quint16(a)}));
    EXPECT_EQ(child<QLineEdit>("edPwdUser")->text(), "old secret");
    EXPECT_FALSE(Registry("frmMoveDb").valueExists("Password"));
    window()->close();
}

// Closing during a copy asks; Cancel keeps the window and the copy, which
// then ends; OK stops it, closes its connections and the program's.
TEST_F(MoveDBTest, ClosingDuringTheCopyAsks)
{
    for (const int answer : {int(Answer::Cancel), int(Answer::Ok)}) {
        SCOPED_TRACE(answer);
        dialogs.clear();
        db::Connection blocker;
        blocker.open(params);
        blocker.exec("BEGIN; LOCK TABLE contacts IN ACCESS EXCLUSIVE MODE");
        fill(answer == Answer::Cancel ? "Asked" : "Stopped", target->serverText());
        child<QPushButton>("bbExecute")->click();
        ASSERT_TRUE(QTest::qWaitFor([this] { return log().join('\n').contains("таблицы  contacts"); }, testwait::hungMs));
        ASSERT_TRUE(copyWaitsFor(blocker));
        ASSERT_TRUE(window()->transferRunning());

        dialogs.queueResult(answer);
        window()->close();
        ASSERT_FALSE(dialogs.requests().isEmpty());
        EXPECT_EQ(dialogs.requests()[0].text, "При прерывании переноса программа также будет выключена. Продолжить?");
        EXPECT_EQ(dialogs.requests()[0].caption, "Удаление");
        if (answer == Answer::Cancel) {
            ASSERT_TRUE(MoveDatabaseWindow::instance());
            EXPECT_TRUE(window()->isVisible());
            EXPECT_TRUE(window()->transferRunning());
            blocker.exec("COMMIT");
            ASSERT_TRUE(copyEnds());
            EXPECT_EQ(dialogs.messages(), QStringList{"Перенос закончен."});
        } else {
            EXPECT_TRUE(copierSessionsGone(targetParams("postgres")));
            EXPECT_TRUE(copierSessionsGone(params));
            EXPECT_FALSE(main->mainADOConnection.isOpen());
            blocker.exec("COMMIT");
        }
    }
}

// The database layer's stream between two servers is all or nothing: a row
// the target refuses, a stop and a failing source leave the target table
// empty, and both connections ready for the next statement.
TEST_F(MoveDBTest, RowStreamIsAllOrNothing)
{
    target->exec("CREATE DATABASE tx_stream");
    db::Connection to;
    to.open(targetParams("tx_stream"));
    to.exec("CREATE TABLE s (v integer CHECK (v < 4000), t text)");
    conn.exec("CREATE TABLE s (v integer, t text); INSERT INTO s SELECT g, repeat('ю', g % 50) FROM generate_series(1, 5000) g");
    const QString out = "COPY s TO STDOUT (FORMAT binary)", in = "COPY s FROM STDIN (FORMAT binary)";
    const auto failure = [&](const QString& copyOut, const std::function<bool(qint64)>& progress) {
        try {
            conn.copyTo(to, copyOut, in, progress, 1000);
        } catch (const db::DbError& e) {
            EXPECT_FALSE(e.connectionLost());
            return e.sqlState();
        }
        return QString("none");
    };
    EXPECT_EQ(failure(out, {}), "23514");                                   // refused by the target
    EXPECT_EQ(failure(out, [](qint64) { return false; }), "57014");        // stopped
    EXPECT_EQ(failure("COPY nosuch TO STDOUT", {}), "42P01");              // the source fails
    for (db::Connection* c : {&conn, &to})
        EXPECT_EQ(rows(*c, "select 1"), QStringList{"1"});
    EXPECT_EQ(rows(to, "select count(*) from s"), QStringList{"0"});

    to.exec("ALTER TABLE s DROP CONSTRAINT s_v_check");
    QList<qint64> seen;
    EXPECT_EQ(conn.copyTo(to, out, in, [&](qint64 n) { seen << n; return true; }, 2000), 5000);
    EXPECT_EQ(seen, (QList<qint64>{2000, 4000, 5000}));
    EXPECT_EQ(rows(to, "select count(*), md5(string_agg(v || t, ',' order by v)) from s"),
              rows(conn, "select count(*), md5(string_agg(v || t, ',' order by v)) from s"));
}

// A login that may make databases but not set the rights (it is no member of
// the owner role): the copy is made, the user is told why its rights are
// missing and the log says it too, and none of the rights is set in the
// copy, not some tables secured and others open.
TEST_F(MoveDBTest, ALoginThatMayNotSetTheRightsIsToldAndNoneIsSet)
{
    // The server has the roles, so the rights get past their first step.
    target->exec("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tarvix_owner') THEN "
                 "CREATE ROLE tarvix_owner NOLOGIN; END IF; IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE "
                 "rolname = 'tarvix_user') THEN CREATE ROLE tarvix_user NOLOGIN; END IF; END $$");
    fill("ByMover", target->serverText(), "tx_mover", "it's secret");
    child<QPushButton>("bbExecute")->click();
    ASSERT_TRUE(copyEnds());
    const QStringList lines = log();
    qsizetype step = lines.size() - 1;
    while (step >= 0 && !lines[step].endsWith(QString::fromUtf8("Объект: права доступа")))
        --step;
    ASSERT_GE(step, 0) << lines.join('\n').toStdString();
    const QString why = lines.value(step + 1);
    EXPECT_FALSE(why.isEmpty());
    EXPECT_NE(why, "...успешно.");
    EXPECT_TRUE(dialogs.messages().contains(why)) << dialogs.messages().join('\n').toStdString();

    db::Connection moved;
    moved.open(targetParams("CRMByMover"));
    EXPECT_EQ(rows(moved, "select count(*) from contacts"), rows(conn, "select count(*) from contacts"));
    EXPECT_EQ(rows(moved, "select (select count(*) from pg_policy) + (select count(*) from pg_namespace "
                          "where nspname = 'tarvix_masked') + (select count(*) from pg_class where relrowsecurity "
                          "and relnamespace = 'public'::regnamespace)"),
              QStringList{"0"});
}

// A copy cut off midway (its connection to the target ended, or the target
// server stopped at once and started again, while it waits for a source
// table) leaves no database under the real name, nothing the company lists
// show, and tells the user in Russian. A rerun asks to replace the half
// copy: "No" leaves it, "Yes" copies again and completes.
TEST_F(MoveDBTest, AnInterruptedCopyIsReplacedByARerun)
{
    const struct {
        const char* name;
        std::function<void(const QString& building)> cut;
    } cases[] = {
        {"CutOff",
         [this](const QString& building) {
             db::Connection admin;
             admin.open(targetParams("postgres"));
             db::Query kill(admin, "select count(pg_terminate_backend(pid)) as n from pg_stat_activity "
                                   "where application_name = :@a and datname = :@d");
             kill.setParam("a", QString::fromLatin1(kCopierApp));
             kill.setParam("d", building);
             EXPECT_EQ(kill.run().fieldByName("n").toInt(), 1);
         }},
        {"Crashed", [](const QString&) { target->restartAbruptly(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        const QString real = QStringLiteral("CRM") + c.name, building = newdatabase::buildingName(real);
        ASSERT_FALSE(building.startsWith("CRM", Qt::CaseInsensitive));
        db::Connection blocker;
        blocker.open(params);
        blocker.exec("BEGIN; LOCK TABLE contacts IN ACCESS EXCLUSIVE MODE");
        fill(c.name, target->serverText());
        child<QPushButton>("bbExecute")->click();
        ASSERT_TRUE(copyWaitsFor(blocker));
        c.cut(building);
        blocker.exec("COMMIT");
        ASSERT_TRUE(copyEnds());

        db::Connection admin;
        admin.open(targetParams("postgres"));
        const QString databases = "select datname from pg_database where datname in ('" + real + "', '" + building
                                  + "') order by 1";
        EXPECT_EQ(rows(admin, databases), QStringList{building});
        ASSERT_EQ(dialogs.messages().size(), 1) << dialogs.messages().join('/').toStdString();
        EXPECT_EQ(dialogs.messages()[0], "Связь с сервером прервана, перенос не закончен. База " + real
                                             + " не создана; при следующем переносе незавершенную копию можно "
                                               "будет заменить.");

        const QString question = "На сервере-приемнике осталась незавершенная копия базы " + real
                                 + " от прерванного переноса. Удалить ее и перенести базу заново?";
        for (const int answer : {int(Answer::No), int(Answer::Yes)}) {
            SCOPED_TRACE(answer);
            dialogs.clear();
            dialogs.queueResult(answer);
            child<QPushButton>("bbExecute")->click();
            ASSERT_FALSE(dialogs.requests().isEmpty());
            EXPECT_EQ(dialogs.requests()[0].text, question);
            ASSERT_TRUE(copyEnds());
        }
        EXPECT_EQ(dialogs.messages(), QStringList{"Перенос закончен."});
        EXPECT_EQ(rows(admin, databases), QStringList{real});
        db::Connection moved;
        moved.open(targetParams(real));
        EXPECT_EQ(tablesWithRows(moved), tablesWithRows(conn));
        EXPECT_EQ(rows(moved, kRoutines), rows(conn, kRoutines));
    }
}
