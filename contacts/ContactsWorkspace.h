#pragma once

class TfrmMain;

// Joins the main window's contacts workspace to the windows it opens: the
// contact card (opened, refilled and stepped from the grid) and the grid's
// settings dialogs. Called once the main window exists.
void InstallContactsWorkspace(TfrmMain* main);
