#pragma once

#include "platform/db/ResultSet.h"

class AdvReportWizardDialog;

// The wizard's free-SQL page: the guide type of a parameter picked through
// "Справочники", and the preview that saves the report, asks its parameters
// and calls its function.
namespace advreport {

// Connects the parameter grid's type pick list of a new wizard window.
void attachFreeSqlPage(AdvReportWizardDialog* wizard);

// A type was picked for parameter row `row` (index in the pick list, the
// fifth being the guide type): the guide type asks the guide (Cancel keeps
// the one the row had), any other type clears it.
void freeSqlTypePicked(AdvReportWizardDialog* wizard, int row, int typeIndex);

// "Просмотр" of a free-SQL report: confirms, saves, asks the parameters and
// calls the function under the wait window. False when it stopped before
// the call (the preview panel stays as it was); true otherwise, with the
// rows in `rows` (null after a failed call, whose error was shown).
bool freeSqlPreview(AdvReportWizardDialog* wizard, db::ResultPtr* rows);

} // namespace advreport
