/*
 * Turns a page's formula rows into UPDATE statements and runs them for one row or for the whole
 * page. stringListAutoCalculate reads the terms, groups them by result column, sorts the results
 * by dependency and writes their statements; recomputeRow and recomputePage hand these to runCalc.
 * The order of the list matters, because a later statement reads columns that an earlier one has
 * just stored.
 */
#include "card/PageAutoCalc.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"

#include <QHash>
#include <QSet>
#include <memory>
#include <optional>

namespace pagecalc {

namespace {

struct CalcTerm {
    QString operand;
    int operId = 0;
    QString oper;
    QVariant procent;
};

struct CalcResult {
    QString field;
    bool integer = false;
    bool numeric = false;   // an int or float column
    QList<CalcTerm> terms;
};

// The formulas in an order where a result another formula reads is
// computed before it; results in a cycle keep their own order.
QList<CalcResult> dependencyOrder(QList<CalcResult> results)
{
    // Takes, at each pass, the first result that reads no column still pending; reading its own
    // column does not hold it back. With A reading B and B reading only plain columns, the first
    // pass skips A and takes B, the second takes A.
    QList<CalcResult> out;
    QSet<QString> pending;
    for (const CalcResult& r : results)
        pending.insert(r.field);
    while (!results.isEmpty()) {
        // Stays 0 when no result is ready, as in a cycle, so each pass still removes one and the
        // loop ends.
        int pick = 0;
        for (int i = 0; i < results.size(); ++i) {
            bool ready = true;
            for (const CalcTerm& t : results[i].terms)
                if (t.operand != results[i].field && pending.contains(t.operand))
                    ready = false;
            if (ready) {
                pick = i;
                break;
            }
        }
        pending.remove(results[pick].field);
        out.append(results.takeAt(pick));
    }
    return out;
}

} // namespace

QString coefficientText(const QVariant& procent)
{
    // Zeros are cut only as far as the point: 100 gives "1.00", then "1", while 1000 gives "10.00"
    // and keeps the zero of "10".
    const int p = procent.isNull() ? 100 : procent.toInt();
    QString s = QString::number(p / 100.0, 'f', 2);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

db::Query autoCalcTermsQuery(db::Connection& cn, const QString& pageName)
{
    // The reader starts a new result when rfield changes, so one result's rows must arrive
    // together, its terms in formula order. The left join keeps a term that has no operator, such
    // as the last one.
    db::Query q(cn, QStringLiteral(
        "select btrim(r.Field) as rfield, lower(btrim(r.StringType)) as rtype, btrim(p2.Field) as ofield, "
        "pa.Oper as id_oper, coalesce(o.Oper, '') as oper, pa.Procent "
        "from PageField r "
        "join PageField_AutoCalc pa on pa.id_pagefield = r.id "
        "join PageField p2 on p2.id = pa.id_pagefield1 "
        "left join PageField_AutoCalcOper o on o.id = pa.Oper "
        "where r.AutoCalculateField = 1 and coalesce(r.DeletePages, 0) = 0 "
        "and lower(btrim(r.PageName)) = lower(btrim(:@page)) "
        "order by r.id, pa.id"));
    q.setParam(QStringLiteral("page"), pageName);
    return q;
}

AutoCalc stringListAutoCalculate(db::Connection& cn, const QString& pageName)
{
    db::Query q = autoCalcTermsQuery(cn, pageName);
    q.open();
    QList<CalcResult> results;
    for (; !q.eof(); q.next()) {
        const QString field = q.fieldByName(QStringLiteral("rfield")).toString();
        if (results.isEmpty() || results.last().field != field) {
            CalcResult r;
            r.field = field;
            const QString type = q.fieldByName(QStringLiteral("rtype")).toString();
            r.integer = type == QLatin1String("int");
            r.numeric = r.integer || type == QLatin1String("float");
            results.append(r);
        }
        CalcTerm t;
        t.operand = q.fieldByName(QStringLiteral("ofield")).toString();
        t.operId = q.fieldByName(QStringLiteral("id_oper")).toInt();
        t.oper = q.fieldByName(QStringLiteral("oper")).toString().trimmed();
        t.procent = q.fieldByName(QStringLiteral("Procent"));
        results.last().terms.append(t);
    }
    AutoCalc calc;
    const QString table = db::Connection::quoteIdent(pageName.trimmed().toLower());
    for (const CalcResult& r : dependencyOrder(results)) {
        QString expr;
        int previousOper = 0;
        for (int k = 0; k < r.terms.size(); ++k) {
            const CalcTerm& t = r.terms[k];
            const QString operand = QStringLiteral("p.") + db::Connection::quoteIdent(t.operand.toLower());
            // The operator id of the term before decides the operand's form. Terms a (100, "/"
            // with id 4) and b (50) give (1*coalesce(p.a,0))/(0.5*nullif(p.b,0)).
            expr += previousOper == 4
                        ? QStringLiteral("(%1*nullif(%2,0))").arg(coefficientText(t.procent), operand)
                        : QStringLiteral("(%1*coalesce(%2,0))").arg(coefficientText(t.procent), operand);
            // The last term's operator is ignored. The length test is needed because contains()
            // would also accept an empty text or "+-".
            if (k + 1 < r.terms.size()) {
                // Only the four operators go into a statement; a term without
                // one ends the formula.
                if (t.oper.size() != 1 || !QStringLiteral("+-*/").contains(t.oper))
                    break;
                expr += t.oper;
            }
            previousOper = t.operId;
        }
        if (expr.isEmpty())
            continue;
        // Without trunc the server would round on storing, 2.7 to 3 instead of 2. It is applied
        // before the comparison below, so an unchanged row compares equal.
        if (r.integer)
            expr = QStringLiteral("trunc((%1)::numeric)").arg(expr);
        const QString column = QStringLiteral("p.") + db::Connection::quoteIdent(r.field.toLower());
        QString update = QStringLiteral("UPDATE %1 AS p SET %2 = %3")
                             .arg(table, db::Connection::quoteIdent(r.field.toLower()), expr);
        // Only the rows whose value changes are written (and pass the page's
        // rights trigger). A number column compares with the expression's
        // value as it stores it; a column of another type keeps the plain
        // statement (a condition that holds, for the row's own to join).
        update += r.numeric ? QStringLiteral(" WHERE %1 IS DISTINCT FROM (%2)").arg(column, expr)
                            : QStringLiteral(" WHERE true");
        calc.updates << update;
        calc.fields << r.field;
    }
    return calc;
}

namespace {

void runCalc(db::Connection& cn, const AutoCalc& calc, std::optional<qint64> rowId)
{
    if (calc.isEmpty())
        return;
    std::unique_ptr<db::Transaction> tx;
    // Inside a caller's transaction the statements join it, and the caller's commit or rollback
    // decides over them; only a transaction opened here is committed here.
    if (!cn.inTransaction())
        tx = std::make_unique<db::Transaction>(cn);
    for (const QString& update : calc.updates) {
        // The row condition can be appended with AND because every statement already ends in a
        // WHERE clause.
        db::Query q(cn, rowId ? update + QStringLiteral(" AND p.id = :@id") : update);
        if (rowId)
            q.setParam(QStringLiteral("id"), *rowId);
        q.execSQL();
    }
    if (tx)
        tx->commit();
}

} // namespace

void recomputeRow(db::Connection& cn, const AutoCalc& calc, qint64 rowId)
{
    runCalc(cn, calc, rowId);
}

void recomputePage(db::Connection& cn, const AutoCalc& calc)
{
    runCalc(cn, calc, std::nullopt);
}

} // namespace pagecalc
