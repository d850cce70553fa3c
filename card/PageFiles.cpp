/*
 * Moves files between disk and a cell of a page row. Storing checks the size twice, then writes
 * the bytes to the page table and the short name through UpdateAttr in one transaction. Opening
 * looks the name up, asks the user, writes the bytes to a temporary folder and hands the path to
 * the desktop. Both ways build the lookup key with cellKey, and a kept name is the sign that a
 * cell holds a file.
 */
#include "card/PageFiles.h"

#include "card/Log.h"
#include "platform/db/Query.h"
#include "shell/Messages.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace pagefiles {

QString strsNoSize = QStringLiteral("Данный файл превышает допустимый размер и не будет сохранен.");
QString strsNoSize2 = QStringLiteral("Прикрепленный  файл не должен превышать размер - 5 Мб");
QString strsOF = QStringLiteral("Вы уверены, что желаете открыть файл?");
QString strsRWFile = QStringLiteral("Восстановление и открытие файла");
QString strsNoOpenFile = QStringLiteral("Не могу открыть такой файл.");
QString strrsSaveFileToDB = QStringLiteral("Сохранить файл в базе");

std::function<QString(QWidget*, const QString&)> fileChooser = [](QWidget* parent, const QString& caption) {
    return QFileDialog::getOpenFileName(parent, caption);
};

QString storedFileName(const QString& path)
{
    QString name = path;
    // lastIndexOf gives -1 when a separator is absent, so the larger of the two is the last
    // separator of either kind: "C:\docs/a.txt" keeps "a.txt".
    const int cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        name = name.mid(cut + 1);
    // Zero characters go before the check below, so a name made only of them, or a dot followed by
    // one, also becomes "file"; so does a path ending in a separator.
    name.remove(QChar(0));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("file");
    return name;
}

QString cellKey(const QString& table, const QString& column)
{
    return table.trimmed() + QStringLiteral(".[") + column.trimmed() + QLatin1Char(']');
}

StoreResult storeFile(const pagecell::PageRow& row, const QString& column, const QString& path)
{
    QFile f(path);
    const qint64 size = QFileInfo(path).size();
    // A missing file has size 0 here and so passes on to the failed open below.
    if (size > maxFileSize) {
        shared::showMessage(strsNoSize + QLatin1Char('\n') + strsNoSize2);
        return StoreResult::TooLarge;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        qCWarning(lcCard) << "file not readable" << path;
        return StoreResult::Failed;
    }
    // One byte over the limit is asked for, so a file that grew after the first check is still
    // caught: 5242880 bytes pass, 5242881 do not.
    const QByteArray bytes = f.read(maxFileSize + 1);
    if (bytes.size() > maxFileSize) {
        shared::showMessage(strsNoSize + QLatin1Char('\n') + strsNoSize2);
        return StoreResult::TooLarge;
    }
    db::Connection& cn = *row.conn;
    // The bytes and the name are committed together, since extractFile decides by the name alone
    // whether the cell has a file.
    db::Transaction tx(cn);
    db::Query upd(cn, QStringLiteral("update %1 set %2 = :@bytes where id = :@id")
                          .arg(pagecell::tableIdent(row.table), db::Connection::quoteIdent(column.trimmed().toLower())));
    upd.setParam(QStringLiteral("bytes"), bytes);
    upd.setParam(QStringLiteral("id"), row.rowId);
    upd.execSQL();
    db::Query attr(cn, QStringLiteral("exec UpdateAttr :@TableField, :@TableName, :@NameFile, :@id_page, :@id_user, "
                                      ":@id_contacts"));
    attr.setParam(QStringLiteral("TableField"), cellKey(row.table, column));
    attr.setParam(QStringLiteral("TableName"), row.table);
    attr.setParam(QStringLiteral("NameFile"), storedFileName(path).left(250));
    attr.setParam(QStringLiteral("id_page"), row.rowId);
    attr.setParam(QStringLiteral("id_user"), row.userId);
    attr.setParam(QStringLiteral("id_contacts"), row.contactId);
    attr.execSQL();
    tx.commit();
    return StoreResult::Stored;
}

QString storedName(db::Connection& cn, const QString& table, const QString& column, qint64 rowId)
{
    db::Query q(cn, QStringLiteral("select strFilesAttr(:@cell, :@id) as NameFile"));
    q.setParam(QStringLiteral("cell"), cellKey(table, column));
    q.setParam(QStringLiteral("id"), rowId);
    q.open();
    return q.valueOrNull(QStringLiteral("NameFile")).toString();
}

QString extractFile(db::Connection& cn, const QString& table, const QString& column, qint64 rowId)
{
    const QString name = storedName(cn, table, column, rowId);
    if (name.isEmpty())
        return QString();
    const QVariant bytes = pagecell::storedValue(cn, table, column, rowId);
    // A folder of its own for every file: a name kept by anyone never
    // reaches outside it, nor meets a file written before.
    QTemporaryDir dir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)
                      + QStringLiteral("/tarvix-file-XXXXXX"));
    if (!dir.isValid())
        return QString();
    // Otherwise the folder and the file in it would be deleted when dir goes out of scope, before
    // another program could read the path returned.
    dir.setAutoRemove(false);
    const QString path = QDir(dir.path()).filePath(storedFileName(name));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qCWarning(lcCard) << "file not written" << path;
        return QString();
    }
    out.write(bytes.toByteArray());
    // Closing flushes the buffered bytes before the path is handed on.
    out.close();
    return path;
}

QString openFile(db::Connection& cn, const QString& table, const QString& column, qint64 rowId)
{
    if (storedName(cn, table, column, rowId).isEmpty())
        return QString();
    if (askUser(strsOF, MessageKind::Question, MessageButton::Yes | MessageButton::No, strsRWFile) != Answer::Yes)
        return QString();
    // extractFile looks the name up again, so a cell emptied while the question was open gives an
    // empty path and ends in the message below.
    const QString path = extractFile(cn, table, column, rowId);
    if (path.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        shared::showMessage(strsNoOpenFile);
        return QString();
    }
    return path;
}

} // namespace pagefiles
