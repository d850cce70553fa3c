#include "platform/scheduler/PgTools.h"

#include "platform/pgserver/PrivateServer.h"
#include "platform/scheduler/Scheduler.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace pgtools {

namespace {

// The connection of the programs: everything but the password, which they
// find in their environment.
QString toolConninfo(const db::ConnectParams& params, const QString& database)
{
    db::ConnectParams p = params;
    p.database = database;
    p.password.clear();
    p.applicationName = QStringLiteral("Tarvix CRM (archive)");
    return p.conninfo();
}

QString shownCommand(const QString& program, const QStringList& args)
{
    return program + QLatin1Char(' ') + args.join(QLatin1Char(' '));
}

ToolRun runTool(const QString& tool, const QStringList& args, const QString& password, bool keepEventsFlowing)
{
    sched::ProgramRun run;
    run.program = programPath(tool);
    run.arguments = args;
    run.keepEventsFlowing = keepEventsFlowing;
    // A dump or a load of a program that is gone serves no one: it ends too.
    run.endsWithCaller = true;
    // Only the child's environment holds the password: nothing on disk to
    // leave behind, whatever becomes of this program.
    if (!password.isEmpty())
        run.environment << QStringLiteral("PGPASSWORD=") + password;
    ToolRun result;
    result.command = shownCommand(tool, args);
    result.ok = sched::runProgram(run, &result.output);
    if (!result.ok && result.output.isEmpty())
        result.output = QStringLiteral("%1 ended with an error.").arg(tool);
    return result;
}

} // namespace

QString programPath(const QString& tool)
{
    const QString dir = db::PrivateServer::binDir();
    if (!dir.isEmpty() && QFile::exists(dir + QLatin1Char('/') + tool))
        return dir + QLatin1Char('/') + tool;
    const QString found = QStandardPaths::findExecutable(tool);
    return found.isEmpty() ? tool : found;
}

ToolRun dump(const db::ConnectParams& params, const QString& database, const QString& file, bool keepEventsFlowing)
{
    const QStringList args{QStringLiteral("--format=custom"), QStringLiteral("--file=") + file,
                           QStringLiteral("--dbname=") + toolConninfo(params, database)};
    ToolRun r = runTool(QStringLiteral("pg_dump"), args, params.password, keepEventsFlowing);
    // The command shown names the database, not the whole connection.
    r.command = QStringLiteral("pg_dump --format=custom --file=%1 %2").arg(file, database);
    if (r.ok)
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    else
        QFile::remove(file);
    return r;
}

ToolRun list(const QString& file, QStringList* entries)
{
    // An absolute path: a name starting with "-" is no option.
    ToolRun r = runTool(QStringLiteral("pg_restore"), {QStringLiteral("--list"), QFileInfo(file).absoluteFilePath()}, QString(), false);
    entries->clear();
    if (r.ok) {
        for (const QString& l : r.output.split(QLatin1Char('\n'))) {
            // Entries are "<id>; <oid> <oid> <kind> ..."; warnings and
            // comment lines are not.
            static const QRegularExpression entry(QStringLiteral("^\\d+; "));
            if (entry.match(l).hasMatch())
                *entries << l;
        }
    }
    return r;
}

ToolRun restore(const db::ConnectParams& params, const QString& database, const QString& file,
                const QStringList& options, bool keepEventsFlowing)
{
    const QStringList args =
        options + QStringList{QStringLiteral("--dbname=") + toolConninfo(params, database), QFileInfo(file).absoluteFilePath()};
    ToolRun r = runTool(QStringLiteral("pg_restore"), args, params.password, keepEventsFlowing);
    r.command = QStringLiteral("pg_restore %1 --dbname=%2 %3").arg(options.join(QLatin1Char(' ')), database, file);
    return r;
}

} // namespace pgtools
