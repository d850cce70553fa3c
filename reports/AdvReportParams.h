#pragma once

#include "reports/AdvReportCompiler.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class QWidget;
namespace db { class Connection; class Query; }

// The parameters of an advanced report, asked before each run. A wizard
// report asks one value per condition marked as a parameter; a free-SQL
// report one value per parameter of its function. The answers belong to the
// run that asked them: the stored definition is never rewritten, and each
// user's last answers are remembered for that user only.
namespace advreport {

// The item that lets every row through a guide condition.
inline constexpr const char* selectAllItem = "Выбрать всё";

// A wizard report's condition (AdvTable3.id) answered for one run.
struct ConditionAnswer {
    int conditionId = 0;
    QString value;            // as typed; a date as "dd.mm.yyyy" ("mm/dd/yyyy" under English)
    bool selectAll = false;   // "Выбрать всё": the condition is left out of the run
};

// A free-SQL report's argument, in parameter order, typed for binding to
// the report's function (never spliced into a statement).
struct SqlArgument {
    QString name;     // the parameter's caption (ParName)
    QString type;     // ParType as stored: "varchar(250)", "float", "int", "datetime"
    QVariant value;   // QString, double, qlonglong or QDateTime; null when left empty
    QString text;     // the value as shown in the exported parameter text
};

struct RunAnswers {
    bool cancelled = false;
    QList<ConditionAnswer> conditions;   // wizard report
    QList<SqlArgument> arguments;        // free-SQL report
};

// What the last dialog answered, for the export of the result.
struct ReportParamStore {
    QString advReportParamText;          // 'v1','v2'
    QStringList reportParamLines;        // caption TAB value (these three stay empty when not exported)
    QStringList reportParamNames;
    QStringList reportParamValues;
    bool reportParamsToExcel = false;
    bool reportParamCancelled = false;
};
ReportParamStore& reportParams();

// True when the report is a free-SQL one (AdvReport.Type = 1).
bool isFreeSqlReport(db::Connection& conn, int reportId);

// Asks the parameters of the report before a run: FreeSqlReportParametersDialog for a
// free-SQL report, WizardReportParametersDialog for a wizard report, modal over `parent`.
// A report without parameters returns at once, not cancelled and with no
// answers (the store is cleared). Cancelling returns `cancelled`.
RunAnswers askReportParameters(db::Connection& conn, int reportId, QWidget* parent);

// The logic rows of a stored wizard report for one run, in the compiler's
// order: the operator saved before a "Выбрать всё" (SaveIfing) restored, the
// run's answers put in place of the stored values (as literals), a "Выбрать
// всё" condition letting every row through. Reads the definition, writes
// nothing.
QList<LogicRow> runLogicRows(db::Connection& conn, int reportId, const RunAnswers& answers);
// The statement that runLogicRows reads (to send it ahead with others).
db::Query logicRowsQuery(db::Connection& conn, int reportId);

} // namespace advreport
