// A written letter turned into its MIME message by GMime.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include "mail/LetterBuild.h"

#include "mail/LetterText.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QUrl>
#include <QUuid>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <mutex>
#include <stdexcept>

namespace mail {

namespace {

// GMime has to be initialised before its first object is made, so composeLetter calls this at its
// start. The once flag makes repeated calls, from several threads too, run g_mime_init a single
// time.
void initBuildMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// A header whose value is written exactly as given (already encoded).
void setRawHeader(GMimeObject* object, const char* name, const QByteArray& value)
{
    // The value "x" is only a placeholder: it makes the header exist, so that the next line finds
    // a GMimeHeader whose raw text can be replaced.
    g_mime_object_set_header(object, name, "x", nullptr);
    GMimeHeader* header = g_mime_header_list_get_header(g_mime_object_get_header_list(object), name);
    // The raw text is everything after the colon, so it needs the leading blank and the closing
    // line end. The value itself must not end in a line break, and a folded one must begin each
    // further line with a blank.
    const QByteArray raw = " " + value + "\n";
    g_mime_header_set_raw_value(header, raw.constData());
}

// Gives the part its own copy of the bytes, so the caller's array may go away afterwards. The
// stream is held by the wrapper and the wrapper by the part, which is why both local references
// are dropped here. The default encoding marks the bytes as not yet encoded; the transfer encoding
// set on the part is applied when the message is written.
void setContent(GMimePart* part, const QByteArray& bytes)
{
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size()));
    GMimeDataWrapper* wrapper = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content(part, wrapper);
    g_object_unref(wrapper);
    g_object_unref(stream);
}

// A text part ("plain", "html") in Windows-1251 when every character fits,
// else in UTF-8.
GMimeObject* textPart(const char* subtype, const QString& text)
{
    bool fits = false;
    QByteArray bytes = encodeText(text, "WINDOWS-1251", &fits);
    if (!fits)
        bytes = text.toUtf8();
    // The bytes are set by setContent and not by GMime's own text setter, which would pick a
    // charset itself.
    GMimeTextPart* part = g_mime_text_part_new_with_subtype(subtype);
    setContent(GMIME_PART(part), bytes);
    // The charset named here must follow the same flag that chose the bytes above, otherwise
    // readers would decode the text wrongly.
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", fits ? "windows-1251" : "utf-8");
    g_mime_part_set_content_encoding(GMIME_PART(part), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    // The caller owns the returned reference and drops it once a container has taken the part.
    return GMIME_OBJECT(part);
}

// The letter's text: its plain form beside its HTML, the reader shows the
// last one it can (the HTML).
GMimeObject* alternativePart(const QString& html)
{
    GMimeMultipart* alternative = g_mime_multipart_new_with_subtype("alternative");
    // The order matters: plain text first, HTML last, because readers prefer the last form they
    // can show. The multipart takes its own reference to each part, so the local one is released.
    for (GMimeObject* part : {textPart("plain", letterPlainText(html)), textPart("html", html)}) {
        g_mime_multipart_add(alternative, part);
        g_object_unref(part);
    }
    return GMIME_OBJECT(alternative);
}

// A header value on one line: a line break (CR, LF or both) or NUL typed
// into (or imported into) a name, subject or address becomes a blank, so no text of a letter
// starts a header line of its own.
QString oneLine(const QString& text)
{
    QString out = text;
    // The pair is replaced first, so that CR LF gives one blank; the loop after it would turn the
    // pair into two.
    out.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar& c : out)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            c = QLatin1Char(' ');
    return out;
}

// A file name parameter ("filename", "name") as readers of today and of old
// read it: printable ASCII as a quoted string; any other name in UTF-8 as
// RFC 2231 (continued over lines where long) with the encoded-word form
// beside it for readers that know only that one. Lines of at most 78.
QByteArray fileNameParameter(const char* parameter, const QString& name)
{
    const QByteArray param(parameter);
    bool plain = true;
    for (const QChar c : name)
        plain = plain && c.unicode() >= 0x20 && c.unicode() < 0x7f && c != QLatin1Char('"') && c != QLatin1Char('\\');
    // The 4 counts the blank that opens the folded line, the equals sign and the two quotes. A
    // quote or a backslash in the name already rules this form out, so nothing needs escaping
    // here.
    if (plain && param.size() + name.size() + 4 <= kHeaderLineLength)
        return param + "=\"" + name.toLatin1() + '"';
    // RFC 2231: pieces of whole characters, percent-encoded.
    QList<QByteArray> pieces{QByteArray()};
    // Octets of encoded text per piece. The longest start of a line, blank +
    // "filename*0*=utf-8''", is 20 characters; with 56 more and the closing semicolon the line has
    // 77. A Cyrillic letter takes 6 characters ("%D0%9F"), so nine letters (54) fill a piece and
    // the tenth opens a new one.
    constexpr qsizetype room = 56;
    for (qsizetype i = 0; i < name.size();) {
        // A surrogate pair is taken as one unit, since half of it cannot be written in UTF-8.
        const qsizetype len = name.at(i).isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        const QByteArray bytes = name.mid(i, len).toUtf8();
        QByteArray piece;
        for (const char c : bytes) {
            // Char may be signed; without the cast bytes from 0x80 up could turn negative and give
            // a wrong hex value.
            const uchar u = uchar(c);
            const bool keep = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')
                              || QByteArray("!#$&+-.^_`|~").contains(c);
            // Two upper-case hex digits are needed for each escaped byte, so small values are
            // padded: a blank becomes "%20", a tab "%09".
            piece += keep ? QByteArray(1, c) : '%' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
        }
        // The check is made for the whole encoded character, so a piece never ends in the middle
        // of one.
        if (pieces.last().size() + piece.size() > room)
            pieces.append(QByteArray());
        pieces.last() += piece;
        i += len;
    }
    QList<QByteArray> out;
    // A name that fits one piece uses the unnumbered form. Otherwise the pieces are numbered from
    // 0, and only piece 0 carries the charset prefix, as RFC 2231 asks.
    if (pieces.size() == 1) {
        out << param + "*=utf-8''" + pieces.first();
    } else {
        for (qsizetype n = 0; n < pieces.size(); ++n)
            out << param + '*' + QByteArray::number(n) + '*' + "=" + (n == 0 ? "utf-8''" : "") + pieces.at(n);
    }
    // The encoded words, apart by blanks inside the quotes, folded there.
    QList<QByteArray> words{QByteArray()};
    // 39 octets give 52 base64 characters, and with "=?utf-8?B?" and "?=" a word of 64, below the
    // 75 that RFC 2047 allows. Nineteen Cyrillic letters (38 octets) fit one word; the twentieth
    // starts the next.
    constexpr qsizetype wordRoom = 39;   // octets: base64 of 13 groups of three
    for (qsizetype i = 0; i < name.size();) {
        const qsizetype len = name.at(i).isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        const QByteArray bytes = name.mid(i, len).toUtf8();
        // Each encoded word must decode by itself, so a character that does not fit moves to the
        // next word whole.
        if (words.last().size() + bytes.size() > wordRoom)
            words.append(QByteArray());
        words.last() += bytes;
        i += len;
    }
    QByteArray encoded = param + "=\"";
    for (qsizetype n = 0; n < words.size(); ++n)
        encoded += (n ? "\n " : "") + ("=?utf-8?B?" + words.at(n).toBase64() + "?=");
    out << encoded + '"';
    // The parameters are joined without a semicolon at the end, so the result can close a header
    // value. Each one stands on its own folded line.
    return out.join(";\n ");
}

// Reads the whole file into memory and returns a part the caller must release. The file is opened
// before any GMime object is made, so the exception for an unreadable file leaves nothing behind
// here.
GMimeObject* filePart(const LetterFile& file)
{
    QFile f(file.path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(("Не могу открыть файл " + file.path + ": " + f.errorString()).toStdString());
    GMimePart* part = g_mime_part_new_with_type(file.type.constData(), file.subtype.constData());
    setContent(part, f.readAll());
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    const QString name = oneLine(QFileInfo(file.path).fileName());
    // Both headers are set raw because fileNameParameter has already encoded and folded the name;
    // GMime would otherwise format the parameters its own way.
    setRawHeader(GMIME_OBJECT(part), "Content-Type",
                 file.type + '/' + file.subtype + ";\n " + fileNameParameter("name", name));
    setRawHeader(GMIME_OBJECT(part), "Content-Disposition", "inline;\n " + fileNameParameter("filename", name));
    // An unset id writes no header at all, which is how attachments differ from pictures.
    if (file.contentId)
        g_mime_object_set_content_id(GMIME_OBJECT(part), file.contentId->constData());
    return GMIME_OBJECT(part);
}

// A Content-ID as the standard has it (ASCII, no blanks or brackets); a
// picture named in another script gets one made from its name, and the
// HTML's "cid:" links to it follow.
void asciiContentIds(QList<LetterFile>& files, QString& html)
{
    // The index goes into the new id, so two files with the same original id still get different
    // ones. The numeric ids given by buildLetter are already plain and pass unchanged.
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (!files[i].contentId)
            continue;
        const QByteArray cid = *files[i].contentId;
        bool plain = true;
        for (const char c : cid)
            plain = plain && uchar(c) > 32 && uchar(c) < 127 && c != '<' && c != '>' && c != '"';
        if (plain)
            continue;
        const QByteArray ascii = "part" + QByteArray::number(i) + '.'
                                 + QCryptographicHash::hash(cid, QCryptographicHash::Sha1).toHex().left(16);
        const QString name = QString::fromUtf8(cid);
        // The HTML may hold the name as it is or percent-encoded, so both spellings are replaced.
        // The closing quote belongs to the search text: without it the id "a" would also match a
        // link to "ab". The search ignores case because convertLetterHtml writes "CID:".
        for (const QString& link : {name, QString::fromLatin1(QUrl::toPercentEncoding(name))})
            html.replace(QStringLiteral("cid:") + link + QLatin1Char('"'),
                         QStringLiteral("cid:") + QString::fromLatin1(ascii) + QLatin1Char('"'), Qt::CaseInsensitive);
        // The id must change together with the links above, or the HTML would point at a part that
        // does not exist.
        files[i].contentId = ascii;
    }
}

} // namespace

QString sendingDomain(const QString& from)
{
    // Section -1 takes what follows the last "@". For text without an "@" it returns the whole
    // text, hence the separate check in the return line.
    const QString domain = from.section(QLatin1Char('@'), -1).trimmed();
    return from.contains(QLatin1Char('@')) && !domain.isEmpty() ? domain : QStringLiteral("localhost");
}

// A random UUID makes the left side unique. The result holds an "@", so composeLetter takes it as
// it stands and adds no second domain.
QString newMessageId(const QString& from)
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('@') + sendingDomain(from);
}

QStringList splitRecipients(const QString& text)
{
    QStringList out;
    // Every comma and semicolon separates, also one inside a quoted display name, so the text
    // should hold bare addresses. For example "a; ,b;" gives "a" and "b".
    for (const QString& part : text.split(QRegularExpression(QStringLiteral("[,;]")))) {
        const QString address = part.trimmed();
        if (!address.isEmpty())
            out << address;
    }
    return out;
}

QString trimLeadingEmptyLines(const QString& html)
{
    // An empty line: a line break, a blank, or a paragraph or division that
    // holds nothing else; the opening tag of a paragraph that begins with
    // such lines stays, the lines go.
    static const QRegularExpression emptyLine(QStringLiteral(
        "^(?:\\s|&nbsp;|<br\\s*/?>|<(p|div)\\b[^>]*>(?:\\s|&nbsp;|<br\\s*/?>)*</\\1\\s*>)+"),
        QRegularExpression::CaseInsensitiveOption);
    // Keeps the opening tag with its attributes and drops only the breaks behind it:
    // "<p><br>&nbsp;Text</p>" becomes "<p>Text</p>".
    static const QRegularExpression openingBreaks(QStringLiteral(
        "^(<(?:p|div)\\b[^>]*>)(?:\\s|&nbsp;|<br\\s*/?>)+"), QRegularExpression::CaseInsensitiveOption);
    QString out = html;
    // Repeats until a pass changes nothing. Each pass that changes something shortens the text, so
    // the loop ends. Both patterns are anchored at the start, which leaves empty lines further
    // down alone.
    for (;;) {
        const QString before = out;
        out.remove(emptyLine);
        out.replace(openingBreaks, QStringLiteral("\\1"));
        if (out == before)
            return out;
    }
}

QString letterPlainText(const QString& html)
{
    // Parsing goes through a document fragment and needs no widget. Pictures appear in the text as
    // object replacement characters, which are removed below.
    QString text = QTextDocumentFragment::fromHtml(html).toPlainText();
    text.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'))
        .replace(QChar(QChar::LineSeparator), QLatin1Char('\n'))
        .replace(QChar(QChar::Nbsp), QLatin1Char(' '))
        .replace(QChar(QChar::ObjectReplacementCharacter), QString());
    QStringList lines = text.split(QLatin1Char('\n'));
    // This relies on the no-break spaces having become blanks above: only then does a line made of
    // nothing but "&nbsp;" end up empty and get dropped at the start or end.
    for (QString& line : lines)
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
    while (!lines.isEmpty() && lines.first().isEmpty())
        lines.removeFirst();
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // The result ends in CR LF even for an empty letter, which gives a single line end.
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString convertLetterHtml(const QString& html, const QStringList& pictureUrls, QList<int>* used)
{
    QString out = html;
    for (int i = 0; i < pictureUrls.size(); ++i) {
        QString p = pictureUrls.at(i);
        p.replace(QLatin1Char(' '), QLatin1String("%20"));
        // An absolute path of this system already begins with the third "/".
        while (p.startsWith(QLatin1Char('/')))
            p.remove(0, 1);
        if (p.isEmpty())
            continue;
        const QString link = QStringLiteral("src=\"file:///") + p + QLatin1Char('"');
        // A picture listed twice is reported once: the first entry has already replaced all its
        // links, so the second finds none.
        if (!out.contains(link))
            continue;
        // The number is the position in pictureUrls, not in `used`. buildLetter gives the same
        // number to the part as its Content-ID, and the two must stay equal.
        out.replace(link, QStringLiteral("src=\"CID:%1\"").arg(i));
        if (used)
            used->append(i);
    }
    return out;
}

QByteArray composeLetter(const OutgoingLetter& letter, const QString& html, const QList<LetterFile>& files,
                         QByteArray* headers)
{
    initBuildMime();
    GMimeMessage* message = g_mime_message_new(FALSE);
    GMimeObject* top = GMIME_OBJECT(message);
    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    QByteArray out;
    try {
        // The number passed with the value is the length of the header's name: 4 for From, 2 for
        // To, 7 for Subject.
        setRawHeader(top, "From", foldHeaderValue(mailboxText(oneLine(letter.displayName), oneLine(letter.from)), 4));
        if (!letter.recipients.isEmpty())
            setRawHeader(top, "To", foldHeaderValue(oneLine(letter.recipients.join(QStringLiteral(", "))).toUtf8(), 2));
        setRawHeader(top, "Subject", unstructuredHeaderText(oneLine(letter.subject), 7));
        GDateTime* now = g_date_time_new_now_local();
        g_mime_message_set_date(message, now);
        g_date_time_unref(now);
        const QString messageId = letter.messageId.contains(QLatin1Char('@'))
                                      ? letter.messageId
                                      : letter.messageId + QLatin1Char('@') + sendingDomain(letter.from);
        g_mime_message_set_message_id(message, messageId.toUtf8().constData());
        if (letter.receipt)
            setRawHeader(top, "Disposition-Notification-To", oneLine(letter.from).toUtf8());
        setRawHeader(top, "MIME-Version", "1.0");

        // Works on copies, since ids and links may be rewritten. This has to happen before
        // alternativePart builds the text from the changed HTML.
        QString shownHtml = html;
        QList<LetterFile> parts = files;
        asciiContentIds(parts, shownHtml);
        GMimeObject* text = alternativePart(shownHtml);
        // Without files the alternative part is the whole body. With files a multipart/mixed holds
        // the text first and then the files in their order.
        if (files.isEmpty()) {
            g_mime_message_set_mime_part(message, text);
            g_object_unref(text);
        } else {
            GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
            g_mime_message_set_mime_part(message, GMIME_OBJECT(mixed));
            // The message now keeps the container alive, so `mixed` can still be used below.
            // Should filePart throw, releasing the message frees all that was added so far.
            g_object_unref(mixed);
            g_mime_multipart_add(mixed, text);
            g_object_unref(text);
            for (const LetterFile& file : parts) {
                GMimeObject* part = filePart(file);
                g_mime_multipart_add(mixed, part);
                g_object_unref(part);
            }
        }
        // GMime returns an allocated string that must be freed with g_free, so it is copied first.
        // The transfer encodings leave no NUL in it, so the copy is complete.
        char* whole = g_mime_object_to_string(top, options);
        out = QByteArray(whole);
        g_free(whole);
        if (headers) {
            char* block = g_mime_object_get_headers(top, options);
            *headers = QByteArray(block);
            g_free(block);
        }
    } catch (...) {
        // The same two objects are released here as on the normal path; the exception then goes on
        // to the caller.
        g_mime_format_options_free(options);
        g_object_unref(message);
        throw;
    }
    g_mime_format_options_free(options);
    g_object_unref(message);
    return out;
}

BuiltLetter buildLetter(const OutgoingLetter& letter)
{
    BuiltLetter built;
    // Trimming comes first, so the converted HTML handed back is exactly the text that is sent.
    built.convertedHtml = convertLetterHtml(trimLeadingEmptyLines(letter.html), letter.pictureUrls, &built.usedPictures);
    QList<LetterFile> files;
    // Only pictures that occur in the HTML become parts. If picturePaths were shorter than
    // pictureUrls, value() would give an empty path and filePart would throw.
    for (int i : built.usedPictures) {
        const QString path = letter.picturePaths.value(i);
        files.append({path, "image", QFileInfo(path).suffix().toUtf8(), QByteArray::number(i)});
    }
    for (const QString& path : letter.attachments)
        files.append({path, "application", "octet-stream", {}});
    built.message = composeLetter(letter, built.convertedHtml, files, &built.headers);
    return built;
}

} // namespace mail
