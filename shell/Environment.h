#pragma once

#include <QString>

// The environment: the desktop's programs, the screen, the clipboard.
namespace shared {

bool funcRegisterChilkatDll();
bool excelInstalled();
bool officeSuiteInstalled();
// Opens a workbook the program wrote with the desktop's spreadsheet
// program and tells the user where the file is; that it opens only where a
// program with windows took it, otherwise why not and what to install.
void openWrittenWorkbook(const QString& path);
bool isWine();
double pixelsToMillimetres();
void copyTextToClipboard(const QString& text);
void waitWithMessages(int milliseconds);

} // namespace shared
