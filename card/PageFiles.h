#pragma once

#include "card/PageCellEdit.h"

#include <QString>
#include <functional>

class QWidget;

// Files kept in the picture cells of page rows: the bytes in the page
// table's column, the file's short name in FilesAttr ("<page>.[<column>]"
// and the row id) through UpdateAttr, which also journals the name.
namespace pagefiles {

// The largest file a cell takes: 5 MiB.
constexpr qint64 maxFileSize = 5242880;

// The name a file is kept under: the part after the last folder separator
// ('/' or '\\'); never empty, "." or "..".
QString storedFileName(const QString& path);
// "<page>.[<column>]", the key of a cell's file.
QString cellKey(const QString& table, const QString& column);

enum class StoreResult { Stored, TooLarge, Failed };
// Stores a file in the row's cell with its name, in one transaction; a file
// over maxFileSize is refused with the size messages.
StoreResult storeFile(const pagecell::PageRow& row, const QString& column, const QString& path);

// The kept name of a cell's file; empty when none.
QString storedName(db::Connection& cn, const QString& table, const QString& column, qint64 rowId);

// Writes the cell's file into a fresh folder of its own under the temporary
// location, under its kept name without any folder part; the full path, or
// empty when the cell holds no file.
QString extractFile(db::Connection& cn, const QString& table, const QString& column, qint64 rowId);

// Opening a cell's file as the double click does: after the question, the
// file is written by extractFile and handed to the desktop; a failure shows
// "Не могу открыть такой файл.". The path opened, empty when nothing was.
QString openFile(db::Connection& cn, const QString& table, const QString& column, qint64 rowId);

// Chooses the file to store ("Сохранить файл в базе"); empty when cancelled.
// Tests replace it.
extern std::function<QString(QWidget* parent, const QString& caption)> fileChooser;

// Named strings.
extern QString strsNoSize, strsNoSize2, strsOF, strsRWFile, strsNoOpenFile, strrsSaveFileToDB;

} // namespace pagefiles
