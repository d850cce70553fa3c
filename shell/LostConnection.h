#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

namespace db { class Connection; }

// What the program does when its server goes away: it waits for the server
// under the wait window and opens its connection again with the session it
// had, so that the work the user was doing goes on; when the server stays
// away (or the user stops waiting), nothing he typed is lost without a word:
// the values not stored are kept in a file and named before the program ends.
namespace lostconnection {

// How long the program waits for its server: the registry value
// "ReconnectWaitSec" of the key "Connection", in seconds (60 when not set,
// at least 1).
int waitSeconds();

// Opens `conn` again after its server went away. Under the wait window (its
// "Отмена" stops waiting) the server is asked for a session every half
// second for at most waitSeconds(); once it answers, the connection opens
// with its own parameters and session state (its initialisers: DateStyle,
// the session table), the CRM user signs in again as at the login, and what
// lives on the session besides (the listeners of notices) starts again
// (onRestored). False when the server stayed away, refused the login or the
// CRM user, or the user stopped waiting; gaveUp() then holds until a later
// restore succeeds.
bool restore(db::Connection& conn);
bool gaveUp();
// A restore is under way (its own statements may meet the lost connection).
bool restoring();

// Runs `hook` after every successful restore while `context` lives.
void onRestored(QObject* context, std::function<void(db::Connection&)> hook);

// A value a user typed that is not stored in the database.
struct UnsavedValue {
    qint64 contactId = 0;
    QString field;    // the field's caption (its name when it has none)
    QString value;
    QString where;    // empty for the card; else the page's name
};
// A window holding values the user typed names them while `owner` lives.
void addUnsavedSource(QObject* owner, std::function<QList<UnsavedValue>()> source);
QList<UnsavedValue> unsavedValues();

// Keeps the values in a text file of the user's documents folder (the home
// folder when there is none); the file's path, or empty with `error` set
// when it could not be written.
QString keepUnsaved(const QList<UnsavedValue>& values, QString* error);

// The message of the program's end after the connection was lost for good:
// the notice alone when nothing typed was lost, else every value not stored
// and where it was kept.
QString endMessage(const QList<UnsavedValue>& values, const QString& file, const QString& fileError);

// Said after a command failed on the lost connection and the connection was
// opened again: the command may not have been done.
QString restoredMessage();

} // namespace lostconnection
