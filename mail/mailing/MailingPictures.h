#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <stdexcept>

class QTextEdit;
namespace db { class Connection; }

// A picture of a mailing body that could not be read while the mailing was
// saved; its text is the message for the user.
class MailingPictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The pictures of mailing bodies: inserting them into the body editor,
// finding them in a body, storing them with the sendable copy of the body,
// restoring them on a workstation that lacks their files and writing them out
// for the mailing run. One module, created on first use.
class MailingPictures : public QObject {
    Q_OBJECT
public:
    static MailingPictures& instance();

    // The body of the mailing being edited as it was stored, one string per line.
    QStringList storedBody;

    // The folder of local picture copies the editor shows, and the folder the
    // mailing run writes pictures into (both in the user's data folder,
    // created when missing; "/" at the end).
    static QString pictureFolder();
    static QString sendingFolder();

    // The "file:" URL of a local path and back (only "%20" is decoded).
    static QString pictureUrl(const QString& path);
    static QString urlPath(const QString& source);

    // The HTML inside the editor document's body element.
    static QString bodyHtml(const QTextEdit* editor);

    // Lets the user pick a picture and inserts it at the editor's selection.
    void insertPicture(QTextEdit* editor);
    // The same for a chosen file: copied into the picture folder (unless it
    // is there already) and shown from there.
    static void insertPictureFile(QTextEdit* editor, const QString& fileName);

    // The pictures of a body in order of appearance: their sources as
    // written (out) and the local paths made from them (returned).
    static QStringList textPictures(const QString& html, QStringList& sources);
    static QStringList editorPictures(const QTextEdit* editor, QStringList& sources);

    // Stores the pictures of a task and its sendable body (notes_cid). With
    // `always` false nothing happens when the body equals storedBody. A
    // picture that cannot be read throws MailingPictureError; the caller's
    // transaction then writes nothing.
    void storeTaskImages(const QStringList& paths, const QStringList& sources, bool always, const QTextEdit* editor,
                         int taskId);
    // Writes a stored picture of the task back into the picture folder: its
    // local path, or empty when the task has no picture of that name.
    QString restoreTaskImage(const QString& path, int taskId);
    // Writes every picture of a task into the sending folder, on the given
    // connection (the mailing run's own): the Content-IDs and files, index
    // by index; the number of pictures.
    static int loadTaskImages(db::Connection& conn, int taskId, QStringList& cids, QStringList& files);

    // One picture row of a task: its id and Content-ID ("logo.jpg" in row 17
    // gets "logo_jpg_17").
    struct PictureRow {
        int id = 0;
        QString cid;
    };
    static PictureRow insertPictureRow(db::Connection& conn, int taskId, const QString& imageName);

private:
    MailingPictures();
};
