#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

// The main window's side of reminders: opening the reminder window for new
// and existing reminders, the grid and menu commands that do so, the due
// check with its blinking journal button, and the journal's opener. The main
// window knows nothing of it: installTaskWindows joins it to the main
// window's timers, menus and buttons.

// A new reminder was started from the contacts grid (not from the card's
// history entry): it is then never linked to the card's current entry.
extern bool taskFromGrid;
// The journal has just made the next reminder and opens it: the reminder
// window must not close before it is saved.
extern bool taskFromJournal;
// The key of the last row of the last group copy.
extern int copiedTaskId;

// The card's history as the reminder windows use it; the card fills it in
// when it has a history. Unset members: the card has no history to offer.
struct CardHistoryAccess {
    // The key of the card's current history entry; -1 when the history is
    // closed or empty.
    std::function<int()> currentEntry;
    // Reopens the card's history and puts it on that entry again.
    std::function<void(int entry)> reopenAndLocate;
    // Makes the history tab the card's active page.
    std::function<void()> showHistoryPage;
};
extern CardHistoryAccess cardHistoryLink;

// The contacts-tasks window, when it exists and is the active window: the
// contacts of its selected rows. Unset: that window is not there.
extern std::function<bool(QList<int>& contacts)> myTaskSelection;

namespace reminders {

// Starts a new reminder for the selected contacts, or adds them to the new
// reminder being written. Modal: shown as a modal window.
void createNewTask(int contactId, const QString& text, bool modal);
// Opens an existing reminder for editing.
void updateOldTask(int contactId, const QString& task, int userId, bool important, int repeatDays,
                   const QString& message, qint64 taskId, bool done, const QDateTime& due);

// The grid popup "Напоминание" and the menu command "Создать напоминание".
void pmmUserTaskClick();
void mmTaskFastCreateClick();

// The periodic tick of the reminder check and the due check itself.
void tmUserTaskTimer();
void checkDueReminders();
// The due check's statement, for the user and lead time bound as
// :@id_user and :@intMinuteBeforeJob.
QString dueStatement();
void tmBlickTimer();
// Opens the reminder journal on the user's reminders to be done.
void mmListsTaskClick();
// Whether the journal button blinks now.
bool blinking();
// Leads the main window to the contact and shows its card's history.
void showContactHistory(int contactId);

} // namespace reminders
