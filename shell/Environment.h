#pragma once

#include <QString>

// The environment: the desktop's programs, the screen, the clipboard.
namespace TDMFunction {

bool funcRegisterChilkatDll();
bool CheckExcelInstall();
bool CheckOOInstall();
// Opens a workbook the program wrote with the desktop's spreadsheet
// program and tells the user where the file is, and that it could not be
// opened where no program took it.
void OpenWrittenWorkbook(const QString& path);
bool IsWine();
double PixelToMM();
void PutStringIntoClipBoard(const QString& text);
void WaitWithMessages(int milliseconds);

} // namespace TDMFunction
