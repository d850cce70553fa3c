#pragma once

class QWidget;
class MySqlImportEngine;
struct MySqlRunResult;

// The unattended MySQL import of the main window: on every tick of tmChat
// the check compares the user's schedule (MySqlCheck) with the last
// successful import of the whole company database and, when due, runs the
// import off the GUI thread while the status line says so. The timer stays
// off until the run has ended; its messages are notices on the status line,
// never a modal box.
namespace mysqlcheck {

// The check of one tick (registered as the window "MySqlTransferCheck").
void mySqlTransferCheck();
// True while an unattended run of this client works.
bool running();
// The engine of the unattended runs (a child of the main window, made on the
// first run); none before.
MySqlImportEngine* engine();
// The status panel of the main window (pnlAnimatePost), made when the
// program has none yet.
QWidget* statusPanel();

} // namespace mysqlcheck
