#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace schema {

// What a failing statement of a step does to the run.
enum class FailureKind {
    Logged,   // the rest of the step is skipped, "ex" goes to the log, the run goes on
    Silent,   // the rest of the step is skipped, the run goes on
    Bare,     // the run on this database ends with the error
    Stop      // the error text is shown, then the run on this database ends
};

// One thing a step does.
struct StepAction {
    enum class Type {
        Sql,              // one statement, run on its own
        Batch,            // several statements, each on its own; the step fails when one does
        Install,          // the object's source file from sql/procedures/ (or sql/template/)
        InstallIfMissing, // the same, but only when no routine of that name exists yet
        Exists            // fails when no routine of that name exists; changes nothing
    };
    Type type = Type::Sql;
    QString text;         // statement, or the object's name for the installs and Exists
    QStringList parts;    // statements of a batch
};

// How a guarded step reads its check query (first column of the first row).
enum class GuardTest {
    Zero,       // runs when the value is 0 (as a number)
    AboveOne,   // runs when the value is greater than 1
    NoRow       // runs when the query returns no row
};

struct Step {
    QString id;               // "A1" .. "D1"
    QString label;            // written to the log before the step; null: none
    FailureKind kind = FailureKind::Logged;
    QList<StepAction> actions;
    QString guard;            // check query (always bare); empty: none
    GuardTest guardTest = GuardTest::Zero;
    int guardSpan = 1;        // this step and the steps after it that the check decides

    bool hasLabel() const { return !label.isNull(); }
};

// The ordered step list of one upgrade run: the menu rows, the tables,
// columns and seed rows, the installed objects with the tables among them,
// and the menu order. The same list builds a new database. It is read once
// from the program's statement files (":/sql/upgrade": steps.lst and the
// phases' .sql files); throws std::runtime_error when they do not read.
const QList<Step>& upgradeSteps();

// Reads a step list: `list` in the format of sql/upgrade/steps.lst, `sqlFiles`
// the texts of the .sql files that hold the statements and checks (by file
// name). What does not read is added to `errors` (file and line first).
QList<Step> parseStepList(const QString& list, const QList<QPair<QString, QString>>& sqlFiles, QStringList* errors);

// The objects the list installs, in install order.
QStringList installedObjects();

} // namespace schema
