#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// A letter's headers reduced to the values of the mail store, by the MIME
// library. Kept apart from the rest of the mail library so that the MIME
// library's headers reach this one file only.
namespace mail {

struct AnalysedLetter {
    QString charset;           // as written in the letter
    bool multipart = false;    // a header line holds "multipart/mixed"
    QString subject;           // decoded to Unicode
    QString to;                // one bare recipient address, or empty
    QString from;              // the bare sender address
    int kind = 0;              // ImageIndex: 1 received, 2 written by the user, 3 no recipient
    QDateTime date;            // null when the letter has no usable Date header
    QString messageId;         // the Message-ID header as written, else letterTextIdentity()
    // No usable Message-ID: `messageId` names the text analysed, which for a
    // header block alone (TOP n 0) is not yet the letter's identity.
    bool namedByText = false;
    QStringList bcc;           // addresses of the blind-copy recipients
    QString title;             // the header block
    // False when the text has no header block the MIME library can read; the
    // values are then what single header lines gave.
    bool readable = true;
};

// The rules of a POP3 receive, for a letter's headers (TOP n 0) or the whole
// letter. Never throws for odd text: see `readable`. The letter parser takes
// sender, subject and character set from here too.
// `knownCharset`: the character set already known for the letter (a stored
// row's), taken when the letter names none.
AnalysedLetter analyseReceivedLetter(const QByteArray& message, const QStringList& ownAddresses,
                                     const QString& knownCharset = QString());
// The rules of a letter-file import (the whole file).
AnalysedLetter analyseImportedLetter(const QByteArray& message, const QStringList& ownAddresses);

// Whether a Message-ID names anything (not blank, not "<>").
bool usableMessageId(const QString& messageId);
// The identity of a letter without a usable Message-ID for the duplicate
// rule: made from its whole text, so that two letters are one only when
// every byte is the same.
QString letterTextIdentity(const QByteArray& whole);

// The letter without a leading mbox separator line ("From " + sender + date),
// which some programs leave on top of a saved letter.
QByteArray withoutMboxLine(const QByteArray& message);
// The letter as a standard reader reads it: without the mbox line, a CR
// alone taken as a line end, and the blank line after the header block
// where a letter lacks it (before its first line that is no header line).
// The stored file keeps the letter as it came; this is what is parsed.
QByteArray standardLetterText(const QByteArray& message);

} // namespace mail
