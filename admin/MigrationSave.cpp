/*
 * Reads the configuration tables through the sheet definitions into one workbook in memory, then
 * writes that workbook to disk. Each definition gives a header and one or more blocks; each block
 * runs its own select, and putValue turns the fields into cells. The disk is touched only after
 * the whole database read has succeeded.
 */
#include "admin/MigrationSave.h"

#include "admin/MigrationSheets.h"
#include "platform/db/Query.h"
#include "platform/spreadsheet/Workbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace migration {

sheet::Workbook configurationWorkbook(db::Connection& conn, int idUser, const std::function<void()>& step)
{
    sheet::Workbook book;
    for (const SheetDef& def : sheets()) {
        sheet::Sheet sh;
        sh.name = QString::fromLatin1(def.name);
        std::vector<std::vector<QVariant>> rows;
        std::vector<QVariant> header;
        for (const char* h : def.header)
            header.emplace_back(QString::fromLatin1(h));
        rows.push_back(header);
        for (const Block& block : def.blocks) {
            // Where each column of the block sits in the sheet.
            std::vector<int> at;
            for (const Column& c : block.columns) {
                // -1 marks a column without a place in the sheet, such as the nameless ones that
                // exist for loading only.
                int index = -1;
                for (size_t i = 0; i < def.header.size(); ++i)
                    if (*c.name && qstricmp(def.header[i], c.name) == 0)
                        index = int(i);
                at.push_back(index);
            }
            db::Query q(conn, QString::fromUtf8(block.select));
            // Only the per-user statements name this parameter, so it is set only where it occurs.
            if (q.sql().contains(QLatin1String(":@id_user")))
                q.setParam(QStringLiteral("id_user"), idUser);
            q.open();
            for (; !q.eof(); q.next()) {
                // Every row has the full header width; cells that no column fills stay empty,
                // which keeps rows of different blocks aligned.
                std::vector<QVariant> row(def.header.size());
                if (block.kind)
                    row[0] = block.kind;
                for (size_t i = 0; i < block.columns.size(); ++i) {
                    const Column& c = block.columns[i];
                    if (at[i] < 0 || c.put == Put::None)
                        continue;
                    // A Blank column may have no field in the select, as UserName in
                    // ListCondition, so the query is not asked for it.
                    const QVariant source = c.put == Put::Blank ? QVariant() : q.fieldByName(c.sourceName());
                    row[size_t(at[i])] = putValue(c.put, source);
                }
                rows.push_back(std::move(row));
            }
            if (step)
                step();
        }
        sh.setBlock(0, 0, rows);
        book.sheets.push_back(std::move(sh));
    }
    return book;
}

void saveConfiguration(db::Connection& conn, int idUser, const QString& path, const std::function<void()>& step)
{
    const sheet::Workbook book = configurationWorkbook(conn, idUser, step);
    const QFileInfo target(path);
    // Built in the target's own folder, so the final rename stays within one directory: a.xlsx is
    // first written as .a.xlsx.partial.xlsx.
    const QString partial = target.absoluteDir().filePath(QStringLiteral(".%1.partial.xlsx").arg(target.fileName()));
    QFile::remove(partial);
    try {
        sheet::writeXlsx(book, partial);
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
    // QFile::rename does not overwrite, so the earlier file has to go first.
    if (QFile::exists(path) && !QFile::remove(path)) {
        QFile::remove(partial);
        throw sheet::SpreadsheetError(QStringLiteral("Не удалось заменить файл: %1").arg(path));
    }
    if (!QFile::rename(partial, path)) {
        QFile::remove(partial);
        throw sheet::SpreadsheetError(QStringLiteral("Не удалось создать файл: %1").arg(path));
    }
}

} // namespace migration
