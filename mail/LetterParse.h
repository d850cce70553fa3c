#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace db { class Connection; }

// The first reading of a stored letter: its file is parsed and the row gets
// the sender, subject, body and character set, and the attachment names their
// rows. Kept apart from the rest of the mail library so that the MIME
// library's headers reach this file only.
namespace mail {

// A stored letter read from its text.
struct ParsedStoredLetter {
    QString charset;            // the letter's character set as found (may stay empty)
    QString from;               // the bare sender address
    QString subject;            // decoded to Unicode
    QString body;               // the HTML text, else the plain text; "-" when the letter has none
    QStringList attachments;    // file names of the attachment parts, in order (at most 250 characters)
};

// `knownCharset`: the character set known so far (the row's), or empty.
// Odd text never throws: a text without a header block is its own body.
ParsedStoredLetter parseStoredLetter(const QByteArray& text, const QString& knownCharset);

// The decoded content of the attachment part named `fileName` (as stored: a
// name over 250 characters shortened in its stem), the `occurrence`-th of that name counting from 0;
// none when the letter holds no such part. Throws std::runtime_error when
// the text is not a letter.
std::optional<QByteArray> attachmentContent(const QByteArray& text, const QString& fileName, int occurrence = 0);

// The Message-ID header of a letter as written (continuation lines joined);
// empty when it has none.
QString letterMessageId(const QByteArray& text);

// Parses the file of the store letter `id` (in `folder`) and writes its
// CharSet, From, Subject and Body into the POST_POP3 row; attachment names not
// yet recorded for the letter get their POST_POP3_ATTACHMENT rows. A missing
// or unreadable file leaves the row unchanged: false.
bool reparseStoredLetter(db::Connection& conn, const QString& folder, qint64 id, const QString& charset);
// The same with the store folder of the user `idUser`.
bool reparseStoredLetter(db::Connection& conn, int idUser, qint64 id, const QString& charset);

// The attachment name of a letter made safe as a file name: the base name
// alone, without path separators and control characters, shortened to fit
// the file system (the extension kept); "attachment" when nothing is left.
QString safeAttachmentName(const QString& name);
// A path in `folder` for `fileName` that names no existing file: "name (2).ext"
// and so on when the name is taken.
QString freeFilePath(const QString& folder, const QString& fileName);

} // namespace mail
