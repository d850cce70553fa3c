#pragma once

class QCoreApplication;

// Qt's own texts that its Russian translation leaves in English or in the
// machine's format: the file dialog's kinds of files ("Folder") and its
// sizes and dates, which Qt writes in the machine's locale.
namespace qtrussian {

// Installs the missing Russian texts and the file dialog's Russian columns
// for the whole program; call after Qt's own Russian translation.
void install(QCoreApplication* app);

} // namespace qtrussian
