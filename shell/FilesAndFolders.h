#pragma once

#include <QDateTime>
#include <QString>

// Folders and files.
namespace TDMFunction {

QString GetTempDir();
QString GetPostImageDir();
QString GetImageDir();
QString GetShellFolder(int kind);
QString mySysPath();
bool WindowsCopyFile(const QString& source, const QString& folder, const QString& name);
void CopyFileWithDate(const QString& source, const QString& target);
QDateTime GetFileDate(const QString& fileName);
bool DeleteFolder(const QString& folder);

} // namespace TDMFunction
