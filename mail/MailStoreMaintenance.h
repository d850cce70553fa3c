#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace db { class Connection; }

// Letter files loaded into the mail store, and the store's stray files
// cleaned up.
namespace mail {

// Every file below `root` (sub-folders included), except what lies in its
// "DONE" sub-folder.
QStringList collectLetterFiles(const QString& root);

// Loads every ".eml" file (any letter case) below `root` into the user's
// store as received letters, parses each, and moves it into root/DONE (a
// file of the same name there is replaced; the copy keeps the file date).
// A file that cannot be moved stays and is reported in four lines. `status`
// hears each file before it is loaded. Returns the number of letters stored.
int loadLetterFolder(db::Connection& conn, int idUser, const QString& root,
                     const std::function<void(const QString&)>& status = {});

// Marks with the prefix "DELETE_" the store files that no letter row has
// (named by a number without a POST_POP3 row) and, of the files named by
// letter rows that carry one Message-ID, all but the first. Files without a
// Message-ID and files not named by a number are left alone; a row whose
// stored Message-ID differs from its file's gets the file's. `step` hears
// progress (done, total).
void markStoreFiles(db::Connection& conn, const QString& folder,
                    const std::function<void(int, int)>& step = {});

// Deletes the marked files of the store (prefix in any letter case). A
// marked file named by a letter row takes that row with it (its attachment,
// recipient and read rows too), so no row points at a missing file. The
// number of files deleted.
int deleteMarkedStoreFiles(db::Connection& conn, const QString& folder);

} // namespace mail
