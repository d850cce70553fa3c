#pragma once

class IMainWindow;

// Gives the main window its harvest of the local mail client: the check menu
// items, the mail options of "Почта", the status strip and the
// start-of-session check. Called by InstallMailServices.
void InstallHarvestServices(IMainWindow* mainWindow);
// Starts the background harvest of the main window (false while one runs).
bool ThreadForPostCheckPost();
// The card's mail button (see MailCheckService::CardCheckPost).
bool CardCheckPost();
