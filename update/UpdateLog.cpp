/*
 * Appends a UTF-8 line to a file, turning open and write failures into exceptions.
 */
#include "update/UpdateLog.h"

#include <QFile>
#include <stdexcept>

namespace upd {

void appendLogLine(const QString& path, const QString& line)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()).toStdString());
    // Opened without QIODevice::Text, so Qt leaves this CR LF untouched on Windows.
    const QByteArray bytes = line.toUtf8() + "\r\n";
    if (f.write(bytes) != bytes.size())
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()).toStdString());
    f.close();
}

} // namespace upd
