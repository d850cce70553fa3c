/*
 * Carries the pictures of mailing bodies between local files, sheduler_image rows and the sources
 * written in the HTML. A chosen picture is copied into the local folder and inserted as a file
 * URL; textPictures later finds such sources, and storeTaskImages saves their bytes together with
 * a second body that refers to them by Content-ID. restoreTaskImage and loadTaskImages go from
 * rows back to files. Files are named by the plain picture name, so pictures of one name share one
 * file in a folder. storedBody is shared state that lets an unchanged body be skipped.
 */
#include "mail/mailing/MailingPictures.h"

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "shell/Session.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTextEdit>

Q_LOGGING_CATEGORY(lcMailing, "tarvix.mail.mailing")

namespace {

QString mailingDataFolder(const QString& name)
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QLatin1Char('/') + name + QLatin1Char('/');
    // A failure is only logged and the path is still returned; a copy or write into it then logs
    // its own failure.
    if (!QDir().mkpath(folder))
        qCWarning(lcMailing) << "the folder cannot be made:" << folder;
    return folder;
}

// A stored picture name as a plain file name: never a folder part.
QString mailingPictureName(const QString& name)
{
    QString n = name;
    // Backslashes are turned first, so Windows paths split on other platforms too:
    // "C:\pics\logo.jpg" gives "logo.jpg". A path ending in a slash gives an empty name.
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    n = n.section(QLatin1Char('/'), -1).trimmed();
    // These two name folders, not files, and joined to a folder path they would lead out of it or
    // back to it.
    if (n == QLatin1String(".") || n == QLatin1String(".."))
        return QString();
    return n;
}

// Lines as stored: CR LF between them.
QString mailingCrlfText(const QString& text)
{
    QString t = text;
    // Removing CR first keeps an existing CR LF from growing into CR CR LF.
    t.remove(QLatin1Char('\r'));
    t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return t;
}

bool writeMailingPicture(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A short write counts as failure, as does a file that cannot be opened.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

MailingPictures::MailingPictures()
{
    setObjectName(QStringLiteral("DMSheduler"));
}

MailingPictures& MailingPictures::instance()
{
    // Created on the first call and kept until the program ends, so all callers share one
    // storedBody.
    static MailingPictures module;
    return module;
}

QString MailingPictures::pictureFolder() { return mailingDataFolder(QStringLiteral("image")); }

QString MailingPictures::sendingFolder() { return mailingDataFolder(QStringLiteral("SentImage")); }

QString MailingPictures::pictureUrl(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    p.replace(QLatin1Char(' '), QLatin1String("%20"));
    if (!p.startsWith(QLatin1Char('/')))
        p.prepend(QLatin1Char('/'));
    return QStringLiteral("file://") + p;
}

QString MailingPictures::urlPath(const QString& source)
{
    QString path = source;
    // "file:///home/..." keeps the path's own leading "/".
    const qsizetype at = path.indexOf(QLatin1String("///"));
    if (at >= 0)
        path = path.mid(at + 2);
    path.replace(QLatin1String("%20"), QLatin1String(" "));
    return path;
}

QString MailingPictures::bodyHtml(const QTextEdit* editor)
{
    const QString html = editor->toHtml();
    const qsizetype body = html.indexOf(QLatin1String("<body"), 0, Qt::CaseInsensitive);
    if (body < 0)
        return html;
    const qsizetype start = html.indexOf(QLatin1Char('>'), body);
    const qsizetype end = html.lastIndexOf(QLatin1String("</body>"), -1, Qt::CaseInsensitive);
    // A missing closing tag gives end = -1, which is below start and so also returns the whole
    // HTML.
    if (start < 0 || end < start)
        return html;
    // The line ends match those storeTaskImages puts between the lines of storedBody; otherwise
    // equal bodies would compare as different.
    return mailingCrlfText(html.mid(start + 1, end - start - 1));
}

void MailingPictures::insertPicture(QTextEdit* editor)
{
    const QString file = QFileDialog::getOpenFileName(
        editor, QStringLiteral("Вставьте картинку"), QString(),
        QStringLiteral("Файлы JPG и JPEG (*.jpg *.jpeg);;Файлы JPEG (*.jpeg);;Файлы JPG (*.jpg)"));
    if (!file.isEmpty())
        insertPictureFile(editor, file);
}

void MailingPictures::insertPictureFile(QTextEdit* editor, const QString& fileName)
{
    QString chosen = fileName;
    chosen.remove(QLatin1Char('"'));
    const QString target = pictureFolder() + QFileInfo(chosen.trimmed()).fileName();
    // A picture picked from the picture folder itself must skip this step, because remove would
    // delete the very file to be copied.
    if (QFileInfo(chosen.trimmed()).absoluteFilePath() != QFileInfo(target).absoluteFilePath()) {
        // QFile::copy does not overwrite, so an earlier picture of the same name has to go first.
        QFile::remove(target);
        if (!QFile::copy(chosen.trimmed(), target))
            qCWarning(lcMailing) << "the picture was not copied:" << chosen << "->" << target;
    }
    QTextCursor cursor = editor->textCursor();
    // A picture inside a selection appears as this character; such a selection is left as it is
    // instead of being replaced.
    if (cursor.hasSelection() && cursor.selectedText().contains(QChar::ObjectReplacementCharacter))
        return;
    cursor.insertHtml(QStringLiteral("<IMG border=0 hspace=0 alt=\"\" align=baseline SRC=\"%1\">").arg(pictureUrl(target)));
    // textCursor() returned a copy, so the editor's own cursor moves only when it is set back.
    editor->setTextCursor(cursor);
}

QStringList MailingPictures::textPictures(const QString& html, QStringList& sources)
{
    QStringList paths;
    sources.clear();
    qsizetype from = 0;
    while (true) {
        const qsizetype tag = html.indexOf(QLatin1String("<img"), from, Qt::CaseInsensitive);
        if (tag < 0)
            break;
        const qsizetype close = html.indexOf(QLatin1Char('>'), tag);
        // A tag without ">" is taken to the end of the text, and from = size then ends the search.
        const QString text = close < 0 ? html.mid(tag) : html.mid(tag, close - tag + 1);
        from = close < 0 ? html.size() : close + 1;
        const qsizetype src = text.indexOf(QLatin1String("src="), 0, Qt::CaseInsensitive);
        if (src < 0)
            continue;
        qsizetype begin = src + 4;
        if (begin < text.size() && text.at(begin) == QLatin1Char('"'))
            ++begin;
        const qsizetype end = text.indexOf(QLatin1Char('"'), begin);
        if (end < 0)
            continue;
        const QString source = text.mid(begin, end - begin);
        // Both lists grow together and a skipped tag adds to neither, so one index serves both.
        sources << source;
        paths << urlPath(source);
    }
    return paths;
}

QStringList MailingPictures::editorPictures(const QTextEdit* editor, QStringList& sources)
{
    return textPictures(bodyHtml(editor), sources);
}

MailingPictures::PictureRow MailingPictures::insertPictureRow(db::Connection& conn, int taskId, const QString& imageName)
{
    // The id is drawn in the subquery because the Content-ID contains it: one number must serve
    // both columns. All dots are replaced, so "my.logo.jpg" in row 17 gets "my_logo_jpg_17".
    db::Query q(conn, QStringLiteral(
        "insert into sheduler_image (id, id_task, image_name, cid) "
        "select n.id, :@id_task::integer, :@image_name::varchar, replace(:@image_name::varchar, '.', '_') || '_' || n.id "
        "  from (select nextval(pg_get_serial_sequence('sheduler_image', 'id'))::integer as id) n "
        "returning id as Res, cid as CID"));
    q.bind(QStringLiteral("id_task"), taskId).bind(QStringLiteral("image_name"), imageName).open();
    return {q.fieldByName(QStringLiteral("Res")).toInt(), q.fieldByName(QStringLiteral("CID")).toString()};
}

void MailingPictures::storeTaskImages(const QStringList& paths, const QStringList& sources, bool always,
                                  const QTextEdit* editor, int taskId)
{
    QString body = bodyHtml(editor);
    // Outer blanks do not count as a change.
    if (!always && storedBody.join(QLatin1String("\r\n")).trimmed() == body.trimmed())
        return;
    db::Connection& conn = session::connection();
    // The rows are rebuilt from nothing, so a saved task gets new picture ids and Content-IDs.
    db::Query(conn, QStringLiteral("delete from sheduler_image where id_task = :@id_task"))
        .bind(QStringLiteral("id_task"), taskId)
        .execSQL();
    for (int i = 0; i < paths.size() && i < sources.size(); ++i) {
        QFile file(paths.at(i));
        if (!file.open(QIODevice::ReadOnly))
            throw MailingPictureError(
                QStringLiteral("Не удалось открыть файл рисунка:\r%1").arg(paths.at(i)).toStdString());
        const QByteArray bytes = file.readAll();
        const PictureRow row = insertPictureRow(conn, taskId, mailingPictureName(paths.at(i)));
        db::Query(conn, QStringLiteral("update sheduler_image set image = :@image where id = :@id"))
            .bind(QStringLiteral("image"), bytes)
            .bind(QStringLiteral("id"), row.id)
            .execSQL();
        // Only the first remaining occurrence is replaced. A picture used twice is listed twice,
        // so its second pass finds the second occurrence and gives it a row and Content-ID of its
        // own.
        const qsizetype at = body.indexOf(sources.at(i));
        if (at >= 0)
            body.replace(at, sources.at(i).size(), QStringLiteral("cid:") + row.cid);
    }
    db::Query(conn, QStringLiteral("update sheduler_task set notes_cid = :@notes_cid where id_task = :@id_task"))
        .bind(QStringLiteral("notes_cid"), body.toUtf8())
        .bind(QStringLiteral("id_task"), taskId)
        .execSQL();
}

QString MailingPictures::restoreTaskImage(const QString& path, int taskId)
{
    const QString name = mailingPictureName(path);
    if (name.isEmpty())
        return QString();
    // Stored names went through the same mailingPictureName, so the comparison holds whatever
    // folder the path names. Among equal names the oldest row is taken.
    db::Query q(session::connection(), QStringLiteral(
        "select image from sheduler_image where id_task = :@id_task and image_name = :@image_name order by id limit 1"));
    q.bind(QStringLiteral("id_task"), taskId).bind(QStringLiteral("image_name"), name).open();
    if (q.isEmpty())
        return QString();
    const QString target = pictureFolder() + name;
    if (!writeMailingPicture(target, q.fieldByName(QStringLiteral("image")).toByteArray()))
        qCWarning(lcMailing) << "the picture was not written:" << target;
    return target;
}

int MailingPictures::loadTaskImages(db::Connection& conn, int taskId, QStringList& cids, QStringList& files)
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/SentImage/");
    // Unlike sendingFolder(), which only logs, a folder that cannot be made stops the loading
    // here.
    if (!QDir().mkpath(folder))
        throw std::runtime_error(("Cannot create " + folder).toStdString());
    db::Query q(conn, QStringLiteral("select image, image_name, cid from sheduler_image where id_task = :@id_task order by id"));
    q.bind(QStringLiteral("id_task"), taskId).open();
    int count = 0;
    for (; !q.eof(); q.next()) {
        const QString file = folder + mailingPictureName(q.fieldByName(QStringLiteral("image_name")).toString());
        // The lists are appended to, not cleared, so the caller has to pass them empty or at equal
        // length for the indexes to match.
        cids << q.fieldByName(QStringLiteral("cid")).toString();
        files << file;
        // A failed write is logged, while its entry stays in both lists and in the count, which
        // keeps them in step.
        if (!writeMailingPicture(file, q.fieldByName(QStringLiteral("image")).toByteArray()))
            qCWarning(lcMailing) << "the picture was not written:" << file;
        ++count;
    }
    return count;
}
