#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace db { class Connection; }

// The compiler of wizard reports: a definition (shown fields with their
// column names and numbered cycles of arithmetic, grouping and logic steps)
// becomes a chain of statements that build the result in the session's work
// table. Column names typed by the user never reach the statements: every
// column of the work table gets a generated name (c1, c2 ...) and keeps its
// caption beside it. Tables and columns are checked against the catalogue,
// operators, aggregates and connectives against their guide tables, and
// typed values go in as literals.
namespace advreport {

// The session's work tables (temp tables of the shared connection).
inline constexpr const char* workTable = "prom_advreportstep1";
inline constexpr const char* stepTable = "prom_advdcicle";

struct FieldRow {      // a shown field, in the order of the column names
    QString table;     // RealTable / pageTable
    QString column;    // RealField / editedFieldName
    QString alias;     // the column name in the report
    bool guide = false;
};
struct SumRow {        // arithmetic: field1 op field2 as result
    int cycle = 0;
    QString field1, op, field2, result;
};
struct GroupRow {      // grouping: operation (shown name) of field as newName
    int cycle = 0;
    QString field, operation, newName;
};
struct LogicRow {      // logic: field1 operator (shown name) value, then the connective (shown name)
    int cycle = 0;
    QString field1, op, value, link;
    bool everyRow = false;   // answered "Выбрать всё" for this run: the condition lets every row through
};

struct Definition {
    QList<FieldRow> fields;
    QStringList chosenTables;   // the report's ticked tables (joined by the runner)
    QList<SumRow> sums;
    QList<GroupRow> groups;
    QList<LogicRow> logic;
};

// How the runner of the report menu differs from the wizard's preview.
struct Options {
    bool joinChosenTables = false;   // join every ticked table, not only those of shown fields
    bool numbering = false;          // adds the numbering column "numberrpop"

    // The options the report menu's runner compiles with.
    static Options runner() { return Options{true, true}; }
};

enum class Kind { Number, Text, Date, Other };

struct Column {
    QString name;      // in the work table
    QString caption;   // as the user named it
    Kind kind = Kind::Other;
    bool summable = true;   // a number worth a total (not a record's id)
};

struct Result {
    bool ok = false;
    QString error;            // the one message of a failed compilation
    QList<Column> columns;    // the work table's columns, in order
    QStringList statements;   // what ran, in order
};

// The shown tables of a definition in the order they are joined: Contacts
// first, then the others sorted (letter case aside), the project tables last,
// a deeper project table bringing the ones above it.
QStringList joinedTables(const Definition& def, const Options& options);

// The cycles that run: 1, 2 ... while the next number has a row of any kind.
QList<int> cyclesToRun(const Definition& def);

// Compiles and runs the definition on the connection; stops at the first
// failing statement. The work table then holds the result.
Result compile(db::Connection& conn, const Definition& def, const Options& options = {});

// The caption of a result column by its name in the work table; the name
// itself when it is no column of the result.
QString captionOf(const Result& result, const QString& name);

// The order of day and month in the dates that reports write and read: the
// interface language's (day first under Russian, month first under English).
bool& englishDates();
QString dateText(const QDate& date);   // "dd.mm.yyyy", or "mm/dd/yyyy" under English
QDate readDate(const QString& text);   // in that order; invalid when it is no date

} // namespace advreport
