#pragma once

class IMainWindow;
class MailingListWindow;
class MailingSchedulerWizard;

// The mailing commands of the main menu: "Новая рассылка" (its three checks:
// the user's mail server, the e-mail field, a saved filter; a warning listing
// them when one fails, nullptr then) and "Редактирование" (the list of the
// user's mailings).
MailingSchedulerWizard* newMailing();
MailingListWindow* openMailingList();
// Registers the two windows and connects the menu items.
void installMailingCommands(IMainWindow* mainWindow);
