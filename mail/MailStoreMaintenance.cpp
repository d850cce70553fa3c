/*
 * Brings letter files from a folder into the mail store and clears the store of surplus files.
 * Loading gathers the paths first, then imports, parses and moves one file at a time, so a letter
 * that cannot be stored does not hold up the next. The clean-up is two separate steps linked by
 * file names: marking renames a file with the prefix "DELETE_", and deleting finds its work by
 * that prefix, so marking has to run first. The number in a file name ties the file to its
 * POST_POP3 row.
 */
#include "mail/MailStoreMaintenance.h"

#include "mail/LetterImport.h"
#include "mail/LetterParse.h"
#include "mail/MailStore.h"
#include "platform/db/Query.h"
#include "shell/FilesAndFolders.h"
#include "shell/Messages.h"
#include "shell/RefusedValueReason.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace mail {

namespace {

// The row id a store file is named by ("<id>.eml"), or -1.
qint64 storeFileRowId(const QString& name)
{
    // "12.eml" gives 12 and so does a bare "12"; "DELETE_12.eml" and "note.eml" give -1. The
    // extension is matched with its letter case, so "12.EML" gives -1 too.
    QString base = name;
    const qsizetype dot = base.indexOf(QLatin1String(".eml"));
    if (dot >= 0)
        base.remove(dot, 4);
    bool ok = false;
    const qint64 id = base.toLongLong(&ok);
    return ok ? id : -1;
}

// The rename does not overwrite: when the marked name is taken already, this returns false and the
// file keeps its name.
bool markFile(const QString& folder, const QString& name)
{
    return QFile::rename(QDir(folder).filePath(name), QDir(folder).filePath(QStringLiteral("DELETE_") + name));
}

} // namespace

QStringList collectLetterFiles(const QString& root)
{
    // This path and the found ones are both made absolute and cleaned, so that the prefix test
    // below compares like with like.
    const QString done = QDir::cleanPath(QDir(root).absoluteFilePath(QStringLiteral("DONE")));
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(QFileInfo(it.next()).absoluteFilePath());
        // The added slash limits the match to the folder itself: "DONE/1.eml" is left out,
        // "DONE2/1.eml" is kept.
        if (path.startsWith(done + QLatin1Char('/')))
            continue;
        out << path;
    }
    return out;
}

// The list of files is complete before the first one is moved, so the moves into DONE do not
// disturb the walk through the folders.
int loadLetterFolder(db::Connection& conn, int idUser, const QString& root,
                     const std::function<void(const QString&)>& status)
{
    const QString doneFolder = QDir(root).absoluteFilePath(QStringLiteral("DONE"));
    QDir().mkpath(doneFolder);
    // The settings row with the lowest id decides; no row reads as an empty setting, which
    // letterStoreFolder() turns into the default folder.
    const QString storeFolder = [&] {
        db::Query q(conn, QStringLiteral("select PATH from CONSTANTS_POP3 where id_user = :@id order by id"));
        q.bind(QStringLiteral("id"), idUser).open();
        return letterStoreFolder(q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("PATH")).toString().trimmed());
    }();
    int stored = 0;
    for (const QString& path : collectLetterFiles(root)) {
        if (QFileInfo(path).suffix().toLower() != QLatin1String("eml"))
            continue;
        if (status)
            status(path);
        // One letter that cannot be stored never stops the others: the user
        // is told which file and why, and the file stays where it was.
        qint64 id = -1;
        try {
            id = importLetterFile(conn, idUser, path);
            if (id >= 0)
                reparseStoredLetter(conn, storeFolder, id, QString());
        } catch (const db::DbError& e) {
            // A failure of the server, not of this letter, ends the loading.
            if (!e.rowFault())
                throw std::runtime_error(
                    shared::batchCutOffMessage(e, QStringLiteral("Загрузка писем из файлов не закончена: загружено писем: %1, "
                                                                 "файлы остальных остались на месте.")
                                                      .arg(stored))
                        .toStdString());
            shared::showMessage(QStringLiteral("Письмо из файла не загружено:\r") + path + QLatin1Char('\r')
                                        + shared::dbErrorText(e));
            continue;
        } catch (const std::runtime_error& e) {
            shared::showMessage(QStringLiteral("Письмо из файла не загружено:\r") + path + QLatin1Char('\r')
                                        + QString::fromUtf8(e.what()));
            continue;
        }
        // A negative id is not counted, yet its file goes on to DONE like a stored one; it is the
        // catch branches that keep a file in place.
        if (id >= 0)
            ++stored;
        const QString target = QDir(doneFolder).filePath(QFileInfo(path).fileName());
        // The old copy makes room first. The source is removed after the new copy proves to be
        // there with the same size, so a copy cut short leaves the letter where it was.
        QFile::remove(target);
        shared::copyFileWithDate(path, target);
        if (QFileInfo(target).exists() && QFileInfo(target).size() == QFileInfo(path).size())
            QFile::remove(path);
        else
            shared::showMessage(QStringLiteral("Не смог перенести файл: \r") + path + QStringLiteral("\rв ")
                                        + target + QStringLiteral("\rфайл останется на прежнем месте."));
    }
    return stored;
}

void markStoreFiles(db::Connection& conn, const QString& folder, const std::function<void(int, int)>& step)
{
    // A store file whose Message-ID could be read. A fileName beginning with "DELETE_" is a
    // request to the second loop; on disk the file still has its plain name.
    struct Entry {
        QString fileName;
        QString messageId;
        bool bitDelete = false;
    };
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    const int total = int(names.size()) * 2;
    int done = 0;
    auto advance = [&] {
        if (step)
            step(++done, total);
    };
    QList<Entry> entries;
    for (const QString& name : names) {
        advance();
        // Marked in an earlier run: such a file takes no part in the search for duplicates.
        if (name.contains(QLatin1String("DELETE_")))
            continue;
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString messageId = letterMessageId(file.readAll());
        if (messageId.isEmpty())
            continue;
        Entry e{name, messageId, false};
        const qint64 id = storeFileRowId(name);
        if (id >= 0) {
            db::Query q(conn, QStringLiteral("select MessageId from POST_POP3 where id = :@id"));
            q.bind(QStringLiteral("id"), id).open();
            if (q.isEmpty()) {
                e.fileName = QStringLiteral("DELETE_") + name;
            } else if (q.fieldByName(QStringLiteral("MessageId")).toString() != messageId) {
                db::Query u(conn, QStringLiteral("update POST_POP3 set MessageId = left(:@m, 250) where id = :@id"));
                u.bind(QStringLiteral("m"), messageId).bind(QStringLiteral("id"), id).execSQL();
            }
        }
        entries << e;
    }
    // Files of no letter row.
    for (auto it = entries.begin(); it != entries.end();) {
        advance();
        if (it->fileName.startsWith(QLatin1String("DELETE_"))) {
            // "DELETE_12.eml" without its first 7 characters is "12.eml", the name on disk;
            // markFile() then puts the prefix on the real file.
            markFile(folder, it->fileName.mid(7));
            // The entry must go before the duplicate search, or a file without a row could count
            // as the first of its Message-ID and push out one that has a row.
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
    // Of the letters with one Message-ID the first (by row number) stays.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.messageId != b.messageId)
            return a.messageId < b.messageId;
        // Compared as numbers, 9 comes before 10, while the listing by name has "10.eml" before
        // "9.eml".
        return storeFileRowId(a.fileName) < storeFileRowId(b.fileName);
    });
    qint64 lastNumber = -1;
    QString lastId;
    for (Entry& e : entries) {
        advance();
        const qint64 number = storeFileRowId(e.fileName);
        if (number < 0)
            continue;
        // Rows 5, 9 and 12 with one Message-ID: 5 stays, 9 and 12 are marked. Equal numbers, as in
        // "12" and "12.eml", belong to one row and do not count as duplicates.
        if (lastNumber >= 0 && lastNumber != number && lastId == e.messageId)
            e.bitDelete = true;
        lastNumber = number;
        lastId = e.messageId;
    }
    for (const Entry& e : entries)
        if (e.bitDelete)
            markFile(folder, e.fileName);
}

int deleteMarkedStoreFiles(db::Connection& conn, const QString& folder)
{
    int deleted = 0;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (!name.toUpper().startsWith(QLatin1String("DELETE_")))
            continue;
        const qint64 id = storeFileRowId(name.mid(7));
        if (id >= 0) {
            // One transaction per file: a failure here undoes nothing of the files deleted before.
            db::Transaction tx(conn);
            // The read rows are found through the guid in POST_POP3, so the letter row has to go
            // last.
            for (const char* sql : {"delete from POST_POP3_READ where guid in (select guid from POST_POP3 where id = :@id)",
                                    "delete from POST_POP3_ATTACHMENT where ID_POSTDATABASE = :@id",
                                    "delete from POST_POP3_TO where id_post = :@id",
                                    "delete from POST_POP3 where id = :@id"}) {
                db::Query q(conn, QLatin1String(sql));
                q.bind(QStringLiteral("id"), id).execSQL();
            }
            // The file is removed before the commit because a rollback can bring back the rows but
            // not a file.
            if (!QFile::remove(QDir(folder).filePath(name)))
                continue;   // the transaction rolls back: the row stays with its file
            tx.commit();
        } else if (!QFile::remove(QDir(folder).filePath(name))) {
            continue;
        }
        ++deleted;
    }
    return deleted;
}

} // namespace mail
