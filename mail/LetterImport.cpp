/*
 * Reads and analyses the source before anything is written, then makes the row, the blind-copy
 * copies and the stored file under one transaction. The insert has to come first, as its id names
 * the stored file. A failure to read or analyse is shown and gives -1, while a folder or file that
 * cannot be made throws to the caller.
 */
#include "mail/LetterImport.h"

#include "mail/LetterHeaders.h"
#include "mail/MailAccounts.h"
#include "mail/MailStore.h"
#include "mail/Pop3Receive.h"
#include "shell/FilesAndFolders.h"
#include "shell/Messages.h"

#include <QDir>
#include <QFile>

namespace mail {

qint64 importLetterFile(db::Connection& conn, int idUser, const QString& path)
{
    const auto account = readPop3Account(conn, idUser);
    // A user without a POP3 account gets the folder that an empty path leads to.
    const QString folder = letterStoreFolder(account ? account->path : QString());
    const QStringList own = readOwnAddresses(conn, idUser);

    QByteArray text;
    AnalysedLetter letter;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        text = file.readAll();
        letter = analyseImportedLetter(text, own);
    } catch (const std::exception& e) {
        shared::showMessage(shared::errorText(e) + QLatin1Char('\r') + path);
        return -1;
    }
    LetterRow row;
    row.from = letter.from;
    row.to = letter.to;
    row.subject = letter.subject;
    row.date = letter.date;
    row.guid = newGuid();
    row.idUser = idUser;
    row.kind = letter.kind;
    row.charset = letter.charset;
    row.messageId = letter.messageId;
    // The row and its file together: the row is committed only once the
    // file is in the store, so no letter is listed without its text.
    db::Transaction together(conn);
    const InsertedLetter ins = insertLetter(conn, row);
    if (ins.id < 0)
        return -1;
    storeBccCopies(conn, letter, folder, text, idUser, ins.id);
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(folder))
        throw std::runtime_error(("the store folder " + folder + " could not be made").toStdString());
    const QString target = letterFilePath(folder, ins.id);
    // A file left under this id has to go first, or the exists check below would pass on it even
    // when the copy had failed.
    QFile::remove(target);
    shared::copyFileWithDate(path, target);
    if (!QFile::exists(target))
        throw std::runtime_error(("the letter file " + target + " could not be written").toStdString());
    finishLetter(conn, ins.id, letter.multipart, letter.charset, letter.title);
    together.commit();
    return ins.id;
}

} // namespace mail
