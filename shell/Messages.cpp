#include "shell/Messages.h"

QString strsOk, strsAb, strsYes, strsNo, strsNoDir;

void TDMFunction::ZOTShowMessage(const QString& text)
{
    dialogs::showMessage(text, true);
}

void TDMFunction::SkrShowMessage(const QString& text)
{
    dialogs::showMessage(text, false);
}
