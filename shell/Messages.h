#pragma once

#include "shell/untDialogs.h"

#include <QString>

// The message service: the shared message window here, the questions and
// inputs in untDialogs.h. Both work before anyone is logged in.
namespace TDMFunction {

// The shared message window at the size its user left it.
void ZOTShowMessage(const QString& text);
// The same window at its own size.
void SkrShowMessage(const QString& text);

} // namespace TDMFunction

// Named strings of the helper module, loaded by TDMFunction::Module::UpdateStrings.
extern QString strsOk, strsAb, strsYes, strsNo, strsNoDir;
