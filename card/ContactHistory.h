#pragma once

#include "card/PageCellEdit.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace db { class Connection; }

// The contact's journal ("История контакта"): the statements behind the
// card's history tab, each taking what it works on explicitly. Ages of
// entries are counted on the server's clock and new entries take the
// server's time, so a workstation with a wrong clock neither unlocks nor
// locks entries.
namespace contacthistory {

// The longest text an entry keeps, and how much of it a reminder's note gets.
constexpr int maxTextLength = 1500;
constexpr int noteLength = 250;

// The journal of a contact, newest first, in one statement: columns id,
// "Дата", "Текст", "Напоминание", "Пользователь", id_usertask. Bind :@c.
QString journalStatement();

// The history is free of the edit-time limit for the user (tNoCheckTime,
// page -1), and the rule that follows for the user.
bool freeOfTimeLimit(db::Connection& cn, int userId);
pagecell::EditTime editRule(db::Connection& cn, int userId, int limitMinutes);
// The entry is older than the limit (whole minutes on the server's clock).
bool editTimeOver(db::Connection& cn, int entryId, const pagecell::EditTime& rule);

enum class Outcome {
    Done,
    ReadOnly,   // the history is read-only for the user: nothing changed
    Expired,    // the entry is older than the limit: nothing changed
    TooLong,    // the text is longer than maxTextLength: nothing changed
    Missing,    // no such entry
};

// Adds an empty entry dated now and writes "Insert String" to the shadow
// log; returns the new entry's id.
int addEntry(db::Connection& cn, int contactId, int userId);
// Writes an entry's text and the first noteLength characters of it into its
// reminder's note.
Outcome updateText(db::Connection& cn, int entryId, const QString& text, const pagecell::EditTime& rule,
                   bool readOnly);
// Deletes an entry with its date log and writes "Delete String".
Outcome deleteEntry(db::Connection& cn, int entryId, int userId, const pagecell::EditTime& rule, bool readOnly);
// Moves an entry's date and logs the change.
Outcome changeDate(db::Connection& cn, int entryId, const QDateTime& newDate, int userId,
                   const pagecell::EditTime& rule, bool readOnly);

// The reminder list of the card: "Задачи: " then per reminder two line
// breaks, the note, a blank, the due date and time, a line break and the
// long note. Rows: notes, DateTime, big_notes.
QString reminderListText(db::Connection& cn, int userId, int contactId);

// The message "Объект в базе" for a cell of a table.
QString objectInBase(const QString& table, const QString& field, const QString& caption);

} // namespace contacthistory

#include <functional>

// The reminder windows as the card's history uses them; the reminder
// library fills them in when it installs its windows. Unset: no reminder
// windows in this program.
struct CardReminderHooks {
    std::function<bool()> windowOpen;                                    // a reminder window is open
    std::function<void(int contactId, const QString& text)> createNew;   // a new reminder for the entry
    std::function<void(int usertaskId)> openExisting;                    // the entry's reminder
};
extern CardReminderHooks cardReminderCalls;
