#pragma once

#include "platform/db/Connection.h"

#include <QString>
#include <QStringList>

// The PostgreSQL archive programs: pg_dump writes a database into an archive
// file (custom format), pg_restore lists and loads one. They run with
// argument lists; a password reaches them in their own environment only
// (never on their command line, never in a file), and they end with the
// program that started them, killed or not.
namespace pgtools {

// The program in the server's program folder, else the one on the path.
QString programPath(const QString& tool);

// A run of one of the programs: what it said, and the command as the user is
// shown it when it failed.
struct ToolRun {
    bool ok = false;
    QString output;
    QString command;
};

// pg_dump of `database` on the server of `params` into `file` (custom
// format), readable by the user only. `keepEventsFlowing`: the program's
// windows go on painting meanwhile. A failed dump leaves no file.
ToolRun dump(const db::ConnectParams& params, const QString& database, const QString& file,
             bool keepEventsFlowing = false);
// pg_restore --list of an archive: its table of contents, one entry a line.
ToolRun list(const QString& file, QStringList* entries);
// pg_restore of an archive into the existing `database`, with further
// options (a list file, a role...).
ToolRun restore(const db::ConnectParams& params, const QString& database, const QString& file,
                const QStringList& options, bool keepEventsFlowing = false);

} // namespace pgtools
