#pragma once

#include <QString>
#include <QStringList>

namespace db { class Connection; class Query; }

// Auto-calculated page columns: a result column's value in every row is a
// chain of terms (an operand column scaled by a percentage) joined by + - * /,
// evaluated by the server. A NULL operand counts as 0, except a divisor,
// which turns 0 into NULL: a division by 0 or by an empty cell gives NULL.
// An "int" result drops the fraction (toward zero).
namespace pagecalc {

// The statements of a page, one per result column, and those columns. A
// result column that another formula reads comes before it.
struct AutoCalc {
    // "UPDATE <page> AS p SET <result> = <expression> WHERE <condition>":
    // of a number column "<result> IS DISTINCT FROM <expression>" (only the
    // rows it changes), of another "true"; a row's own condition joins it
    // with AND
    QStringList updates;
    QStringList fields;    // the result column of each statement
    bool isEmpty() const { return updates.isEmpty(); }
};

AutoCalc stringListAutoCalculate(db::Connection& cn, const QString& pageName);
// The statement stringListAutoCalculate reads the page's formulas with (for
// a round trip that reads it ahead).
db::Query autoCalcTermsQuery(db::Connection& cn, const QString& pageName);

// The coefficient of a percentage as the statements write it: "1" for 100
// (and for none), "0.5", "0.07", "1.5".
QString coefficientText(const QVariant& procent);

// Recomputes the result columns of one page row, all statements in one
// transaction (a failing one leaves the row as it was and is raised).
void recomputeRow(db::Connection& cn, const AutoCalc& calc, qint64 rowId);
// Recomputes every row of the page, in one transaction.
void recomputePage(db::Connection& cn, const AutoCalc& calc);

} // namespace pagecalc
