#include "reports/AdvReportRun.h"

#include "platform/db/Query.h"
#include "platform/widgets/WaitWindowThread.h"
#include "platform/widgets/DateCodec.h"
#include "reports/AdvReportResultWindow.h"
#include "shell/Session.h"
#include "shell/MessageWindows.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"

#include <QPointer>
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
// setting back afterwards.
class ArrSessionTimeout {
public:
    ArrSessionTimeout(db::Connection& conn, int seconds) : m_conn(conn)
    {
        db::Query q(conn, QStringLiteral("select current_setting('statement_timeout') as T"));
        q.open();
        m_old = q.fieldByName(QStringLiteral("T")).toString();
        set(QString::number(qint64(seconds) * 1000));
    }
    ~ArrSessionTimeout()
    {
        try {
            set(m_old);
        } catch (const db::DbError&) {
        }
    }
    ArrSessionTimeout(const ArrSessionTimeout&) = delete;
    ArrSessionTimeout& operator=(const ArrSessionTimeout&) = delete;

private:
    void set(const QString& value)
    {
        db::Query q(m_conn, QStringLiteral("select set_config('statement_timeout', :@v, false)"));
        q.setParam(QStringLiteral("v"), value);
        q.open();
    }
    db::Connection& m_conn;
    QString m_old;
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

// The stored definition of a wizard report as the runner compiles it.
Definition arrDefinition(db::Connection& conn, int reportId, const RunAnswers& answers)
{
    Definition def;
    db::Query q(conn, QStringLiteral(
        "SELECT t.PageName, t.FieldName, t.AliasName, "
        " coalesce((select max(r.guide) from AdvReportFieldCheck r where r.id_advreport = t.id_advreport "
        "   and r.RealTable = t.PageName and r.RealField = t.FieldName), 0) as guide "
        "FROM AdvTableField t WHERE t.id_advreport = :@id "
        " and exists (select 1 from AdvReportFieldCheck r where r.id_advreport = t.id_advreport "
        "   and r.RealTable = t.PageName and r.RealField = t.FieldName) "
        "ORDER BY t.id"));
    q.setParam(QStringLiteral("id"), reportId);
    for (q.open(); !q.eof(); q.next())
        def.fields << FieldRow{q.fieldByName(QStringLiteral("PageName")).toString(), q.fieldByName(QStringLiteral("FieldName")).toString(),
                               q.fieldByName(QStringLiteral("AliasName")).toString().trimmed(), q.flag(QStringLiteral("guide"))};
    q.setSQL(QStringLiteral("SELECT Name FROM AdvReportTable WHERE id_advreport = :@id and Type = 1 GROUP BY Name ORDER BY min(id)"));
    for (q.open(); !q.eof(); q.next())
        def.chosenTables << q.fieldByName(QStringLiteral("Name")).toString().trimmed();
    q.setSQL(QStringLiteral("SELECT * FROM AdvTable1 WHERE id_advreport = :@id ORDER BY id"));
    for (q.open(); !q.eof(); q.next())
        def.sums << SumRow{q.fieldByName(QStringLiteral("intStep")).toInt(), q.fieldByName(QStringLiteral("field1alias")).toString(),
                           q.fieldByName(QStringLiteral("IfingAlias")).toString(), q.fieldByName(QStringLiteral("field2alias")).toString(),
                           q.fieldByName(QStringLiteral("FieldResAlias")).toString()};
    q.setSQL(QStringLiteral("SELECT * FROM AdvTable2 WHERE id_advreport = :@id ORDER BY id"));
    for (q.open(); !q.eof(); q.next())
        def.groups << GroupRow{q.fieldByName(QStringLiteral("intStep")).toInt(), q.fieldByName(QStringLiteral("Fieldalias")).toString(),
                               q.fieldByName(QStringLiteral("FieldResAlias")).toString(), q.fieldByName(QStringLiteral("FieldNewName")).toString()};
    def.logic = runLogicRows(conn, reportId, answers);
    return def;
}

// Sum footers: one statement over the work table for every column that may
// carry one (no dates, no record ids, no guide values or positions: those are
// shown as text); a column keeps its footer when every value is a strict
// number and the sum is not 0. Totals are written as the grid writes numbers.
void arrTotals(db::Connection& conn, const QList<Column>& columns, RunResult& out)
{
    static const QString number = QStringLiteral("'^[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)$'");
    QStringList items;
    QList<int> counted;
    for (int i = 0; i < columns.size(); ++i) {
        const Column& c = columns[i];
        if (c.kind == Kind::Date || !c.summable || c.name == QLatin1String(numberingColumn))
            continue;
        const QString t = QStringLiteral("btrim(%1::text)").arg(db::Connection::quoteIdent(c.name));
        items << QStringLiteral("count(*) filter (where %1 is not null and %1 !~ %2) as n%3").arg(t, number).arg(i)
              << QStringLiteral("coalesce(sum(case when %1 ~ %2 then %1::double precision end), 0) as s%3").arg(t, number).arg(i);
        counted << i;
    }
    QHash<int, QPair<qint64, double>> values;
    if (!items.isEmpty()) {
        try {
            db::Query q(conn, QStringLiteral("select %1 from %2").arg(items.join(QStringLiteral(", ")), QString::fromLatin1(workTable)));
            q.open();
            for (int i : counted)
                values.insert(i, {q.fieldByName(QStringLiteral("n%1").arg(i)).toLongLong(),
                                  q.fieldByName(QStringLiteral("s%1").arg(i)).toDouble()});
        } catch (const db::DbError& e) {
            if (e.connectionLost() || e.canceled())
                throw;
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

void arrRunWizard(db::Connection& conn, int reportId, const RunAnswers& answers, RunResult& out)
{
    db::Query restore(conn, QStringLiteral("update AdvTable3 set IfingAlias = SaveIfing where id_advreport = :@id "
                                           "and coalesce(SaveIfing, '') <> '' and IfingAlias is distinct from SaveIfing"));
    restore.setParam(QStringLiteral("id"), reportId);
    restore.execSQL();
    const Definition def = arrDefinition(conn, reportId, answers);
    if (def.chosenTables.isEmpty())
        throw ArrStop{RunResult::Outcome::Refused, QStringLiteral("Не выбраны поля отчета.")};
    Options options;
    options.joinChosenTables = true;
    options.numbering = true;
    const Result compiled = compile(conn, def, options);
    if (!compiled.ok)
        throw ArrStop{RunResult::Outcome::Failed, compiled.error};

    QStringList names{QString::fromLatin1(numberingColumn)};
    for (const Column& c : compiled.columns)
        if (c.name != QLatin1String(numberingColumn))
            names << c.name;
    db::Query rows(conn, QStringLiteral("select %1 from %2 order by %3")
                             .arg(names.join(QStringLiteral(", ")), QString::fromLatin1(workTable), QString::fromLatin1(numberingColumn)));
    rows.open();
    out.rows = rows.result();
    out.columns << ResultColumn{QString::fromLatin1(numberingColumn), QString::fromUtf8(numberingCaption), false, false};
    arrTotals(conn, compiled.columns, out);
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
    call.open();
    return call.result();
}

RunResult runReport(db::Connection& conn, int reportId, const RunAnswers& answers)
{
    RunResult out;
    try {
        db::Query type(conn, QStringLiteral("select coalesce(Type, 0) as Type from AdvReport where id_advreport = :@id"));
        type.setParam(QStringLiteral("id"), reportId);
        type.open();
        if (type.isEmpty())
            throw ArrStop{RunResult::Outcome::Refused, QString()};
        ArrSessionTimeout limit(conn, runStatementTimeoutSec);
        if (type.flag(QStringLiteral("Type")))
            arrRunFreeSql(conn, reportId, answers, out);
        else
            arrRunWizard(conn, reportId, answers, out);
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
            *error = e.message();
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
        showCrmError(out.message);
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
