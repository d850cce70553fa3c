#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// The desktop's spreadsheet program, in place of the checks for installed
// Excel and OpenOffice automation servers.
namespace spreadsheet {

// LibreOffice's program (soffice, libreoffice or localc on the PATH); empty
// when there is none.
QString officeProgram();
// A spreadsheet program is installed: LibreOffice, or a desktop handler for
// spreadsheet files.
bool spreadsheetProgramInstalled();
// Opens a workbook file with LibreOffice, else with the desktop's handler.
bool openInSpreadsheetProgram(const QString& path);
// Converts a file with LibreOffice in the background (no window) into folder;
// filter is LibreOffice's target ("xlsx", "pdf:calc_pdf_Export"), whose part
// before ':' is the new file's extension. Returns the converted file, empty
// without LibreOffice or when the conversion failed. The conversion runs
// with a profile of this program's own, so a LibreOffice the user has open
// neither takes it over nor is disturbed by it; it ends with the call.
QString convertWithOffice(const QString& path, const QString& folder, const QString& filter = QStringLiteral("xlsx"));

// Starts a program of the desktop detached from this one (LibreOffice
// opening a workbook); true when it started.
using ProgramStarter = std::function<bool(const QString& program, const QStringList& arguments)>;
// Puts `starter` in place of the real start (tests: nothing opens a window
// of another program); an empty one restores the real start.
void setProgramStarter(ProgramStarter starter);

// A title (a report's name) as a file name: the title as it reads, Cyrillic
// and all, with only what a file name cannot hold replaced by '_' (folder
// separators, reserved marks, control characters), no leading dots, at most
// 80 characters; `fallback` when nothing is left.
QString fileNameStem(const QString& title, const QString& fallback);
// A new file name in the temporary folder for an export: the stem, the
// moment to the millisecond and the extension ("Склад 20261214-041200-123.xlsx").
QString tempExportPath(const QString& stem, const QString& extension = QStringLiteral("xlsx"));
// Writes a workbook to `path` with `write` under the wait cursor; what
// `write` throws goes to the caller.
void writeWaiting(const QString& path, const std::function<void(const QString& path)>& write);

} // namespace spreadsheet
