#include "sql/installer/UpgradeRunner.h"

#include "platform/db/Query.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <optional>

namespace schema {

namespace {

std::function<QString(const QString&)> g_standIn;

// Source files of the installed objects by lower-case name (file names keep
// the object's own spelling; the server folds it).
const QHash<QString, QString>& sourceFiles()
{
    static const QHash<QString, QString> files = [] {
        QHash<QString, QString> f;
        QDirIterator it(QStringLiteral(":/sql/procedures"), {QStringLiteral("*.sql")}, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            f.insert(it.fileInfo().completeBaseName().toLower(), path);
        }
        return f;
    }();
    return files;
}

// A statement failure of the step being run.
struct ActionFailed {
    QString statement;
    db::DbError error;
};

constexpr const char* MissingSourceState = "58P01";

} // namespace

UpgradeRunner::UpgradeRunner(db::Connection& conn, Mode mode) : m_conn(conn), m_mode(mode) {}

void UpgradeRunner::setStandInSource(std::function<QString(const QString&)> standIn)
{
    g_standIn = std::move(standIn);
}

QString UpgradeRunner::objectSource(const QString& name)
{
    const QString path = sourceFiles().value(name.toLower());
    if (!path.isEmpty()) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            return QString::fromUtf8(f.readAll());
    }
    return g_standIn ? g_standIn(name) : QString();
}

void UpgradeRunner::log(const QString& line)
{
    if (m_log)
        m_log(line);
}

RunResult UpgradeRunner::run()
{
    return run(upgradeSteps());
}

bool UpgradeRunner::guardPasses(const Step& step)
{
    db::Query q(m_conn, step.guard);
    q.open();
    if (step.guardTest == GuardTest::NoRow)
        return q.isEmpty();
    // No row reads as 0, as an empty count does.
    const double v = q.isEmpty() ? 0.0 : q.value(0, q.fieldNames().value(0)).toDouble();
    return step.guardTest == GuardTest::Zero ? v == 0.0 : v > 1.0;
}

void UpgradeRunner::install(const QString& name, bool onlyWhenMissing)
{
    const QString text = objectSource(name);
    if (text.trimmed().isEmpty()) {
        if (m_mode == Mode::Install) {
            if (!m_missing.contains(name))
                m_missing << name;
            return;
        }
        throw ActionFailed{name, db::DbError(QString::fromLatin1(MissingSourceState),
                                             QStringLiteral("Нет текста объекта ") + name)};
    }
    if (onlyWhenMissing) {
        db::Query q(m_conn, QStringLiteral("select 1 from pg_proc p join pg_namespace n on n.oid = p.pronamespace "
                                           "where n.nspname = current_schema() and p.proname = lower(:@name)"));
        q.setParam(QStringLiteral("name"), name);
        q.open();
        if (!q.isEmpty())
            throw ActionFailed{name, db::DbError(QString::fromLatin1(db::sqlstate::DuplicateObject),
                                                 QStringLiteral("function %1 already exists").arg(name))};
    }
    // The source is one batch: it replaces the object as a whole or not at all.
    m_conn.exec(text);
}

void UpgradeRunner::runAction(const StepAction& action)
{
    switch (action.type) {
    case StepAction::Type::Sql:
        try {
            m_conn.exec(action.text);
        } catch (const db::DbError& e) {
            throw ActionFailed{action.text, e};
        }
        return;
    case StepAction::Type::Batch: {
        // Each statement on its own, the others still run when one fails (a
        // column that exists must not keep the missing ones out).
        std::optional<ActionFailed> first;
        for (const QString& part : action.parts) {
            try {
                m_conn.exec(part);
            } catch (const db::DbError& e) {
                if (e.connectionLost())
                    throw ActionFailed{part, e};
                if (!first)
                    first = ActionFailed{part, e};
            }
        }
        if (first)
            throw *first;
        return;
    }
    case StepAction::Type::Install:
    case StepAction::Type::InstallIfMissing:
        try {
            install(action.text, action.type == StepAction::Type::InstallIfMissing);
        } catch (const db::DbError& e) {
            throw ActionFailed{action.text, e};
        }
        return;
    }
}

RunResult UpgradeRunner::run(const QList<Step>& steps)
{
    for (int i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (step.hasLabel())
            log(step.label);

        if (!step.guard.isEmpty()) {
            bool passes = false;
            try {
                passes = guardPasses(step);
            } catch (const db::DbError& e) {
                // The check always ends the run.
                if (m_observe)
                    m_observe({step.id, step.guard, e.sqlState(), e.message(), FailureKind::Bare});
                if (m_mode == Mode::Install && !e.connectionLost()) {
                    m_failures << step.id + QStringLiteral(": ") + e.message();
                    i += step.guardSpan - 1;
                    continue;
                }
                return {RunResult::End::Failed, e.message(), step.id};
            }
            if (!passes) {
                i += step.guardSpan - 1;
                continue;
            }
        }

        if (m_before)
            m_before(step);
        try {
            for (const StepAction& action : step.actions)
                runAction(action);
        } catch (const ActionFailed& f) {
            if (m_observe)
                m_observe({step.id, f.statement, f.error.sqlState(), f.error.message(), step.kind});
            // A lost connection is never a harmless failure.
            const FailureKind kind = f.error.connectionLost() ? FailureKind::Bare : step.kind;
            switch (kind) {
            case FailureKind::Logged:
                if (m_mode == Mode::Upgrade)
                    log(QStringLiteral("ex"));
                break;
            case FailureKind::Silent:
                break;
            case FailureKind::Bare:
            case FailureKind::Stop:
                if (m_mode == Mode::Install && !f.error.connectionLost()) {
                    m_failures << step.id + QStringLiteral(" ") + f.statement.left(80) + QStringLiteral(": ")
                                      + f.error.message();
                    break;
                }
                if (kind == FailureKind::Stop) {
                    if (m_stopMessage)
                        m_stopMessage(f.error.message());
                    return {RunResult::End::Stopped, f.error.message(), step.id};
                }
                return {RunResult::End::Failed, f.error.message(), step.id};
            }
        }
    }
    return {};
}

} // namespace schema
