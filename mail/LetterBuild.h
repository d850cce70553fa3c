#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A letter the user wrote, turned into the message that goes out: the HTML
// with its local pictures as inline parts, and the attached files. Kept apart
// from the rest of the mail library so that the MIME library's headers reach
// this one file only.
namespace mail {

struct OutgoingLetter {
    QString subject;
    QString from;                  // the sender's address, no display name
    QString displayName;           // shown before the address when set
    QStringList recipients;        // bare addresses, in order
    QString messageId;             // without angle brackets; the sending domain is added when it has no "@"
    bool receipt = false;          // ask for a delivery notification to `from`
    QString html;                  // the editor's body HTML
    // The pictures the letter may show, in step: the file path, and the same
    // path as the editor writes it in a "file:///" link.
    QStringList picturePaths;
    QStringList pictureUrls;
    QStringList attachments;       // full paths, read when the letter is built
};

struct BuiltLetter {
    QByteArray message;            // the whole message as it is sent
    QByteArray headers;            // its header block alone
    QString convertedHtml;         // the HTML with "CID:" picture links
    QList<int> usedPictures;       // indexes into the picture lists
};

// A file that goes into a message as an inline part, named after the file,
// under its Content-ID when one is given (an empty one is written as "<>").
struct LetterFile {
    QString path;
    QByteArray type;               // "image", "application"
    QByteArray subtype;
    std::optional<QByteArray> contentId;
};

// The domain of a sender's address ("localhost" when it has none).
QString sendingDomain(const QString& from);
// A new Message-ID (without angle brackets) in the sender's domain.
QString newMessageId(const QString& from);
// The recipients of a recipient text: split at "," and ";", each trimmed,
// empty ones dropped, in order.
QStringList splitRecipients(const QString& text);
// The HTML without the empty lines before its first text (blanks, line
// breaks, empty paragraphs and divisions): a letter never opens with them.
QString trimLeadingEmptyLines(const QString& html);
// The text of the HTML as a reader without HTML shows it: paragraphs and line
// breaks as line ends, no empty lines before the first text.
QString letterPlainText(const QString& html);
// The HTML with every "file:///" link to a picture of the list replaced by
// "CID:" and the picture's index; `used` gets the indexes that occur.
QString convertLetterHtml(const QString& html, const QStringList& pictureUrls, QList<int>* used);
// The message. Throws std::runtime_error when a picture or an attachment
// cannot be read.
BuiltLetter buildLetter(const OutgoingLetter& letter);
// The message from ready parts: the header fields of `letter` (its HTML,
// picture and attachment lists are not read), `html` as the text, sent as a
// plain-text part and an HTML part of one multipart/alternative, and then
// `files` in order. `headers`, when given, gets the header block.
// Throws std::runtime_error when a file cannot be read.
QByteArray composeLetter(const OutgoingLetter& letter, const QString& html, const QList<LetterFile>& files,
                         QByteArray* headers = nullptr);

} // namespace mail
