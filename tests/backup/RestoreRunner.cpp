// Loads an archive into a database with pg_restore as the restore window
// does, reading the login's password from its standard input. Tests start it
// as a program of their own so that they can kill it while pg_restore runs.
//
//   restore_runner HOST PORT USER DATABASE ARCHIVE   (password on stdin)
//
// Prints "done" when the load ended well, else what pg_restore said.
#include "platform/scheduler/PgTools.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: restore_runner HOST PORT USER DATABASE ARCHIVE\n");
        return 2;
    }
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 2;
    db::ConnectParams params;
    params.host = args.at(1);
    params.port = args.at(2).toInt();
    params.user = args.at(3);
    params.password = QString::fromUtf8(in.readLine()).trimmed();
    const pgtools::ToolRun r = pgtools::restore(params, args.at(4), args.at(5), {});
    std::printf("%s\n", r.ok ? "done" : r.output.toUtf8().constData());
    return r.ok ? 0 : 1;
}
