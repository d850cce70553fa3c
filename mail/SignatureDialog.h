#pragma once

#include "shell/SingleWindow.h"
#include <QDialog>
#include <QString>
#include <QStringList>

class QAction;
class QPushButton;
class QTextEdit;
namespace db { class Connection; }

// The letter editors' common ground: the body HTML of an editor, local
// pictures as "file:///" links ("/" separators, blanks as "%20"), and the
// user's signature pictures written back into the picture folder.
namespace mail {

// The editor's body as inner HTML; empty when it shows nothing.
QString bodyHtml(const QTextEdit* editor);
void setBodyHtml(QTextEdit* editor, const QString& html);
// The link of a local picture as letters and the editor write it.
QString pictureUrl(const QString& path);
// Pastes <IMG src="..."> for the picture at the caret (not over a picture
// selection).
void insertPicture(QTextEdit* editor, const QString& path);
// The picture-file names a signature's HTML links to, in order, repeats included.
QStringList signaturePictureNames(const QString& html);
// Every picture of the user's signature into the picture folder under its
// name; an existing file is written again only with `overwrite`.
// The files it could not write, each with the reason, are returned.
QStringList writeSignatureImages(db::Connection& conn, int idUser, bool overwrite);
// "Рисунки подписи не записаны: ..." naming each file, for the user.
QString signatureImagesNotWritten(const QStringList& failures);
// The user's signature HTML (first row), empty when he has none.
QString readSignature(db::Connection& conn, int idUser);
// The user's signature pictures as file paths in the picture folder.
QStringList signaturePicturePaths(db::Connection& conn, int idUser);

} // namespace mail

// The user's HTML signature ("Подпись").
class SignatureDialog : public QDialog, public SingleWindow<SignatureDialog> {
    Q_OBJECT
public:
    explicit SignatureDialog(QWidget* parent = nullptr);
    ~SignatureDialog() override;

    // The card's "Подпись": the pictures written back, the signature loaded,
    // the window shown modally.
    static void run();

    void pmLoadPictureClick();
    // Inserts a chosen picture file (copied into the picture folder first).
    void loadPicture(const QString& fileName);
    // Saves the signature in one transaction and closes; false (window kept
    // open) when the save failed.
    bool bbSaveClick();
    void bbNoneClick() { reject(); }

private:
    QTextEdit* reText = nullptr;
    QPushButton* bbSave = nullptr;
    QPushButton* bbNone = nullptr;
    QAction* mmLoadImage = nullptr;
    QAction* pmLoadPicture = nullptr;
};
