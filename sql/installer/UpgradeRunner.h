#pragma once

#include "platform/db/Connection.h"
#include "sql/installer/UpgradeSteps.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace schema {

// A statement of a step that failed, with what the server said.
struct StepFailure {
    QString stepId;
    QString statement;     // the statement, or the object's name for an install
    QString sqlState;
    QString message;
    FailureKind kind;
};

// How one run of the step list ended.
struct RunResult {
    enum class End {
        Completed,   // every step ran (logged and silent failures included)
        Failed,      // a bare step failed: `error` holds the server's text
        Stopped      // a stop step failed; its message has been shown
    };
    End end = End::Completed;
    QString error;
    QString stepId;
    bool ok() const { return end == End::Completed; }
};

// Runs the upgrade step list once on a connection. Every step runs on its own
// (no transaction encloses the steps), so that a harmless failure never undoes
// or blocks the statements after it.
//
// An installed object is replaced in one transaction: its routines are created
// or replaced in place (a view on a routine whose signature stays keeps
// working), the signatures its source no longer has are dropped without
// CASCADE, and a failure leaves the object as it was. The "drop" steps of the
// list only check that the object exists. An object whose source the program
// does not carry is a gap of the build, not a failure of the database: the
// step writes "Нет текста объекта <name>", the object stays as it is and the
// run goes on, whatever the step's kind.
//
// In upgrade mode each failure behaves as the step's failure kind says. In
// install mode (a new database) the list runs to its end: a failure of a bare
// or stop step is recorded and the run goes on.
class UpgradeRunner {
public:
    enum class Mode { Upgrade, Install };
    using LogFn = std::function<void(const QString& line)>;
    using MessageFn = std::function<void(const QString& text)>;
    using FailureFn = std::function<void(const StepFailure& failure)>;

    explicit UpgradeRunner(db::Connection& conn, Mode mode = Mode::Upgrade);

    void setLog(LogFn log) { m_log = std::move(log); }
    // Shows the server's text when a stop step fails.
    void setStopMessage(MessageFn show) { m_stopMessage = std::move(show); }
    // Sees every failing statement, whatever its kind.
    void setFailureObserver(FailureFn observe) { m_observe = std::move(observe); }
    // Called before each step that runs (after its label and check).
    void setBeforeStep(std::function<void(const Step& step)> before) { m_before = std::move(before); }

    RunResult run();
    RunResult run(const QList<Step>& steps);

    // Objects whose source the program does not carry; failures that would
    // have ended an upgrade run (install mode).
    const QStringList& missingSources() const { return m_missing; }
    const QStringList& failures() const { return m_failures; }

    // The source text of an installed object ("" when the program has none).
    static QString objectSource(const QString& name);

    // Replaces the routines (and triggers) of one source text in a single
    // transaction, as an install step does. Throws db::DbError; on failure
    // nothing of the source has taken effect.
    static void replaceObject(db::Connection& conn, const QString& source);

    // The top-level statements of a script (";" outside quotes, comments and
    // dollar-quoted bodies ends one), each without leading blanks and comments.
    static QStringList splitStatements(const QString& script);

private:
    RunResult runSteps(const QList<Step>& steps);
    void runAction(const StepAction& action, FailureKind kind);
    void install(const QString& name, bool onlyWhenMissing);
    bool guardPasses(const Step& step);
    void log(const QString& line);

    db::Connection& m_conn;
    Mode m_mode;
    LogFn m_log;
    MessageFn m_stopMessage;
    FailureFn m_observe;
    std::function<void(const Step&)> m_before;
    QStringList m_missing;
    QStringList m_failures;
};

} // namespace schema
