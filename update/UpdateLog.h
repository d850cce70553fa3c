#pragma once

#include <QString>

namespace upd {

// Appends one line (and CR LF) to a text file, creating it when missing; the
// file is opened and closed for every line. Throws std::runtime_error when the
// file cannot be written.
void appendLogLine(const QString& path, const QString& line);

} // namespace upd
