// GLib's headers use names that Qt defines as keywords: the MIME library
// comes first.
#include "shell/ParsedLetter.h"

#include "mail/LetterParse.h"

#include "mail/LetterHeaders.h"
#include "mail/LetterText.h"
#include "mail/MailAccounts.h"
#include "mail/MailStore.h"
#include "platform/db/Query.h"
#include "shell/StoredLetters.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <memory>
#include <stdexcept>

namespace mail {

namespace {

// Calls `f` for each part of a multipart, in order.
template <typename F>
void forEachSubpart(GMimeObject* object, F&& f)
{
    GMimeMultipart* multi = GMIME_MULTIPART(object);
    const int n = g_mime_multipart_get_count(multi);
    for (int i = 0; i < n; ++i)
        f(g_mime_multipart_get_part(multi, i));
}

// The letter a message part carries, or null.
GMimeMessage* carriedLetter(GMimeObject* object)
{
    return GMIME_IS_MESSAGE_PART(object) ? g_mime_message_part_get_message(GMIME_MESSAGE_PART(object)) : nullptr;
}

// The leaf parts of a letter in order, those of the letters it carries
// (forwarded letters, digests) included.
void collectLeafParts(GMimeObject* object, QList<GMimePart*>& out)
{
    if (!object)
        return;
    if (GMIME_IS_MULTIPART(object))
        forEachSubpart(object, [&out](GMimeObject* part) { collectLeafParts(part, out); });
    else if (GMimeMessage* inner = carriedLetter(object))
        collectLeafParts(g_mime_message_get_mime_part(inner), out);
    else if (GMIME_IS_PART(object))
        out.append(GMIME_PART(object));
}

// The letters a letter carries, in order, not those inside them.
void collectEmbeddedLetters(GMimeObject* object, QList<GMimeMessage*>& out)
{
    if (!object)
        return;
    if (GMIME_IS_MULTIPART(object))
        forEachSubpart(object, [&out](GMimeObject* part) { collectEmbeddedLetters(part, out); });
    else if (GMimeMessage* inner = carriedLetter(object))
        out.append(inner);
}

QString partCharset(GMimeObject* object)
{
    GMimeContentType* ct = g_mime_object_get_content_type(object);
    const char* cs = ct ? g_mime_content_type_get_parameter(ct, "charset") : nullptr;
    return cs ? QString::fromUtf8(cs).remove(QLatin1Char('"')).trimmed() : QString();
}

bool isAttachmentPart(GMimePart* part)
{
    return g_mime_part_get_filename(part) != nullptr || g_mime_part_is_attachment(part);
}

// A text part, also one whose Content-Type names no subtype ("text" alone
// reads as text/plain, as the standard has it).
bool isTextPart(GMimeObject* object)
{
    GMimeContentType* ct = g_mime_object_get_content_type(object);
    if (ct && g_mime_content_type_is_type(ct, "text", "*"))
        return true;
    const char* raw = g_mime_object_get_header(object, "Content-Type");
    const QByteArray type = raw ? QByteArray(raw).trimmed().toLower() : QByteArray();
    return type == "text" || type.startsWith("text;") || type.startsWith("text ");
}

// The letter's own text: the first text part that is not an attached file;
// among the alternatives of one body the last one, as the HTML form of a
// body comes after its plain form. Embedded letters are not entered.
GMimePart* bodyPart(GMimeObject* object)
{
    if (!object)
        return nullptr;
    const char* disposition = g_mime_object_get_disposition(object);
    if (disposition && g_ascii_strcasecmp(disposition, "attachment") == 0)
        return nullptr;
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multi = GMIME_MULTIPART(object);
        const int n = g_mime_multipart_get_count(multi);
        GMimeContentType* ct = g_mime_object_get_content_type(object);
        if (ct && g_mime_content_type_is_type(ct, "multipart", "alternative")) {
            for (int i = n - 1; i >= 0; --i)
                if (GMimePart* part = bodyPart(g_mime_multipart_get_part(multi, i)))
                    return part;
            return nullptr;
        }
        for (int i = 0; i < n; ++i)
            if (GMimePart* part = bodyPart(g_mime_multipart_get_part(multi, i)))
                return part;
        return nullptr;
    }
    if (GMIME_IS_PART(object) && isTextPart(object))
        return GMIME_PART(object);
    return nullptr;
}

// The texts a reader shows: the letter's own text, then the text of each
// letter it carries (a forwarded letter, the letters of a digest), in order.
QList<GMimePart*> textParts(GMimeObject* top)
{
    QList<GMimePart*> out;
    if (GMimePart* own = bodyPart(top))
        out.append(own);
    QList<GMimeMessage*> inner;
    collectEmbeddedLetters(top, inner);
    for (GMimeMessage* letter : inner)
        out += textParts(g_mime_message_get_mime_part(letter));
    return out;
}

bool isHtmlPart(GMimePart* part)
{
    GMimeContentType* ct = g_mime_object_get_content_type(GMIME_OBJECT(part));
    return ct && g_mime_content_type_is_type(ct, "text", "html");
}

// The attachment parts: every leaf that is a file and not one of the texts.
QList<GMimePart*> attachmentParts(GMimeObject* top, const QList<GMimePart*>& texts)
{
    QList<GMimePart*> leaves;
    collectLeafParts(top, leaves);
    QList<GMimePart*> out;
    for (GMimePart* part : leaves)
        if (!texts.contains(part) && isAttachmentPart(part))
            out.append(part);
    return out;
}

// The part's content with its transfer encoding undone.
QByteArray decodedContent(GMimePart* part)
{
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (!wrapper)
        return QByteArray();
    GMimeStream* out = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(wrapper, out);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    QByteArray result(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
    g_object_unref(out);
    return result;
}

// A header of the letter's own block, continuation lines joined; empty when absent.
QByteArray rawLetterHeader(const QByteArray& text, const char* name)
{
    qsizetype pos = 0;
    QByteArray found;
    bool inFound = false;
    while (pos < text.size()) {
        qsizetype end = text.indexOf('\n', pos);
        if (end < 0)
            end = text.size();
        QByteArray line = text.mid(pos, end - pos);
        pos = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            break;
        if (line.startsWith(' ') || line.startsWith('\t')) {
            if (inFound)
                found += ' ' + line.trimmed();
            continue;
        }
        if (inFound)
            return found;
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            found = line.mid(colon + 1).trimmed();
            inFound = true;
        }
    }
    return found;
}

// The name as the attachment rows keep it: at most 250 characters, a longer
// one shortened in its stem so that the extension stays.
QString storedName(const QString& name)
{
    constexpr qsizetype room = 250;
    if (name.size() <= room)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 && name.size() - dot <= 16 ? name.mid(dot) : QString();
    QString stem = name.left(room - extension.size());
    if (!stem.isEmpty() && stem.back().isHighSurrogate())
        stem.chop(1);
    return stem + extension;
}

QString attachmentName(GMimePart* part)
{
    const char* name = g_mime_part_get_filename(part);
    return name ? storedName(QString::fromUtf8(name).trimmed()) : QString();
}

// Where the letter's text begins: after the first empty line.
qsizetype bodyStart(const QByteArray& text)
{
    const qsizetype crlf = text.indexOf("\r\n\r\n");
    const qsizetype lf = text.indexOf("\n\n");
    if (crlf >= 0 && (lf < 0 || crlf < lf))
        return crlf + 4;
    return lf >= 0 ? lf + 2 : text.size();
}

} // namespace

ParsedStoredLetter parseStoredLetter(const QByteArray& stored, const QString& knownCharset)
{
    const QByteArray text = standardLetterText(stored);
    // Sender, subject and character set as the receive decided them, from
    // the same header block the receive read.
    const AnalysedLetter head = analyseReceivedLetter(text.left(bodyStart(text)), {}, knownCharset);
    ParsedStoredLetter out;
    out.from = head.from;
    out.subject = head.subject;

    QString charset = knownCharset.trimmed();
    std::unique_ptr<mime::ParsedLetter> parsed;
    if (head.readable) {
        try {
            parsed = std::make_unique<mime::ParsedLetter>(text);
        } catch (const std::runtime_error&) {
        }
    }
    if (!parsed) {
        // No header block: the whole text is the letter's text.
        out.charset = charset.isEmpty() ? head.charset : charset;
        out.body = decodeBytes(text, out.charset);
        if (out.body.trimmed().isEmpty())
            out.body = QStringLiteral("-");
        return out;
    }
    GMimeMessage* message = parsed->message();

    // An iPad or Apple letter is UTF-8 whatever it says; else the known
    // character set, else the letter's own.
    bool forced = false;
    {
        QBuffer buffer;
        buffer.setData(text);
        QString ipad;
        if (shared::isIPadMail(buffer, ipad)) {
            charset = ipad;
            forced = true;
        }
    }
    if (QString::fromLatin1(rawLetterHeader(text, "Content-Type")).contains(QLatin1String("boundary=Apple-Mail"))) {
        charset = QStringLiteral("UTF-8");
        forced = true;
    }
    if (charset.isEmpty())
        charset = head.charset;

    GMimeObject* top = g_mime_message_get_mime_part(message);
    const QList<GMimePart*> texts = textParts(top);
    for (GMimePart* part : attachmentParts(top, texts)) {
        const QString name = attachmentName(part);
        if (!name.isEmpty())
            out.attachments.append(name);
    }
    // Each text in its own declared character set (the letter's where it
    // declares none); several texts (a letter and the letters it carries)
    // follow one another, as HTML when one of them is.
    bool html = false;
    for (GMimePart* part : texts)
        html = html || isHtmlPart(part);
    QStringList shown;
    for (GMimePart* part : texts) {
        const QString own = partCharset(GMIME_OBJECT(part));
        if (charset.isEmpty())
            charset = own;
        const QString decoded = decodeBytes(decodedContent(part), forced || own.isEmpty() ? charset : own);
        if (html && !isHtmlPart(part))
            shown << QStringLiteral("<pre>") + decoded.toHtmlEscaped() + QStringLiteral("</pre>");
        else
            shown << decoded;
    }
    if (!texts.isEmpty()) {
        out.body = shown.join(html ? QStringLiteral("<hr>") : QStringLiteral("\r\n"));
    } else {
        QList<GMimePart*> leaves;
        collectLeafParts(top, leaves);
        // A multipart letter whose boundary never comes: its text is all there is.
        if (leaves.isEmpty())
            out.body = decodeBytes(text.mid(bodyStart(text)), charset).trimmed();
    }
    if (out.body.isEmpty())
        out.body = QStringLiteral("-");
    out.charset = charset;
    return out;
}

std::optional<QByteArray> attachmentContent(const QByteArray& text, const QString& fileName, int occurrence)
{
    const mime::ParsedLetter parsed(standardLetterText(text));
    GMimeObject* top = g_mime_message_get_mime_part(parsed.message());
    const QString wanted = fileName.trimmed();
    for (GMimePart* part : attachmentParts(top, textParts(top)))
        if (attachmentName(part) == wanted && occurrence-- == 0)
            return decodedContent(part);
    return std::nullopt;
}

QString letterMessageId(const QByteArray& text)
{
    return QString::fromUtf8(rawLetterHeader(text, "Message-ID")).trimmed();
}

bool reparseStoredLetter(db::Connection& conn, const QString& folder, qint64 id, const QString& charset)
{
    QFile file(letterFilePath(folder, id));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    ParsedStoredLetter letter;
    try {
        letter = parseStoredLetter(file.readAll(), charset);
    } catch (const std::runtime_error&) {
        return false;   // not a letter: the row stays as it is
    }
    // A NUL byte, which a letter may carry, cannot be stored in a text column.
    for (QString* value : {&letter.charset, &letter.from, &letter.subject, &letter.body})
        value->remove(QChar(0));
    db::Query update(conn, QStringLiteral(
        "update POST_POP3 set CharSet = coalesce(nullif(:@cs, ''), CharSet), \"from\" = left(:@from, 250), "
        "Subject = left(:@subject, 250), Body = :@body where id = :@id"));
    update.bind(QStringLiteral("cs"), letter.charset.left(250))
        .bind(QStringLiteral("from"), letter.from)
        .bind(QStringLiteral("subject"), letter.subject)
        .bind(QStringLiteral("body"), letter.body)
        .bind(QStringLiteral("id"), id)
        .execSQL();
    // Rows already there are kept; two attachments of one name are two rows
    // (the n-th of a name is added while fewer than n are recorded).
    QHash<QString, int> seen;
    for (QString name : letter.attachments) {
        name.remove(QChar(0));
        db::Query insert(conn, QStringLiteral(
            "insert into POST_POP3_ATTACHMENT (ShortFileName, ID_POSTDATABASE) "
            "select left(:@name, 250), :@id where (select count(*) from POST_POP3_ATTACHMENT "
            "where ID_POSTDATABASE = :@id and ShortFileName = left(:@name, 250)) < :@nth"));
        insert.bind(QStringLiteral("name"), name).bind(QStringLiteral("id"), id)
            .bind(QStringLiteral("nth"), ++seen[name]).execSQL();
    }
    return true;
}

bool reparseStoredLetter(db::Connection& conn, int idUser, qint64 id, const QString& charset)
{
    const auto account = readPop3Account(conn, idUser);
    return reparseStoredLetter(conn, letterStoreFolder(account ? account->path : QString()), id, charset);
}

QString safeAttachmentName(const QString& name)
{
    QString base = name;
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    base = base.section(QLatin1Char('/'), -1);
    QString clean;
    for (const QChar c : base)
        if (c.unicode() >= 0x20 && c != QLatin1Char(':') && c != QChar(0x7F))
            clean += c;
    clean = clean.trimmed();
    while (clean.startsWith(QLatin1Char('.')))
        clean.remove(0, 1);
    if (clean.isEmpty())
        return QStringLiteral("attachment");
    // A file name holds at most 255 octets: a longer one is shortened in its
    // stem, keeping the extension, with room left for a number.
    constexpr qsizetype maxBytes = 200;
    if (clean.toUtf8().size() <= maxBytes)
        return clean;
    const qsizetype dot = clean.lastIndexOf(QLatin1Char('.'));
    QString extension = dot > 0 && clean.size() - dot <= 16 ? clean.mid(dot) : QString();
    QString stem = clean.left(clean.size() - extension.size());
    while (!stem.isEmpty() && (stem + extension).toUtf8().size() > maxBytes) {
        stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    stem = stem.trimmed();
    return (stem.isEmpty() ? QStringLiteral("attachment") : stem) + extension;
}

QString freeFilePath(const QString& folder, const QString& fileName)
{
    const QDir dir(folder);
    QString path = dir.filePath(fileName);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? fileName.left(dot) : fileName;
    const QString extension = dot > 0 ? fileName.mid(dot) : QString();
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension));
    return path;
}

} // namespace mail
