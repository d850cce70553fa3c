#include "platform/db/Query.h"
#include "sql/installer/UpgradeRunner.h"
#include "tests/support/PgFixture.h"
#include "tests/update/UpgradeFixture.h"

using schema::FailureKind;
using schema::RunResult;
using schema::Step;

namespace {

QVariant one(db::Connection& c, const QString& sql)
{
    db::Query q(c, sql);
    q.open();
    return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().value(0));
}

// The steps of the real list with those ids, in list order.
QList<Step> listSteps(const QStringList& ids)
{
    QList<Step> out;
    for (const Step& st : schema::upgradeSteps())
        if (ids.contains(st.id))
            out << st;
    EXPECT_EQ(out.size(), ids.size());
    return out;
}

// Every routine of the database with its input types and a mark of its
// definition (a routine changed or made again gets a new row version).
QString routineState(db::Connection& c, const QString& name)
{
    return one(c, QStringLiteral("select string_agg(p.oid::regprocedure::text || '@' || p.oid::text || '@' "
                                    "|| p.xmin::text, ' ' order by p.oid) from pg_proc p "
                                    "where p.pronamespace = 'public'::regnamespace and p.proname = lower('%1')")
                         .arg(name))
        .toString();
}

} // namespace

// An installed object is replaced in one transaction, in place: what depends on
// a routine whose signature stays keeps working, a signature the source no
// longer has goes (never by CASCADE), and whatever fails leaves the previous
// object untouched.
class SafeInstall : public DbTest {
protected:
    RunResult run(const QList<Step>& list, QStringList* log = nullptr, QList<schema::StepFailure>* failures = nullptr)
    {
        schema::UpgradeRunner runner(conn);
        runner.setLog([log](const QString& l) {
            if (log)
                *log << l;
        });
        runner.setFailureObserver([failures](const schema::StepFailure& f) {
            if (failures)
                *failures << f;
        });
        return runner.run(list);
    }
};

TEST_F(SafeInstall, ViewsOnRoutinesSurviveAndOldSignaturesGo)
{
    // A user's view on a routine whose signature stays.
    conn.exec(QStringLiteral("create view user_dates as select DateTimeToFormatStr(timestamp '2024-05-06 07:08') as d"));
    const QString before = routineState(conn, QStringLiteral("DateTimeToFormatStr"));
    // An older release's second signature of a routine, nothing depends on it.
    conn.exec(QStringLiteral("create function fsSelectVer1(p_old text) returns integer language sql as 'select 1'"));

    QStringList log;
    QList<schema::StepFailure> failures;
    ASSERT_TRUE(run(listSteps({"C73", "C74"}), &log, &failures).ok());
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(one(conn, QStringLiteral("select d from user_dates")).toString(),
              one(conn, QStringLiteral("select DateTimeToFormatStr(timestamp '2024-05-06 07:08')")).toString());
    const QString after = routineState(conn, QStringLiteral("DateTimeToFormatStr"));
    EXPECT_EQ(after.section(QLatin1Char('@'), 0, 1), before.section(QLatin1Char('@'), 0, 1));   // same routine
    EXPECT_NE(after, before);                                                                    // replaced

    const Step* ver1 = nullptr;
    for (const Step& st : schema::upgradeSteps())
        for (const auto& a : st.actions)
            if (a.type == schema::StepAction::Type::Install && a.text.compare(QLatin1String("fsSelectVer1"), Qt::CaseInsensitive) == 0)
                ver1 = &st;
    ASSERT_NE(ver1, nullptr);
    ASSERT_TRUE(run({*ver1}).ok());
    EXPECT_EQ(one(conn, QStringLiteral("select count(*) from pg_proc where proname = 'fsselectver1'")).toInt(), 1);
    EXPECT_FALSE(routineState(conn, QStringLiteral("fsSelectVer1")).contains(QStringLiteral("(text)")));
}

TEST_F(SafeInstall, ChangedSignatureUnderADependantFailsByItsKindAndKeepsTheOld)
{
    // An older release's DateTimeToFormatStr that returned a number, with a
    // user's view on it; and an older second signature of fsSelectVer1 with one.
    conn.exec(QStringLiteral("drop function DateTimeToFormatStr(timestamp)"));
    conn.exec(QStringLiteral("create function DateTimeToFormatStr(p_dt timestamp) returns integer language sql as 'select 5'"));
    conn.exec(QStringLiteral("create view old_numbers as select DateTimeToFormatStr(now()::timestamp) as n"));
    conn.exec(QStringLiteral("create function fsSelectVer1(p_old text) returns integer language sql as 'select 1'"));
    conn.exec(QStringLiteral("create view old_ver as select fsSelectVer1('x') as v"));
    const QString dates = routineState(conn, QStringLiteral("DateTimeToFormatStr"));
    const QString ver1 = routineState(conn, QStringLiteral("fsSelectVer1"));

    Step viaDates = listSteps({"C74"}).value(0);
    Step viaVer1;
    for (const Step& st : schema::upgradeSteps())
        for (const auto& a : st.actions)
            if (a.text.compare(QLatin1String("fsSelectVer1"), Qt::CaseInsensitive) == 0
                && a.type == schema::StepAction::Type::Install)
                viaVer1 = st;
    struct Case {
        Step step;
        FailureKind kind;
        RunResult::End end;
        QStringList log;
    };
    const Case cases[] = {
        {viaDates, FailureKind::Silent, RunResult::End::Completed, {}},
        {viaDates, FailureKind::Logged, RunResult::End::Completed, {"x", "ex"}},
        {viaVer1, FailureKind::Bare, RunResult::End::Failed, {"x"}},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.step.id.toStdString() + " " + std::to_string(int(c.kind)));
        c.step.kind = c.kind;
        if (!c.log.isEmpty())
            c.step.label = QStringLiteral("x");
        else
            c.step.label = QString();
        QStringList log;
        QList<schema::StepFailure> failures;
        const RunResult r = run({c.step}, &log, &failures);
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(log, c.log);
        ASSERT_EQ(failures.size(), 1);
        EXPECT_EQ(failures[0].sqlState, QStringLiteral("2BP01"));   // dependent objects still exist
    }
    EXPECT_EQ(routineState(conn, QStringLiteral("DateTimeToFormatStr")), dates);
    EXPECT_EQ(routineState(conn, QStringLiteral("fsSelectVer1")), ver1);
    EXPECT_EQ(one(conn, QStringLiteral("select n from old_numbers")).toInt(), 5);
    EXPECT_EQ(one(conn, QStringLiteral("select v from old_ver")).toInt(), 1);
}

TEST_F(SafeInstall, RefusedCreationLeavesTheObjectAsItWas)
{
    // The server refuses the second trigger of the journal's source.
    conn.exec(QStringLiteral(
        "CREATE FUNCTION refuse_journal() RETURNS event_trigger LANGUAGE plpgsql AS $$ BEGIN "
        "IF EXISTS (SELECT 1 FROM pg_event_trigger_ddl_commands() WHERE command_tag = 'CREATE TRIGGER' "
        "AND object_identity LIKE 'trafterupdateconstants_sending on %') THEN RAISE EXCEPTION 'refused'; END IF; "
        "END $$; CREATE EVENT TRIGGER refuse_journal ON ddl_command_end EXECUTE FUNCTION refuse_journal()"));
    auto triggers = [&] {
        return one(conn, QStringLiteral("select string_agg(tgname || '@' || oid::text || '@' || xmin::text, ' ' "
                                           "order by tgname) from pg_trigger where not tgisinternal"))
            .toString();
    };
    const QString t = triggers();
    const QString f = routineState(conn, QStringLiteral("trAfterUpdateCONSTANTS_SENDING_mark"))
                      + routineState(conn, QStringLiteral("trAfterUpdateCONSTANTS_SENDING"));
    ASSERT_TRUE(t.contains(QStringLiteral("trafterupdateconstants_sending@")));

    QList<schema::StepFailure> failures;
    EXPECT_TRUE(run(listSteps({"C4", "C5"}), nullptr, &failures).ok());
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].message, QStringLiteral("refused"));
    EXPECT_EQ(triggers(), t);
    EXPECT_EQ(routineState(conn, QStringLiteral("trAfterUpdateCONSTANTS_SENDING_mark"))
                  + routineState(conn, QStringLiteral("trAfterUpdateCONSTANTS_SENDING")),
              f);

    // Allowed again, the step replaces the trigger in place: it keeps working.
    conn.exec(QStringLiteral("DROP EVENT TRIGGER refuse_journal"));
    failures.clear();
    EXPECT_TRUE(run(listSteps({"C4", "C5"}), nullptr, &failures).ok());
    EXPECT_TRUE(failures.isEmpty());
    conn.exec(QStringLiteral("insert into CONSTANTS_SENDING (id_user, Port) values (1, '25')"));
    conn.exec(QStringLiteral("update CONSTANTS_SENDING set Port = '26'"));
    EXPECT_EQ(one(conn, QStringLiteral("select count(*) from LOG_CONSTANTS_SENDING")).toInt(), 2);
}

// A source the program does not carry leaves what the database has.
TEST_F(SafeInstall, AGapOfTheBuildLeavesTheObject)
{
    Step st;
    st.id = QStringLiteral("g");
    st.label = QStringLiteral("create p tarvix_reset_identities");
    st.kind = FailureKind::Bare;
    st.actions << schema::StepAction{schema::StepAction::Type::Install, QStringLiteral("tarvix_reset_identities"), {}};
    const QString before = routineState(conn, QStringLiteral("tarvix_reset_identities"));
    QStringList log;
    EXPECT_TRUE(run({st}, &log).ok());
    EXPECT_EQ(log, (QStringList{"create p tarvix_reset_identities", "Нет текста объекта tarvix_reset_identities"}));
    EXPECT_EQ(routineState(conn, QStringLiteral("tarvix_reset_identities")), before);
}

// A run ended from another connection right after the step that used to drop
// UPDATE_EDIT_Date leaves every routine in place; the next run completes.
TEST_F(SafeInstall, RunEndedMidwayLeavesTheRoutinesInPlace)
{
    const QStringList watched = {"UPDATE_EDIT_Date", "SELECT_ShowBlanc", "ExecMainNode", "Insert_NewContactsLinks"};
    auto present = [&](db::Connection& c) {
        QStringList found;
        for (const QString& name : watched)
            if (!routineState(c, name).isEmpty())
                found << name;
        return found;
    };
    ASSERT_EQ(present(conn), watched);

    db::Connection other;
    other.open(testdb::adminParams(dbName));
    const int pid = conn.serverPid();
    QStringList log;
    schema::UpgradeRunner runner(conn);
    runner.setLog([&](const QString& l) { log << l; });
    bool passedC49 = false;
    runner.setBeforeStep([&](const Step& st) {
        if (passedC49) {
            db::Query kill(other, QStringLiteral("select pg_terminate_backend(:@pid)"));
            kill.setParam(QStringLiteral("pid"), pid);
            kill.open();
            passedC49 = false;
        }
        if (st.id == QLatin1String("C49"))
            passedC49 = true;
    });
    const RunResult ended = runner.run();
    EXPECT_EQ(ended.end, RunResult::End::Failed);
    EXPECT_EQ(ended.stepId, QStringLiteral("C50"));
    EXPECT_EQ(log.last(), QStringLiteral("drop p SELECT_OLD_VALUE"));
    EXPECT_EQ(present(other), watched);

    conn.reconnect();
    schema::UpgradeRunner again(conn);
    const RunResult r = again.run();
    EXPECT_TRUE(r.ok()) << r.stepId.toStdString() << ": " << r.error.toStdString();
    EXPECT_EQ(present(conn), watched);
}
