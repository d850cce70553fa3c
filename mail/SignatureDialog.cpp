#include "mail/SignatureDialog.h"

#include "mail/SentSmtp.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "shell/Messages.h"
#include "shell/Session.h"
#include "shell/FilesAndFolders.h"
#include "shell/StoredLetters.h"
#include "shell/WindowSettings.h"
#include "shell/Commands.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcSignature, "tarvix.mail.signature")

namespace mail {

QString bodyHtml(const QTextEdit* editor)
{
    // A picture counts as content: toPlainText() gives one object replacement character for it, so
    // a signature made of a picture alone is not taken for empty.
    if (editor->toPlainText().trimmed().isEmpty())
        return QString();
    const QString html = editor->toHtml();
    // Searched without the closing bracket because Qt writes a style attribute into the tag. From
    // <body style="x"><p>Hi</p></body> the result is <p>Hi</p>.
    const qsizetype open = html.indexOf(QLatin1String("<body"));
    const qsizetype start = open < 0 ? -1 : html.indexOf(QLatin1Char('>'), open);
    const qsizetype end = html.lastIndexOf(QLatin1String("</body>"));
    // Without a usable pair of body tags the HTML is handed back whole rather than cut at a wrong
    // place.
    if (start < 0 || end < start)
        return html;
    return html.mid(start + 1, end - start - 1).trimmed();
}

void setBodyHtml(QTextEdit* editor, const QString& html)
{
    editor->setHtml(html);
}

QString pictureUrl(const QString& path)
{
    QString p = QFileInfo(path).absoluteFilePath();
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (p.startsWith(QLatin1Char('/')))
        p.remove(0, 1);
    p.replace(QLatin1Char(' '), QLatin1String("%20"));
    return QStringLiteral("file:///") + p;
}

void insertPicture(QTextEdit* editor, const QString& path)
{
    QTextCursor cursor = editor->textCursor();
    // A selection of exactly one object replacement character is a selected picture, which
    // insertHtml() would replace. Other selected text is replaced by the new picture.
    if (cursor.hasSelection() && cursor.selectedText() == QString(QChar::ObjectReplacementCharacter))
        return;
    cursor.insertHtml(QStringLiteral("<IMG src=\"%1\">").arg(pictureUrl(path)));
    // textCursor() returned a copy, so the editor's own caret moves behind the picture only when
    // the copy is set back.
    editor->setTextCursor(cursor);
}

QStringList signaturePictureNames(const QString& html)
{
    QStringList names;
    QString text = html;
    const QString marker = QStringLiteral("src=\"file:");
    const QString full = QStringLiteral("src=\"file:///");
    while (text.contains(marker, Qt::CaseInsensitive)) {
        const qsizetype at = text.indexOf(full, 0, Qt::CaseInsensitive);
        // The loop condition accepts any file: link, the search just above only the form with
        // three slashes. When none of that form is left, this break ends the loop, which would
        // otherwise spin on the same text.
        if (at < 0)
            break;
        text = text.mid(at + full.size());
        const qsizetype quote = text.indexOf(QLatin1Char('"'));
        // With no closing quote the rest of the text is taken as the path, and the text is emptied
        // below so that the loop ends.
        QString path = quote < 0 ? text : text.left(quote);
        path.replace(QLatin1String("%20"), QLatin1String(" "));
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        names << path.section(QLatin1Char('/'), -1);
        text = quote < 0 ? QString() : text.mid(quote + 1);
    }
    return names;
}

// A file that cannot be written is noted and the loop goes on, so one bad picture does not keep
// the others from the folder.
QStringList writeSignatureImages(db::Connection& conn, int idUser, bool overwrite)
{
    QStringList failures;
    db::Query q(conn, QStringLiteral("select * FROM Post_Signature_Image where id_signature in "
                                     "(SELECT id FROM Post_Signature where id_user=:@id_user) order by id"));
    q.bind(QStringLiteral("id_user"), idUser).open();
    const QString folder = shared::mailImageFolder();
    for (; !q.eof(); q.next()) {
        // Only the bare name: a stored name never leads out of the folder.
        const QString name = q.fieldByName(QStringLiteral("Name")).toString().trimmed().section(QLatin1Char('/'), -1);
        // An empty name would make the path the folder itself, and the dot names stand for
        // folders, not files.
        if (name.isEmpty() || name == QLatin1String("..") || name == QLatin1String("."))
            continue;
        const QString path = folder + name;
        if (!overwrite && QFileInfo::exists(path))
            continue;
        QFile f(path);
        const QByteArray bytes = q.fieldByName(QStringLiteral("Image")).toByteArray();
        // Opening for writing truncates an existing file. A write that takes fewer bytes than the
        // row holds counts as a failure too.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            qCWarning(lcSignature) << "cannot write" << path << f.errorString();
            failures << QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(path), f.errorString());
        }
    }
    return failures;
}

QString signatureImagesNotWritten(const QStringList& failures)
{
    return QStringLiteral("Рисунки подписи не записаны в папку рисунков, в письме их не будет видно:\r\n")
           + failures.join(QStringLiteral("\r\n"));
}

// Takes the row with the lowest id, the same one that bbSaveClick() updates, so a user with
// several rows reads back what he saved.
QString readSignature(db::Connection& conn, int idUser)
{
    db::Query q(conn, QStringLiteral("select Signature from Post_Signature where id_user=:@id_user order by id limit 1"));
    q.bind(QStringLiteral("id_user"), idUser).open();
    return q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("Signature")).toString();
}

// Builds the paths from the names alone, without reading the image bytes or looking for the files.
// A caller that needs the files there depends on writeSignatureImages() having run.
QStringList signaturePicturePaths(db::Connection& conn, int idUser)
{
    db::Query q(conn, QStringLiteral("select Name FROM Post_Signature_Image where id_signature in "
                                     "(SELECT id FROM Post_Signature where id_user=:@id_user) order by id"));
    q.bind(QStringLiteral("id_user"), idUser).open();
    QStringList paths;
    const QString folder = shared::mailImageFolder();
    for (; !q.eof(); q.next())
        paths << folder + q.fieldByName(QStringLiteral("Name")).toString().trimmed();
    return paths;
}

} // namespace mail

void SmtpLetterSender::saveSignatureImages(bool overwrite)
{
    const QStringList failures = mail::writeSignatureImages(session::connection(), currentUserId, overwrite);
    if (!failures.isEmpty())
        shared::showMessage(mail::signatureImagesNotWritten(failures));
}

SignatureDialog::SignatureDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPostSignature"));
    setWindowTitle(QStringLiteral("Подпись"));
    // exec() honours this attribute by deleting the dialog when it returns, which is why run()
    // creates it with new and has no delete.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(506, 265);
    auto* layout = new QVBoxLayout(this);
    auto* menu = new QMenuBar(this);
    QMenu* insert = menu->addMenu(QStringLiteral("Вставить"));
    mmLoadImage = insert->addAction(QStringLiteral("Рисунок"));
    mmLoadImage->setObjectName(QStringLiteral("mmLoadImage"));
    layout->setMenuBar(menu);
    reText = new QTextEdit(this);
    reText->setObjectName(QStringLiteral("reText"));
    reText->setAcceptDrops(false);
    // With this policy a right click lists the editor's own actions instead of Qt's standard menu,
    // so an entry appears there only once it is added with addAction().
    reText->setContextMenuPolicy(Qt::ActionsContextMenu);
    pmLoadPicture = new QAction(QStringLiteral("Загрузить картинку"), reText);
    pmLoadPicture->setObjectName(QStringLiteral("pmLoadPicture"));
    reText->addAction(pmLoadPicture);
    layout->addWidget(reText, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bbNone = new QPushButton(QStringLiteral("Отмена"), this);
    bbNone->setObjectName(QStringLiteral("bbNone"));
    bbSave = new QPushButton(QStringLiteral("Сохранить"), this);
    bbSave->setObjectName(QStringLiteral("bbSave"));
    bottom->addWidget(bbNone);
    bottom->addWidget(bbSave);
    layout->addLayout(bottom);
    onTriggered(mmLoadImage, this, &SignatureDialog::pmLoadPictureClick);
    onTriggered(pmLoadPicture, this, &SignatureDialog::pmLoadPictureClick);
    connect(bbSave, &QPushButton::clicked, this, [this] { bbSaveClick(); });
    connect(bbNone, &QPushButton::clicked, this, &SignatureDialog::bbNoneClick);
    shared::restoreWindowPlace(this);
    // Must come before the HTML is set, or the links could lead to files not yet there. Existing
    // files are overwritten so that the folder matches the database; a failure is reported and the
    // dialog still opens.
    if (const QStringList failures = mail::writeSignatureImages(session::connection(), currentUserId, true);
        !failures.isEmpty())
        shared::showMessage(mail::signatureImagesNotWritten(failures));
    const QString signature = mail::readSignature(session::connection(), currentUserId);
    if (!signature.isEmpty())
        mail::setBodyHtml(reText, signature);
    reText->setFocus();
}

// Saving the place here covers closing by either button, since the dialog is deleted after both.
SignatureDialog::~SignatureDialog()
{
    shared::saveWindowPlace(this);
}

void SignatureDialog::run()
{
    SignatureDialog* w = SignatureDialog::instance();
    if (!w)
        w = new SignatureDialog;
    w->exec();
}

void SignatureDialog::pmLoadPictureClick()
{
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Файл для подписи"));
    if (!file.isEmpty())
        loadPicture(file);
}

// Checks twice, the source before copying and the copy after it, so a failed copy is noticed
// whatever its cause. The link goes to the copy: the user may later move his file, and
// bbSaveClick() looks for pictures in the folder by name.
void SignatureDialog::loadPicture(const QString& fileName)
{
    QString path = fileName;
    // A path may arrive in quotes, as in "C:\a.png", and would then not be found.
    path.remove(QLatin1Char('"')).remove(QLatin1Char('\''));
    if (!QFileInfo(path).isFile()) {
        shared::showMessage(QStringLiteral("Рисунок не вставлен: файл «%1» не найден.").arg(QDir::toNativeSeparators(path)));
        return;
    }
    const QString copy = shared::copyToMailImages(path);
    if (!QFileInfo(copy).isFile()) {
        shared::showMessage(QStringLiteral("Рисунок не вставлен: файл «%1» не удалось скопировать в папку «%2».")
                                .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(shared::mailImageFolder())));
        return;
    }
    mail::insertPicture(reText, copy);
}

// Works in three stages: check that the linked files exist, replace the rows in a transaction,
// close. The HTML is taken once, so the checked names and the stored names come from the same
// text.
bool SignatureDialog::bbSaveClick()
{
    db::Connection& conn = session::connection();
    const QString html = mail::bodyHtml(reText);
    // Every picture is stored from the picture folder: one that is not there
    // stops the save before anything is written, naming the files.
    QStringList missing;
    for (const QString& name : mail::signaturePictureNames(html)) {
        const QString path = shared::mailImageFolder() + name;
        if (!QFileInfo(path).isFile() && !missing.contains(path))
            missing << QDir::toNativeSeparators(path);
    }
    if (!missing.isEmpty()) {
        shared::showMessage(QStringLiteral("Подпись не сохранена: не найден файл рисунка:\r\n%1")
                                .arg(missing.join(QStringLiteral("\r\n"))));
        return false;
    }
    try {
        db::Transaction tx(conn);
        if (html.isEmpty()) {
            // An emptied editor removes the signature. The picture rows go first because their
            // subquery finds them through Post_Signature; in the opposite order it would match
            // nothing.
            db::Query(conn, QStringLiteral("delete from Post_Signature_Image where id_signature in "
                                           "(select id from Post_Signature where id_user=:@id_user)"))
                .bind(QStringLiteral("id_user"), currentUserId).execSQL();
            db::Query(conn, QStringLiteral("delete from Post_Signature where id_user=:@id_user"))
                .bind(QStringLiteral("id_user"), currentUserId).execSQL();
        } else {
            db::Query first(conn, QStringLiteral("select id from Post_Signature where id_user=:@id_user order by id limit 1"));
            first.bind(QStringLiteral("id_user"), currentUserId).open();
            qint64 id = 0;
            if (first.isEmpty()) {
                // A first save creates a row holding just the user, and the update below fills in
                // the text for new and existing rows alike.
                db::Query ins(conn, QStringLiteral("insert into Post_Signature (id_user) values (:@id_user) returning id"));
                ins.bind(QStringLiteral("id_user"), currentUserId).open();
                id = ins.fieldByName(QStringLiteral("id")).toLongLong();
            } else {
                id = first.fieldByName(QStringLiteral("id")).toLongLong();
            }
            db::Query(conn, QStringLiteral("update Post_Signature set Signature=:@s where id=:@id"))
                .bind(QStringLiteral("s"), html).bind(QStringLiteral("id"), id).execSQL();
            // The pictures are replaced as a set, so one that was taken out of the text also
            // leaves the table. A picture linked twice is stored twice, as the name list keeps
            // repeats.
            db::Query(conn, QStringLiteral("delete from Post_Signature_Image where id_signature=:@id"))
                .bind(QStringLiteral("id"), id).execSQL();
            const QString folder = shared::mailImageFolder();
            for (const QString& name : mail::signaturePictureNames(html)) {
                QFile f(folder + name);
                // The file may have vanished since the check above. Throwing skips the commit and
                // brings the user the message below.
                if (!f.open(QIODevice::ReadOnly))
                    throw std::runtime_error(("Не могу открыть файл " + f.fileName()).toStdString());
                db::Query(conn, QStringLiteral("insert into Post_Signature_Image (id_signature, Name, Image) "
                                               "values (:@id, :@name, :@image)"))
                    .bind(QStringLiteral("id"), id)
                    .bind(QStringLiteral("name"), QString(name).remove(QLatin1Char(' ')))
                    .bind(QStringLiteral("image"), f.readAll())
                    .execSQL();
            }
        }
        tx.commit();
    } catch (const std::exception& e) {
        // The window stays open with the user's text; nothing is half saved.
        if (const auto* lost = dynamic_cast<const db::DbError*>(&e); lost && lost->connectionLost())
            throw;
        shared::showMessage(QStringLiteral("Подпись не сохранена: %1").arg(shared::errorText(e)));
        return false;
    }
    // Reached only after the commit, so the window does not close on an unsaved text.
    accept();
    return true;
}
