#include "platform/db/Query.h"
#include "tests/support/PgFixture.h"
#include "tests/update/UpgradeFixture.h"
#include "sql/installer/SchemaInstaller.h"

#include <QSet>

using schema::FailureKind;
using schema::RunResult;
using schema::Step;
using schema::StepAction;

namespace {

QVariant scalar(db::Connection& c, const QString& sql)
{
    db::Query q(c, sql);
    q.open();
    return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().value(0));
}

// The lines that follow the first line equal to `label`.
QStringList after(const QStringList& log, const QString& label, int n)
{
    const int i = log.indexOf(label);
    return i < 0 ? QStringList{QStringLiteral("<missing: ") + label + QLatin1Char('>')} : log.mid(i + 1, n);
}

QStringList states(const QList<schema::StepFailure>& failures, const QSet<QString>& allowed)
{
    QStringList odd;
    for (const auto& f : failures)
        if (!allowed.contains(f.sqlState))
            odd << f.stepId + QLatin1Char(' ') + f.sqlState + QLatin1Char(' ') + f.message;
    return odd;
}

Step makeStep(const QString& label, FailureKind kind, const QStringList& statements)
{
    Step s;
    s.id = label;
    s.label = label;
    s.kind = kind;
    for (const QString& sql : statements)
        s.actions << StepAction{StepAction::Type::Sql, sql, {}};
    return s;
}

} // namespace

// On a database that has never been upgraded the first run fails only where an
// object is not there yet (a drop before the creation, a column of a table that
// a later step creates); a second run fails only where the object exists. Any
// other failure is a statement that PostgreSQL does not accept.
TEST_F(FreshDbTest, FirstAndSecondRunFailOnlyOnMissingOrExistingObjects)
{
    QStringList log1, log2;
    QList<schema::StepFailure> f1, f2;
    const RunResult r1 = runOnce(&log1, &f1);
    ASSERT_TRUE(r1.ok()) << r1.stepId.toStdString() << ": " << r1.error.toStdString();
    // 42703: no old picture column "bytea" to rename.
    EXPECT_EQ(states(f1, {QStringLiteral("42883"), QStringLiteral("42P01"), QStringLiteral("42703")}), QStringList());

    const RunResult r2 = runOnce(&log2, &f2);
    ASSERT_TRUE(r2.ok()) << r2.stepId.toStdString() << ": " << r2.error.toStdString();
    // A routine the build carries no source for is still missing in the second run.
    QList<schema::StepFailure> existing;
    for (const auto& f : f2)
        if (f.sqlState != QLatin1String("42883") || !schema::UpgradeRunner::objectSource(f.statement).isEmpty())
            existing << f;
    EXPECT_EQ(states(existing, {QStringLiteral("42P07"), QStringLiteral("42701"), QStringLiteral("42710"),
                                QStringLiteral("42703")}),
              QStringList());
    // The gaps of the build are named in the log, nothing else.
    for (const QString& line : log1 + log2)
        if (line.startsWith(QStringLiteral("Нет текста объекта "))) {
            EXPECT_TRUE(schema::UpgradeRunner::objectSource(line.section(QLatin1Char(' '), 3)).isEmpty()) << line.toStdString();
        }
}

TEST_F(FreshDbTest, LogLinesOfTheFirstAndSecondRun)
{
    QStringList first, second;
    ASSERT_TRUE(runOnce(&first).ok());
    ASSERT_TRUE(runOnce(&second).ok());
    // The lines naming objects the build carries no source for come and go
    // with the build; the order of the labels does not.
    const auto gap = [](const QString& l) { return l.startsWith(QStringLiteral("Нет текста объекта ")); };
    first.removeIf(gap);
    second.removeIf(gap);

    const QStringList opening = {
        QStringLiteral("Удаляем старые пункты меню."),
        QStringLiteral("Вносим новые пункты меню."),
        QStringLiteral("Закончили обновление меню."),
        QStringLiteral("create table [HistoryContacts_Date]"),
        QStringLiteral("create table [SHEDULER_IMAGE]"),
        QStringLiteral("create table [PROJECTS_UNIQUE_FIELD]"),
        QStringLiteral("create table [android_nWarehouseHistory]"),
        QStringLiteral("create table [1C_CODE]"),
        QStringLiteral("create table [1C_FIELDS]"),
        QStringLiteral("ALTER TABLE [1C_FIELDS] ADD [1C_TYPE] varchar(250)"),
        QStringLiteral("create table [1C_PrepareQuery]"),
        QStringLiteral("ALTER TABLE [1C_PrepareQuery] ADD [AsWhere] varchar(250)"),
        QStringLiteral("create table [1C_Query]"),
    };
    EXPECT_EQ(first.mid(0, opening.size()), opening);
    QStringList openingAgain = opening;
    openingAgain.insert(12, QStringLiteral("ex"));
    openingAgain.insert(10, QStringLiteral("ex"));
    EXPECT_EQ(second.mid(0, openingAgain.size()), openingAgain);

    // label, then the lines after it in the first run and in the second run ("|" between lines)
    struct Case {
        const char* label;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        // a column of a table that a later step creates: added by the second run
        {"ALTER TABLE Talk_User ADD SPID int", "ex|create table MySqlCheck", "create table MySqlCheck|ex"},
        {"ALTER TABLE tRoleTablePanel ADD ExcelVisible bit", "ex|ALTER TABLE tRoleTablePanel ADD UserMicroVisible bit",
         "ALTER TABLE tRoleTablePanel ADD UserMicroVisible bit|ALTER TABLE tRoleTablePanel ADD HideGuidesPanel bit"},
        // created together with its seed rows, logged
        {"create table TaskPostrone ", "create table MultiGuide_Letter ", "ex"},
        // labels naming another object than the statement
        {"create t IdContactsWidth", "create t IdContactsWidth|create t FIELDS_CHECK", "ex|create t IdContactsWidth"},
        // the drop of a routine that is not there yet; created right after
        {"drop p spCheckUser", "ex|drop p select_contacts", "drop p select_contacts|Create p SELECT_CONTACTS"},
        // created only when missing
        {"create p ContColor", "create p InsertUserColor", "ex|create p InsertUserColor|ex"},
        {"create p uspGetProductCode", "drop p INSERT_NEW_CONTACT2", "drop p INSERT_NEW_CONTACT2"},
        // the rebuilt table: dropped while missing, then created; kept (both
        // steps skipped, labels included) once it allows NULL
        {"ALTER TABLE Field_Name ADD synchronization varchar(250)", "create t AdvReport_Template|ex|ALTER TABLE AdvReport_Template ADD Cell2 varchar(250)",
         "ex|ALTER TABLE AdvReport_Template ADD Cell2 varchar(250)"},
        // the label comes before the check; the filter row is written once
        {"insert PROJECTS_FILTERS", "drop p ReportPageMasterOpen", "drop p ReportPageMasterOpen"},
        {"create t tNoCheckTime", "drop p SELECT_NoCheckTime", "drop p SELECT_NoCheckTime"},
        {"добавляем столбец CheckAsMask", "drop p BLANC_DELETE", "drop p BLANC_DELETE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QStringList f = QString::fromUtf8(c.first).split(QLatin1Char('|'));
        const QStringList s = QString::fromUtf8(c.second).split(QLatin1Char('|'));
        EXPECT_EQ(after(first, QString::fromUtf8(c.label), f.size()), f);
        EXPECT_EQ(after(second, QString::fromUtf8(c.label), s.size()), s);
    }
    // The last step of the objects adds the menu order column.
    EXPECT_EQ(first.last(), QStringLiteral("ALTER TABLE [dbo].[tMenu] add intOrder int"));
    EXPECT_EQ(second.mid(second.size() - 2),
              (QStringList{QStringLiteral("ALTER TABLE [dbo].[tMenu] add intOrder int"), QStringLiteral("ex")}));
}

// What a failing statement does, by the failure kind of its step.
TEST_F(FreshDbTest, FailureKinds)
{
    conn.exec(QStringLiteral("create table t_mark (n integer)"));
    const QString failing = QStringLiteral("insert into no_such_table values (1)");
    struct Case {
        FailureKind kind;
        QStringList log;
        RunResult::End end;
        QList<int> marks;   // rows the steps wrote
        QStringList shown;
    };
    const QString error = QStringLiteral("relation \"no_such_table\" does not exist");
    const Case cases[] = {
        {FailureKind::Logged, {"a", "ex", "b"}, RunResult::End::Completed, {2}, {}},
        {FailureKind::Silent, {"a", "b"}, RunResult::End::Completed, {2}, {}},
        {FailureKind::Bare, {"a"}, RunResult::End::Failed, {}, {}},
        {FailureKind::Stop, {"a"}, RunResult::End::Stopped, {}, {error}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        conn.exec(QStringLiteral("delete from t_mark"));
        const QList<Step> steps = {
            makeStep(QStringLiteral("a"), c.kind, {failing, QStringLiteral("insert into t_mark values (1)")}),
            makeStep(QStringLiteral("b"), FailureKind::Bare, {QStringLiteral("insert into t_mark values (2)")}),
        };
        QStringList log, shown;
        schema::UpgradeRunner runner(conn);
        runner.setLog([&](const QString& l) { log << l; });
        runner.setStopMessage([&](const QString& t) { shown << t; });
        const RunResult r = runner.run(steps);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(r.end, c.end);
        if (!r.ok()) {
            EXPECT_EQ(r.error, error);
            EXPECT_EQ(r.stepId, QStringLiteral("a"));
        }
        EXPECT_EQ(shown, c.shown);
        QList<int> marks;
        db::Query q(conn, QStringLiteral("select n from t_mark order by n"));
        q.open();
        for (; !q.eof(); q.next())
            marks << q.fieldByName(QStringLiteral("n")).toInt();
        EXPECT_EQ(marks, c.marks);
    }
}

TEST_F(FreshDbTest, GuardedStepsAndBatches)
{
    conn.exec(QStringLiteral("create table t_mark (n integer)"));
    auto guarded = [](const QString& label, const QString& check, schema::GuardTest test, int n, int span = 1) {
        Step s = makeStep(label, FailureKind::Logged, {QStringLiteral("insert into t_mark values (%1)").arg(n)});
        s.guard = check;
        s.guardTest = test;
        s.guardSpan = span;
        return s;
    };
    const QString none = QStringLiteral("select count(*) as KOL from t_mark where n < 0");
    const QString two = QStringLiteral("select 2 as KOL");
    QList<Step> steps = {
        guarded(QStringLiteral("zero"), none, schema::GuardTest::Zero, 1),
        guarded(QStringLiteral("not zero"), two, schema::GuardTest::Zero, 2),
        guarded(QStringLiteral("above one"), two, schema::GuardTest::AboveOne, 3),
        guarded(QStringLiteral("no row"), QStringLiteral("select 1 where false"), schema::GuardTest::NoRow, 4),
        // a check that says no skips the steps it covers as well, labels included
        guarded(QStringLiteral("covers"), two, schema::GuardTest::Zero, 5, 2),
        makeStep(QStringLiteral("covered"), FailureKind::Logged, {QStringLiteral("insert into t_mark values (6)")}),
    };
    // A batch runs every statement, and fails as a whole when one fails.
    Step b = makeStep(QStringLiteral("batch"), FailureKind::Logged, {});
    b.actions << StepAction{StepAction::Type::Batch, QString(),
                            {QStringLiteral("insert into t_mark values (7)"), QStringLiteral("insert into nothing values (1)"),
                             QStringLiteral("insert into t_mark values (8)")}};
    steps << b;
    QStringList log;
    schema::UpgradeRunner runner(conn);
    runner.setLog([&](const QString& l) { log << l; });
    EXPECT_TRUE(runner.run(steps).ok());
    EXPECT_EQ(log, (QStringList{"zero", "not zero", "above one", "no row", "covers", "batch", "ex"}));
    EXPECT_EQ(scalar(conn, QStringLiteral("select string_agg(n::text, ',' order by n) from t_mark")).toString(),
              QStringLiteral("1,3,4,7,8"));

    // A check that cannot run ends the run, whatever the step's kind.
    Step broken = guarded(QStringLiteral("broken"), QStringLiteral("select count(*) from nothing"), schema::GuardTest::Zero, 9);
    const RunResult r = runner.run({broken, makeStep(QStringLiteral("after"), FailureKind::Logged, {})});
    EXPECT_EQ(r.end, RunResult::End::Failed);
    EXPECT_EQ(log.last(), QStringLiteral("broken"));
}

// Two runs on one database at once: while one runs, the other is told in
// Russian that another update of the database runs and changes nothing;
// once the first has ended the next runs.
TEST_F(FreshDbTest, ASecondRunOnOneDatabaseIsToldAndChangesNothing)
{
    conn.exec(QStringLiteral("create table t_mark (n integer)"));
    const QList<Step> steps = {
        makeStep(QStringLiteral("a"), FailureKind::Bare, {QStringLiteral("insert into t_mark values (1)")})};
    db::Connection running;
    running.open(conn.params());
    db::Query(running, QStringLiteral("select pg_advisory_lock(hashtext('tarvix.upgrade'))")).execSQL();
    QStringList log;
    schema::UpgradeRunner second(conn);
    second.setLog([&](const QString& l) { log << l; });
    const RunResult r = second.run(steps);
    EXPECT_EQ(r.end, RunResult::End::Failed);
    EXPECT_EQ(r.error, QStringLiteral("Базу данных «%1» сейчас обновляет другой запуск Tarvix Update. Дождитесь его "
                                      "окончания и запустите обновление снова.")
                           .arg(dbName));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(scalar(conn, QStringLiteral("select count(*) from t_mark")).toInt(), 0);

    db::Query(running, QStringLiteral("select pg_advisory_unlock(hashtext('tarvix.upgrade'))")).execSQL();
    EXPECT_TRUE(second.run(steps).ok());
    EXPECT_TRUE(second.run(steps).ok());   // the run let its own lock go
    EXPECT_EQ(scalar(conn, QStringLiteral("select count(*) from t_mark")).toInt(), 2);
}

// A source the program does not carry is a gap of the build: whatever the
// step's kind, the label and "Нет текста объекта" are written, nothing is
// touched and the run goes on.
TEST_F(FreshDbTest, MissingSourcesAreNamedAndTheRunGoesOn)
{
    // An object of that name the database already holds stays as it is.
    conn.exec(QStringLiteral("create view NoSuchObject as select 7 as v"));
    QList<Step> steps;
    for (FailureKind kind : {FailureKind::Logged, FailureKind::Silent, FailureKind::Bare, FailureKind::Stop}) {
        Step st = makeStep(QStringLiteral("create p NoSuchObject %1").arg(int(kind)), kind, {});
        st.actions << StepAction{StepAction::Type::Install, QStringLiteral("NoSuchObject"), {}};
        steps << st;
    }
    steps << makeStep(QStringLiteral("after"), FailureKind::Bare, {QStringLiteral("select 1")});

    QStringList log, shown;
    QList<schema::StepFailure> failures;
    schema::UpgradeRunner upgrade(conn);
    upgrade.setLog([&](const QString& l) { log << l; });
    upgrade.setStopMessage([&](const QString& t) { shown << t; });
    upgrade.setFailureObserver([&](const schema::StepFailure& f) { failures << f; });
    EXPECT_TRUE(upgrade.run(steps).ok());
    const QString gap = QStringLiteral("Нет текста объекта NoSuchObject");
    EXPECT_EQ(log, (QStringList{"create p NoSuchObject 0", gap, "create p NoSuchObject 1", gap,
                                "create p NoSuchObject 2", gap, "create p NoSuchObject 3", gap, "after"}));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(upgrade.missingSources(), QStringList{QStringLiteral("NoSuchObject")});
    EXPECT_EQ(scalar(conn, QStringLiteral("select v from NoSuchObject")).toInt(), 7);

    schema::UpgradeRunner install(conn, schema::UpgradeRunner::Mode::Install);
    EXPECT_TRUE(install.run(steps).ok());
    EXPECT_EQ(install.failures(), QStringList());
    EXPECT_EQ(install.missingSources(), QStringList{QStringLiteral("NoSuchObject")});
}

// A new database gets the baseline and one run of the same list.
TEST_F(FreshDbTest, InstallerRunsTheStepList)
{
    db::Connection admin;
    admin.open(testdb::adminParams());
    const QString name = dbName + QStringLiteral("i");
    admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(db::Connection::quoteIdent(name)));
    schema::SchemaInstaller::createEmptyDatabase(admin, name);
    {
        db::Connection c;
        c.open(testdb::adminParams(name));
        const schema::InstallReport report = schema::SchemaInstaller::install(c);
        EXPECT_EQ(report.failures, QStringList());
        for (const QString& missing : report.missingSources)
            EXPECT_TRUE(schema::UpgradeRunner::objectSource(missing).isEmpty()) << missing.toStdString();
        // Objects that have their source are installed, the trigger included.
        for (const char* routine : {"uspgetproductcode", "spcheckuser", "spPWD2", "trafterupdateconstants_sending"})
            EXPECT_EQ(scalar(c, QStringLiteral("select count(*) from pg_proc where proname = lower('%1')")
                                    .arg(QLatin1String(routine))).toInt(), 1) << routine;
        // Tables and columns of the step list, the root folder's rights row.
        EXPECT_EQ(scalar(c, QStringLiteral("select count(*) from tTreeDen where id_role = 1 and id_tree = 1 and Den = 1")).toInt(), 1);
        EXPECT_EQ(scalar(c, QStringLiteral("select count(*) from information_schema.columns where table_name = 'tuser' "
                                           "and column_name in ('changeuser', 'idfilters', 'fio', 'phone2', 'bitclosetunnel')")).toInt(), 5);
        EXPECT_EQ(scalar(c, QStringLiteral("select count(*) from TaskPostrone")).toInt(), 13);
        EXPECT_EQ(scalar(c, QStringLiteral("select count(*) from CurrencyCodeName")).toInt(), 169);
        EXPECT_EQ(scalar(c, QStringLiteral("select intOrder from tMenu where id = 162")).toInt(), 230);
        // Rows written with explicit ids leave the identities behind them.
        c.exec(QStringLiteral("insert into tUser (name, password, \"delete\") values ('next', '', 0)"));
        EXPECT_GT(scalar(c, QStringLiteral("select max(id_user) from tUser")).toInt(), 1);
    }
    testdb::dropDatabase(name);
}

// An upgrade makes the trigram module and indexes the text fields that
// earlier releases made, for the "contains" tests of searches and filters.
TEST_F(FreshDbTest, AnUpgradeIndexesTheTextFieldsMadeBefore)
{
    conn.exec(QStringLiteral("ALTER TABLE Contacts ADD COLUMN Edit40 varchar(250)"));
    conn.exec(QStringLiteral("ALTER TABLE Contacts ADD COLUMN Edit41 double precision"));
    conn.exec(QStringLiteral("INSERT INTO Field_Name (Field, Field_Name, Guide) VALUES ('Edit40', 'Город', 0), "
                             "('Edit41', 'Сумма', 0)"));
    ASSERT_TRUE(runOnce().ok());
    EXPECT_EQ(scalar(conn, QStringLiteral("select count(*) from pg_extension where extname = 'pg_trgm'")).toInt(), 1);
    EXPECT_EQ(scalar(conn, QStringLiteral("select string_agg(indexname, ',') from pg_indexes "
                                          "where tablename = 'contacts' and indexname like 'contacts_search_%'")).toString(),
              QStringLiteral("contacts_search_edit40"));
}

TEST_F(FreshDbTest, MenuRowsAndOrder)
{
    // Rows a user or an older release left behind.
    conn.exec(QStringLiteral(
        "insert into tMenu (id, EngName, id_parent, RusName, visible) values "
        "(117, 'mmOld', 20, 'Старый', 1), (146, 'mmMoveMySql', 146, 'Импорт', 1), (165, 'mmGone', 1, 'x', 1), "
        "(154, 'mmScrollMainTable', 3, 'Изменено', 0), (139, 'mmPumpPage', 1, 'Объединить контакты', 1), "
        "(164, 'mm1c', 94, 'Перенос из 1с', 1), (159, 'mmKeep', 1, 'Оставить', 1)"));
    ASSERT_TRUE(runOnce().ok());

    auto row = [&](int id) {
        db::Query q(conn, QStringLiteral("select EngName, id_parent, RusName, visible from tMenu where id = :@id"));
        q.setParam(QStringLiteral("id"), id);
        q.open();
        if (q.isEmpty())
            return QString();
        return QStringList{q.fieldByName(QStringLiteral("EngName")).toString(),
                           q.fieldByName(QStringLiteral("id_parent")).toString(),
                           q.fieldByName(QStringLiteral("RusName")).toString(),
                           q.fieldByName(QStringLiteral("visible")).toString()}.join(QLatin1Char('|'));
    };
    EXPECT_EQ(row(112), QStringLiteral("mmMigrationBase|20|Архивирование|1"));
    EXPECT_EQ(row(117), QString());
    EXPECT_EQ(row(120), QStringLiteral("mmReopenContacts|3|Обновление таблицы контактов|0"));
    EXPECT_EQ(row(146), QStringLiteral("mmMoveMySql|145|Импорт данных из MySql|1"));
    EXPECT_EQ(row(154), QStringLiteral("mmScrollMainTable|3|Отключить прокрутку|1"));
    EXPECT_EQ(row(139), QStringLiteral("mmPumpPage|3|Объединить контакты|1"));
    EXPECT_EQ(row(164), QStringLiteral("mm1c|94|Перенос из 1с|0"));
    EXPECT_EQ(row(165), QString());
    EXPECT_EQ(row(159), QStringLiteral("mmKeep|1|Оставить|1"));
    EXPECT_EQ(row(132), QStringLiteral("mmSHBL|1|Использовать как шаблон|1"));
    EXPECT_EQ(row(42).section(QLatin1Char('|'), 2, 2), QStringLiteral("Поиск"));
    EXPECT_EQ(row(39).section(QLatin1Char('|'), 1, 2), QStringLiteral("129|По номерам"));
    EXPECT_EQ(scalar(conn, QStringLiteral("select count(*) from tMenu where id between 112 and 167")).toInt(), 51);

    // The menu order: the first items in display order, and the rows without one.
    EXPECT_EQ(scalar(conn, QStringLiteral("select string_agg(id::text, ',' order by intOrder) from "
                                          "(select id, intOrder from tMenu where intOrder is not null "
                                          "order by intOrder limit 12) t")).toString(),
              QStringLiteral("1,3,5,6,131,154,132,139,141,161,42,43"));
    EXPECT_EQ(scalar(conn, QStringLiteral("select string_agg(id::text, ',' order by id) from tMenu "
                                          "where intOrder is null and id in (58, 62, 93, 95, 98, 120, 138, 159)"))
                  .toString(),
              QStringLiteral("58,62,93,95,98,120,138,159"));

    // The second run finds the rows present: the row written with parent 1 moves under 3.
    ASSERT_TRUE(runOnce().ok());
    EXPECT_EQ(row(132), QStringLiteral("mmSHBL|3|Использовать как шаблон|1"));
    EXPECT_EQ(row(146), QStringLiteral("mmMoveMySql|145|Импорт данных из MySql|1"));
}

// The mail-settings journal: old rows, then new rows, with the session's user.
class SendingJournal : public DbTest {};

TEST_F(SendingJournal, TriggerWritesOldAndNewRowsWithTheSessionUser)
{
    conn.exec(QStringLiteral("insert into CONSTANTS_SENDING (id_user, PostMail, Port) values (3, 'a@x', '25'), (4, 'b@x', '25')"));
    auto journal = [&] {
        db::Query q(conn, QStringLiteral("select id_user_oper, oper, id, id_user, PostMail, Port, date_oper "
                                         "from LOG_CONSTANTS_SENDING order by id_oper"));
        q.open();
        QStringList rows;
        QSet<QString> times;
        for (; !q.eof(); q.next()) {
            rows << QStringLiteral("%1 %2 %3 %4 %5 %6")
                        .arg(q.fieldByName(QStringLiteral("id_user_oper")).toString(),
                             q.fieldByName(QStringLiteral("oper")).toString(),
                             q.fieldByName(QStringLiteral("id")).isNull() ? QStringLiteral("null") : QStringLiteral("?"),
                             q.fieldByName(QStringLiteral("id_user")).toString(),
                             q.fieldByName(QStringLiteral("PostMail")).toString(),
                             q.fieldByName(QStringLiteral("Port")).toString());
            times << q.fieldByName(QStringLiteral("date_oper")).toString();
        }
        conn.exec(QStringLiteral("delete from LOG_CONSTANTS_SENDING"));
        EXPECT_LE(times.size(), 1);
        return rows;
    };

    // Without the session table the user is -1.
    conn.exec(QStringLiteral("update CONSTANTS_SENDING set PostMail = 'c@x' where id_user = 3"));
    EXPECT_EQ(journal(), (QStringList{"-1 OLD_VALUE null 3 a@x 25", "-1 NEW_VALUE null 3 c@x 25"}));

    conn.exec(QStringLiteral("create temp table tarvix_sessioninfo (id integer generated by default as identity "
                             "primary key, value varchar(250)); insert into tarvix_sessioninfo (value) values ('7')"));
    // Every row before the update, then every row after it; a column set to
    // its own value counts.
    conn.exec(QStringLiteral("update CONSTANTS_SENDING set Port = '587'"));
    const QStringList rows = journal();
    ASSERT_EQ(rows.size(), 4);
    QStringList olds = rows.mid(0, 2), news = rows.mid(2);
    olds.sort();
    news.sort();
    EXPECT_EQ(olds, (QStringList{"7 OLD_VALUE null 3 c@x 25", "7 OLD_VALUE null 4 b@x 25"}));
    EXPECT_EQ(news, (QStringList{"7 NEW_VALUE null 3 c@x 587", "7 NEW_VALUE null 4 b@x 587"}));
    conn.exec(QStringLiteral("update CONSTANTS_SENDING set PostMail = PostMail where id_user = 4"));
    EXPECT_EQ(journal().size(), 2);

    // An update that sets none of the journalled columns, or no row, writes nothing.
    conn.exec(QStringLiteral("update CONSTANTS_SENDING set id = id"));
    conn.exec(QStringLiteral("update CONSTANTS_SENDING set Port = '1' where id_user = 99"));
    EXPECT_EQ(journal(), QStringList());
}
