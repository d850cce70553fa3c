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

qint64 ImportLetterFile(db::Connection& conn, int idUser, const QString& path)
{
    const auto account = ReadPop3Account(conn, idUser);
    const QString folder = StoreFolder(account ? account->path : QString());
    const QStringList own = ReadOwnAddresses(conn, idUser);

    QByteArray text;
    AnalysedLetter letter;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        text = file.readAll();
        letter = AnalyseImportedLetter(text, own);
    } catch (const std::exception& e) {
        shared::showMessage(shared::errorText(e) + QLatin1Char('\r') + path);
        return -1;
    }
    LetterRow row;
    row.from = letter.from;
    row.to = letter.to;
    row.subject = letter.subject;
    row.date = letter.date;
    row.guid = NewGuid();
    row.idUser = idUser;
    row.kind = letter.kind;
    row.charset = letter.charset;
    row.messageId = letter.messageId;
    const InsertedLetter ins = InsertLetter(conn, row);
    if (ins.id < 0)
        return -1;
    StoreBccCopies(conn, letter, folder, text, idUser, ins.id);
    if (!QDir().mkpath(folder))
        throw std::runtime_error(("the store folder " + folder + " could not be made").toStdString());
    const QString target = LetterFilePath(folder, ins.id);
    QFile::remove(target);
    shared::copyFileWithDate(path, target);
    if (!QFile::exists(target))
        throw std::runtime_error(("the letter file " + target + " could not be written").toStdString());
    FinishLetter(conn, ins.id, letter.multipart, letter.charset, letter.title);
    return ins.id;
}

} // namespace mail
