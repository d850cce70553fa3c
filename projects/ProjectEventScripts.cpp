// The project event scripts (the administrator's SQL kept per event name in
// PROJECTS_EVENT) and the auto-calculation statements of the three tables.
#include "platform/db/Query.h"
#include "platform/db/ResultModel.h"
#include "projects/Log.h"
#include "projects/ProjectEventScript.h"
#include "projects/ProjectsWindow.h"
#include "shell/Session.h"
#include "shell/Messages.h"
#include "shell/IMainWindow.h"

#include <QApplication>

namespace prjevent {

// A missing row and a null or empty script look the same to the callers, which all take an empty
// text as "nothing to run".
QString find(const QString& event)
{
    db::Query q(session::connection(),
                QStringLiteral("select SQL_SCRIPT from PROJECTS_EVENT where Event = :@event order by id limit 1"));
    q.setParam(QStringLiteral("event"), event);
    q.open();
    return q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("SQL_SCRIPT")).toString();
}

// At each position the names are tried in list order; a match appends its value and skips the
// name, otherwise one character is copied. With _ID_RECORD_ given as 42, "id = _ID_RECORD_"
// becomes "id = 42". Names must not be empty, since an empty one matches without moving i forward.
// If one name begins another, the longer must come first.
QString filled(const QString& script, const QList<QPair<QString, QString>>& values)
{
    // One pass: a value put in is never searched again, so a typed text that
    // looks like a placeholder stays what it is.
    QString out;
    out.reserve(script.size());
    for (int i = 0; i < script.size();) {
        bool replaced = false;
        for (const auto& [name, value] : values) {
            if (QStringView(script).mid(i).startsWith(name)) {
                out += value;
                i += name.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += script.at(i++);
    }
    return out;
}

// The whole text has run before the results are searched. For an update followed by a select, the
// update's result has no columns and is passed over. A select without rows still has columns and
// is returned, so callers must allow for a row count of zero.
std::shared_ptr<const db::ResultSet> answer(const QString& script)
{
    for (const auto& r : session::connection().execAll(script))
        if (r->columnCount() > 0)
            return r;
    return nullptr;
}

// Text is compared by hand because QVariant treats any string other than empty, "0" and "false" as
// true, so 'f' would count as true.
bool truth(const QVariant& v)
{
    if (v.isNull())
        return false;
    if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString().trimmed().toLower();
        return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("t");
    }
    return v.toBool();
}

} // namespace prjevent

namespace {

// A column absent from the answer reads like a null one, so a script may leave out columns it does
// not need.
QVariant prjAnswerValue(const db::ResultSet& r, int row, const char* column)
{
    const int c = r.columnIndex(QString::fromLatin1(column));
    return c < 0 || r.isNull(row, c) ? QVariant() : r.value(row, c);
}

// Writes one answer value into the current row of a grid (the window's copy only).
void prjWriteAnswer(ProjectGrid& g, const QString& field, const QVariant& value)
{
    const int row = g.grid->currentSourceRow();
    const int c = g.data->columnIndex(field.trimmed());
    // Without a current row or a matching column the value is logged and dropped, and the
    // remaining answer rows are still handled.
    if (row < 0 || c < 0) {
        qCWarning(lcProjects) << "event answer names no field of" << g.name << field;
        return;
    }
    g.data->setValue(row, c, value);
}

// The two arrays run in parallel: one index gives the table to update and the TableName under
// which Projects_Fields lists its fields. The same index selects the entries of autoCalcFieldNames
// and autoCalcStatements, so the order must stay the same everywhere.
const char* const kAutoCalcTables[3] = {"PROJECTS", "PROJECTS_STAGE", "PROJECTS_PAYMENT"};
const char* const kAutoCalcKinds[3] = {"PROJECTS", "Stage", "Payment"};

} // namespace

// ---------------------------------------------------------------------------
// Runners

void ProjectsWindow::procSQL_SCRIPTrecord(const QString& event, qint64 record)
{
    // Results are discarded here; a script whose answer matters goes through procSQL_SCRIPTender
    // or procSQL_SCRIPTrefresh.
    const QString script = prjevent::find(event);
    if (script.isEmpty())
        return;
    session::connection().execAll(prjevent::filled(script, {{QStringLiteral("_ID_USER_"), QString::number(currentUserId)},
                                                            {QStringLiteral("_ID_RECORD_"), QString::number(record)},
                                                            {QStringLiteral("_NUMBER_CONTACTS_"), QString::number(targetContactId)}}));
}

// No record belongs to this kind of event, so an _ID_RECORD_ in its script would reach the server
// unreplaced.
void ProjectsWindow::procSQL_SCRIPTevent(const QString& event)
{
    const QString script = prjevent::find(event);
    if (script.isEmpty())
        return;
    session::connection().execAll(prjevent::filled(script, {{QStringLiteral("_ID_USER_"), QString::number(currentUserId)},
                                                            {QStringLiteral("_NUMBER_CONTACTS_"), QString::number(targetContactId)}}));
}

// Runs the script and copies its answer into the grids. Each row names a Field and a Value, and
// its flags ItIsStage, ItIsOrder and Res choose the stage, project and payment grid; a row with
// several flags writes to each of them.
void ProjectsWindow::procSQL_SCRIPTender(const QString& event, qint64 record)
{
    const QString script = prjevent::find(event);
    if (script.isEmpty())
        return;
    const auto r = prjevent::answer(prjevent::filled(script, {{QStringLiteral("_ID_USER_"), QString::number(currentUserId)},
                                                              {QStringLiteral("_NUMBER_CONTACTS_"), QString::number(targetContactId)},
                                                              {QStringLiteral("_ID_RECORD_"), QString::number(record)}}));
    if (!r)
        return;
    bool refreshContacts = false;
    for (int row = 0; row < r->rowCount(); ++row) {
        // Read before the row can be skipped, so a row without a target grid can still ask for the
        // refresh. One such row is enough.
        refreshContacts = refreshContacts || prjevent::truth(prjAnswerValue(*r, row, "RefreshMainTable"));
        const bool toStage = prjevent::truth(prjAnswerValue(*r, row, "ItIsStage"));
        const bool toProject = prjevent::truth(prjAnswerValue(*r, row, "ItIsOrder"));
        const bool toPayment = prjevent::truth(prjAnswerValue(*r, row, "Res"));
        if (!toStage && !toProject && !toPayment)
            continue;
        const QString field = prjAnswerValue(*r, row, "Field").toString();
        const QVariant value = prjAnswerValue(*r, row, "Value");
        if (toStage)
            prjWriteAnswer(stages, field, value);
        if (toProject)
            prjWriteAnswer(projects, field, value);
        if (toPayment)
            prjWriteAnswer(payments, field, value);
    }
    // Done once after the loop, however many rows asked for it.
    if (refreshContacts && mainWindow())
        mainWindow()->tbRefreshGridClick();
}

// Returns 1 only when the first answer row has Refresh equal to "1". No script, no answer, no rows
// or any other value gives 0.
int ProjectsWindow::procSQL_SCRIPTrefresh(const QString& event)
{
    const QString script = prjevent::find(event);
    if (script.isEmpty())
        return 0;
    QList<QPair<QString, QString>> values{{QStringLiteral("_ID_USER_"), QString::number(currentUserId)},
                                          {QStringLiteral("_NUMBER_CONTACTS_"), QString::number(targetContactId)}};
    // Without a focused project the placeholder stays and the script still runs.
    if (const qint64 id = projects.focusedId(); id >= 0)
        values.append({QStringLiteral("_ID_RECORD_"), QString::number(id)});
    const auto r = prjevent::answer(prjevent::filled(script, values));
    if (!r || r->rowCount() == 0)
        return 0;
    // Stricter than prjevent::truth: a boolean true turns into the text "true" and therefore gives
    // 0.
    const QVariant v = prjAnswerValue(*r, 0, "Refresh");
    return !v.isNull() && v.toString().trimmed() == QLatin1String("1") ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Auto-calculation statements

QStringList ProjectsWindow::buildAutoCalcStatements(const QString& table)
{
    // The name is matched without regard to case; one that matches no entry leaves index 0, the
    // PROJECTS table.
    int index = 0;
    for (int i = 0; i < 3; ++i)
        if (table.compare(QLatin1String(kAutoCalcTables[i]), Qt::CaseInsensitive) == 0)
            index = i;
    // Besides returning the statements, each call rebuilds this list of target field ids, in the
    // same order as the statements.
    QStringList& fields = autoCalcFieldNames[index];
    fields.clear();
    QStringList statements;
    db::Connection& conn = session::connection();
    // Every operand of every formula of the table, the formulas in the order
    // of their first operand, the operands in the order the dialog wrote them.
    db::Query q(conn, QStringLiteral("select a.id_ParentField as P, a.Id_Field as F, a.Op as Oper from Projects_AutoCalc a "
                                     "where a.id_ParentField in (select id from Projects_Fields where lower(TableName) = lower(:@TableName)) "
                                     "order by min(a.id) over (partition by a.id_ParentField), a.id_ParentField, a.id"));
    q.setParam(QStringLiteral("TableName"), QLatin1String(kAutoCalcKinds[index]));
    q.open();
    const QString name = QLatin1String(kAutoCalcTables[index]);
    // Closes one formula. The statement has no where clause, so it recalculates every row of the
    // table. An empty target means that no formula has begun yet, as on the first row of the
    // query.
    auto flush = [&](const QString& target, const QString& formula) {
        if (target.isEmpty())
            return;
        if (!formula.isEmpty())
            statements << QStringLiteral("update %1 set %2 = %3").arg(name, db::Connection::quoteIdent(target), formula);
        fields << target;
    };
    // Operands arrive one per row, so a formula is collected until the parent changes. Field 12
    // with operands 5 "+", 7 ":" and 9 becomes "12" =
    // (1*coalesce("5",0))+(1*coalesce("7",0))/(1*nullif("9",0)). There are no brackets around the
    // steps, so SQL precedence applies and the division comes before the addition.
    QString target, formula, previousOp, pendingOp;
    for (q.first(); !q.eof(); q.next()) {
        const QString parent = q.fieldByName(QStringLiteral("P")).toString();
        // Clearing previousOp matters as much as clearing the formula: a leftover "/" would make
        // the first operand of the next formula a divisor.
        if (parent != target) {
            flush(target, formula);
            target = parent;
            formula.clear();
            previousOp.clear();
        }
        const QString op = q.fieldByName(QStringLiteral("Oper")).toString().trimmed();
        const QString operand = db::Connection::quoteIdent(q.fieldByName(QStringLiteral("F")).toString());
        // The operator written after the previous operand joins this one.
        if (!formula.isEmpty())
            formula += previousOp == QLatin1String(":") ? QStringLiteral("/") : previousOp;
        // A missing operand counts as 0, but a zero divisor is turned into null, so that row's
        // result becomes null instead of the whole update failing with a division error.
        const bool divisor = previousOp == QLatin1String(":") || previousOp == QLatin1String("/");
        formula += divisor ? QStringLiteral("(1*nullif(%1,0))").arg(operand) : QStringLiteral("(1*coalesce(%1,0))").arg(operand);
        // An operator outside the five known ones, including an empty one, counts as "+". The
        // operator of the last operand is never used, as nothing follows it.
        previousOp = op == QLatin1String("+") || op == QLatin1String("-") || op == QLatin1String("*") || op == QLatin1String("/")
                             || op == QLatin1String(":")
                         ? op
                         : QStringLiteral("+");
    }
    // The loop closes a formula only when the next one starts, so the last is still open here.
    flush(target, formula);
    return statements;
}

// Fills autoCalcStatements and, through the builder, autoCalcFieldNames for all three tables.
void ProjectsWindow::buildAllAutoCalcStatements()
{
    for (int i = 0; i < 3; ++i)
        autoCalcStatements[i] = buildAutoCalcStatements(QLatin1String(kAutoCalcTables[i]));
}

// Statements run in list order, so a formula that reads another calculated field sees the new
// value only if that field's statement stands earlier. A failing statement is reported and the
// rest still run.
void ProjectsWindow::runAutoCalcStatements(const QStringList& statements)
{
    db::Connection& conn = session::connection();
    for (const QString& statement : statements) {
        try {
            conn.exec(statement);
        } catch (const db::DbError& e) {
            // With the connection gone, the lookup of the field name below would fail too, so the
            // error goes to the caller and the After events are not run.
            if (e.connectionLost())
                throw;
            // The target is the quoted field id after "set".
            const int from = statement.indexOf(QLatin1String(" set \"")) + 6;
            // The searched text is 6 characters long, so from points just behind the opening
            // quote. In update PROJECTS set "12" = ... the match is at 15, from is 21, the closing
            // quote is at 23, and the id is "12".
            const QString id = statement.mid(from, statement.indexOf(QLatin1Char('"'), from) - from);
            db::Query f(conn, QStringLiteral("select Field from Projects_Fields where id = :@id"));
            f.setParam(QStringLiteral("id"), id.toLongLong());
            f.open();
            shared::showMessage(QStringLiteral("Не удалось пересчитать поле \"")
                                        + f.valueOrNull(QStringLiteral("Field")).toString() + QStringLiteral("\": ") + shared::dbErrorText(e));
        }
        // Lets the windows repaint between statements; other slots may run here before the next
        // statement starts.
        QApplication::processEvents();
    }
    // All three events follow whichever table the statements belong to, even when the list was
    // empty or some statements failed.
    procSQL_SCRIPTevent(QStringLiteral("AfterAutoCalcProjects"));
    procSQL_SCRIPTevent(QStringLiteral("AfterAutoCalcStage"));
    procSQL_SCRIPTevent(QStringLiteral("AfterAutoCalcPayment"));
}
