#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// One letter of a mass mailing as it goes out: the personalised HTML in
// Windows-1251, the task's pictures as inline parts under their stored
// Content-IDs and the task's attached file, built by the mail library's
// message builder (mail/LetterBuild.h).
namespace mailing {

struct MailingLetter {
    QString fromAddress;
    QString fromName;
    QString to;
    QString subject;
    QString html;
    QString messageId;             // without angle brackets
    QString attachment;            // full path, or empty
    QStringList pictureFiles;      // in step with pictureCids
    QStringList pictureCids;
};

// The whole message with CRLF lines. Throws std::runtime_error when a picture
// or the attachment cannot be read.
QByteArray buildMailingLetter(const MailingLetter& letter);

} // namespace mailing
