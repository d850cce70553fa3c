// GLib's headers use names that Qt defines as keywords: the MIME library
// comes first.
#include "shell/ParsedLetter.h"

#include "mail/LetterParse.h"

#include "mail/LetterText.h"
#include "mail/MailAccounts.h"
#include "mail/MailStore.h"
#include "platform/db/Query.h"
#include "shell/untDMFunction.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <stdexcept>

namespace mail {

namespace {

// The leaf parts of a letter in order; embedded letters are not entered.
void collectLeafParts(GMimeObject* object, QList<GMimePart*>& out)
{
    if (!object)
        return;
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multi = GMIME_MULTIPART(object);
        const int n = g_mime_multipart_get_count(multi);
        for (int i = 0; i < n; ++i)
            collectLeafParts(g_mime_multipart_get_part(multi, i), out);
    } else if (GMIME_IS_PART(object)) {
        out.append(GMIME_PART(object));
    }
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

QString attachmentName(GMimePart* part)
{
    const char* name = g_mime_part_get_filename(part);
    return name ? QString::fromUtf8(name).trimmed() : QString();
}

} // namespace

ParsedStoredLetter ParseStoredLetter(const QByteArray& text, const QString& knownCharset)
{
    const mime::ParsedLetter parsed(text);
    GMimeMessage* message = parsed.message();
    ParsedStoredLetter out;

    // The letter's character set: an iPad or Apple letter is UTF-8 whatever
    // it says; else the known one, else the one the letter names.
    QString charset = knownCharset.trimmed();
    bool forced = false;
    {
        QBuffer buffer;
        buffer.setData(text);
        QString ipad;
        if (TDMFunction::DetectIPadMail(buffer, ipad)) {
            charset = ipad;
            forced = true;
        }
    }
    if (QString::fromLatin1(rawLetterHeader(text, "Content-Type")).contains(QLatin1String("boundary=Apple-Mail"))) {
        charset = QStringLiteral("UTF-8");
        forced = true;
    }
    if (charset.isEmpty()) {
        QBuffer buffer;
        buffer.setData(text);
        charset = TDMFunction::GetMessageCharset(buffer).trimmed();
    }

    GMimeObject* body = g_mime_message_get_mime_part(message);
    QList<GMimePart*> leaves;
    collectLeafParts(body, leaves);
    QList<GMimePart*> texts;
    for (GMimePart* part : leaves) {
        GMimeContentType* ct = g_mime_object_get_content_type(GMIME_OBJECT(part));
        if (ct && g_mime_content_type_is_type(ct, "text", "*") && !isAttachmentPart(part))
            texts.append(part);
        else if (isAttachmentPart(part)) {
            const QString name = attachmentName(part);
            if (!name.isEmpty())
                out.attachments.append(name);
        }
    }

    // The working part: the HTML text, else the plain text; in a mixed or
    // alternative letter the last text part.
    GMimePart* chosen = nullptr;
    GMimeContentType* topType = body ? g_mime_object_get_content_type(body) : nullptr;
    const bool lastWins = topType && (g_mime_content_type_is_type(topType, "multipart", "mixed")
                                      || g_mime_content_type_is_type(topType, "multipart", "alternative"));
    if (lastWins && !texts.isEmpty()) {
        chosen = texts.last();
    } else {
        for (GMimePart* part : texts)
            if (g_mime_content_type_is_type(g_mime_object_get_content_type(GMIME_OBJECT(part)), "text", "html")) {
                chosen = part;
                break;
            }
        if (!chosen)
            for (GMimePart* part : texts)
                if (g_mime_content_type_is_type(g_mime_object_get_content_type(GMIME_OBJECT(part)), "text", "plain")) {
                    chosen = part;
                    break;
                }
        if (!chosen && !texts.isEmpty())
            chosen = texts.first();
    }
    if (chosen) {
        const QString own = partCharset(GMIME_OBJECT(chosen));
        if (charset.isEmpty())
            charset = own;
        const QString decodeBy = forced || own.isEmpty() ? charset : own;
        out.body = DecodeBytes(decodedContent(chosen), decodeBy);
    }
    if (out.body.isEmpty())
        out.body = QStringLiteral("-");
    out.charset = charset;

    // Sender: the bare address of From, else of the first header line with "From".
    out.from = CleanAddress(QString::fromUtf8(rawLetterHeader(text, "From")));
    if (!out.from.contains(QLatin1Char('@'))) {
        const QRegularExpression fromLine(QStringLiteral("^[^\\r\\n]*From[^\\r\\n]*"),
                                          QRegularExpression::MultilineOption);
        const qsizetype headEnd = text.indexOf("\r\n\r\n") >= 0 ? text.indexOf("\r\n\r\n") : text.indexOf("\n\n");
        const QString head = QString::fromLatin1(headEnd >= 0 ? text.left(headEnd) : text);
        const auto m = fromLine.match(head);
        if (m.hasMatch()) {
            QString line = m.captured(0);
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            out.from = CleanAddress(colon >= 0 ? line.mid(colon + 1) : line);
        }
    }

    // Subject: encoded words by the MIME library; raw 8-bit text in the
    // letter's character set.
    const QByteArray rawSubject = rawLetterHeader(text, "Subject");
    if (rawSubject.contains("=?")) {
        char* decoded = g_mime_utils_header_decode_text(nullptr, rawSubject.constData());
        out.subject = QString::fromUtf8(decoded);
        g_free(decoded);
    } else {
        out.subject = DecodeBytes(rawSubject, charset);
    }
    out.subject = DeleteToken(out.subject);
    return out;
}

std::optional<QByteArray> AttachmentContent(const QByteArray& text, const QString& fileName)
{
    const mime::ParsedLetter parsed(text);
    QList<GMimePart*> leaves;
    collectLeafParts(g_mime_message_get_mime_part(parsed.message()), leaves);
    for (GMimePart* part : leaves)
        if (isAttachmentPart(part) && attachmentName(part) == fileName.trimmed())
            return decodedContent(part);
    return std::nullopt;
}

QString LetterMessageId(const QByteArray& text)
{
    return QString::fromUtf8(rawLetterHeader(text, "Message-ID")).trimmed();
}

bool ReparseStoredLetter(db::Connection& conn, const QString& folder, qint64 id, const QString& charset)
{
    QFile file(LetterFile(folder, id));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    ParsedStoredLetter letter;
    try {
        letter = ParseStoredLetter(file.readAll(), charset);
    } catch (const std::runtime_error&) {
        return false;   // not a letter: the row stays as it is
    }
    db::Query update(conn, QStringLiteral(
        "update POST_POP3 set CharSet = coalesce(nullif(:@cs, ''), CharSet), \"from\" = left(:@from, 250), "
        "Subject = left(:@subject, 250), Body = :@body where id = :@id"));
    update.bind(QStringLiteral("cs"), letter.charset.left(250))
        .bind(QStringLiteral("from"), letter.from)
        .bind(QStringLiteral("subject"), letter.subject)
        .bind(QStringLiteral("body"), letter.body)
        .bind(QStringLiteral("id"), id)
        .execSQL();
    for (const QString& name : letter.attachments) {
        db::Query insert(conn, QStringLiteral(
            "insert into POST_POP3_ATTACHMENT (ShortFileName, ID_POSTDATABASE) "
            "select left(:@name, 250), :@id where not exists (select 1 from POST_POP3_ATTACHMENT "
            "where ID_POSTDATABASE = :@id and ShortFileName = left(:@name, 250))"));
        insert.bind(QStringLiteral("name"), name).bind(QStringLiteral("id"), id).execSQL();
    }
    return true;
}

bool ReparseStoredLetter(db::Connection& conn, int idUser, qint64 id, const QString& charset)
{
    const auto account = ReadPop3Account(conn, idUser);
    return ReparseStoredLetter(conn, StoreFolder(account ? account->path : QString()), id, charset);
}

QString SafeAttachmentName(const QString& name)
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
    return clean.isEmpty() ? QStringLiteral("attachment") : clean;
}

} // namespace mail
