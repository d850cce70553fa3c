#pragma once

#include <QString>

namespace db { class Connection; }

namespace mail {

// Imports one letter file into the user's mail store: the row by the
// letter-insert statement (whatever it answers, the row's flags, header
// block and file are written again), copies for the blind-copy recipients,
// and the file copied under the row's name with the source's date. A file
// that cannot be read or is not a letter is reported in the message window
// (the error and the path); nothing is stored then. The row's id, or -1.
qint64 importLetterFile(db::Connection& conn, int idUser, const QString& path);

} // namespace mail
