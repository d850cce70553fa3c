#pragma once

#include "platform/db/ResultSet.h"
#include "reports/AdvReportCompiler.h"
#include "reports/AdvReportParams.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;
namespace db { class Connection; }

// Running a stored advanced report from the report menu (or for the sales
// funnel): a wizard report is compiled by the shared compiler into the
// session's work table, with every chosen table joined, a numbering column
// and column totals; a free-SQL report calls its function with the answers
// bound as typed arguments. The run goes off the GUI thread under the wait
// window, which can cancel the running statement.
namespace advreport {

// Seconds a free-SQL report's function may run; every other statement of a run.
inline constexpr int freeSqlTimeoutSec = 600;
inline constexpr int runStatementTimeoutSec = 30;

// The numbering column of a wizard report's result and its caption.
inline constexpr const char* numberingColumn = "numberrpop";
inline constexpr const char* numberingCaption = "№ п/п";

// A column of the result as the result window shows it.
struct ResultColumn {
    QString name;        // in the result
    QString caption;     // shown
    bool date = false;   // a date column (no footer)
    bool footer = false; // a sum footer is drawn
};

struct RunResult {
    enum class Outcome {
        Shown,       // rows ready (given to the result window or the funnel)
        Cancelled,   // the parameters or the wait window were cancelled
        Refused,     // the report cannot run (message shown)
        Failed,      // a statement failed (error shown)
    };
    Outcome outcome = Outcome::Failed;
    bool freeSql = false;
    QString message;                 // what was shown for Refused / Failed
    db::ResultPtr rows;              // the result (may be null after a failed free-SQL call)
    QList<ResultColumn> columns;     // in result order
    QStringList totals;              // one per result field but the numbering (as the grid writes numbers), then "0"
};

// Set by the sales funnel before it runs a report; the run then hands its
// rows to the funnel's receiver instead of the result window. Cleared when
// the report menu opens; a run does not reset it.
bool& reportForFunnel();
using FunnelReceiver = std::function<void(const RunResult&)>;
void setFunnelReceiver(FunnelReceiver receiver);

// A number as the totals take it: optional sign, digits, an optional point
// and digits; nothing else ("1e5", "$1", "1,5" and blanks are not numbers).
bool isStrictNumber(const QString& text);

// The run itself, without dialogs and without the wait window, on `conn`.
// `answers` are the parameters' answers of this run (a run without
// parameters passes none). Messages and errors go through the shared
// message and error windows.
RunResult runReport(db::Connection& conn, int reportId, const RunAnswers& answers);

// The same under the wait window (its cancel cancels the running statement)
// with the main window's timers held; the session's connection.
RunResult runReportWaiting(int reportId, const RunAnswers& answers);

// Runs `work` on the session's connection off the GUI thread under the wait
// window (its cancel cancels the running statement), with the main window's
// timers held meanwhile. Shown when the work ended, Cancelled when the user
// cancelled it, Failed with the server's message in `error` otherwise; a
// lost connection is thrown.
RunResult::Outcome runWaiting(const std::function<void(db::Connection&)>& work, QString* error);

// The menu item's click: asks the parameters, runs the report under the
// wait window and hands the rows to the result window (`caption` becomes
// its report name) or, with reportForFunnel, to the funnel. A folder item
// (id below 0) does nothing. The parameter dialogs open over `opener` (the
// main window when none is given).
RunResult runAdvReport(int reportId, const QString& caption, QWidget* opener = nullptr);

// The free-SQL report's call: "exec <function> :@p1, ..." with the answers
// bound as typed arguments, on `conn`, under the free-SQL time-out.
db::ResultPtr callFreeSqlReport(db::Connection& conn, int reportId, const QList<SqlArgument>& arguments);

} // namespace advreport
