#pragma once

#include <QtGlobal>
#include <optional>

// What the contact card asks of the window that opens it (in the program, the
// main window's contacts list). One implementation per host; a card opened
// with no host installed stands alone (no list to step through).
class CardHost {
public:
    virtual ~CardHost() = default;

    // Moves the list's current row one up (-1) or down (+1) and returns the
    // contact now current; 0 when there is no row to move to.
    virtual int stepContact(int step) = 0;
    // The read-only rule of the contact for the user.
    virtual bool isReadOnly(int idContacts) = 0;
    // The main menu's "Проекты" item is visible.
    virtual bool projectsVisible() = 0;
    // The card design was changed: the list stores and rebuilds its columns.
    virtual void designChanged() = 0;
    // The list reloads and returns to the same contact (after a written
    // value, and when the close script asks for it).
    virtual void refreshList() = 0;
    // The list's current contact, -1 when the list is closed or empty;
    // nothing when there is no list at all.
    virtual std::optional<int> currentContactId() = 0;
    // The list's current row is its first, respectively its last row.
    virtual bool atFirstRow() = 0;
    virtual bool atLastRow() = 0;
    // Opens the list's current contact in the card (the list's double click).
    virtual void openCurrent() = 0;
    // The contact search window is open.
    virtual bool findContactsOpen() = 0;
    // The folder the list shows (stored with the card's place), 0 for none.
    virtual qint64 focusedFolderId() = 0;
    // The card lost the focus: the list's next row change refreshes it.
    virtual void cardDeactivated() = 0;
    // The card was reopened by the start-up (its first deactivation is the
    // start-up's, not the user's), and it is being shown by the start-up.
    virtual bool reopenedAtStart() = 0;
    virtual bool startupShowing() = 0;
    // The task-panel button may show: the list's "Контакты-Задачи" command is
    // visible and enabled.
    virtual bool taskPanelAllowed() { return false; }
};

// The host of the card; the stand-alone host when none is installed.
CardHost& cardHost();
// Installs a host (nullptr: none). The caller keeps it alive while installed.
void setCardHost(CardHost* host);
