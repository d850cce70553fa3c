#include "reports/AdvReportRun.h"

#include "platform/db/Query.h"
#include "platform/widgets/WaitWindowThread.h"
#include "platform/widgets/DateCodec.h"
#include "reports/AdvReportResultWindow.h"
#include "reports/Log.h"
#include "shell/Session.h"
#include "shell/MessageWindows.h"
#include "shell/Messages.h"
#include "shell/Swallow.h"
#include "shell/IMainWindow.h"

#include <QPointer>
#include <optional>
#include <QRegularExpression>
#include <QTimer>
#include <atomic>

namespace advreport {

namespace {

// A run's failure that ends it with a message already decided.
struct ArrStop {
    RunResult::Outcome outcome;
    QString message;
};

// The session's statement time-out for the statements of a run; the old
// setting back afterwards. Its statements may come with a round read ahead
// (readAhead before the round is sent, restoreIn for the setting back).
class ArrSessionTimeout {
public:
    ArrSessionTimeout(db::Connection& conn, int seconds) : m_conn(conn), m_value(QString::number(qint64(seconds) * 1000))
    {
        db::Query q = readQuery(conn);
        q.open();
        m_old = q.fieldByName(QStringLiteral("T")).toString();
        setQuery(m_value).open();
    }
    ~ArrSessionTimeout()
    {
        // The time-out is the session's own; a failed restore (the run's
        // own failure is what the user is told) only leaves the longer limit.
        try {
            restore();
        } catch (const db::DbError& e) {
            qCWarning(lcReports) << "statement time-out not restored" << e.sqlState() << e.message();
        }
    }
    ArrSessionTimeout(const ArrSessionTimeout&) = delete;
    ArrSessionTimeout& operator=(const ArrSessionTimeout&) = delete;

    static void readAhead(db::Round& round, db::Connection& conn, int seconds)
    {
        round.add(readQuery(conn));
        round.add(db::Query(conn, setText()).bind(QStringLiteral("v"), QString::number(qint64(seconds) * 1000)));
    }
    void restoreIn(db::Round& round) const
    {
        if (!m_restored)
            round.add(setQuery(m_old));
    }
    // The old setting back now (taken from a round that sent it, if any).
    void restore()
    {
        if (m_restored)
            return;
        m_restored = true;
        setQuery(m_old).open();
    }

private:
    static db::Query readQuery(db::Connection& conn)
    {
        return db::Query(conn, QStringLiteral("select current_setting('statement_timeout') as T"));
    }
    static QString setText() { return QStringLiteral("select set_config('statement_timeout', :@v, false)"); }
    db::Query setQuery(const QString& value) const
    {
        db::Query q(m_conn, setText());
        q.setParam(QStringLiteral("v"), value);
        return q;
    }
    db::Connection& m_conn;
    QString m_value;
    QString m_old;
    bool m_restored = false;
};

// While a run works off the GUI thread, the main window's timers are held so
// that nothing else is sent on the shared connection.
class ArrTimerHold {
public:
    ArrTimerHold()
    {
        if (!mainWindow())
            return;
        for (QTimer* t : mainWindow()->mainWidget()->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
            if (t->isActive()) {
                t->stop();
                m_held << t;
            }
    }
    ~ArrTimerHold()
    {
        for (const QPointer<QTimer>& t : m_held)
            if (t)
                t->start();
    }
    ArrTimerHold(const ArrTimerHold&) = delete;
    ArrTimerHold& operator=(const ArrTimerHold&) = delete;

private:
    QList<QPointer<QTimer>> m_held;
};

FunnelReceiver& arrFunnelReceiver()
{
    static FunnelReceiver receiver;
    return receiver;
}

// The statements that read a wizard report's stored definition, in order.
// The first puts back an operator that a "Выбрать всё" answer replaced,
// on a wizard report only.
enum ArrRead { ArrRestoreOperators, ArrFields, ArrTables, ArrSums, ArrGroups, ArrReadCount };

db::Query arrDefinitionQuery(db::Connection& conn, int reportId, ArrRead which)
{
    static const char* const texts[ArrReadCount] = {
        "update AdvTable3 set IfingAlias = SaveIfing where id_advreport = :@id "
        "and coalesce(SaveIfing, '') <> '' and IfingAlias is distinct from SaveIfing "
        "and exists (select 1 from AdvReport a where a.id_advreport = :@id and coalesce(a.Type, 0) = 0)",
        "SELECT t.PageName, t.FieldName, t.AliasName, "
        " coalesce((select max(r.guide) from AdvReportFieldCheck r where r.id_advreport = t.id_advreport "
        "   and r.RealTable = t.PageName and r.RealField = t.FieldName), 0) as guide "
        "FROM AdvTableField t WHERE t.id_advreport = :@id "
        " and exists (select 1 from AdvReportFieldCheck r where r.id_advreport = t.id_advreport "
        "   and r.RealTable = t.PageName and r.RealField = t.FieldName) "
        "ORDER BY t.id",
        "SELECT Name FROM AdvReportTable WHERE id_advreport = :@id and Type = 1 GROUP BY Name ORDER BY min(id)",
        "SELECT * FROM AdvTable1 WHERE id_advreport = :@id ORDER BY id",
        "SELECT * FROM AdvTable2 WHERE id_advreport = :@id ORDER BY id",
    };
    db::Query q(conn, QString::fromUtf8(texts[which]));
    q.setParam(QStringLiteral("id"), reportId);
    return q;
}

// The stored definition of a wizard report as the runner compiles it.
Definition arrDefinition(db::Connection& conn, int reportId, const RunAnswers& answers)
{
    Definition def;
    db::Query fields = arrDefinitionQuery(conn, reportId, ArrFields);
    for (fields.open(); !fields.eof(); fields.next())
        def.fields << FieldRow{fields.fieldByName(QStringLiteral("PageName")).toString(),
                               fields.fieldByName(QStringLiteral("FieldName")).toString(),
                               fields.fieldByName(QStringLiteral("AliasName")).toString().trimmed(), fields.flag(QStringLiteral("guide"))};
    db::Query tables = arrDefinitionQuery(conn, reportId, ArrTables);
    for (tables.open(); !tables.eof(); tables.next())
        def.chosenTables << tables.fieldByName(QStringLiteral("Name")).toString().trimmed();
    db::Query sums = arrDefinitionQuery(conn, reportId, ArrSums);
    for (sums.open(); !sums.eof(); sums.next())
        def.sums << SumRow{sums.fieldByName(QStringLiteral("intStep")).toInt(), sums.fieldByName(QStringLiteral("field1alias")).toString(),
                           sums.fieldByName(QStringLiteral("IfingAlias")).toString(), sums.fieldByName(QStringLiteral("field2alias")).toString(),
                           sums.fieldByName(QStringLiteral("FieldResAlias")).toString()};
    db::Query groups = arrDefinitionQuery(conn, reportId, ArrGroups);
    for (groups.open(); !groups.eof(); groups.next())
        def.groups << GroupRow{groups.fieldByName(QStringLiteral("intStep")).toInt(), groups.fieldByName(QStringLiteral("Fieldalias")).toString(),
                               groups.fieldByName(QStringLiteral("FieldResAlias")).toString(),
                               groups.fieldByName(QStringLiteral("FieldNewName")).toString()};
    def.logic = runLogicRows(conn, reportId, answers);
    return def;
}

// What a run reads before it knows the report's kind, in one round trip:
// the setting of its time-out, and a wizard report's definition (the first
// statement writes only on a wizard report; a free-SQL report's reads find
// nothing to use).
void arrReadAhead(db::Round& round, db::Connection& conn, int reportId)
{
    ArrSessionTimeout::readAhead(round, conn, runStatementTimeoutSec);
    for (int which = 0; which < ArrReadCount; ++which)
        round.add(arrDefinitionQuery(conn, reportId, ArrRead(which)));
    round.add(logicRowsQuery(conn, reportId));
    round.run();
}

// Sum footers: one statement over the work table for every column that may
// carry one (no dates, no record ids, no guide values or positions: those are
// shown as text); a column keeps its footer when every value is a strict
// number and the sum is not 0. Totals are written as the grid writes numbers.
QString arrTotalsText(const QList<Column>& columns, QList<int>* counted)
{
    static const QString number = QStringLiteral("'^[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)$'");
    QStringList items;
    for (int i = 0; i < columns.size(); ++i) {
        const Column& c = columns[i];
        if (c.kind == Kind::Date || !c.summable || c.name == QLatin1String(numberingColumn))
            continue;
        const QString t = QStringLiteral("btrim(%1::text)").arg(db::Connection::quoteIdent(c.name));
        items << QStringLiteral("count(*) filter (where %1 is not null and %1 !~ %2) as n%3").arg(t, number).arg(i)
              << QStringLiteral("coalesce(sum(case when %1 ~ %2 then %1::double precision end), 0) as s%3").arg(t, number).arg(i);
        *counted << i;
    }
    if (items.isEmpty())
        return QString();
    return QStringLiteral("select %1 from %2").arg(items.join(QStringLiteral(", ")), QString::fromLatin1(workTable));
}

void arrTotals(db::Connection& conn, const QList<Column>& columns, const QString& text, const QList<int>& counted, RunResult& out)
{
    QHash<int, QPair<qint64, double>> values;
    if (!text.isEmpty()) {
        try {
            db::Query q(conn, text);
            q.open();
            for (int i : counted)
                values.insert(i, {q.fieldByName(QStringLiteral("n%1").arg(i)).toLongLong(),
                                  q.fieldByName(QStringLiteral("s%1").arg(i)).toDouble()});
        } catch (const db::DbError& e) {
            if (e.connectionLost() || e.canceled())
                throw;
            // The rows are shown; only the footer's totals stay away (a
            // total is shown only where it was read).
            logDbError(lcReports(), e, "report totals");
        }
    }
    for (int i = 0; i < columns.size(); ++i) {
        const Column& c = columns[i];
        if (c.name == QLatin1String(numberingColumn))
            continue;
        ResultColumn rc{c.name, c.caption, c.kind == Kind::Date, false};
        QString total = QStringLiteral("0");
        if (values.contains(i)) {
            const auto [bad, sum] = values.value(i);
            total = datecodec::numberText(sum);
            rc.footer = bad == 0 && sum != 0;
        }
        out.columns << rc;
        out.totals << total;
    }
    out.totals << QStringLiteral("0");
}

void arrRunWizard(db::Connection& conn, int reportId, const RunAnswers& answers, ArrSessionTimeout& limit, RunResult& out)
{
    arrDefinitionQuery(conn, reportId, ArrRestoreOperators).execSQL();
    const Definition def = arrDefinition(conn, reportId, answers);
    if (def.chosenTables.isEmpty())
        throw ArrStop{RunResult::Outcome::Refused, QStringLiteral("Не выбраны поля отчета.")};
    const Result compiled = compile(conn, def, Options::runner());
    if (!compiled.ok)
        throw ArrStop{RunResult::Outcome::Failed, compiled.error};

    QStringList names{QString::fromLatin1(numberingColumn)};
    for (const Column& c : compiled.columns)
        if (c.name != QLatin1String(numberingColumn))
            names << c.name;
    db::Query rows(conn, QStringLiteral("select %1 from %2 order by %3")
                             .arg(names.join(QStringLiteral(", ")), QString::fromLatin1(workTable), QString::fromLatin1(numberingColumn)));
    QList<int> counted;
    const QString totals = arrTotalsText(compiled.columns, &counted);
    // The rows, their totals and the time-out's setting back in one round trip.
    db::Round round(conn);
    round.add(rows);
    if (!totals.isEmpty())
        round.add(db::Query(conn, totals));
    limit.restoreIn(round);
    round.run();
    rows.open();
    out.rows = rows.result();
    out.columns << ResultColumn{QString::fromLatin1(numberingColumn), QString::fromUtf8(numberingCaption), false, false};
    arrTotals(conn, compiled.columns, totals, counted, out);
    limit.restore();
}

void arrRunFreeSql(db::Connection& conn, int reportId, const RunAnswers& answers, RunResult& out)
{
    out.freeSql = true;
    out.rows = callFreeSqlReport(conn, reportId, answers.arguments);
    if (!out.rows)
        throw ArrStop{RunResult::Outcome::Cancelled, QString()};
    for (int i = 0; i < out.rows->columnCount(); ++i) {
        const QString name = out.rows->columnName(i);
        const QMetaType type = out.rows->columnType(i);
        const bool date = type.id() == QMetaType::QDateTime || type.id() == QMetaType::QDate;
        out.columns << ResultColumn{name, out.rows->caption(i), date, false};
    }
}

} // namespace

bool& reportForFunnel()
{
    static bool flag = false;
    return flag;
}

void setFunnelReceiver(FunnelReceiver receiver)
{
    arrFunnelReceiver() = std::move(receiver);
}

bool isStrictNumber(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)$"));
    return re.match(text.trimmed()).hasMatch();
}

db::ResultPtr callFreeSqlReport(db::Connection& conn, int reportId, const QList<SqlArgument>& arguments)
{
    db::Query name(conn, QStringLiteral("select btrim(NameXP) as NameXP from AdvReport where id_advreport = :@id"));
    name.setParam(QStringLiteral("id"), reportId);
    name.open();
    const QString function = name.valueOrNull(QStringLiteral("NameXP")).toString().toLower();
    static const QRegularExpression valid(QStringLiteral("^xr[0-9a-f]{32}$"));
    if (!valid.match(function).hasMatch())
        return nullptr;
    // The function's arguments are the report's parameters in id order,
    // typed as the function was made.
    db::Query pars(conn, QStringLiteral(
        "select case lower(btrim(split_part(coalesce(ParType, ''), '(', 1))) "
        " when 'int' then 'integer' when 'integer' then 'integer' when 'bigint' then 'integer' "
        " when 'float' then 'double precision' when 'double precision' then 'double precision' "
        " when 'datetime' then 'timestamp' when 'timestamp' then 'timestamp' when 'date' then 'timestamp' "
        " else 'text' end as T from AdvParSql where id_advreport = :@id order by id"));
    pars.setParam(QStringLiteral("id"), reportId);
    QStringList args;
    db::Query call(conn);
    for (pars.open(); !pars.eof(); pars.next()) {
        const int n = args.size();
        args << QStringLiteral(":@p%1::%2").arg(n + 1).arg(pars.fieldByName(QStringLiteral("T")).toString());
        QVariant v = n < arguments.size() ? arguments[n].value : QVariant();
        if (v.typeId() == QMetaType::QString && v.toString().isEmpty() && pars.fieldByName(QStringLiteral("T")).toString() != QLatin1String("text"))
            v = QVariant();
        call.setParam(QStringLiteral("p%1").arg(n + 1), v);
    }
    // The name was checked above ("xr" and 32 hexadecimal digits, as the
    // function was made), so it goes in as it is.
    call.setSQL(QStringLiteral("exec %1 %2").arg(function, args.join(QStringLiteral(", "))));
    call.setTimeout(freeSqlTimeoutSec);
    // The statement, which a colleague may have written, runs read only in
    // a transaction of its own that is rolled back once its rows are read:
    // nothing it might send on (a notification) leaves it.
    std::optional<db::Transaction> own;
    if (!conn.inTransaction())
        own.emplace(conn);
    call.open();
    return call.result();
}

RunResult runReport(db::Connection& conn, int reportId, const RunAnswers& answers)
{
    RunResult out;
    try {
        db::Query type(conn, QStringLiteral("select coalesce(Type, 0) as Type from AdvReport where id_advreport = :@id"));
        type.setParam(QStringLiteral("id"), reportId);
        db::Round round(conn);
        round.add(type);
        arrReadAhead(round, conn, reportId);
        type.open();
        ArrSessionTimeout limit(conn, runStatementTimeoutSec);
        if (type.isEmpty())
            throw ArrStop{RunResult::Outcome::Refused, QString()};
        if (type.flag(QStringLiteral("Type")))
            arrRunFreeSql(conn, reportId, answers, out);
        else
            arrRunWizard(conn, reportId, answers, limit, out);
        out.outcome = RunResult::Outcome::Shown;
    } catch (const ArrStop& stop) {
        out.outcome = stop.outcome;
        out.message = stop.message;
        out.rows.reset();
    }
    return out;
}

RunResult::Outcome runWaiting(const std::function<void(db::Connection&)>& work, QString* error)
{
    db::Connection& conn = session::connection();
    std::atomic<bool> canceled{false};
    ArrTimerHold hold;
    WaitWindowThread wait;
    wait.setInterval(700);
    wait.setEnabled(true);
    try {
        wait.execute([&](WaitControl& control) {
            control.onCancel([&] {
                canceled = true;
                conn.cancelRunning();
            });
            work(conn);
        });
    } catch (const db::DbError& e) {
        if (e.connectionLost())
            throw;
        if (canceled)
            return RunResult::Outcome::Cancelled;
        if (error)
            *error = shared::dbErrorText(e);
        return RunResult::Outcome::Failed;
    }
    return canceled ? RunResult::Outcome::Cancelled : RunResult::Outcome::Shown;
}

RunResult runReportWaiting(int reportId, const RunAnswers& answers)
{
    RunResult out;
    QString error;
    const RunResult::Outcome outcome = runWaiting([&](db::Connection& conn) { out = runReport(conn, reportId, answers); }, &error);
    if (outcome == RunResult::Outcome::Shown)
        return out;
    // A run that the user cancelled ends silently, whatever its statement said.
    out = RunResult{};
    out.outcome = outcome;
    out.message = error;
    if (outcome == RunResult::Outcome::Cancelled)
        out.message.clear();
    return out;
}

RunResult runAdvReport(int reportId, const QString& caption, QWidget* opener)
{
    RunResult out;
    reportParams().reportParamsToExcel = false;
    if (reportId < 0) {
        out.outcome = RunResult::Outcome::Refused;
        return out;
    }
    const RunAnswers answers = askReportParameters(session::connection(), reportId, opener ? opener : mainWindowWidget());
    if (answers.cancelled) {
        out.outcome = RunResult::Outcome::Cancelled;
        return out;
    }
    out = runReportWaiting(reportId, answers);
    switch (out.outcome) {
    case RunResult::Outcome::Refused:
        if (!out.message.isEmpty())
            shared::showMessage(out.message);
        return out;
    case RunResult::Outcome::Failed:
        shared::showMessage(out.message);
        return out;
    case RunResult::Outcome::Cancelled:
        return out;
    case RunResult::Outcome::Shown:
        break;
    }
    if (reportForFunnel()) {
        if (arrFunnelReceiver())
            arrFunnelReceiver()(out);
        return out;
    }
    AdvReportResultWindow::showResult(out, caption, reportId);
    return out;
}

} // namespace advreport
