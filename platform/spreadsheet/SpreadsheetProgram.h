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
// LibreOffice's program `office` shows windows: a plugin of a desktop's
// windows lies beside it (the windowless package, libreoffice-calc-nogui,
// brings none; its soffice starts, shows nothing and ends).
bool officeHasWindows(const QString& office);
// The package that brings a spreadsheet program with windows.
QString windowedOfficePackage();

// What became of handing a file to the desktop's spreadsheet program.
enum class Opening {
    Opened,       // a program with windows started with the file
    NoProgram,    // no spreadsheet program is installed
    Windowless,   // only LibreOffice without windows is installed
    NoScreen,     // the program has no screen to show a window on
    NotStarted,   // the program with windows did not start
};
// Opens a workbook file with LibreOffice when it has windows, else with the
// desktop's handler for the file's type; says what became of it.
Opening openInSpreadsheetProgram(const QString& path);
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
// The folder exports are written to: the user's documents folder, made when
// missing; his home folder where it cannot be made.
QString exportFolder();
// A new file for an export in exportFolder(): the stem (the window's or the
// report's name), the moment and the extension ("Склад 2026-12-14 04-12-00.xlsx");
// " (2)", " (3)"... before the extension where that file exists already.
QString exportPath(const QString& stem, const QString& extension = QStringLiteral("xlsx"));
// Writes a workbook to `path` with `write` under the wait cursor; what
// `write` throws goes to the caller.
void writeWaiting(const QString& path, const std::function<void(const QString& path)>& write);

} // namespace spreadsheet
