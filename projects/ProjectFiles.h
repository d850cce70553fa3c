#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QWidget;

// The folder of the program's own under the temporary location where copies
// of stored project files are written to be opened or dragged out; only the
// user may read it. Created on first use, removed when the program ends.
QString projectFilesFolder();
// Removes the folder with every copy in it (the program's end).
void releaseProjectFilesFolder();
// Writes a copy of a stored file into a fresh sub-folder of that folder under
// its stored name (so two copies of one name never meet); the full path,
// empty when it could not be written.
QString writeProjectFileCopy(const QString& fileName, const QByteArray& bytes);

// Desktop services of the file lists; tests replace them.
// Opens a file with the program the desktop associates with it.
extern std::function<bool(const QString& path)> projectFilesOpen;
// Chooses a file to attach ("Добавить файл"); empty when cancelled.
extern std::function<QString(QWidget* parent)> projectFilesChoose;
// Chooses where "Сохранить как" writes, proposing a name; empty when cancelled.
extern std::function<QString(QWidget* parent, const QString& proposed)> projectFilesSaveAs;
