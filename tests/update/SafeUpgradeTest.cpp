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

// The step of the real list that installs the object.
Step installStep(const QString& object)
{
    for (const Step& st : schema::upgradeSteps())
        for (const auto& a : st.actions)
            if (a.type == schema::StepAction::Type::Install && a.text.compare(object, Qt::CaseInsensitive) == 0)
                return st;
    ADD_FAILURE() << "no step installs " << object.toStdString();
    return Step();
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

// A database that an earlier release of the program brought up to its own
// schema: the object's current source with a declaration as that release had
// it (`now` becomes `then`), run as that release's installer ran its sources,
// statement after statement, in place of the current object.
void installEarlierRelease(db::Connection& c, const QString& object, const QString& now, const QString& then)
{
    QString source = schema::UpgradeRunner::objectSource(object);
    ASSERT_TRUE(source.contains(now)) << object.toStdString();
    source.replace(now, then);
    for (const QString& statement : schema::UpgradeRunner::splitStatements(source))
        c.exec(statement);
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
    // An earlier release's SELECT_CONTACTSFULL took the guide mark as smallint;
    // nothing depends on it.
    ASSERT_NO_FATAL_FAILURE(installEarlierRelease(conn, QStringLiteral("SELECT_CONTACTSFULL"),
                                                  QStringLiteral("p_Guide integer,"), QStringLiteral("p_Guide smallint,")));
    ASSERT_TRUE(routineState(conn, QStringLiteral("SELECT_CONTACTSFULL")).contains(QStringLiteral(",smallint,")));

    QStringList log;
    QList<schema::StepFailure> failures;
    ASSERT_TRUE(run(listSteps({"C73", "C74"}), &log, &failures).ok());
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(one(conn, QStringLiteral("select d from user_dates")).toString(),
              one(conn, QStringLiteral("select DateTimeToFormatStr(timestamp '2024-05-06 07:08')")).toString());
    const QString after = routineState(conn, QStringLiteral("DateTimeToFormatStr"));
    EXPECT_EQ(after.section(QLatin1Char('@'), 0, 1), before.section(QLatin1Char('@'), 0, 1));   // same routine
    EXPECT_NE(after, before);                                                                    // replaced

    ASSERT_TRUE(run({installStep(QStringLiteral("SELECT_CONTACTSFULL"))}).ok());
    EXPECT_EQ(one(conn, QStringLiteral("select count(*) from pg_proc where proname = 'select_contactsfull'")).toInt(), 1);
    EXPECT_EQ(routineState(conn, QStringLiteral("SELECT_CONTACTSFULL")).section(QLatin1Char('@'), 0, 0),
              QStringLiteral("select_contactsfull(integer,character varying,character varying,integer,character varying)"));
}

TEST_F(SafeInstall, ChangedSignatureUnderADependantFailsByItsKindAndKeepsTheOld)
{
    // An earlier release's SelectTableName, whose result column was "Type",
    // and its SELECT_CONTACTSUNIQUEFULL, whose guide mark was smallint (a
    // signature the source no longer has), each with a user's view on it.
    ASSERT_NO_FATAL_FAILURE(installEarlierRelease(conn, QStringLiteral("SelectTableName"), QStringLiteral("\"type\" integer"),
                                                  QStringLiteral("\"Type\" integer")));
    ASSERT_NO_FATAL_FAILURE(installEarlierRelease(conn, QStringLiteral("SELECT_CONTACTSUNIQUEFULL"),
                                                  QStringLiteral("p_Guide integer)"), QStringLiteral("p_Guide smallint)")));
    conn.exec(QStringLiteral("create view my_tables as select * from SelectTableName(0, 1)"));
    conn.exec(QStringLiteral("create view my_search as select * from SELECT_CONTACTSUNIQUEFULL(1, 'id_contacts', '*', 0::smallint)"));
    const QString tables = routineState(conn, QStringLiteral("SelectTableName"));
    const QString unique = routineState(conn, QStringLiteral("SELECT_CONTACTSUNIQUEFULL"));
    const QString tablesRows = one(conn, QStringLiteral("select string_agg(t::text, ' ' order by id) from my_tables t")).toString();
    const int searchRows = one(conn, QStringLiteral("select count(*) from my_search")).toInt();
    ASSERT_FALSE(tablesRows.isEmpty());

    const Step viaTables = installStep(QStringLiteral("SelectTableName"));
    const Step viaUnique = installStep(QStringLiteral("SELECT_CONTACTSUNIQUEFULL"));
    struct Case {
        Step step;
        FailureKind kind;
        RunResult::End end;
        QStringList log;
    };
    const Case cases[] = {
        {viaTables, FailureKind::Silent, RunResult::End::Completed, {}},
        {viaTables, FailureKind::Logged, RunResult::End::Completed, {"x", "ex"}},
        {viaUnique, FailureKind::Bare, RunResult::End::Failed, {"x"}},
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
    EXPECT_EQ(routineState(conn, QStringLiteral("SelectTableName")), tables);
    EXPECT_EQ(routineState(conn, QStringLiteral("SELECT_CONTACTSUNIQUEFULL")), unique);
    EXPECT_EQ(one(conn, QStringLiteral("select string_agg(t::text, ' ' order by id) from my_tables t")).toString(), tablesRows);
    EXPECT_EQ(one(conn, QStringLiteral("select count(*) from my_search")).toInt(), searchRows);
}

TEST_F(SafeInstall, RefusedCreationLeavesTheObjectAsItWas)
{
    // A colleague's client is saving its mail settings: its transaction holds
    // CONSTANTS_SENDING, so the journal's triggers cannot be made, and the
    // administrator's login gives up waiting after its lock time-out.
    db::Connection colleague;
    colleague.open(testdb::adminParams(dbName));
    colleague.exec(QStringLiteral("insert into CONSTANTS_SENDING (id_user, Port) values (1, '25')"));
    colleague.exec(QStringLiteral("begin"));
    colleague.exec(QStringLiteral("update CONSTANTS_SENDING set Port = '27'"));
    conn.exec(QStringLiteral("set lock_timeout = '200ms'"));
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
    EXPECT_EQ(failures[0].sqlState, QStringLiteral("55P03"));   // lock not available
    EXPECT_EQ(triggers(), t);
    EXPECT_EQ(routineState(conn, QStringLiteral("trAfterUpdateCONSTANTS_SENDING_mark"))
                  + routineState(conn, QStringLiteral("trAfterUpdateCONSTANTS_SENDING")),
              f);

    // Once the colleague has saved, the step replaces the trigger in place: it
    // keeps working.
    colleague.exec(QStringLiteral("commit"));
    failures.clear();
    EXPECT_TRUE(run(listSteps({"C4", "C5"}), nullptr, &failures).ok());
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(one(conn, QStringLiteral("select count(*) from LOG_CONSTANTS_SENDING")).toInt(), 2);
    conn.exec(QStringLiteral("update CONSTANTS_SENDING set Port = '26'"));
    EXPECT_EQ(one(conn, QStringLiteral("select count(*) from LOG_CONSTANTS_SENDING")).toInt(), 4);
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
