#pragma once

class IMainWindow;

// Gives the main window its harvest of the local mail client: the check menu
// items, the mail options of "Почта", the status strip and the
// start-of-session check. Called by installMailServices.
void installHarvestServices(IMainWindow* mainWindow);
// Starts the background harvest of the main window (false while one runs).
bool startHarvest();
// The card's mail button (see MailCheckService::cardCheckPost).
bool cardCheckPost();
