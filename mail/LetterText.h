#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The text rules by which a letter's headers become the values of the mail
// store (sender, recipient, kind, character set), the code-page decoders of
// letters and the header encoding of letters the program builds. Everything
// here produces Unicode text.
namespace mail {

// Index of the first of the user's own addresses whose upper-case form occurs
// in `upperText` (already upper case); -1 when none. Empty entries never match.
int findAddressInList(const QStringList& ownAddresses, const QString& upperText);
// The bare address of an address text ("Name" <a@b>, a@b (comment), ...).
QString cleanAddress(const QString& text);
// The text without every character that is not a Latin letter, a digit,
// "-", ".", "@" or "_".
QString keepAddressChars(const QString& text);
// The upper-case character-set name of an encoded word ("=?koi8-r?B?...")
// or empty: the text between its first and its second "?" (the whole text
// without a "?"), empty when longer than 20 characters or holding "SUBJ".
QString charsetFromEncodedWord(const QString& text);
// The decimal references of the Russian letters (&#1040;..&#1103;, &#1025;,
// &#1105;) replaced by the letters; other references stay.
QString deleteToken(const QString& text);

// Bytes of a letter in `charset` as text (iconv; KOI8-R and KOI8-U, ISO-8859-5,
// UTF-8, Windows-1251 and whatever else iconv knows), as a standard reader
// decodes them: a byte the declared set does not allow becomes U+FFFD and
// only that byte is lost. Only when no set is declared (or the declared one
// is unknown) is one guessed: UTF-8 when the bytes are, else Windows-1251.
// `ok`: the declared set was known and every byte valid in it.
QString decodeBytes(const QByteArray& bytes, const QString& charset, bool* ok = nullptr);
// Text in a character set; empty and `ok` false when a character does not fit.
QByteArray encodeText(const QString& text, const char* charset, bool* ok = nullptr);

// The character set that decides a subject: one of KOI8-R, UTF-8, ISO-8859-5,
// KOI8-U, else empty.
bool isSubjectCharset(const QString& upperCharset);

// Recipient and kind of a received letter. `toText`: the To list as one text
// (each recipient as "name <address>" or the bare address, separated by ", ");
// `toAddresses`: the addresses of the To recipients in order; `from`: the
// parsed sender address. Kind 1: received, 2: written from one of the
// user's addresses to others, 3: no To recipient, 0: none of these.
struct RecipientKind {
    QString to;
    int kind = 0;
};
RecipientKind recipientAndKind(const QString& toText, const QStringList& toAddresses,
                               const QStringList& ownAddresses, const QString& from,
                               bool reduceFirstRecipient = true);

// One header value of a letter the program builds: printable ASCII stays as
// it is (unless `always`); anything else becomes RFC 2047 B-encoded words,
// in Windows-1251 when every character fits it and in UTF-8 otherwise, so
// no typed character is lost. Words hold whole characters and are at most
// 62 characters long, apart by blanks.
QByteArray encodeHeaderText(const QString& text, bool always = false);

// The longest header line a letter the program builds has.
constexpr int kHeaderLineLength = 78;
// A header value folded (a line end before a blank) so that no line of the
// header "Name: value" is longer than 78 characters where it has blanks to
// fold at; `nameLength`: the length of the header's name.
QByteArray foldHeaderValue(const QByteArray& value, int nameLength);
// Free text for a header (a subject), encoded as encodeHeaderText does and
// folded; a word too long for a line of its own goes into encoded words.
QByteArray unstructuredHeaderText(const QString& text, int nameLength);
// A mailbox as a header writes it: the bare address without a display name;
// else the name as it is when it is plain words, quoted when it holds a
// character that would split or end it (a comma, a dot, brackets...),
// encoded words when it is not ASCII; then "<address>".
QByteArray mailboxText(const QString& displayName, const QString& address);

} // namespace mail
