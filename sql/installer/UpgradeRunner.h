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

// Runs the upgrade step list once on a connection. Every statement runs on its
// own (no transaction encloses the steps), so that a harmless failure never
// undoes or blocks the statements after it.
//
// In upgrade mode each failure behaves as the step's failure kind says; an
// object whose source is not part of the program fails like a failing
// creation. In install mode (a new database) the list runs to its end: an
// object without source is skipped and named, and a failure of a bare or stop
// step is recorded and the run goes on.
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

    // Install mode: objects without source, and failures that would have
    // ended an upgrade run.
    const QStringList& missingSources() const { return m_missing; }
    const QStringList& failures() const { return m_failures; }

    // The source text of an installed object ("" when the program has none).
    static QString objectSource(const QString& name);

    // Tests give objects that are not written yet a stand-in source; the
    // program's own sources always win.
    static void setStandInSource(std::function<QString(const QString& name)> standIn);

private:
    void runAction(const StepAction& action);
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
