#include "sql/installer/UpgradeRunner.h"

#include "platform/db/Query.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <algorithm>
#include <optional>

namespace schema {

namespace {

// Source files of the installed objects by lower-case name (file names keep
// the object's own spelling; the server folds it): sql/procedures, then the
// routines the template database brings, which a step may bring up to date.
const QHash<QString, QString>& sourceFiles()
{
    static const QHash<QString, QString> files = [] {
        QHash<QString, QString> f;
        for (const char* folder : {":/sql/procedures", ":/sql/template"}) {
            QDirIterator it(QLatin1String(folder), {QStringLiteral("*.sql")}, QDir::Files);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString name = it.fileInfo().completeBaseName().toLower();
                if (!f.contains(name))
                    f.insert(name, path);
            }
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

QVariant scalar(db::Connection& conn, const QString& sql, const QVariantList& values = {})
{
    db::Query q(conn, sql);
    for (int i = 0; i < values.size(); ++i)
        q.setParam(QStringLiteral("p%1").arg(i), values[i]);
    q.open();
    return q.isEmpty() ? QVariant() : q.value(0, q.fieldNames().value(0));
}

// A statement of a step that is expected to fail now and then (a column that
// is there already, a table that a later step makes): the server catches its
// failure itself, so that its log keeps only real errors for the server's
// administrator; the failure comes back here as the same code and text.
void execExpectingFailure(db::Connection& conn, const QString& statement)
{
    static const QString tag = QStringLiteral("$tarvix_step$");
    if (statement.contains(tag)) {
        conn.exec(statement);
        return;
    }
    conn.exec(QStringLiteral("DO %1 BEGIN PERFORM set_config('tarvix.step_error', '', false); EXECUTE %2; "
                             "EXCEPTION WHEN OTHERS THEN "
                             "PERFORM set_config('tarvix.step_error', SQLSTATE || ' ' || SQLERRM, false); END %1")
                  .arg(tag, db::Connection::quoteLiteral(statement)));
    const QString failure = scalar(conn, QStringLiteral("select current_setting('tarvix.step_error', true)")).toString();
    if (!failure.isEmpty())
        throw db::DbError(failure.left(5), failure.mid(6));
}

bool routineExists(db::Connection& conn, const QString& name)
{
    return !scalar(conn,
                   QStringLiteral("select 1 from pg_proc p where p.pronamespace = 'public'::regnamespace "
                                  "and p.proname = lower(:@p0) limit 1"),
                   {name})
                .isNull();
}

// "SELECT tarvix_drop_routine('Name')": the source replaces every routine of
// that name (the signatures it creates stay, the others go).
const QRegularExpression& dropMarker()
{
    static const QRegularExpression re(
        QStringLiteral("^select\\s+tarvix_drop_routine\\s*\\(\\s*'([A-Za-z_][A-Za-z0-9_$]*)'\\s*\\)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// "CREATE [OR REPLACE] FUNCTION|PROCEDURE [public.]name (": captures the
// part up to the kind, the kind and the name.
const QRegularExpression& routineHeader()
{
    static const QRegularExpression re(
        QStringLiteral("^(create\\s+(?:or\\s+replace\\s+)?)(function|procedure)\\s+(?:public\\s*\\.\\s*)?"
                       "([A-Za-z_][A-Za-z0-9_$]*)\\s*\\("),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& triggerHeader()
{
    static const QRegularExpression re(QStringLiteral("^create\\s+(?:or\\s+replace\\s+)?trigger\\s"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The routine of the public schema with that name and those input types.
QVariant routineOid(db::Connection& conn, const QString& name, const QString& argTypes)
{
    return scalar(conn,
                  QStringLiteral("select p.oid::bigint from pg_proc p where p.pronamespace = 'public'::regnamespace "
                                 "and p.proname = lower(:@p0) and p.proargtypes::text = :@p1"),
                  {name, argTypes});
}

// Creates or replaces one routine in place. The input types of the new text
// are learnt from a throwaway copy in the session's temporary schema; a
// routine with those types is replaced (its dependants keep it), and when the
// server cannot replace it (the result type, a parameter name or the kind
// changed) it is dropped without CASCADE first, so that a dependant makes the
// step fail instead of disappearing. Returns the routine's oid.
qlonglong createOrReplaceRoutine(db::Connection& conn, const QRegularExpressionMatch& m, const QString& statement)
{
    const QString name = m.captured(3);
    const QString body = statement.mid(m.capturedEnd(3));
    const QString create = QStringLiteral("CREATE OR REPLACE ") + m.captured(2) + QLatin1Char(' ') + name + body;

    conn.exec(QStringLiteral("SAVEPOINT tarvix_probe"));
    conn.exec(QStringLiteral("CREATE ") + m.captured(2) + QStringLiteral(" pg_temp.tarvix_probe") + body);
    const QString argTypes =
        scalar(conn, QStringLiteral("select p.proargtypes::text from pg_proc p where p.pronamespace = "
                                    "pg_my_temp_schema() and p.proname = 'tarvix_probe'"))
            .toString();
    conn.exec(QStringLiteral("ROLLBACK TO SAVEPOINT tarvix_probe"));

    const QVariant existing = routineOid(conn, name, argTypes);
    if (existing.isNull()) {
        conn.exec(create);
    } else {
        conn.exec(QStringLiteral("SAVEPOINT tarvix_replace"));
        try {
            conn.exec(create);
            conn.exec(QStringLiteral("RELEASE SAVEPOINT tarvix_replace"));
        } catch (const db::DbError& e) {
            // 42P13: another result type or parameter name; 42809: a function
            // that becomes a procedure or the other way round.
            if (e.connectionLost() || (e.sqlState() != QLatin1String("42P13") && e.sqlState() != QLatin1String("42809")))
                throw;
            conn.exec(QStringLiteral("ROLLBACK TO SAVEPOINT tarvix_replace"));
            conn.exec(QStringLiteral("DROP ROUTINE ")
                      + scalar(conn, QStringLiteral("select (:@p0::bigint)::oid::regprocedure::text"), {existing})
                            .toString());
            conn.exec(create);
        }
    }
    return routineOid(conn, name, argTypes).toLongLong();
}

} // namespace

UpgradeRunner::UpgradeRunner(db::Connection& conn, Mode mode) : m_conn(conn), m_mode(mode) {}

QString UpgradeRunner::objectSource(const QString& name)
{
    const QString path = sourceFiles().value(name.toLower());
    if (path.isEmpty())
        return QString();
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QStringList UpgradeRunner::splitStatements(const QString& script)
{
    QStringList out;
    QString current;
    const qsizetype n = script.size();
    qsizetype i = 0;
    auto flush = [&] {
        const QString t = current.trimmed();
        if (!t.isEmpty())
            out << t;
        current.clear();
    };
    while (i < n) {
        const QChar c = script[i];
        // Blanks and comments before a statement are not part of it.
        const bool atStart = current.trimmed().isEmpty();
        if (c == QLatin1Char('-') && i + 1 < n && script[i + 1] == QLatin1Char('-')) {
            const qsizetype e = script.indexOf(QLatin1Char('\n'), i);
            const qsizetype stop = e < 0 ? n : e + 1;
            if (!atStart)
                current += script.mid(i, stop - i);
            i = stop;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && script[i + 1] == QLatin1Char('*')) {
            qsizetype j = i + 2;
            int depth = 1;
            while (j < n && depth > 0) {
                if (script[j] == QLatin1Char('/') && j + 1 < n && script[j + 1] == QLatin1Char('*')) {
                    ++depth;
                    j += 2;
                } else if (script[j] == QLatin1Char('*') && j + 1 < n && script[j + 1] == QLatin1Char('/')) {
                    --depth;
                    j += 2;
                } else {
                    ++j;
                }
            }
            if (!atStart)
                current += script.mid(i, j - i);
            i = j;
            continue;
        }
        if (atStart && c.isSpace()) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A doubled quote continues the text; E'' strings may escape
            // a quote with a backslash.
            const bool backslash = c == QLatin1Char('\'') && i > 0
                                   && (script[i - 1] == QLatin1Char('E') || script[i - 1] == QLatin1Char('e'));
            qsizetype j = i + 1;
            while (j < n) {
                if (backslash && script[j] == QLatin1Char('\\')) {
                    j += 2;
                    continue;
                }
                if (script[j] == c) {
                    if (j + 1 < n && script[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            j = std::min(j + 1, n);
            current += script.mid(i, j - i);
            i = j;
            continue;
        }
        if (c == QLatin1Char('$')) {
            static const QRegularExpression tag(QStringLiteral("\\G\\$([A-Za-z_][A-Za-z0-9_]*)?\\$"));
            const bool inWord = i > 0 && (script[i - 1].isLetterOrNumber() || script[i - 1] == QLatin1Char('_'));
            const QRegularExpressionMatch m = inWord ? QRegularExpressionMatch() : tag.match(script, i);
            if (m.hasMatch()) {
                const QString t = m.captured(0);
                const qsizetype close = script.indexOf(t, i + t.size());
                const qsizetype stop = close < 0 ? n : close + t.size();
                current += script.mid(i, stop - i);
                i = stop;
                continue;
            }
        }
        if (c == QLatin1Char(';')) {
            flush();
            ++i;
            continue;
        }
        current += c;
        ++i;
    }
    flush();
    return out;
}

void UpgradeRunner::replaceObject(db::Connection& conn, const QString& source)
{
    db::Transaction tr(conn);
    QStringList names;                 // routines the source owns, lower case
    QSet<qlonglong> kept;              // routines it created or replaced
    for (const QString& statement : splitStatements(source)) {
        const QRegularExpressionMatch drop = dropMarker().match(statement);
        if (drop.hasMatch()) {
            if (!names.contains(drop.captured(1).toLower()))
                names << drop.captured(1).toLower();
            continue;
        }
        const QRegularExpressionMatch routine = routineHeader().match(statement);
        if (routine.hasMatch()) {
            if (!names.contains(routine.captured(3).toLower()))
                names << routine.captured(3).toLower();
            kept.insert(createOrReplaceRoutine(conn, routine, statement));
            continue;
        }
        const QRegularExpressionMatch trigger = triggerHeader().match(statement);
        if (trigger.hasMatch()) {
            conn.exec(QStringLiteral("CREATE OR REPLACE TRIGGER ") + statement.mid(trigger.capturedEnd()));
            continue;
        }
        conn.exec(statement);
    }
    // Signatures the source no longer has; a dependant keeps the old object.
    for (const QString& name : names) {
        db::Query q(conn, QStringLiteral("select p.oid::bigint as id, p.oid::regprocedure::text as sig from pg_proc p "
                                         "where p.pronamespace = 'public'::regnamespace and p.proname = :@name"));
        q.setParam(QStringLiteral("name"), name);
        q.open();
        QStringList stale;
        for (; !q.eof(); q.next())
            if (!kept.contains(q.fieldByName(QStringLiteral("id")).toLongLong()))
                stale << q.fieldByName(QStringLiteral("sig")).toString();
        for (const QString& sig : stale)
            conn.exec(QStringLiteral("DROP ROUTINE ") + sig);
    }
    tr.commit();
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
        log(QStringLiteral("Нет текста объекта ") + name);
        if (!m_missing.contains(name))
            m_missing << name;
        return;
    }
    if (onlyWhenMissing && routineExists(m_conn, name))
        throw ActionFailed{name, db::DbError(QString::fromLatin1(db::sqlstate::duplicateObject),
                                             QStringLiteral("function %1 already exists").arg(name))};
    replaceObject(m_conn, text);
}

void UpgradeRunner::runAction(const StepAction& action, FailureKind kind)
{
    // Failures of "silent" and "logged" steps are part of the plan; those of
    // the others are real and reach the server's log as well.
    const bool expected = kind == FailureKind::Silent || kind == FailureKind::Logged;
    const auto exec = [&](const QString& statement) {
        if (expected)
            execExpectingFailure(m_conn, statement);
        else
            m_conn.exec(statement);
    };
    switch (action.type) {
    case StepAction::Type::Sql:
        try {
            exec(action.text);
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
                exec(part);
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
    case StepAction::Type::Exists:
        try {
            if (!routineExists(m_conn, action.text))
                throw ActionFailed{action.text,
                                   db::DbError(QString::fromLatin1(db::sqlstate::undefinedFunction),
                                               QStringLiteral("routine %1 does not exist").arg(action.text))};
        } catch (const db::DbError& e) {
            throw ActionFailed{action.text, e};
        }
        return;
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

// One run at a time on a database: a second one (another Tarvix Update, or
// a program installing the same database) is told and changes nothing.
// The lock lives with the session, so a run cut off lets it go.
RunResult UpgradeRunner::run(const QList<Step>& steps)
{
    const QString lock = QStringLiteral("hashtext('tarvix.upgrade')");
    if (scalar(m_conn, QStringLiteral("select pg_try_advisory_lock(%1)::int").arg(lock)).toInt() != 1) {
        const QString name = scalar(m_conn, QStringLiteral("select current_database()")).toString();
        return {RunResult::End::Failed,
                QStringLiteral("Базу данных «%1» сейчас обновляет другой запуск Tarvix Update. Дождитесь его "
                               "окончания и запустите обновление снова.")
                    .arg(name),
                QString()};
    }
    const auto unlock = qScopeGuard([&] {
        // A connection lost meanwhile has taken the lock with it; the run's
        // result says so already.
        try {
            scalar(m_conn, QStringLiteral("select pg_advisory_unlock(%1)::int").arg(lock));
        } catch (const db::DbError&) {
        }
    });
    return runSteps(steps);
}

RunResult UpgradeRunner::runSteps(const QList<Step>& steps)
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
                runAction(action, step.kind);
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
