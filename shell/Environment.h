#pragma once

#include <QString>

// The environment: the desktop's programs, the screen, the clipboard.
namespace TDMFunction {

bool funcRegisterChilkatDll();
bool CheckExcelInstall();
bool CheckOOInstall();
// Opens a workbook the program wrote with the desktop's spreadsheet
// program; where none opens it, tells the user where the file is.
void OpenWrittenWorkbook(const QString& path);
bool IsWine();
double PixelToMM();
void PutStringIntoClipBoard(const QString& text);
void WaitWithMessages(int milliseconds);

} // namespace TDMFunction
