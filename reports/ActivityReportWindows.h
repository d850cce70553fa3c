#pragma once

// Registers the printed-blank designer and the activity, work-time and
// contacts-tasks reports with the main window and joins their menu items.
void installActivityReportWindows();
