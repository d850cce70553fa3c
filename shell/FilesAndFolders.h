/*
 * Builds folder paths that end in a slash, or are empty for an unknown kind, and copies, dates and
 * deletes files.
 */
#pragma once

#include <QDateTime>
#include <QString>

// Folders and files.
namespace shared {

QString tempFolder();
QString mailImageFolder();
QString imageFolder();
QString shellFolder(int kind);
QString mySysPath();
bool copyFileReplacing(const QString& source, const QString& folder, const QString& name);
void copyFileWithDate(const QString& source, const QString& target);
QDateTime fileModifiedDate(const QString& fileName);
bool deleteFolder(const QString& folder);

} // namespace shared
