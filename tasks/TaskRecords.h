#pragma once

#include <QHash>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace db {
class Connection;
}

// The reminder records the reminder windows share: the workstation's reminder
// settings, titles, the audit and owner journals, group copies and the
// history entries of reminders. Every statement takes its values as
// parameters; the callers decide the transaction.
namespace reminders {

// ---- The workstation's reminder settings (settings key ReopenTask). Each
// reader writes the default of a missing value first.
QString settingValue(const QString& name, const QString& missingDefault);
bool textOptional();     // bitText is not "0": a reminder may have no message
bool journalPopupOn();   // bitBlick is "0": a due reminder opens the journal

// ---- Titles.
// The contact column a user's reminders are titled by: the user's first
// tFieldsForTask row while it names a column, else the column
// that names his contacts everywhere (the server's ContactTitleField), else
// "id_contacts"; any error gives "id_contacts".
QString titleFieldFor(db::Connection& conn, int userId);
// The titles of `contacts` (SELECT_VALUE's text of column `field`) by one
// statement; a `field` that is no column gives the numbers and becomes
// "id_contacts".
QHash<int, QString> titleValues(db::Connection& conn, const QList<int>& contacts, QString& field);
// SELECT_VALUE of the contact's column; with fallback, a failing call is
// repeated with "id_contacts", which then becomes the field. A contact with
// nothing in the column is "№ N".
QString titleValue(db::Connection& conn, int contactId, int userId, QString& field, bool fallback);

// ---- Lists of contacts.
// The integer keys of a contact list, sorted as text, repeats dropped.
QList<int> contactKeys(const QStringList& keys);

// ---- Records.
QString userName(db::Connection& conn, int userId);
// "task->user", both trimmed.
QString auditSide(const QString& text, const QString& user);
// One Shadowing_Task row; texts longer than the column are cut to 250.
void writeAudit(db::Connection& conn, qint64 taskId, const QString& oldValue, const QString& newValue,
                qint64 contactId, bool executed);
// Records a change of the reminded user in INFO_UserTask, after the reminder
// was written: the first row of a reminder names its first user (from 0),
// `firstUser`, the user it was made for or held before the change.
void journInfoTaskUser(db::Connection& conn, qint64 taskId, int firstUser);
// Copies the reminder's group as open reminders without task and message
// under a new group number; the key of the last row copied, 0 when none.
int copyGroup(db::Connection& conn, qint64 taskId);
// The user's "new reminder on completion" switch.
bool checkNeedCopy(db::Connection& conn, int userId);
// A history entry about a reminder and its date-log row; the entry's key.
int addHistory(db::Connection& conn, const QDateTime& date, const QString& message, int userId, int contactId,
               qint64 taskId);
// One history entry (date now, empty message) for each reminder of the group
// of `taskId`: each under its own contact and user, pointing at its own row.
void addGroupHistory(db::Connection& conn, qint64 taskId);
// SCH.bDateTask of the row with id 1: the history entries of a reminder take
// its due moment as their date. Null or an error reading it: off. Read it
// outside a transaction (a failing read would end the transaction).
bool dateMode(db::Connection& conn);
// A new group number: a GUID in braced text form.
QString newGroupNumber();
// The moment of the date with the time of day.
QDateTime dueMoment(const QDate& date, const QTime& time);

} // namespace reminders
