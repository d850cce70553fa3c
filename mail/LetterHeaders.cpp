// GLib's headers use names that Qt defines as keywords: the MIME library
// comes first.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include "mail/LetterHeaders.h"
#include "mail/LetterText.h"
#include "shell/ParsedLetter.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <iconv.h>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace mail {

namespace {

void initMimeLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

template <typename T>
struct GObjectDeleter {
    void operator()(T* p) const { if (p) g_object_unref(p); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct ParserOptionsDeleter {
    void operator()(GMimeParserOptions* p) const { g_mime_parser_options_free(p); }
};

// The header block as lines "Name: value", continuation lines joined.
struct RawHeader {
    QByteArray name;
    QByteArray value;
    QString line() const { return QString::fromLatin1(name + ": " + value); }
};

// A field name as RFC 5322 allows it: printable ASCII without blanks and colons.
bool isFieldName(const QByteArray& name)
{
    if (name.isEmpty())
        return false;
    for (const char c : name)
        if (uchar(c) < 33 || uchar(c) > 126)
            return false;
    return true;
}

// The header lines of a letter; lines that are no header (garbage, a NUL
// byte) are passed over. `message` has no mbox separator line on top.
QList<RawHeader> rawHeaders(const QByteArray& message)
{
    QList<RawHeader> out;
    qsizetype pos = 0;
    while (pos < message.size()) {
        qsizetype end = message.indexOf('\n', pos);
        if (end < 0)
            end = message.size();
        QByteArray line = message.mid(pos, end - pos);
        pos = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            break;
        line.replace('\0', QByteArray());
        if ((line.startsWith(' ') || line.startsWith('\t')) && !out.isEmpty()) {
            out.last().value += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        if (!isFieldName(name))
            continue;
        out.append({name, line.mid(colon + 1).trimmed()});
    }
    return out;
}

QByteArray headerValue(const QList<RawHeader>& headers, const char* name)
{
    for (const RawHeader& h : headers)
        if (h.name.compare(name, Qt::CaseInsensitive) == 0)
            return h.value;
    return QByteArray();
}

// The first header line holding `word` (exact letter case), or empty.
QString firstLineWith(const QList<RawHeader>& headers, const char* word)
{
    for (const RawHeader& h : headers) {
        const QString line = h.line();
        if (line.contains(QLatin1String(word)))
            return line;
    }
    return QString();
}

bool iconvKnows(const QString& charset)
{
    if (charset.isEmpty())
        return false;
    iconv_t cd = iconv_open("UTF-8", charset.toLatin1().constData());
    if (cd == iconv_t(-1))
        return false;
    iconv_close(cd);
    return true;
}

QString contentTypeCharset(GMimeParserOptions* options, const QByteArray& contentType)
{
    if (contentType.trimmed().isEmpty())
        return QString();
    GPtr<GMimeContentType> ct(g_mime_content_type_parse(options, contentType.trimmed().constData()));
    if (!ct)
        return QString();
    const char* cs = g_mime_content_type_get_parameter(ct.get(), "charset");
    return cs ? QString::fromUtf8(cs).trimmed() : QString();
}

void collectPartCharsets(GMimeObject*, GMimeObject* part, gpointer data)
{
    auto* list = static_cast<QStringList*>(data);
    GMimeContentType* ct = g_mime_object_get_content_type(part);
    const char* cs = ct ? g_mime_content_type_get_parameter(ct, "charset") : nullptr;
    list->append(cs ? QString::fromUtf8(cs).trimmed() : QString());
}

// The mailboxes of an address list (groups opened up) as "name <address>"
// texts and as addresses.
void listAddresses(InternetAddressList* list, QStringList& written, QStringList& addresses)
{
    if (!list)
        return;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(a)) {
            listAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), written, addresses);
            continue;
        }
        const QString addr = QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
        const char* nameUtf8 = internet_address_get_name(a);
        const QString name = nameUtf8 ? QString::fromUtf8(nameUtf8).trimmed() : QString();
        written << (name.isEmpty() ? addr : name + QStringLiteral(" <") + addr + QLatin1Char('>'));
        addresses << addr;
    }
}

QString decodeHeaderText(GMimeParserOptions* options, const QByteArray& raw)
{
    if (raw.isEmpty())
        return QString();
    char* text = g_mime_utils_header_decode_text(options, raw.constData());
    const QString out = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return out;
}

// A subject as the letter's text reads: encoded words decoded by their own
// character set (adjacent words of one set together, so a character split
// between them stays whole), a byte the set does not allow shown as U+FFFD;
// the text between them as the MIME library decodes it (undeclared 8-bit
// text by the fallback sets of `options`).
QString decodeSubjectText(GMimeParserOptions* options, const QByteArray& raw)
{
    static const QRegularExpression word(QStringLiteral("=\\?([^?\\s]+)\\?([bBqQ])\\?([^?\\s]*)\\?="));
    const QString text = QString::fromLatin1(raw);
    QRegularExpressionMatchIterator it = word.globalMatch(text);
    if (!it.hasNext())
        return decodeHeaderText(options, raw);
    QString out;
    QString charset;
    QByteArray bytes;
    bool inWords = false;
    auto flush = [&] {
        if (inWords)
            out += decodeBytes(bytes, charset);
        bytes.clear();
        inWords = false;
    };
    auto plain = [&](const QString& between) {
        const QString core = between.trimmed();
        if (core.isEmpty()) {
            out += between;
            return;
        }
        const qsizetype lead = between.indexOf(core);
        out += between.left(lead) + decodeHeaderText(options, core.toLatin1()) + between.mid(lead + core.size());
    };
    qsizetype at = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString between = text.mid(at, m.capturedStart() - at);
        if (!(inWords && between.trimmed().isEmpty())) {
            flush();
            plain(between);
        }
        const QString set = m.captured(1).section(QLatin1Char('*'), 0, 0);
        QByteArray decoded = m.captured(3).toLatin1();
        if (m.captured(2).compare(QLatin1String("B"), Qt::CaseInsensitive) == 0) {
            decoded = QByteArray::fromBase64(decoded);
        } else {
            decoded.replace('_', ' ');
            decoded = QByteArray::fromPercentEncoding(decoded, '=');
        }
        if (inWords && set.compare(charset, Qt::CaseInsensitive) != 0)
            flush();
        charset = set;
        bytes += decoded;
        inWords = true;
        at = m.capturedEnd();
    }
    flush();
    plain(text.mid(at));
    return out;
}

enum class Rules { Receive, Import };

// A letter without a usable Message-ID is known by its whole text.
void nameByText(AnalysedLetter& r, const QByteArray& whole)
{
    if (usableMessageId(r.messageId))
        return;
    r.messageId = letterTextIdentity(whole);
    r.namedByText = true;
}

// A letter the MIME library cannot read: what single header lines give.
AnalysedLetter unreadable(const QByteArray& whole, const QList<RawHeader>& headers, GMimeParserOptions* options)
{
    AnalysedLetter r;
    r.readable = false;
    r.subject = deleteToken(decodeSubjectText(options, headerValue(headers, "Subject")));
    r.from = cleanAddress(decodeHeaderText(options, headerValue(headers, "From")));
    r.to = cleanAddress(decodeHeaderText(options, headerValue(headers, "To")));
    r.kind = r.to.isEmpty() ? 3 : 1;
    const QByteArray date = headerValue(headers, "Date");
    if (!date.isEmpty())
        if (GDateTime* parsed = g_mime_utils_header_decode_date(date.constData())) {
            r.date = QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(parsed));
            g_date_time_unref(parsed);
        }
    r.messageId = QString::fromLatin1(headerValue(headers, "Message-ID"));
    nameByText(r, whole);
    for (const RawHeader& h : headers)
        r.title += h.line() + QStringLiteral("\r\n");
    return r;
}

AnalysedLetter analyse(const QByteArray& message, const QStringList& own, Rules rules,
                       const QString& knownCharset = QString())
{
    initMimeLibrary();
    const QByteArray text = standardLetterText(message);
    const QList<RawHeader> headers = rawHeaders(text);
    std::unique_ptr<GMimeParserOptions, ParserOptionsDeleter> options(g_mime_parser_options_new());
    GPtr<GMimeMessage> msg;
    if (!headers.isEmpty()) {
        msg.reset(mime::parseLetterText(text, options.get()));
    }
    if (!msg)
        return unreadable(message, headers, options.get());

    AnalysedLetter r;
    // The character set: the letter's own, its parts' (the first that names one).
    r.charset = contentTypeCharset(options.get(), headerValue(headers, "Content-Type"));
    if (r.charset.isEmpty()) {
        QStringList partCharsets;
        g_mime_message_foreach(msg.get(), collectPartCharsets, &partCharsets);
        for (const QString& cs : partCharsets)
            if (!cs.isEmpty()) {
                r.charset = cs;
                break;
            }
    }
    QString headerBlock;
    for (const RawHeader& h : headers)
        headerBlock += h.line() + QStringLiteral("\r\n");
    if (rules == Rules::Receive && r.charset.isEmpty() && headerBlock.contains(QLatin1String("Subject")))
        r.charset = charsetFromEncodedWord(firstLineWith(headers, "Subject"));
    if (r.charset.isEmpty())
        r.charset = knownCharset.trimmed();

    for (const RawHeader& h : headers)
        if (h.line().toLower().contains(QLatin1String("multipart/mixed")))
            r.multipart = true;

    // The subject's character set decides how undeclared 8-bit text reads;
    // encoded words carry their own.
    const QByteArray rawSubject = headerValue(headers, "Subject");
    const bool utf8Words = QString::fromLatin1(rawSubject).toUpper().contains(QLatin1String("=?UTF-8?B?"));
    QString subjectCharset;
    if (rules == Rules::Receive && utf8Words) {
        subjectCharset.clear();
    } else {
        subjectCharset = charsetFromEncodedWord(QString::fromLatin1(rawSubject));
        if (!isSubjectCharset(subjectCharset))
            subjectCharset.clear();
        if (subjectCharset.isEmpty())
            subjectCharset = charsetFromEncodedWord(headerBlock);
        if (subjectCharset.isEmpty())
            subjectCharset = contentTypeCharset(options.get(), headerValue(headers, "Content-Type"));
        if (rules == Rules::Import && subjectCharset.isEmpty())
            subjectCharset = r.charset;
        if (rules == Rules::Import && utf8Words)
            subjectCharset.clear();
    }
    QByteArrayList fallbacks;
    if (iconvKnows(subjectCharset) && subjectCharset.toUpper() != QLatin1String("UTF-8"))
        fallbacks << subjectCharset.toLatin1();
    else if (iconvKnows(r.charset) && r.charset.toUpper() != QLatin1String("UTF-8"))
        fallbacks << r.charset.toLatin1();
    fallbacks << "UTF-8" << "windows-1251";
    std::vector<const char*> names;
    for (const QByteArray& f : fallbacks)
        names.push_back(f.constData());
    names.push_back(nullptr);
    g_mime_parser_options_set_fallback_charsets(options.get(), names.data());
    r.subject = deleteToken(decodeSubjectText(options.get(), rawSubject));

    // Recipient and kind.
    QStringList toWritten, toAddresses;
    listAddresses(g_mime_message_get_addresses(msg.get(), GMIME_ADDRESS_TYPE_TO), toWritten, toAddresses);
    QStringList fromWritten, fromAddresses;
    listAddresses(g_mime_message_get_addresses(msg.get(), GMIME_ADDRESS_TYPE_FROM), fromWritten, fromAddresses);
    const QString parsedFrom = fromAddresses.value(0);
    const RecipientKind rk = recipientAndKind(toWritten.join(QStringLiteral(", ")), toAddresses, own, parsedFrom,
                                              rules == Rules::Receive);
    r.to = rk.to;
    r.kind = rk.kind;

    // Sender.
    const QString rawFrom = decodeHeaderText(options.get(), headerValue(headers, "From"));
    r.from = rules == Rules::Receive ? cleanAddress(parsedFrom) : cleanAddress(rawFrom);
    if (rules == Rules::Receive && !r.from.contains(QLatin1Char('@')))
        r.from = cleanAddress(rawFrom);
    // The first line naming "From" is the last resort; a sender written
    // without an address ("From: foo") keeps what it wrote.
    if (!r.from.contains(QLatin1Char('@'))) {
        const QString fromLine = cleanAddress(firstLineWith(headers, "From"));
        if (fromLine.contains(QLatin1Char('@')) || r.from.isEmpty())
            r.from = fromLine;
    }

    QStringList bccWritten;
    listAddresses(g_mime_message_get_addresses(msg.get(), GMIME_ADDRESS_TYPE_BCC), bccWritten, r.bcc);

    if (GDateTime* date = g_mime_message_get_date(msg.get()))
        r.date = QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(date));
    r.messageId = QString::fromLatin1(headerValue(headers, "Message-ID"));
    nameByText(r, message);

    if (char* block = g_mime_object_get_headers(GMIME_OBJECT(msg.get()), nullptr)) {
        r.title = decodeBytes(QByteArray(block), r.charset);
        r.title.remove(QChar(0));   // a text column holds no NUL
        g_free(block);
    }
    return r;
}

} // namespace

bool usableMessageId(const QString& messageId)
{
    for (const QChar c : messageId)
        if (!c.isSpace() && c != QLatin1Char('<') && c != QLatin1Char('>'))
            return true;
    return false;
}

QString letterTextIdentity(const QByteArray& whole)
{
    return QStringLiteral("<%1@letter.text>")
        .arg(QString::fromLatin1(QCryptographicHash::hash(whole, QCryptographicHash::Sha256).toHex()));
}

QByteArray withoutMboxLine(const QByteArray& message)
{
    // "From:" and the old form "From :" are the sender's header.
    if (!message.startsWith("From ") || message.mid(5).trimmed().startsWith(':'))
        return message;
    const qsizetype end = message.indexOf('\n');
    return end < 0 ? QByteArray() : message.mid(end + 1);
}

namespace {

// A header line as a standard reader takes it: a field name of printable
// characters (blanks allowed before the colon, as old programs wrote them).
bool isHeaderLine(QByteArrayView line)
{
    qsizetype i = 0;
    while (i < line.size() && uchar(line[i]) > 32 && uchar(line[i]) < 127 && line[i] != ':')
        ++i;
    if (i == 0)
        return false;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return i < line.size() && line[i] == ':';
}

} // namespace

namespace {

// The boundary a Content-Type value names, or empty.
QByteArray boundaryOf(const QByteArray& contentType)
{
    static const QRegularExpression re(QStringLiteral("boundary\\s*=\\s*(?:\"([^\"]*)\"|([^;\\s]+))"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(contentType));
    if (!m.hasMatch())
        return QByteArray();
    return (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1)).toLatin1();
}

// A header block from `pos` (the letter's own or a part's): it ends at its
// first line that is no header line, and a block that lacks the blank line
// after it gets it there. The boundary its Content-Type names joins
// `boundaries`. Returns where the block's text begins.
qsizetype repairHeaderBlock(QByteArray& text, qsizetype pos, QList<QByteArray>& boundaries)
{
    bool headerSeen = false;
    bool inContentType = false;
    QByteArray contentType;
    auto done = [&](qsizetype at) {
        const QByteArray b = boundaryOf(contentType);
        if (!b.isEmpty() && !boundaries.contains(b))
            boundaries << b;
        return at;
    };
    while (pos < text.size()) {
        qsizetype end = text.indexOf('\n', pos);
        if (end < 0)
            end = text.size();
        QByteArrayView line(text.constData() + pos, end - pos);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            return done(end + 1);
        const bool continuation = line.front() == ' ' || line.front() == '\t';
        if (!(continuation && headerSeen) && !isHeaderLine(line)) {
            if (!headerSeen)
                return done(pos);
            const QByteArray newline = text.contains("\r\n") ? "\r\n" : "\n";
            text.insert(pos, newline);
            return done(pos + newline.size());
        }
        if (!continuation) {
            inContentType = line.size() > 13 && QByteArrayView(line).first(13).compare("content-type:", Qt::CaseInsensitive) == 0;
            if (inContentType)
                contentType = line.sliced(13).toByteArray();
        } else if (inContentType) {
            contentType += line.toByteArray();
        }
        headerSeen = true;
        pos = end + 1;
    }
    return done(pos);
}

} // namespace

QByteArray standardLetterText(const QByteArray& message)
{
    QByteArray text = withoutMboxLine(message);
    // A CR alone ends a line as well (old Mac programs, mixed files).
    for (qsizetype at = text.indexOf('\r'); at >= 0; at = text.indexOf('\r', at + 1))
        if (at + 1 >= text.size() || text.at(at + 1) != '\n')
            text[at] = '\n';
    // Every header block, the letter's and each part's (after a line of one
    // of the boundaries), is read as the standard has it.
    QList<QByteArray> boundaries;
    qsizetype pos = repairHeaderBlock(text, 0, boundaries);
    while (pos < text.size() && !boundaries.isEmpty()) {
        qsizetype end = text.indexOf('\n', pos);
        if (end < 0)
            end = text.size();
        QByteArrayView line(text.constData() + pos, end - pos);
        while (!line.isEmpty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.chop(1);
        pos = end + 1;
        if (line.size() > 2 && line.startsWith("--")) {
            const QByteArrayView name = line.sliced(2);
            for (const QByteArray& b : std::as_const(boundaries))
                if (name == b) {
                    pos = repairHeaderBlock(text, pos, boundaries);
                    break;
                }
        }
    }
    return text;
}

AnalysedLetter analyseReceivedLetter(const QByteArray& message, const QStringList& ownAddresses,
                                     const QString& knownCharset)
{
    return analyse(message, ownAddresses, Rules::Receive, knownCharset);
}

AnalysedLetter analyseImportedLetter(const QByteArray& message, const QStringList& ownAddresses)
{
    return analyse(message, ownAddresses, Rules::Import);
}

} // namespace mail
