// A mass-mailing letter: the task's parts handed to the mail library's
// message builder.
#include "mail/mailing/MailingLetter.h"

#include "mail/LetterBuild.h"

#include <QFileInfo>

namespace mailing {

QByteArray buildMailingLetter(const MailingLetter& letter)
{
    mail::OutgoingLetter out;
    out.subject = letter.subject;
    out.from = letter.fromAddress;
    out.displayName = letter.fromName;
    out.recipients = QStringList{letter.to};
    out.messageId = letter.messageId;
    QList<mail::LetterFile> files;
    // The path is trimmed first, so one made only of blanks adds no file part. The attachment goes
    // ahead of the pictures and has an empty Content-ID.
    const QString attachment = letter.attachment.trimmed();
    if (!attachment.isEmpty())
        files.append({attachment, "application", "octet-stream", {}});
    for (int i = 0; i < letter.pictureFiles.size(); ++i) {
        const QString& path = letter.pictureFiles.at(i);
        // value(i) gives an empty Content-ID when pictureCids is the shorter list, where at(i)
        // would read past its end.
        files.append({path, "image", QFileInfo(path).suffix().toUtf8(), letter.pictureCids.value(i).toUtf8()});
    }
    return mail::composeLetter(out, letter.html, files);
}

} // namespace mailing
